// Rows with forms on a simulated target: resolution in batches, rows that do not resolve
// (shown empty, never written) and resolve again later, frozen chains, and the order of
// the Address column.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/direccion.h"
#include "process/sim_services.h"
#include "table/resolutor.h"
#include "table/tabla.h"

namespace {

constexpr DWORD kPid = 77;
constexpr DWORD kBase = 0x00400000;  // the module "juego.exe"
constexpr DWORD kMonton = 0x02000000;

std::unique_ptr<CDireccion> Fila(const std::string& strForma, char cTipo = '4') {
  auto p = std::make_unique<CDireccion>(0, cTipo, strForma, 0);
  p->SetForma(*LeeForma(strForma));
  return p;
}

class Resolutor : public ::testing::Test {
 protected:
  Resolutor()
      : m_Resolutor([this](DWORD dwProceso, std::vector<Modulo>& modulos, int& nBytes) {
          ++m_nLecturasModulos;
          m_dwUltimo = dwProceso;
          modulos = m_Modulos;
          nBytes = m_nBytes;
          return true;
        }) {
    m_Sim.AnadeProceso(kPid, "juego");
    m_Sim.AnadeRegion(kPid, kBase, 0x10000);
    m_Sim.AnadeRegion(kPid, kMonton, 0x10000);
    m_Modulos = {{"juego.exe", kBase, 0x10000}};
    // [juego.exe+100] -> kMonton+0x40, [kMonton+0x40+8] -> kMonton+0x200
    m_Sim.EscribeDato<std::uint64_t>(kPid, kBase + 0x100, kMonton + 0x40);
    m_Sim.EscribeDato<std::uint64_t>(kPid, kMonton + 0x48, kMonton + 0x200);
    m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x80, 1111);
    m_Sim.EscribeDato<std::int32_t>(kPid, kMonton + 0x210, 2222);
  }
  void Resuelve(const std::vector<CDireccion*>& registros, std::vector<EstadoForma>& estados) {
    auto proceso = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, kPid);
    ASSERT_TRUE(proceso);
    m_Resolutor.Resuelve(*proceso, kPid, registros, estados);
  }
  std::int32_t Valor(DWORD dw) {
    std::int32_t n = 0;
    const std::vector<BYTE> b = m_Sim.Lee(kPid, dw, 4);
    std::memcpy(&n, b.data(), 4);
    return n;
  }

  CServiciosSimulados m_Sim;
  CInstalacionServicios m_Instalacion{m_Sim};
  std::vector<Modulo> m_Modulos;
  int m_nBytes = 8;
  int m_nLecturasModulos = 0;
  DWORD m_dwUltimo = 0;
  CResolutor m_Resolutor;
};

TEST_F(Resolutor, CadaFormaResuelveODiceQuePorQue) {
  m_Sim.EscribeDato<std::uint64_t>(kPid, kBase + 0x108, 0);             // a null pointer
  m_Sim.EscribeDato<std::uint64_t>(kPid, kBase + 0x110, 0x7000000ull);  // into nothing
  const struct {
    const char* pszForma;
    FalloForma eFallo;
    QWORD qwDireccion;  // resolved, or where the chain stopped
  } casos[] = {
      {"juego.exe+80", FalloForma::Ninguno, kBase + 0x80},
      {"JUEGO.EXE+80", FalloForma::Ninguno, kBase + 0x80},  // Windows names, any case
      {"[juego.exe+100]+8", FalloForma::Ninguno, kMonton + 0x48},
      {"[[juego.exe+100]+8]+10", FalloForma::Ninguno, kMonton + 0x210},
      {"[[juego.exe+100]+8]-10", FalloForma::Ninguno, kMonton + 0x1F0},
      {"[02000048]+10", FalloForma::Ninguno, kMonton + 0x210},  // absolute base
      {"otro.dll+80", FalloForma::SinModulo, 0},
      {"[juego.exe+108]+4", FalloForma::PunteroNulo, kBase + 0x108},
      {"[[juego.exe+110]+0]+4", FalloForma::PunteroIlegible, 0x7000000},
      {"[juego.exe+FFFFF0]+4", FalloForma::PunteroIlegible, kBase + 0xFFFFF0},
  };
  std::vector<std::unique_ptr<CDireccion>> filas;
  std::vector<CDireccion*> registros;
  for (const auto& c : casos) {
    filas.push_back(Fila(c.pszForma));
    registros.push_back(filas.back().get());
  }
  auto absoluta = std::make_unique<CDireccion>(0x1234, '4', "abs", 0);
  registros.push_back(absoluta.get());
  std::vector<EstadoForma> estados;
  m_Sim.ReiniciaContadores();
  Resuelve(registros, estados);
  // One batch per level of pointers, whatever the number of rows.
  EXPECT_EQ(m_Sim.GetContadores().nLotes, 2);
  ASSERT_EQ(estados.size(), registros.size());
  for (std::size_t i = 0; i < std::size(casos); ++i) {
    SCOPED_TRACE(casos[i].pszForma);
    EXPECT_EQ(estados[i].eFallo, casos[i].eFallo);
    EXPECT_EQ(estados[i].qwDireccion, casos[i].qwDireccion);
    EXPECT_EQ(registros[i]->GetResuelta(), casos[i].eFallo == FalloForma::Ninguno);
    if (casos[i].eFallo == FalloForma::Ninguno)
      EXPECT_EQ(registros[i]->GetDireccion(), casos[i].qwDireccion);
  }
  EXPECT_TRUE(absoluta->GetResuelta());
  EXPECT_EQ(absoluta->GetDireccion(), 0x1234u);
}

TEST_F(Resolutor, PunterosDe4BytesEnUnObjetivoDe32Bits) {
  m_nBytes = 4;
  // The low 4 bytes of the pointer are the 32-bit target's pointer; the high ones are noise.
  m_Sim.EscribeDato<std::uint64_t>(kPid, kBase + 0x100, 0xABCD0000ull << 32 | (kMonton + 0x40));
  auto fila = Fila("[[juego.exe+100]+8]+10");
  std::vector<EstadoForma> estados;
  Resuelve({fila.get()}, estados);
  ASSERT_TRUE(fila->GetResuelta());
  EXPECT_EQ(fila->GetDireccion(), kMonton + 0x210);
}

// With a signature of the mappings, a row whose module is missing reads the modules again
// only when the signature changed (or could not be taken), not at every resolution.
TEST_F(Resolutor, ModuloQueFaltaSeBuscaSoloCuandoCambiaLaFirma) {
  std::uint64_t qwFirma = 1;
  bool bFirma = true;
  CResolutor resolutor(
      [this](DWORD, std::vector<Modulo>& modulos, int& nBytes) {
        ++m_nLecturasModulos;
        modulos = m_Modulos;
        nBytes = 8;
        return true;
      },
      [&](DWORD, std::uint64_t& q) {
        q = qwFirma;
        return bFirma;
      });
  m_Modulos.clear();
  auto fila = Fila("juego.exe+80");
  std::vector<EstadoForma> estados;
  auto proceso = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, kPid);
  ASSERT_TRUE(proceso);
  const auto Resuelve = [&] { resolutor.Resuelve(*proceso, kPid, {fila.get()}, estados); };
  Resuelve();
  EXPECT_EQ(m_nLecturasModulos, 1);
  for (int i = 0; i < 5; ++i) Resuelve();
  EXPECT_EQ(m_nLecturasModulos, 1);
  EXPECT_FALSE(fila->GetResuelta());

  // The module comes: the signature changes and the next resolution finds it.
  m_Modulos = {{"juego.exe", kBase, 0x10000}};
  qwFirma = 2;
  Resuelve();
  EXPECT_EQ(m_nLecturasModulos, 2);
  EXPECT_TRUE(fila->GetResuelta());
  EXPECT_EQ(fila->GetDireccion(), kBase + 0x80);

  // No signature to be had: read as before, at every miss.
  auto otra = Fila("otro.so+10");
  const auto ResuelveOtra = [&] { resolutor.Resuelve(*proceso, kPid, {otra.get()}, estados); };
  ResuelveOtra();
  EXPECT_EQ(m_nLecturasModulos, 2);
  bFirma = false;
  ResuelveOtra();
  ResuelveOtra();
  EXPECT_EQ(m_nLecturasModulos, 4);
}

TEST_F(Resolutor, ModuloCargadoDespuesResuelveSolo) {
  m_Modulos.clear();
  auto fila = Fila("juego.exe+80");
  std::vector<EstadoForma> estados;
  Resuelve({fila.get()}, estados);
  EXPECT_FALSE(fila->GetResuelta());
  EXPECT_EQ(estados[0].eFallo, FalloForma::SinModulo);
  const int nLecturas = m_nLecturasModulos;

  // The module comes later: the next resolution reads the modules again and finds it.
  m_Modulos = {{"juego.exe", kBase, 0x10000}};
  Resuelve({fila.get()}, estados);
  EXPECT_TRUE(fila->GetResuelta());
  EXPECT_EQ(fila->GetDireccion(), kBase + 0x80);
  EXPECT_GT(m_nLecturasModulos, nLecturas);

  // With every module there, ticks do not read the modules again.
  const int nDespues = m_nLecturasModulos;
  for (int i = 0; i < 3; ++i) Resuelve({fila.get()}, estados);
  EXPECT_EQ(m_nLecturasModulos, nDespues);

  // Another process: its own modules.
  m_Sim.AnadeProceso(kPid + 1, "otro");
  auto proceso = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, kPid + 1);
  m_Resolutor.Resuelve(*proceso, kPid + 1, {fila.get()}, estados);
  EXPECT_EQ(m_dwUltimo, kPid + 1);
}

TEST_F(Resolutor, PunteroPuestoDespuesResuelveSolo) {
  m_Sim.EscribeDato<std::uint64_t>(kPid, kBase + 0x100, 0);
  auto fila = Fila("[juego.exe+100]+1D0");
  std::vector<EstadoForma> estados;
  Resuelve({fila.get()}, estados);
  EXPECT_FALSE(fila->GetResuelta());
  m_Sim.EscribeDato<std::uint64_t>(kPid, kBase + 0x100, kMonton + 0x40);
  Resuelve({fila.get()}, estados);
  ASSERT_TRUE(fila->GetResuelta());
  EXPECT_EQ(fila->GetDireccion(), kMonton + 0x210);
}

TEST_F(Resolutor, TamanoDeModuloDistintoAvisaPeroResuelve) {
  const struct {
    QWORD qwGuardado, qwAhora;
    bool bAviso;
    QWORD qwTrasResolver;
  } casos[] = {
      {0, 0x10000, false, 0x10000},  // unknown: takes the size found
      {0x10000, 0x10000, false, 0x10000},
      {0x0F000, 0x10000, true, 0x0F000},  // the game was updated: the saved size stays
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.qwGuardado);
    m_Modulos = {{"juego.exe", kBase, c.qwAhora}};
    m_Resolutor.Olvida();
    auto fila = Fila("juego.exe+80");
    fila->SetTamanoModulo(c.qwGuardado);
    std::vector<EstadoForma> estados;
    Resuelve({fila.get()}, estados);
    EXPECT_TRUE(fila->GetResuelta());
    EXPECT_EQ(estados[0].qwTamanoModulo, c.qwAhora);
    EXPECT_EQ(OtroTamanoDeModulo(*fila, estados[0]), c.bAviso);
    EXPECT_EQ(fila->GetTamanoModulo(), c.qwTrasResolver);
  }
}

TEST_F(Resolutor, FilaSinResolverNoSeLeeNiSeEscribe) {
  // Resolved once at the static value, then its module is gone: the old address is still
  // readable but the row shows nothing and holds nothing there.
  auto fila = Fila("juego.exe+80");
  std::vector<EstadoForma> estados;
  Resuelve({fila.get()}, estados);
  ASSERT_TRUE(fila->GetResuelta());
  m_Modulos.clear();
  m_Resolutor.Olvida();
  Resuelve({fila.get()}, estados);
  ASSERT_FALSE(fila->GetResuelta());

  std::vector<BYTE> valores;
  std::vector<unsigned char> leidos;
  EXPECT_TRUE(LeeValores(kPid, {fila.get()}, valores, leidos));
  EXPECT_EQ(leidos[0], 0);
  BYTE b[8] = {};
  EXPECT_FALSE(fila->LeeValor(kPid, b));
  const BYTE nuevo[4] = {9, 9, 9, 9};
  EXPECT_FALSE(fila->EscribeValor(kPid, nuevo));
  CDirecciones lista;
  auto* pCongelada = fila.release();
  pCongelada->SetValorCongelado(new BYTE[4]{1, 2, 3, 4});
  pCongelada->SetCongelado(1);
  lista.AddTail(pCongelada);
  EXPECT_EQ(EscribeCongeladasLote(kPid, lista, &m_Resolutor), 0);
  EXPECT_EQ(Valor(kBase + 0x80), 1111);
}

TEST_F(Resolutor, CongeladaDeCadenaSigueAlPunteroYNoLoEscribe) {
  CDirecciones lista;
  auto pFila = Fila("[[juego.exe+100]+8]+10");
  pFila->SetValorCongelado(new BYTE[4]{0x39, 0x30, 0, 0});  // 12345
  pFila->SetCongelado(1);
  lista.AddTail(pFila.release());
  EXPECT_EQ(EscribeCongeladasLote(kPid, lista, &m_Resolutor), 1);
  EXPECT_EQ(Valor(kMonton + 0x210), 12345);

  // The game moves its object: the next tick holds the value at the new end of the chain.
  m_Sim.EscribeDato<std::uint64_t>(kPid, kMonton + 0x48, kMonton + 0x600);
  EXPECT_EQ(EscribeCongeladasLote(kPid, lista, &m_Resolutor), 1);
  EXPECT_EQ(Valor(kMonton + 0x610), 12345);
  EXPECT_EQ(Valor(kMonton + 0x210), 12345);  // the old place is left as it was
  const std::vector<BYTE> puntero = m_Sim.Lee(kPid, kMonton + 0x48, 8);
  std::uint64_t q = 0;
  std::memcpy(&q, puntero.data(), 8);
  EXPECT_EQ(q, kMonton + 0x600u);  // pointers are never written

  // The chain breaks: nothing is written anywhere until it leads somewhere again.
  m_Sim.EscribeDato<std::uint64_t>(kPid, kMonton + 0x48, 0);
  m_Sim.EscribeDato<std::int32_t>(kPid, kMonton + 0x610, 5);
  EXPECT_EQ(EscribeCongeladasLote(kPid, lista, &m_Resolutor), 0);
  EXPECT_EQ(Valor(kMonton + 0x610), 5);
  m_Sim.EscribeDato<std::uint64_t>(kPid, kMonton + 0x48, kMonton + 0x600);
  EXPECT_EQ(EscribeCongeladasLote(kPid, lista, &m_Resolutor), 1);
  EXPECT_EQ(Valor(kMonton + 0x610), 12345);
}

TEST_F(Resolutor, FilasAbsolutasNoHacenTrabajoDeMas) {
  CDirecciones lista;
  for (DWORD i = 0; i < 4; ++i) {
    auto* p = new CDireccion(kBase + 0x80 + 4 * i, '4', "abs", 0);
    p->SetValorCongelado(new BYTE[4]{});
    p->SetCongelado(1);
    lista.AddTail(p);
  }
  EscribeCongeladasLote(kPid, lista);  // the first tick writes; the ones measured do not
  m_Sim.ReiniciaContadores();
  EscribeCongeladasLote(kPid, lista);
  const int nSin = m_Sim.GetContadores().Total();
  m_Sim.ReiniciaContadores();
  EscribeCongeladasLote(kPid, lista, &m_Resolutor);
  EXPECT_EQ(m_Sim.GetContadores().Total(), nSin);
  EXPECT_EQ(m_nLecturasModulos, 0);
}

TEST(CompararValidas, DireccionesDe64BitsYSinResolverAlFinal) {
  const QWORD qwAlta = 0x55E3FA5F928ull;
  CDireccion baja(0xFFFFFFF0, '4', "", 0), alta(qwAlta, '4', "", 0),
      otraAlta(qwAlta + 1, '4', "", 0);
  // Same low 32 bits as baja: a 32-bit compare would call them equal.
  CDireccion mismaBaja(0x100000000ull | 0xFFFFFFF0, '4', "", 0);
  auto sinResolver = Fila("juego.exe+80");
  const struct {
    const CDireccion* pA;
    const CDireccion* pB;
    int nSigno;
  } casos[] = {
      {&baja, &alta, -1},
      {&alta, &otraAlta, -1},
      {&baja, &mismaBaja, -1},
      {&alta, sinResolver.get(), -1},
      {sinResolver.get(), sinResolver.get(), 0},
  };
  for (const auto& c : casos) {
    const int n = CompararValidas(c.pA, c.pB, 1);
    EXPECT_EQ((n > 0) - (n < 0), c.nSigno);
    const int m = CompararValidas(c.pB, c.pA, 1);
    EXPECT_EQ((m > 0) - (m < 0), -c.nSigno);
  }
}

TEST(TextoDeFila, FormaOAbsolutaConSusDigitos) {
  EXPECT_EQ(TextoDeFila(CDireccion(0x45A3F0, '4', "", 0)), "0045A3F0");
  EXPECT_EQ(TextoDeFila(CDireccion(0x55E3FA5F928ull, '4', "", 0)), "55E3FA5F928");
  EXPECT_EQ(TextoDeFila(*Fila("ninvaders+8928")), "ninvaders+8928");
  EXPECT_EQ(TextoDeFila(*Fila("[[game.exe+1A2B8]+10]+24")), "[[game.exe+1A2B8]+10]+24");
}

}  // namespace
