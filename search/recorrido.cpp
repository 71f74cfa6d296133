/*
 * Turns the page queries of a target process into consecutive regions for a search. The
 * constructor settles the limits, then each call of Siguiente queries the address where the
 * previous region ended, so regions come in ascending order without overlap. A query that fails or
 * does not advance ends the walk for good.
 */
#include "search/recorrido.h"

#include <algorithm>

namespace {

bool EsEscribible(DWORD dwProteccion) {
  constexpr DWORD PAGE_EXECUTE_WRITECOPY = 0x80;
  return dwProteccion &
         (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY);
}

}  // namespace

CRecorrido::CRecorrido(CProceso& proceso, const RangoBusqueda& rango)
    : m_Proceso(proceso),
      m_eVista(proceso.GetVista()),
      m_qwPrimera(Primera(m_eVista, rango)),
      m_qwUltimoInicio(rango.qwUltimoInicio),
      m_qwSiguiente(m_qwPrimera) {
  if (m_eVista == Vista::Bits64 && rango.eAlcance != Alcance::Limites) {
    m_qwUltimoInicio = FIN_VISTA64 - 1;
    m_bSoloEscribibles = rango.eAlcance == Alcance::Escribible;
  }
}

bool CRecorrido::Siguiente(RegionRecorrida& region) {
  m_qw = m_qwSiguiente;
  if (!m_pLector)
    m_pLector = std::make_unique<CLecturaConMapa>(m_Proceso, m_qwPrimera, FinDeVista(m_eVista));
  if (m_bFin || m_qw > m_qwUltimoInicio) return false;
  MEMORY_BASIC_INFORMATION64 info;
  // Set before the query, so a failure or an exception leaves the walk ended; cleared once the
  // region is known to advance.
  m_bFin = true;
  if (m_Proceso.VirtualQueryEx64(m_qw, &info) != sizeof info) return false;
  const std::uint64_t qwFinVista = FinDeVista(m_eVista);
  // Compares by subtraction because base plus size could wrap. With a view ending at 0x100000000,
  // base 0xFFFF0000 and size 0x20000 exceed the 0x10000 left, so the end is cut to the view's.
  const std::uint64_t qwFin = info.RegionSize > qwFinVista - std::min(info.BaseAddress, qwFinVista)
                                  ? qwFinVista
                                  : info.BaseAddress + info.RegionSize;
  if (qwFin <= m_qw) return false;
  m_bFin = false;
  region.qwInicio = m_qw;
  region.qwFin = qwFin;
  region.bEscanea = !(info.State & MEM_FREE) && !(info.Protect & PAGE_NOACCESS);
  if (m_bSoloEscribibles)
    region.bEscanea &= EsEscribible(info.Protect) && !(info.Type & MEM_DISPOSITIVO);
  region.nProgreso =
      PorBytes() ? 0 : static_cast<int>(static_cast<double>(m_qw) * 100.0 / 4294967296.0);
  m_qwSiguiente = qwFin;
  return true;
}
