// Blocks kept as runs: finding the runs of a full block, appending runs, looking up an
// entry of a block of runs.
#include <algorithm>
#include <new>
#include <utility>

#include "search/encontradas.h"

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
  if (!TomaPresupuesto(series.capacity() * sizeof(Serie))) return false;
  b.series = std::move(series);
  return true;
}

// Part of a run into the last block, which must be kept as runs. Returns how many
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
      DevuelvePresupuesto((nNueva - nAntes) * sizeof(Serie));
      return 0;
    }
  }
  b.series.push_back({dwInicio, 1, b.nCuenta, static_cast<std::uint32_t>(n)});
  b.nCuenta += static_cast<std::uint32_t>(n);
  m_nCuenta += n;
  return n;
}

std::size_t CEncontradas::AnadeSerie(QWORD qwInicio, std::size_t nCuenta) {
  if (!m_Segmentos.empty()) return 0;
  if (nCuenta > 0 && m_nCuenta > 0 && GetDireccion(m_nCuenta - 1) >= qwInicio)
    m_bAscendente = false;
  std::size_t nHechas = 0;
  while (nHechas < nCuenta) {
    const QWORD qw = qwInicio + nHechas;
    const DWORD dwZona = ZonaDe(qw), dw = DesplazamientoEnZona(qw);
    // Never past the end of the zone: a block keeps one.
    const std::size_t nQuedan =
        static_cast<std::size_t>(std::min<std::uint64_t>(nCuenta - nHechas, FIN_ZONA - dw));
    if (m_bSeries && m_Bloques.size() > m_nBloquesSinSeries) {
      Bloque& b = m_Bloques.back();
      if (b.nCuenta == 0) b.dwZona = dwZona;
      if (b.dwZona != dwZona) {
        CierraUltimo();
        if (!BloqueVacio(dwZona)) return nHechas;
        continue;
      }
      // An empty array, or one whose addresses runs describe no worse, goes on as runs.
      // A failed try is repeated only once the count has doubled.
      bool bRuns = b.p && b.nCuenta == 0;
      if (b.p && !bRuns && b.nCuenta >= 2 * b.nProbado) {
        bRuns = Comprime(b, 4);
        if (!bRuns) b.nProbado = b.nCuenta;
      }
      if (bRuns) {
        DevuelvePresupuesto(std::size_t{b.nCapacidad} * sizeof(DWORD));
        b.p.reset();
        b.nCapacidad = 0;
      }
      if (!b.p && b.nCuenta == kBloque) {
        if (!BloqueVacio(dwZona)) return nHechas;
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
        if (!BloqueVacio(dwZona)) return nHechas;
        continue;
      }
    }
    // As addresses, at most to the end of the current block.
    std::size_t nLibres;
    DWORD* p = Reserva(dwZona, nLibres);
    if (!p) return nHechas;
    const std::size_t n = std::min(nLibres, nQuedan);
    // n offsets from dw stay within the zone (nQuedan above).
    for (std::size_t k = 0; k < n; ++k) p[k] = dw + static_cast<DWORD>(k);
    Ocupa(n);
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

void CEncontradas::ComprimeUltimo() {
  if (!m_bSeries || m_Bloques.size() <= m_nBloquesSinSeries || !m_Bloques.back().p) return;
  Bloque& b = m_Bloques.back();
  if (!Comprime(b)) return;
  DevuelvePresupuesto(std::size_t{b.nCapacidad} * sizeof(DWORD));
  b.p.reset();
  b.nCapacidad = 0;
}
