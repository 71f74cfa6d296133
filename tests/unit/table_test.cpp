// Widget-free logic of the valid-address table: labels, sort order, number texts and
// the batched work of the two timers, on a simulated target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/direccion.h"
#include "model/texto_bytes.h"
#include "process/sim_services.h"
#include "table/tabla.h"

namespace {

TEST(EtiquetaDeFila, CortaEnCaracteresSinPartirSecuencias) {
  const std::string a254(254, 'a'), a255(255, 'a');
  const std::string enie = "\xC3\xB1";
  const struct {
    std::string strEntrada, strEsperada;
  } casos[] = {
      {"", ""},
      {"Vidas", "Vidas"},
      {a255, a255},
      {a255 + "b", a255},
      {a254 + enie + "x", a254 + enie},  // the 255th character is two bytes long
      {a255 + enie, a255},
      {std::string(300, 'z'), std::string(255, 'z')},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.strEntrada.size());
    EXPECT_EQ(EtiquetaDeFila(caso.strEntrada), caso.strEsperada);
  }
}

TEST(CompararValidas, DireccionesSinSignoYDescripcionesPorBytes) {
  const struct {
    DWORD dwA;
    const char* pszA;
    DWORD dwB;
    const char* pszB;
    int nColumna;
    int nSigno;
  } casos[] = {
      {0x00400000, "", 0x00500000, "", 1, -1},
      {0x80000000, "", 0x7FFFFFFF, "", 1, 1},  // top bit set goes after
      {0xFFFFFFFF, "", 0x00000001, "", 1, 1},
      {0x1234, "", 0x1234, "", 1, 0},
      {0, "Zeta", 0, "alfa", 0, -1},  // upper case before lower case
      {0, "a", 0, "ab", 0, -1},
      {0, "\xC3\x91u", 0, "zz", 0, 1},  // bytes above 0x7F count as unsigned
      {0, "igual", 0, "igual", 0, 0},
      {1, "b", 2, "a", 2, 0},  // the Value column does not sort
      {1, "b", 2, "a", -1, 0},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.nColumna) + " " + caso.pszA + " " + caso.pszB);
    CDireccion a(caso.dwA, '4', caso.pszA, 0), b(caso.dwB, '4', caso.pszB, 0);
    const int n = CompararValidas(&a, &b, caso.nColumna);
    EXPECT_EQ((n > 0) - (n < 0), caso.nSigno);
    const int nInverso = CompararValidas(&b, &a, caso.nColumna);
    EXPECT_EQ((nInverso > 0) - (nInverso < 0), -caso.nSigno);
  }
}

TEST(LecturaNumeros, DireccionesYDesplazamientos) {
  const struct {
    const char* pszTexto;
    int nBase;
    Lectura lectura;
    std::uint32_t dwNumero;
  } direcciones[] = {
      {"1A2", 1, Lectura::Correcta, 0x1A2},
      {"418", 0, Lectura::Correcta, 0x1A2},
      {"  0x1a2zz", 1, Lectura::Correcta, 0x1A2},
      {"0x", 1, Lectura::Correcta, 0},  // the 0 before a lone prefix
      {"-1", 0, Lectura::Correcta, 0xFFFFFFFF},
      {"4294967295", 0, Lectura::Correcta, 0xFFFFFFFF},
      {"FFFFFFFF", 1, Lectura::Correcta, 0xFFFFFFFF},
      {"4294967296", 0, Lectura::FueraDeRango, 0},
      {"-2147483649", 0, Lectura::FueraDeRango, 0},
      {"100000000", 1, Lectura::FueraDeRango, 0},
      {"99999999999999999999999", 0, Lectura::FueraDeRango, 0},
      {"", 1, Lectura::SinNumero, 0},
      {"   ", 0, Lectura::SinNumero, 0},
      {"zz", 1, Lectura::SinNumero, 0},
      {"A0", 0, Lectura::SinNumero, 0},  // a hex digit is no decimal one
      {"-", 0, Lectura::SinNumero, 0},
      {"12", 2, Lectura::SinNumero, 0},
  };
  for (const auto& caso : direcciones) {
    SCOPED_TRACE(std::string(caso.pszTexto) + " base " + std::to_string(caso.nBase));
    std::uint32_t dw = 0xDEADBEEF;
    EXPECT_EQ(LeeNumero32(caso.pszTexto, caso.nBase, dw), caso.lectura);
    EXPECT_EQ(dw, caso.lectura == Lectura::Correcta ? caso.dwNumero : 0xDEADBEEF);
  }

  const struct {
    const char* pszTexto;
    int nBase;
    Lectura lectura;
    std::int32_t nOffset;
  } offsets[] = {
      {"4", 0, Lectura::Correcta, 4},
      {"-4", 0, Lectura::Correcta, -4},
      {"10", 1, Lectura::Correcta, 16},
      {"-10", 1, Lectura::Correcta, -16},
      {"FFFFFFFC", 1, Lectura::Correcta, -4},
      {"2147483647", 0, Lectura::Correcta, 2147483647},
      {"-2147483648", 0, Lectura::Correcta, -2147483647 - 1},
      {"2147483648", 0, Lectura::FueraDeRango, 0},
      {"1FFFFFFFF", 1, Lectura::FueraDeRango, 0},
      {"abc", 0, Lectura::SinNumero, 0},
      {"", 1, Lectura::SinNumero, 0},
  };
  for (const auto& caso : offsets) {
    SCOPED_TRACE(std::string(caso.pszTexto) + " base " + std::to_string(caso.nBase));
    std::int32_t n = 12345;
    EXPECT_EQ(LeeDesplazamiento(caso.pszTexto, caso.nBase, n), caso.lectura);
    EXPECT_EQ(n, caso.lectura == Lectura::Correcta ? caso.nOffset : 12345);
  }

  EXPECT_TRUE(DesplazamientoCabe(0xFFFFFFFC, 3));
  EXPECT_FALSE(DesplazamientoCabe(0xFFFFFFFC, 8));
  EXPECT_TRUE(DesplazamientoCabe(4, -4));
  EXPECT_FALSE(DesplazamientoCabe(3, -4));
}

// A simulated game: a read-write page, a read-only page, a page whose reads fail and one
// whose writes fail.
class LoteSimulado : public ::testing::Test {
 protected:
  static constexpr DWORD kPid = 77;
  LoteSimulado() {
    m_Sim.AnadeProceso(kPid, "juego");
    m_Sim.AnadeRegion(kPid, 0x1000, 0x1000);
    m_Sim.AnadeRegion(kPid, 0x2000, 0x1000, MEM_COMMIT, PAGE_READONLY);
    m_Sim.AnadeRegion(kPid, 0x3000, 0x1000);
    m_Sim.FallaLectura(kPid, 0x3000, 0x3800);
    m_Sim.FallaEscritura(kPid, 0x3800, 0x4000);
  }
  CDireccion* Anade(DWORD dw, char cTipo, BOOL bInvertir = 0) {
    auto* p = new CDireccion(dw, cTipo, "", bInvertir);
    m_Lista.AddTail(p);
    return p;
  }
  static void Congela(CDireccion* p, std::vector<BYTE> valor) {
    auto* pValor = new BYTE[valor.size()];
    std::memcpy(pValor, valor.data(), valor.size());
    p->SetValorCongelado(pValor);
    p->SetCongelado(1);
  }

  CServiciosSimulados m_Sim;
  CInstalacionServicios m_Instalacion{m_Sim};
  CDirecciones m_Lista;
};

TEST_F(LoteSimulado, LeeTodosLosTextosConUnaAperturaYUnLote) {
  m_Sim.EscribeDato<std::int32_t>(kPid, 0x1010, -42);
  m_Sim.Escribe(kPid, 0x1020, {0x00, 0x00, 0x01, 0x2C});  // 300, most significant first
  m_Sim.EscribeDato<std::uint16_t>(kPid, 0x2010, 513);
  std::vector<CDireccion*> registros = {Anade(0x1010, '4'), Anade(0x1020, '4', 1),
                                        Anade(0x2010, '2'), Anade(0x3010, '4'),
                                        Anade(0x2FFE, '4')};  // runs into the unreadable page
  m_Sim.ReiniciaContadores();
  std::vector<std::string> textos;
  EXPECT_TRUE(LeeTextosValores(kPid, registros, textos));
  EXPECT_EQ(textos, (std::vector<std::string>{"-42", "300", "513", "", ""}));
  EXPECT_EQ(m_Sim.GetContadores().nAperturas, 1);
  EXPECT_EQ(m_Sim.GetContadores().nLotes, 1);
  EXPECT_EQ(m_Sim.GetHandlesAbiertos(), 0);

  // No process chosen, or one that is gone: every text empty.
  m_Sim.ReiniciaContadores();
  EXPECT_FALSE(LeeTextosValores(0, registros, textos));
  EXPECT_EQ(m_Sim.GetContadores().nAperturas, 0);
  m_Sim.Desaparece(kPid);
  EXPECT_FALSE(LeeTextosValores(kPid, registros, textos));
  EXPECT_EQ(textos, std::vector<std::string>(5));
}

TEST_F(LoteSimulado, EscribeSoloLasCongeladasQueCambiaron) {
  CDireccion* pVidas = Anade(0x1010, '4');
  CDireccion* pInvertida = Anade(0x1020, '2', 1);
  CDireccion* pLibre = Anade(0x1030, '4');
  CDireccion* pSoloLectura = Anade(0x2010, '1');
  CDireccion* pIlegible = Anade(0x3010, '1');
  CDireccion* pNoEscribible = Anade(0x3810, '1');
  Congela(pVidas, {5, 0, 0, 0});
  Congela(pInvertida, {0x34, 0x12});  // 0x1234, stored as 12 34
  Congela(pSoloLectura, {9});
  Congela(pIlegible, {8});
  Congela(pNoEscribible, {7});
  m_Sim.EscribeDato<std::int32_t>(kPid, 0x1030, 99);

  m_Sim.ReiniciaContadores();
  // Written: vidas, invertida, read-only and unreadable ones; the write-failing one is tried.
  EXPECT_EQ(EscribeCongeladasLote(kPid, m_Lista), 4);
  EXPECT_EQ(m_Sim.GetContadores().nAperturas, 1);
  EXPECT_EQ(m_Sim.GetContadores().nLotes, 1);
  // One batch for every changed value; only the one it could not write is tried alone.
  EXPECT_EQ(m_Sim.GetContadores().nLotesEscritura, 1);
  EXPECT_EQ(m_Sim.GetContadores().nEscrituras, 1);
  EXPECT_EQ(m_Sim.Lee(kPid, 0x1010, 4), (std::vector<BYTE>{5, 0, 0, 0}));
  EXPECT_EQ(m_Sim.Lee(kPid, 0x1020, 2), (std::vector<BYTE>{0x12, 0x34}));
  EXPECT_EQ(m_Sim.Lee(kPid, 0x1030, 4), (std::vector<BYTE>{99, 0, 0, 0}));  // not frozen
  EXPECT_EQ(m_Sim.Lee(kPid, 0x2010, 1), std::vector<BYTE>{9});
  EXPECT_EQ(m_Sim.Lee(kPid, 0x3010, 1), std::vector<BYTE>{8});
  EXPECT_EQ(m_Sim.GetHandlesAbiertos(), 0);

  // Nothing changed: only the unreadable one and the failing one are written again.
  m_Sim.ReiniciaContadores();
  EXPECT_EQ(EscribeCongeladasLote(kPid, m_Lista), 1);
  EXPECT_EQ(m_Sim.GetContadores().nLotesEscritura, 1);
  EXPECT_EQ(m_Sim.GetContadores().nEscrituras, 1);

  // The game changes a value: the next tick puts it back.
  m_Sim.EscribeDato<std::int32_t>(kPid, 0x1010, 1000);
  EscribeCongeladasLote(kPid, m_Lista);
  EXPECT_EQ(m_Sim.Lee(kPid, 0x1010, 4), (std::vector<BYTE>{5, 0, 0, 0}));

  // No process, or a gone one: nothing is written and nothing fails.
  EXPECT_EQ(EscribeCongeladasLote(0, m_Lista), 0);
  m_Sim.Desaparece(kPid);
  EXPECT_EQ(EscribeCongeladasLote(kPid, m_Lista), 0);
  (void)pLibre;
}

// Text and bytes rows beside numeric ones: each shows its own bytes (longer than a numeric
// slot), a frozen one is put back whole, and a typed value longer than the row is refused
// while a shorter one is padded with zero bytes.
TEST_F(LoteSimulado, FilasDeTextoYBytes) {
  const std::string strNombre = "A name longer than sixteen bytes";
  m_Sim.Escribe(kPid, 0x1100, strNombre.data(), strNombre.size());
  m_Sim.EscribeDato<std::int32_t>(kPid, 0x1010, -42);
  m_Sim.Escribe(kPid, 0x1200, {0x4D, 0x5A, 0x00, 0xFF});
  CDireccion* pTexto = Anade(0x1100, kTipoTexto8);
  pTexto->SetLargo(static_cast<int>(strNombre.size()));
  CDireccion* pNumero = Anade(0x1010, '4');
  CDireccion* pBytes = Anade(0x1200, kTipoBytes);
  pBytes->SetLargo(4);
  std::vector<CDireccion*> registros = {pTexto, pNumero, pBytes};
  std::vector<std::string> textos;
  EXPECT_TRUE(LeeTextosValores(kPid, registros, textos));
  EXPECT_EQ(textos, (std::vector<std::string>{strNombre, "-42", "4D 5A 00 FF"}));

  std::vector<BYTE> congelado(strNombre.begin(), strNombre.end());
  Congela(pTexto, congelado);
  m_Sim.Escribe(kPid, 0x1100, {'X', 'Y'});
  EXPECT_EQ(EscribeCongeladasLote(kPid, m_Lista), 1);
  EXPECT_EQ(m_Sim.Lee(kPid, 0x1100, congelado.size()), congelado);
  EXPECT_EQ(EscribeCongeladasLote(kPid, m_Lista), 0);

  EXPECT_FALSE(pBytes->SetValorTexto(kPid, "01 02 03 04 05", 0));
  EXPECT_FALSE(pBytes->SetValorTexto(kPid, "01 ??", 0));
  EXPECT_EQ(m_Sim.Lee(kPid, 0x1200, 4), (std::vector<BYTE>{0x4D, 0x5A, 0x00, 0xFF}));
  EXPECT_TRUE(pBytes->SetValorTexto(kPid, "01 02", 0));
  EXPECT_EQ(m_Sim.Lee(kPid, 0x1200, 5), (std::vector<BYTE>{1, 2, 0, 0, 0}));
  // Frozen, a typed value changes the held one only.
  EXPECT_TRUE(pTexto->SetValorTexto(kPid, "Bob", 0));
  EXPECT_EQ(m_Sim.Lee(kPid, 0x1100, 2), (std::vector<BYTE>{'A', ' '}));
  EscribeCongeladasLote(kPid, m_Lista);
  std::vector<BYTE> bob = {'B', 'o', 'b'};
  bob.resize(strNombre.size(), 0);
  EXPECT_EQ(m_Sim.Lee(kPid, 0x1100, bob.size()), bob);
  std::string strEsperado = "Bob";
  for (int k = 0; k < 29; ++k) strEsperado += "\\0";
  EXPECT_EQ(pTexto->GetValorTexto(kPid), strEsperado);
}

}  // namespace
