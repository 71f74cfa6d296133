/*
 * Stores a long list of addresses compactly and finds them again by index. Addresses lie in blocks
 * of one zone each, as 32-bit offsets or, once Comprime succeeds, as runs; segments, which mark
 * addresses by bits, are numbered after the blocks. Writers ask Reserva for room, fill it and
 * confirm with Ocupa, while GetDireccion turns an index back into an address. m_Inicios holds the
 * first index of each block and has to follow every change to the blocks, which is Reindexa's job
 * after a bulk change. An optional atomic budget, in bytes, limits what the blocks may take.
 */
#include "search/encontradas.h"

#include <algorithm>
#include <new>
#include <utility>

CEncontradas::CEncontradas(CEncontradas&& otra) noexcept { *this = std::move(otra); }

// Leaves otra as an empty list that can be filled again. Its counts and flags are reset by hand,
// since moving the vectors does not touch them: a count left above zero without blocks would send
// GetDireccion to a block that is gone.
CEncontradas& CEncontradas::operator=(CEncontradas&& otra) noexcept {
  if (this != &otra) {
    m_Bloques = std::move(otra.m_Bloques);
    m_Inicios = std::move(otra.m_Inicios);
    m_nCuenta = otra.m_nCuenta;
    m_nEnSegmentos = otra.m_nEnSegmentos;
    m_Previos = std::move(otra.m_Previos);
    m_qwPrevio = otra.m_qwPrevio;
    m_qwLimpieza = otra.m_qwLimpieza;
    m_SinLeer = std::move(otra.m_SinLeer);
    otra.m_qwLimpieza = 0;
    otra.m_SinLeer.clear();
    m_Segmentos = std::move(otra.m_Segmentos);
    m_pLargos = std::move(otra.m_pLargos);
    m_nLargo = otra.m_nLargo;
    otra.m_nLargo = 0;
    otra.m_Previos.clear();
    otra.m_Segmentos.clear();
    otra.m_nEnSegmentos = 0;
    m_bUniforme = otra.m_bUniforme;
    m_bSeries = otra.m_bSeries;
    m_nBloquesSinSeries = otra.m_nBloquesSinSeries;
    m_bAscendente = otra.m_bAscendente;
    otra.m_bAscendente = true;
    m_pPresupuesto = otra.m_pPresupuesto;
    m_cTipo = otra.m_cTipo;
    m_bInvertir = otra.m_bInvertir;
    otra.m_Bloques.clear();
    otra.m_Inicios.clear();
    otra.m_nCuenta = 0;
    otra.m_bUniforme = true;
  }
  return *this;
}

// Appends a block that has no array yet and takes nothing from the budget. Both vectors reserve
// first, so that neither can grow without the other and m_Inicios keeps one entry per block.
bool CEncontradas::BloqueVacio(DWORD dwZona) {
  try {
    m_Inicios.reserve(m_Bloques.size() + 1);
    m_Bloques.reserve(m_Bloques.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // i / kBloque finds a block just while those before the last are full, so a short block that
  // stops being the last ends the uniform layout.
  if (!m_Bloques.empty() && m_Bloques.back().nCuenta != kBloque) m_bUniforme = false;
  m_Inicios.push_back(m_nCuenta);
  m_Bloques.emplace_back().dwZona = dwZona;
  return true;
}

// Trims the last block before another zone follows; the list must have a block. Runs are tried
// first and replace the array. Failing that, an array less than half used is copied into a fitting
// one: with capacity 1000 and 300 entries, 700 * 4 = 2800 bytes go back to the budget. If the copy
// cannot be allocated, the large array simply stays.
void CEncontradas::CierraUltimo() {
  Bloque& b = m_Bloques.back();
  if (!b.p) return;
  if (m_bSeries && m_Bloques.size() > m_nBloquesSinSeries && Comprime(b)) {
    DevuelvePresupuesto(std::size_t{b.nCapacidad} * sizeof(DWORD));
    b.p.reset();
    b.nCapacidad = 0;
    return;
  }
  if (b.nCuenta >= b.nCapacidad / 2) return;
  Desplazamientos p = NuevosDesplazamientos(std::max<std::uint32_t>(b.nCuenta, 1));
  if (!p) return;
  std::copy_n(b.p.get(), b.nCuenta, p.get());
  DevuelvePresupuesto(std::size_t{b.nCapacidad - std::max<std::uint32_t>(b.nCuenta, 1)} *
                      sizeof(DWORD));
  b.p = std::move(p);
  b.nCapacidad = std::max<std::uint32_t>(b.nCuenta, 1);
}

// Turns bad_alloc into an empty pointer, which callers must test. The deleter carries n because
// releasing the array needs its size.
CEncontradas::Desplazamientos CEncontradas::NuevosDesplazamientos(std::size_t n) noexcept {
  try {
    return Desplazamientos(static_cast<DWORD*>(MapeaSinPoblar(n * sizeof(DWORD))),
                           LiberaDesplazamientos{n});
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// May give a block smaller than asked when the budget is short, so callers have to go by
// nCapacidad. On false nothing was added and the budget is as before.
bool CEncontradas::NuevoBloque(std::size_t nDeseado, DWORD dwZona) {
  std::size_t n = std::min(nDeseado, kBloque);
  if (m_pPresupuesto) {
    // Take what the budget allows, at most n entries.
    std::size_t nQueda = m_pPresupuesto->load(std::memory_order_relaxed);
    std::size_t nToma;
    // A failed exchange reloads nQueda, so the share is worked out again from the current budget.
    // With 10 bytes left, 10 / 4 = 2 entries are taken and 2 bytes remain; with 3 left the result
    // is 0 and the call fails.
    do {
      nToma = std::min(n, nQueda / sizeof(DWORD));
      if (nToma == 0) return false;
    } while (!m_pPresupuesto->compare_exchange_weak(nQueda, nQueda - nToma * sizeof(DWORD),
                                                    std::memory_order_relaxed));
    n = nToma;
  }
  Bloque b;
  b.p = NuevosDesplazamientos(n);
  b.nCapacidad = static_cast<std::uint32_t>(n);  // at most kBloque
  b.dwZona = dwZona;
  if (b.p) {
    try {
      m_Inicios.reserve(m_Bloques.size() + 1);
      m_Bloques.reserve(m_Bloques.size() + 1);
    } catch (const std::bad_alloc&) {
      // Dropping the array sends this failure down the same path as a failed mapping, where the
      // budget is given back.
      b.p.reset();
    }
  }
  if (!b.p) {
    DevuelvePresupuesto(n * sizeof(DWORD));
    return false;
  }
  if (!m_Bloques.empty() && (m_Bloques.back().nCuenta != kBloque)) m_bUniforme = false;
  m_Inicios.push_back(m_nCuenta);
  m_Bloques.push_back(std::move(b));
  return true;
}

// Credits the budget but frees nothing: the caller still has to drop the block, and must not
// credit it twice.
void CEncontradas::DevuelveBloque(const Bloque& b) {
  DevuelvePresupuesto(std::size_t{b.nCapacidad} * sizeof(DWORD) +
                      b.series.capacity() * sizeof(Serie));
}

// All or nothing, unlike NuevoBloque, which settles for less. Without a budget it succeeds at
// once.
bool CEncontradas::TomaPresupuesto(std::size_t nBytes) {
  if (!m_pPresupuesto) return true;
  std::size_t nQueda = m_pPresupuesto->load(std::memory_order_relaxed);
  do {
    if (nQueda < nBytes) return false;
  } while (
      !m_pPresupuesto->compare_exchange_weak(nQueda, nQueda - nBytes, std::memory_order_relaxed));
  return true;
}

void CEncontradas::DevuelvePresupuesto(std::size_t nBytes) {
  if (m_pPresupuesto) m_pPresupuesto->fetch_add(nBytes, std::memory_order_relaxed);
}

// Returns the free tail of the last block, with room for nLibres offsets within dwZona. They count
// once Ocupa is called, which must happen before the next Reserva, or the same room is handed out
// again. Null means no memory or budget, or that segments exist: these are numbered after the
// blocks, so a new block entry would shift their indices.
DWORD* CEncontradas::Reserva(DWORD dwZona, std::size_t& nLibres) {
  if (!m_Segmentos.empty()) {
    nLibres = 0;
    return nullptr;
  }
  // An empty last block takes any zone; a block of another zone is left as it is.
  if (!m_Bloques.empty() && m_Bloques.back().nCuenta == 0) m_Bloques.back().dwZona = dwZona;
  const bool bOtraZona = !m_Bloques.empty() && m_Bloques.back().dwZona != dwZona;
  // A block has a single zone to add to its offsets, so a change of zone starts a new one even if
  // there is room left.
  if (bOtraZona) CierraUltimo();
  if (m_Bloques.empty() || !m_Bloques.back().p || bOtraZona ||
      m_Bloques.back().nCuenta == m_Bloques.back().nCapacidad) {
    bool bHecho = false;
    if (!bOtraZona && m_bSeries && m_Bloques.size() > m_nBloquesSinSeries && m_Bloques.back().p) {
      // A full block that runs describe gives its array to the next block.
      try {
        // Reserved before Comprime, so that the two insertions below cannot fail halfway through
        // handing over the array.
        m_Inicios.reserve(m_Bloques.size() + 1);
        m_Bloques.reserve(m_Bloques.size() + 1);
        if (Comprime(m_Bloques.back())) {
          Bloque b;
          // The array keeps its capacity and its charge on the budget, so neither a new mapping
          // nor a new charge is needed. The old block is read through its runs from here on.
          b.p = std::move(m_Bloques.back().p);
          b.nCapacidad = m_Bloques.back().nCapacidad;
          b.dwZona = dwZona;
          m_Bloques.back().nCapacidad = 0;
          if (m_Bloques.back().nCuenta != kBloque) m_bUniforme = false;
          m_Inicios.push_back(m_nCuenta);
          m_Bloques.push_back(std::move(b));
          bHecho = true;
        }
      } catch (const std::bad_alloc&) {
      }
    }
    if (!bHecho && !NuevoBloque(kBloque, dwZona)) {
      nLibres = 0;
      return nullptr;
    }
  }
  Bloque& b = m_Bloques.back();
  nLibres = b.nCapacidad - b.nCuenta;
  return b.p.get() + b.nCuenta;
}

// n may not exceed the nLibres of the last Reserva. Zero returns early because the list may have
// no block at all.
void CEncontradas::Ocupa(std::size_t n) {
  if (n == 0) return;
  m_Bloques.back().nCuenta += static_cast<std::uint32_t>(n);
  m_nCuenta += n;
}

bool CEncontradas::Anade(QWORD qwDireccion) {
  // Compared before the new entry goes in, while m_nCuenta - 1 is still the previous address. An
  // equal address also counts as out of order, and the flag changes only if the entry was really
  // added.
  const bool bAscendente = m_nCuenta == 0 || GetDireccion(m_nCuenta - 1) < qwDireccion;
  std::size_t nLibres;
  DWORD* p = Reserva(ZonaDe(qwDireccion), nLibres);
  if (!p) return false;
  *p = DesplazamientoEnZona(qwDireccion);
  Ocupa(1);
  m_bAscendente &= bAscendente;
  return true;
}

QWORD CEncontradas::GetDireccion(std::size_t i) const {
  // Indices from m_nCuenta on belong to the segments. k drops by one at each marked position: with
  // positions 1, 4 and 6 marked and k = 1, position 1 brings k to 0 and position 4 is the answer.
  // This relies on nCuenta matching the marks, as the inner loop has no other end. An index past
  // the last segment gives 0.
  if (i >= m_nCuenta) {
    std::size_t k = i - m_nCuenta;
    for (const Segmento& s : m_Segmentos) {
      if (k >= s.nCuenta) {
        k -= s.nCuenta;
        continue;
      }
      for (std::size_t v = 0;; ++v)
        if (s.Es(v) && k-- == 0) return s.qwBase + v;
    }
    return 0;
  }
  std::size_t b, k;
  if (m_bUniforme) {
    b = i / kBloque;
    k = i % kBloque;
  } else {
    // The block wanted is the one before the first that starts beyond i. With starts 0, 5, 5, 9
    // and i = 5 that is block 2, so the empty block 1 is passed over.
    const auto it = std::upper_bound(m_Inicios.begin(), m_Inicios.end(), i);
    b = static_cast<std::size_t>(it - m_Inicios.begin()) - 1;
    k = i - m_Inicios[b];
  }
  const Bloque& bloque = m_Bloques[b];
  return BaseDeZona(bloque.dwZona) + (bloque.series.empty() ? bloque.p[k] : EnSeries(bloque, k));
}

bool CEncontradas::TieneSeries() const {
  return std::any_of(m_Bloques.begin(), m_Bloques.end(),
                     [](const Bloque& b) { return !b.series.empty(); });
}

void CEncontradas::Reinicia(char cTipo, BOOL bInvertir) {
  BorraTodas();
  m_cTipo = cTipo;
  m_bInvertir = bInvertir;
}

// Blocks are credited before they go, as their capacities are needed for it. Swapping with an
// empty vector releases the memory, which clear() would keep. The budget pointer and the run
// settings stay.
void CEncontradas::BorraTodas() {
  for (const Bloque& b : m_Bloques) DevuelveBloque(b);
  std::vector<Bloque>().swap(m_Bloques);
  std::vector<std::size_t>().swap(m_Inicios);
  m_nCuenta = 0;
  m_bUniforme = true;
  m_bAscendente = true;
  m_Previos.clear();
  m_qwPrevio = 0;
  SetLimpieza(0);
  std::vector<Segmento>().swap(m_Segmentos);
  m_nEnSegmentos = 0;
  m_pLargos.reset();
  m_nLargo = 0;
}

// Makes an independent copy outside any budget; otra must be a different object, since this one is
// emptied first. On false the list is empty.
bool CEncontradas::Duplica(const CEncontradas& otra, const std::atomic<bool>* pParar) {
  auto Parar = [pParar] { return pParar && pParar->load(std::memory_order_relaxed); };
  BorraTodas();
  // Cleared after BorraTodas, which still has to credit the old blocks to the old budget.
  m_pPresupuesto = nullptr;
  m_cTipo = otra.m_cTipo;
  m_bInvertir = otra.m_bInvertir;
  m_bSeries = otra.m_bSeries;
  m_nBloquesSinSeries = otra.m_nBloquesSinSeries;
  try {
    m_Bloques.reserve(otra.m_Bloques.size());
    for (const Bloque& b : otra.m_Bloques) {
      // A stop request takes the same way out as a lack of memory, so the caller cannot tell them
      // apart by the result.
      if (Parar()) throw std::bad_alloc();
      Bloque d;
      d.nCuenta = b.nCuenta;
      d.nProbado = b.nProbado;
      d.dwZona = b.dwZona;
      d.series = b.series;
      if (b.p) {
        d.nCapacidad = std::max<std::uint32_t>(b.nCuenta, 1);
        d.p = NuevosDesplazamientos(d.nCapacidad);
        if (!d.p) throw std::bad_alloc();
        std::copy_n(b.p.get(), b.nCuenta, d.p.get());
      }
      m_Bloques.push_back(std::move(d));
    }
    m_Inicios = otra.m_Inicios;
    m_Previos = otra.m_Previos;
    m_Segmentos.reserve(otra.m_Segmentos.size());
    for (const Segmento& s : otra.m_Segmentos) {
      if (Parar()) throw std::bad_alloc();
      Segmento& d = m_Segmentos.emplace_back();
      d.qwBase = s.qwBase;
      d.nVentanas = s.nVentanas;
      d.nCuenta = s.nCuenta;
      d.datos = s.datos.Comparte();  // never written again: shared, not copied
      d.bits = s.bits;
    }
  } catch (const std::bad_alloc&) {
    BorraTodas();
    return false;
  }
  m_nCuenta = otra.m_nCuenta;
  m_nEnSegmentos = otra.m_nEnSegmentos;
  m_bUniforme = otra.m_bUniforme;
  m_bAscendente = otra.m_bAscendente;
  m_qwPrevio = otra.m_qwPrevio;
  m_pLargos = otra.m_pLargos;  // never changed once set: shared
  m_nLargo = otra.m_nLargo;
  return true;
}

// Counts capacities rather than sizes, as that is what is held. Long values shared through Duplica
// are counted in full by each list, so a sum over several lists can exceed the real use.
std::size_t CEncontradas::GetBytes() const {
  std::size_t n =
      m_Bloques.capacity() * sizeof(Bloque) + m_Inicios.capacity() * sizeof(std::size_t);
  for (const Bloque& b : m_Bloques)
    n += std::size_t{b.nCapacidad} * sizeof(DWORD) + b.series.capacity() * sizeof(Serie);
  n += m_Previos.GetBytes() + m_Segmentos.capacity() * sizeof(Segmento);
  for (const Segmento& s : m_Segmentos)
    n += s.datos.GetBytes() + s.bits.capacity() * sizeof(std::uint64_t);
  if (m_pLargos) n += m_pLargos->capacity();
  return n + m_SinLeer.capacity() * sizeof(TramoPaginas);
}

void CEncontradas::Reindexa() {
  m_Inicios.clear();
  m_nCuenta = 0;
  m_bUniforme = true;
  for (std::size_t b = 0; b < m_Bloques.size(); ++b) {
    m_Inicios.push_back(m_nCuenta);
    m_nCuenta += m_Bloques[b].nCuenta;
    if (b + 1 < m_Bloques.size() && m_Bloques[b].nCuenta != kBloque) m_bUniforme = false;
  }
}

// Appends the blocks of otra without copying entries and leaves it empty. On false both lists are
// unchanged.
bool CEncontradas::Concatena(CEncontradas&& otra) {
  if (&otra == this) return true;
  if (!m_Segmentos.empty() || !otra.m_Segmentos.empty()) return false;
  // Reserve first so that nothing is lost on failure.
  try {
    m_Bloques.reserve(m_Bloques.size() + otra.m_Bloques.size());
    // This room also serves Reindexa, whose clear() keeps the capacity, so nothing has to be
    // allocated once blocks start to move.
    m_Inicios.reserve(m_Bloques.size() + otra.m_Bloques.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Has to run before the blocks move, while both lists can still be read by index.
  if (m_nCuenta > 0 && otra.m_nCuenta > 0 && GetDireccion(m_nCuenta - 1) >= otra.GetDireccion(0))
    m_bAscendente = false;
  m_bAscendente &= otra.m_bAscendente;
  otra.m_bAscendente = true;
  for (Bloque& b : otra.m_Bloques) {
    if (b.nCuenta > 0)
      m_Bloques.push_back(std::move(b));
    else
      otra.DevuelveBloque(b);
  }
  otra.m_Bloques.clear();
  otra.m_Inicios.clear();
  otra.m_nCuenta = 0;
  otra.m_bUniforme = true;
  Reindexa();
  return true;
}

// Leaves m_nCuenta and m_Inicios out of date, so lookups by index are wrong until Compacta has
// run.
void CEncontradas::AjustaBloque(std::size_t b, std::size_t nCuenta) {
  m_Bloques[b].nCuenta = static_cast<std::uint32_t>(nCuenta);
}

// Removes empty blocks, then repacks the rest if less than half of the array room is used.
// Addresses keep their order and indices as Reindexa numbers them.
void CEncontradas::Compacta() {
  std::vector<Bloque> quedan;
  quedan.reserve(m_Bloques.size());
  std::size_t nCuenta = 0, nCapacidad = 0;
  for (Bloque& b : m_Bloques) {
    if (b.nCuenta == 0) {
      DevuelveBloque(b);
      continue;
    }
    nCuenta += b.nCuenta;
    nCapacidad += b.nCapacidad;
    quedan.push_back(std::move(b));
  }
  m_Bloques = std::move(quedan);
  Reindexa();
  // With two arrays of 1000, counts of 300 and 500 give 1600 < 2000 and are repacked, while 500
  // and 500 reach 2000 and stay.
  if (nCuenta * 2 >= nCapacidad) return;
  // The copy below reads p[i], and a block kept as runs may have no array.
  for (const Bloque& b : m_Bloques)
    if (!b.series.empty()) return;

  // Mostly empty: copy into fitting blocks (one zone each), one old block freed as soon as
  // it is copied.
  std::vector<Bloque> nuevos;
  try {
    // Neighbouring blocks of one zone share a new block until it holds kBloque entries: two with
    // 0.4 * kBloque each become one of 0.8 * kBloque.
    std::vector<std::pair<DWORD, std::size_t>> tamanos;  // zone and entries of each new block
    for (const Bloque& b : m_Bloques)
      for (std::uint32_t nFalta = b.nCuenta; nFalta > 0;) {
        if (tamanos.empty() || tamanos.back().first != b.dwZona || tamanos.back().second == kBloque)
          tamanos.emplace_back(b.dwZona, 0);
        const std::size_t n = std::min<std::size_t>(nFalta, kBloque - tamanos.back().second);
        tamanos.back().second += n;
        nFalta -= static_cast<std::uint32_t>(n);  // n <= nFalta
      }
    // Every new array is obtained before an entry is copied, so a failure up to here leaves the
    // old blocks whole.
    nuevos.reserve(tamanos.size());
    for (const auto& [dwZona, n] : tamanos) {
      Bloque b;
      b.p = NuevosDesplazamientos(n);
      if (!b.p) return;                              // keep the sparse blocks: still correct
      b.nCapacidad = static_cast<std::uint32_t>(n);  // at most kBloque
      b.dwZona = dwZona;
      nuevos.push_back(std::move(b));
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  // The sizes were planned in this same order, so a new block fills up exactly where its zone or
  // its limit ends, and no zone check is needed while copying.
  std::size_t nDestino = 0;
  for (Bloque& viejo : m_Bloques) {
    for (std::uint32_t i = 0; i < viejo.nCuenta; ++i) {
      Bloque& d = nuevos[nDestino];
      d.p[d.nCuenta++] = viejo.p[i];
      if (d.nCuenta == d.nCapacidad) ++nDestino;
    }
    DevuelveBloque(viejo);
    viejo.p.reset();
  }
  if (m_pPresupuesto)
    for (const Bloque& b : nuevos)
      m_pPresupuesto->fetch_sub(std::size_t{b.nCapacidad} * sizeof(DWORD),
                                std::memory_order_relaxed);
  m_Bloques = std::move(nuevos);
  Reindexa();
}
