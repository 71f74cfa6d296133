// The pointer scan against the plain reference of pointers_comun.h, chain for chain.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <tuple>

#include "pointers/memoria_punteros.h"
#include "pointers/punteros.h"
#include "pointers_comun.h"

namespace {

// Runs the pointer scan on pseudo-random targets and requires the same chains as a reference built
// from the same settings. A row of kCasos fixes the target and the limits; PreparaAleatorio lays
// out the memory, and EscaneaPunteros runs twice over it, the second time with the static flag
// CMemoriaPunteros::s_bSoloLargos on. Both runs must agree with each other, and the first with
// CReferenciaPunteros. Chains are compared through their texts.
struct Caso {
  const char* pNombre;
  Aleatorio objetivo;
  int nProfundidad;
  QWORD qwMax;
  bool bNegativos;
  int nAlineacion;  // 0: the pointer size
  bool bSoloPrincipal;
};

class PunterosEscaneo : public ::testing::TestWithParam<Caso> {};

TEST_P(PunterosEscaneo, IgualQueLaReferenciaCadenaPorCadena) {
  const Caso& c = GetParam();
  const int nBytes = c.objetivo.eVista == Vista::Bits32 ? 4 : 8;
  // The layout needs a real step, so 0 becomes the pointer size here (8 for Vista64, 4 for
  // Vista32); the request further down passes the 0 on for the scan to resolve.
  Preparado p =
      PreparaAleatorio(c.objetivo, c.qwMax, c.bNegativos, c.nAlineacion ? c.nAlineacion : nBytes);
  ObjetivoPunteros& o = *p.o;
  auto proceso = o.Abre();
  ASSERT_TRUE(proceso);

  PeticionPunteros peticion;
  AjustesPunteros& a = peticion.ajustes;
  a.qwDestino = p.qwDestino;
  a.nProfundidad = c.nProfundidad;
  a.qwMaxDesplazamiento = c.qwMax;
  a.bNegativos = c.bNegativos;
  a.nBytesPuntero = nBytes;
  a.nAlineacion = c.nAlineacion;
  a.bSoloPrincipal = c.bSoloPrincipal;
  // A scan limited to the main module is refused as Invalida when it has no name, so the two
  // settings go together.
  a.strPrincipal = c.bSoloPrincipal ? "game" : "";
  CResultadosPunteros resultados;
  const ResultadoPunteros r = EscaneaPunteros(*proceso, o.modulos, o.mapeos, peticion, resultados);
  ASSERT_EQ(r.eEstado, EstadoPunteros::Completa);
  // The same with the pointers kept in their full form (a target of more than 4 GiB).
  {
    CMemoriaPunteros::s_bSoloLargos = true;
    CResultadosPunteros largos;
    const ResultadoPunteros rl = EscaneaPunteros(*proceso, o.modulos, o.mapeos, peticion, largos);
    // Reset before the assertion: ASSERT_EQ returns from the test on failure, and the flag, being
    // static, would stay on for the tests that follow.
    CMemoriaPunteros::s_bSoloLargos = false;
    ASSERT_EQ(rl.eEstado, EstadoPunteros::Completa);
    EXPECT_EQ(Textos(Formas(TodasLasCadenas(largos))), Textos(Formas(TodasLasCadenas(resultados))));
  }

  CReferenciaPunteros referencia(*proceso, o, a);
  const std::vector<FormaDireccion> esperadas = referencia.Cadenas();
  const std::vector<CadenaPunteros> cadenas = TodasLasCadenas(resultados);
  EXPECT_EQ(r.qwCadenas, esperadas.size());
  EXPECT_EQ(resultados.GetCuenta(), esperadas.size());
  EXPECT_EQ(Textos(Formas(cadenas)), Textos(esperadas));
  CompruebaOrden(resultados, cadenas);
  // The scan itself counts as the first survival; rescans add to it from there.
  for (const CadenaPunteros& cad : cadenas) EXPECT_EQ(cad.nSupervivencias, 1);
  // Enough chains to mean something.
  EXPECT_GT(esperadas.size(), 0u);
}

// Seeds chosen among those that give chains through every kind of memory; the test checks
// that there are some.
const Caso kCasos[] = {
    {"Vista64", {Vista::Bits64, 1, 500, false}, 4, 0x80, false, 0, false},
    {"Vista32", {Vista::Bits32, 2, 500, false}, 4, 0x80, false, 0, false},
    {"Negativos64", {Vista::Bits64, 3, 500, false}, 4, 0x80, true, 0, false},
    {"Negativos32", {Vista::Bits32, 4, 500, false}, 3, 0x80, true, 0, false},
    {"Ilegibles64", {Vista::Bits64, 5, 600, true}, 4, 0x80, false, 0, false},
    {"Ilegibles32", {Vista::Bits32, 6, 600, true}, 4, 0x80, false, 0, false},
    {"Profundidad1", {Vista::Bits64, 7, 700, false}, 1, 0x100, false, 0, false},
    {"Profundidad2", {Vista::Bits64, 7, 700, false}, 2, 0x100, false, 0, false},
    {"Profundidad6", {Vista::Bits32, 8, 400, false}, 6, 0x40, false, 0, false},
    {"SoloPrincipal", {Vista::Bits64, 9, 600, false}, 4, 0x80, false, 0, true},
    {"Alineacion4De8", {Vista::Bits64, 10, 500, false}, 3, 0x80, false, 4, false},
    {"Alineacion1De4", {Vista::Bits32, 11, 400, false}, 3, 0x40, false, 1, false},
    {"Ciclos", {Vista::Bits64, 12, 900, false}, 5, 0x20, true, 0, false},
    {"SinDesplazamiento", {Vista::Bits64, 13, 700, false}, 3, 0, false, 0, false},
};

// GoogleTest needs these names unique and made of letters, digits or underscores, which binds
// pNombre too.
INSTANTIATE_TEST_SUITE_P(Casos, PunterosEscaneo, ::testing::ValuesIn(kCasos),
                         [](const auto& i) { return std::string(i.param.pNombre); });

}  // namespace
