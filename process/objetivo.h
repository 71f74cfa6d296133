#pragma once

#include <cstdint>
#include <vector>

#include "model/types.h"
#include "process/mapas.h"
#include "process/modulos.h"
#include "process/vista.h"

// What the window asks of the chosen process besides its memory: the view it is seen in
// and the modules mapped into it. Simulated targets (services installed by a test) have no
// /proc entry: they are seen in the 32-bit view with no modules, unless a test stands in
// for the target with InstalaObjetivo.

// The view of the process; with no process chosen (0) the 64-bit view, which holds every
// address of the other.
Vista VistaDelObjetivo(DWORD dwProceso);

// The modules of the process, in ascending order; false (and none) when its mappings
// cannot be read.
bool ModulosDelObjetivo(DWORD dwProceso, std::vector<Modulo>& modulos);

// The mappings of the process, in ascending order; false (and none) when they cannot be
// read.
bool MapeosDelObjetivo(DWORD dwProceso, std::vector<Mapeo>& mapeos);

// A cheap signature of the process's mappings, taken without reading its map (its virtual
// size): mappings that come or go change it, all but always. False when it cannot be
// taken (then the map must be read to know).
bool FirmaDeMapas(DWORD dwProceso, std::uint64_t& qwFirma);

// The pointer size of chains in a view: 4 bytes for 32-bit targets, 8 for the others.
inline int BytesDePuntero(Vista eVista) { return eVista == Vista::Bits32 ? 4 : 8; }

// A stand-in for every process, for tests; null goes back to the processes themselves.
struct ObjetivoDePrueba {
  Vista eVista = Vista::Bits32;
  std::vector<Mapeo> mapeos;
};
void InstalaObjetivo(const ObjetivoDePrueba* pObjetivo);
