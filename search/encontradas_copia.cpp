// Stores that hold a copy of memory (segments) rather than addresses.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "search/encontradas.h"

void CEncontradas::RecuentaSegmentos() {
  std::size_t w = 0;
  m_nEnSegmentos = 0;
  for (std::size_t i = 0; i < m_Segmentos.size(); ++i) {
    Segmento& s = m_Segmentos[i];
    s.Recuenta();
    if (s.nCuenta == 0) continue;
    m_nEnSegmentos += s.nCuenta;
    if (w != i) m_Segmentos[w] = std::move(s);
    ++w;
  }
  m_Segmentos.resize(w);
}

void CEncontradas::Segmento::TodasCandidatas() {
  bits.assign((nVentanas + 63) / 64, ~std::uint64_t{0});
  if (nVentanas % 64) bits.back() = (std::uint64_t{1} << (nVentanas % 64)) - 1;
}

void CEncontradas::Segmento::Recuenta() {
  nCuenta = bits.empty() ? nVentanas : 0;
  for (std::uint64_t q : bits) nCuenta += static_cast<std::size_t>(__builtin_popcountll(q));
}

void CEncontradas::Segmento::Vacia() {
  datos.Libera();
  std::vector<std::uint64_t>().swap(bits);
  nVentanas = 0;
}

bool CEncontradas::AnadeSegmento(QWORD qwBase, std::size_t nVentanas) {
  if (!m_Bloques.empty()) return false;
  Segmento s;
  s.qwBase = qwBase;
  s.nVentanas = nVentanas;
  m_Segmentos.push_back(std::move(s));
  return true;
}

void CEncontradas::SegmentosVaciosDe(const CEncontradas& otra) {
  Reinicia(otra.m_cTipo, otra.m_bInvertir);
  m_bSeries = otra.m_bSeries;
  m_nBloquesSinSeries = otra.m_nBloquesSinSeries;
  m_pPresupuesto = otra.m_pPresupuesto;
  m_Segmentos.resize(otra.m_Segmentos.size());
  for (std::size_t i = 0; i < m_Segmentos.size(); ++i) {
    m_Segmentos[i].qwBase = otra.m_Segmentos[i].qwBase;
    m_Segmentos[i].nVentanas = otra.m_Segmentos[i].nVentanas;
  }
}

void CEncontradas::RecortaSegmentos(std::size_t i) {
  if (i < m_Segmentos.size()) m_Segmentos.resize(i);
}

void CEncontradas::CopiaALista(std::size_t nTamano) {
  if (m_Segmentos.empty()) return;
  std::size_t nBytes = 0;
  for (const Segmento& s : m_Segmentos)
    nBytes += s.datos.size() + s.bits.capacity() * sizeof(std::uint64_t);
  const std::size_t nCuenta = GetCuenta();
  if (nCuenta > nBytes / 8 / 16) return;
  try {
    CEncontradas lista;
    lista.m_cTipo = m_cTipo;
    lista.m_bInvertir = m_bInvertir;
    std::vector<std::uint64_t> previos;
    previos.reserve(nCuenta);
    for (const Segmento& s : m_Segmentos)
      for (std::size_t i = 0; i < s.nVentanas; ++i) {
        if (!s.bits.empty() && !s.bits[i / 64]) {
          i |= 63;  // a word with no candidate
          continue;
        }
        if (!s.Es(i)) continue;
        if (!lista.Anade(s.qwBase + i)) return;
        std::uint64_t q = 0;
        BYTE b[8];
        std::memcpy(&q, s.datos.Lee(i, nTamano, b), nTamano);
        previos.push_back(q);
      }
    lista.TomaPrevios(std::move(previos));
    *this = std::move(lista);
  } catch (const std::bad_alloc&) {
  }
}

void CEncontradas::TomaPrevios(std::vector<std::uint64_t>&& previos) {
  // One value for all: the store of a search for a value.
  if (!previos.empty() &&
      std::all_of(previos.begin(), previos.end(), [&](std::uint64_t q) { return q == previos[0]; }))
    SetPrevio(previos[0]);
  else
    SetPrevios(previos);
}

void CEncontradas::SetPrevios(const std::vector<std::uint64_t>& previos) {
  CPrevios p(CPrevios::AnchoDe(previos));
  p.reserve(previos.size());
  for (std::uint64_t q : previos) p.push_back(q);
  m_Previos = std::move(p);
}
