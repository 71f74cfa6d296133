#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "model/types.h"
#include "process/services.h"
#include "search/comparacion.h"
#include "search/encontradas.h"

// The search engine: the first search over a range of the target's address space and the
// next search over the candidates. No windows here: the handlers open the process, call
// these and show the outcome.
//
// Threads: with nHilos > 1 the work is split between helper threads inside the call; the
// caller's thread takes part and gets every progress call. Then ReadProcessMemory may run
// on several threads at once (LeeVarios never does); VirtualQueryEx runs on the caller's
// thread only. The results never depend on the number of threads, except where the
// candidates' memory runs out (see EstadoBusqueda::SinMemoria).

// Range of a first search: regions are taken from dwPrimera on while their start is not
// above dwUltimoInicio; each region is scanned whole.
struct RangoBusqueda {
  DWORD dwPrimera;
  DWORD dwUltimoInicio;
};

// Range of the range mode (0 "Automatic", 1 "Win32", 2 "MSDOS / Win16", 3 "All"). In mode 0
// a process named exactly "WINOLDAP" gets the range of mode 2, any other the range of
// mode 1. Any other mode number is taken as mode 0.
RangoBusqueda RangoDeModo(int nModoBusqueda, const std::string& strProceso);

enum class EstadoBusqueda {
  Completa,
  // Memory ran out (the candidates' budget, or any allocation of the search): a first
  // search stopped and keeps exactly the candidates below dwParada; a next search keeps
  // every candidate it had not checked yet.
  SinMemoria,
};

struct ResultadoBusqueda {
  EstadoBusqueda eEstado = EstadoBusqueda::Completa;
  DWORD dwParada = 0;  // SinMemoria: first address not searched
  std::size_t nCandidatos = 0;
};

// Half of the physical memory: the default budget for candidates.
std::size_t PresupuestoPorDefecto();

struct ParametrosPrimera {
  RangoBusqueda rango{0x00400000, 0x7FFFFFFF};
  const BYTE* pValor = nullptr;  // the value as typed: machine order, not reversed
  int nTamano = 4;               // bytes compared, 1 to 8
  char cTipo = '4';
  BOOL bInvertir = 0;  // search for the value's bytes in reverse order
  int nHilos = 2;
  std::size_t nPresupuesto = PresupuestoPorDefecto();  // bytes for candidates
};

// Once per region of the walk, in address order (skipped regions too): the progress
// 0..99, the truncated value of the region's address x 100 / 2^32, and the number of
// candidates found up to the end of that region.
using ProgresoPrimera = std::function<void(int nProgreso, std::size_t nCandidatos)>;

// Empties encontradas, then fills it with every address in the range whose nTamano bytes
// equal the pattern (the value, reversed when bInvertir), in ascending order, and sets its
// m_cTipo and m_bInvertir. Regions that are free (state bit MEM_FREE) or inaccessible
// (protection bit PAGE_NOACCESS) are skipped. Memory is read in chunks of 65536 - n + 1
// bytes from each region's start: a chunk that cannot be read gives nothing, and a value
// straddling two chunks counts only when both were read.
ResultadoBusqueda PrimeraBusqueda(CProceso& proceso, const ParametrosPrimera& parametros,
                                  CEncontradas& encontradas,
                                  const ProgresoPrimera& progreso = nullptr);

struct ParametrosSiguiente {
  const BYTE* pValor = nullptr;  // the new value as typed: machine order, not reversed
  int nTamano = 4;
  BOOL bInvertir = 0;  // compare the memory's bytes reversed
  int nHilos = 2;
};

// Now and then (after each batch of reads) on the caller's thread: how many candidates
// have been checked and how many of them survived; a last call gives the totals.
using ProgresoSiguiente = std::function<void(std::size_t nHechos, std::size_t nSupervivientes)>;

// Keeps, in their order, the candidates whose nTamano bytes in the target now equal the
// value (the read bytes reversed when bInvertir); a candidate that cannot be read is
// dropped. Arrays of addresses are filtered in place, needing no memory for the survivors;
// when memory runs out (its read buffers of a few hundred KiB, or inside the process
// services) it returns SinMemoria: the candidates not checked by then are all kept, in
// their order with the survivors. Stores with runs or previous values of their own go as
// SiguienteComparada does.
ResultadoBusqueda SiguienteBusqueda(CProceso& proceso, const ParametrosSiguiente& parametros,
                                    CEncontradas& encontradas,
                                    const ProgresoSiguiente& progreso = nullptr);

struct ParametrosDesconocida {
  RangoBusqueda rango{0x00400000, 0x7FFFFFFF};
  int nTamano = 4;
  char cTipo = '4';
  BOOL bInvertir = 0;
  int nHilos = 2;
  std::size_t nPresupuesto = PresupuestoPorDefecto();  // bytes for the copy of memory
};

// First search for an unknown value: empties encontradas, then makes every address of the
// range where nTamano bytes can be read a candidate, keeping a copy of the memory it covers
// (segments) rather than a list of addresses. Regions as for PrimeraBusqueda; windows that
// touch bytes that could not be read are no candidates. Out of memory (the budget or the
// system's): SinMemoria, the candidates below dwParada are kept.
ResultadoBusqueda PrimeraDesconocida(CProceso& proceso, const ParametrosDesconocida& parametros,
                                     CEncontradas& encontradas,
                                     const ProgresoPrimera& progreso = nullptr);

// Next search by a criterion (a value, or a comparison with each candidate's bytes at the
// previous search): keeps, in order, the candidates whose bytes now pass it, and records
// their bytes as the previous ones. A candidate that cannot be read is dropped. Out of
// memory: SinMemoria, the candidates not checked yet are all kept. nHilos threads share
// the work. An address list gets a new store of survivors, so that out of memory leaves
// it as it was; stretches whose bytes are all the same are decided at once. A copy of
// memory whose candidates have become few turns into an address list.
ResultadoBusqueda SiguienteComparada(CProceso& proceso, const Criterio& criterio,
                                     CEncontradas& encontradas,
                                     const ProgresoSiguiente& progreso = nullptr, int nHilos = 2);
