#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

#include "search/encontradas.h"
#include "unit/search_comun.h"

namespace {

constexpr std::size_t B = CEncontradas::kBloque;

// Lookups by index stay right across full and partly filled blocks.
TEST(CEncontradas, IndicesEntreBloques) {
  CEncontradas a, b;
  for (std::size_t i = 0; i < B + 5; ++i) ASSERT_TRUE(a.Anade(static_cast<DWORD>(i)));
  for (std::size_t i = 0; i < 7; ++i) b.Anade(static_cast<DWORD>(0x80000000 + i));
  a.Concatena(std::move(b));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(a.GetCuenta(), B + 12);
  EXPECT_EQ(a.GetDireccion(B - 1), B - 1);
  EXPECT_EQ(a.GetDireccion(B + 4), B + 4);
  EXPECT_EQ(a.GetDireccion(B + 5), 0x80000000u);
  EXPECT_EQ(a.GetDireccion(B + 11), 0x80000006u);
  EXPECT_TRUE(a.EsAscendente());
  a.Anade(1);  // behind the partly filled block
  EXPECT_EQ(a.GetDireccion(B + 12), 1u);
  EXPECT_FALSE(a.EsAscendente());
  a.BorraTodas();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.GetBytes(), 0u);
  EXPECT_TRUE(a.EsAscendente());
}

// A store holds either addresses or segments: adding the other kind is refused and
// changes nothing; emptied, it takes either again.
TEST(CEncontradas, DireccionesOSegmentos) {
  CEncontradas copia;
  ASSERT_TRUE(copia.AnadeSegmento(0x1000, 16));
  copia.RecuentaSegmentos();
  ASSERT_EQ(copia.GetCuenta(), 16u);
  EXPECT_FALSE(copia.Anade(0x10));
  std::size_t nLibres = 1;
  EXPECT_EQ(copia.Reserva(0, nLibres), nullptr);
  EXPECT_EQ(nLibres, 0u);
  EXPECT_EQ(copia.AnadeSerie(0x10, 100), 0u);
  CEncontradas lista;
  ASSERT_TRUE(lista.Anade(0x10));
  EXPECT_FALSE(lista.AnadeSegmento(0x1000, 16));
  EXPECT_FALSE(lista.Concatena(std::move(copia)));
  EXPECT_FALSE(copia.Concatena(std::move(lista)));
  EXPECT_EQ(Direcciones(lista), std::vector<QWORD>{0x10});
  EXPECT_EQ(copia.GetCuenta(), 16u);
  EXPECT_EQ(copia.GetDireccion(15), 0x100Fu);
  copia.BorraTodas();
  EXPECT_TRUE(copia.Anade(0x10));
  lista.BorraTodas();
  EXPECT_TRUE(lista.AnadeSegmento(0x1000, 16));
}

// Whether the addresses are known to ascend, after each way of adding them.
TEST(CEncontradas, SabeSiAsciende) {
  const struct Caso {
    const char* pszNombre;
    std::vector<QWORD> unas, otras;  // otras: joined behind, or added when bSerie
    bool bSerie;
    bool bAscendente;
  } casos[] = {
      {"ascending", {1, 5, 9}, {}, false, true},
      {"the same twice", {1, 5, 5}, {}, false, false},
      {"lower", {1, 5, 4}, {}, false, false},
      {"joined above", {1, 5}, {6, 7}, false, true},
      {"joined at or below", {1, 5}, {5, 7}, false, false},
      {"joined out of order", {1, 5}, {9, 7}, false, false},
      {"joined to nothing", {}, {9, 7}, false, false},
      {"run above", {1, 5}, {6}, true, true},
      {"run below", {1, 5}, {3}, true, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.pszNombre);
    CEncontradas e;
    for (QWORD dw : c.unas) ASSERT_TRUE(e.Anade(dw));
    if (c.bSerie) {
      ASSERT_EQ(e.AnadeSerie(c.otras[0], 10), 10u);
    } else if (!c.otras.empty()) {
      CEncontradas otra;
      for (QWORD dw : c.otras) ASSERT_TRUE(otra.Anade(dw));
      ASSERT_TRUE(e.Concatena(std::move(otra)));
      EXPECT_TRUE(otra.EsAscendente());
    }
    EXPECT_EQ(e.EsAscendente(), c.bAscendente);
    CEncontradas movida = std::move(e);
    EXPECT_EQ(movida.EsAscendente(), c.bAscendente);
  }
}

TEST(CEncontradas, PresupuestoAgotadoNoCambiaNada) {
  std::atomic<std::size_t> presupuesto{3 * sizeof(DWORD)};
  CEncontradas e;
  e.SetPresupuesto(&presupuesto);
  EXPECT_TRUE(e.Anade(1));
  EXPECT_TRUE(e.Anade(2));
  EXPECT_TRUE(e.Anade(3));
  EXPECT_FALSE(e.Anade(4));
  EXPECT_EQ(Direcciones(e), (std::vector<QWORD>{1, 2, 3}));
  e.BorraTodas();  // gives the bytes back
  EXPECT_EQ(presupuesto.load(), 3 * sizeof(DWORD));
  // A run stores what fits and says how much that was.
  EXPECT_EQ(e.AnadeSerie(10, 5), 3u);
  EXPECT_EQ(Direcciones(e), (std::vector<QWORD>{10, 11, 12}));
}

// Runs past the first blocks: a budget that runs out while runs are kept as runs stores a
// prefix of what was asked, reports its length, and gives every byte back afterwards.
TEST(CEncontradas, SeriesSinPresupuestoGuardanUnPrincipio) {
  const std::size_t nInicial = (CEncontradas::kBloquesSinSeries + 1) * B * sizeof(DWORD) + 64;
  std::atomic<std::size_t> presupuesto{nInicial};
  CEncontradas e;
  e.SetPresupuesto(&presupuesto);
  e.SetSeries(true);
  std::vector<QWORD> esperadas;
  DWORD dw = 0x1000;
  bool bFallo = false;
  for (std::size_t i = 0; i < 1000000 && !bFallo; ++i) {
    // Short runs split by gaps, so that each one takes room of its own.
    const std::size_t n = i < 4 ? 2 * B : 40;
    const std::size_t nHechas = e.AnadeSerie(dw, n);
    for (std::size_t k = 0; k < nHechas; ++k) esperadas.push_back(dw + static_cast<DWORD>(k));
    bFallo = nHechas < n;
    dw += static_cast<DWORD>(n) + 3;
  }
  EXPECT_TRUE(bFallo);
  EXPECT_EQ(Direcciones(e), esperadas);
  e.BorraTodas();
  EXPECT_EQ(presupuesto.load(), nInicial);
}

// Filtering leaves blocks mostly empty: compacting keeps the order and frees the room.
TEST(CEncontradas, CompactaTrasFiltrar) {
  CEncontradas e;
  for (std::size_t i = 0; i < 3 * B; ++i) e.Anade(static_cast<DWORD>(i));
  for (std::size_t b = 0; b < e.GetNumBloques(); ++b) {
    DWORD* p = e.GetBloque(b);
    p[0] = p[B - 1];
    e.AjustaBloque(b, b == 1 ? 0 : 1);
  }
  e.Compacta();
  EXPECT_EQ(Direcciones(e), (std::vector<QWORD>{B - 1, 3 * B - 1}));
  EXPECT_EQ(e.GetDireccion(1), 3 * B - 1);
  EXPECT_LT(e.GetBytes(), 1024u);
}

// Addresses in rising order: runs of random length and step mixed with scattered ones;
// dense layouts are mostly long runs, sparse ones mostly scattered addresses. bPasoUno:
// half the runs have step 1.
std::vector<QWORD> Disposicion(std::mt19937& azar, std::size_t n, bool bDensa,
                               bool bPasoUno = false, QWORD qwDesde = 0x00400000) {
  std::vector<QWORD> v;
  v.reserve(n);
  QWORD qw = qwDesde + azar() % 1000;
  while (v.size() < n) {
    const bool bSerie = bDensa ? azar() % 8 != 0 : azar() % 8 == 0;
    const DWORD dwPaso = bPasoUno && azar() % 2 ? 1 : 1 + azar() % 8;
    const std::size_t nLargo = bSerie ? 1 + azar() % 5000 : 1;
    for (std::size_t k = 0; k < nLargo && v.size() < n; ++k, qw += dwPaso) v.push_back(qw);
    qw += azar() % 300;
  }
  return v;
}

// Fills e as the first search does: bulk appends with series on, the last block too.
// bDirectas: runs of step 1 at least 40 long are handed over as runs.
void Llena(CEncontradas& e, const std::vector<QWORD>& v, bool bDirectas = false) {
  e.SetSeries(true);
  for (std::size_t i = 0; i < v.size();) {
    std::size_t j = i + 1;
    while (bDirectas && j < v.size() && v[j] == v[j - 1] + 1) ++j;
    if (bDirectas && j - i >= 40) {
      ASSERT_EQ(e.AnadeSerie(v[i], j - i), j - i);
      i = j;
      continue;
    }
    // Offsets, as far as the zone of the first goes.
    std::size_t nLibres = 0;
    DWORD* p = e.Reserva(ZonaDe(v[i]), nLibres);
    ASSERT_NE(p, nullptr);
    std::size_t n = 0;
    for (const std::size_t nFin = std::min(nLibres, (bDirectas ? j : v.size()) - i);
         n < nFin && ZonaDe(v[i + n]) == ZonaDe(v[i]); ++n)
      p[n] = DesplazamientoEnZona(v[i + n]);
    e.Ocupa(n);
    i += n;
  }
  e.ComprimeUltimo();
}

void ComoLaLista(const CEncontradas& e, const std::vector<QWORD>& v, std::mt19937& azar) {
  ASSERT_EQ(e.GetCuenta(), v.size());
  ASSERT_EQ(Direcciones(e), v);
  for (int k = 0; k < 2000 && !v.empty(); ++k) {
    const std::size_t i = azar() % v.size();
    ASSERT_EQ(e.GetDireccion(i), v[i]) << i;
  }
  for (std::size_t i : {std::size_t{0}, B - 1, B, B + 1, 2 * B, v.size() - 1})
    if (i < v.size()) ASSERT_EQ(e.GetDireccion(i), v[i]) << i;
}

// The store kept as runs against the plain list it stands for, on random layouts: every
// way of reading it, joining two of them, turning the runs back into arrays, and the
// budget's bytes coming back in full. Directas: runs of step 1 arrive as runs, as the
// search for a value of one repeated byte hands them over.
TEST(CEncontradas, SeriesComoUnaListaSencillaAlAzar) {
  std::mt19937 azar(77);
  const struct Caso {
    std::size_t n1, n2;
    bool bDensa1, bDensa2;
    bool bDirectas = false;
    QWORD qwDesde = 0x00400000;
  } casos[] = {
      {6 * B + 17, 1000, true, false},
      {B, 5 * B + B / 2, false, true},
      {7 * B + 3, 2 * B, true, true},
      {5000, 0, true, false},
      {5 * B + 1, 3, false, false},
      {6 * B + 17, 1000, true, false, true},
      {B, 5 * B + B / 2, false, true, true},
      {9 * B + 5, 2 * B, true, true, true},
      {6 * B, 7, false, false, true},
      // Across zones: from just below 8 GiB into the zones above (dense ones reach 12 GiB
      // and beyond only with long steps, so they cross one boundary at least).
      {6 * B + 17, 1000, true, false, false, 0x1FFE00000},
      {9 * B + 5, 2 * B, true, true, true, 0x1FFFF0000},
      {5 * B + 1, 3 * B, false, false, false, 0xFFFFF000},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(testing::Message() << caso.n1 << " + " << caso.n2 << " runs " << caso.bDirectas);
    std::vector<QWORD> v1 = Disposicion(azar, caso.n1, caso.bDensa1, caso.bDirectas, caso.qwDesde);
    std::vector<QWORD> v2 = Disposicion(azar, caso.n2, caso.bDensa2, caso.bDirectas);
    const QWORD qwDesplaza = v1.back() + 100 - (v2.empty() ? 0 : v2.front());
    for (QWORD& qw : v2) qw += qwDesplaza;
    if (caso.qwDesde != 0x00400000) ASSERT_NE(ZonaDe(v1.front()), ZonaDe(v1.back()));
    const std::size_t nInicial = std::size_t{1} << 30;
    std::atomic<std::size_t> presupuesto{nInicial};
    CEncontradas a, b;
    a.SetPresupuesto(&presupuesto);
    b.SetPresupuesto(&presupuesto);
    Llena(a, v1, caso.bDirectas);
    Llena(b, v2, caso.bDirectas);
    ComoLaLista(a, v1, azar);
    // Dense: the first blocks and the last stay arrays, the rest take under a byte per
    // address.
    if (caso.bDensa1)
      EXPECT_LT(a.GetBytes(),
                (CEncontradas::kBloquesSinSeries + 1) * B * sizeof(DWORD) + v1.size() / 4);
    ASSERT_TRUE(a.Concatena(std::move(b)));
    std::vector<QWORD> todas = v1;
    todas.insert(todas.end(), v2.begin(), v2.end());
    ComoLaLista(a, todas, azar);
    a.BorraTodas();
    EXPECT_EQ(presupuesto.load(), nInicial);
  }
}

}  // namespace
