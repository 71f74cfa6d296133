/*
 * Runs the reads, writes, text conversions and frozen values of CDireccion against a simulated
 * process. The fixture installs the simulator before a record is used, so a call on a record ends
 * up in its regions, handles and call counters. Each test then compares what the record returned
 * with what the simulator saw. The counters add up until ReiniciaContadores, so loops that expect
 * an exact non-zero count reset them on each pass.
 */
#include <gtest/gtest.h>

#include <functional>

#include "model/direccion.h"
#include "process/sim_services.h"

namespace {

constexpr DWORD PID = 0x4D2;
constexpr DWORD RW = 0x00400000;  // read-write page
// Starts where the read-write page ends, so RW - 4 lies outside both regions and RO + 0xFFE runs
// off their upper end.
constexpr DWORD RO = 0x00401000;  // read-only page

class RegistroTest : public ::testing::Test {
 protected:
  RegistroTest() : instalacion(sim) {
    sim.AnadeProceso(PID, "JUEGO");
    sim.AnadeRegion(PID, RW, 0x1000);
    sim.AnadeRegion(PID, RO, 0x1000, MEM_COMMIT, PAGE_READONLY);
  }
  // Must stay ahead of instalacion: members are built in declaration order and destroyed in
  // reverse, so the simulator exists for the whole life of the installation.
  CServiciosSimulados sim;
  CInstalacionServicios instalacion;
};

// Every operation of a record, with what it gives when it cannot reach the target.
struct Operacion {
  const char* pszNombre;
  // Gives the result as text, so that numeric results and strings can share one table of expected
  // values.
  std::function<std::string(CDireccion&, DWORD)> f;
};
const Operacion kOperaciones[] = {
    {"LeeValor",
     [](CDireccion& r, DWORD pid) {
       BYTE b[16];
       return std::to_string(r.LeeValor(pid, b));
     }},
    {"EscribeValor",
     [](CDireccion& r, DWORD pid) {
       const BYTE b[16] = {1};
       return std::to_string(r.EscribeValor(pid, b));
     }},
    {"EscribeValorCongelado",
     [](CDireccion& r, DWORD pid) {
       // The held value has to be there before the record is frozen and written. The array is
       // passed on and not deleted here.
       r.SetValorCongelado(new BYTE[4]{1, 0, 0, 0});
       r.SetCongelado(1);
       return std::to_string(r.EscribeValorCongelado(pid));
     }},
    {"GetValorTexto", [](CDireccion& r, DWORD pid) { return "[" + r.GetValorTexto(pid) + "]"; }},
    {"SetValorTexto",
     [](CDireccion& r, DWORD pid) { return std::to_string(r.SetValorTexto(pid, "7", 0)); }},
};
// Matched to kOperaciones by index, so a new operation needs its entry at the same position. "[]"
// is an empty text between the brackets added by the GetValorTexto entry.
const char* const kResultadoFallido[] = {"0", "0", "0", "[]", "0"};

TEST_F(RegistroTest, SinProcesoNoHayLlamadas) {
  for (std::size_t i = 0; i < std::size(kOperaciones); ++i) {
    // A new record for each operation: one left frozen by EscribeValorCongelado would make the
    // later SetValorTexto store "7" and return 1 instead of 0.
    CDireccion r(RW, '4', "", 0);
    EXPECT_EQ(kOperaciones[i].f(r, 0), kResultadoFallido[i]) << kOperaciones[i].pszNombre;
    EXPECT_EQ(sim.GetContadores().Total(), 0) << kOperaciones[i].pszNombre;
  }
}

TEST_F(RegistroTest, ProcesoQueNoSeAbre) {
  sim.AnadeProceso(77, "AJENO");
  sim.DeniegaAcceso(77);
  sim.AnadeProceso(78, "ACABADO");
  sim.Desaparece(78);
  // Three ways to fail: 77 exists but denies access, 78 has gone, 79 was never added.
  for (DWORD pid : {DWORD{77}, DWORD{78}, DWORD{79}}) {
    for (std::size_t i = 0; i < std::size(kOperaciones); ++i) {
      sim.ReiniciaContadores();
      CDireccion r(RW, '4', "", 0);
      EXPECT_EQ(kOperaciones[i].f(r, pid), kResultadoFallido[i]) << kOperaciones[i].pszNombre;
      EXPECT_EQ(sim.GetContadores().nAperturas, 1) << kOperaciones[i].pszNombre;
      // Together with the one open above, a total of 1 shows that nothing else is called after the
      // open fails.
      EXPECT_EQ(sim.GetContadores().Total(), 1) << kOperaciones[i].pszNombre;
    }
  }
}

TEST_F(RegistroTest, CadaOperacionAbreConTodoAccesoYCierra) {
  for (const auto& op : kOperaciones) {
    sim.ReiniciaContadores();
    CDireccion r(RW, '4', "", 0);
    op.f(r, PID);
    EXPECT_EQ(sim.GetContadores().nAperturas, 1) << op.pszNombre;
    EXPECT_EQ(sim.GetUltimoAcceso(), PROCESS_ALL_ACCESS) << op.pszNombre;
    EXPECT_EQ(sim.GetHandlesAbiertos(), 0) << op.pszNombre;
  }
}

TEST_F(RegistroTest, DireccionIlegibleDaTextoVacio) {
  sim.FallaLectura(PID, RW + 0x100, RW + 0x101);
  // Four bytes from RO + 0xFFE end two past the region, those at RW - 4 lie just below it, and
  // those at 0xFFFFFFFE pass the top of 32 bits. Only RW + 0x100 is mapped and fails because of
  // FallaLectura.
  for (DWORD dw : {RO + 0xFFE, RW + 0x100, RW - 4, 0xFFFFFFFEu}) {
    CDireccion r(dw, '4', "", 0);
    BYTE b[16];
    EXPECT_FALSE(r.LeeValor(PID, b)) << std::hex << dw;
    EXPECT_EQ(r.GetValorTexto(PID), "") << std::hex << dw;
  }
  // A write that cannot land is not reported.
  const BYTE b[4] = {1, 2, 3, 4};
  // 0x3F0000 is in no region. The process still opens, so true does not mean that the bytes
  // arrived.
  CDireccion fuera(RW - 0x10000, '4', "", 0);
  EXPECT_TRUE(fuera.EscribeValor(PID, b));
  EXPECT_EQ(sim.GetHandlesAbiertos(), 0);
}

TEST_F(RegistroTest, InvertidoLeeYEscribeAlReves) {
  // 300 is 0x0000012C, stored here with the high byte first. LeeValor hands it back as 2C 01 00
  // 00, already turned round for the caller.
  sim.Escribe(PID, RW, {0x00, 0x00, 0x01, 0x2C});
  CDireccion r(RW, '4', "", 1);
  EXPECT_EQ(r.GetValorTexto(PID), "300");
  BYTE b[16] = {};
  ASSERT_TRUE(r.LeeValor(PID, b));
  EXPECT_EQ(std::vector<BYTE>(b, b + 4), (std::vector<BYTE>{0x2C, 0x01, 0x00, 0x00}));

  const BYTE valor[4] = {0x58, 0x02, 0x00, 0x00};  // 600
  // The record gets this copy while valor stays as the reference, so a reversal made in the
  // caller's buffer would show in the last check.
  BYTE copia[4];
  std::copy(valor, valor + 4, copia);
  EXPECT_TRUE(r.EscribeValor(PID, copia));
  EXPECT_EQ(sim.Lee(PID, RW, 4), (std::vector<BYTE>{0x00, 0x00, 0x02, 0x58}));
  EXPECT_TRUE(std::equal(valor, valor + 4, copia));  // the caller's bytes are untouched
}

TEST_F(RegistroTest, InvertidoParaCadaTamano) {
  struct Caso {
    char cTipo;
    const char* pszTexto;
    std::vector<BYTE> enDestino;
  } casos[] = {
      {'1', "200", {0xC8}},
      {'2', "-2", {0xFF, 0xFE}},
      {'8', "1", {0, 0, 0, 0, 0, 0, 0, 1}},
      {'f', "1.5", {0x3F, 0xC0, 0x00, 0x00}},
      {'d', "1.5", {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : casos) {
    CDireccion r(RW + 0x10, c.cTipo, "", 1);
    EXPECT_TRUE(r.SetValorTexto(PID, c.pszTexto, 0)) << c.cTipo;
    EXPECT_EQ(sim.Lee(PID, RW + 0x10, c.enDestino.size()), c.enDestino) << c.cTipo;
    EXPECT_EQ(r.GetValorTexto(PID), c.pszTexto) << c.cTipo;
  }
}

TEST_F(RegistroTest, EscribeEnPaginaDeSoloLectura) {
  CDireccion r(RO + 8, '2', "", 0);
  // The last argument 1 makes the text hexadecimal: 0x01FF is stored low byte first as FF 01.
  EXPECT_TRUE(r.SetValorTexto(PID, "1ff", 1));
  EXPECT_EQ(sim.Lee(PID, RO + 8, 2), (std::vector<BYTE>{0xFF, 0x01}));
  const auto& c = sim.GetContadores();
  EXPECT_EQ(c.nConsultas, 1);
  EXPECT_EQ(c.nProtecciones, 2);  // to read-write and back
  EXPECT_EQ(c.nEscrituras, 1);
}

TEST_F(RegistroTest, CongeladoGuardaSinEscribir) {
  CDireccion r(RW, '4', "", 0);
  r.SetValorCongelado(new BYTE[4]{1, 0, 0, 0});
  r.SetCongelado(1);
  EXPECT_TRUE(r.SetValorTexto(PID, "99", 0));
  EXPECT_EQ(std::vector<BYTE>(r.GetValorCongelado(), r.GetValorCongelado() + 4),
            (std::vector<BYTE>{99, 0, 0, 0}));
  // Not even an open: while the record is frozen, new text changes the held value alone.
  EXPECT_EQ(sim.GetContadores().Total(), 0);
  EXPECT_EQ(sim.Lee(PID, RW, 4), (std::vector<BYTE>{0, 0, 0, 0}));

  // The held value goes in on the next write, reversed when the record says so.
  EXPECT_TRUE(r.EscribeValorCongelado(PID));
  EXPECT_EQ(sim.Lee(PID, RW, 4), (std::vector<BYTE>{99, 0, 0, 0}));
  CDireccion rev(RW + 8, '4', "", 1);
  rev.SetValorCongelado(new BYTE[4]{1, 2, 3, 4});
  rev.SetCongelado(1);
  EXPECT_TRUE(rev.EscribeValorCongelado(PID));
  EXPECT_EQ(sim.Lee(PID, RW + 8, 4), (std::vector<BYTE>{4, 3, 2, 1}));
  // The held value keeps its own order after a reversed write. If it were turned in place, the
  // next write would send 1, 2, 3, 4.
  EXPECT_EQ(std::vector<BYTE>(rev.GetValorCongelado(), rev.GetValorCongelado() + 4),
            (std::vector<BYTE>{1, 2, 3, 4}));
}

TEST_F(RegistroTest, TextoSinNumeroNoEscribeNiGuarda) {
  // 1234 is 0x04D2, hence D2 04 below. Being non-zero, it would show a stray write of 0.
  sim.EscribeDato<DWORD>(PID, RW, 1234);
  CDireccion suelto(RW, '4', "", 0);
  CDireccion congelado(RW, '4', "", 0);
  congelado.SetValorCongelado(new BYTE[4]{5, 0, 0, 0});
  congelado.SetCongelado(1);
  for (const char* pszTexto : {"", "abc", "  -"}) {
    EXPECT_FALSE(suelto.SetValorTexto(PID, pszTexto, 0)) << pszTexto;
    EXPECT_FALSE(congelado.SetValorTexto(PID, pszTexto, 0)) << pszTexto;
  }
  // The text is judged before the process is opened, so a bad one costs no call.
  EXPECT_EQ(sim.GetContadores().Total(), 0);
  EXPECT_EQ(sim.Lee(PID, RW, 4), (std::vector<BYTE>{0xD2, 0x04, 0, 0}));
  EXPECT_EQ(congelado.GetValorCongelado()[0], 5);
}

}  // namespace
