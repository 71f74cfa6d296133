// The memory view's engine on a simulated target: which bytes a refresh reads and how
// (a page a request, one batch, never past the view), unreadable pages, change marks,
// navigation up to the view's top, writes and the ones refused, the value under the cursor,
// a followed chain and the forms of rows added from the view.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "process/sim_services.h"
#include "viewer/visor.h"

namespace {

constexpr DWORD kPid = 42;

// Forwards to another handle and records every read request of every batch.
class CProcesoEspia : public CProceso {
 public:
  explicit CProcesoEspia(std::unique_ptr<CProceso> p) : m_p(std::move(p)) {}
  Vista GetVista() const override { return m_p->GetVista(); }
  std::size_t VirtualQueryEx(DWORD dw, MEMORY_BASIC_INFORMATION* pInfo) override {
    return m_p->VirtualQueryEx(dw, pInfo);
  }
  std::size_t VirtualQueryEx64(QWORD qw, MEMORY_BASIC_INFORMATION64* pInfo) override {
    return m_p->VirtualQueryEx64(qw, pInfo);
  }
  bool ReadProcessMemory(QWORD qw, void* pDestino, std::size_t n) override {
    m_Sueltas.push_back({qw, n});
    return m_p->ReadProcessMemory(qw, pDestino, n);
  }
  void LeeVarios(SolicitudLectura* p, std::size_t n) override {
    ++m_nLotes;
    for (std::size_t i = 0; i < n; ++i) m_Pedidas.push_back({p[i].dwDireccion, p[i].nBytes});
    m_p->LeeVarios(p, n);
  }
  bool WriteProcessMemory(QWORD qw, const void* p, std::size_t n) override {
    return m_p->WriteProcessMemory(qw, p, n);
  }
  bool VirtualProtectEx(QWORD a, QWORD b, DWORD c, DWORD* d) override {
    return m_p->VirtualProtectEx(a, b, c, d);
  }
  void Olvida() {
    m_Pedidas.clear();
    m_Sueltas.clear();
    m_nLotes = 0;
  }

  std::vector<std::pair<QWORD, std::size_t>> m_Pedidas;  // requests of the batches
  std::vector<std::pair<QWORD, std::size_t>> m_Sueltas;  // single reads
  int m_nLotes = 0;

 private:
  std::unique_ptr<CProceso> m_p;
};

// A 32-bit target: read-write 0x10000..0x12000, read-only 0x12000..0x13000, no access
// 0x13000..0x14000, a free gap, read-write again 0x15000..0x16000; and a read-write page
// at the top of the 32-bit view.
class Visor : public ::testing::Test {
 protected:
  Visor() {
    m_Sim.AnadeProceso(kPid, "juego");
    m_Sim.AnadeRegion(kPid, 0x10000, 0x2000);
    m_Sim.AnadeRegion(kPid, 0x12000, 0x1000, MEM_COMMIT, PAGE_READONLY);
    m_Sim.AnadeRegion(kPid, 0x13000, 0x1000, MEM_COMMIT, PAGE_NOACCESS);
    m_Sim.AnadeRegion(kPid, 0x15000, 0x1000);
    m_Sim.AnadeRegion(kPid, 0xFFFFF000, 0x1000);
    std::vector<BYTE> bytes(0x3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7);
    m_Sim.Escribe(kPid, 0x10000, bytes);
    m_pProceso = std::make_unique<CProcesoEspia>(m_Sim.OpenProcess(PROCESS_ALL_ACCESS, 0, kPid));
  }
  CProcesoEspia& Proceso() { return *m_pProceso; }
  void Refresca() { m_Visor.Refresca(m_pProceso.get()); }
  BYTE EnSim(QWORD q) { return m_Sim.Lee(kPid, q, 1)[0]; }

  CServiciosSimulados m_Sim;
  std::unique_ptr<CProcesoEspia> m_pProceso;
  CVisorMemoria m_Visor{FIN_VISTA};
};

// A refresh asks for the lines shown and nothing else, a page at most per request, all in
// one batch: each page once, readable or not.
TEST_F(Visor, RefrescoLeeSoloLasLineasMostradasPorPaginas) {
  const struct Caso {
    const char* pszNombre;
    QWORD qwCursor;
    int nLineas;
    std::vector<std::pair<QWORD, std::size_t>> pedidas;
  } casos[] = {
      {"inside one page", 0x10400, 4, {{0x10400 - 0x10, 0x40}}},
      {"across two pages", 0x10FF0, 4, {{0x10FE0, 0x20}, {0x11000, 0x20}}},
      {"over readable, no access and free pages",
       0x12F00,
       0x300,
       {{0x11F00, 0x100}, {0x12000, 0x1000}, {0x13000, 0x1000}, {0x14000, 0xF00}}},
      {"the view's last line", 0xFFFFFFF0, 2, {{0xFFFFFFE0, 0x20}}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    CVisorMemoria visor(FIN_VISTA);
    visor.SetLineas(caso.nLineas);
    visor.IrA(caso.qwCursor);
    // The cursor on the first column of its line: no bytes past the lines for its value.
    visor.Mueve(CVisorMemoria::Tecla::InicioLinea);
    Proceso().Olvida();
    visor.Refresca(&Proceso());
    EXPECT_EQ(Proceso().m_nLotes, 1);
    EXPECT_TRUE(Proceso().m_Sueltas.empty());
    EXPECT_EQ(Proceso().m_Pedidas, caso.pedidas);
  }
}

// Bytes of pages that cannot be read are unknown, the rest of the lines are known: a free
// gap, a page without access, and a page where only part fails (the whole page is unknown).
TEST_F(Visor, PaginasIlegibles) {
  m_Sim.FallaLectura(kPid, 0x11800, 0x11804);
  m_Visor.SetLineas(0x800);
  m_Visor.IrA(0x10000);
  Refresca();
  ASSERT_EQ(m_Visor.GetInicio(), 0x10000u - 0x2AA * 16);
  const struct {
    QWORD q;
    bool bLegible;
  } casos[] = {{0x0FFFF, false}, {0x10000, true}, {0x10FFF, true}, {0x11000, false},
               {0x11FFF, false}, {0x12000, true}, {0x12FFF, true}, {0x13000, false},
               {0x14FFF, false}, {0x15000, true}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.q);
    EXPECT_EQ(m_Visor.Legible(caso.q), caso.bLegible);
    EXPECT_EQ(m_Visor.Byte(caso.q), caso.bLegible ? EnSim(caso.q) : 0);
  }
  // Without a target every byte is unknown.
  m_Visor.Refresca(nullptr);
  EXPECT_FALSE(m_Visor.Legible(0x10000));
}

// Keys from a cursor: where the cursor goes and which line is shown first (8 lines shown).
TEST(VisorNavegacion, TeclasYTopeDeLaVista) {
  using T = CVisorMemoria::Tecla;
  const struct Caso {
    const char* pszNombre;
    QWORD qwFin;
    QWORD qwDesde;
    T eTecla;
    QWORD qwCursor;
    QWORD qwInicio;
  } casos[] = {
      {"right", FIN_VISTA, 0x1005, T::Derecha, 0x1006, 0xFE0},
      {"left at 0 stays", FIN_VISTA, 0, T::Izquierda, 0, 0},
      {"up at the first line stays", FIN_VISTA, 0x5, T::Arriba, 0x5, 0},
      {"down", FIN_VISTA, 0x1005, T::Abajo, 0x1015, 0xFE0},
      {"page down", FIN_VISTA, 0x1005, T::AvPagina, 0x1085, 0x1060},
      {"page up", FIN_VISTA, 0x1005, T::RePagina, 0xF85, 0xF60},
      {"page up near 0", FIN_VISTA, 0x25, T::RePagina, 0x5, 0},
      {"line start", FIN_VISTA, 0x1005, T::InicioLinea, 0x1000, 0xFE0},
      {"line end", FIN_VISTA, 0x1005, T::FinLinea, 0x100F, 0xFE0},
      {"start of the view", FIN_VISTA, 0x1005, T::Principio, 0, 0},
      {"end of the 32-bit view", FIN_VISTA, 0x1005, T::Final, 0xFFFFFFFF, 0xFFFFFF80},
      {"end of a 64-bit view", 0x800000000000, 0x1005, T::Final, 0x7FFFFFFFFFFF, 0x7FFFFFFFFF80},
      {"down on the last line stays", FIN_VISTA, 0xFFFFFFF3, T::Abajo, 0xFFFFFFF3, 0xFFFFFF80},
      {"right on the last byte stays", FIN_VISTA, 0xFFFFFFFF, T::Derecha, 0xFFFFFFFF, 0xFFFFFF80},
      {"page down near the end", FIN_VISTA, 0xFFFFFFA3, T::AvPagina, 0xFFFFFFF3, 0xFFFFFF80},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    CVisorMemoria visor(caso.qwFin);
    visor.SetLineas(8);
    visor.IrA(caso.qwDesde);
    visor.Mueve(caso.eTecla);
    EXPECT_EQ(visor.GetCursor(), caso.qwCursor);
    EXPECT_EQ(visor.GetInicio(), caso.qwInicio);
    EXPECT_LE(visor.GetFinMostrado(), caso.qwFin);
    EXPECT_EQ(visor.GetSeleccionDesde(), caso.qwCursor);
  }
}

TEST(VisorNavegacion, SeleccionDesplazamientoYLineas) {
  CVisorMemoria visor(FIN_VISTA);
  visor.SetLineas(8);
  // Down from the last line shown scrolls by one line.
  visor.IrA(0x3000);
  ASSERT_EQ(visor.GetInicio(), 0x2FE0u);
  for (int i = 0; i < 5; ++i) visor.Mueve(CVisorMemoria::Tecla::Abajo);
  EXPECT_EQ(visor.GetInicio(), 0x2FE0u);
  visor.Mueve(CVisorMemoria::Tecla::Abajo);
  EXPECT_EQ(visor.GetCursor(), 0x3060u);
  EXPECT_EQ(visor.GetInicio(), 0x2FF0u);
  visor.IrA(0x2008);
  visor.Mueve(CVisorMemoria::Tecla::Derecha, true);
  visor.Mueve(CVisorMemoria::Tecla::Derecha, true);
  EXPECT_EQ(visor.GetSeleccionDesde(), 0x2008u);
  EXPECT_EQ(visor.GetSeleccionHasta(), 0x200Au);
  visor.Mueve(CVisorMemoria::Tecla::Izquierda);
  EXPECT_EQ(visor.GetSeleccionDesde(), 0x2009u);
  EXPECT_EQ(visor.GetSeleccionHasta(), 0x2009u);
  // Shift+click far back: the anchor stays, the selection runs backwards to the cursor.
  visor.ExtiendeHasta(0x1FF0);
  EXPECT_EQ(visor.GetSeleccionDesde(), 0x1FF0u);
  EXPECT_EQ(visor.GetSeleccionHasta(), 0x2009u);
  EXPECT_EQ(visor.GetCursor(), 0x1FF0u);
  visor.IrA(0x2009);
  // The wheel scrolls without the cursor, and never past either end.
  visor.DesplazaLineas(-1000000);
  EXPECT_EQ(visor.GetInicio(), 0u);
  visor.DesplazaLineas(INT64_MAX);
  EXPECT_EQ(visor.GetInicio(), FIN_VISTA - 8 * 16);
  EXPECT_EQ(visor.GetCursor(), 0x2009u);
  visor.SetInicio(0xFFFFFFFF);
  EXPECT_EQ(visor.GetInicio(), FIN_VISTA - 8 * 16);
  // Fewer lines keep the cursor's line in view.
  visor.IrA(0x10070);
  visor.SetLineas(2);
  EXPECT_EQ(visor.GetInicio(), 0x10060u);
  // Going to an address past the view stops at its last byte.
  visor.IrA(0x123456789);
  EXPECT_EQ(visor.GetCursor(), 0xFFFFFFFFu);
  // Tab goes between the columns and starts a byte afresh.
  EXPECT_FALSE(visor.EnTexto());
  visor.CambiaColumna();
  EXPECT_TRUE(visor.EnTexto());
}

// A byte that changes is marked, and the mark fades over kRefrescosMarca refreshes without
// a change; scrolling keeps the marks of the lines still shown and marks none of the new.
TEST_F(Visor, MarcasDeCambioSeDesvanecen) {
  m_Visor.SetLineas(4);
  m_Visor.IrA(0x10100);
  Refresca();
  EXPECT_EQ(m_Visor.Marca(0x10104), 0);
  m_Sim.EscribeDato<BYTE>(kPid, 0x10104, static_cast<BYTE>(EnSim(0x10104) + 1));
  Refresca();
  EXPECT_EQ(m_Visor.Marca(0x10104), kRefrescosMarca);
  EXPECT_EQ(m_Visor.Marca(0x10105), 0);
  m_Visor.Refresca(&Proceso(), false);  // a refresh for a move: the mark stays
  EXPECT_EQ(m_Visor.Marca(0x10104), kRefrescosMarca);
  m_Visor.DesplazaLineas(1);  // another line comes into view
  m_Sim.EscribeDato<BYTE>(kPid, m_Visor.GetFinMostrado() - 1, 0xEE);
  Refresca();
  EXPECT_EQ(m_Visor.Marca(m_Visor.GetFinMostrado() - 1), 0);
  for (int n = kRefrescosMarca - 1; n >= 0; --n) {
    EXPECT_EQ(m_Visor.Marca(0x10104), n);
    Refresca();
  }
  EXPECT_EQ(m_Visor.Marca(0x10104), 0);
}

// Hex digits write the high then the low half of the byte at the cursor, which then moves
// on; a text character writes its bytes. Read-only pages are written as the table writes.
TEST_F(Visor, EscribeDigitosYTexto) {
  m_Visor.SetLineas(4);
  for (QWORD q : {QWORD{0x10010}, QWORD{0x12010}}) {
    SCOPED_TRACE(q);
    m_Visor.IrA(q);
    m_Visor.SetEnTexto(false);
    Refresca();
    EXPECT_EQ(m_Visor.TecleaHex(Proceso(), 0xA), ResultadoEscritura::Hecha);
    EXPECT_TRUE(m_Visor.NibbleBajo());
    EXPECT_EQ(m_Visor.GetCursor(), q);
    EXPECT_EQ(EnSim(q) >> 4, 0xA);
    EXPECT_EQ(m_Visor.TecleaHex(Proceso(), 0x5), ResultadoEscritura::Hecha);
    EXPECT_EQ(EnSim(q), 0xA5);
    EXPECT_EQ(m_Visor.Byte(q), 0xA5);  // the view shows it at once
    EXPECT_EQ(m_Visor.GetCursor(), q + 1);
    EXPECT_FALSE(m_Visor.NibbleBajo());
    m_Visor.SetEnTexto(true);
    EXPECT_EQ(m_Visor.TecleaTexto(Proceso(), "\xC3\xB1"), ResultadoEscritura::Hecha);
    EXPECT_EQ(m_Sim.Lee(kPid, q + 1, 2), (std::vector<BYTE>{0xC3, 0xB1}));
    EXPECT_EQ(m_Visor.GetCursor(), q + 3);
    // A write is no change of the game's: the next refresh marks nothing.
    Refresca();
    EXPECT_EQ(m_Visor.Marca(q), 0);
  }
}

// A write that cannot be made changes no byte, is reported and leaves the cursor where it
// was, and the view shows what the target holds.
TEST_F(Visor, EscriturasRehusadas) {
  m_Sim.FallaEscritura(kPid, 0x10200, 0x10201);
  m_Visor.SetLineas(0x400);
  const struct Caso {
    const char* pszNombre;
    QWORD q;
    std::size_t nBytes;
    ResultadoEscritura eResultado;
  } casos[] = {
      {"no access", 0x13010, 1, ResultadoEscritura::SinAcceso},
      {"free gap", 0x14010, 1, ResultadoEscritura::SinAcceso},
      {"from read-only into no access", 0x12FFF, 2, ResultadoEscritura::SinAcceso},
      {"from the last page into the gap", 0x15FFE, 3, ResultadoEscritura::SinAcceso},
      {"past the view's end", 0xFFFFFFFE, 3, ResultadoEscritura::SinAcceso},
      {"refused by the target", 0x10200, 1, ResultadoEscritura::Fallida},
  };
  const std::vector<BYTE> nuevos = {0x11, 0x22, 0x33};
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    m_Visor.IrA(caso.q);
    Refresca();
    const std::vector<BYTE> antes = m_Sim.Lee(kPid, caso.q, caso.nBytes);
    EXPECT_EQ(m_Visor.Escribe(Proceso(), caso.q, nuevos.data(), caso.nBytes), caso.eResultado);
    EXPECT_EQ(m_Sim.Lee(kPid, caso.q, caso.nBytes), antes);
    if (m_Visor.Legible(caso.q)) EXPECT_EQ(m_Visor.Byte(caso.q), antes[0]);
  }
  // A digit over an unknown byte, or one the target refuses, moves nothing on.
  for (QWORD q : {QWORD{0x13010}, QWORD{0x10200}}) {
    SCOPED_TRACE(q);
    m_Visor.IrA(q);
    Refresca();
    const BYTE byAntes = EnSim(q);
    EXPECT_NE(m_Visor.TecleaHex(Proceso(), 0x3), ResultadoEscritura::Hecha);
    EXPECT_EQ(m_Visor.GetCursor(), q);
    EXPECT_FALSE(m_Visor.NibbleBajo());
    EXPECT_EQ(EnSim(q), byAntes);
    EXPECT_NE(m_Visor.TecleaTexto(Proceso(), "A"), ResultadoEscritura::Hecha);
    EXPECT_EQ(m_Visor.GetCursor(), q);
  }
}

// The bytes at the cursor as every type in both orders; a type whose bytes reach an
// unreadable page shows nothing, and the cursor on the last line still shows 8 bytes.
TEST_F(Visor, ValoresEnElCursor) {
  m_Sim.Escribe(kPid, 0x12FF8, {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0xC0, 0x3F});
  m_Visor.SetLineas(1);
  m_Visor.IrA(0x12FF8);
  Refresca();
  std::vector<std::string> textos;
  for (const ValorEnCursor& v : m_Visor.ValoresEnCursor())
    textos.push_back(std::string(1, v.cTipo) + (v.bInvertido ? "r " : " ") + v.texto.value_or("-"));
  EXPECT_EQ(textos, (std::vector<std::string>{"1 1", "2 513", "2r 258", "4 67305985", "4r 16909060",
                                              "8 4593671619985211905", "8r 72623859706150975",
                                              "f 1.53999e-36", "fr 2.38794e-38", "d 0.125",
                                              "dr 8.20788e-304"}));
  m_Visor.IrA(0x12FFE);
  Refresca();
  const std::vector<ValorEnCursor> valores = m_Visor.ValoresEnCursor();
  ASSERT_EQ(valores.size(), 11u);
  EXPECT_EQ(valores[1].texto, "16320");  // 2 Bytes: both readable
  EXPECT_FALSE(valores[3].texto);        // 4 Bytes reach the unreadable page
  EXPECT_FALSE(valores[9].texto);
}

// A view that follows a row moves with it when it resolves elsewhere, and forgets what it
// read there.
TEST_F(Visor, SigueLaDireccionSeguida) {
  m_Visor.SetLineas(4);
  m_Visor.IrA(0x10104);
  m_Visor.Sigue(0x10100);
  Refresca();
  m_Sim.EscribeDato<BYTE>(kPid, 0x10204, 0x99);
  m_Visor.Sigue(0x10200);
  EXPECT_EQ(m_Visor.GetCursor(), 0x10204u);
  EXPECT_EQ(m_Visor.GetInicio(), 0x101F0u);
  EXPECT_FALSE(m_Visor.Legible(0x10204));
  Refresca();
  EXPECT_EQ(m_Visor.Marca(0x10204), 0);
  m_Visor.Sigue(0x10);  // backwards, near 0
  EXPECT_EQ(m_Visor.GetCursor(), 0x14u);
  EXPECT_EQ(m_Visor.GetInicio(), 0u);
}

TEST(VisorFormas, FormaDeLaFilaAnadida) {
  const std::vector<Modulo> modulos = {{"juego.exe", 0x400000, 0x10000}};
  const FormaDireccion cadena = *LeeForma("[[juego.exe+100]+10]+24");
  const FormaDireccion relativa = *LeeForma("juego.exe+80");
  const struct Caso {
    QWORD q;
    const FormaDireccion* pSeguida;
    QWORD qwSeguida;
    const char* pszForma;
  } casos[] = {
      {0x2000208, &cadena, 0x2000200, "[[juego.exe+100]+10]+2C"},
      {0x20001F0, &cadena, 0x2000200, "[[juego.exe+100]+10]+14"},
      {0x2000100, &cadena, 0x2000200, "[[juego.exe+100]+10]-DC"},
      {0x400090, &relativa, 0x400080, "juego.exe+90"},
      {0x400090, nullptr, 0, "juego.exe+90"},
      {0x3FFFFF, nullptr, 0, "003FFFFF"},
      {0x7F0012341234, nullptr, 0, "7F0012341234"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszForma);
    EXPECT_EQ(TextoDeForma(FormaParaFila(caso.q, modulos, caso.pSeguida, caso.qwSeguida)),
              caso.pszForma);
  }
  EXPECT_EQ(TextoModuloDeLinea(0x400120, modulos), "juego.exe+120");
  EXPECT_EQ(TextoModuloDeLinea(0x410000, modulos), "");
}

// An address typed to go to, in each form; forms resolve against the target.
TEST_F(Visor, DestinoTecleado) {
  m_Sim.EscribeDato<std::uint32_t>(kPid, 0x10100, 0x15000);
  m_Sim.EscribeDato<std::uint32_t>(kPid, 0x10104, 0);
  const std::vector<Modulo> modulos = {{"juego.exe", 0x10000, 0x2000}};
  const struct Caso {
    const char* pszTexto;
    int nError;
    QWORD qwDireccion;
  } casos[] = {
      {"10234", 0, 0x10234},
      {"juego.exe+120", 0, 0x10120},
      {"[juego.exe+100]+10", 0, 0x15010},
      {"[juego.exe+100]-8", 0, 0x14FF8},
      {"otro.dll+10", 610, 0},         // no such module
      {"[juego.exe+104]+10", 610, 0},  // a null pointer
      {"[13000]+10", 610, 0},          // an unreadable pointer
      {"100000000", 152, 0},           // past the 32-bit view
      {"juego.exe+", 311, 0},
      {"hola", 151, 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszTexto);
    FormaDireccion forma;
    QWORD q = 0;
    EXPECT_EQ(LeeDestino(caso.pszTexto, Vista::Bits32, &Proceso(), modulos, forma, q), caso.nError);
    if (caso.nError == 0) EXPECT_EQ(q, caso.qwDireccion);
  }
  FormaDireccion forma;
  QWORD q = 0;
  EXPECT_EQ(LeeDestino("juego.exe+120", Vista::Bits32, nullptr, modulos, forma, q), 610);
  EXPECT_EQ(LeeDestino("7F0012341234", Vista::Bits64, nullptr, modulos, forma, q), 0);
  EXPECT_EQ(q, 0x7F0012341234u);
}

}  // namespace
