// The results of a pointer scan: the graph's order and counts, index access, resolving a
// page of chains and the rescan.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "model/valor.h"
#include "pointers/grafo.h"
#include "pointers/punteros.h"

namespace {

// The order of a step's offsets: by magnitude, a positive one before its negative.
std::uint64_t ClaveDesplazamiento(std::int32_t n) {
  // Widening to 64 bits comes before the negation, because -INT32_MIN does not fit in 32 bits. The
  // doubled magnitude leaves the low bit for the sign: 8 gives 16, -8 gives 17 and 9 gives 18, so
  // the order runs 0, 1, -1, 2, -2 and so on.
  const std::int64_t m = n;
  const std::uint64_t qwMagnitud = static_cast<std::uint64_t>(m < 0 ? -m : m);
  return qwMagnitud * 2 + (n < 0 ? 1 : 0);
}

}  // namespace

// Expects each node n of level k to own the edges inicios[n] to inicios[n + 1], with children in
// level k - 1. Counts the chains below every node, drops what no base reaches or what leads
// nowhere, then sorts the bases and builds the running totals that Cadena searches. Cuentas and
// acumuladas are rebuilt here, so a caller fills only the edges, their starts and the bases.
void CGrafoPunteros::Ordena() {
  bSaturada = false;
  // At least one level must exist: niveles[0] is read next, and nNiveles - 1 would wrap around on
  // zero.
  if (niveles.empty()) niveles.emplace_back();
  const std::size_t nNiveles = niveles.size();
  // Counts from the bottom up; edges in order.
  std::vector<std::vector<std::uint64_t>> cuentasBrutas(nNiveles);
  // A node of level 0 is the end of a chain, so it counts as one.
  cuentasBrutas[0].assign(niveles[0].Nodos(), 1);
  for (std::size_t k = 1; k < nNiveles; ++k) {
    NivelPunteros& nivel = niveles[k];
    const auto& abajo = cuentasBrutas[k - 1];
    cuentasBrutas[k].assign(nivel.Nodos(), 0);
    for (std::size_t n = 0; n < nivel.Nodos(); ++n) {
      auto b = nivel.aristas.begin() + nivel.inicios[n];
      auto e = nivel.aristas.begin() + nivel.inicios[n + 1];
      std::sort(b, e, [](const AristaPunteros& x, const AristaPunteros& y) {
        const std::uint64_t kx = ClaveDesplazamiento(x.nDesplazamiento);
        const std::uint64_t ky = ClaveDesplazamiento(y.nDesplazamiento);
        // The child breaks ties between equal offsets, so the numbering of the chains does not
        // depend on the order in which the edges arrived.
        return kx != ky ? kx < ky : x.nHijo < y.nHijo;
      });
      std::uint64_t c = 0;
      // Chains are counted, not nodes: two edges to children with 2 and 3 chains give 5, even if
      // those chains share nodes further down.
      for (auto it = b; it != e; ++it) c = SumaSatura(c, abajo[it->nHijo], bSaturada);
      cuentasBrutas[k][n] = c;
    }
  }
  // What the bases with chains reach, from the top down.
  std::erase_if(bases, [&](const BasePunteros& b) {
    // The range tests come first because the count is indexed by the same level and node. The
    // bases that pass can be used as indices without checks from here on.
    return b.nNivel == 0 || b.nNivel >= nNiveles || b.nNodo >= niveles[b.nNivel].Nodos() ||
           cuentasBrutas[b.nNivel][b.nNodo] == 0;
  });
  std::vector<std::vector<char>> vivos(nNiveles);
  for (std::size_t k = 0; k < nNiveles; ++k) vivos[k].assign(niveles[k].Nodos(), 0);
  for (const BasePunteros& b : bases) vivos[b.nNivel][b.nNodo] = 1;
  // Parents are marked before their children, so a mark travels from a base down to the ends in
  // one pass. The loop stops at k = 0, before the unsigned counter could wrap.
  for (std::size_t k = nNiveles - 1; k >= 1; --k) {
    const NivelPunteros& nivel = niveles[k];
    for (std::size_t n = 0; n < nivel.Nodos(); ++n)
      if (vivos[k][n])
        for (std::uint32_t e = nivel.inicios[n]; e < nivel.inicios[n + 1]; ++e)
          if (cuentasBrutas[k - 1][nivel.aristas[e].nHijo] != 0)
            vivos[k - 1][nivel.aristas[e].nHijo] = 1;
  }
  // Renumbered without the dead nodes and edges.
  std::vector<std::vector<std::uint32_t>> indice(nNiveles);
  for (std::size_t k = 0; k < nNiveles; ++k) {
    // UINT32_MAX stands for a dropped node. Live ones get consecutive numbers in their old order.
    indice[k].assign(niveles[k].Nodos(), UINT32_MAX);
    std::uint32_t v = 0;
    for (std::size_t n = 0; n < niveles[k].Nodos(); ++n)
      if (vivos[k][n]) indice[k][n] = v++;
  }
  // Counts and marks still go by the old node numbers, and only what is written to nuevo uses the
  // new ones. That is why a level can be replaced while the next one up has yet to be rebuilt.
  for (std::size_t k = 0; k < nNiveles; ++k) {
    NivelPunteros& nivel = niveles[k];
    NivelPunteros nuevo;
    nuevo.inicios.clear();
    nuevo.inicios.push_back(0);
    for (std::size_t n = 0; n < nivel.Nodos(); ++n) {
      if (!vivos[k][n]) continue;
      std::uint64_t c = k == 0 ? 1 : 0;
      for (std::uint32_t e = k == 0 ? 0 : nivel.inicios[n]; k > 0 && e < nivel.inicios[n + 1];
           ++e) {
        const AristaPunteros& a = nivel.aristas[e];
        const std::uint64_t h = cuentasBrutas[k - 1][a.nHijo];
        // A child without chains was never marked live and has no new number, so its edge must go.
        if (h == 0) continue;
        nuevo.aristas.push_back({indice[k - 1][a.nHijo], a.nDesplazamiento});
        // Stores the total before this edge is added, which is the index of its first chain within
        // the node. Children with 2, 3 and 1 chains give 0, 2 and 5, and the node's count is 6.
        nuevo.acumuladas.push_back(c);
        c = SumaSatura(c, h, bSaturada);
      }
      nuevo.inicios.push_back(static_cast<std::uint32_t>(nuevo.aristas.size()));
      nuevo.cuentas.push_back(c);
    }
    nivel = std::move(nuevo);
  }
  for (BasePunteros& b : bases) b.nNodo = indice[b.nNivel][b.nNodo];
  // Levels above the highest base hold nothing.
  while (niveles.size() > 1 && niveles.back().Nodos() == 0) niveles.pop_back();

  // This order fixes the index of each chain as seen by Cadena and Pagina: most survivals first,
  // then fewer levels, then the smaller offset. Module and node only settle ties.
  std::sort(bases.begin(), bases.end(), [](const BasePunteros& x, const BasePunteros& y) {
    if (x.nSupervivencias != y.nSupervivencias) return x.nSupervivencias > y.nSupervivencias;
    if (x.nNivel != y.nNivel) return x.nNivel < y.nNivel;
    if (x.qwDesplazamiento != y.qwDesplazamiento) return x.qwDesplazamiento < y.qwDesplazamiento;
    if (x.nModulo != y.nModulo) return x.nModulo < y.nModulo;
    return x.nNodo < y.nNodo;
  });
  acumBases.resize(bases.size());
  qwCadenas = 0;
  for (std::size_t j = 0; j < bases.size(); ++j) {
    // Same scheme as acumuladas, one step higher: the index of the base's first chain in the whole
    // result.
    acumBases[j] = qwCadenas;
    qwCadenas = SumaSatura(qwCadenas, niveles[bases[j].nNivel].cuentas[bases[j].nNodo], bSaturada);
  }
}

std::size_t CGrafoPunteros::Bytes() const {
  // Vectors are measured by capacity rather than size, since reserved room takes up memory too.
  std::size_t n = sizeof *this + bases.capacity() * sizeof(BasePunteros) +
                  acumBases.capacity() * sizeof(std::uint64_t);
  for (const ModuloPunteros& m : modulos) n += sizeof m + m.strNombre.capacity();
  for (const NivelPunteros& v : niveles)
    n += sizeof v + v.inicios.capacity() * sizeof(std::uint32_t) +
         v.aristas.capacity() * sizeof(AristaPunteros) +
         v.acumuladas.capacity() * sizeof(std::uint64_t) +
         v.cuentas.capacity() * sizeof(std::uint64_t);
  return n;
}

CResultadosPunteros::CResultadosPunteros() = default;
CResultadosPunteros::~CResultadosPunteros() = default;
CResultadosPunteros::CResultadosPunteros(CResultadosPunteros&&) noexcept = default;
CResultadosPunteros& CResultadosPunteros::operator=(CResultadosPunteros&&) noexcept = default;

// Without a graph the getters below answer zero, false or an empty static object, so no caller has
// to ask first.
void CResultadosPunteros::Vacia() { m_pGrafo.reset(); }
std::uint64_t CResultadosPunteros::GetCuenta() const { return m_pGrafo ? m_pGrafo->qwCadenas : 0; }
bool CResultadosPunteros::Saturada() const { return m_pGrafo && m_pGrafo->bSaturada; }
std::size_t CResultadosPunteros::GetNodos() const {
  // The sum starts at level 1, so the ends of the chains are not counted.
  std::size_t n = 0;
  if (m_pGrafo)
    for (std::size_t k = 1; k < m_pGrafo->niveles.size(); ++k) n += m_pGrafo->niveles[k].Nodos();
  return n;
}
std::size_t CResultadosPunteros::GetBytes() const { return m_pGrafo ? m_pGrafo->Bytes() : 0; }
const AjustesPunteros& CResultadosPunteros::GetAjustes() const {
  // Static, so that the returned reference stays valid when there is no graph. With a graph, the
  // reference lasts only until the graph is emptied or replaced.
  static const AjustesPunteros vacios;
  return m_pGrafo ? m_pGrafo->ajustes : vacios;
}
const std::vector<ModuloPunteros>& CResultadosPunteros::GetModulos() const {
  static const std::vector<ModuloPunteros> vacios;
  return m_pGrafo ? m_pGrafo->modulos : vacios;
}

// Decodes an index into a chain without storing any chain list, so the cost depends on depth and
// two kinds of binary search, not on the number of chains. On false, cadena is left untouched.
bool CResultadosPunteros::Cadena(std::uint64_t i, CadenaPunteros& cadena) const {
  if (!m_pGrafo || i >= m_pGrafo->qwCadenas) return false;
  const CGrafoPunteros& g = *m_pGrafo;
  // The base whose chains hold i, then at each level the edge whose chains hold the rest.
  const std::size_t j = static_cast<std::size_t>(
      std::upper_bound(g.acumBases.begin(), g.acumBases.end(), i) - g.acumBases.begin() - 1);
  const BasePunteros& b = g.bases[j];
  // The base taken is the last one whose start is not above i. With starts 0, 2 and 5, i = 4 picks
  // base 1 and leaves r = 2, its third chain.
  std::uint64_t r = i - g.acumBases[j];
  cadena.forma.strModulo = g.modulos[b.nModulo].strNombre;
  cadena.forma.qwBase = b.qwDesplazamiento;
  cadena.forma.saltos.clear();
  cadena.nSupervivencias = static_cast<int>(b.nSupervivencias);
  std::uint32_t n = b.nNodo;
  // Each edge goes down exactly one level, so a base at level 3 yields three offsets, listed from
  // the base towards the end.
  for (std::size_t k = b.nNivel; k >= 1; --k) {
    const NivelPunteros& nivel = g.niveles[k];
    // The search stays within the node's own slice, where the totals restart at 0. As the first
    // entry is never above r, stepping back one from the upper bound cannot leave the slice.
    const auto b0 = nivel.acumuladas.begin() + nivel.inicios[n];
    const auto b1 = nivel.acumuladas.begin() + nivel.inicios[n + 1];
    const std::size_t e =
        static_cast<std::size_t>(std::upper_bound(b0, b1, r) - 1 - nivel.acumuladas.begin());
    // What remains is an index among the child's chains. With totals 0, 2 and 5, r = 4 takes the
    // second edge and passes on 2.
    r -= nivel.acumuladas[e];
    cadena.forma.saltos.push_back(nivel.aristas[e].nDesplazamiento);
    n = nivel.aristas[e].nHijo;
  }
  return true;
}

std::vector<CadenaPunteros> CResultadosPunteros::Pagina(std::uint64_t qwDesde,
                                                        std::size_t n) const {
  std::vector<CadenaPunteros> pagina;
  const std::uint64_t qwCuenta = GetCuenta();
  // Comparing the difference avoids qwDesde + n, which could overflow. A start past the end gives
  // an empty page.
  for (std::uint64_t i = qwDesde; i < qwCuenta && i - qwDesde < n; ++i) {
    CadenaPunteros c;
    Cadena(i, c);
    pagina.push_back(std::move(c));
  }
  return pagina;
}

void CResultadosPunteros::ResuelvePagina(CProceso& proceso, const std::vector<Modulo>& modulos,
                                         std::uint64_t qwDesde, std::size_t n, int nBytesValor,
                                         std::vector<ResolucionCadena>& resoluciones) const {
  const std::vector<CadenaPunteros> pagina = Pagina(qwDesde, n);
  std::vector<const FormaDireccion*> formas;
  // These pointers refer to elements of pagina, which must not change until the forms are
  // resolved.
  for (const CadenaPunteros& c : pagina) formas.push_back(&c.forma);
  std::vector<Resolucion> rs;
  ResuelveFormas(proceso, modulos, GetAjustes().nBytesPuntero, formas, rs);
  // Sized in full before the reads are prepared, because each request holds a pointer into a valor
  // here and a later reallocation would leave it dangling.
  resoluciones.assign(pagina.size(), ResolucionCadena{});
  const std::size_t nValor = static_cast<std::size_t>(std::clamp(nBytesValor, 1, 8));
  std::vector<SolicitudLectura> lecturas;
  // Maps each read back to its row: if the second of three chains does not resolve, de holds 0 and
  // 2.
  std::vector<std::size_t> de;
  for (std::size_t i = 0; i < rs.size(); ++i) {
    resoluciones[i].bResuelta = rs[i].Resuelta();
    resoluciones[i].qwDireccion = rs[i].qwDireccion;
    if (rs[i].Resuelta()) {
      lecturas.push_back({rs[i].qwDireccion, resoluciones[i].valor, nValor, false});
      de.push_back(i);
    }
  }
  if (!lecturas.empty()) proceso.LeeVarios(lecturas.data(), lecturas.size());
  for (std::size_t k = 0; k < lecturas.size(); ++k) {
    resoluciones[de[k]].bLeido = lecturas[k].bOk;
    // A failed read may have left some bytes behind, so the value is cleared.
    if (!lecturas[k].bOk)
      std::memset(resoluciones[de[k]].valor, 0, sizeof(ResolucionCadena::valor));
  }
}

namespace {

// A node of the graph reached at an address now, in a rescan.
struct Estado {
  // The node's number in the old graph. One node reached at two addresses makes two states, and
  // each can become a node of the new graph.
  std::uint32_t nNodo;
  QWORD qwDireccion;
  bool operator==(const Estado&) const = default;
};
struct HashEstado {
  std::size_t operator()(const Estado& e) const {
    // The product is taken first and spreads nearby addresses over the whole word before the node
    // is mixed in. A collision costs only time, as equality compares both fields.
    return std::hash<QWORD>()(e.qwDireccion * 0x9E3779B97F4A7C15ull ^ e.nNodo);
  }
};
struct Paso {
  std::uint32_t nPadre, nHijo;  // states of the level and of the one below
  std::int32_t nDesplazamiento;
};

}  // namespace

// Walks the old graph down through the memory as it is now, marks the ends that meet the
// criterion, then climbs back up to keep what leads to them. The old graph is replaced only once
// the new one is complete, so the early returns leave it as it was and report its count.
ResultadoPunteros CResultadosPunteros::Reescanea(CProceso& proceso,
                                                 const std::vector<Modulo>& modulos,
                                                 const PeticionReescaneo& peticion,
                                                 const ProgresoPunteros& progreso) {
  ResultadoPunteros r;
  r.qwAntes = GetCuenta();
  const CriterioReescaneo& criterio = peticion.criterio;
  const int nValor = criterio.bPorValor ? TamanoDeTipo(criterio.cTipo) : 0;
  if (criterio.bPorValor && nValor == 0) {
    r.eEstado = EstadoPunteros::Invalida;
    r.qwCadenas = r.qwAntes;
    return r;
  }
  if (!m_pGrafo) return r;
  const CGrafoPunteros& g = *m_pGrafo;
  const std::size_t nNiveles = g.niveles.size();
  const std::size_t nPuntero = static_cast<std::size_t>(g.ajustes.nBytesPuntero);
  auto Cancelado = [&] {
    return peticion.pCancelar && peticion.pCancelar->load(std::memory_order_relaxed);
  };
  try {
    std::uint64_t qwUsados = 0;
    // The charge only grows, even when memory is released. Going over the budget throws the same
    // exception as a real allocation failure, so both end in the one handler below.
    auto Cuenta = [&](std::uint64_t qw) {
      qwUsados += qw;
      if (qwUsados > peticion.nPresupuesto) throw std::bad_alloc();
    };
    // States level by level (estados[k]) and the steps from level k to k - 1 (pasos[k]).
    std::vector<std::vector<Estado>> estados(nNiveles);
    std::vector<std::unordered_map<Estado, std::uint32_t, HashEstado>> indices(nNiveles);
    std::vector<std::vector<Paso>> pasos(nNiveles);
    // Returns the index of a state, adding it only if it is new. Chains that meet at the same node
    // and address therefore share everything below, and that part is walked once.
    auto Anade = [&](std::size_t k, Estado e) -> std::uint32_t {
      const auto [it, bNuevo] =
          indices[k].try_emplace(e, static_cast<std::uint32_t>(estados[k].size()));
      if (bNuevo) {
        estados[k].push_back(e);
        Cuenta(sizeof(Estado) + 32);
      }
      return it->second;
    };
    std::vector<std::uint32_t> estadoDeBase(g.bases.size(), UINT32_MAX);
    for (std::size_t j = 0; j < g.bases.size(); ++j) {
      const BasePunteros& b = g.bases[j];
      const Modulo* pModulo = BuscaModulo(modulos, g.modulos[b.nModulo].strNombre);
      // A base whose module is not found, or whose address would wrap around, gets no state and
      // drops out of the new graph.
      if (!pModulo || b.qwDesplazamiento > UINT64_MAX - pModulo->qwBase) continue;
      // All bases enter their levels before the descent begins, since a level's states must be
      // complete when its batch is read.
      estadoDeBase[j] = Anade(b.nNivel, {b.nNodo, pModulo->qwBase + b.qwDesplazamiento});
    }
    // From the top down: one batch of reads per level.
    for (std::size_t k = nNiveles - 1; k >= 1; --k) {
      if (Cancelado()) {
        r.eEstado = EstadoPunteros::Cancelada;
        r.qwCadenas = r.qwAntes;
        return r;
      }
      // Different nodes can lie at the same address, so each address is read once. The sorted
      // order also serves the binary search below.
      std::vector<QWORD> direcciones;
      for (const Estado& e : estados[k]) direcciones.push_back(e.qwDireccion);
      std::sort(direcciones.begin(), direcciones.end());
      direcciones.erase(std::unique(direcciones.begin(), direcciones.end()), direcciones.end());
      Cuenta(direcciones.size() * (sizeof(QWORD) * 2 + sizeof(SolicitudLectura)));
      // Both vectors have their final size before the requests take pointers into them.
      std::vector<QWORD> valores(direcciones.size(), 0);
      std::vector<SolicitudLectura> lecturas(direcciones.size());
      for (std::size_t i = 0; i < direcciones.size(); ++i)
        lecturas[i] = {direcciones[i], &valores[i], nPuntero, false};
      if (!lecturas.empty()) proceso.LeeVarios(lecturas.data(), lecturas.size());
      bool bFallo = false;
      for (const SolicitudLectura& l : lecturas) bFallo |= !l.bOk;
      // A failed read alone is normal and merely ends the chains through that address. It aborts
      // the rescan only when the process has ended, which would otherwise look like every chain
      // being lost.
      if (bFallo && proceso.Termino()) {
        r.eEstado = EstadoPunteros::Terminado;
        r.qwCadenas = r.qwAntes;
        return r;
      }
      const NivelPunteros& nivel = g.niveles[k];
      for (std::size_t s = 0; s < estados[k].size(); ++s) {
        const Estado e = estados[k][s];
        // The address is known to be in the list, so the lower bound is an exact match.
        const std::size_t i = static_cast<std::size_t>(
            std::lower_bound(direcciones.begin(), direcciones.end(), e.qwDireccion) -
            direcciones.begin());
        if (!lecturas[i].bOk || valores[i] == 0) continue;  // a null pointer points at nothing
        for (std::uint32_t a = nivel.inicios[e.nNodo]; a < nivel.inicios[e.nNodo + 1]; ++a) {
          const AristaPunteros& arista = nivel.aristas[a];
          // The offset is sign-extended before the unsigned addition, so a negative one subtracts:
          // 0x1000 with -8 gives 0xFF8.
          const QWORD q =
              valores[i] + static_cast<QWORD>(static_cast<std::int64_t>(arista.nDesplazamiento));
          const std::uint32_t h = Anade(k - 1, {arista.nHijo, q});
          pasos[k].push_back({static_cast<std::uint32_t>(s), h, arista.nDesplazamiento});
          Cuenta(sizeof(Paso));
        }
      }
      // The descent reports less than 90 percent: with four levels it gives 22, 45 and 67.
      if (progreso)
        progreso({static_cast<int>(k), static_cast<int>(90 * (nNiveles - k) / nNiveles),
                  estados[k - 1].size()});
    }
    // The ends that satisfy the criterion.
    std::vector<std::vector<char>> vivos(nNiveles);
    vivos[0].assign(estados[0].size(), 0);
    if (criterio.bPorValor) {
      BYTE patron[8] = {};
      std::memcpy(patron, criterio.valor, static_cast<std::size_t>(nValor));
      if (criterio.bInvertir) InvierteBytes(patron, nValor);
      // Every end has its own slot of 8 bytes, whatever the size of the type, so s * 8 finds it.
      std::vector<BYTE> leidos(estados[0].size() * 8);
      std::vector<SolicitudLectura> lecturas(estados[0].size());
      for (std::size_t s = 0; s < estados[0].size(); ++s)
        lecturas[s] = {estados[0][s].qwDireccion, &leidos[s * 8], static_cast<std::size_t>(nValor),
                       false};
      if (!lecturas.empty()) proceso.LeeVarios(lecturas.data(), lecturas.size());
      bool bFallo = false;
      for (std::size_t s = 0; s < lecturas.size(); ++s) {
        bFallo |= !lecturas[s].bOk;
        // The match is on exact bytes, with no tolerance or rounding.
        vivos[0][s] = lecturas[s].bOk &&
                      std::memcmp(&leidos[s * 8], patron, static_cast<std::size_t>(nValor)) == 0;
      }
      if (bFallo && proceso.Termino()) {
        r.eEstado = EstadoPunteros::Terminado;
        r.qwCadenas = r.qwAntes;
        return r;
      }
    } else {
      for (std::size_t s = 0; s < estados[0].size(); ++s)
        vivos[0][s] = estados[0][s].qwDireccion == criterio.qwDireccion;
    }
    // The last point at which cancelling has an effect; from here the new graph is built and put
    // in place.
    if (Cancelado()) {
      r.eEstado = EstadoPunteros::Cancelada;
      r.qwCadenas = r.qwAntes;
      return r;
    }
    // The new graph: the states that reach such an end, each a node.
    for (std::size_t k = 1; k < nNiveles; ++k) {
      vivos[k].assign(estados[k].size(), 0);
      for (const Paso& p : pasos[k])
        if (vivos[k - 1][p.nHijo]) vivos[k][p.nPadre] = 1;
    }
    auto pNuevo = std::make_unique<CGrafoPunteros>();
    pNuevo->ajustes = g.ajustes;
    if (!criterio.bPorValor) pNuevo->ajustes.qwDestino = criterio.qwDireccion;
    // The module list is copied whole, so the nModulo of the surviving bases remains a valid
    // index.
    pNuevo->modulos = g.modulos;
    pNuevo->niveles.resize(nNiveles);
    // Every end state becomes a node without edges, matching or not. No edge is made to those that
    // failed, so Ordena drops them.
    pNuevo->niveles[0].inicios.assign(estados[0].size() + 1, 0);
    for (std::size_t k = 1; k < nNiveles; ++k) {
      NivelPunteros& nivel = pNuevo->niveles[k];
      // Edges are grouped by parent with a counting sort. Live steps from parents 0, 2 and 2 among
      // three states give counts 0, 1, 0, 2, which sum to the starts 0, 1, 1, 3.
      std::vector<std::uint32_t> cuantas(estados[k].size() + 1, 0);
      for (const Paso& p : pasos[k])
        if (vivos[k - 1][p.nHijo]) ++cuantas[p.nPadre + 1];
      for (std::size_t s = 1; s < cuantas.size(); ++s) cuantas[s] += cuantas[s - 1];
      // Copied before the next loop, which uses cuantas as write positions and moves them on.
      nivel.inicios = cuantas;
      nivel.aristas.resize(cuantas.back());
      for (const Paso& p : pasos[k])
        if (vivos[k - 1][p.nHijo])
          nivel.aristas[cuantas[p.nPadre]++] = {p.nHijo, p.nDesplazamiento};
      // The steps of this level are no longer needed, so their memory can go before the next level
      // is built.
      pasos[k].clear();
      pasos[k].shrink_to_fit();
    }
    for (std::size_t j = 0; j < g.bases.size(); ++j) {
      const BasePunteros& b = g.bases[j];
      // The test for a missing state must come first, as UINT32_MAX is no valid index.
      if (estadoDeBase[j] == UINT32_MAX || !vivos[b.nNivel][estadoDeBase[j]]) continue;
      BasePunteros nueva = b;
      // States keep their index as node number in the new graph, so the base can point straight at
      // its state.
      nueva.nNodo = estadoDeBase[j];
      ++nueva.nSupervivencias;
      pNuevo->bases.push_back(nueva);
    }
    // Fills in the counts and running totals, so it has to run before qwCadenas is read or the
    // graph is put in place.
    pNuevo->Ordena();
    r.qwCadenas = pNuevo->qwCadenas;
    // This destroys the graph that g refers to, so g must not be used after it.
    m_pGrafo = std::move(pNuevo);
    if (progreso) progreso({0, 99, r.qwCadenas});
  } catch (const std::bad_alloc&) {
    r.eEstado = EstadoPunteros::SinMemoria;
    r.qwCadenas = r.qwAntes;
  }
  return r;
}
