// Ranges and approximate values in first and next searches, against a plain reference
// that tests every window on its own, over random memory of the simulated target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/valor.h"
#include "search/busqueda.h"
#include "search/intervalo.h"
#include "unit/search_comun.h"

namespace {

constexpr DWORD kPid = 19;

struct Zona {
  QWORD qwBase;
  std::vector<BYTE> bytes;  // empty: cannot be read
};

// A target of random memory: readable regions across chunk boundaries, with an
// inaccessible and a reserved one between them. Integers are made of a few byte values so
// that ranges of them keep some; floats get values planted near 87 and around it
// (NaN and infinities included), at any alignment, their bytes reversed when asked.
class CMemoriaAlAzar {
 public:
  CMemoriaAlAzar(std::mt19937& azar, char cTipo, bool bInvertir)
      : m_Azar(azar), m_cTipo(cTipo), m_bInvertir(bInvertir), m_n(TamanoDeTipo(cTipo)) {
    m_Sim.AnadeProceso(kPid, "GAME");
    QWORD qw = 0x00400000;
    const std::size_t tamanos[] = {70000 + m_Azar() % 5000, 3000, 3 * 65536 + 1234, 5000, 100};
    for (std::size_t i = 0; i < std::size(tamanos); ++i) {
      const DWORD dwEstado = i == 3 ? MEM_RESERVE : MEM_COMMIT;
      const DWORD dwProt = i == 1 ? PAGE_NOACCESS : PAGE_READWRITE;
      m_Sim.AnadeRegion(kPid, qw, tamanos[i], dwEstado, dwProt);
      Zona z{qw, {}};
      if (i != 1 && i != 3) {
        z.bytes.resize(tamanos[i]);
        for (BYTE& b : z.bytes) b = static_cast<BYTE>(m_Azar() % 4 * 0x41);
      }
      m_Zonas.push_back(z);
      qw += tamanos[i] + (i == 2 ? 0x1000 : 0);
    }
    for (Zona& z : m_Zonas)
      if (!z.bytes.empty() && (m_cTipo == 'f' || m_cTipo == 'd'))
        for (std::size_t k = 0; k < z.bytes.size() / 40; ++k) Planta(z);
    Vuelca();
  }

  // Changes some windows: new random bytes, and for floats new planted values.
  void Cambia() {
    for (Zona& z : m_Zonas) {
      if (z.bytes.empty()) continue;
      for (std::size_t k = 0; k < z.bytes.size() / 50; ++k)
        z.bytes[m_Azar() % z.bytes.size()] = static_cast<BYTE>(m_Azar() % 4 * 0x41);
      if (m_cTipo == 'f' || m_cTipo == 'd')
        for (std::size_t k = 0; k < z.bytes.size() / 80; ++k) Planta(z);
    }
    Vuelca();
  }

  // A value of the type that lies in memory, as text: a random window's, or one planted.
  std::string ValorAlAzar() {
    if (m_cTipo == 'f' || m_cTipo == 'd') {
      const double v = kSembrados[m_Azar() % 12];
      return std::to_string(v);
    }
    const Zona& z = m_Zonas[0];
    BYTE b[8] = {};
    std::memcpy(b, z.bytes.data() + m_Azar() % (z.bytes.size() - 8), static_cast<std::size_t>(m_n));
    if (m_bInvertir) InvierteBytes(b, m_n);
    std::int64_t v = 0;
    std::memcpy(&v, b, 8);
    if (m_n < 8 && m_n > 1) v = v << (64 - 8 * m_n) >> (64 - 8 * m_n);
    return std::to_string(v);
  }

  // Every window wholly inside a readable region, with its bytes now.
  template <class F>
  void ParaCadaVentana(F f) const {
    for (const Zona& z : m_Zonas)
      for (std::size_t i = 0; i + static_cast<std::size_t>(m_n) <= z.bytes.size(); ++i)
        f(z.qwBase + i, z.bytes.data() + i);
  }
  std::vector<BYTE> Lee(QWORD qw) const {
    for (const Zona& z : m_Zonas)
      if (qw >= z.qwBase && qw + static_cast<QWORD>(m_n) <= z.qwBase + z.bytes.size())
        return {z.bytes.begin() + static_cast<std::ptrdiff_t>(qw - z.qwBase),
                z.bytes.begin() + static_cast<std::ptrdiff_t>(qw - z.qwBase + m_n)};
    return {};
  }

  CServiciosSimulados m_Sim;

 private:
  static constexpr double kSembrados[12] = {86.4, 86.5,  86.99, 87.0, 87.4999, 87.5,
                                            87.6, -87.0, -86.5, -0.0, 0.3,     1e30};

  void Planta(Zona& z) {
    BYTE b[8] = {};
    const unsigned k = m_Azar() % 16;
    double v = k < 12 ? kSembrados[k] : 0;
    if (k == 12) v = std::numeric_limits<double>::quiet_NaN();
    if (k == 13) v = std::numeric_limits<double>::infinity();
    if (k == 14) v = -std::numeric_limits<double>::infinity();
    if (k == 15) v = 87.0 + (static_cast<double>(m_Azar() % 2001) - 1000.0) / 1000.0;
    if (m_cTipo == 'f') {
      const float f = static_cast<float>(v);
      std::memcpy(b, &f, 4);
    } else {
      std::memcpy(b, &v, 8);
    }
    if (m_bInvertir) InvierteBytes(b, m_n);
    const std::size_t i = m_Azar() % (z.bytes.size() - static_cast<std::size_t>(m_n) + 1);
    std::memcpy(z.bytes.data() + i, b, static_cast<std::size_t>(m_n));
  }

  void Vuelca() {
    for (const Zona& z : m_Zonas)
      if (!z.bytes.empty()) m_Sim.Escribe(kPid, z.qwBase, z.bytes);
  }

  std::mt19937& m_Azar;
  char m_cTipo;
  bool m_bInvertir;
  int m_n;
  std::vector<Zona> m_Zonas;
};

// A range of two values in memory, or (floats) a value rounded to N.
std::string FormaAlAzar(std::mt19937& azar, CMemoriaAlAzar& memoria, char cTipo) {
  if ((cTipo == 'f' || cTipo == 'd') && azar() % 2) {
    const char* aproximados[] = {"~87", "~87.5", "~-87", "~0", "~86.99", "~1e30"};
    return aproximados[azar() % std::size(aproximados)];
  }
  std::string a = memoria.ValorAlAzar(), b = memoria.ValorAlAzar();
  const bool bReal = cTipo == 'f' || cTipo == 'd';
  if (bReal ? std::stod(a) > std::stod(b) : std::stoll(a) > std::stoll(b)) std::swap(a, b);
  return a + ".." + b;
}

// The windows now passing c, each tested on its own.
std::vector<QWORD> Referencia(const CMemoriaAlAzar& memoria, const Criterio& c) {
  Criterio listo = c;
  listo.Prepara();
  std::vector<QWORD> v;
  memoria.ParaCadaVentana([&](QWORD qw, const BYTE* p) {
    if (listo.Cumple(nullptr, p)) v.push_back(qw);
  });
  return v;
}

struct Tipo {
  char cTipo;
  bool bInvertir;
};
const Tipo kTipos[] = {{'1', false}, {'2', false}, {'2', true}, {'4', false},
                       {'4', true},  {'8', false}, {'8', true}, {'f', false},
                       {'f', true},  {'d', false}, {'d', true}};

// First search for a range or a rounded value, then next searches that alternate other
// ranges with comparisons against the values the candidates had: on 1 and 2 threads, with
// vector and plain code, all as the reference.
TEST(Intervalo, PrimeraYSiguientesComoLaReferencia) {
  std::mt19937 azar(1919);
  for (const Tipo& tipo : kTipos) {
    for (int nVuelta = 0; nVuelta < 2; ++nVuelta) {
      SCOPED_TRACE(std::string("type ") + tipo.cTipo + (tipo.bInvertir ? " reversed" : "") +
                   " round " + std::to_string(nVuelta));
      CMemoriaAlAzar memoria(azar, tipo.cTipo, tipo.bInvertir);
      auto p = AbreCerrado(memoria.m_Sim, kPid);
      const std::string strPrimera = FormaAlAzar(azar, memoria, tipo.cTipo);
      SCOPED_TRACE(strPrimera);
      const Criterio primera = CriterioDe(strPrimera, tipo.cTipo, tipo.bInvertir);
      ASSERT_TRUE(EsIntervalo(primera.eForma));
      std::vector<QWORD> esperadas = Referencia(memoria, primera);
      // The bytes each candidate had, for the comparisons later.
      std::vector<std::vector<BYTE>> antes;
      for (QWORD qw : esperadas) antes.push_back(memoria.Lee(qw));

      struct Ejecucion {
        int nHilos;
        bool bEscalar;
        CEncontradas e;
      };
      Ejecucion ejecuciones[] = {{1, false, {}}, {2, false, {}}, {2, true, {}}};
      for (Ejecucion& x : ejecuciones) {
        LimitaIntervaloAEscalar(x.bEscalar);
        ASSERT_EQ(PrimeraBusqueda(*p, Pide(primera, x.nHilos), x.e).eEstado,
                  EstadoBusqueda::Completa);
        EXPECT_EQ(Direcciones(x.e), esperadas) << x.nHilos << " threads, plain " << x.bEscalar;
      }
      for (int nPaso = 0; nPaso < 3; ++nPaso) {
        memoria.Cambia();
        Criterio c;
        std::string strTexto;
        if (nPaso == 1) {
          // Against the values at the previous search: each candidate's own.
          const bool bReal = tipo.cTipo == 'f' || tipo.cTipo == 'd';
          strTexto = bReal ? (azar() % 2 ? "<" : "+=0") : (azar() % 2 ? ">" : "!=");
          c = CriterioDe(strTexto, tipo.cTipo, tipo.bInvertir);
        } else {
          strTexto = FormaAlAzar(azar, memoria, tipo.cTipo);
          c = CriterioDe(strTexto, tipo.cTipo, tipo.bInvertir);
        }
        SCOPED_TRACE("next " + strTexto);
        Criterio listo = c;
        listo.Prepara();
        std::vector<QWORD> quedan;
        std::vector<std::vector<BYTE>> ahora;
        for (std::size_t i = 0; i < esperadas.size(); ++i) {
          const std::vector<BYTE> b = memoria.Lee(esperadas[i]);
          if (listo.Cumple(antes[i].data(), b.data())) {
            quedan.push_back(esperadas[i]);
            ahora.push_back(b);
          }
        }
        for (Ejecucion& x : ejecuciones) {
          LimitaIntervaloAEscalar(x.bEscalar);
          ASSERT_EQ(SiguienteBusqueda(*p, Pide(c, x.nHilos), x.e).eEstado,
                    EstadoBusqueda::Completa);
          EXPECT_EQ(Direcciones(x.e), quedan) << x.nHilos << " threads, plain " << x.bEscalar;
        }
        esperadas = quedan;
        antes = ahora;
      }
      LimitaIntervaloAEscalar(false);
    }
  }
}

// An unknown start, then ranges and rounded values over the copy of memory.
TEST(Intervalo, SobreLaCopiaComoLaReferencia) {
  std::mt19937 azar(7);
  for (const Tipo& tipo : kTipos) {
    SCOPED_TRACE(std::string("type ") + tipo.cTipo + (tipo.bInvertir ? " reversed" : ""));
    CMemoriaAlAzar memoria(azar, tipo.cTipo, tipo.bInvertir);
    auto p = AbreCerrado(memoria.m_Sim, kPid);
    CEncontradas e[2];
    for (int i = 0; i < 2; ++i) {
      PeticionBusqueda par =
          PideDesconocido(tipo.cTipo, TamanoDeTipo(tipo.cTipo), tipo.bInvertir, 1 + i);
      ASSERT_EQ(PrimeraBusqueda(*p, par, e[i]).eEstado, EstadoBusqueda::Completa);
    }
    std::vector<QWORD> esperadas;
    memoria.ParaCadaVentana([&](QWORD qw, const BYTE*) { esperadas.push_back(qw); });
    for (int nPaso = 0; nPaso < 2; ++nPaso) {
      memoria.Cambia();
      const std::string strTexto = FormaAlAzar(azar, memoria, tipo.cTipo);
      SCOPED_TRACE(strTexto);
      const Criterio c = CriterioDe(strTexto, tipo.cTipo, tipo.bInvertir);
      const std::vector<QWORD> todas = Referencia(memoria, c);
      std::vector<QWORD> quedan;
      std::set_intersection(esperadas.begin(), esperadas.end(), todas.begin(), todas.end(),
                            std::back_inserter(quedan));
      for (int i = 0; i < 2; ++i) {
        LimitaIntervaloAEscalar(i == 1);
        ASSERT_EQ(SiguienteBusqueda(*p, Pide(c, 1 + i), e[i]).eEstado, EstadoBusqueda::Completa);
        EXPECT_EQ(Direcciones(e[i]), quedan) << "plain " << i;
      }
      esperadas = quedan;
    }
    LimitaIntervaloAEscalar(false);
  }
}

}  // namespace

namespace {

// Out of the candidates' budget, a first search for a range keeps exactly the candidates
// below where it stopped, each with the value it had: a next search against those values
// keeps them all while memory does not change. Values all the same take no memory of
// their own; others take their own width each from the same budget.
TEST(Intervalo, SinPresupuestoGuardaLoHalladoConSusValores) {
  std::mt19937 azar(5);
  CMemoriaAlAzar memoria(azar, '2', false);
  auto p = AbreCerrado(memoria.m_Sim, kPid);
  for (const char* pszRango : {"0..0", "0..20000"}) {
    const Criterio c = CriterioDe(pszRango, '2', false);
    const std::vector<QWORD> todas = Referencia(memoria, c);
    ASSERT_GT(todas.size(), 10000u);
    for (std::size_t nPresupuesto : {std::size_t{0}, std::size_t{20000}}) {
      for (int nHilos : {1, 2}) {
        SCOPED_TRACE(std::string(pszRango) + ", " + std::to_string(nPresupuesto) +
                     " bytes, threads " + std::to_string(nHilos));
        PeticionBusqueda par = Pide(c, nHilos);
        par.nPresupuesto = nPresupuesto;
        CEncontradas e;
        const ResultadoBusqueda r = PrimeraBusqueda(*p, par, e);
        ASSERT_EQ(r.eEstado, EstadoBusqueda::SinMemoria);
        std::vector<QWORD> debajo;
        for (QWORD qw : todas)
          if (qw < r.qwParada) debajo.push_back(qw);
        EXPECT_EQ(Direcciones(e), debajo);
        if (nPresupuesto > 0 && nHilos == 1 && std::string(pszRango) == "0..0")
          EXPECT_EQ(debajo.size(), nPresupuesto / sizeof(DWORD));
        ASSERT_EQ(SiguienteBusqueda(*p, Pide(CriterioDe("=", '2', false)), e).eEstado,
                  EstadoBusqueda::Completa);
        EXPECT_EQ(Direcciones(e), debajo);
      }
    }
  }
}

}  // namespace
