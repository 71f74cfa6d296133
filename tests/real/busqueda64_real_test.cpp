// The search engine on the running practice target with values above and across 4 GiB:
// the 64-bit view it is seen in finds them with the default range, narrows them down and
// leaves read-only memory to "All"; the same target forced into the 32-bit view finds only
// what lies whole below 4 GiB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "practica.h"
#include "process/services.h"
#include "process/services_linux.h"
#include "search/busqueda.h"

namespace {

// The values of the test: a low one, one above 4 GiB, the one across 4 GiB, the heap's and
// the executable's own, all read-write; two read-only ones, low and high.
struct Valor {
  const char* pszNombre;
  bool bEscribible;
  bool bBajo;  // whole below 4 GiB
};
const Valor kValores[] = {
    {"i4", true, true},        {"h4", true, false}, {"cruce", true, false}, {"heap", true, false},
    {"estatico", true, false}, {"ro", false, true}, {"hro", false, false},
};

bool Contiene(const CEncontradas& e, QWORD qw) {
  bool b = false;
  e.ParaCada([&](QWORD x) { b |= x == qw; });
  return b;
}

// A first search for the 4-byte value dw with the range mode nModo.
ResultadoBusqueda Busca(CProceso& p, std::uint32_t dw, int nModo, CEncontradas& e) {
  PeticionBusqueda par;
  std::memcpy(par.criterio.valor, &dw, 4);
  par.rango = RangoDeModo(nModo, "zmpracti");
  return PrimeraBusqueda(p, par, e);
}

class Busqueda64Real : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Practica = std::make_unique<CPractica>(std::vector<std::string>{"--high", "--straddle"});
    if (!m_Practica->Variables().count("cruce")) GTEST_SKIP() << "0xFFFFF000 was taken";
    // Values found nowhere else in the target.
    std::uint32_t dw = 0x5EED0001;
    for (const Valor& v : kValores) {
      ASSERT_EQ(m_Practica->Set(v.pszNombre, std::to_string(dw)), std::to_string(dw));
      m_Numeros.push_back(dw++);
    }
  }
  std::unique_ptr<CPractica> m_Practica;
  std::vector<std::uint32_t> m_Numeros;
};

TEST_F(Busqueda64Real, VistaDe64BitsEncuentraYEstrecha) {
  auto p = ServiciosLinux().OpenProcess(0x430, 0, m_Practica->Pid());
  ASSERT_TRUE(p);
  ASSERT_EQ(p->GetVista(), Vista::Bits64);
  for (std::size_t i = 0; i < std::size(kValores); ++i) {
    const Valor& v = kValores[i];
    SCOPED_TRACE(v.pszNombre);
    const QWORD qw = m_Practica->Var(v.pszNombre).qwDireccion;
    // Automatic: every writable mapping; All: every readable one.
    for (int nModo : {0, 3}) {
      CEncontradas e;
      ASSERT_EQ(Busca(*p, m_Numeros[i], nModo, e).eEstado, EstadoBusqueda::Completa);
      EXPECT_EQ(Contiene(e, qw), nModo == 3 || v.bEscribible) << nModo;
    }
    if (!v.bEscribible) continue;
    // Narrowed down by new values until the address is alone. The target parses a value into
    // a buffer of its stack: another value set after it leaves no copy there.
    CEncontradas e;
    Busca(*p, m_Numeros[i], 0, e);
    for (std::uint32_t dwNuevo : {m_Numeros[i] + 0x100, m_Numeros[i] + 0x200}) {
      ASSERT_EQ(m_Practica->Set(v.pszNombre, std::to_string(dwNuevo)), std::to_string(dwNuevo));
      m_Practica->Set("i2", "5");
      PeticionBusqueda par;
      std::memcpy(par.criterio.valor, &dwNuevo, 4);
      SiguienteBusqueda(*p, par, e);
      EXPECT_TRUE(Contiene(e, qw));
    }
    EXPECT_EQ(e.GetCuenta(), 1u);
    // A copy of every writable mapping, narrowed by "increased" to the one that went up.
    PeticionBusqueda par;
    par.criterio.eForma = Forma::Desconocido;
    par.criterio.nTamano = 4;
    par.rango = RangoDeModo(0, "zmpracti");
    ASSERT_EQ(PrimeraBusqueda(*p, par, e).eEstado, EstadoBusqueda::Completa);
    EXPECT_TRUE(e.TieneSegmentos());
    ASSERT_EQ(m_Practica->Set(v.pszNombre, "2000000000"), "2000000000");
    par.criterio.eForma = Forma::Mayor;
    SiguienteBusqueda(*p, par, e);
    EXPECT_TRUE(Contiene(e, qw));
    ASSERT_EQ(m_Practica->Set(v.pszNombre, "2000000001"), "2000000001");
    SiguienteBusqueda(*p, par, e);
    EXPECT_TRUE(Contiene(e, qw));
    m_Practica->Set(v.pszNombre, std::to_string(m_Numeros[i]));
  }
}

// Forced into the 32-bit view, the same target is seen as a 32-bit game: the ranges of
// today, nothing read above 4 GiB, the value across it not whole.
TEST_F(Busqueda64Real, VistaDe32BitsSoloVeLoBajo) {
  ServiciosLinux().FijaVista(m_Practica->Pid(), Vista::Bits32);
  auto p = ServiciosLinux().OpenProcess(0x430, 0, m_Practica->Pid());
  ASSERT_TRUE(p);
  ASSERT_EQ(p->GetVista(), Vista::Bits32);
  for (std::size_t i = 0; i < std::size(kValores); ++i) {
    const Valor& v = kValores[i];
    SCOPED_TRACE(v.pszNombre);
    for (int nModo : {0, 3}) {
      CEncontradas e;
      ASSERT_EQ(Busca(*p, m_Numeros[i], nModo, e).eEstado, EstadoBusqueda::Completa);
      e.ParaCada([](QWORD qw) { EXPECT_LT(qw, 0xFFFFFFFDu); });
      EXPECT_EQ(Contiene(e, m_Practica->Var(v.pszNombre).qwDireccion), v.bBajo) << nModo;
    }
  }
  BYTE b[4];
  EXPECT_FALSE(p->ReadProcessMemory(m_Practica->Var("h4").qwDireccion, b, 4));
  EXPECT_FALSE(p->ReadProcessMemory(m_Practica->Var("cruce").qwDireccion, b, 4));
  EXPECT_TRUE(p->ReadProcessMemory(m_Practica->Var("i4").qwDireccion, b, 4));
}

}  // namespace
