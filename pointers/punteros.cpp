// The pointer scan: one pass over the writable memory collects its pointers, then a
// backward search from the target builds the levels of the graph.
#include "pointers/punteros.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_map>

#include "pointers/grafo.h"
#include "pointers/memoria_punteros.h"
#include "search/hilos.h"
#include "search/recorrido.h"

namespace {

// The budget ran out while the levels were built.
struct Agotado {};

// Backward search over the collected pointers: the plain levels, one node per address and
// level, each with the list of its parents (pointers that reach it).
struct NivelLlano {
  // Unique as well as sorted: a node's number is its index here, and estaticas runs parallel to
  // it.
  std::vector<QWORD> direcciones;  // sorted
  std::vector<bool> estaticas;
  // Parents of node n of the level below: padres[inicios[n] .. inicios[n + 1]).
  std::vector<std::uint32_t> inicios;
  // Parent lists live in the child's level: inicios is indexed by that level's own nodes, and
  // nPadre is an index into direcciones of the next level up. The top level has empty lists.
  struct Padre {
    std::uint32_t nPadre;  // node of this level
    std::int32_t nDesplazamiento;
  };
  std::vector<Padre> padres;
};

// Works in two stages: Llanos builds levels of plain addresses, and Grafo turns them into the
// final graph. When Grafo runs out of memory the caller drops a level with QuitaNivel and calls it
// again. It holds references to its arguments, which must outlive it.
class CConstructor {
 public:
  CConstructor(const CMemoriaPunteros& memoria, const CPunteros& punteros,
               const AjustesPunteros& ajustes, const std::atomic<bool>* pCancelar,
               std::uint64_t qwPresupuesto, const ProgresoPunteros& progreso)
      : m_Memoria(memoria),
        m_Punteros(punteros),
        m_Ajustes(ajustes),
        m_pCancelar(pCancelar),
        m_qwPresupuesto(qwPresupuesto),
        m_Progreso(progreso) {}

  // Builds the plain levels up to the depth, or fewer when the budget runs out (then
  // m_bAgotado). False when cancelled.
  bool Llanos() {
    m_Llanos.clear();
    NivelLlano cero;
    cero.direcciones.push_back(m_Ajustes.qwDestino);
    // The target is not marked static even if it lies in static data; otherwise the loop below
    // would skip it and no chain would be found.
    cero.estaticas.push_back(false);
    m_Llanos.push_back(std::move(cero));
    const std::int64_t nMax = static_cast<std::int64_t>(m_Ajustes.qwMaxDesplazamiento);
    for (int k = 1; k <= m_Ajustes.nProfundidad; ++k) {
      if (Cancelado()) return false;
      NivelLlano& abajo = m_Llanos.back();
      const bool bUltimo = k == m_Ajustes.nProfundidad;
      struct Par {
        QWORD qwPadre;
        std::uint32_t nHijo;
        std::int32_t nDesplazamiento;
      };
      std::vector<Par> pares;
      try {
        abajo.inicios.assign(abajo.direcciones.size() + 1, 0);
        for (std::size_t n = 0; n < abajo.direcciones.size(); ++n) {
          if ((n & 0xFFFF) == 0 && Cancelado()) return false;
          if (abajo.estaticas[n]) continue;  // a base: nothing reads on through it
          const QWORD x = abajo.direcciones[n];
          // Values v with x - v in the offsets' range.
          const QWORD qwDesde = x >= static_cast<QWORD>(nMax) ? x - static_cast<QWORD>(nMax) : 0;
          // Both ends are clamped instead of wrapping round. With x = 0x1000 and nMax = 0x100 the
          // values run from 0xF00 to 0x1000, or to 0x1100 when negative offsets are allowed.
          const QWORD qwHasta = m_Ajustes.bNegativos ? (x > UINT64_MAX - static_cast<QWORD>(nMax)
                                                            ? UINT64_MAX
                                                            : x + static_cast<QWORD>(nMax))
                                                     : x;
          m_Punteros.ParaValores(qwDesde, qwHasta, [&](const PunteroRecogido& p) {
            const bool bEstatica = m_Memoria.Estatico(p.qwDireccion) != nullptr;
            if (bUltimo && !bEstatica) return;  // could never reach a base
            // The unsigned difference read as signed is the offset to add to the pointer's value:
            // for x = 0x1000, the value 0xF00 gives 0x100 and 0x1100 gives -0x100.
            pares.push_back({p.qwDireccion, static_cast<std::uint32_t>(n),
                             static_cast<std::int32_t>(static_cast<std::int64_t>(x - p.qwValor))});
          });
          if (Usados() + pares.size() * sizeof(Par) > m_qwPresupuesto) throw Agotado{};
        }
        NivelLlano arriba;
        arriba.direcciones.reserve(pares.size());
        for (const Par& p : pares) arriba.direcciones.push_back(p.qwPadre);
        std::sort(arriba.direcciones.begin(), arriba.direcciones.end());
        arriba.direcciones.erase(std::unique(arriba.direcciones.begin(), arriba.direcciones.end()),
                                 arriba.direcciones.end());
        // Node numbers are 32 bits, and UINT32_MAX is kept free for Grafo, which uses it as the
        // mark of an unused entry.
        if (arriba.direcciones.size() >= UINT32_MAX) throw Agotado{};
        arriba.estaticas.resize(arriba.direcciones.size());
        for (std::size_t i = 0; i < arriba.direcciones.size(); ++i)
          arriba.estaticas[i] = m_Memoria.Estatico(arriba.direcciones[i]) != nullptr;
        // Pairs come grouped by child in ascending order.
        abajo.padres.resize(pares.size());
        // Each search below finds its address, since the level above was built from the same
        // pairs. Children with 2, 0 and 1 parents give inicios 0, 2, 2, 3, so a child without
        // parents has an empty range.
        std::size_t e = 0;
        for (std::size_t n = 0; n < abajo.direcciones.size(); ++n) {
          abajo.inicios[n] = static_cast<std::uint32_t>(e);
          while (e < pares.size() && pares[e].nHijo == n) {
            const auto it = std::lower_bound(arriba.direcciones.begin(), arriba.direcciones.end(),
                                             pares[e].qwPadre);
            abajo.padres[e] = {static_cast<std::uint32_t>(it - arriba.direcciones.begin()),
                               pares[e].nDesplazamiento};
            ++e;
          }
        }
        abajo.inicios.back() = static_cast<std::uint32_t>(e);
        m_Llanos.push_back(std::move(arriba));
        m_qwLlanos = 0;
        for (const NivelLlano& n : m_Llanos) m_qwLlanos += BytesLlano(n);
        if (m_qwLlanos > m_qwPresupuesto) throw Agotado{};
      } catch (const Agotado&) {
        // The failure can come before or after the new level was pushed. Before, the level below
        // is still last and its half-filled lists are emptied; after, the new level is last and
        // has no lists yet. Either way the levels left are usable, so the result is true and
        // m_bAgotado tells the rest.
        QuitaUltimo();
        return true;
      } catch (const std::bad_alloc&) {
        QuitaUltimo();
        return true;
      }
      // This stage takes the progress from 70 to 90: level 2 of 5 reports 78.
      if (m_Progreso) m_Progreso({k, 70 + 20 * k / m_Ajustes.nProfundidad, pares.size()});
    }
    return true;
  }

  // The levels of the graph from the plain ones: nodes split by the addresses below them
  // that could come again above (no address twice in a chain), then pruned to what bases
  // reach. Throws Agotado or std::bad_alloc.
  void Grafo(CGrafoPunteros& grafo, const std::vector<Modulo>& modulos) {
    const int nNiveles = static_cast<int>(m_Llanos.size()) - 1;
    // Addresses on more than one level, with the highest level they are on.
    std::unordered_map<QWORD, int> repetidas;
    {
      std::vector<std::pair<QWORD, int>> todas;
      for (int k = 0; k <= nNiveles; ++k)
        for (QWORD q : m_Llanos[static_cast<std::size_t>(k)].direcciones) todas.emplace_back(q, k);
      // Pairs sort by address and then by level, so the last of a run has the highest level. A
      // level holds an address once, so a run longer than one means several levels: an address on
      // levels 1 and 3 is stored with 3.
      std::sort(todas.begin(), todas.end());
      for (std::size_t i = 0; i < todas.size();) {
        std::size_t j = i + 1;
        while (j < todas.size() && todas[j].first == todas[i].first) ++j;
        if (j - i > 1) repetidas.emplace(todas[i].first, todas[j - 1].second);
        i = j;
      }
    }
    // Sets of addresses that a node forbids above it, interned; 0 is the empty one. A deque:
    // a set stays where it is while others are added.
    std::deque<std::vector<QWORD>> conjuntos{{}};
    std::unordered_map<std::string, std::uint32_t> indiceConjuntos;
    auto Interna = [&](std::vector<QWORD>&& c) -> std::uint32_t {
      if (c.empty()) return 0;
      // The key is the set's raw bytes, so equal sets match only because they are kept sorted.
      std::string clave(reinterpret_cast<const char*>(c.data()), c.size() * sizeof(QWORD));
      const auto [it, bNuevo] =
          indiceConjuntos.emplace(std::move(clave), static_cast<std::uint32_t>(conjuntos.size()));
      if (bNuevo) conjuntos.push_back(std::move(c));
      return it->second;
    };
    // True when q can still appear above level k. Sets drop other addresses, which keeps them
    // small and lets nodes that differ only in spent addresses merge.
    auto Conserva = [&](QWORD q, int k) {
      const auto it = repetidas.find(q);
      return it != repetidas.end() && it->second > k;
    };

    // Split nodes: (plain node, set). Edges recorded from the child's side.
    struct Nodo {
      std::uint32_t nLlano;
      std::uint32_t nConjunto;
    };
    // nPadre is a split node of the level being built and nHijo one of the level below, both
    // numbered by nodos, not by the plain levels.
    struct Arista {
      std::uint32_t nPadre, nHijo;
      std::int32_t nDesplazamiento;
    };
    std::vector<std::vector<Nodo>> nodos(static_cast<std::size_t>(nNiveles) + 1);
    std::vector<std::vector<Arista>> aristas(static_cast<std::size_t>(nNiveles) + 1);
    {
      std::vector<QWORD> c;
      if (Conserva(m_Ajustes.qwDestino, 0)) c.push_back(m_Ajustes.qwDestino);
      nodos[0].push_back({0, Interna(std::move(c))});
    }
    std::uint64_t qwAnteriores = 0;  // the levels split so far
    for (int k = 1; k <= nNiveles; ++k) {
      const NivelLlano& abajo = m_Llanos[static_cast<std::size_t>(k) - 1];
      const NivelLlano& arriba = m_Llanos[static_cast<std::size_t>(k)];
      // For each plain node, its split node with the empty set, or UINT32_MAX while there is none.
      // Nodes with other sets are looked up in the map.
      std::vector<std::uint32_t> sinConjunto(arriba.direcciones.size(), UINT32_MAX);
      std::unordered_map<std::uint64_t, std::uint32_t> conConjunto;
      auto& nuevos = nodos[static_cast<std::size_t>(k)];
      auto& nuevas = aristas[static_cast<std::size_t>(k)];
      const auto& hijos = nodos[static_cast<std::size_t>(k) - 1];
      for (std::size_t h = 0; h < hijos.size(); ++h) {
        // Cancelling leaves by the same exception as running out; the caller asks Cancelado to
        // tell them apart.
        if ((h & 0xFFFF) == 0 && Cancelado()) throw Agotado{};
        const std::uint32_t nLlano = hijos[h].nLlano;
        if (abajo.estaticas[nLlano]) continue;
        // What the child forbids that can still come above: the parents' sets are this one,
        // with the parent's own address where that can come again.
        std::vector<QWORD> heredadas;
        // Filtering a sorted set keeps it sorted. An address whose highest level is 3, once met,
        // stays in the sets of levels 1 and 2 and is dropped at 3; the check below uses the
        // child's set, so it is still refused as a parent at level 3.
        for (QWORD q : conjuntos[hijos[h].nConjunto])
          if (Conserva(q, k)) heredadas.push_back(q);
        std::uint32_t nHeredado = UINT32_MAX;  // interned when first needed
        for (std::uint32_t e = abajo.inicios[nLlano]; e < abajo.inicios[nLlano + 1]; ++e) {
          const NivelLlano::Padre& p = abajo.padres[e];
          const QWORD a = arriba.direcciones[p.nPadre];
          const std::vector<QWORD>& prohibidas = conjuntos[hijos[h].nConjunto];
          // The address is already in the chains below this child, or is the child's own, so the
          // edge would repeat it.
          if (std::binary_search(prohibidas.begin(), prohibidas.end(), a)) continue;
          std::uint32_t nConjunto;
          if (Conserva(a, k)) {
            std::vector<QWORD> c = heredadas;
            // Inserted in its place, since binary_search and the key of Interna need the order.
            c.insert(std::lower_bound(c.begin(), c.end(), a), a);
            nConjunto = Interna(std::move(c));
          } else {
            if (nHeredado == UINT32_MAX) nHeredado = Interna(std::vector<QWORD>(heredadas));
            nConjunto = nHeredado;
          }
          std::uint32_t* pNodo;
          if (nConjunto == 0) {
            pNodo = &sinConjunto[p.nPadre];
          } else {
            // The key packs the set's number in the high 32 bits and the plain node in the low 32;
            // paths that agree on both share a node.
            pNodo =
                &conConjunto.try_emplace((std::uint64_t{nConjunto} << 32) | p.nPadre, UINT32_MAX)
                     .first->second;
          }
          if (*pNodo == UINT32_MAX) {
            if (nuevos.size() >= UINT32_MAX - 1) throw Agotado{};
            *pNodo = static_cast<std::uint32_t>(nuevos.size());
            nuevos.push_back({p.nPadre, nConjunto});
          }
          nuevas.push_back({*pNodo, static_cast<std::uint32_t>(h), p.nDesplazamiento});
        }
        const std::uint64_t qwNivel = nuevos.size() * sizeof(Nodo) + nuevas.size() * sizeof(Arista);
        const std::uint64_t qwConjuntos = conjuntos.size() * 96;  // each set, its copy as a key
        if (m_qwLlanos + qwAnteriores + qwNivel + qwConjuntos > m_qwPresupuesto) throw Agotado{};
      }
      qwAnteriores += nuevos.size() * sizeof(Nodo) + nuevas.size() * sizeof(Arista);
    }

    // Every node with its edges grouped by parent, every static node a base: Ordena keeps
    // what the bases reach.
    grafo.ajustes = m_Ajustes;
    // The graph is filled from empty each time, as an earlier try may have left it partly built.
    grafo.niveles.assign(static_cast<std::size_t>(nNiveles) + 1, NivelPunteros{});
    grafo.bases.clear();
    grafo.modulos.clear();
    std::vector<std::uint32_t> moduloUsado(modulos.size(), UINT32_MAX);
    for (int k = 0; k <= nNiveles; ++k) {
      const std::size_t ku = static_cast<std::size_t>(k);
      NivelPunteros& nivel = grafo.niveles[ku];
      nivel.inicios.assign(nodos[ku].size() + 1, 0);
      if (k == 0) continue;
      // Each edge is counted one place after its parent, and the running sum turns counts into
      // starts: parents with 1 and 3 edges give 0, 1, 4. A cursor per parent then places the edges
      // without touching inicios.
      for (const Arista& a : aristas[ku]) ++nivel.inicios[a.nPadre + 1];
      for (std::size_t n = 1; n < nivel.inicios.size(); ++n)
        nivel.inicios[n] += nivel.inicios[n - 1];
      nivel.aristas.resize(nivel.inicios.back());
      std::vector<std::uint32_t> siguiente(nivel.inicios.begin(), nivel.inicios.end() - 1);
      for (const Arista& a : aristas[ku])
        nivel.aristas[siguiente[a.nPadre]++] = {a.nHijo, a.nDesplazamiento};
      aristas[ku].clear();
      aristas[ku].shrink_to_fit();
      const NivelLlano& llano = m_Llanos[ku];
      for (std::size_t n = 0; n < nodos[ku].size(); ++n) {
        if (!llano.estaticas[nodos[ku][n].nLlano]) continue;
        const QWORD q = llano.direcciones[nodos[ku][n].nLlano];
        // Not null here: estaticas was set in Llanos by the same look-up, and level 0 left the
        // loop body earlier.
        const TramoEstatico* pTramo = m_Memoria.Estatico(q);
        const Modulo& m = modulos[pTramo->nModulo];
        std::uint32_t& nUsado = moduloUsado[pTramo->nModulo];
        if (nUsado == UINT32_MAX) {
          nUsado = static_cast<std::uint32_t>(grafo.modulos.size());
          grafo.modulos.push_back({m.strNombre, m.qwTamano});
        }
        grafo.bases.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(n), nUsado,
                               q - m.qwBase, 1});
      }
    }
    // The modules in the order of the target's list.
    std::vector<std::uint32_t> orden;
    // Graph numbers were handed out in order of first use, and this renumbers them. If module 4
    // came first (0) and module 1 second (1), orden is 1, 0, so nuevo maps 1 to 0 and 0 to 1, and
    // each base follows its module.
    for (std::size_t i = 0; i < moduloUsado.size(); ++i)
      if (moduloUsado[i] != UINT32_MAX) orden.push_back(moduloUsado[i]);
    std::vector<std::uint32_t> nuevo(grafo.modulos.size());
    std::vector<ModuloPunteros> ordenados;
    for (std::size_t i = 0; i < orden.size(); ++i) {
      nuevo[orden[i]] = static_cast<std::uint32_t>(i);
      ordenados.push_back(grafo.modulos[orden[i]]);
    }
    grafo.modulos = std::move(ordenados);
    for (BasePunteros& b : grafo.bases) b.nModulo = nuevo[b.nModulo];
    grafo.Ordena();
  }

  int Niveles() const { return static_cast<int>(m_Llanos.size()) - 1; }
  bool Cancelado() const { return m_pCancelar && m_pCancelar->load(std::memory_order_relaxed); }
  // Drops the top level and empties the lists of the new top, whose nPadre would point into the
  // level removed. Needs a level above the target, which the caller checks with Niveles.
  void QuitaNivel() {
    m_Llanos.pop_back();
    m_Llanos.back().inicios.clear();
    m_Llanos.back().padres.clear();
    m_bAgotado = true;
  }
  bool Agotada() const { return m_bAgotado; }

 private:
  // Counts capacity, the room the vectors hold, rather than size; vector<bool> is taken as one bit
  // per node.
  static std::uint64_t BytesLlano(const NivelLlano& n) {
    return n.direcciones.capacity() * sizeof(QWORD) + n.estaticas.capacity() / 8 +
           n.inicios.capacity() * 4 + n.padres.capacity() * sizeof(NivelLlano::Padre);
  }
  std::uint64_t Usados() const { return m_qwLlanos; }
  // Removes no level: it empties the parent lists of the last one, which then stands as the top.
  void QuitaUltimo() {
    NivelLlano& abajo = m_Llanos.back();
    abajo.inicios.clear();
    abajo.padres.clear();
    abajo.inicios.shrink_to_fit();
    abajo.padres.shrink_to_fit();
    m_bAgotado = true;
  }

  const CMemoriaPunteros& m_Memoria;
  const CPunteros& m_Punteros;
  const AjustesPunteros& m_Ajustes;
  const std::atomic<bool>* m_pCancelar;
  const std::uint64_t m_qwPresupuesto;
  const ProgresoPunteros& m_Progreso;
  std::vector<NivelLlano> m_Llanos;
  std::uint64_t m_qwLlanos = 0;
  bool m_bAgotado = false;
};

}  // namespace

// Collects the pointers, sorts them, builds the levels and then the graph. resultados is changed
// in one place, once the graph is whole, so each earlier return leaves the old results.
ResultadoPunteros EscaneaPunteros(CProceso& proceso, const std::vector<Modulo>& modulos,
                                  const std::vector<Mapeo>& mapeos,
                                  const PeticionPunteros& peticion, CResultadosPunteros& resultados,
                                  const ProgresoPunteros& progreso) {
  ResultadoPunteros r;
  const AjustesPunteros& ajustes = peticion.ajustes;
  if (!ajustes.Validos()) {
    r.eEstado = EstadoPunteros::Invalida;
    return r;
  }
  try {
    CMemoriaPunteros memoria;
    memoria.Prepara(proceso, modulos, mapeos, ajustes);
    if (memoria.Recorrer().empty() && proceso.Termino()) {
      r.eEstado = EstadoPunteros::Terminado;
      return r;
    }
    CPunteros punteros;
    const ResultadoPasada pasada =
        punteros.Recoge(proceso, memoria, ajustes, peticion.nHilos, peticion.nPresupuesto,
                        peticion.pCancelar, progreso);
    r.qwPunteros = pasada.qwPunteros;
    if (pasada.eEstado == EstadoPunteros::NoCabe) {
      r.eEstado = EstadoPunteros::NoCabe;
      r.qwNecesarios = pasada.qwBytes;
      r.qwDisponibles = peticion.nPresupuesto;
      return r;
    }
    // Desmapeada does not stop the scan: the pointers read are used, and the state is passed on at
    // the end unless memory runs out.
    if (pasada.eEstado != EstadoPunteros::Completa &&
        pasada.eEstado != EstadoPunteros::Desmapeada) {
      r.eEstado = pasada.eEstado;
      return r;
    }
    const std::uint64_t qwUsados = pasada.qwBytes;
    // The pointers stay in memory during the search, so the levels get what they leave of the
    // budget; the test keeps the subtraction from wrapping.
    const std::uint64_t qwResto =
        peticion.nPresupuesto > qwUsados ? peticion.nPresupuesto - qwUsados : 0;
    // ParaValores searches with lower_bound, so the blocks must be sorted before the levels are
    // built.
    punteros.Ordena(peticion.nHilos, qwResto);
    CConstructor constructor(memoria, punteros, ajustes, peticion.pCancelar, qwResto, progreso);
    if (!constructor.Llanos()) {
      r.eEstado = EstadoPunteros::Cancelada;
      return r;
    }
    auto pGrafo = std::make_unique<CGrafoPunteros>();
    bool bAgotado = constructor.Agotada();
    // Each failed try costs the top level, so the loop ends at the latest with one level left. A
    // shallower graph is still stored, and comes back as SinMemoria with the number of levels it
    // has.
    for (;;) {
      try {
        constructor.Grafo(*pGrafo, modulos);
        break;
      } catch (const Agotado&) {
        if (constructor.Cancelado()) {
          r.eEstado = EstadoPunteros::Cancelada;
          return r;
        }
      } catch (const std::bad_alloc&) {
      }
      bAgotado = true;
      if (constructor.Niveles() <= 1) {
        r.eEstado = EstadoPunteros::SinMemoria;
        r.nNivelesHechos = 0;
        return r;
      }
      constructor.QuitaNivel();
    }
    if (constructor.Cancelado()) {
      r.eEstado = EstadoPunteros::Cancelada;
      return r;
    }
    r.eEstado = bAgotado ? EstadoPunteros::SinMemoria : pasada.eEstado;
    r.nNivelesHechos = constructor.Niveles();
    r.qwCadenas = pGrafo->qwCadenas;
    resultados.m_pGrafo = std::move(pGrafo);
    if (progreso) progreso({ajustes.nProfundidad, 99, r.qwCadenas});
  } catch (const std::bad_alloc&) {
    // Nothing built: the results are as they were.
    r.eEstado = EstadoPunteros::SinMemoria;
    r.nNivelesHechos = 0;
  }
  return r;
}
