#include "search/recorrido.h"

#include <algorithm>

#include "process/tramos.h"

bool CRecorrido::Siguiente(RegionRecorrida& region) {
  m_qw = m_qwSiguiente;
  if (m_bFin || m_qw > m_qwUltimoInicio) return false;
  MEMORY_BASIC_INFORMATION info;
  m_bFin = true;
  if (m_Proceso.VirtualQueryEx(static_cast<DWORD>(m_qw), &info) != sizeof info) return false;
  const std::uint64_t qwFin =
      std::min<std::uint64_t>(std::uint64_t{info.BaseAddress} + info.RegionSize, FIN_VISTA);
  if (qwFin <= m_qw) return false;
  m_bFin = false;
  region.qwInicio = m_qw;
  region.qwFin = qwFin;
  region.bEscanea = !(info.State & MEM_FREE) && !(info.Protect & PAGE_NOACCESS);
  region.nProgreso = static_cast<int>(static_cast<double>(m_qw) * 100.0 / 4294967296.0);
  m_qwSiguiente = qwFin;
  return true;
}
