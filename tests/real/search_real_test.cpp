// Searches on the running practice target: killed in the middle of a scan, the search
// returns with nothing read after the kill and the next search drops everything; millions
// of candidates narrowed by bytes written into it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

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
  PeticionBusqueda par;
  std::memcpy(par.criterio.valor, &dwValor, sizeof dwValor);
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
  e.ParaCada([&](QWORD qw) { EXPECT_EQ(qw, dwPlanta); });

  e.BorraTodas();
  e.Anade(dwPlanta);
  SiguienteBusqueda(*pProceso, par, e);
  EXPECT_EQ(e.GetCuenta(), 0u);
  EXPECT_FALSE(ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, practica.Pid()));
}

// Millions of candidates on a running target: a search for 0 over its zeros (kept as
// runs) and an unknown start there (a copy); bytes written into the target are what
// "changed" finds; after the target dies, a next search drops everything.
TEST_P(BusquedaReal, MillonesDeCandidatasYDestinoMuerto) {
  for (bool bDesconocida : {false, true}) {
    SCOPED_TRACE(bDesconocida ? "unknown start" : "search for 0");
    CPractica practica({"--zeros", "24"});
    const CPractica::Region ceros = practica.GetRegion("zeros");
    auto pProceso = ServiciosLinux().OpenProcess(
        PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE, 0, practica.Pid());
    ASSERT_TRUE(pProceso);
    const RangoBusqueda rango{ceros.dwBase, ceros.dwBase};
    CEncontradas e;
    // A search for the byte 0, or for an unknown byte.
    PeticionBusqueda par;
    par.criterio.eForma = bDesconocida ? Forma::Desconocido : Forma::Numero;
    par.criterio.cTipo = '1';
    par.criterio.nTamano = 1;
    par.rango = rango;
    par.nHilos = GetParam();
    ASSERT_EQ(PrimeraBusqueda(*pProceso, par, e).eEstado, EstadoBusqueda::Completa);
    EXPECT_EQ(e.TieneSeries(), !bDesconocida);
    ASSERT_EQ(e.GetCuenta(), ceros.dwTamano);

    Criterio& criterio = par.criterio;
    criterio.eForma = Forma::SinCambio;
    ASSERT_EQ(SiguienteBusqueda(*pProceso, par, e).eEstado, EstadoBusqueda::Completa);
    EXPECT_EQ(e.GetCuenta(), ceros.dwTamano);
    const BYTE cCinco = 5;
    const DWORD cambios[] = {ceros.dwBase + 100, ceros.dwBase + ceros.dwTamano - 1};
    for (DWORD dw : cambios) ASSERT_TRUE(pProceso->WriteProcessMemory(dw, &cCinco, 1));
    criterio.eForma = Forma::Cambiado;
    ASSERT_EQ(SiguienteBusqueda(*pProceso, par, e).eEstado, EstadoBusqueda::Completa);
    std::vector<QWORD> quedan;
    e.ParaCada([&](QWORD qw) { quedan.push_back(qw); });
    EXPECT_EQ(quedan, (std::vector<QWORD>{cambios[0], cambios[1]}));

    practica.Termina();
    criterio.eForma = Forma::SinCambio;
    EXPECT_EQ(SiguienteBusqueda(*pProceso, par, e).eEstado, EstadoBusqueda::Completa);
    EXPECT_TRUE(e.IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Hilos, BusquedaReal, ::testing::Values(1, 2));

}  // namespace
