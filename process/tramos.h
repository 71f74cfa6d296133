#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "process/services.h"

// The memory map of a target as one view sees it: mappings sorted by start, not
// overlapping, each ending at most at the view's end. Whatever no mapping covers is a free
// gap.
struct Tramo {
  std::uint64_t qwInicio;
  std::uint64_t qwFin;  // one past the last byte
  DWORD dwEstado;
  DWORD dwProteccion;
  DWORD dwTipo;
};

// The 32-bit view: fills the record for the mapping or gap that holds dwDireccion and
// returns its size. The mappings end at most at 4 GiB. A mapping or gap of the whole 4 GiB
// is reported as two, split before the last page, so that every size fits a DWORD.
std::size_t ConsultaTramos(const std::vector<Tramo>& tramos, DWORD dwDireccion,
                           MEMORY_BASIC_INFORMATION* pInfo);

// Either view, ending at qwFinVista (the mappings end at most there): fills the record for
// the mapping or gap that holds qwDireccion and returns its size; 0 from qwFinVista on.
std::size_t ConsultaTramos64(const std::vector<Tramo>& tramos, QWORD qwDireccion, QWORD qwFinVista,
                             MEMORY_BASIC_INFORMATION64* pInfo);

// The 28-byte record widened: what the 32-bit view's 64-bit query gives.
MEMORY_BASIC_INFORMATION64 Ensancha(const MEMORY_BASIC_INFORMATION& info);

// What an access needs of the pages it touches: to be readable, to be writable by the
// process itself, or only to be mapped with some access (the memory file writes even into
// read-only pages; pages without access are never written).
enum class Acceso { Lectura, Escritura, EscrituraForzada };

// Whether every byte of [qwDireccion, qwDireccion + nBytes) lies in mappings that allow the
// access (so within the view the mappings are of). An empty range is always accessible.
bool RangoAccesible(const std::vector<Tramo>& tramos, QWORD qwDireccion, std::size_t nBytes,
                    Acceso acceso);
