/*
 * Checks rows that hold text or raw bytes of a chosen length in the two places they pass through,
 * the saved file and the text import. The file tests build lists with Larga and Numerica, write
 * them with CArchivoZm::Escribe, read them back with Lee and compare them through the snapshots
 * made by Filas. The damage test alters or cuts the written bytes before reading. The import tests
 * call AnalizaLineaTexto with a length pointer, and also without one to get the result that must
 * stay the same.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/importa_texto.h"
#include "model/archivo_zm.h"
#include "model/direccion.h"
#include "model/forma_direccion.h"
#include "model/texto_bytes.h"

namespace {

CDireccion* Numerica(QWORD qw, char cTipo, const char* pszDescripcion, BOOL bInvertir = FALSE) {
  return new CDireccion(qw, cTipo, pszDescripcion, bInvertir);
}

// pCongelado must hold at least nLargo bytes, since that many are copied into a new array that is
// handed to the row and not freed here. Without it, neither the frozen value nor the flag is set.
CDireccion* Larga(QWORD qw, char cTipo, int nLargo, const char* pszDescripcion,
                  const std::vector<BYTE>* pCongelado = nullptr) {
  auto* p = new CDireccion(qw, cTipo, pszDescripcion, FALSE);
  p->SetLargo(nLargo);
  if (pCongelado) {
    auto* pValor = new BYTE[static_cast<std::size_t>(nLargo)];
    std::memcpy(pValor, pCongelado->data(), static_cast<std::size_t>(nLargo));
    p->SetValorCongelado(pValor);
    p->SetCongelado(TRUE);
  }
  return p;
}

// A row as plain values, so that the defaulted comparison looks at the frozen bytes themselves and
// not at the pointers to them.
struct Fila {
  QWORD qw;
  char cTipo;
  int nTamano;
  std::string strDescripcion;
  BOOL bCongelado;
  std::vector<BYTE> congelado;
  std::string strForma;
  QWORD qwTamanoModulo;
  bool operator==(const Fila&) const = default;
};

std::vector<Fila> Filas(const CDirecciones& lista) {
  std::vector<Fila> v;
  for (const CDireccion* p : lista) {
    Fila f{p->GetDireccion(),
           p->GetTipo(),
           p->GetTamano(),
           p->GetDescripcion(),
           p->GetCongelado(),
           {},
           p->GetForma() ? TextoDeForma(*p->GetForma()) : "",
           p->GetTamanoModulo()};
    // A row without both the flag and a buffer keeps an empty congelado.
    if (p->GetCongelado() && p->GetValorCongelado())
      f.congelado.assign(p->GetValorCongelado(),
                         p->GetValorCongelado() + static_cast<std::size_t>(p->GetTamano()));
    // Zeroed on both sides of a comparison, so a row with a form is matched by its form text
    // instead of its address.
    if (p->GetForma()) f.qw = 0;  // resolved again on use
    v.push_back(f);
  }
  return v;
}

// Text and bytes rows keep every field and their places among the numeric rows; the
// counted records and their extension are what the numeric rows alone give.
TEST(ArchivoTiposLargos, IdaYVuelta) {
  const std::vector<BYTE> nombre = {'B', 'o', 'b', 0};
  const std::vector<BYTE> cabecera(16, 0xEE);
  // Case 1 adds a numeric row with an address above 32 bits and the invert flag; case 2 drops the
  // leading text row, so the list starts with a numeric one. The cases hold 5, 6 and 4 rows, of
  // which 2, 3 and 2 are numeric.
  for (int nCaso = 0; nCaso < 3; ++nCaso) {
    SCOPED_TRACE(nCaso);
    CDirecciones lista, numericas;
    // Feeds both lists from one row, so numericas has the same numeric rows in the same order as
    // lista.
    auto Ambas = [&](CDireccion* p) {
      lista.AddTail(p);
      numericas.AddTail(new CDireccion(*p));
      // The copy keeps address, type and flag; the description is set apart.
      CDireccion* pUltima = nullptr;
      for (CDireccion* q : numericas) pUltima = q;
      pUltima->SetDescripcion(p->GetDescripcion());
    };
    if (nCaso != 2) lista.AddTail(Larga(0x00402000, kTipoTexto8, 4, "Name", &nombre));
    Ambas(Numerica(0x00401000, '4', "Gold"));
    lista.AddTail(Larga(0x7F0000001000ull, kTipoTexto16, 10, "Wide name"));
    if (nCaso == 1) Ambas(Numerica(0x1234567890ull, '2', "High", TRUE));
    auto* pForma = Larga(0, kTipoBytes, 16, "Header", &cabecera);
    FormaDireccion forma;
    forma.strModulo = "game.exe";
    forma.qwBase = 0x1A2B8;
    pForma->SetForma(forma);
    pForma->SetTamanoModulo(0x50000);
    lista.AddTail(pForma);
    Ambas(Numerica(0x00403000, 'f', "Speed"));

    const std::vector<BYTE> datos = CArchivoZm::Escribe(lista);
    const std::vector<BYTE> soloNumericas = CArchivoZm::Escribe(numericas);
    // What today's readers read: the same bytes as the numeric rows alone, then blocks they
    // pass over (an extension with no entries when the numeric rows need none).
    ASSERT_GE(datos.size(), soloNumericas.size());
    // Relies on the size check above: std::equal has no end for its second range and would read
    // past a shorter datos.
    EXPECT_TRUE(std::equal(soloNumericas.begin(), soloNumericas.end(), datos.begin()));

    CDirecciones leida;
    // A row is already in the list, to show that Lee appends after it.
    leida.AddTail(Numerica(0x10, '1', "Already there"));
    const ResultadoLectura r = CArchivoZm::Lee(datos.data(), datos.size(), leida);
    ASSERT_TRUE(r.Correcto()) << r.m_strMensaje;
    EXPECT_EQ(r.m_nBytes, datos.size());
    // Long rows count as records too; the row that was there before does not.
    EXPECT_EQ(r.m_nRegistros, lista.GetCount());
    std::vector<Fila> esperadas = Filas(lista);
    // The first expected row comes from leida itself, so the comparison tests that the rows read
    // follow it in their written order.
    esperadas.insert(esperadas.begin(), Filas(leida).front());
    EXPECT_EQ(Filas(leida), esperadas);
  }
}

// A damaged block loses its rows only, with a message; the numeric rows are read.
TEST(ArchivoTiposLargos, BloqueDanado) {
  CDirecciones lista;
  lista.AddTail(Numerica(0x00401000, '4', "Gold"));
  lista.AddTail(Larga(0x00402000, kTipoTexto8, 8, "Name"));
  const std::vector<BYTE> buenos = CArchivoZm::Escribe(lista);
  const std::size_t nBloque = buenos.size() - 1;
  std::size_t nDanados = 0;
  // Every byte of the block (from its magic on) changed, and every cut.
  std::size_t nInicio = 0;
  // The search does not stop at the first match, so nInicio ends as the last place where the magic
  // stands.
  for (std::size_t i = 0; i + 4 <= buenos.size(); ++i)
    if (std::memcmp(buenos.data() + i, "ZMTV", 4) == 0) nInicio = i;
  ASSERT_GT(nInicio, 0u);
  // The magic is left intact, so the block is still recognised and must be refused for its
  // contents.
  for (std::size_t i = nInicio + 4; i <= nBloque; ++i) {
    std::vector<BYTE> datos = buenos;
    datos[i] ^= 0x5A;
    CDirecciones leida;
    const ResultadoLectura r = CArchivoZm::Lee(datos.data(), datos.size(), leida);
    ASSERT_EQ(leida.GetCount(), 1) << i;
    EXPECT_EQ(leida.GetHead()->GetDescripcion(), "Gold");
    if (!r.Correcto()) {
      EXPECT_EQ(r.m_eError, ErrorZm::Extension);
      ++nDanados;
    }
  }
  // Each change must have been reported. With nInicio 100 and nBloque 140, i runs from 104 to 140,
  // which is 37 changes, or 140 - 100 - 3.
  EXPECT_EQ(nDanados, nBloque - nInicio - 3);
  for (std::size_t n = nInicio + 5; n < buenos.size(); ++n) {
    CDirecciones leida;
    const ResultadoLectura r = CArchivoZm::Lee(buenos.data(), n, leida);
    EXPECT_EQ(r.m_eError, ErrorZm::Extension) << n;
    EXPECT_EQ(leida.GetCount(), 1);
  }
}

// The import's new type field: a code and a length, read only where nothing was before.
TEST(ImportaTiposLargos, CampoDeTipo) {
  struct Caso {
    const char* pszLinea;
    bool bValida;
    char cTipo;
    int nLargo;
    const char* pszDescripcion;
  };
  // Lengths run from 1 to 256 without leading zeros, and a description must follow. After a plain
  // '4', "s12 x" is only description and the length is 0.
  const Caso casos[] = {
      {"00401000\ts12\tHero name", true, 's', 12, "Hero name"},
      {"00401000 u256 Wide", true, 'u', 256, "Wide"},
      {"game.exe+10\tx4\tMagic", true, 'x', 4, "Magic"},
      {"00401000\t4\ts12 x", true, '4', 0, "s12 x"},
      {"00401000\ts0\tZero", false, 0, 0, ""},
      {"00401000\ts012\tLeading zero", false, 0, 0, ""},
      {"00401000\ts257\tToo long", false, 0, 0, ""},
      {"00401000\ts1000\tToo long", false, 0, 0, ""},
      {"00401000\ts\tNo length", false, 0, 0, ""},
      {"00401000\ts12x\tJunk", false, 0, 0, ""},
      {"00401000\tq12\tOther", false, 0, 0, ""},
      {"00401000\ts12", false, 0, 0, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.pszLinea);
    FormaDireccion forma;
    char cTipo = 0;
    // Starts at -1 so that an expected 0 proves the call wrote it.
    int nLargo = -1;
    std::string strDescripcion;
    ASSERT_EQ(AnalizaLineaTexto(c.pszLinea, forma, cTipo, strDescripcion, &nLargo), c.bValida);
    if (!c.bValida) continue;
    EXPECT_EQ(cTipo, c.cTipo);
    EXPECT_EQ(nLargo, c.nLargo);
    EXPECT_EQ(strDescripcion, c.pszDescripcion);
  }
  // The whole-text import must carry the length of each line, with 0 for a numeric type.
  const ResultadoImportacion r = AnalizaTextoImportado("00401000\tx3\tBytes\n00401004\t4\tInt\n");
  ASSERT_EQ(r.m_Lineas.size(), 2u);
  EXPECT_EQ(r.m_Lineas[0].nLargo, 3);
  EXPECT_EQ(r.m_Lineas[1].nLargo, 0);
}

// Every line the import read before reads the same now.
TEST(ImportaTiposLargos, LoDeAntesSeLeeIgual) {
  // A fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  const std::string alfabeto = "0123456789abcdefsuxSUX14 \t\t  +[]e.x0";
  int nValidas = 0;
  for (int nVuelta = 0; nVuelta < 200000; ++nVuelta) {
    std::string strLinea;
    const std::size_t n = 1 + rng() % 24;
    for (std::size_t k = 0; k < n; ++k) strLinea += alfabeto[rng() % alfabeto.size()];
    // About half the lines get a valid address in front; otherwise few would parse far enough to
    // reach the type field.
    if (rng() % 2) strLinea = "00401000" + std::string(rng() % 2 ? "\t" : " ") + strLinea;
    FormaDireccion antes, ahora;
    char cAntes = 0, cAhora = 0;
    std::string strAntes, strAhora;
    int nLargo = -1;
    const bool bAntes = AnalizaLineaTexto(strLinea, antes, cAntes, strAntes);
    const bool bAhora = AnalizaLineaTexto(strLinea, ahora, cAhora, strAhora, &nLargo);
    // Lines refused without the length pointer are skipped, because the new types may make them
    // valid.
    if (!bAntes) continue;
    ++nValidas;
    ASSERT_TRUE(bAhora) << strLinea;
    EXPECT_EQ(TextoDeForma(ahora), TextoDeForma(antes)) << strLinea;
    EXPECT_EQ(cAhora, cAntes);
    EXPECT_EQ(strAhora, strAntes);
    EXPECT_EQ(nLargo, 0);
  }
  // Keeps the test from passing merely because hardly any random line was valid.
  EXPECT_GT(nValidas, 1000);
}

}  // namespace
