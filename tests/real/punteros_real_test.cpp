// The pointer scan on the running practice target: its heap value is reached through the
// pointer in the executable's data, so the scan finds [module+X]+10 among its chains, and
// a rescan in a second run with the value's new address keeps it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pointers/punteros.h"
#include "practica.h"
#include "process/mapas.h"
#include "process/modulos.h"
#include "process/objetivo.h"
#include "process/services_linux.h"

namespace {

struct Ejecucion {
  std::unique_ptr<CPractica> practica;
  std::unique_ptr<CProceso> proceso;
  std::vector<Mapeo> mapeos;
  std::vector<Modulo> modulos;
  const Modulo* pModulo = nullptr;
  Ejecucion() : practica(std::make_unique<CPractica>()) {
    proceso = ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, practica->Pid());
    EXPECT_TRUE(proceso);
    EXPECT_TRUE(LeeMapeos(practica->Pid(), mapeos));
    modulos = ModulosDeMapeos(mapeos);
    pModulo = BuscaModulo(modulos, practica->NombreModulo());
    EXPECT_NE(pModulo, nullptr);
  }
  // The chain the target uses.
  std::string Esperada() const {
    const auto& p = practica->GetPuntero("heap");
    return TextoDeForma({pModulo->strNombre,
                         p.qwDireccion - pModulo->qwBase,
                         {static_cast<std::int64_t>(p.qwDesplazamiento)}});
  }
};

TEST(PunterosReal, EncuentraLaCadenaDelHeapYLaGuardaTrasReiniciar) {
  CResultadosPunteros resultados;
  std::string strEsperada;
  {
    Ejecucion e;
    ASSERT_TRUE(e.proceso && e.pModulo);
    strEsperada = e.Esperada();
    PeticionPunteros peticion;
    peticion.ajustes.qwDestino = e.practica->Var("heap").qwDireccion;
    peticion.ajustes.nBytesPuntero = BytesDePuntero(e.proceso->GetVista());
    const ResultadoPunteros r =
        EscaneaPunteros(*e.proceso, e.modulos, e.mapeos, peticion, resultados);
    ASSERT_EQ(r.eEstado, EstadoPunteros::Completa);
    EXPECT_GT(r.qwPunteros, 0u);
    bool bHallada = false;
    for (const CadenaPunteros& c : resultados.Pagina(0, static_cast<std::size_t>(r.qwCadenas)))
      bHallada |= TextoDeForma(c.forma) == strEsperada;
    EXPECT_TRUE(bHallada) << strEsperada << " among " << r.qwCadenas;
  }
  // The next run: the heap block and the module moved; the chain still lands on the value.
  Ejecucion e;
  ASSERT_TRUE(e.proceso && e.pModulo);
  EXPECT_EQ(e.Esperada(), strEsperada);
  PeticionReescaneo peticion;
  peticion.criterio.qwDireccion = e.practica->Var("heap").qwDireccion;
  const ResultadoPunteros r = resultados.Reescanea(*e.proceso, e.modulos, peticion);
  ASSERT_EQ(r.eEstado, EstadoPunteros::Completa);
  ASSERT_GE(r.qwCadenas, 1u);
  std::vector<std::string> textos;
  for (const CadenaPunteros& c : resultados.Pagina(0, static_cast<std::size_t>(r.qwCadenas))) {
    EXPECT_EQ(c.nSupervivencias, 2);
    textos.push_back(TextoDeForma(c.forma));
  }
  EXPECT_NE(std::find(textos.begin(), textos.end(), strEsperada), textos.end());
  // The page the list shows resolves it to the value's address and value.
  std::vector<ResolucionCadena> pagina;
  resultados.ResuelvePagina(*e.proceso, e.modulos, 0, textos.size(), 4, pagina);
  const std::size_t i = static_cast<std::size_t>(
      std::find(textos.begin(), textos.end(), strEsperada) - textos.begin());
  ASSERT_LT(i, pagina.size());
  EXPECT_TRUE(pagina[i].bResuelta);
  EXPECT_EQ(pagina[i].qwDireccion, e.practica->Var("heap").qwDireccion);
  std::uint32_t dw = 0;
  std::memcpy(&dw, pagina[i].valor, 4);
  EXPECT_EQ(dw, 1357924680u);
}

}  // namespace
