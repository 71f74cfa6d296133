// Byte arrays on the running practice target with a reserve it never touched, in both
// views: First "00 00 00 00" over the reserve, then Next for the same bytes after the target
// writes 1 % of its pages give the same addresses with the page map as without it, and
// with the map the target's memory grows by the pages it wrote only.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/texto_bytes.h"
#include "practica.h"
#include "process/services.h"
#include "process/services_linux.h"
#include "search/busqueda.h"

namespace {

// The anonymous resident memory of a process, in KiB (RssAnon of its status).
std::uint64_t RssAnonima(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string strLinea;
  while (std::getline(f, strLinea))
    if (strLinea.rfind("RssAnon:", 0) == 0) return std::stoull(strLinea.substr(8));
  return 0;
}

struct Recorrido {
  std::size_t nPrimera = 0;
  std::vector<QWORD> despues;       // the addresses after Next
  std::uint64_t qwCrecimiento = 0;  // KiB of anonymous memory the target gained
};

Recorrido Ejecuta(Vista eVista, bool bMapa) {
  ApagaMapaDePaginas(!bMapa);
  CPractica practica({"--reserve", "2"});
  const CPractica::Region reserva = practica.GetRegion("reserve");
  ServiciosLinux().FijaVista(practica.Pid(), eVista);
  auto pProceso = ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, practica.Pid());
  EXPECT_TRUE(pProceso);
  Recorrido r;
  if (!pProceso) return r;
  auto pPatron = std::make_shared<PatronLargo>();
  EXPECT_EQ(LeeLargo("00 00 00 00", kTipoBytes, false, true, *pPatron), ErrorLargo::Ninguno);
  PeticionBusqueda pet;
  pet.criterio.cTipo = kTipoBytes;
  pet.criterio.nTamano = static_cast<int>(pPatron->Tamano());
  pet.criterio.pLargo = pPatron;
  pet.rango = {reserva.qwBase, reserva.qwBase};
  const std::uint64_t qwAntes = RssAnonima(practica.Pid());
  CEncontradas e;
  EXPECT_EQ(PrimeraBusqueda(*pProceso, pet, e).eEstado, EstadoBusqueda::Completa);
  r.nPrimera = e.GetCuenta();
  // Adds 1 to the first 4 bytes of 1 % of the reserve's pages.
  EXPECT_EQ(practica.Orden("touch reserve 1"), "reserve touched 5");
  EXPECT_EQ(SiguienteBusqueda(*pProceso, pet, e).eEstado, EstadoBusqueda::Completa);
  e.ParaCada([&](QWORD qw) { r.despues.push_back(qw); });
  const std::uint64_t qwDespues = RssAnonima(practica.Pid());
  r.qwCrecimiento = qwDespues > qwAntes ? qwDespues - qwAntes : 0;
  ApagaMapaDePaginas(false);
  return r;
}

TEST(IntocadasLargoReal, ComoSinMapaYSinCrecer) {
  for (Vista eVista : {Vista::Bits32, Vista::Bits64}) {
    SCOPED_TRACE(eVista == Vista::Bits32 ? "32-bit view" : "64-bit view");
    const Recorrido conMapa = Ejecuta(eVista, true);
    const Recorrido sinMapa = Ejecuta(eVista, false);
    EXPECT_EQ(conMapa.nPrimera, sinMapa.nPrimera);
    EXPECT_EQ(conMapa.despues, sinMapa.despues);
    // Every window of the reserve at First; after the writes, those a written word spoils
    // are gone.
    EXPECT_EQ(conMapa.nPrimera, (std::size_t{2} << 20) - 3);
    EXPECT_LT(conMapa.despues.size(), conMapa.nPrimera);
    // Reading everything commits the reserve; with the map the target gains the pages it
    // wrote.
    EXPECT_LT(conMapa.qwCrecimiento, 5u * 4 + 512) << conMapa.qwCrecimiento << " KiB";
    EXPECT_GT(sinMapa.qwCrecimiento, 1u << 10) << sinMapa.qwCrecimiento << " KiB";
  }
}

}  // namespace
