#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "process/services.h"

// The memory map of a target as the 32-bit view sees it: mappings sorted by start, not
// overlapping, each ending at most at 2^32. Whatever no mapping covers is a free gap.
struct Tramo {
  std::uint64_t qwInicio;
  std::uint64_t qwFin;  // one past the last byte
  DWORD dwEstado;
  DWORD dwProteccion;
  DWORD dwTipo;
};

inline constexpr std::uint64_t FIN_VISTA = 0x100000000ull;

// Fills the record for the mapping or gap that holds dwDireccion and returns its size.
// A mapping or gap of the whole 4 GiB is reported as two, split before the last page, so
// that every size fits a DWORD.
std::size_t ConsultaTramos(const std::vector<Tramo>& tramos, DWORD dwDireccion,
                           MEMORY_BASIC_INFORMATION* pInfo);

// What an access needs of the pages it touches: to be readable, to be writable by the
// process itself, or only to be mapped with some access (the memory file writes even into
// read-only pages; pages without access are never written).
enum class Acceso { Lectura, Escritura, EscrituraForzada };

// Whether every byte of [dwDireccion, dwDireccion + nBytes) lies in mappings that allow the
// access. An empty range is always accessible.
bool RangoAccesible(const std::vector<Tramo>& tramos, DWORD dwDireccion, std::size_t nBytes,
                    Acceso acceso);
