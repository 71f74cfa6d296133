// Searches on the running practice target: killed in the middle of a scan, the first
// search returns with nothing read after the kill, and a next search says the target ended
// and keeps the candidates it had; millions of candidates narrowed by bytes written into it.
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
  const ResultadoBusqueda rSiguiente = SiguienteBusqueda(*pProceso, par, e);
  EXPECT_EQ(rSiguiente.eEstado, EstadoBusqueda::Terminado);
  EXPECT_TRUE(rSiguiente.bTerminado);
  EXPECT_EQ(e.GetCuenta(), 1u);
  EXPECT_FALSE(ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, practica.Pid()));
}

// Millions of candidates on a running target: a search for 0 over its zeros (kept as
// runs) and an unknown start there (a copy); bytes written into the target are what
// "changed" finds; after the target dies, a next search says so and keeps them.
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
    EXPECT_EQ(SiguienteBusqueda(*pProceso, par, e).eEstado, EstadoBusqueda::Terminado);
    quedan.clear();
    e.ParaCada([&](QWORD qw) { quedan.push_back(qw); });
    EXPECT_EQ(quedan, (std::vector<QWORD>{cambios[0], cambios[1]}));
  }
}

// The target is killed while a next search runs over millions of candidates (runs, a
// copy, arrays in place), or left a zombie: the search says the target ended, and the
// candidates are exactly those before it.
TEST_P(BusquedaReal, DestinoMuertoDuranteLaSiguiente) {
  const struct Caso {
    const char* pszNombre;
    Forma ePrimera;
    int nTamano;
    bool bZombi;
  } casos[] = {
      {"runs", Forma::Numero, 1, false},
      {"copy", Forma::Desconocido, 1, true},
      {"arrays", Forma::Numero, 4, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    CPractica practica({"--zeros", "64"});
    const CPractica::Region ceros = practica.GetRegion("zeros");
    auto pProceso = ServiciosLinux().OpenProcess(
        PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE, 0, practica.Pid());
    ASSERT_TRUE(pProceso);
    PeticionBusqueda par;
    par.criterio.eForma = caso.ePrimera;
    par.criterio.cTipo = caso.nTamano == 1 ? '1' : '4';
    par.criterio.nTamano = caso.nTamano;
    par.rango = {ceros.dwBase, ceros.dwBase};
    par.nHilos = GetParam();
    CEncontradas e;
    ASSERT_EQ(PrimeraBusqueda(*pProceso, par, e).eEstado, EstadoBusqueda::Completa);
    if (caso.nTamano == 4) {
      // Arrays: every 4th address of the zeros, one value for all.
      CEncontradas cada4;
      cada4.Reinicia('4', 0);
      for (std::size_t i = 0; i < ceros.dwTamano; i += 4096) cada4.Anade(ceros.dwBase + i);
      e = std::move(cada4);
    }
    CEncontradas antes;
    ASSERT_TRUE(antes.Duplica(e));
    bool bMuerto = false;
    par.criterio.eForma = Forma::Numero;  // 0, as it still is: nothing would be dropped
    const ResultadoBusqueda r = SiguienteBusqueda(*pProceso, par, e, [&](std::size_t, std::size_t) {
      if (bMuerto) return;
      bMuerto = true;
      if (caso.bZombi)
        practica.Mata();
      else
        practica.Termina();
    });
    ASSERT_TRUE(bMuerto);
    EXPECT_TRUE(r.bTerminado);
    // Reads made before the kill may have ended the search already on another thread;
    // otherwise it went back to the candidates before it.
    if (r.eEstado != EstadoBusqueda::Completa || GetParam() == 1) {
      EXPECT_EQ(r.eEstado, EstadoBusqueda::Terminado);
      EXPECT_EQ(e.GetCuenta(), antes.GetCuenta());
      EXPECT_EQ(e.GetDireccion(0), antes.GetDireccion(0));
      EXPECT_EQ(e.GetDireccion(e.GetCuenta() - 1), antes.GetDireccion(antes.GetCuenta() - 1));
    } else if (!e.IsEmpty()) {
      // Complete: those read before the kill, among the candidates before it.
      EXPECT_LE(e.GetCuenta(), antes.GetCuenta());
      EXPECT_GE(e.GetDireccion(0), antes.GetDireccion(0));
      EXPECT_LE(e.GetDireccion(e.GetCuenta() - 1), antes.GetDireccion(antes.GetCuenta() - 1));
    }
    practica.Termina();
  }
}

INSTANTIATE_TEST_SUITE_P(Hilos, BusquedaReal, ::testing::Values(1, 2));

}  // namespace
