// Searches for a value that is not shown: an unknown start value, then comparisons with
// each candidate's previous bytes, on the simulated target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "model/valor.h"
#include "search/busqueda.h"
#include "unit/search_comun.h"

namespace {

constexpr DWORD kPid = 5;

// N is a number of the type (for 'f' and 'd', a whole number: a step by N keeps the
// differences that round to it).
Criterio Crea(Forma eForma, char cTipo, bool bInvertir, std::int64_t n = 0) {
  Criterio c;
  c.eForma = eForma;
  c.cTipo = cTipo;
  c.nTamano = TamanoDeTipo(cTipo);
  c.bInvertir = bInvertir;
  if (EsPasoReal(eForma, cTipo)) {
    const double desde = static_cast<double>(n) - 0.5;
    const double hasta = std::nextafter(static_cast<double>(n) + 0.5, 0.0);
    std::memcpy(c.valor, &desde, 8);
    std::memcpy(c.valor + 8, &hasta, 8);
  } else if (cTipo == 'f') {
    const float f = static_cast<float>(n);
    std::memcpy(c.valor, &f, sizeof f);
  } else if (cTipo == 'd') {
    const double d = static_cast<double>(n);
    std::memcpy(c.valor, &d, sizeof d);
  } else {
    std::memcpy(c.valor, &n, sizeof n);
  }
  return c;
}

PeticionBusqueda Desconocida(char cTipo, bool bInvertir) {
  return PideDesconocido(cTipo, TamanoDeTipo(cTipo), bInvertir);
}

// One region of zeros; the value at kSitio changes from antes to ahora, everything else
// stays. Every comparison narrows the unknown start to that place (and windows
// overlapping it that changed the same way).
TEST(Comparada, CadaComparacionDesdeValorDesconocido) {
  constexpr DWORD kBase = 0x00400000;
  constexpr DWORD kSitio = kBase + 0x1235;  // not aligned
  const struct Caso {
    const char* pszNombre;
    char cTipo;
    bool bInvertir;
    std::int64_t antes, ahora;  // numbers of the type (for 'f' and 'd', whole numbers)
    Forma eForma;
    std::int64_t n;
  } casos[] = {
      {"1 byte increased", '1', false, 10, 200, Forma::Mayor, 0},
      {"2 bytes decreased", '2', false, 300, -3, Forma::Menor, 0},
      {"4 bytes changed", '4', false, 5, 6, Forma::Cambiado, 0},
      {"4 bytes increased by N", '4', false, 100, 107, Forma::MasN, 7},
      {"4 bytes reversed decreased by N", '4', true, 1000, 900, Forma::MenosN, 100},
      {"8 bytes increased", '8', false, 1, std::int64_t{1} << 40, Forma::Mayor, 0},
      {"float decreased", 'f', false, 8, 2, Forma::Menor, 0},
      {"double increased by N", 'd', true, 3, 5, Forma::MasN, 2},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    CServiciosSimulados sim;
    sim.AnadeProceso(kPid, "GAME");
    sim.AnadeRegion(kPid, kBase, 0x4000);
    const int n = TamanoDeTipo(caso.cTipo);
    auto Escribe = [&](std::int64_t v) {
      BYTE b[8] = {};
      if (caso.cTipo == 'f') {
        const float f = static_cast<float>(v);
        std::memcpy(b, &f, 4);
      } else if (caso.cTipo == 'd') {
        const double d = static_cast<double>(v);
        std::memcpy(b, &d, 8);
      } else {
        std::memcpy(b, &v, 8);
      }
      if (caso.bInvertir) InvierteBytes(b, n);
      sim.Escribe(kPid, kSitio, b, static_cast<std::size_t>(n));
    };
    Escribe(caso.antes);
    auto p = AbreCerrado(sim, kPid);
    CEncontradas e;
    const ResultadoBusqueda r = PrimeraBusqueda(*p, Desconocida(caso.cTipo, caso.bInvertir), e);
    ASSERT_EQ(r.eEstado, EstadoBusqueda::Completa);
    ASSERT_EQ(e.GetCuenta(), 0x4000u - static_cast<std::size_t>(n) + 1);
    Escribe(caso.ahora);

    CEncontradas sinCambio;
    ASSERT_EQ(PrimeraBusqueda(*p, Desconocida(caso.cTipo, caso.bInvertir), sinCambio).eEstado,
              EstadoBusqueda::Completa);
    ASSERT_EQ(SiguienteBusqueda(*p, Pide(Crea(caso.eForma, caso.cTipo, caso.bInvertir, caso.n)), e)
                  .eEstado,
              EstadoBusqueda::Completa);
    // The place itself, and at most windows overlapping it.
    const std::vector<QWORD> quedan = Direcciones(e);
    EXPECT_NE(std::find(quedan.begin(), quedan.end(), kSitio), quedan.end());
    for (QWORD dw : quedan) EXPECT_LT(dw > kSitio ? dw - kSitio : kSitio - dw, DWORD(n));
    // The bytes now are the new previous ones: unchanged keeps them all, the same step
    // again drops them all.
    SiguienteBusqueda(*p, Pide(Crea(Forma::SinCambio, caso.cTipo, caso.bInvertir)), e);
    EXPECT_EQ(Direcciones(e), quedan);
    SiguienteBusqueda(*p, Pide(Crea(caso.eForma, caso.cTipo, caso.bInvertir, caso.n)), e);
    EXPECT_TRUE(e.IsEmpty());
  }
}

// A value across the boundary of two segments of the copy, and candidates that become
// unreadable, and an exact search on an unknown start.
TEST(Comparada, FronteraIlegiblesYValorExacto) {
  constexpr DWORD kBase = 0x01000000;
  constexpr std::size_t kTam = (std::size_t{16} << 20) + 0x2000;  // two segments
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, kBase, kTam);
  const DWORD kCruza = kBase + (16u << 20) - 2;  // bytes in both segments
  const DWORD kLejos = kBase + 0x100;
  const DWORD kIlegible = kBase + 0x10000;
  auto p = AbreCerrado(sim, kPid);
  CEncontradas e;
  ASSERT_EQ(PrimeraBusqueda(*p, Desconocida('4', false), e).eEstado, EstadoBusqueda::Completa);
  ASSERT_EQ(e.GetCuenta(), kTam - 3);
  for (QWORD dw : {kCruza, kLejos, kIlegible}) sim.EscribeDato(kPid, dw, std::int32_t{50});
  sim.FallaLectura(kPid, kIlegible, kIlegible + 1);

  ASSERT_EQ(SiguienteBusqueda(*p, Pide(Crea(Forma::MasN, '4', false, 50)), e).eEstado,
            EstadoBusqueda::Completa);
  EXPECT_EQ(Direcciones(e), (std::vector<QWORD>{kLejos, kCruza}));
  // So few are left that the copy gave way to a list, which keeps their bytes.
  EXPECT_FALSE(e.TieneSegmentos());
  EXPECT_LT(e.GetBytes(), kTam / 2);
  ASSERT_EQ(SiguienteBusqueda(*p, Pide(Crea(Forma::SinCambio, '4', false)), e).eEstado,
            EstadoBusqueda::Completa);
  EXPECT_EQ(Direcciones(e), (std::vector<QWORD>{kLejos, kCruza}));

  sim.EscribeDato(kPid, kCruza, std::int32_t{49});
  const std::int32_t nValor = 50;
  ASSERT_EQ(SiguienteBusqueda(*p, PideValor(&nValor), e).eEstado, EstadoBusqueda::Completa);
  EXPECT_EQ(Direcciones(e), std::vector<QWORD>{kLejos});
}

// A region of several hundred KiB, compared a piece at a time: one value moving at
// places early, late, across piece boundaries and at the very end is found by "+=N",
// its new bytes become the previous ones ("=" keeps it) and "-=N" finds it again.
TEST(Comparada, SitiosEnUnaRegionGrande) {
  constexpr DWORD kBase = 0x02000000;
  constexpr std::size_t kTam = (std::size_t{3} << 18) + 0x1000;
  const DWORD sitios[] = {kBase,
                          kBase + 0x3FFFF,                        // straddles 256 KiB
                          kBase + (1u << 18) + 6,                 // after a piece with none
                          kBase + (2u << 18) - 1,                 // straddles 512 KiB
                          static_cast<DWORD>(kBase + kTam - 4)};  // the last window
  for (int nHilos : {1, 2})
    for (DWORD dwSitio : sitios) {
      SCOPED_TRACE(testing::Message() << std::hex << dwSitio << ", threads " << nHilos);
      CServiciosSimulados sim;
      sim.AnadeProceso(kPid, "GAME");
      sim.AnadeRegion(kPid, kBase, kTam);
      auto p = AbreCerrado(sim, kPid);
      CEncontradas e;
      ASSERT_EQ(PrimeraBusqueda(*p, Desconocida('4', false), e).eEstado, EstadoBusqueda::Completa);
      sim.EscribeDato(kPid, dwSitio, std::int32_t{0x01020304});
      ASSERT_EQ(
          SiguienteBusqueda(*p, Pide(Crea(Forma::MasN, '4', false, 0x01020304), nHilos), e).eEstado,
          EstadoBusqueda::Completa);
      EXPECT_EQ(Direcciones(e), std::vector<QWORD>{dwSitio});
      SiguienteBusqueda(*p, Pide(Crea(Forma::SinCambio, '4', false), nHilos), e);
      EXPECT_EQ(Direcciones(e), std::vector<QWORD>{dwSitio});
      sim.EscribeDato(kPid, dwSitio, std::int32_t{0x01020300});
      SiguienteBusqueda(*p, Pide(Crea(Forma::MenosN, '4', false, 4), nHilos), e);
      EXPECT_EQ(Direcciones(e), std::vector<QWORD>{dwSitio});
    }
}

// Address lists, as arrays in order, as runs (of step 1 and wider) and as arrays out of
// order, compared step after step with what reading each candidate on its own gives:
// every form, unreadable spots, long stretches of one byte, 1 to 3 threads.
TEST(Comparada, ListaComoLaReferenciaAlAzar) {
  constexpr DWORD kBase = 0x00400000;
  constexpr std::size_t kTam = 0x30000;
  const Forma formas[] = {Forma::SinCambio, Forma::Cambiado, Forma::Mayor, Forma::Menor,
                          Forma::MasN,      Forma::MenosN,   Forma::Numero};
  std::mt19937 azar(77);
  for (int ronda = 0; ronda < 15; ++ronda) {
    const char cTipo = "1248f"[ronda % 5];
    const int n = TamanoDeTipo(cTipo);
    const bool bInvertir = ronda % 4 == 1;
    const int nModo = ronda % 3;  // 0 arrays in order, 1 runs, 2 arrays out of order
    SCOPED_TRACE(testing::Message() << "round " << ronda << ", mode " << nModo);
    CServiciosSimulados sim;
    sim.AnadeProceso(kPid, "GAME");
    sim.AnadeRegion(kPid, kBase, kTam);
    // Stretches of one byte with a little noise.
    std::vector<BYTE> bytes;
    while (bytes.size() < kTam)
      bytes.insert(bytes.end(), 100 + azar() % 5000, static_cast<BYTE>(azar() % 4));
    bytes.resize(kTam);
    for (int k = 0; k < 200; ++k) bytes[azar() % kTam] = static_cast<BYTE>(azar() % 4);
    sim.Escribe(kPid, kBase, bytes);
    auto p = AbreCerrado(sim, kPid);

    // Candidates: runs of step 1 and 4 and lone ones, as an exact search leaves them.
    CEncontradas e;
    e.Reinicia(cTipo, bInvertir);
    e.SetSeries(nModo == 1, 0);
    std::vector<QWORD> candidatas;
    for (DWORD o = azar() % 16; o + 2100 < kTam;) {
      const int nTipo = static_cast<int>(azar() % 3);
      const DWORD nLargo = nTipo == 2 ? 1 : 1 + azar() % 500;
      const DWORD nPaso = nTipo == 1 ? 4 : 1;
      if (nModo == 1 && nPaso == 1) ASSERT_EQ(e.AnadeSerie(kBase + o, nLargo), nLargo);
      for (DWORD k = 0; k < nLargo; ++k) {
        candidatas.push_back(kBase + o + k * nPaso);
        if (nModo == 0 || (nModo == 1 && nPaso != 1)) ASSERT_TRUE(e.Anade(kBase + o + k * nPaso));
      }
      o += nLargo * nPaso + (azar() % 8 == 0 ? 3000 : azar() % 100);
    }
    if (nModo == 2) {
      std::shuffle(candidatas.begin(), candidatas.end(), azar);
      for (QWORD dw : candidatas) ASSERT_TRUE(e.Anade(dw));
    }
    e.ComprimeUltimo();
    ASSERT_EQ(Direcciones(e), candidatas);
    ASSERT_EQ(e.TieneSeries(), nModo == 1);
    std::uint64_t qwPrevio = 0;
    std::memcpy(&qwPrevio, bytes.data() + (candidatas[0] - kBase), static_cast<std::size_t>(n));
    e.SetPrevio(qwPrevio);
    std::vector<std::uint64_t> previos(candidatas.size(), qwPrevio);
    std::vector<std::pair<DWORD, DWORD>> ilegibles;

    for (int paso = 0; paso < 4; ++paso) {
      // Changes: lone bytes, a stretch, an unreadable spot.
      for (int k = 0; k < 40; ++k)
        sim.Escribe(kPid, kBase + azar() % kTam, {static_cast<BYTE>(azar() % 4)});
      const DWORD dwRacha = kBase + azar() % (kTam - 3000);
      sim.Escribe(kPid, dwRacha, std::vector<BYTE>(azar() % 3000, static_cast<BYTE>(azar() % 4)));
      const DWORD dwIlegible = kBase + azar() % kTam;
      ilegibles.emplace_back(dwIlegible, dwIlegible + 1 + azar() % 64);
      sim.FallaLectura(kPid, ilegibles.back().first, ilegibles.back().second);
      const std::vector<BYTE> ahora = sim.Lee(kPid, kBase, kTam);

      Criterio criterio = Crea(formas[azar() % std::size(formas)], cTipo, bInvertir,
                               static_cast<std::int64_t>(azar() % 3));
      criterio.Prepara();
      std::vector<QWORD> quedan;
      std::vector<std::uint64_t> nuevos;
      for (std::size_t i = 0; i < candidatas.size(); ++i) {
        const DWORD dw = candidatas[i];
        const bool bLegible = std::none_of(ilegibles.begin(), ilegibles.end(), [&](auto r) {
          return dw < r.second && r.first < dw + static_cast<DWORD>(n);
        });
        std::uint64_t q = 0;
        std::memcpy(&q, ahora.data() + (dw - kBase), static_cast<std::size_t>(n));
        if (bLegible && criterio.Cumple(reinterpret_cast<const BYTE*>(&previos[i]),
                                        reinterpret_cast<const BYTE*>(&q))) {
          quedan.push_back(candidatas[i]);
          nuevos.push_back(q);
        }
      }
      const int nHilos = 1 + paso % 3;
      SCOPED_TRACE(testing::Message()
                   << "step " << paso << ", form " << static_cast<int>(criterio.eForma)
                   << ", threads " << nHilos);
      ASSERT_EQ(SiguienteBusqueda(*p, Pide(criterio, nHilos), e).eEstado, EstadoBusqueda::Completa);
      ASSERT_EQ(Direcciones(e), quedan);
      candidatas = quedan;
      previos = nuevos;
    }
  }
}

// After a search for a value, "unchanged" and steps by N ask for one value each: every
// integer size, bytes reversed or not, steps that wrap around.
TEST(Comparada, PasosSobreUnValorBuscado) {
  constexpr DWORD kBase = 0x00400000;
  const struct Caso {
    char cTipo;
    bool bInvertir;
    std::int64_t antes, n;
  } casos[] = {{'1', false, 9, 3},  {'1', false, 254, 3}, {'2', true, 9, 3},
               {'2', false, -1, 2}, {'4', true, 300, 7},  {'8', true, -5, 9}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << c.cTipo << (c.bInvertir ? " reversed" : ""));
    const int n = TamanoDeTipo(c.cTipo);
    // The bytes of v in the type's width, reversed when asked.
    auto Bytes = [&](std::int64_t v) {
      std::vector<BYTE> b(static_cast<std::size_t>(n));
      std::memcpy(b.data(), &v, b.size());
      if (c.bInvertir) std::reverse(b.begin(), b.end());
      return b;
    };
    CServiciosSimulados sim;
    sim.AnadeProceso(kPid, "GAME");
    sim.AnadeRegion(kPid, kBase, 0x1000);
    const DWORD sube = kBase + 0x10, baja = kBase + 0x101, queda = kBase + 0x800;
    for (QWORD dw : {sube, baja, queda}) sim.Escribe(kPid, dw, Bytes(c.antes));
    auto p = AbreCerrado(sim, kPid);
    const PeticionBusqueda par = PideValor(&c.antes, n, c.cTipo, c.bInvertir);
    for (const Forma eForma : {Forma::SinCambio, Forma::MasN, Forma::MenosN}) {
      CEncontradas e;
      ASSERT_EQ(PrimeraBusqueda(*p, par, e).eEstado, EstadoBusqueda::Completa);
      ASSERT_EQ(Direcciones(e), (std::vector<QWORD>{sube, baja, queda}));
      sim.Escribe(kPid, sube, Bytes(c.antes + c.n));
      sim.Escribe(kPid, baja, Bytes(c.antes - c.n));
      ASSERT_EQ(SiguienteBusqueda(*p, Pide(Crea(eForma, c.cTipo, c.bInvertir, c.n)), e).eEstado,
                EstadoBusqueda::Completa);
      const DWORD dwEsperada =
          eForma == Forma::SinCambio ? queda : (eForma == Forma::MasN ? sube : baja);
      EXPECT_EQ(Direcciones(e), std::vector<QWORD>{dwEsperada});
      // Its bytes now are the previous ones.
      SiguienteBusqueda(*p, Pide(Crea(Forma::SinCambio, c.cTipo, c.bInvertir)), e);
      EXPECT_EQ(Direcciones(e), std::vector<QWORD>{dwEsperada});
      for (QWORD dw : {sube, baja}) sim.Escribe(kPid, dw, Bytes(c.antes));
    }
  }
}

// Lists built by hand may hold what searches never make: one address many times (kept as
// a run of step 0) and addresses out of order across the top of the 32-bit space. Next
// searches give what one read per candidate gives.
TEST(Comparada, ListasHechasAMano) {
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, 0x00400000, 0x10000);
  sim.AnadeRegion(kPid, 0xFFFF0000, 0x10000);
  sim.Escribe(kPid, 0x00400010, {7});
  sim.Escribe(kPid, 0xFFFFFF00, {7});
  auto p = AbreCerrado(sim, kPid);
  const BYTE cSiete = 7;
  {
    CEncontradas e;
    e.Reinicia('1', 0);
    e.SetSeries(true, 0);
    for (std::size_t i = 0; i <= CEncontradas::kBloque; ++i) ASSERT_TRUE(e.Anade(0x00400010));
    ASSERT_TRUE(e.TieneSeries());
    EXPECT_EQ(SiguienteBusqueda(*p, PideValor(&cSiete, 1, '1'), e).nCandidatos,
              CEncontradas::kBloque + 1);
  }
  // One previous value for all (filtered in place) and one for each (compared as a list).
  for (const bool bUnico : {true, false})
    for (const Forma eForma : {Forma::Numero, Forma::SinCambio}) {
      SCOPED_TRACE(testing::Message() << (bUnico ? "one value, " : "values of their own, ")
                                      << static_cast<int>(eForma));
      CEncontradas e;
      e.Reinicia('1', 0);
      for (QWORD dw : {0xFFFFFF00u, 0x00400010u, 0x00400011u}) ASSERT_TRUE(e.Anade(dw));
      if (bUnico)
        e.SetPrevio(7);
      else
        e.SetPrevios({7, 7, 7});
      ASSERT_EQ(SiguienteBusqueda(*p, Pide(Crea(eForma, '1', false, 7)), e).eEstado,
                EstadoBusqueda::Completa);
      EXPECT_EQ(Direcciones(e), (std::vector<QWORD>{0xFFFFFF00u, 0x00400010u}));
    }
}

// An address list (after a search for a value) compared with its previous bytes: the
// value searched for, then each survivor's own bytes.
TEST(Comparada, SobreListaDeDirecciones) {
  constexpr DWORD kBase = 0x00400000;
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, kBase, 0x1000);
  const std::vector<QWORD> todas = {kBase + 4, kBase + 0x101, kBase + 0x800, kBase + 0xFFC};
  for (QWORD dw : todas) sim.EscribeDato(kPid, dw, std::int32_t{9});
  auto p = AbreCerrado(sim, kPid);
  const std::int32_t nNueve = 9;
  CEncontradas e;
  PrimeraBusqueda(*p, PideValor(&nNueve), e);
  ASSERT_EQ(Direcciones(e), todas);
  sim.EscribeDato(kPid, todas[0], std::int32_t{12});
  sim.EscribeDato(kPid, todas[1], std::int32_t{3});
  sim.EscribeDato(kPid, todas[3], std::int32_t{10});
  sim.FallaLectura(kPid, kBase + 0xFFC, kBase + 0x1000);

  SiguienteBusqueda(*p, Pide(Crea(Forma::Mayor, '4', false)), e);
  EXPECT_EQ(Direcciones(e), std::vector<QWORD>{todas[0]});
  SiguienteBusqueda(*p, Pide(Crea(Forma::SinCambio, '4', false)), e);
  EXPECT_EQ(Direcciones(e), std::vector<QWORD>{todas[0]});
  sim.EscribeDato(kPid, todas[0], std::int32_t{15});
  SiguienteBusqueda(*p, Pide(Crea(Forma::MasN, '4', false, 3)), e);
  EXPECT_EQ(Direcciones(e), std::vector<QWORD>{todas[0]});
}

// The compact store against a plain list: random regions, bytes and holes, an unknown
// start, then random changes and random comparisons; the result always equals the one
// worked out address by address from the bytes before and after.
TEST(Comparada, ComoUnaListaSencillaAlAzar) {
  std::mt19937 azar(1234);
  const Forma formas[] = {Forma::SinCambio, Forma::Cambiado, Forma::Mayor, Forma::Menor,
                          Forma::MasN,      Forma::MenosN,   Forma::Numero};
  for (int ronda = 0; ronda < 12; ++ronda) {
    SCOPED_TRACE(ronda);
    CServiciosSimulados sim;
    sim.AnadeProceso(kPid, "GAME");
    struct Zona {
      DWORD dwBase;
      std::size_t nTam;
    };
    std::vector<Zona> zonas;
    DWORD dw = 0x00400000;
    for (int z = 0; z < 3; ++z) {
      const std::size_t nTam = 1 + azar() % 3000;
      const DWORD dwEstado = azar() % 5 == 0 ? MEM_RESERVE : MEM_COMMIT;
      sim.AnadeRegion(kPid, dw, nTam, dwEstado, azar() % 6 == 0 ? PAGE_NOACCESS : PAGE_READWRITE);
      if (dwEstado == MEM_COMMIT) zonas.push_back({dw, nTam});
      dw += static_cast<DWORD>(nTam + azar() % 100);
    }
    // Small values, so that the comparisons keep some.
    for (const Zona& z : zonas) {
      std::vector<BYTE> b(z.nTam);
      for (BYTE& x : b) x = static_cast<BYTE>(azar() % 3);
      sim.Escribe(kPid, z.dwBase, b);
    }
    const char cTipo = "1248"[azar() % 4];
    const int n = TamanoDeTipo(cTipo);
    const bool bInvertir = azar() % 2;
    auto p = AbreCerrado(sim, kPid);
    // The same steps on one thread and on two: both must match the plain list.
    CEncontradas e, e2;
    PeticionBusqueda par = Desconocida(cTipo, bInvertir);
    par.nHilos = 1;
    ASSERT_EQ(PrimeraBusqueda(*p, par, e).eEstado, EstadoBusqueda::Completa);
    par.nHilos = 2;
    ASSERT_EQ(PrimeraBusqueda(*p, par, e2).eEstado, EstadoBusqueda::Completa);
    // The plain list: every readable window.
    std::vector<QWORD> lista;
    MEMORY_BASIC_INFORMATION info;
    for (std::uint64_t q = 0x00400000;
         q < dw && p->VirtualQueryEx(static_cast<DWORD>(q), &info) == sizeof info;
         q = std::uint64_t{info.BaseAddress} + info.RegionSize) {
      // Reserved memory is scanned but cannot be read.
      if (info.State != MEM_COMMIT || (info.Protect & PAGE_NOACCESS)) continue;
      for (std::uint64_t a = info.BaseAddress;
           a + static_cast<std::uint64_t>(n) <= std::uint64_t{info.BaseAddress} + info.RegionSize;
           ++a)
        lista.push_back(static_cast<DWORD>(a));
    }
    ASSERT_EQ(Direcciones(e), lista);
    ASSERT_EQ(Direcciones(e2), lista);

    for (int paso = 0; paso < 4; ++paso) {
      std::vector<std::vector<BYTE>> antes;
      for (DWORD a : lista) antes.push_back(sim.Lee(kPid, a, static_cast<std::size_t>(n)));
      for (const Zona& z : zonas)
        for (int k = 0; k < 40; ++k)
          sim.Escribe(kPid, z.dwBase + static_cast<DWORD>(azar() % z.nTam),
                      {static_cast<BYTE>(azar() % 3)});
      if (paso == 2 && !zonas.empty()) sim.FallaLectura(kPid, zonas[0].dwBase, zonas[0].dwBase + 1);
      const Criterio c =
          Crea(formas[azar() % 7], cTipo, bInvertir, static_cast<std::int64_t>(azar() % 3));
      Criterio listo = c;
      listo.Prepara();
      std::vector<QWORD> quedan;
      for (std::size_t i = 0; i < lista.size(); ++i) {
        if (paso >= 2 && !zonas.empty() && lista[i] == zonas[0].dwBase) continue;
        const std::vector<BYTE> ahora = sim.Lee(kPid, lista[i], static_cast<std::size_t>(n));
        if (listo.Cumple(antes[i].data(), ahora.data())) quedan.push_back(lista[i]);
      }
      ASSERT_EQ(SiguienteBusqueda(*p, Pide(c, 1), e).eEstado, EstadoBusqueda::Completa);
      ASSERT_EQ(SiguienteBusqueda(*p, Pide(c, 2), e2).eEstado, EstadoBusqueda::Completa);
      ASSERT_EQ(Direcciones(e), quedan) << "step " << paso;
      ASSERT_EQ(Direcciones(e2), quedan) << "step " << paso;
      ASSERT_EQ(e.GetCuenta(), quedan.size());
      for (std::size_t i = 0; i < quedan.size(); i += 7) EXPECT_EQ(e.GetDireccion(i), quedan[i]);
      lista = quedan;
    }
  }
}

// Whole pieces where no byte changed are decided at once: kept by "unchanged", dropped
// by the other forms that look only at whether bytes changed; the piece with a change is
// decided window by window.
TEST(Comparada, PiezasSinNingunCambio) {
  constexpr DWORD kA = 0x00400000, kB = 0x00500000, kTam = 0x3000;
  constexpr DWORD kSitio = kA + 0x777;
  const struct Caso {
    Forma eForma;
    std::int32_t nAhora;  // the value at kSitio was 5
    bool bQuedaElSitio;
    bool bQuedaB;  // the untouched region
  } casos[] = {
      {Forma::SinCambio, 5, true, true}, {Forma::SinCambio, 6, false, true},
      {Forma::Cambiado, 6, true, false}, {Forma::Mayor, 6, true, false},
      {Forma::Menor, 4, true, false},    {Forma::Menor, 6, false, false},
  };
  for (const Caso& caso : casos) {
    for (int nHilos : {1, 2}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(caso.eForma) << " to " << caso.nAhora
                                      << ", " << nHilos << " threads");
      CServiciosSimulados sim;
      sim.AnadeProceso(kPid, "GAME");
      sim.AnadeRegion(kPid, kA, kTam);
      sim.AnadeRegion(kPid, kB, kTam);
      sim.EscribeDato(kPid, kSitio, std::int32_t{5});
      auto p = AbreCerrado(sim, kPid);
      PeticionBusqueda par = Desconocida('4', false);
      par.nHilos = nHilos;
      CEncontradas e;
      ASSERT_EQ(PrimeraBusqueda(*p, par, e).eEstado, EstadoBusqueda::Completa);
      sim.EscribeDato(kPid, kSitio, caso.nAhora);
      ASSERT_EQ(SiguienteBusqueda(*p, Pide(Crea(caso.eForma, '4', false), nHilos), e).eEstado,
                EstadoBusqueda::Completa);
      const std::vector<QWORD> quedan = Direcciones(e);
      EXPECT_EQ(std::count(quedan.begin(), quedan.end(), kSitio), caso.bQuedaElSitio ? 1 : 0);
      const auto nEnB =
          std::count_if(quedan.begin(), quedan.end(), [](QWORD dw) { return dw >= kB; });
      EXPECT_EQ(nEnB, caso.bQuedaB ? kTam - 3 : 0);
      EXPECT_EQ(e.GetCuenta(), quedan.size());
    }
  }
}

}  // namespace
