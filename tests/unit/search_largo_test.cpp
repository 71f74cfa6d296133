/*
 * Checks patterns of text and raw bytes from the typed string to the addresses a search returns.
 * The reader turns text or hex into a PatronLargo, a list of bytes with one mask byte each, where
 * a clear mask bit leaves that bit of memory free. The search tests wrap that pattern in a
 * PeticionBusqueda and run it against a simulated process whose regions are added, and then
 * written, before the first search. First searches are compared with a plain walk of the same
 * memory, and next searches narrow the same CEncontradas, which carries each candidate's earlier
 * bytes from one search to the next. The SSE2 limit is shared state outside the requests, so the
 * test that sets it also restores it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/texto_bytes.h"
#include "search/busqueda.h"
#include "search/largo_tecleado.h"
#include "search/patron_largo.h"
#include "unit/search_comun.h"

namespace {

constexpr DWORD kPid = 42;

// Takes ints so that characters, hex values above 0x7F and computed values can be mixed in one
// list; each is cut to its low eight bits.
std::vector<BYTE> Bytes(std::initializer_list<int> l) {
  std::vector<BYTE> v;
  for (int b : l) v.push_back(static_cast<BYTE>(b));
  return v;
}

// The message a typed text or bytes gets, searched for or written into a row.
TEST(TextoBytes, MensajeDeLoTecleado) {
  const std::string strLargo(kMaxLargo + 1, 'a');
  struct Caso {
    std::string strTexto;
    char cTipo;
    bool bBuscar;
    // Size in bytes of the row being written. Searches pass 0, which sets no limit on them.
    std::size_t nFila;
    // The message number expected, 0 when the input is accepted.
    int nMensaje;
  };
  // Row sizes count encoded bytes, not characters: "ab" in UTF-16 takes 4 bytes and fits a row of
  // 4, while "abc" takes 6 and gets 576. Input over kMaxLargo gets 571 for a write too, although a
  // row size is given.
  const Caso casos[] = {
      {"", kTipoTexto8, true, 0, 570},       {"", kTipoBytes, false, 4, 570},
      {strLargo, kTipoTexto8, true, 0, 571}, {strLargo, kTipoTexto8, false, 256, 571},
      {"a\\", kTipoTexto8, false, 4, 573},   {"4D ??", kTipoBytes, true, 0, 0},
      {"4D ??", kTipoBytes, false, 4, 577},  // wildcards are for searches
      {"4D ZZ", kTipoBytes, true, 0, 574},   {"4D ZZ", kTipoBytes, false, 4, 574},
      {"abcde", kTipoTexto8, false, 4, 576},  // longer than the row
      {"abcde", kTipoTexto8, false, 5, 0},   {"abcde", kTipoTexto8, true, 0, 0},
      {"ab", kTipoTexto16, false, 4, 0},     {"abc", kTipoTexto16, false, 4, 576},
  };
  for (const Caso& c : casos) {
    PatronLargo patron;
    EXPECT_EQ(LeeLargoTecleado(c.strTexto, c.cTipo, c.bBuscar, false, c.nFila, patron), c.nMensaje)
        << c.strTexto.substr(0, 8) << " " << c.bBuscar << " " << c.nFila;
  }
  // Either case is for searches only: a write keeps the letters as typed.
  PatronLargo busqueda, escritura;
  ASSERT_EQ(LeeLargoTecleado("a", kTipoTexto8, true, true, 0, busqueda), 0);
  ASSERT_EQ(LeeLargoTecleado("a", kTipoTexto8, false, true, 1, escritura), 0);
  // 'a' is 0x61 and 'A' is 0x41, so they differ in bit 0x20 alone. Mask 0xDF drops that bit and
  // both compare as 0x41; 0xFF keeps it.
  EXPECT_EQ(busqueda.mascara, Bytes({0xDF}));
  EXPECT_EQ(escritura.mascara, Bytes({0xFF}));
}

// Reading typed text: the bytes and masks each type gives, and what is refused.
TEST(TextoBytes, LeeLoTecleado) {
  struct Caso {
    const char* pszTexto;
    char cTipo;
    // Asks for masks that accept either case, and leaves the bytes themselves as typed.
    bool bMayusculas;
    std::vector<BYTE> bytes, mascara;
  };
  const Caso casos[] = {
      {"Ab", kTipoTexto8, false, Bytes({'A', 'b'}), Bytes({0xFF, 0xFF})},
      {"Ab1", kTipoTexto8, true, Bytes({'A', 'b', '1'}), Bytes({0xDF, 0xDF, 0xFF})},
      // Latin-1 letters: the case bit is in the second UTF-8 byte; x and / have no case.
      {"\xC3\x89\xC3\x97", kTipoTexto8, true, Bytes({0xC3, 0x89, 0xC3, 0x97}),
       Bytes({0xFF, 0xDF, 0xFF, 0xFF})},
      {"A\xC3\xA9", kTipoTexto16, true, Bytes({'A', 0, 0xE9, 0}), Bytes({0xDF, 0xFF, 0xDF, 0xFF})},
      {"a\\n\\0\\\\", kTipoTexto8, true, Bytes({'a', '\n', 0, '\\'}),
       Bytes({0xDF, 0xFF, 0xFF, 0xFF})},
      {"\\xFF\\u00e9", kTipoTexto8, false, Bytes({0xFF, 0xC3, 0xA9}), Bytes({0xFF, 0xFF, 0xFF})},
      {"\\xFF\\uD800", kTipoTexto16, false, Bytes({0xFF, 0, 0x00, 0xD8}),
       Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      // A character beyond 16 bits takes a surrogate pair.
      {"\xF0\x9F\x98\x80", kTipoTexto16, false, Bytes({0x3D, 0xD8, 0x00, 0xDE}),
       Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {" 4d 5A ?? 0 ff ", kTipoBytes, false, Bytes({0x4D, 0x5A, 0, 0, 0xFF}),
       Bytes({0xFF, 0xFF, 0, 0xFF, 0xFF})},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.pszTexto);
    PatronLargo p;
    ASSERT_EQ(LeeLargo(c.pszTexto, c.cTipo, c.bMayusculas, true, p), ErrorLargo::Ninguno);
    EXPECT_EQ(p.bytes, c.bytes);
    EXPECT_EQ(p.mascara, c.mascara);
  }

  struct Rechazo {
    std::string strTexto;
    char cTipo;
    bool bComodines;
    ErrorLargo eError;
  };
  const Rechazo rechazos[] = {
      {"", kTipoTexto8, true, ErrorLargo::Vacio},
      {"   ", kTipoBytes, true, ErrorLargo::Vacio},
      {"ab\\", kTipoTexto8, true, ErrorLargo::Escape},
      {"\\q", kTipoTexto16, true, ErrorLargo::Escape},
      {"\\x4", kTipoTexto8, true, ErrorLargo::Escape},
      {"\\uD800", kTipoTexto8, true, ErrorLargo::Escape},
      {"\xC3", kTipoTexto8, true, ErrorLargo::Escape},
      {"4D 5", kTipoBytes, true, ErrorLargo::Ninguno},
      {"4D5A", kTipoBytes, true, ErrorLargo::Byte},
      {"4D ?", kTipoBytes, true, ErrorLargo::Byte},
      {"4D ZZ", kTipoBytes, true, ErrorLargo::Byte},
      {"4D ??", kTipoBytes, false, ErrorLargo::Byte},
      {std::string(kMaxLargo, 'a'), kTipoTexto8, true, ErrorLargo::Ninguno},
      {std::string(kMaxLargo + 1, 'a'), kTipoTexto8, true, ErrorLargo::Largo},
      {std::string(kMaxLargo / 2 + 1, 'a'), kTipoTexto16, true, ErrorLargo::Largo},
  };
  for (const Rechazo& r : rechazos) {
    SCOPED_TRACE(r.strTexto);
    PatronLargo p;
    EXPECT_EQ(LeeLargo(r.strTexto, r.cTipo, false, r.bComodines, p), r.eError);
  }
  std::string strBytes;
  // The inclusive bound makes kMaxLargo + 1 bytes, one more than fits.
  for (int i = 0; i <= kMaxLargo; ++i) strBytes += "00 ";
  PatronLargo p;
  EXPECT_EQ(LeeBytesHex(strBytes, true, p), ErrorLargo::Largo);
}

// Whatever the bytes, the text shown reads back to the same bytes, and shows no control
// character.
TEST(TextoBytes, LoMostradoSeLeeIgual) {
  // A fixed seed repeats the same inputs on each run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  for (int nVuelta = 0; nVuelta < 3000; ++nVuelta) {
    const char cTipo = std::array<char, 3>{kTipoTexto8, kTipoTexto16, kTipoBytes}[nVuelta % 3];
    // Never empty, because an empty text is refused by the reader and could not make the round
    // trip.
    std::vector<BYTE> bytes(1 + rng() % 40);
    // Mostly text-like bytes, with controls, high bytes and surrogates among them.
    for (auto& b : bytes) {
      const unsigned r = rng() % 8;
      // Half the bytes are lowercase letters, an eighth are 0xC3 and an eighth 0xD8; the rest take
      // any value. 0xC3 can begin a UTF-8 letter, and 0xD8 as a high byte makes a UTF-16
      // surrogate, often without its partner.
      b = static_cast<BYTE>(r < 4 ? 'a' + rng() % 26 : (r == 4 ? 0xC3 : (r == 5 ? 0xD8 : rng())));
    }
    // UTF-16 text is made of two-byte units, so an odd length gets one more byte.
    if (cTipo == kTipoTexto16 && bytes.size() % 2) bytes.push_back(0);
    const std::string s = FormateaLargo(bytes.data(), bytes.size(), cTipo);
    SCOPED_TRACE(s);
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count
    // as below 0x20.
    for (char c : s) ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
    PatronLargo p;
    ASSERT_EQ(LeeLargo(s, cTipo, false, false, p), ErrorLargo::Ninguno);
    EXPECT_EQ(p.bytes, bytes);
    EXPECT_TRUE(p.Exacto());
  }
  // Two views of the same bytes: as UTF-16 the zeros belong to the letters, while as 8-bit text
  // each zero is a character and must be shown as an escape.
  const std::vector<BYTE> hola = {'H', 0, 'o', 0, 'l', 0, 'a', 0};
  EXPECT_EQ(FormateaLargo(hola.data(), hola.size(), kTipoTexto16), "Hola");
  EXPECT_EQ(FormateaLargo(hola.data(), hola.size(), kTipoTexto8), "H\\0o\\0l\\0a\\0");
  EXPECT_EQ(FormateaLargo(hola.data(), 3, kTipoBytes), "48 00 6F");
}

TEST(TextoBytes, MayusculasYMinusculas) {
  struct Caso {
    const char* pszPatron;
    char cTipo;
    const char* pszMemoria;  // UTF-8; for UTF-16 converted by the same reader
    bool bCumple;
  };
  // The pairs expected to fail show that bit 0x20 is freed for letters alone. '@' (0x40) and '`'
  // (0x60) differ in just that bit, as do '[' and '{', and the multiplication and division signs
  // 0xD7 and 0xF7.
  const Caso casos[] = {
      {"Hero", kTipoTexto8, "hERO", true},
      {"Hero", kTipoTexto8, "Her0", false},
      {"\xC3\xA9t\xC3\xA9", kTipoTexto8, "\xC3\x89T\xC3\x89", true},
      {"@", kTipoTexto8, "`", false},
      {"[", kTipoTexto8, "{", false},
      {"\xC3\xA9", kTipoTexto16, "\xC3\x89", true},
      {"\xC3\xB7", kTipoTexto16, "\xC3\x97", false},
      {"z", kTipoTexto16, "Z", true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.pszPatron);
    PatronLargo patron, memoria;
    // The pattern is read for either case and the memory text exactly, so the second read serves
    // just to encode the bytes.
    ASSERT_EQ(LeeTextoLargo(c.pszPatron, c.cTipo, true, patron), ErrorLargo::Ninguno);
    ASSERT_EQ(LeeTextoLargo(c.pszMemoria, c.cTipo, false, memoria), ErrorLargo::Ninguno);
    ASSERT_EQ(patron.Tamano(), memoria.Tamano());
    std::vector<BYTE> m = memoria.bytes;
    // Leaves eight readable bytes after the text for CPatronLargo, whereas PatronLargo::Cumple
    // below gets the exact bytes. Both matchers must give the same answer.
    m.resize(m.size() + 8);
    EXPECT_EQ(CPatronLargo(patron).Cumple(m.data()), c.bCumple);
    EXPECT_EQ(patron.Cumple(memoria.bytes.data()), c.bCumple);
  }
}

// A literal single-chunk walk with the pattern's masks: what the engine must find.
std::vector<QWORD> Referencia(CProceso& p, RangoBusqueda rango, const PatronLargo& patron) {
  constexpr std::size_t B = 65536;
  const std::size_t nn = patron.Tamano();
  std::vector<QWORD> salida;
  std::vector<BYTE> buf(B);
  std::uint64_t a = rango.qwPrimera;
  MEMORY_BASIC_INFORMATION info;
  while (a <= rango.qwUltimoInicio &&
         p.VirtualQueryEx(static_cast<DWORD>(a), &info) == sizeof info) {
    // Summed in 64 bits, so that a region ending at the top of the 32-bit space does not wrap to
    // 0.
    const std::uint64_t fin = std::uint64_t{info.BaseAddress} + info.RegionSize;
    // A region that does not move the walk forward would make it loop for ever.
    if (fin <= a) break;
    if (!(info.State & MEM_FREE) && !(info.Protect & PAGE_NOACCESS)) {
      std::uint64_t x = a, r = fin - a;
      // True while the nn - 1 bytes in front hold nothing usable; windows then start at nn - 1. It
      // is set anew for each region, so no match runs from one region into the next.
      bool bPrimero = true;
      while (r) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(B - nn + 1, r));
        const bool ok = p.ReadProcessMemory(static_cast<DWORD>(x), buf.data() + nn - 1, k);
        if (ok)
          for (std::size_t i = bPrimero ? nn - 1 : 0; i + nn <= k + nn - 1; ++i)
            if (patron.Cumple(buf.data() + i)) salida.push_back(x + i - (nn - 1));
        // A failed read breaks the run of bytes: the next chunk must not join its start to bytes
        // from before the gap.
        bPrimero = !ok;
        // memmove, because the ranges overlap when the last chunk is shorter than nn - 1.
        if (ok) std::memmove(buf.data(), buf.data() + k, nn - 1);
        x += k;
        r -= k;
      }
    }
    a = fin;
  }
  return salida;
}

// Builds a request whose nTamano equals the pattern's length, as a first search requires. The
// pattern is copied into shared const storage, so the caller may change or drop its own
// afterwards.
PeticionBusqueda PideLargo(const PatronLargo& patron, char cTipo, int nHilos = 2) {
  PeticionBusqueda p;
  p.criterio.cTipo = cTipo;
  p.criterio.nTamano = static_cast<int>(patron.Tamano());
  p.criterio.pLargo = std::make_shared<const PatronLargo>(patron);
  p.nHilos = nHilos;
  return p;
}

// Patterns of every length planted at any alignment (across chunks, at regions' ends, in
// unreadable bytes), over bytes that often match the anchors: found as the walk finds them.
TEST(PrimeraLarga, ComoLaReferencia) {
  std::mt19937 rng(99);
  for (int nMapa = 0; nMapa < 24; ++nMapa) {
    SCOPED_TRACE(nMapa);
    CServiciosSimulados sim;
    sim.AnadeProceso(kPid, "GAME");
    // The length and the kind of mask both follow nMapa: even maps give exact patterns of 2, 9 and
    // 64 bytes, odd ones masked patterns of 4, 16 and 256. The 24 maps use each length four times.
    const std::size_t n = std::array<std::size_t, 6>{2, 4, 9, 16, 64, 256}[nMapa % 6];
    PatronLargo patron;
    for (std::size_t k = 0; k < n; ++k) {
      patron.bytes.push_back(static_cast<BYTE>(rng() % 3 ? 0x41 : 0x00));
      const unsigned r = rng() % 6;
      // On odd maps about a sixth of the bytes are wholly free, a sixth ignore the case bit, and
      // the rest are fixed.
      patron.mascara.push_back(nMapa % 2 == 0 ? 0xFF : (r == 0 ? 0 : (r == 1 ? 0xDF : 0xFF)));
    }
    std::uint64_t qw = 0x00400000;
    for (int i = 0; i < 4; ++i) {
      // From 1 byte, shorter than any of the patterns, to 134072, which is past two chunks of
      // 65536.
      const std::uint64_t qwTamano = 1 + rng() % (2 * 65536 + 3000);
      sim.AnadeRegion(kPid, static_cast<DWORD>(qw), qwTamano, MEM_COMMIT,
                      rng() % 8 == 0 ? PAGE_NOACCESS : PAGE_READWRITE);
      std::vector<BYTE> bytes(qwTamano);
      // Three quarters of the filler is 0x41, the pattern's own commonest byte, with 0x61 as its
      // other case, so near matches and chance matches are frequent.
      for (auto& b : bytes) b = static_cast<BYTE>(rng() % 4 ? 0x41 : (rng() % 2 ? 0x61 : 0));
      for (int k = 0; k < 40 && bytes.size() >= n; ++k) {
        // Planted, with the free bytes and the case bits changed.
        const std::size_t i0 = k == 0 ? bytes.size() - n : rng() % (bytes.size() - n + 1);
        for (std::size_t j = 0; j < n; ++j)
          bytes[i0 + j] = static_cast<BYTE>((patron.bytes[j] & patron.mascara[j]) |
                                            (rng() & ~patron.mascara[j]));
      }
      sim.Escribe(kPid, static_cast<DWORD>(qw), bytes);
      if (rng() % 2) {
        // The unreadable stretch starts inside this region and may run on into the following ones.
        const std::uint64_t qwFallo = qw + rng() % qwTamano;
        sim.FallaLectura(kPid, static_cast<DWORD>(qwFallo), qwFallo + 1 + rng() % 70000);
      }
      // About half the regions touch the next one; the others leave a gap of 0x1000 bytes.
      qw += qwTamano + (rng() % 2 ? 0 : 0x1000);
    }
    const RangoBusqueda rango{0x00400000, 0x7FFFFFFF};
    auto p = AbreCerrado(sim, kPid);
    const std::vector<QWORD> esperadas = Referencia(*p, rango, patron);
    for (bool bSse2 : {false, true})
      for (int nHilos : {1, 2}) {
        // Both settings, with one and with two threads, must return the same addresses in the same
        // order.
        LimitaPatronLargoASse2(bSse2);
        PeticionBusqueda par = PideLargo(patron, kTipoBytes, nHilos);
        par.rango = rango;
        CEncontradas e;
        const ResultadoBusqueda r = PrimeraBusqueda(*p, par, e);
        EXPECT_EQ(r.eEstado, EstadoBusqueda::Completa);
        EXPECT_EQ(Direcciones(e), esperadas) << "threads " << nHilos << " sse2 " << bSse2;
        EXPECT_EQ(e.GetTipo(), kTipoBytes);
        // Each candidate's bytes are its previous ones.
        ASSERT_NE(e.GetLargos(), nullptr);
        EXPECT_EQ(e.GetLargo(), n);
        const std::vector<BYTE>& previos = *e.GetLargos();
        // The stored bytes take one of two forms: n bytes for each candidate, in candidate order,
        // or a single run of n bytes serving all of them.
        if (previos.size() != n) {
          ASSERT_EQ(previos.size(), n * esperadas.size());
          // The step keeps this to 50 candidates at most: 5000 of them give a step of 101.
          for (std::size_t i = 0; i < esperadas.size(); i += 1 + esperadas.size() / 50)
            EXPECT_EQ(std::vector<BYTE>(previos.begin() + static_cast<std::ptrdiff_t>(i * n),
                                        previos.begin() + static_cast<std::ptrdiff_t>((i + 1) * n)),
                      sim.Lee(kPid, esperadas[i], n));
        } else {
          // One copy can stand for all the candidates just when the pattern fixes every bit, since
          // then their bytes are equal.
          EXPECT_TRUE(patron.Exacto());
        }
      }
    // The limit is not part of a request, so left on it would also hold for the tests that run
    // later.
    LimitaPatronLargoASse2(false);
  }
}

// The bytes kept beside the candidates of a pattern with free bytes count against the
// budget: past it, nothing is kept (the search then says memory ran out).
TEST(PrimeraLarga, PreviosDentroDelPresupuesto) {
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, 0x00400000, 0x10000);
  // One site every 0x100 bytes over 0x10000 makes 256 candidates, each needing 8 stored bytes.
  for (QWORD q = 0x00400000; q < 0x00410000; q += 0x100) sim.Escribe(kPid, q, Bytes({0xAB, 7}));
  auto p = AbreCerrado(sim, kPid);
  PatronLargo patron;
  ASSERT_EQ(LeeBytesHex("AB ?? ?? ?? ?? ?? ?? ??", true, patron), ErrorLargo::Ninguno);
  CEncontradas e;
  ASSERT_EQ(PrimeraBusqueda(*p, PideLargo(patron, kTipoBytes), e).eEstado,
            EstadoBusqueda::Completa);
  ASSERT_EQ(e.GetCuenta(), 256u);
  EXPECT_EQ(e.GetLargos()->size(), 256u * 8);
  for (bool bCabe : {true, false}) {
    CEncontradas d;
    ASSERT_TRUE(d.Duplica(e));
    // Drops the stored bytes first, so that GetBytes below counts the candidates without them.
    d.SetLargos(nullptr, 0);
    // The exact need is GetBytes plus 2048. That budget must suffice, and one byte less must fail
    // and empty the candidates.
    const std::size_t nPresupuesto = d.GetBytes() + 256 * 8 - (bCabe ? 0 : 1);
    EXPECT_EQ(GuardaPreviosLargos(*p, patron, d, nPresupuesto), bCabe);
    EXPECT_EQ(d.GetCuenta(), bCabe ? 256u : 0u);
  }
}

// A first search for a long type takes a pattern of its length, nothing else.
TEST(PrimeraLarga, SoloUnPatron) {
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, 0x00400000, 0x1000);
  sim.Escribe(kPid, 0x00400010, Bytes({'a', 'b'}));
  auto p = AbreCerrado(sim, kPid);
  PatronLargo patron;
  ASSERT_EQ(LeeTextoLargo("ab", kTipoTexto8, false, patron), ErrorLargo::Ninguno);
  PeticionBusqueda bien = PideLargo(patron, kTipoTexto8);
  CEncontradas e;
  PrimeraBusqueda(*p, bien, e);
  EXPECT_EQ(Direcciones(e), std::vector<QWORD>{0x00400010});
  // Three requests, each wrong in one way: a form that takes no value, a size of 3 for a pattern
  // of 2, and no pattern. The first runs while e still holds the good search's candidate, so the
  // empty result also shows that old candidates are cleared.
  for (int nCaso = 0; nCaso < 3; ++nCaso) {
    PeticionBusqueda mal = bien;
    if (nCaso == 0) mal.criterio.eForma = Forma::Desconocido;
    if (nCaso == 1) mal.criterio.nTamano = 3;
    if (nCaso == 2) mal.criterio.pLargo.reset();
    PrimeraBusqueda(*p, mal, e);
    EXPECT_TRUE(e.IsEmpty()) << nCaso;
  }
}

// Next searches: a new text, unchanged and changed (each candidate against its own bytes,
// which differ where the pattern had free bytes), and the forms that make no sense.
TEST(SiguienteLarga, Criterios) {
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, 0x00400000, 0x10000);
  // Odd and even addresses; the last site fills the region's final four bytes.
  const std::vector<QWORD> sitios = {0x00400003, 0x00401000, 0x00402001, 0x0040FFFC};
  for (std::size_t k = 0; k < sitios.size(); ++k)
    sim.Escribe(kPid, sitios[k], Bytes({0xDE, static_cast<int>(k), 0xAD, 0xBE}));
  auto p = AbreCerrado(sim, kPid);
  PatronLargo patron;
  ASSERT_EQ(LeeBytesHex("DE ?? AD BE", true, patron), ErrorLargo::Ninguno);
  CEncontradas e;
  PrimeraBusqueda(*p, PideLargo(patron, kTipoBytes), e);
  ASSERT_EQ(Direcciones(e), sitios);

  // The second changes its free byte, the third its fixed one.
  sim.Escribe(kPid, sitios[1], Bytes({0xDE, 9}));
  sim.Escribe(kPid, sitios[2] + 2, Bytes({0x00}));
  // Comparing with earlier bytes needs no pattern, so it is removed; nTamano stays at 4.
  PeticionBusqueda sin = PideLargo(patron, kTipoBytes);
  sin.criterio.eForma = Forma::SinCambio;
  sin.criterio.pLargo.reset();
  CEncontradas antes;
  ResultadoBusqueda r = SiguienteBusqueda(*p, sin, e, nullptr, &antes);
  EXPECT_EQ(Direcciones(e), (std::vector<QWORD>{sitios[0], sitios[3]}));
  EXPECT_TRUE(r.bAnterior);
  EXPECT_EQ(Direcciones(antes), sitios);

  // Goes back to the four candidates with the bytes they had before, so the opposite form is
  // judged against the same state and must give the other two sites.
  e = std::move(antes);
  PeticionBusqueda cambio = sin;
  cambio.criterio.eForma = Forma::Cambiado;
  SiguienteBusqueda(*p, cambio, e);
  EXPECT_EQ(Direcciones(e), (std::vector<QWORD>{sitios[1], sitios[2]}));
  // Their bytes now are the previous ones of the next search.
  SiguienteBusqueda(*p, sin, e);
  EXPECT_EQ(Direcciones(e), (std::vector<QWORD>{sitios[1], sitios[2]}));
  sim.Escribe(kPid, sitios[2] + 3, Bytes({0x11}));
  SiguienteBusqueda(*p, cambio, e);
  EXPECT_EQ(Direcciones(e), std::vector<QWORD>{sitios[2]});

  // A new pattern typed, of another length.
  PrimeraBusqueda(*p, PideLargo(patron, kTipoBytes), e);
  PatronLargo nuevo;
  ASSERT_EQ(LeeBytesHex("DE 09", true, nuevo), ErrorLargo::Ninguno);
  SiguienteBusqueda(*p, PideLargo(nuevo, kTipoBytes), e);
  // Of the remaining sites only 1 reads DE 09; sites 0 and 3 hold 00 and 03 there. The stored
  // length follows the new pattern, from 4 to 2.
  EXPECT_EQ(Direcciones(e), std::vector<QWORD>{sitios[1]});
  EXPECT_EQ(e.GetLargo(), 2u);

  PrimeraBusqueda(*p, PideLargo(patron, kTipoBytes), e);
  // Byte strings have no greater or lesser here, so this form leaves no candidates instead of
  // keeping the old ones.
  PeticionBusqueda mayor = sin;
  mayor.criterio.eForma = Forma::Mayor;
  SiguienteBusqueda(*p, mayor, e);
  EXPECT_TRUE(e.IsEmpty());
}

// Stopped, or the target gone, the candidates stay as they were; unreadable ones go.
TEST(SiguienteLarga, ParadaYLecturasFallidas) {
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, 0x00400000, 0x100000);
  std::vector<QWORD> sitios;
  for (QWORD q = 0x00400000; q < 0x00500000; q += 0x80) {
    sim.Escribe(kPid, q, Bytes({'x', 'y', 'z'}));
    sitios.push_back(q);
  }
  auto p = AbreCerrado(sim, kPid);
  PatronLargo patron;
  ASSERT_EQ(LeeTextoLargo("xyz", kTipoTexto8, false, patron), ErrorLargo::Ninguno);
  CEncontradas e;
  PrimeraBusqueda(*p, PideLargo(patron, kTipoTexto8), e);
  ASSERT_EQ(Direcciones(e), sitios);

  // Already set when the search starts, so it is cancelled without dropping any of the 8192
  // candidates.
  std::atomic<bool> bCancelar{true};
  PeticionBusqueda par = PideLargo(patron, kTipoTexto8);
  par.pCancelar = &bCancelar;
  EXPECT_EQ(SiguienteBusqueda(*p, par, e).eEstado, EstadoBusqueda::Cancelada);
  EXPECT_EQ(Direcciones(e), sitios);

  // The end address is exclusive: the range covers the sites at offsets 0 and 0x80 but not the one
  // at 0x100, so two candidates go. Failed reads do not stop the search from completing.
  sim.FallaLectura(kPid, 0x00400000, 0x00400100);
  par.pCancelar = nullptr;
  const ResultadoBusqueda r = SiguienteBusqueda(*p, par, e);
  EXPECT_EQ(r.eEstado, EstadoBusqueda::Completa);
  EXPECT_EQ(Direcciones(e), std::vector<QWORD>(sitios.begin() + 2, sitios.end()));

  sim.Termina(kPid);
  const std::vector<QWORD> antes = Direcciones(e);
  // An ended process must be told apart from unreadable memory: treated as failed reads, it would
  // empty the list.
  EXPECT_EQ(SiguienteBusqueda(*p, par, e).eEstado, EstadoBusqueda::Terminado);
  EXPECT_EQ(Direcciones(e), antes);
}

TEST(TextoBytes, IndicesDeTipo) {
  // The index does not record the text width, so both values of b16 must come back to the same
  // index.
  for (int i = 0; i < kNumTiposTodos; ++i)
    for (bool b16 : {false, true}) EXPECT_EQ(IndiceDeTipoTodos(TipoDeIndiceTodos(i, b16)), i);
  EXPECT_EQ(TipoDeIndiceTodos(kIndiceTexto, true), kTipoTexto16);
  // An index without a type gives the null character, and an unknown type gives -1.
  EXPECT_EQ(TipoDeIndiceTodos(8, false), '\0');
  EXPECT_EQ(IndiceDeTipoTodos('q'), -1);
}

}  // namespace
