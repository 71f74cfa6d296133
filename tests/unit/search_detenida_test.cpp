// Searches stopped on the way, by the caller (cancel) or by the target's end: a next search
// leaves the candidates exactly as they were, a cancelled first search leaves none.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "search/busqueda.h"
#include "unit/search_comun.h"

namespace {

constexpr DWORD kPid = 9;
constexpr DWORD kBase = 0x00400000;
constexpr DWORD kRegion = 2 << 20;
constexpr int kRegiones = 4;
constexpr DWORD kPaso = 1024;  // one candidate per KiB: reads cover many at a time
constexpr DWORD kValor = 0x2468ACE0;

// The ways a next search runs, each reached by what the store holds and the form asked.
enum class Via { EnSitio, Lista, Copia };

struct Caso {
  const char* pszNombre;
  Via eVia;
  int nHilos;
  bool bMuere;  // the target ends, rather than the caller cancelling
};

// Memory with kValor every kPaso bytes in kRegiones regions.
void Monta(CServiciosSimulados& sim) {
  sim.AnadeProceso(kPid, "GAME");
  for (int r = 0; r < kRegiones; ++r) {
    const DWORD dwRegion = kBase + static_cast<DWORD>(r) * (kRegion + 0x10000);
    sim.AnadeRegion(kPid, dwRegion, kRegion);
    for (DWORD o = 0; o < kRegion; o += kPaso) sim.EscribeDato(kPid, dwRegion + o, kValor);
  }
}

// Every other value goes one up.
void Cambia(CServiciosSimulados& sim, DWORD dwMas = 1) {
  for (int r = 0; r < kRegiones; ++r) {
    const DWORD dwRegion = kBase + static_cast<DWORD>(r) * (kRegion + 0x10000);
    for (DWORD o = 0; o < kRegion; o += 2 * kPaso)
      sim.EscribeDato(kPid, dwRegion + o, static_cast<DWORD>(kValor + dwMas));
  }
}

PeticionBusqueda PideForma(Forma eForma, DWORD dwValor, int nHilos) {
  PeticionBusqueda p = PideValor(&dwValor, 4, '4', 0, nHilos);
  p.criterio.eForma = eForma;
  return p;
}

// The first search that gives the way its store, and the next search that takes it.
PeticionBusqueda Primera(Via eVia, int nHilos) {
  return eVia == Via::Copia ? PideForma(Forma::Desconocido, 0, nHilos)
                            : PideForma(Forma::Numero, kValor, nHilos);
}
PeticionBusqueda Siguiente(Via eVia, int nHilos) {
  switch (eVia) {
    case Via::EnSitio:
      return PideForma(Forma::Numero, kValor + 1, nHilos);
    case Via::Lista:
      return PideForma(Forma::Mayor, 0, nHilos);
    case Via::Copia:
      break;
  }
  return PideForma(Forma::Cambiado, 0, nHilos);
}

// A target after the first search of the way, its memory changed for the next one.
struct Montaje {
  CServiciosSimulados sim;
  std::unique_ptr<CProceso> pProceso;
  CEncontradas e;
  explicit Montaje(const Caso& caso) {
    Monta(sim);
    pProceso = sim.OpenProcess(PROCESS_ALL_ACCESS, 0, kPid);
    PrimeraBusqueda(*pProceso, Primera(caso.eVia, caso.nHilos), e);
    Cambia(sim);
  }
};

// Read calls a complete next search of the way makes.
int LecturasDeSiguiente(const Caso& caso) {
  Montaje m(caso);
  std::atomic<int> nLecturas{0};
  m.sim.AlLeer([&](int) { ++nLecturas; });
  SiguienteBusqueda(*m.pProceso, Siguiente(caso.eVia, caso.nHilos), m.e);
  m.sim.AlLeer(nullptr);
  return nLecturas.load();
}

class BusquedaDetenida : public ::testing::TestWithParam<Caso> {};

TEST_P(BusquedaDetenida, SiguienteDejaLasCandidatasComoEstaban) {
  const Caso& caso = GetParam();
  const int nTotal = LecturasDeSiguiente(caso);
  ASSERT_GE(nTotal, 8);
  for (int k : {1, 2, nTotal / 2, nTotal}) {
    SCOPED_TRACE("stopped at read " + std::to_string(k) + " of " + std::to_string(nTotal));
    Montaje m(caso);
    ASSERT_GT(m.e.GetCuenta(), 1000u);
    CEncontradas antes;
    ASSERT_TRUE(antes.Duplica(m.e));
    std::atomic<bool> bCancelar{false};
    m.sim.AlLeer([&](int nLectura) {
      if (nLectura != k) return;
      if (caso.bMuere)
        m.sim.Termina(kPid);
      else
        bCancelar = true;
    });
    PeticionBusqueda par = Siguiente(caso.eVia, caso.nHilos);
    par.pCancelar = &bCancelar;
    CEncontradas anterior;
    const ResultadoBusqueda r = SiguienteBusqueda(*m.pProceso, par, m.e, nullptr, &anterior);
    m.sim.AlLeer(nullptr);
    EXPECT_EQ(r.eEstado, caso.bMuere ? EstadoBusqueda::Terminado : EstadoBusqueda::Cancelada);
    EXPECT_EQ(r.bTerminado, caso.bMuere);
    EXPECT_FALSE(r.bAnterior);
    EXPECT_EQ(r.nCandidatos, antes.GetCuenta());
    EXPECT_EQ(Direcciones(m.e), Direcciones(antes));
    EXPECT_EQ(m.e.PrevioUnico(), antes.PrevioUnico());
    EXPECT_EQ(m.e.TieneSegmentos(), antes.TieneSegmentos());
    if (caso.bMuere) continue;

    // The previous bytes are those before too: the same next search on both gives the same.
    Cambia(m.sim, 2);
    const PeticionBusqueda otra = PideForma(Forma::Cambiado, 0, caso.nHilos);
    SiguienteBusqueda(*m.pProceso, otra, m.e);
    SiguienteBusqueda(*m.pProceso, otra, antes);
    EXPECT_EQ(Direcciones(m.e), Direcciones(antes));
  }
}

// Run to its end, the search hands back the store it replaced, no bigger than it was.
TEST_P(BusquedaDetenida, CompletaDevuelveLaAnterior) {
  const Caso& caso = GetParam();
  if (caso.bMuere) GTEST_SKIP() << "one run per way and thread count is enough";
  Montaje m(caso);
  CEncontradas antes;
  ASSERT_TRUE(antes.Duplica(m.e));
  const std::size_t nBytes = m.e.GetBytes();
  CEncontradas anterior;
  const ResultadoBusqueda r =
      SiguienteBusqueda(*m.pProceso, Siguiente(caso.eVia, caso.nHilos), m.e, nullptr, &anterior);
  EXPECT_EQ(r.eEstado, EstadoBusqueda::Completa);
  EXPECT_FALSE(r.bTerminado);
  ASSERT_TRUE(r.bAnterior);
  EXPECT_LT(m.e.GetCuenta(), antes.GetCuenta());
  EXPECT_EQ(Direcciones(anterior), Direcciones(antes));
  EXPECT_LE(anterior.GetBytes(), nBytes);
}

INSTANTIATE_TEST_SUITE_P(Casos, BusquedaDetenida,
                         ::testing::Values(Caso{"EnSitio1Cancela", Via::EnSitio, 1, false},
                                           Caso{"EnSitio2Cancela", Via::EnSitio, 2, false},
                                           Caso{"EnSitio2Muere", Via::EnSitio, 2, true},
                                           Caso{"Lista1Cancela", Via::Lista, 1, false},
                                           Caso{"Lista2Cancela", Via::Lista, 2, false},
                                           Caso{"Lista1Muere", Via::Lista, 1, true},
                                           Caso{"Copia1Cancela", Via::Copia, 1, false},
                                           Caso{"Copia2Cancela", Via::Copia, 2, false},
                                           Caso{"Copia2Muere", Via::Copia, 2, true}),
                         [](const auto& info) { return std::string(info.param.pszNombre); });

// Without memory for a copy of the store, filtering in place is not stopped: it runs to the
// end, which a target that ended makes empty.
TEST(BusquedaDetenidaSinCopia, CorreHastaElFinal) {
  for (Via eVia : {Via::EnSitio}) {
    PeticionBusqueda par = Siguiente(eVia, 2);
    par.nPresupuesto = 0;
    {
      Montaje m(Caso{"", eVia, 2, false});
      const std::size_t nAntes = m.e.GetCuenta();
      std::atomic<bool> bCancelar{true};
      par.pCancelar = &bCancelar;
      const ResultadoBusqueda r = SiguienteBusqueda(*m.pProceso, par, m.e);
      EXPECT_EQ(r.eEstado, EstadoBusqueda::Completa);
      EXPECT_GT(m.e.GetCuenta(), 0u);
      EXPECT_LT(m.e.GetCuenta(), nAntes);
      par.pCancelar = nullptr;
    }
    Montaje m(Caso{"", eVia, 2, false});
    m.sim.Termina(kPid);
    const ResultadoBusqueda r = SiguienteBusqueda(*m.pProceso, par, m.e);
    EXPECT_EQ(r.eEstado, EstadoBusqueda::Completa);
    EXPECT_TRUE(r.bTerminado);
    EXPECT_EQ(m.e.GetCuenta(), 0u);
  }
}

// A comparison over a copy builds its new store beside the old one, so it stops even when
// the budget holds no more than the old store.
TEST(BusquedaDetenidaSinCopia, LaCopiaSeDetieneIgual) {
  PeticionBusqueda par = Siguiente(Via::Copia, 2);
  par.nPresupuesto = 0;
  Montaje m(Caso{"", Via::Copia, 2, false});
  const std::vector<QWORD> antes = Direcciones(m.e);
  std::atomic<bool> bCancelar{true};
  par.pCancelar = &bCancelar;
  const ResultadoBusqueda r = SiguienteBusqueda(*m.pProceso, par, m.e);
  EXPECT_EQ(r.eEstado, EstadoBusqueda::Cancelada);
  EXPECT_EQ(Direcciones(m.e), antes);
}

// A target already gone when the next search starts: nothing changes.
TEST(BusquedaDetenidaSinCopia, ObjetivoYaTerminado) {
  for (Via eVia : {Via::EnSitio, Via::Lista, Via::Copia}) {
    Montaje m(Caso{"", eVia, 2, false});
    const std::vector<QWORD> antes = Direcciones(m.e);
    m.sim.Termina(kPid);
    const ResultadoBusqueda r = SiguienteBusqueda(*m.pProceso, Siguiente(eVia, 2), m.e);
    EXPECT_EQ(r.eEstado, EstadoBusqueda::Terminado);
    EXPECT_EQ(Direcciones(m.e), antes);
  }
}

struct CasoPrimera {
  const char* pszNombre;
  Forma eForma;
  int nHilos;
};

class PrimeraCancelada : public ::testing::TestWithParam<CasoPrimera> {};

TEST_P(PrimeraCancelada, NoDejaCandidatas) {
  const CasoPrimera& caso = GetParam();
  CServiciosSimulados sim;
  Monta(sim);
  auto pProceso = sim.OpenProcess(PROCESS_ALL_ACCESS, 0, kPid);
  const PeticionBusqueda base = PideForma(caso.eForma, kValor, caso.nHilos);
  std::atomic<int> nTotal{0};
  sim.AlLeer([&](int) { ++nTotal; });
  CEncontradas e;
  PrimeraBusqueda(*pProceso, base, e);
  ASSERT_GT(e.GetCuenta(), 0u);
  ASSERT_GE(nTotal.load(), 4);
  for (int k : {1, nTotal.load() / 2, nTotal.load()}) {
    SCOPED_TRACE("cancelled at read " + std::to_string(k));
    std::atomic<bool> bCancelar{false};
    sim.AlLeer([&](int nLectura) {
      if (nLectura == k) bCancelar = true;
    });
    PeticionBusqueda par = base;
    par.pCancelar = &bCancelar;
    const ResultadoBusqueda r = PrimeraBusqueda(*pProceso, par, e);
    EXPECT_EQ(r.eEstado, EstadoBusqueda::Cancelada);
    EXPECT_EQ(r.nCandidatos, 0u);
    EXPECT_TRUE(e.IsEmpty());
  }
  sim.AlLeer(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Casos, PrimeraCancelada,
                         ::testing::Values(CasoPrimera{"Valor1", Forma::Numero, 1},
                                           CasoPrimera{"Valor2", Forma::Numero, 2},
                                           CasoPrimera{"Desconocido1", Forma::Desconocido, 1},
                                           CasoPrimera{"Desconocido2", Forma::Desconocido, 2}),
                         [](const auto& info) { return std::string(info.param.pszNombre); });

}  // namespace
