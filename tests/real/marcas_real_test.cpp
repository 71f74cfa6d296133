// Clean marks on the practice target: an unknown start or a first search for values, and
// next searches after it writes 1 % of its pages, give the same addresses with the marks
// as without them. Where the kernel
// keeps no marks (this machine's), the searches say so and read everything, and the part
// that needs the kernel's marks is skipped with the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "practica.h"
#include "process/services.h"
#include "process/services_linux.h"
#include "search/busqueda.h"
#include "search/comparacion.h"

namespace {

std::vector<QWORD> Lista(const CEncontradas& e) {
  std::vector<QWORD> v;
  e.ParaCada([&](QWORD q) { v.push_back(q); });
  return v;
}

struct Recorrido {
  std::vector<std::vector<QWORD>> pasos;  // after "?", "=" and "!="
  std::vector<bool> sinMarcas;            // bSinMarcasLimpias of each
};

// The first search: "?" (a copy), else a 1-byte range (an address list of many).
Recorrido Ejecuta(bool bMarcas, bool bLista) {
  ApagaMarcasLimpias(!bMarcas);
  CPractica practica({"--big", "4"});
  auto p = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, practica.Pid());
  EXPECT_TRUE(p);
  Recorrido r;
  if (!p) return r;
  const QWORD qwBig = practica.GetRegion("big").qwBase;
  CEncontradas e;
  PeticionBusqueda pet;
  pet.criterio.eForma = Forma::Desconocido;
  pet.criterio.nTamano = 4;
  if (bLista) {
    pet.criterio.cTipo = '1';
    pet.criterio.nTamano = 1;
    pet.criterio.eForma = InterpretaForma("0..99", '1', 0, pet.criterio.valor);
  }
  pet.rango = {qwBig, qwBig + (4u << 20) - 1};
  const auto Apunta = [&](const ResultadoBusqueda& res) {
    EXPECT_EQ(res.eEstado, EstadoBusqueda::Completa);
    r.pasos.push_back(Lista(e));
    r.sinMarcas.push_back(res.bSinMarcasLimpias);
  };
  Apunta(PrimeraBusqueda(*p, pet, e));
  EXPECT_EQ(practica.Orden("touch big 1"), "big touched 10");
  pet.criterio.eForma = Forma::SinCambio;
  Apunta(SiguienteBusqueda(*p, pet, e));
  EXPECT_EQ(practica.Orden("touch big 2"), "big touched 20");
  pet.criterio.eForma = Forma::Cambiado;
  Apunta(SiguienteBusqueda(*p, pet, e));
  ApagaMarcasLimpias(false);
  return r;
}

class MarcasLimpiasReal : public testing::TestWithParam<bool> {};

TEST_P(MarcasLimpiasReal, ComoSinMarcas) {
  const Recorrido con = Ejecuta(true, GetParam());
  const Recorrido sin = Ejecuta(false, GetParam());
  ASSERT_EQ(con.pasos.size(), 3u);
  EXPECT_EQ(con.pasos, sin.pasos);
  EXPECT_GT(con.pasos[1].size(), con.pasos[2].size());
  // Turned off, nothing is said; on, the searches say whether the kernel keeps them.
  for (bool b : sin.sinMarcas) EXPECT_FALSE(b);
  for (bool b : con.sinMarcas) EXPECT_EQ(b, !MarcasDisponibles());
  if (!MarcasDisponibles())
    GTEST_SKIP() << "this kernel keeps no soft-dirty bits (a page written after clearing "
                    "/proc/PID/clear_refs reads as clean): the searches read everything, as "
                    "checked above; the marks' own path is tested on the simulated target";
}

INSTANTIATE_TEST_SUITE_P(Primera, MarcasLimpiasReal, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Lista" : "Copia"; });

}  // namespace
