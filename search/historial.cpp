#include "search/historial.h"

#include <cstring>
#include <utility>

std::size_t CHistorial::GetBytes() const {
  std::size_t n = 0;
  for (const Nivel& nivel : m_Niveles) n += nivel.encontradas.GetBytes();
  return n;
}

std::size_t CHistorial::HazSitio(std::size_t nBytes, std::size_t nDisponibles) {
  std::size_t nTiene = GetBytes(), nQuitados = 0;
  while (!m_Niveles.empty() && (nBytes > nDisponibles || nTiene > nDisponibles - nBytes)) {
    m_Niveles.pop_front();
    nTiene = GetBytes();  // shares of bytes the level shared grow in the others
    ++nQuitados;
  }
  return nQuitados;
}

std::size_t CHistorial::Guarda(CEncontradas&& anterior, const BYTE* pValor,
                               std::size_t nDisponibles) {
  const std::size_t nBytes = anterior.GetBytes();
  if (nBytes > nDisponibles) {
    const std::size_t nQuitados = m_Niveles.size() + 1;
    m_Niveles.clear();
    return nQuitados;
  }
  const std::size_t nQuitados = HazSitio(nBytes, nDisponibles);
  if (m_Niveles.size() == kMaxNiveles) m_Niveles.pop_front();
  Nivel& nivel = m_Niveles.emplace_back();
  nivel.encontradas = std::move(anterior);
  std::memcpy(nivel.valor, pValor, sizeof nivel.valor);
  return nQuitados;
}

bool CHistorial::Deshace(CEncontradas& encontradas, BYTE* pValor) {
  if (m_Niveles.empty()) return false;
  Nivel& nivel = m_Niveles.back();
  encontradas = std::move(nivel.encontradas);
  std::memcpy(pValor, nivel.valor, sizeof nivel.valor);
  m_Niveles.pop_back();
  return true;
}
