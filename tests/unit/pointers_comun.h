#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "model/forma_direccion.h"
#include "pointers/punteros.h"
#include "process/mapas.h"
#include "process/modulos.h"
#include "process/sim_services.h"

// A simulated target for pointer scans: its regions, the mappings that describe them and
// its modules, built together.
struct ObjetivoPunteros {
  static constexpr DWORD kPid = 77;
  CServiciosSimulados sim;
  std::vector<Mapeo> mapeos;
  std::vector<Modulo> modulos;
  Vista eVista;
  int nBytes;

  explicit ObjetivoPunteros(Vista v) : eVista(v), nBytes(v == Vista::Bits32 ? 4 : 8) {
    sim.AnadeProceso(kPid, "objetivo");
    sim.SetVista(kPid, v);
  }

  // A mapping and its region. ruta: a file path, "[heap]", "[stack]", "" (anonymous).
  void Zona(QWORD qwInicio, QWORD qwTamano, bool bEscritura, const std::string& strRuta = "") {
    sim.AnadeRegion(kPid, qwInicio, qwTamano, MEM_COMMIT,
                    bEscritura ? PAGE_READWRITE : PAGE_READONLY);
    Mapeo m;
    m.qwInicio = qwInicio;
    m.qwFin = qwInicio + qwTamano;
    m.bLectura = true;
    m.bEscritura = bEscritura;
    m.strRuta = strRuta;
    m.qwInodo = strRuta.starts_with("/") ? 1 : 0;
    mapeos.push_back(m);
    std::sort(mapeos.begin(), mapeos.end(),
              [](const Mapeo& a, const Mapeo& b) { return a.qwInicio < b.qwInicio; });
  }
  // A module of a code page, a data page and a page of zeroed data after it (anonymous).
  void Modulo3(const std::string& strNombre, const std::string& strRuta, QWORD qwBase) {
    Zona(qwBase, 0x1000, false, strRuta);
    Zona(qwBase + 0x1000, 0x1000, true, strRuta);
    Zona(qwBase + 0x2000, 0x1000, true, "");
    modulos.push_back({strNombre, qwBase, 0x3000});
    std::sort(modulos.begin(), modulos.end(),
              [](const Modulo& a, const Modulo& b) { return a.qwBase < b.qwBase; });
  }
  void Puntero(QWORD qwDonde, QWORD qwValor) {
    if (nBytes == 4) {
      const std::uint32_t v = static_cast<std::uint32_t>(qwValor);
      sim.EscribeDato(kPid, qwDonde, v);
    } else {
      sim.EscribeDato(kPid, qwDonde, qwValor);
    }
  }
  std::unique_ptr<CProceso> Abre() { return sim.OpenProcess(PROCESS_ALL_ACCESS, 0, kPid); }
};

// The chains as plainly as they are defined: one backward step at a time over every aligned
// word of the writable mappings, read one by one through the handle.
class CReferenciaPunteros {
 public:
  CReferenciaPunteros(CProceso& proceso, const ObjetivoPunteros& o, const AjustesPunteros& a)
      : m_o(o), m_a(a) {
    const QWORD qwFinVista = FinDeVista(o.eVista);
    const QWORD n = static_cast<QWORD>(a.nBytesPuntero);
    for (const Mapeo& m : o.mapeos) {
      if (!m.bEscritura || m.qwInicio >= qwFinVista) continue;
      const bool bPila = m.strRuta == "[stack]" || m.strRuta.starts_with("[stack:");
      if (bPila) continue;
      const QWORD qwAl = static_cast<QWORD>(a.Alineacion());
      for (QWORD q = (m.qwInicio + qwAl - 1) / qwAl * qwAl; q + n <= m.qwFin; q += qwAl) {
        QWORD v = 0;
        if (!proceso.ReadProcessMemory(q, &v, static_cast<std::size_t>(n))) continue;
        if (EnEscribible(v)) m_Punteros.push_back({q, v});
      }
    }
  }

  std::vector<FormaDireccion> Cadenas() {
    m_Cadenas.clear();
    std::vector<QWORD> camino{m_a.qwDestino};
    std::vector<std::int64_t> saltos;
    Atras(m_a.qwDestino, camino, saltos, 1);
    return m_Cadenas;
  }

 private:
  bool EnEscribible(QWORD v) const {
    for (const Mapeo& m : m_o.mapeos)
      if (m.bEscritura && v >= m.qwInicio && v < m.qwFin && m.qwInicio < FinDeVista(m_o.eVista))
        return true;
    return false;
  }
  const Modulo* Estatico(QWORD q) const {
    for (const Modulo& m : m_o.modulos)
      if (m.Contiene(q) && (!m_a.bSoloPrincipal || m.strNombre == m_a.strPrincipal)) return &m;
    return nullptr;
  }
  void Atras(QWORD x, std::vector<QWORD>& camino, std::vector<std::int64_t>& saltos, int nNivel) {
    const std::int64_t nMax = static_cast<std::int64_t>(m_a.qwMaxDesplazamiento);
    for (const auto& [a, v] : m_Punteros) {
      const std::int64_t d = static_cast<std::int64_t>(x - v);
      if (d > nMax || d < (m_a.bNegativos ? -nMax : 0)) continue;
      if (std::find(camino.begin(), camino.end(), a) != camino.end()) continue;
      saltos.push_back(d);
      if (const Modulo* m = Estatico(a)) {
        FormaDireccion f;
        f.strModulo = m->strNombre;
        f.qwBase = a - m->qwBase;
        f.saltos.assign(saltos.rbegin(), saltos.rend());
        m_Cadenas.push_back(f);
      } else if (nNivel < m_a.nProfundidad) {
        camino.push_back(a);
        Atras(a, camino, saltos, nNivel + 1);
        camino.pop_back();
      }
      saltos.pop_back();
    }
  }

  const ObjetivoPunteros& m_o;
  const AjustesPunteros& m_a;
  std::vector<std::pair<QWORD, QWORD>> m_Punteros;
  std::vector<FormaDireccion> m_Cadenas;
};

// Every chain of the results, in the list's order.
inline std::vector<CadenaPunteros> TodasLasCadenas(const CResultadosPunteros& r) {
  return r.Pagina(0, static_cast<std::size_t>(r.GetCuenta()));
}

inline std::vector<FormaDireccion> Formas(const std::vector<CadenaPunteros>& cadenas) {
  std::vector<FormaDireccion> f;
  for (const CadenaPunteros& c : cadenas) f.push_back(c.forma);
  return f;
}

inline std::vector<std::string> Textos(std::vector<FormaDireccion> formas) {
  std::vector<std::string> t;
  for (const FormaDireccion& f : formas) t.push_back(TextoDeForma(f));
  std::sort(t.begin(), t.end());
  return t;
}

// A target with modules (two of one name), heap, anonymous memory, a stack, read-only
// memory and random pointers among them, many aimed near the target or near other pointers
// so that chains, shared nodes and cycles arise.
struct Aleatorio {
  Vista eVista;
  unsigned nSemilla;
  int nPunteros;
  bool bIlegible;  // a stretch of the heap cannot be read
};

struct Preparado {
  std::unique_ptr<ObjetivoPunteros> o;
  QWORD qwDestino;
};

inline Preparado PreparaAleatorio(const Aleatorio& c, QWORD qwMax, bool bNegativos,
                                  int nAlineacion) {
  Preparado p;
  p.o = std::make_unique<ObjetivoPunteros>(c.eVista);
  ObjetivoPunteros& o = *p.o;
  o.Modulo3("game", "/juego/game", 0x400000);
  o.Modulo3("libz.so", "/lib/libz.so", 0x500000);
  o.Modulo3("libz.so#2", "/otra/libz.so", 0x600000);
  o.Zona(0x700000, 0x4000, true, "[heap]");
  o.Zona(0x800000, 0x2000, true);
  o.Zona(0x900000, 0x1000, true, "[stack]");
  o.Zona(0xA00000, 0x1000, false, "/juego/datos");
  const bool b64 = c.eVista == Vista::Bits64;
  if (b64) o.Zona(0x7FFF00000000, 0x2000, true);
  if (c.bIlegible) o.sim.FallaLectura(ObjetivoPunteros::kPid, 0x701800, 0x702400);

  std::mt19937 azar(c.nSemilla);
  const QWORD qwAl = static_cast<QWORD>(nAlineacion);
  std::vector<std::pair<QWORD, QWORD>> zonas = {{0x401000, 0x403000}, {0x501000, 0x503000},
                                                {0x601000, 0x603000}, {0x700000, 0x704000},
                                                {0x800000, 0x802000}, {0x900000, 0x901000}};
  if (b64) zonas.push_back({0x7FFF00000000, 0x7FFF00002000});
  auto Al = [&](QWORD a, QWORD b) {
    return (a + std::uniform_int_distribution<QWORD>(0, (b - a) / qwAl - 2)(azar) * qwAl);
  };
  auto Donde = [&] {
    const auto& z = zonas[std::uniform_int_distribution<std::size_t>(0, zonas.size() - 1)(azar)];
    return Al(z.first, z.second);
  };
  p.qwDestino = Al(0x700000, 0x704000) + 4;
  std::vector<QWORD> interesantes{p.qwDestino};
  for (int i = 0; i < c.nPunteros; ++i) {
    const QWORD qwDonde = Donde();
    QWORD qwValor;
    const int nTipo = std::uniform_int_distribution<int>(0, 9)(azar);
    if (nTipo < 6) {
      // Near something interesting: a chain step (sometimes past it, for negative offsets).
      // The target, or one of the last pointers placed: chains grow deep.
      const std::size_t nDesde = interesantes.size() > 12 ? interesantes.size() - 12 : 0;
      const QWORD x = std::uniform_int_distribution<int>(0, 4)(azar) == 0
                          ? p.qwDestino
                          : interesantes[std::uniform_int_distribution<std::size_t>(
                                nDesde, interesantes.size() - 1)(azar)];
      const std::int64_t d = std::uniform_int_distribution<std::int64_t>(
          bNegativos ? -static_cast<std::int64_t>(qwMax) : 0,
          static_cast<std::int64_t>(qwMax))(azar);
      qwValor = x - static_cast<QWORD>(d);
    } else if (nTipo < 8) {
      qwValor = Donde();
    } else if (nTipo < 9) {
      qwValor = 0xA00010;  // into read-only memory: no pointer
    } else {
      qwValor = 0;
    }
    o.Puntero(qwDonde, qwValor);
    // Hops to aim at: pointers outside static data and stacks.
    if (qwDonde >= 0x700000 && (qwDonde < 0x900000 || qwDonde > 0x901000))
      interesantes.push_back(qwDonde);
  }
  return p;
}

// The list's order of two chains (punteros.h): survived, depth, base offset, module, steps.
inline auto ClaveOrden(const CadenaPunteros& c, const CResultadosPunteros& r) {
  std::size_t nModulo = 0;
  for (std::size_t i = 0; i < r.GetModulos().size(); ++i)
    if (r.GetModulos()[i].strNombre == c.forma.strModulo) nModulo = i;
  std::vector<std::uint64_t> pasos;
  for (std::int64_t s : c.forma.saltos)
    pasos.push_back(static_cast<std::uint64_t>(s < 0 ? -s : s) * 2 + (s < 0 ? 1 : 0));
  return std::make_tuple(-c.nSupervivencias, c.forma.saltos.size(), c.forma.qwBase, nModulo, pasos);
}

inline void CompruebaOrden(const CResultadosPunteros& r,
                           const std::vector<CadenaPunteros>& cadenas) {
  for (std::size_t i = 1; i < cadenas.size(); ++i)
    ASSERT_LE(ClaveOrden(cadenas[i - 1], r), ClaveOrden(cadenas[i], r)) << "chain " << i;
}
