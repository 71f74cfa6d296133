/*
 * Answers two questions about a sorted list of mappings: what lies at an address, and whether a
 * range allows an access. A query goes from the binary search in PrimeroTras to Busca, which
 * yields the mapping or the gap around the address, and then to Rellena, which writes the record.
 * RangoAccesible starts from the same search and walks forward. Nothing is kept between calls, so
 * the answers are as good as the order of the list passed in.
 */
#include "process/tramos.h"

#include <algorithm>

namespace {

// The mapping or gap holding qwDireccion (below qwFinVista): its bounds and record fields.
struct Hallado {
  std::uint64_t qwInicio, qwFin;
  DWORD dwEstado, dwProteccion, dwTipo;
};

// The first mapping that ends after q, or the end.
std::vector<Tramo>::const_iterator PrimeroTras(const std::vector<Tramo>& tramos, std::uint64_t q) {
  // The mappings do not overlap, so their ends ascend as their starts do and can be searched. An
  // end is exclusive: with [0x1000, 0x2000) and [0x3000, 0x4000), q = 0x2000 gives the second.
  return std::upper_bound(tramos.begin(), tramos.end(), q,
                          [](std::uint64_t v, const Tramo& t) { return v < t.qwFin; });
}

Hallado Busca(const std::vector<Tramo>& tramos, std::uint64_t qwDireccion,
              std::uint64_t qwFinVista) {
  auto it = PrimeroTras(tramos, qwDireccion);
  if (it != tramos.end() && it->qwInicio <= qwDireccion)
    return {it->qwInicio, it->qwFin, it->dwEstado, it->dwProteccion, it->dwTipo};
  // A gap reaches from the previous mapping's end, or 0, to the next one's start, or the view's
  // end.
  const std::uint64_t qwInicio = it == tramos.begin() ? 0 : std::prev(it)->qwFin;
  const std::uint64_t qwFin = it == tramos.end() ? qwFinVista : it->qwInicio;
  return {qwInicio, qwFin, MEM_FREE, PAGE_NOACCESS, 0};
}

// Fills the record of either width for h, whose bounds fit its fields; returns its size.
template <class Info>
std::size_t Rellena(const Hallado& h, Info* pInfo) {
  using Campo = decltype(Info::BaseAddress);
  Info info{};
  info.BaseAddress = static_cast<Campo>(h.qwInicio);
  info.RegionSize = static_cast<Campo>(h.qwFin - h.qwInicio);
  info.State = h.dwEstado;
  info.Protect = h.dwProteccion;
  info.Type = h.dwTipo;
  // For a gap both allocation fields keep the zero they got from the empty initializer.
  if (h.dwEstado != MEM_FREE) {
    info.AllocationBase = info.BaseAddress;
    info.AllocationProtect = h.dwProteccion;
  }
  *pInfo = info;
  return sizeof(Info);
}

}  // namespace

std::size_t ConsultaTramos(const std::vector<Tramo>& tramos, DWORD dwDireccion,
                           MEMORY_BASIC_INFORMATION* pInfo) {
  const std::uint64_t qwDireccion = dwDireccion;
  Hallado h = Busca(tramos, qwDireccion, FIN_VISTA);
  // The whole 4 GiB split before the last page, so that the size fits the record.
  if (h.qwFin - h.qwInicio == FIN_VISTA) {
    // For 0x12345678 the record then covers 0 to 0xFFFFEFFF; for 0xFFFFF000 it covers the last
    // 0x1000 bytes.
    constexpr std::uint64_t qwCorte = FIN_VISTA - 0x1000;
    if (qwDireccion < qwCorte)
      h.qwFin = qwCorte;
    else
      h.qwInicio = qwCorte;
  }
  return Rellena(h, pInfo);
}

std::size_t ConsultaTramos64(const std::vector<Tramo>& tramos, QWORD qwDireccion, QWORD qwFinVista,
                             MEMORY_BASIC_INFORMATION64* pInfo) {
  if (qwDireccion >= qwFinVista) return 0;
  return Rellena(Busca(tramos, qwDireccion, qwFinVista), pInfo);
}

MEMORY_BASIC_INFORMATION64 Ensancha(const MEMORY_BASIC_INFORMATION& info) {
  MEMORY_BASIC_INFORMATION64 ancha{};
  ancha.BaseAddress = info.BaseAddress;
  ancha.AllocationBase = info.AllocationBase;
  ancha.AllocationProtect = info.AllocationProtect;
  ancha.RegionSize = info.RegionSize;
  ancha.State = info.State;
  ancha.Protect = info.Protect;
  ancha.Type = info.Type;
  return ancha;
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

bool RangoAccesible(const std::vector<Tramo>& tramos, QWORD qwDireccion, std::size_t nBytes,
                    Acceso acceso) {
  std::uint64_t q = qwDireccion;
  // Without this test the sum could wrap to a small end, the loop would not run and the range
  // would pass.
  if (nBytes > ~std::uint64_t{0} - q) return false;
  const std::uint64_t qwFin = q + nBytes;
  auto it = PrimeroTras(tramos, q);
  while (q < qwFin) {
    // Mappings follow one another without a gap, or the range falls into one.
    if (it == tramos.end() || it->qwInicio > q || !Permite(*it, acceso)) return false;
    // The next mapping must start exactly here unless the range is already covered.
    q = it->qwFin;
    ++it;
  }
  return true;
}
