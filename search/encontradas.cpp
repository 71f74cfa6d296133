#include "search/encontradas.h"

#include <algorithm>
#include <new>
#include <utility>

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
    DevuelvePresupuesto(n * sizeof(DWORD));
    return false;
  }
  if (!m_Bloques.empty() && (m_Bloques.back().nCuenta != kBloque)) m_bUniforme = false;
  m_Inicios.push_back(m_nCuenta);
  m_Bloques.push_back(std::move(b));
  return true;
}

void CEncontradas::DevuelveBloque(const Bloque& b) {
  DevuelvePresupuesto(std::size_t{b.nCapacidad} * sizeof(DWORD) +
                      b.series.capacity() * sizeof(Serie));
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

void CEncontradas::DevuelvePresupuesto(std::size_t nBytes) {
  if (m_pPresupuesto) m_pPresupuesto->fetch_add(nBytes, std::memory_order_relaxed);
}

DWORD* CEncontradas::Reserva(std::size_t& nLibres) {
  if (!m_Segmentos.empty()) {
    nLibres = 0;
    return nullptr;
  }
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

void CEncontradas::Ocupa(std::size_t n) {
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
  Ocupa(1);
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

void CEncontradas::Reinicia(char cTipo, BOOL bInvertir) {
  BorraTodas();
  m_cTipo = cTipo;
  m_bInvertir = bInvertir;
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
  if (!m_Segmentos.empty() || !otra.m_Segmentos.empty()) return false;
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
