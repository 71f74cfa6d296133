#pragma once

#include <cstdint>

#include "process/services.h"
#include "search/busqueda.h"

// The walk of a first search over the target's regions.

struct RegionRecorrida {
  std::uint64_t qwInicio;
  std::uint64_t qwFin;  // one past its last byte
  bool bEscanea;        // neither free (state bit MEM_FREE) nor inaccessible (PAGE_NOACCESS)
  int nProgreso;        // the truncated value of its start x 100 / 2^32
};

// Every region from the range's first address while its start is not above the range's
// last start address, in address order, as VirtualQueryEx reports them; a first address
// inside a mapping starts the region there. The walk ends where a query fails, and at
// 4 GiB (64-bit arithmetic). Runs on the caller's thread; what VirtualQueryEx throws
// passes through.
class CRecorrido {
 public:
  CRecorrido(CProceso& proceso, const RangoBusqueda& rango)
      : m_Proceso(proceso),
        m_qwUltimoInicio(rango.dwUltimoInicio),
        m_qwSiguiente(rango.dwPrimera) {}

  // The next region; false when the walk has ended.
  bool Siguiente(RegionRecorrida& region);
  // Start of the region last given, or of the one being queried when the query threw.
  std::uint64_t GetPosicion() const { return m_qw; }

 private:
  CProceso& m_Proceso;
  const std::uint64_t m_qwUltimoInicio;
  std::uint64_t m_qwSiguiente;
  std::uint64_t m_qw = 0;
  bool m_bFin = false;
};
