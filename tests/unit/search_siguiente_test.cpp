#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "search/busqueda.h"
#include "unit/search_comun.h"

namespace {

constexpr DWORD kPid = 7;
constexpr DWORD R = 0x00400000;

struct Resultado {
  std::vector<QWORD> quedan;
  std::vector<std::pair<std::size_t, std::size_t>> progreso;
};

Resultado Siguiente(CProceso& p, const std::vector<QWORD>& candidatas, std::uint64_t qwValor, int n,
                    BOOL bInvertir, int nHilos) {
  CEncontradas e;
  for (QWORD dw : candidatas) e.Anade(dw);
  Resultado res;
  const ResultadoBusqueda r =
      SiguienteBusqueda(p, PideValor(&qwValor, n, '4', bInvertir, nHilos), e,
                        [&](std::size_t k, std::size_t s) { res.progreso.emplace_back(k, s); });
  EXPECT_EQ(r.nCandidatos, e.GetCuenta());
  res.quedan = Direcciones(e);
  return res;
}

// After a first search for 100 and a change of some places to 99, the next search for
// 99 keeps exactly the changed places, in order; unreadable ones drop.
TEST(SiguienteBusqueda, GuardaLasQueCambiaronEnOrden) {
  struct Caso {
    const char* szNombre;
    std::vector<QWORD> fallos;  // one unreadable byte at each
    std::vector<QWORD> esperadas;
  };
  const std::vector<Caso> casos = {
      {"all readable", {}, {R + 0x10, R + 0x103, R + 0x2000, R + 0x20000}},
      {"unreadable byte in a run of candidates", {R + 0x104}, {R + 0x10, R + 0x2000, R + 0x20000}},
      {"unreadable lone candidate", {R + 0x20002}, {R + 0x10, R + 0x103, R + 0x2000}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.szNombre);
    CServiciosSimulados sim;
    sim.AnadeProceso(kPid, "GAME");
    sim.AnadeRegion(kPid, R, 0x30000);
    std::vector<QWORD> candidatas;
    for (DWORD dw = R; dw < R + 0x3000; dw += 0x10 + (dw & 0x7)) candidatas.push_back(dw);
    for (QWORD dw : {R + 0x103, R + 0x20000}) candidatas.push_back(dw);
    std::sort(candidatas.begin(), candidatas.end());
    for (QWORD dw : candidatas) sim.EscribeDato<DWORD>(kPid, dw, 100);
    for (QWORD dw : {R + 0x10, R + 0x103, R + 0x2000, R + 0x20000})
      sim.EscribeDato<DWORD>(kPid, dw, 99);
    for (QWORD dw : c.fallos) sim.FallaLectura(kPid, dw, dw + 1);
    auto p = AbreCerrado(sim, kPid);
    for (int nHilos : {1, 2})
      EXPECT_EQ(Siguiente(*p, candidatas, 99, 4, 0, nHilos).quedan, c.esperadas);
  }
}

TEST(SiguienteBusqueda, InvertidaComparaLosBytesLeidosAlReves) {
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, R, 0x1000);
  sim.Escribe(kPid, R + 0x10, {0x00, 0x00, 0x00, 0x63});  // 99 stored most significant first
  sim.EscribeDato<DWORD>(kPid, R + 0x20, 99);
  auto p = AbreCerrado(sim, kPid);
  EXPECT_EQ(Siguiente(*p, {R + 0x10, R + 0x20}, 99, 4, 1, 1).quedan, std::vector<QWORD>{R + 0x10});
  EXPECT_EQ(Siguiente(*p, {R + 0x10, R + 0x20}, 99, 4, 0, 1).quedan, std::vector<QWORD>{R + 0x20});
}

// A target that has ended: the search says so and keeps the candidates it had.
TEST(SiguienteBusqueda, ProcesoDesaparecidoLasConserva) {
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, R, 0x10000);
  auto p = AbreCerrado(sim, kPid);
  sim.Desaparece(kPid);
  std::vector<QWORD> candidatas;
  for (DWORD dw = R; dw < R + 0x10000; dw += 4) candidatas.push_back(dw);
  CEncontradas e;
  for (QWORD dw : candidatas) e.Anade(dw);
  const DWORD dwValor = 0;
  const ResultadoBusqueda r = SiguienteBusqueda(*p, PideValor(&dwValor, 4, '4', 0, 2), e);
  EXPECT_EQ(r.eEstado, EstadoBusqueda::Terminado);
  EXPECT_TRUE(r.bTerminado);
  EXPECT_EQ(Direcciones(e), candidatas);
}

// Random candidates over random memory with unreadable spots: every thread count gives
// what one read per candidate gives, and progress only grows up to the totals.
TEST(SiguienteBusqueda, ComoLecturasUnaAUnaAlAzar) {
  std::mt19937 rng(99);
  for (int nVuelta = 0; nVuelta < 8; ++nVuelta) {
    SCOPED_TRACE(nVuelta);
    const int n = std::array<int, 4>{1, 2, 4, 8}[static_cast<std::size_t>(nVuelta % 4)];
    CServiciosSimulados sim;
    sim.AnadeProceso(kPid, "GAME");
    sim.AnadeRegion(kPid, R, 0x40000);
    sim.AnadeRegion(kPid, R + 0x41000, 0x40000);
    std::vector<BYTE> bytes(0x40000);
    for (DWORD base : {R, R + 0x41000}) {
      for (auto& b : bytes) b = (rng() % 4) ? 0xAA : 0xBB;
      sim.Escribe(kPid, base, bytes);
    }
    for (int f = 0; f < 20; ++f) {
      const DWORD dw = R + rng() % 0x81000;
      sim.FallaLectura(kPid, dw, dw + 1 + rng() % 64);
    }
    // Dense runs and lone candidates, including ones in the gap and past the end.
    std::vector<QWORD> candidatas;
    for (DWORD dw = R - 0x10; dw < R + 0x82000;) {
      candidatas.push_back(dw);
      dw += (rng() % 64) ? 1 + rng() % 6 : 1 + rng() % 3000;
    }
    std::uint64_t qwValor = 0;
    for (int i = 0; i < n; ++i) qwValor |= std::uint64_t{(rng() % 4) ? 0xAAu : 0xBBu} << (8 * i);
    const BOOL bInvertir = static_cast<BOOL>(nVuelta % 3 == 0);

    auto p = AbreCerrado(sim, kPid);
    std::vector<QWORD> esperadas;
    for (QWORD dw : candidatas) {
      BYTE b[8];
      if (!p->ReadProcessMemory(dw, b, static_cast<std::size_t>(n))) continue;
      if (bInvertir) std::reverse(b, b + n);
      if (std::memcmp(b, &qwValor, static_cast<std::size_t>(n)) == 0) esperadas.push_back(dw);
    }
    for (int nHilos : {1, 2, 3}) {
      const Resultado r = Siguiente(*p, candidatas, qwValor, n, bInvertir, nHilos);
      EXPECT_EQ(r.quedan, esperadas) << "threads " << nHilos;
      ASSERT_FALSE(r.progreso.empty());
      EXPECT_EQ(r.progreso.back(), std::make_pair(candidatas.size(), esperadas.size()));
      EXPECT_TRUE(std::is_sorted(r.progreso.begin(), r.progreso.end()));
    }
    // Out of order (never from a search, but kept in their order all the same).
    std::reverse(candidatas.begin(), candidatas.end());
    std::reverse(esperadas.begin(), esperadas.end());
    EXPECT_EQ(Siguiente(*p, candidatas, qwValor, n, bInvertir, 2).quedan, esperadas);
  }
}

// Huge dense results of a first search are kept as runs: the next search for a value
// and a comparison with the previous value both see exactly the addresses a plain list
// holds, on one thread and on two (each thread's part runs past its first array blocks).
TEST(SiguienteBusqueda, TrasUnaPrimeraDensa) {
  constexpr std::size_t kTam =
      2 * (CEncontradas::kBloquesSinSeries + 2) * CEncontradas::kBloque * 4 / 3 + 12345;
  std::mt19937 azar(5);
  std::vector<BYTE> bytes(kTam, 7);
  // Holes in the dense part, and a sparse tail.
  for (int k = 0; k < 300; ++k) bytes[azar() % (kTam * 3 / 4)] = 1;
  for (std::size_t i = kTam * 3 / 4; i < kTam; ++i) bytes[i] = azar() % 50 == 0 ? 7 : 2;
  for (int nHilos : {1, 2}) {
    SCOPED_TRACE(nHilos);
    CServiciosSimulados sim;
    sim.AnadeProceso(kPid, "GAME");
    sim.AnadeRegion(kPid, R, kTam);
    sim.Escribe(kPid, R, bytes);
    auto p = AbreCerrado(sim, kPid);
    const BYTE cSiete = 7;
    const PeticionBusqueda par = PideValor(&cSiete, 1, '1', 0, nHilos);
    std::vector<QWORD> sietes;
    for (std::size_t i = 0; i < kTam; ++i)
      if (bytes[i] == 7) sietes.push_back(static_cast<DWORD>(R + i));
    CEncontradas e, c;
    ASSERT_EQ(PrimeraBusqueda(*p, par, e).eEstado, EstadoBusqueda::Completa);
    ASSERT_EQ(PrimeraBusqueda(*p, par, c).eEstado, EstadoBusqueda::Completa);
    ASSERT_EQ(Direcciones(e), sietes);
    EXPECT_LT(e.GetBytes(), sietes.size() * sizeof(DWORD) * 3 / 4);
    for (std::size_t i = 0; i < sietes.size(); i += 997) ASSERT_EQ(e.GetDireccion(i), sietes[i]);

    // Some change to 9, some to 8; the exact next search keeps the rest, "increased" just
    // those, each with its own new value: the 8s that then become 9 increase again.
    std::vector<QWORD> siguen, suben, ochos;
    for (std::size_t i = 0; i < sietes.size(); ++i) {
      if (i % 1001 == 5 || i % 1001 == 6) {
        sim.Escribe(kPid, sietes[i], {static_cast<BYTE>(i % 1001 == 5 ? 9 : 8)});
        suben.push_back(sietes[i]);
        if (i % 1001 == 6) ochos.push_back(sietes[i]);
      } else {
        siguen.push_back(sietes[i]);
      }
    }
    ASSERT_EQ(SiguienteBusqueda(*p, par, e).eEstado, EstadoBusqueda::Completa);
    EXPECT_EQ(Direcciones(e), siguen);
    EXPECT_EQ(e.GetCuenta(), siguen.size());
    Criterio mayor;
    mayor.eForma = Forma::Mayor;
    mayor.cTipo = '1';
    mayor.nTamano = 1;
    ASSERT_EQ(SiguienteBusqueda(*p, Pide(mayor, nHilos), c).eEstado, EstadoBusqueda::Completa);
    EXPECT_EQ(Direcciones(c), suben);
    for (QWORD dw : ochos) sim.Escribe(kPid, dw, {9});
    ASSERT_EQ(SiguienteBusqueda(*p, Pide(mayor, nHilos), c).eEstado, EstadoBusqueda::Completa);
    EXPECT_EQ(Direcciones(c), ochos);
  }
}

}  // namespace
