/*
 * Checks PrimeraBusqueda on simulated processes: fixed layouts with known hits, random layouts and
 * long runs of one byte held against a plain reference walk, the progress calls, and the stop when
 * the budget runs out. Each simulation gets its process first, then regions, then bytes and
 * failing ranges, and is opened only after that. Hits are compared as whole lists, so order and
 * duplicates count. A failed read loses its whole chunk, so chunk edges show in the results, and
 * both the reference walk and the fixed cases depend on 65536-byte buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "search/busqueda.h"
#include "search/patron.h"
#include "unit/search_comun.h"

namespace {

constexpr DWORD kPid = 42;

struct RegionCaso {
  QWORD qwBase;
  std::uint64_t qwTamano;
  DWORD dwEstado = MEM_COMMIT;
  DWORD dwProteccion = PAGE_READWRITE;
};

// Bytes are in memory order. Entries are written in list order once the regions exist, so where
// two overlap the later one wins.
struct Dato {
  QWORD qwDireccion;
  std::vector<BYTE> bytes;
};

// The low n bytes of v as a little-endian machine stores them: Le(0x0100, 2) gives 00 01. n must
// not exceed 8, or the copy reads past v.
std::vector<BYTE> Le(std::uint64_t v, int n) {
  std::vector<BYTE> b(static_cast<std::size_t>(n));
  std::memcpy(b.data(), &v, b.size());
  return b;
}

// A literal single-chunk walk: the behaviour the engine must match.
std::vector<QWORD> Referencia(CProceso& p, RangoBusqueda rango, const BYTE* pPatron, int n) {
  // Has to agree with the engine's own chunking: a failed read drops every hit of its chunk, so
  // another size here would lose different hits.
  constexpr std::size_t B = 65536;
  const std::size_t nn = static_cast<std::size_t>(n);
  std::vector<QWORD> salida;
  std::vector<BYTE> buf(B);
  std::uint64_t a = rango.qwPrimera;
  MEMORY_BASIC_INFORMATION info;
  // Only the start of an area is held against qwUltimoInicio. One that begins at or below it is
  // walked to its end, so hits may lie above the limit.
  while (a <= rango.qwUltimoInicio &&
         p.VirtualQueryEx(static_cast<DWORD>(a), &info) == sizeof info) {
    const std::uint64_t fin = std::uint64_t{info.BaseAddress} + info.RegionSize;
    // An area that does not end beyond a would make the loop repeat the same query for ever.
    if (fin <= a) break;
    // Reserved areas are not skipped here; they depend on ReadProcessMemory refusing them.
    if (!(info.State & MEM_FREE) && !(info.Protect & PAGE_NOACCESS)) {
      std::fill(buf.begin(), buf.end(), 0);
      std::uint64_t x = a, r = fin - a;
      bool bPrimero = true;
      while (r) {
        // New bytes go in after nn - 1 carried ones, so at most B - nn + 1 fit, 65533 for a 4-byte
        // value. Index i of the buffer then stands for address x + i - (nn - 1).
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(B - nn + 1, r));
        const bool ok = p.ReadProcessMemory(static_cast<DWORD>(x), buf.data() + nn - 1, k);
        // A region's first chunk starts at nn - 1, past the carry, so no hit begins below the
        // region. Stopping at k keeps the last window, which ends at k + nn - 2, within the bytes
        // just read.
        if (ok)
          for (std::size_t i = bPrimero ? nn - 1 : 0; i < k; ++i)
            if (std::memcmp(buf.data() + i, pPatron, nn) == 0)
              salida.push_back(static_cast<DWORD>(x + i - (nn - 1)));
        // After a failed read the carry is not real memory, so the next chunk skips it as a
        // region's first chunk does.
        bPrimero = !ok;
        x += k;
        r -= k;
        // The tail of a full chunk becomes the next one's carry, which lets a value across the
        // edge be found, and only once. After a shorter chunk r is 0 and the carry goes unused.
        std::memmove(buf.data(), buf.data() + B - nn + 1, nn - 1);
      }
    }
    a = fin;
  }
  return salida;
}

struct Caso {
  const char* szNombre;
  std::vector<RegionCaso> regiones;
  std::vector<Dato> datos;
  // Start and end of address ranges whose reads fail.
  std::vector<std::pair<DWORD, std::uint64_t>> fallos;
  std::vector<BYTE> valor;  // as typed
  BOOL bInvertir;
  // Goes to RangoDeModo together with strProceso, which is also the simulated process's name. The
  // cases expect the name to matter in mode 0, letter case included, and modes 7 and -1 to act as
  // 0.
  int nModo;
  std::string strProceso;
  // In ascending order, as the lists are compared element by element.
  std::vector<QWORD> esperadas;
};

std::vector<QWORD> Ejecuta(const Caso& c, int nHilos) {
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, c.strProceso);
  for (const auto& r : c.regiones)
    sim.AnadeRegion(kPid, r.qwBase, r.qwTamano, r.dwEstado, r.dwProteccion);
  for (const auto& d : c.datos) EXPECT_TRUE(sim.Escribe(kPid, d.qwDireccion, d.bytes));
  for (const auto& f : c.fallos) sim.FallaLectura(kPid, f.first, f.second);
  auto p = AbreCerrado(sim, kPid);
  // The type stays '4' for values of 1, 2 and 8 bytes too; the cases expect the length passed
  // beside it to set how many bytes are matched.
  PeticionBusqueda par =
      PideValor(c.valor.data(), static_cast<int>(c.valor.size()), '4', c.bInvertir, nHilos);
  par.rango = RangoDeModo(c.nModo, c.strProceso);
  CEncontradas e;
  e.Anade(0x1234);  // earlier candidates are replaced
  const ResultadoBusqueda r = PrimeraBusqueda(*p, par, e, nullptr);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this helper must return its
  // list.
  EXPECT_EQ(r.eEstado, EstadoBusqueda::Completa);
  EXPECT_EQ(r.nCandidatos, e.GetCuenta());
  return Direcciones(e);
}

// 65533, as three bytes of the buffer are the carry. A value at R + K4 - 2 thus has two bytes in
// each of two chunks.
constexpr DWORD K4 = 65536 - 4 + 1;  // chunk length for 4-byte values
constexpr DWORD R = 0x00400000;

// Layout for the range modes: regions at the edges of each range.
const std::vector<RegionCaso> kMapa = {{0x00010000, 0x1000}, {0x00400000, 0x1000},
                                       {0x7FFFF000, 0x2000}, {0x80002000, 0x1000},
                                       {0xBFFFF000, 0x2000}, {0xFFFFF000, 0x1000}};
// The regions across 2 GiB and 3 GiB hold a value on each side of the line, and the last value
// fills the final four bytes below 4 GiB.
const std::vector<QWORD> kEnMapa = {0x00010010, 0x00400010, 0x7FFFF010, 0x80000010,
                                    0x80002010, 0xBFFFF010, 0xC0000010, 0xFFFFFFFC};
std::vector<Dato> DatosMapa() {
  std::vector<Dato> d;
  for (QWORD dw : kEnMapa) d.push_back({dw, Le(0x11223344, 4)});
  return d;
}
// 0x80000010 belongs here although it is above 2 GiB: its region starts at 0x7FFFF000, inside the
// range, and is searched to its end.
const std::vector<QWORD> kWin32 = {0x00400010, 0x7FFFF010, 0x80000010};
// The same region is entered halfway, so 0x7FFFF010 is left out and 0x80000010 found. 0xC0000010
// comes with the region that starts just below 3 GiB.
const std::vector<QWORD> kMsDos = {0x80000010, 0x80002010, 0xBFFFF010, 0xC0000010};

// Built once, on the first call. In the failed-chunk case one bad byte at R + K4 + 100 costs the
// whole second chunk, so the values at R + K4 - 2 and R + K4 + 200 are lost, while R + 2 * K4 is
// the first byte of the third chunk and is found. In the reserved-memory case the only readable
// region has 8 zero bytes, which hold a 4-byte zero at offsets 0 to 4.
const std::vector<Caso>& Casos() {
  static const std::vector<Caso> casos = {
      {"unaligned value",
       {{R, 0x1000}},
       {{R + 1, Le(0x12345678, 4)}},
       {},
       Le(0x12345678, 4),
       0,
       1,
       "GAME",
       {R + 1}},
      {"values straddling chunks are found once",
       {{R, 0x20000}},
       {{R + K4 - 2, Le(0x12345678, 4)}, {R + K4 + 4, Le(0x12345678, 4)}},
       {},
       Le(0x12345678, 4),
       0,
       1,
       "GAME",
       {R + K4 - 2, R + K4 + 4}},
      {"8-byte value across a chunk edge",
       {{R, 0x20000}},
       {{R + (65536 - 8 + 1) - 3, Le(0x0102030405060708ull, 8)}},
       {},
       Le(0x0102030405060708ull, 8),
       0,
       1,
       "GAME",
       {R + (65536 - 8 + 1) - 3}},
      {"1-byte value on both sides of a chunk edge",
       {{R, 0x20000}},
       {{R + 0xFFFF, {0x7E}}, {R + 0x10000, {0x7E}}},
       {},
       {0x7E},
       0,
       1,
       "GAME",
       {R + 0xFFFF, R + 0x10000}},
      {"nothing below a region's start",
       {{R, 0x1000}, {R + 0x1000, 0x1000}},
       {{R + 0xFFF, {0x00}}, {R + 0x1000, {0x01}}, {R + 0x1010, {0x00, 0x01}}},
       {},
       Le(0x0100, 2),
       0,
       1,
       "GAME",
       {R + 0x1010}},
      {"a failed chunk gives nothing, nor does the next chunk's carry",
       {{R, 3 * K4 + 100}},
       {{R + 10, Le(0x12345678, 4)},
        {R + K4 - 2, Le(0x12345678, 4)},
        {R + K4 + 200, Le(0x12345678, 4)},
        {R + 2 * K4 - 2, Le(0x12345678, 4)},
        {R + 2 * K4, Le(0x12345678, 4)}},
       {{R + K4 + 100, R + K4 + 101}},
       Le(0x12345678, 4),
       0,
       1,
       "GAME",
       {R + 10, R + 2 * K4}},
      {"reserved and inaccessible memory gives nothing, even for 0",
       {{R, 0x1000, MEM_RESERVE, PAGE_NOACCESS},
        {R + 0x1000, 0x1000, MEM_RESERVE, PAGE_READWRITE},
        {R + 0x2000, 0x1000, MEM_COMMIT, PAGE_READWRITE | 0x100},
        {R + 0x3000, 0x1000, MEM_COMMIT, PAGE_NOACCESS},
        {R + 0x4000, 8}},
       {},
       {},
       Le(0, 4),
       0,
       1,
       "GAME",
       {R + 0x4000, R + 0x4001, R + 0x4002, R + 0x4003, R + 0x4004}},
      {"reverse bytes: 0x12345678 finds 12 34 56 78",
       {{R, 0x1000}},
       {{R + 0x100, {0x12, 0x34, 0x56, 0x78}}, {R + 0x200, Le(0x12345678, 4)}},
       {},
       Le(0x12345678, 4),
       1,
       1,
       "GAME",
       {R + 0x100}},
      {"mode 0, WINOLDAP", kMapa, DatosMapa(), {}, Le(0x11223344, 4), 0, 0, "WINOLDAP", kMsDos},
      {"mode 0, other letter case",
       kMapa,
       DatosMapa(),
       {},
       Le(0x11223344, 4),
       0,
       0,
       "winoldap",
       kWin32},
      {"mode 0, other name", kMapa, DatosMapa(), {}, Le(0x11223344, 4), 0, 0, "GAME", kWin32},
      {"mode 1", kMapa, DatosMapa(), {}, Le(0x11223344, 4), 0, 1, "WINOLDAP", kWin32},
      {"mode 2", kMapa, DatosMapa(), {}, Le(0x11223344, 4), 0, 2, "GAME", kMsDos},
      {"mode 3 runs up to 4 GiB and stops",
       kMapa,
       DatosMapa(),
       {},
       Le(0x11223344, 4),
       0,
       3,
       "GAME",
       kEnMapa},
      {"mode 7 is mode 0", kMapa, DatosMapa(), {}, Le(0x11223344, 4), 0, 7, "WINOLDAP", kMsDos},
      {"mode -1 is mode 0", kMapa, DatosMapa(), {}, Le(0x11223344, 4), 0, -1, "GAME", kWin32},
  };
  return casos;
}

TEST(PrimeraBusqueda, Casos) {
  for (const Caso& c : Casos()) {
    SCOPED_TRACE(c.szNombre);
    EXPECT_EQ(Ejecuta(c, 1), c.esperadas);
    EXPECT_EQ(Ejecuta(c, 2), c.esperadas);
  }
}

// Progress comes once per region of the walk (gaps too), in order, the same for any
// number of threads.
TEST(PrimeraBusqueda, ProgresoPorRegion) {
  std::vector<std::vector<std::pair<int, std::size_t>>> vistas;
  for (int nHilos : {1, 2}) {
    CServiciosSimulados sim;
    sim.AnadeProceso(kPid, "GAME");
    for (const auto& r : kMapa) sim.AnadeRegion(kPid, r.qwBase, r.qwTamano);
    for (const auto& d : DatosMapa()) sim.Escribe(kPid, d.qwDireccion, d.bytes);
    auto p = AbreCerrado(sim, kPid);
    const BYTE valor[4] = {0x44, 0x33, 0x22, 0x11};
    PeticionBusqueda par = PideValor(valor, 4, '4', 0, nHilos);
    par.rango = RangoDeModo(3, "");
    std::vector<std::pair<int, std::size_t>> vistos;
    CEncontradas e;
    PrimeraBusqueda(*p, par, e,
                    [&](int nProgreso, std::size_t n) { vistos.emplace_back(nProgreso, n); });
    vistas.push_back(vistos);
  }
  // Six regions and the gaps before five of them and between the two at 2 GiB.
  const std::vector<std::pair<int, std::size_t>> esperado = {{0, 0},  {0, 1},  {0, 1},  {0, 2},
                                                             {0, 2},  {49, 4}, {50, 4}, {50, 5},
                                                             {50, 5}, {74, 7}, {75, 7}, {99, 8}};
  // The percentage is taken at the start of each area, the count after searching it. The region at
  // 0x7FFFF000 gives {49, 4}: just under half of 4 GiB, with its own two hits already counted.
  EXPECT_EQ(vistas[0], esperado);
  EXPECT_EQ(vistas[1], esperado);
}

// Random layouts with many matches near chunk and region edges, failing reads and
// unreadable regions: the engine gives what the literal walk gives. Odd groups of four
// maps also hold long stretches of one byte and search for a value made only of it.
TEST(PrimeraBusqueda, ComoLaReferenciaEnMapasAlAzar) {
  // A fixed seed makes a failing map repeatable. One more or one fewer draw anywhere changes every
  // map after it.
  std::mt19937 rng(1234);
  for (int nMapa = 0; nMapa < 40; ++nMapa) {
    SCOPED_TRACE(nMapa);
    // Maps 4 to 7, 12 to 15 and so on, so each of the four value sizes is tried both with and
    // without long stretches.
    const bool bRachas = nMapa / 4 % 2 == 1;
    CServiciosSimulados sim;
    sim.AnadeProceso(kPid, "GAME");
    const int n = std::array<int, 4>{1, 2, 4, 8}[static_cast<std::size_t>(nMapa % 4)];
    // The first region may start below 0x00400000, and the range may start there or 0x1800 lower,
    // so a search can begin inside a region or in a gap.
    std::uint64_t qw = 0x00400000 - (rng() % 3) * 0x3000;
    const int nRegiones = 2 + static_cast<int>(rng() % 6);
    for (int i = 0; i < nRegiones; ++i) {
      const std::uint64_t qwTamano = 1 + rng() % (3 * 65536 + 5000);
      DWORD dwEstado = MEM_COMMIT, dwProt = PAGE_READWRITE;
      const unsigned tipo = rng() % 10;
      if (tipo == 0) dwProt = PAGE_NOACCESS;
      if (tipo == 1) dwEstado = MEM_RESERVE;
      sim.AnadeRegion(kPid, static_cast<DWORD>(qw), qwTamano, dwEstado, dwProt);
      // Two byte values only, so that the pattern is found often.
      std::vector<BYTE> bytes(qwTamano);
      for (auto& b : bytes) b = (rng() % 3) ? 0xAA : 0xBB;
      for (int k = 0; bRachas && k < 6; ++k) {
        const std::size_t i0 = rng() % bytes.size();
        // Up to 70000 bytes, enough to cover more than a whole chunk, cut at the region's end.
        const std::size_t nLargo = std::min<std::size_t>(1 + rng() % 70000, bytes.size() - i0);
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(i0), nLargo, BYTE{0xAA});
      }
      sim.Escribe(kPid, static_cast<DWORD>(qw), bytes);
      if (rng() % 2) {
        const std::uint64_t qwFallo = qw + rng() % qwTamano;
        // The failing range can run past this region into those added later.
        sim.FallaLectura(kPid, static_cast<DWORD>(qwFallo), qwFallo + 1 + rng() % 70000);
      }
      // Two times in three the next region follows with no gap, where a match across the border
      // must not be reported.
      qw += qwTamano + ((rng() % 3) ? 0 : 1 + rng() % 0x2000);
    }
    std::vector<BYTE> valor(static_cast<std::size_t>(n));
    // In maps with stretches this gives only 0xBB, and the next line turns the value into all 0xAA
    // three times in four.
    for (auto& b : valor) b = (rng() % 3 && !bRachas) ? 0xAA : 0xBB;
    if (bRachas && rng() % 4) std::fill(valor.begin(), valor.end(), BYTE{0xAA});
    const BOOL bInvertir = static_cast<BOOL>(rng() % 2);
    // The reference compares raw bytes, so it needs the value already reversed; the engine gets it
    // as typed, with the flag.
    std::vector<BYTE> patron = valor;
    if (bInvertir) std::reverse(patron.begin(), patron.end());
    const RangoBusqueda rango{static_cast<DWORD>(0x00400000 - (rng() % 2) * 0x1800), 0x7FFFFFFF};

    auto p = AbreCerrado(sim, kPid);
    const std::vector<QWORD> esperadas = Referencia(*p, rango, patron.data(), n);
    for (bool bSse2 : {false, true})
      for (int nHilos : {1, 2, 3}) {
        LimitaPatronASse2(bSse2);
        PeticionBusqueda par = PideValor(valor.data(), n, '4', bInvertir, nHilos);
        par.rango = rango;
        CEncontradas e;
        PrimeraBusqueda(*p, par, e);
        EXPECT_EQ(Direcciones(e), esperadas) << "threads " << nHilos << " sse2 " << bSse2;
      }
    // The setting outlives the loop, so it is put back for the tests that follow.
    LimitaPatronASse2(false);
  }
}

// When the candidates' budget runs out, the scan stops and keeps exactly the candidates
// below the reported address.
TEST(PrimeraBusqueda, SinMemoriaGuardaLoHallado) {
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, R, 4 * 65536);
  auto p = AbreCerrado(sim, kPid);
  // Nothing is written to the region, which reads as zeros, so a zero value matches at every
  // address and the budget is certain to run out.
  const BYTE cero[4] = {};
  for (std::size_t nCandidatos : {0, 10}) {
    for (int nHilos : {1, 2}) {
      SCOPED_TRACE(nHilos);
      PeticionBusqueda par = PideValor(cero, 4, '4', 0, nHilos);
      par.nPresupuesto = nCandidatos * sizeof(DWORD);
      CEncontradas e;
      const ResultadoBusqueda r = PrimeraBusqueda(*p, par, e);
      EXPECT_EQ(r.eEstado, EstadoBusqueda::SinMemoria);
      EXPECT_LE(e.GetCuenta(), nCandidatos);
      EXPECT_EQ(r.nCandidatos, e.GetCuenta());
      std::vector<QWORD> esperadas;
      for (DWORD dw = R; dw < r.qwParada; ++dw) esperadas.push_back(dw);
      EXPECT_EQ(Direcciones(e), esperadas);
      // One thread fills the budget exactly: room for 10 candidates stops it at R + 10, and room
      // for none at R. With two threads only the upper limit is checked.
      if (nHilos == 1) EXPECT_EQ(r.qwParada, R + nCandidatos);
    }
  }
}

// Zeros well past the blocks each thread keeps as arrays, broken by scattered bytes, a
// patch of noise and a failing read: searches for values made of zeros find what the
// literal walk finds, with 1 and 2 threads, and keep the long stretches as runs.
TEST(PrimeraBusqueda, RachasDeUnByteComoLaReferencia) {
  constexpr std::size_t kTam = 12 << 20;
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, R, kTam);
  std::vector<BYTE> bytes(kTam, 0);
  std::mt19937 rng(99);
  for (int k = 0; k < 300; ++k) bytes[rng() % kTam] = static_cast<BYTE>(1 + rng() % 255);
  for (std::size_t i = 9 << 20; i < (9 << 20) + 200000; ++i) bytes[i] = (rng() % 4) ? 0 : 7;
  sim.Escribe(kPid, R, bytes);
  sim.FallaLectura(kPid, R + (6 << 20) + 1000, R + (6 << 20) + 70000);
  auto p = AbreCerrado(sim, kPid);
  const RangoBusqueda rango{R, 0x7FFFFFFF};
  const BYTE ceros[8] = {};
  for (int n : {1, 4, 8}) {
    const std::vector<QWORD> esperadas = Referencia(*p, rango, ceros, n);
    // Makes sure there are long stretches to store, and that back() below has an element. The 300
    // scattered bytes spoil at most 8 windows each, 2400 in all.
    ASSERT_GT(esperadas.size(), kTam / 2);
    for (int nHilos : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "size " << n << " threads " << nHilos);
      PeticionBusqueda par = PideValor(ceros, n, '4', 0, nHilos);
      par.rango = rango;
      CEncontradas e;
      const ResultadoBusqueda r = PrimeraBusqueda(*p, par, e);
      EXPECT_EQ(r.eEstado, EstadoBusqueda::Completa);
      EXPECT_EQ(r.nCandidatos, esperadas.size());
      EXPECT_EQ(Direcciones(e), esperadas);
      EXPECT_EQ(e.GetDireccion(esperadas.size() - 1), esperadas.back());
      // Beyond the array blocks of each thread, runs take far less than 4 bytes each.
      EXPECT_LT(e.GetBytes(), static_cast<std::size_t>(nHilos) *
                                      (CEncontradas::kBloquesSinSeries + 1) *
                                      CEncontradas::kBloque * sizeof(DWORD) +
                                  esperadas.size() / 4);
    }
  }
}

}  // namespace
