// Forms resolved against the running practice target: its static value by module and
// offset, its heap value through the static pointer, in two runs whose addresses differ.
#include <gtest/gtest.h>

#include <cstring>

#include "practica.h"
#include "process/mapas.h"
#include "process/memoria64.h"
#include "process/modulos.h"

namespace {

// Reads at 64-bit addresses through the system calls, whatever the services' view.
class CProcesoEntero : public CProceso {
 public:
  explicit CProcesoEntero(pid_t pid) : m_pid(pid) {}
  Vista GetVista() const override { return Vista::Bits64; }
  std::size_t VirtualQueryEx(DWORD, MEMORY_BASIC_INFORMATION*) override { return 0; }
  std::size_t VirtualQueryEx64(QWORD, MEMORY_BASIC_INFORMATION64*) override { return 0; }
  bool ReadProcessMemory(QWORD q, void* p, std::size_t n) override {
    return LeeMemoria64(m_pid, q, p, n);
  }
  bool WriteProcessMemory(QWORD, const void*, std::size_t) override { return false; }
  bool VirtualProtectEx(QWORD, QWORD, DWORD, DWORD*) override { return false; }

 private:
  pid_t m_pid;
};

struct Ejecucion {
  QWORD qwBase, qwEstatico, qwHeap;
};

Ejecucion UnaEjecucion(const std::string& strFormaEstatico, const std::string& strFormaHeap,
                       std::string& strEstaticoHecho, std::string& strHeapHecho) {
  CPractica practica;
  std::vector<Mapeo> mapeos;
  EXPECT_TRUE(LeeMapeos(practica.Pid(), mapeos));
  const std::vector<Modulo> modulos = ModulosDeMapeos(mapeos);
  const Modulo* pModulo = BuscaModulo(modulos, practica.NombreModulo());
  EXPECT_NE(pModulo, nullptr);
  if (!pModulo) return {};
  EXPECT_EQ(pModulo->qwBase, practica.BaseModulo());
  const QWORD qwEstatico = practica.Var("estatico").qwDireccion;
  const QWORD qwHeap = practica.Var("heap").qwDireccion;
  const auto& puntero = practica.GetPuntero("heap");
  EXPECT_EQ(ModuloDe(modulos, qwEstatico), pModulo);
  EXPECT_EQ(ModuloDe(modulos, puntero.qwDireccion), pModulo);  // static data, zeroed included
  EXPECT_EQ(ModuloDe(modulos, qwHeap), nullptr);

  // Forms made in this run, to be resolved in the next one.
  strEstaticoHecho = TextoDeForma({pModulo->strNombre, qwEstatico - pModulo->qwBase, {}});
  strHeapHecho = TextoDeForma({pModulo->strNombre,
                               puntero.qwDireccion - pModulo->qwBase,
                               {static_cast<std::int64_t>(puntero.qwDesplazamiento)}});
  if (!strFormaEstatico.empty()) {
    const FormaDireccion a = *LeeForma(strFormaEstatico), b = *LeeForma(strFormaHeap);
    CProcesoEntero proceso(static_cast<pid_t>(practica.Pid()));
    std::vector<Resolucion> r;
    ResuelveFormas(proceso, modulos, 8, {&a, &b}, r);
    EXPECT_TRUE(r[0].Resuelta());
    EXPECT_TRUE(r[1].Resuelta());
    EXPECT_EQ(r[0].qwDireccion, qwEstatico) << strFormaEstatico;
    EXPECT_EQ(r[1].qwDireccion, qwHeap) << strFormaHeap;
  }
  return {pModulo->qwBase, qwEstatico, qwHeap};
}

TEST(ModulosReal, FormasDeUnaEjecucionResuelvenEnLaSiguiente) {
  std::string strEstatico, strHeap, strEstatico2, strHeap2;
  const Ejecucion primera = UnaEjecucion("", "", strEstatico, strHeap);
  const Ejecucion segunda = UnaEjecucion(strEstatico, strHeap, strEstatico2, strHeap2);
  EXPECT_NE(primera.qwBase, segunda.qwBase);  // the executable moved
  EXPECT_EQ(strEstatico, strEstatico2);
  EXPECT_EQ(strHeap, strHeap2);
}

}  // namespace
