// The practice target's list of heap objects, for real: in every run the chain it prints
// leads to the value "cadena", the value lies at another address, and the node that holds
// it lies at another distance from the list's head, while the chain's offsets stay.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "model/forma_direccion.h"
#include "practica.h"
#include "process/mapas.h"
#include "process/modulos.h"
#include "process/services_linux.h"

namespace {

struct Ejecucion {
  std::string strForma;
  QWORD qwValor = 0;
  QWORD qwCabeza = 0;  // the list's first node
};

Ejecucion UnaEjecucion() {
  CPractica practica;
  Ejecucion ejecucion;
  const CPractica::Cadena& cadena = practica.GetCadena("cadena");
  EXPECT_EQ(cadena.saltos.size(), 2u);
  for (std::int64_t nSalto : cadena.saltos) {
    EXPECT_GE(nSalto, 0);
    EXPECT_LT(nSalto, 0x1000);  // within a scan's default offset
  }
  std::vector<Mapeo> mapeos;
  EXPECT_TRUE(LeeMapeos(practica.Pid(), mapeos));
  const std::vector<Modulo> modulos = ModulosDeMapeos(mapeos);
  const Modulo* pModulo = ModuloDe(modulos, practica.BaseModulo());
  EXPECT_NE(pModulo, nullptr);
  if (pModulo == nullptr) return ejecucion;
  const FormaDireccion forma{pModulo->strNombre, cadena.qwBase, cadena.saltos};
  const FormaDireccion cabeza{pModulo->strNombre, cadena.qwBase, {0}};
  ejecucion.strForma = TextoDeForma(forma);
  ejecucion.qwValor = practica.Var("cadena").qwDireccion;
  // The base lies in the executable's data; the value in neither module.
  EXPECT_EQ(ModuloDe(modulos, practica.BaseModulo() + cadena.qwBase), pModulo);
  EXPECT_EQ(ModuloDe(modulos, ejecucion.qwValor), nullptr);

  auto pProceso = ServiciosLinux().OpenProcess(0x430, 0, practica.Pid());
  EXPECT_TRUE(pProceso);
  if (!pProceso) return ejecucion;
  std::vector<Resolucion> resultados;
  ResuelveFormas(*pProceso, modulos, 8, {&forma, &cabeza}, resultados);
  EXPECT_TRUE(resultados[0].Resuelta());
  EXPECT_EQ(resultados[0].qwDireccion, ejecucion.qwValor) << ejecucion.strForma;
  EXPECT_TRUE(resultados[1].Resuelta());
  ejecucion.qwCabeza = resultados[1].qwDireccion;
  // The value is the target's to change, through the chain's end.
  EXPECT_EQ(practica.Get("cadena"), "80246813");
  EXPECT_EQ(practica.Set("cadena", "-7"), "-7");
  return ejecucion;
}

TEST(CadenaReal, LaCadenaLlevaAlValorEnCadaEjecucionConOtraDisposicion) {
  std::set<std::string> formas;
  std::set<QWORD> valores, distancias;
  for (int i = 0; i < 3; ++i) {
    const Ejecucion ejecucion = UnaEjecucion();
    formas.insert(ejecucion.strForma);
    valores.insert(ejecucion.qwValor);
    distancias.insert(ejecucion.qwValor - ejecucion.qwCabeza);
  }
  EXPECT_EQ(formas.size(), 1u);  // the same chain every time
  EXPECT_EQ(valores.size(), 3u);
  // The layout is drawn anew: three runs with one distance would be a fixed layout.
  EXPECT_GT(distancias.size(), 1u);
}

}  // namespace
