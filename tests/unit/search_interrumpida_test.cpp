// A target that ends, or loses memory, while a search runs: the search finishes with what
// it could read before, and nothing read afterwards counts.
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
  std::size_t nQuedanSiguiente;                     // survivors of a next search after the blow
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

  GetParam().golpe(m_Sim);
  EXPECT_EQ(SiguienteBusqueda(*pProceso, par, e).eEstado, EstadoBusqueda::Completa);
  EXPECT_EQ(e.GetCuenta(), GetParam().nQuedanSiguiente);
  for (QWORD dw : Direcciones(e)) EXPECT_LT(dw, kRegiones[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, BusquedaInterrumpida,
    ::testing::Values(Caso{"TerminaElProceso",
                           [](CServiciosSimulados& sim) { sim.Desaparece(kPid); }, 0},
                      Caso{"PierdeLaMemoria",
                           [](CServiciosSimulados& sim) {
                             sim.FallaLectura(kPid, kRegiones[1],
                                              std::uint64_t{kRegiones[2]} + kTamano);
                           },
                           3}),
    [](const auto& info) { return std::string(info.param.pszNombre); });

}  // namespace
