#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "process/services.h"
#include "search/busqueda.h"
#include "search/lecturas.h"

// The walk of a first search over the target's regions.

struct RegionRecorrida {
  std::uint64_t qwInicio;
  std::uint64_t qwFin;  // one past its last byte
  // Neither free (state bit MEM_FREE) nor inaccessible (PAGE_NOACCESS); for a range of
  // writable mappings also writable and no device memory.
  bool bEscanea;
  int nProgreso;  // 32-bit view: the truncated value of its start x 100 / 2^32; else 0
};

// Every region from the range's first address while its start is not above the range's
// last start address, in address order, as VirtualQueryEx64 reports them in the handle's
// view; a first address inside a mapping starts the region there. In the 64-bit view a
// range of Alcance::Escribible or Alcance::Todo covers the whole view. The walk ends where
// a query fails, and at the end of the view. Runs on the caller's thread; what
// VirtualQueryEx64 and the page map throw passes through.
class CRecorrido {
 public:
  CRecorrido(CProceso& proceso, const RangoBusqueda& rango);

  // The next region; false when the walk has ended.
  bool Siguiente(RegionRecorrida& region);
  // Start of the region last given, or of the one being queried when the query threw.
  std::uint64_t GetPosicion() const { return m_qw; }
  // The first address of the walk of rango in a view.
  static std::uint64_t Primera(Vista eVista, const RangoBusqueda& rango) {
    return eVista == Vista::Bits64 && rango.eAlcance != Alcance::Limites ? 0 : rango.qwPrimera;
  }
  std::uint64_t GetPrimera() const { return m_qwPrimera; }
  // The view's progress is by bytes (the 64-bit view): see ProgresoPorBytes.
  bool PorBytes() const { return m_eVista == Vista::Bits64; }
  // What reads the walk's regions: the target with its page map, asked at the first
  // Siguiente for the whole walk (pages never written come as zeros without a read).
  // Before that call, the target itself.
  CProceso& Lector() { return m_pLector ? *m_pLector : m_Proceso; }
  // The stretches the reads give as zeros; null before the first Siguiente.
  const CIntocadas* Intocadas() const { return m_pLector ? &m_pLector->Intocadas() : nullptr; }
  // The page map was asked for and could not be read: every page is read.
  bool SinMapa() const { return m_pLector && m_pLector->SinMapa(); }

 private:
  CProceso& m_Proceso;
  const Vista m_eVista;
  const std::uint64_t m_qwPrimera;
  std::uint64_t m_qwUltimoInicio;
  std::uint64_t m_qwSiguiente;
  bool m_bSoloEscribibles = false;
  std::uint64_t m_qw = 0;
  bool m_bFin = false;
  std::unique_ptr<CLecturaConMapa> m_pLector;
};

// The progress by bytes of each region of a walk: the bytes of the regions to search
// before it x 100 / the bytes of all of them, at most 99. tamano(r) gives a region's bytes
// to search (0 when it is skipped); the result goes to r.nProgreso.
template <class R, class F>
void ProgresoPorBytes(std::vector<R>& regiones, F tamano) {
  std::uint64_t qwTotal = 0;
  for (const R& r : regiones) qwTotal += tamano(r);
  std::uint64_t qwAntes = 0;
  for (R& r : regiones) {
    const double dParte =
        qwTotal == 0 ? 0.0 : static_cast<double>(qwAntes) / static_cast<double>(qwTotal);
    r.nProgreso = std::min(99, static_cast<int>(dParte * 100.0));
    qwAntes += tamano(r);
  }
}
