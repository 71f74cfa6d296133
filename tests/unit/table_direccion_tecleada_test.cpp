// An address typed in any form and resolved against a simulated target: absolute,
// module-relative and chain texts give today's address; texts that do not read, missing
// modules, unreadable and null pointers, and no process give the string to show.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "process/objetivo.h"
#include "process/sim_services.h"
#include "table/entrada_direccion.h"

namespace {

constexpr DWORD kPid = 77;
constexpr DWORD kBase = 0x00400000;  // the module "juego.exe"
constexpr DWORD kMonton = 0x02000000;

class DireccionTecleadaTest : public ::testing::Test {
 protected:
  DireccionTecleadaTest() {
    m_Sim.AnadeProceso(kPid, "juego");
    m_Sim.AnadeRegion(kPid, kBase, 0x10000);
    m_Sim.AnadeRegion(kPid, kMonton, 0x10000);
    Mapeo imagen;
    imagen.qwInicio = kBase;
    imagen.qwFin = kBase + 0x10000;
    imagen.bLectura = imagen.bEscritura = true;
    imagen.qwInodo = 5;
    imagen.strRuta = "/juegos/juego.exe";
    m_Objetivo.mapeos = {imagen};
    InstalaObjetivo(&m_Objetivo);
    m_Sim.EscribeDato<std::uint32_t>(kPid, kBase + 0x100, kMonton + 0x40);
    m_Sim.EscribeDato<std::uint32_t>(kPid, kMonton + 0x48, kMonton + 0x200);
    m_Sim.EscribeDato<std::uint32_t>(kPid, kBase + 0x108, 0);
    m_Sim.EscribeDato<std::uint32_t>(kPid, kBase + 0x110, 0x07000000);  // into nothing
  }
  ~DireccionTecleadaTest() override { InstalaObjetivo(nullptr); }

  CServiciosSimulados m_Sim;
  CInstalacionServicios m_Instalacion{m_Sim};
  ObjetivoDePrueba m_Objetivo;  // 32-bit view: 4-byte pointers
};

TEST_F(DireccionTecleadaTest, CadaFormaDaSuDireccionODiceQuePorQue) {
  const struct {
    DWORD dwProceso;
    const char* pszTexto;
    int nCadena;
    QWORD qwDireccion;
    const char* pszArgumento;
  } casos[] = {
      {kPid, "500010", 0, 0x500010, ""},  // absolute: hexadecimal, never read
      {0, "500010", 0, 0x500010, ""},
      {kPid, "juego.exe+80", 0, kBase + 0x80, ""},
      {kPid, " [juego.exe+100]+8 ", 0, kMonton + 0x48, ""},
      {kPid, "[[juego.exe+100]+8]+10", 0, kMonton + 0x210, ""},
      {kPid, "otro.dll+10", 331, 0, "otro.dll"},
      {kPid, "[juego.exe+108]+4", 333, 0, "00400108"},
      {kPid, "[[juego.exe+110]]+4", 332, 0, "07000000"},
      {kPid, "[juego.exe+100", 311, 0, "[juego.exe+100"},
      {kPid, "", 151, 0, ""},
      {kPid, "123456789", 152, 0, "123456789"},  // past the 32-bit view
      {0, "juego.exe+80", 335, 0, ""},           // no process chosen
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszTexto);
    const DireccionTecleada r = ResuelveDireccionTecleada(caso.dwProceso, caso.pszTexto);
    EXPECT_EQ(r.nCadena, caso.nCadena);
    if (caso.nCadena == 0) EXPECT_EQ(r.qwDireccion, caso.qwDireccion);
    EXPECT_EQ(r.strArgumento, caso.pszArgumento);
  }
}

TEST_F(DireccionTecleadaTest, ProcesoQueTerminoNoSeLee) {
  m_Sim.Termina(kPid);
  EXPECT_EQ(ResuelveDireccionTecleada(kPid, "juego.exe+80").nCadena, 335);
}

}  // namespace
