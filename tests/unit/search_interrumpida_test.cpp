// A target that ends, or loses memory, while a search runs: a first search finishes with
// what it could read before; a next search drops what it can no longer read, or, when the
// target ended, keeps the candidates it had.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "search/busqueda.h"
#include "unit/search_comun.h"

namespace {

constexpr DWORD kPid = 7;
constexpr DWORD kValor = 0x13572468;
constexpr DWORD kRegiones[] = {0x00400000, 0x00500000, 0x00600000};
constexpr DWORD kTamano = 3 * 65536;  // several chunks per region

struct Caso {
  const char* pszNombre;
  std::function<void(CServiciosSimulados&)> golpe;  // after the first region is done
  EstadoBusqueda eSiguiente;                        // of a next search after the blow
  std::size_t nQuedanSiguiente;                     // its candidates after it
};

class BusquedaInterrumpida : public ::testing::TestWithParam<Caso> {
 protected:
  void SetUp() override {
    m_Sim.AnadeProceso(kPid, "GAME");
    for (DWORD dwBase : kRegiones) {
      m_Sim.AnadeRegion(kPid, dwBase, kTamano);
      for (DWORD dwDesplazamiento : {DWORD{16}, DWORD{70000}, kTamano - 4})
        m_Sim.EscribeDato(kPid, dwBase + dwDesplazamiento, kValor);
    }
  }
  // One thread, so the blow falls at a known point of the walk.
  PeticionBusqueda Parametros() const { return PideValor(&m_dwValor, 4, '4', 0, 1); }
  CServiciosSimulados m_Sim;
  const DWORD m_dwValor = kValor;
};

TEST_P(BusquedaInterrumpida, PrimeraGuardaLoLeidoAntes) {
  auto pProceso = m_Sim.OpenProcess(PROCESS_ALL_ACCESS, 0, kPid);
  ASSERT_TRUE(pProceso);
  const PeticionBusqueda par = Parametros();
  bool bHecho = false;
  CEncontradas e;
  const ResultadoBusqueda r = PrimeraBusqueda(*pProceso, par, e, [&](int, std::size_t nCandidatos) {
    if (!bHecho && nCandidatos > 0) {
      GetParam().golpe(m_Sim);
      bHecho = true;
    }
  });
  EXPECT_EQ(r.eEstado, EstadoBusqueda::Completa);
  const std::vector<QWORD> esperadas = {kRegiones[0] + 16, kRegiones[0] + 70000,
                                        kRegiones[0] + kTamano - 4};
  EXPECT_EQ(Direcciones(e), esperadas);
}

TEST_P(BusquedaInterrumpida, SiguienteDescartaLoQueYaNoSeLee) {
  auto pProceso = m_Sim.OpenProcess(PROCESS_ALL_ACCESS, 0, kPid);
  ASSERT_TRUE(pProceso);
  const PeticionBusqueda par = Parametros();
  CEncontradas e;
  PrimeraBusqueda(*pProceso, par, e);
  ASSERT_EQ(e.GetCuenta(), 9u);

  const std::vector<QWORD> antes = Direcciones(e);
  GetParam().golpe(m_Sim);
  const ResultadoBusqueda r = SiguienteBusqueda(*pProceso, par, e);
  EXPECT_EQ(r.eEstado, GetParam().eSiguiente);
  EXPECT_EQ(r.bTerminado, GetParam().eSiguiente == EstadoBusqueda::Terminado);
  EXPECT_EQ(e.GetCuenta(), GetParam().nQuedanSiguiente);
  if (r.eEstado == EstadoBusqueda::Terminado) {
    EXPECT_EQ(Direcciones(e), antes);
  } else {
    for (QWORD dw : Direcciones(e)) EXPECT_LT(dw, kRegiones[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, BusquedaInterrumpida,
    ::testing::Values(Caso{"TerminaElProceso",
                           [](CServiciosSimulados& sim) { sim.Desaparece(kPid); },
                           EstadoBusqueda::Terminado, 9},
                      Caso{"PierdeLaMemoria",
                           [](CServiciosSimulados& sim) {
                             sim.FallaLectura(kPid, kRegiones[1],
                                              std::uint64_t{kRegiones[2]} + kTamano);
                           },
                           EstadoBusqueda::Completa, 3}),
    [](const auto& info) { return std::string(info.param.pszNombre); });

}  // namespace
