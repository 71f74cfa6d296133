#include "process/tramos.h"

#include <algorithm>

std::size_t ConsultaTramos(const std::vector<Tramo>& tramos, DWORD dwDireccion,
                           MEMORY_BASIC_INFORMATION* pInfo) {
  const std::uint64_t qwDireccion = dwDireccion;
  // First mapping that ends after the address.
  auto it = std::upper_bound(tramos.begin(), tramos.end(), qwDireccion,
                             [](std::uint64_t q, const Tramo& t) { return q < t.qwFin; });
  MEMORY_BASIC_INFORMATION info{};
  std::uint64_t qwInicio, qwFin;
  if (it != tramos.end() && it->qwInicio <= qwDireccion) {
    qwInicio = it->qwInicio;
    qwFin = it->qwFin;
    info.State = it->dwEstado;
    info.Protect = it->dwProteccion;
    info.AllocationProtect = it->dwProteccion;
    info.Type = it->dwTipo;
  } else {
    qwInicio = it == tramos.begin() ? 0 : std::prev(it)->qwFin;
    qwFin = it == tramos.end() ? FIN_VISTA : it->qwInicio;
    info.State = MEM_FREE;
    info.Protect = PAGE_NOACCESS;
  }
  if (qwFin - qwInicio == FIN_VISTA) {
    constexpr std::uint64_t qwCorte = FIN_VISTA - 0x1000;
    if (qwDireccion < qwCorte)
      qwFin = qwCorte;
    else
      qwInicio = qwCorte;
  }
  info.BaseAddress = static_cast<DWORD>(qwInicio);
  info.AllocationBase = info.State == MEM_FREE ? 0 : info.BaseAddress;
  info.RegionSize = static_cast<DWORD>(qwFin - qwInicio);
  *pInfo = info;
  return sizeof(MEMORY_BASIC_INFORMATION);
}

namespace {

bool Permite(const Tramo& t, Acceso acceso) {
  if (t.dwEstado != MEM_COMMIT) return false;
  switch (acceso) {
    case Acceso::Lectura:
      return (t.dwProteccion & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE)) != 0;
    case Acceso::Escritura:
      return (t.dwProteccion & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE)) != 0;
    case Acceso::EscrituraForzada:
      return (t.dwProteccion & PAGE_NOACCESS) == 0;
  }
  return false;
}

}  // namespace

bool RangoAccesible(const std::vector<Tramo>& tramos, DWORD dwDireccion, std::size_t nBytes,
                    Acceso acceso) {
  std::uint64_t q = dwDireccion;
  const std::uint64_t qwFin = q + nBytes;
  if (qwFin > FIN_VISTA) return false;
  auto it = std::upper_bound(tramos.begin(), tramos.end(), q,
                             [](std::uint64_t v, const Tramo& t) { return v < t.qwFin; });
  while (q < qwFin) {
    // Mappings follow one another without a gap, or the range falls into one.
    if (it == tramos.end() || it->qwInicio > q || !Permite(*it, acceso)) return false;
    q = it->qwFin;
    ++it;
  }
  return true;
}
