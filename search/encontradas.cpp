#include "search/encontradas.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr std::size_t kMapeado = std::size_t{1} << 20;  // smaller pieces come from new

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

std::size_t LongitudMapa(std::size_t n) {
  const std::size_t nPagina = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (n + nPagina - 1) / nPagina * nPagina;
}

}  // namespace

void* MapeaBytes(std::size_t n) {
  if (n < kMapeado) return ::operator new(n);
  const std::size_t nLongitud = LongitudMapa(n);
  void* p = ::mmap(nullptr, nLongitud, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Older kernels refuse the advice (EINVAL): pages then come on first touch. Any other
  // failure means the memory is not there.
  if (::madvise(p, nLongitud, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
    ::munmap(p, nLongitud);
    throw std::bad_alloc();
  }
  return p;
}

void LiberaBytes(void* p, std::size_t n) noexcept {
  if (n < kMapeado)
    ::operator delete(p);
  else
    ::munmap(p, LongitudMapa(n));
}

CEncontradas::CEncontradas(CEncontradas&& otra) noexcept { *this = std::move(otra); }

CEncontradas& CEncontradas::operator=(CEncontradas&& otra) noexcept {
  if (this != &otra) {
    m_Bloques = std::move(otra.m_Bloques);
    m_Inicios = std::move(otra.m_Inicios);
    m_nCuenta = otra.m_nCuenta;
    m_nEnSegmentos = otra.m_nEnSegmentos;
    m_Previos = std::move(otra.m_Previos);
    m_qwPrevio = otra.m_qwPrevio;
    m_Segmentos = std::move(otra.m_Segmentos);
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

bool CEncontradas::BloqueVacio() {
  try {
    m_Inicios.reserve(m_Bloques.size() + 1);
    m_Bloques.reserve(m_Bloques.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_Inicios.push_back(m_nCuenta);
  m_Bloques.emplace_back();
  return true;
}

bool CEncontradas::NuevoBloque(std::size_t nDeseado) {
  std::size_t n = std::min(nDeseado, kBloque);
  if (m_pPresupuesto) {
    // Take what the budget allows, at most n entries.
    std::size_t nQueda = m_pPresupuesto->load(std::memory_order_relaxed);
    std::size_t nToma;
    do {
      nToma = std::min(n, nQueda / sizeof(DWORD));
      if (nToma == 0) return false;
    } while (!m_pPresupuesto->compare_exchange_weak(nQueda, nQueda - nToma * sizeof(DWORD),
                                                    std::memory_order_relaxed));
    n = nToma;
  }
  Bloque b;
  b.p.reset(new (std::nothrow) DWORD[n]);
  b.nCapacidad = static_cast<std::uint32_t>(n);
  if (b.p) {
    try {
      m_Inicios.reserve(m_Bloques.size() + 1);
      m_Bloques.reserve(m_Bloques.size() + 1);
    } catch (const std::bad_alloc&) {
      b.p.reset();
    }
  }
  if (!b.p) {
    if (m_pPresupuesto) m_pPresupuesto->fetch_add(n * sizeof(DWORD), std::memory_order_relaxed);
    return false;
  }
  if (!m_Bloques.empty() && (m_Bloques.back().nCuenta != kBloque)) m_bUniforme = false;
  m_Inicios.push_back(m_nCuenta);
  m_Bloques.push_back(std::move(b));
  return true;
}

void CEncontradas::DevuelveBloque(const Bloque& b) {
  if (m_pPresupuesto)
    m_pPresupuesto->fetch_add(
        std::size_t{b.nCapacidad} * sizeof(DWORD) + b.series.capacity() * sizeof(Serie),
        std::memory_order_relaxed);
}

bool CEncontradas::Comprime(Bloque& b, std::size_t nPorSerie) {
  const std::uint32_t n = b.nCuenta;
  if (!b.series.empty() || n < 2) return false;
  const DWORD* const p = b.p.get();
  // Worth it only below one run per nPorSerie addresses: stops as soon as there are more.
  const std::size_t nMax = n / nPorSerie;
  std::vector<Serie> series;
  try {
    for (std::uint32_t i = 0; i < n;) {
      if (series.size() == nMax) return false;
      std::uint32_t j = i + 1;
      DWORD dwPaso = 1;
      if (j < n) {
        dwPaso = p[j] - p[i];
        while (j + 1 < n && p[j + 1] - p[j] == dwPaso) ++j;
        ++j;
      }
      series.push_back({p[i], dwPaso, i, j - i});
      i = j;
    }
    series.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::size_t nBytes = series.capacity() * sizeof(Serie);
  if (m_pPresupuesto) {
    std::size_t nQueda = m_pPresupuesto->load(std::memory_order_relaxed);
    do {
      if (nQueda < nBytes) return false;
    } while (
        !m_pPresupuesto->compare_exchange_weak(nQueda, nQueda - nBytes, std::memory_order_relaxed));
  }
  b.series = std::move(series);
  return true;
}

bool CEncontradas::TomaPresupuesto(std::size_t nBytes) {
  if (!m_pPresupuesto) return true;
  std::size_t nQueda = m_pPresupuesto->load(std::memory_order_relaxed);
  do {
    if (nQueda < nBytes) return false;
  } while (
      !m_pPresupuesto->compare_exchange_weak(nQueda, nQueda - nBytes, std::memory_order_relaxed));
  return true;
}

// One piece of a run into the last block, which must be kept as runs. Returns how many
// addresses went in (0 when memory ran out).
std::size_t CEncontradas::SerieEnUltimo(DWORD dwInicio, std::size_t nCuenta) {
  Bloque& b = m_Bloques.back();
  const std::size_t n = std::min<std::size_t>(nCuenta, kBloque - b.nCuenta);
  if (!b.series.empty()) {
    Serie& r = b.series.back();
    if ((r.nPaso == 1 || r.nCuenta == 1) &&
        static_cast<DWORD>(r.dwInicio + r.nCuenta * r.nPaso) == dwInicio) {
      r.nPaso = 1;
      r.nCuenta += static_cast<std::uint32_t>(n);
      b.nCuenta += static_cast<std::uint32_t>(n);
      m_nCuenta += n;
      return n;
    }
  }
  if (b.series.size() == b.series.capacity()) {
    const std::size_t nAntes = b.series.capacity();
    const std::size_t nNueva = std::max<std::size_t>(4, nAntes * 2);
    if (!TomaPresupuesto((nNueva - nAntes) * sizeof(Serie))) return 0;
    try {
      b.series.reserve(nNueva);
    } catch (const std::bad_alloc&) {
      if (m_pPresupuesto)
        m_pPresupuesto->fetch_add((nNueva - nAntes) * sizeof(Serie), std::memory_order_relaxed);
      return 0;
    }
  }
  b.series.push_back({dwInicio, 1, b.nCuenta, static_cast<std::uint32_t>(n)});
  b.nCuenta += static_cast<std::uint32_t>(n);
  m_nCuenta += n;
  return n;
}

std::size_t CEncontradas::AnadeSerie(DWORD dwInicio, std::size_t nCuenta) {
  if (nCuenta > 0 && m_nCuenta > 0 && GetDireccion(m_nCuenta - 1) >= dwInicio)
    m_bAscendente = false;
  std::size_t nHechas = 0;
  while (nHechas < nCuenta) {
    const DWORD dw = static_cast<DWORD>(dwInicio + nHechas);
    const std::size_t nQuedan = nCuenta - nHechas;
    if (m_bSeries && m_Bloques.size() > m_nBloquesSinSeries) {
      Bloque& b = m_Bloques.back();
      // An empty array, or one whose addresses runs describe no worse, goes on as runs.
      // A failed try is repeated only once the count has doubled.
      bool bRuns = b.p && b.nCuenta == 0;
      if (b.p && !bRuns && b.nCuenta >= 2 * b.nProbado) {
        bRuns = Comprime(b, 4);
        if (!bRuns) b.nProbado = b.nCuenta;
      }
      if (bRuns) {
        if (m_pPresupuesto)
          m_pPresupuesto->fetch_add(std::size_t{b.nCapacidad} * sizeof(DWORD),
                                    std::memory_order_relaxed);
        b.p.reset();
        b.nCapacidad = 0;
      }
      if (!b.p && b.nCuenta == kBloque) {
        if (!BloqueVacio()) return nHechas;
        continue;
      }
      if (!b.p) {
        const std::size_t n = SerieEnUltimo(dw, nQuedan);
        if (n == 0) return nHechas;
        nHechas += n;
        continue;
      }
      if (b.nCuenta == b.nCapacidad) {
        // A full array that stays one: runs start in a block of their own.
        if (b.nCuenta != kBloque) m_bUniforme = false;
        if (!BloqueVacio()) return nHechas;
        continue;
      }
    }
    // As addresses, at most to the end of the current block.
    std::size_t nLibres;
    DWORD* p = Reserva(nLibres);
    if (!p) return nHechas;
    const std::size_t n = std::min(nLibres, nQuedan);
    for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<DWORD>(dw + k);
    Confirma(n);
    nHechas += n;
  }
  return nHechas;
}

DWORD CEncontradas::EnSeries(const Bloque& b, std::size_t k) {
  const auto it = std::upper_bound(b.series.begin(), b.series.end(), k,
                                   [](std::size_t x, const Serie& r) { return x < r.nAntes; });
  const Serie& r = *(it - 1);
  return static_cast<DWORD>(r.dwInicio + (k - r.nAntes) * r.nPaso);
}

DWORD* CEncontradas::Reserva(std::size_t& nLibres) {
  if (m_Bloques.empty() || !m_Bloques.back().p ||
      m_Bloques.back().nCuenta == m_Bloques.back().nCapacidad) {
    bool bHecho = false;
    if (m_bSeries && m_Bloques.size() > m_nBloquesSinSeries && m_Bloques.back().p) {
      // A full block that runs describe gives its array to the next block.
      try {
        m_Inicios.reserve(m_Bloques.size() + 1);
        m_Bloques.reserve(m_Bloques.size() + 1);
        if (Comprime(m_Bloques.back())) {
          Bloque b;
          b.p = std::move(m_Bloques.back().p);
          b.nCapacidad = m_Bloques.back().nCapacidad;
          m_Bloques.back().nCapacidad = 0;
          if (m_Bloques.back().nCuenta != kBloque) m_bUniforme = false;
          m_Inicios.push_back(m_nCuenta);
          m_Bloques.push_back(std::move(b));
          bHecho = true;
        }
      } catch (const std::bad_alloc&) {
      }
    }
    if (!bHecho && !NuevoBloque(kBloque)) {
      nLibres = 0;
      return nullptr;
    }
  }
  Bloque& b = m_Bloques.back();
  nLibres = b.nCapacidad - b.nCuenta;
  return b.p.get() + b.nCuenta;
}

void CEncontradas::Confirma(std::size_t n) {
  if (n == 0) return;
  m_Bloques.back().nCuenta += static_cast<std::uint32_t>(n);
  m_nCuenta += n;
}

bool CEncontradas::Anade(DWORD dwDireccion) {
  const bool bAscendente = m_nCuenta == 0 || GetDireccion(m_nCuenta - 1) < dwDireccion;
  std::size_t nLibres;
  DWORD* p = Reserva(nLibres);
  if (!p) return false;
  *p = dwDireccion;
  Confirma(1);
  m_bAscendente &= bAscendente;
  return true;
}

DWORD CEncontradas::GetDireccion(std::size_t i) const {
  if (i >= m_nCuenta) {
    std::size_t k = i - m_nCuenta;
    for (const Segmento& s : m_Segmentos) {
      if (k >= s.nCuenta) {
        k -= s.nCuenta;
        continue;
      }
      for (std::size_t v = 0;; ++v)
        if (s.Es(v) && k-- == 0) return static_cast<DWORD>(s.dwBase + v);
    }
    return 0;
  }
  std::size_t b, k;
  if (m_bUniforme) {
    b = i / kBloque;
    k = i % kBloque;
  } else {
    const auto it = std::upper_bound(m_Inicios.begin(), m_Inicios.end(), i);
    b = static_cast<std::size_t>(it - m_Inicios.begin()) - 1;
    k = i - m_Inicios[b];
  }
  const Bloque& bloque = m_Bloques[b];
  return bloque.series.empty() ? bloque.p[k] : EnSeries(bloque, k);
}

bool CEncontradas::TieneSeries() const {
  return std::any_of(m_Bloques.begin(), m_Bloques.end(),
                     [](const Bloque& b) { return !b.series.empty(); });
}

void CEncontradas::BorraTodas() {
  for (const Bloque& b : m_Bloques) DevuelveBloque(b);
  std::vector<Bloque>().swap(m_Bloques);
  std::vector<std::size_t>().swap(m_Inicios);
  m_nCuenta = 0;
  m_bUniforme = true;
  m_bAscendente = true;
  std::vector<std::uint64_t>().swap(m_Previos);
  m_qwPrevio = 0;
  std::vector<Segmento>().swap(m_Segmentos);
  m_nEnSegmentos = 0;
}

void CEncontradas::RecuentaSegmentos() {
  std::size_t w = 0;
  m_nEnSegmentos = 0;
  for (std::size_t i = 0; i < m_Segmentos.size(); ++i) {
    Segmento& s = m_Segmentos[i];
    if (!s.bits.empty()) {
      s.nCuenta = 0;
      for (std::uint64_t q : s.bits) s.nCuenta += static_cast<std::size_t>(__builtin_popcountll(q));
    } else {
      s.nCuenta = s.nVentanas;
    }
    if (s.nCuenta == 0) continue;
    m_nEnSegmentos += s.nCuenta;
    if (w != i) m_Segmentos[w] = std::move(s);
    ++w;
  }
  m_Segmentos.resize(w);
}

std::size_t CEncontradas::GetBytes() const {
  std::size_t n =
      m_Bloques.capacity() * sizeof(Bloque) + m_Inicios.capacity() * sizeof(std::size_t);
  for (const Bloque& b : m_Bloques)
    n += std::size_t{b.nCapacidad} * sizeof(DWORD) + b.series.capacity() * sizeof(Serie);
  n += m_Previos.capacity() * sizeof(std::uint64_t) + m_Segmentos.capacity() * sizeof(Segmento);
  for (const Segmento& s : m_Segmentos)
    n += s.datos.capacity() + s.bits.capacity() * sizeof(std::uint64_t);
  return n;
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

bool CEncontradas::Concatena(CEncontradas&& otra) {
  if (&otra == this) return true;
  // Reserve first so that nothing is lost on failure.
  try {
    m_Bloques.reserve(m_Bloques.size() + otra.m_Bloques.size());
    m_Inicios.reserve(m_Bloques.size() + otra.m_Bloques.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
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

void CEncontradas::AjustaBloque(std::size_t b, std::size_t nCuenta) {
  m_Bloques[b].nCuenta = static_cast<std::uint32_t>(nCuenta);
}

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
  if (nCuenta * 2 >= nCapacidad) return;
  for (const Bloque& b : m_Bloques)
    if (!b.series.empty()) return;

  // Mostly empty: copy into fitting blocks, one old block freed as soon as it is copied.
  std::vector<Bloque> nuevos;
  try {
    nuevos.reserve(nCuenta / kBloque + 1);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (std::size_t nFalta = nCuenta; nFalta > 0;) {
    const std::size_t n = std::min(nFalta, kBloque);
    Bloque b;
    b.p.reset(new (std::nothrow) DWORD[n]);
    if (!b.p) return;  // keep the sparse blocks: still correct
    b.nCapacidad = static_cast<std::uint32_t>(n);
    nuevos.push_back(std::move(b));
    nFalta -= n;
  }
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

void CEncontradas::ComprimeUltimo() {
  if (!m_bSeries || m_Bloques.size() <= m_nBloquesSinSeries || !m_Bloques.back().p) return;
  Bloque& b = m_Bloques.back();
  if (!Comprime(b)) return;
  if (m_pPresupuesto)
    m_pPresupuesto->fetch_add(std::size_t{b.nCapacidad} * sizeof(DWORD), std::memory_order_relaxed);
  b.p.reset();
  b.nCapacidad = 0;
}
