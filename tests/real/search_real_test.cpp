// The running practice target killed in the middle of a scan: the search returns with
// nothing read after the kill, and the next search drops everything.
#include <gtest/gtest.h>

#include <memory>

#include "practica.h"
#include "process/services.h"
#include "process/services_linux.h"
#include "search/busqueda.h"

namespace {

class BusquedaReal : public ::testing::TestWithParam<int> {};

TEST_P(BusquedaReal, DestinoMuertoDuranteLaPrimera) {
  CPractica practica({"--big", "64"});
  const DWORD dwPlanta = practica.Var("plant").dwDireccion;
  auto pProceso = ServiciosLinux().OpenProcess(
      PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE, 0, practica.Pid());
  ASSERT_TRUE(pProceso);

  const DWORD dwValor = 219540062;
  ParametrosPrimera par;
  par.pValor = reinterpret_cast<const BYTE*>(&dwValor);
  par.nHilos = GetParam();
  par.rango = {0x00400000, 0x7FFFFFFF};
  CEncontradas e;
  bool bMuerto = false;
  // The first region reported lies below the practice pages and the big region.
  const ResultadoBusqueda r = PrimeraBusqueda(*pProceso, par, e, [&](int, std::size_t) {
    if (!bMuerto) practica.Termina();
    bMuerto = true;
  });
  ASSERT_TRUE(bMuerto);
  EXPECT_EQ(r.eEstado, EstadoBusqueda::Completa);
  // One thread reads nothing after the kill; a second one may have read its half first.
  if (GetParam() == 1) EXPECT_EQ(e.GetCuenta(), 0u);
  e.ParaCada([&](DWORD dw) { EXPECT_EQ(dw, dwPlanta); });

  e.BorraTodas();
  e.Anade(dwPlanta);
  ParametrosSiguiente sig;
  sig.pValor = par.pValor;
  sig.nHilos = GetParam();
  SiguienteBusqueda(*pProceso, sig, e);
  EXPECT_EQ(e.GetCuenta(), 0u);
  EXPECT_FALSE(ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, practica.Pid()));
}

INSTANTIATE_TEST_SUITE_P(Hilos, BusquedaReal, ::testing::Values(1, 2));

}  // namespace
