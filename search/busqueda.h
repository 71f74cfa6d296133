#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "model/types.h"
#include "process/services.h"
#include "search/comparacion.h"
#include "search/encontradas.h"

// The search engine: the first search over a range of the target's address space and the
// next search over the candidates, one call each. The caller says what the user asked for;
// the engine picks how to run it. No windows here: the handlers open the process, call
// these and show the outcome. docs/engine.md says where to start reading.
//
// Threads: with nHilos > 1 the work is split between helper threads inside the call; the
// caller's thread takes part and gets every progress call. Then ReadProcessMemory may run
// on several threads at once (LeeVarios never does); VirtualQueryEx64 runs on the caller's
// thread only. The results never depend on the number of threads, except where the
// candidates' memory runs out (see EstadoBusqueda::SinMemoria).

// What a range covers in the 64-bit view; in the 32-bit view every range is its bounds.
enum class Alcance {
  Limites,     // its bounds, in either view
  Escribible,  // every mapping the target can write, anywhere; device memory left out
  Todo,        // the whole address space
};

// Range of a first search: regions are taken from qwPrimera on while their start is not
// above qwUltimoInicio; each region is scanned whole. In the 64-bit view eAlcance may
// widen it to the whole address space.
struct RangoBusqueda {
  QWORD qwPrimera;
  QWORD qwUltimoInicio;
  Alcance eAlcance = Alcance::Limites;
};

// Range of the range mode (0 "Automatic", 1 "Win32", 2 "MSDOS / Win16", 3 "All"). In the
// 32-bit view: in mode 0 a process named exactly "WINOLDAP" gets the range of mode 2, any
// other the range of mode 1. In the 64-bit view mode 0 covers every writable mapping
// (Alcance::Escribible) and mode 3 the whole space (Alcance::Todo); modes 1 and 2 keep
// their ranges. Any other mode number is taken as mode 0.
RangoBusqueda RangoDeModo(int nModoBusqueda, const std::string& strProceso);

enum class EstadoBusqueda {
  Completa,
  // Memory ran out (the candidates' budget, or any allocation of the search): a first
  // search stopped and keeps exactly the candidates below qwParada; a next search keeps
  // every candidate it had not checked yet.
  SinMemoria,
  // A first search for an unknown value in the 64-bit view whose copy would take more
  // than the budget: nothing was copied, no candidate is kept. qwNecesarios says how many
  // bytes the copy needs, qwDisponibles how many the budget gives.
  NoCabe,
  // Stopped on the caller's request (PeticionBusqueda::pCancelar): a first search keeps no
  // candidate, a next search exactly those it had before it.
  Cancelada,
  // The target ended during a next search: the candidates are exactly those before it.
  Terminado,
};

struct ResultadoBusqueda {
  EstadoBusqueda eEstado = EstadoBusqueda::Completa;
  QWORD qwParada = 0;  // SinMemoria: first address not searched
  std::size_t nCandidatos = 0;
  QWORD qwNecesarios = 0;   // NoCabe: bytes the copy needs
  QWORD qwDisponibles = 0;  // NoCabe: bytes of the budget
  // A next search: the target had ended by its end. With Completa the search went on to its
  // end (memory could not hold the candidates before it), so the ones the target's end made
  // unreadable were dropped.
  bool bTerminado = false;
  // A next search given pAnterior: it holds the store before the search.
  bool bAnterior = false;
  // The target's page map could not be read: every page was read, as without it.
  bool bSinMapaPaginas = false;
  // The system keeps no clean marks for the target (or they could not be cleared): a next
  // search over the copy will read every page, as without them.
  bool bSinMarcasLimpias = false;
};

// Half of the physical memory: the default budget for candidates.
std::size_t PresupuestoPorDefecto();

// What the user asked for, and how much the search may take.
struct PeticionBusqueda {
  // The value or form typed (see comparacion.h), its type, size and byte order. A first
  // search takes Numero (the value) and Desconocido ("?"); a next search Numero and the
  // forms that compare with the previous search.
  Criterio criterio;
  RangoBusqueda rango{0x00400000, 0x7FFFFFFF};  // first search only
  int nHilos = 2;
  // First search: bytes for candidates. Next search: bytes the store before it may take
  // beside the new one: the copy filtering in place makes, or the old store of a copy kept
  // for Undo (see SiguienteBusqueda).
  std::size_t nPresupuesto = PresupuestoPorDefecto();
  // Set from another thread to stop the search; it is looked at between reads.
  const std::atomic<bool>* pCancelar = nullptr;
};

// Once per region of the walk, in address order (skipped regions too): the progress
// 0..99, and the number of candidates found up to the end of that region. The progress is,
// in the 32-bit view, the truncated value of the region's address x 100 / 2^32; in the
// 64-bit view, the bytes of the regions searched before it x 100 / those of all searched.
using ProgresoPrimera = std::function<void(int nProgreso, std::size_t nCandidatos)>;

// First search: empties encontradas and gives it the request's type code and reverse flag,
// then fills it with the candidates in the range, in ascending order. Regions that are
// free (state bit MEM_FREE) or inaccessible (protection bit PAGE_NOACCESS) are skipped.
// A size outside 1 to 8, or a form other than these two, finds nothing.
//
// - A value: every address whose nTamano bytes equal the pattern (the value, reversed when
//   bInvertir). Memory is read in chunks of 65536 - n + 1 bytes from each region's start:
//   a chunk that cannot be read gives nothing, and a value straddling two chunks counts
//   only when both were read. The store keeps addresses, and long stretches as runs.
// - "?" (unknown start value): every address where nTamano bytes can be read, kept as a
//   copy of the memory it covers (segments) rather than a list of addresses. Windows that
//   touch bytes that could not be read are no candidates.
//
// Out of memory (the budget or the system's): SinMemoria, the candidates below qwParada
// are kept. In the 64-bit view "?" first adds up the bytes its copy needs: more than the
// budget is NoCabe, before anything is read. Cancelled: Cancelada, the store is empty.
ResultadoBusqueda PrimeraBusqueda(CProceso& proceso, const PeticionBusqueda& peticion,
                                  CEncontradas& encontradas,
                                  const ProgresoPrimera& progreso = nullptr);

// Now and then (after each batch of reads) on the caller's thread: how many candidates
// have been checked and how many of them survived; a last call gives the totals.
using ProgresoSiguiente = std::function<void(std::size_t nHechos, std::size_t nSupervivientes)>;

// Next search: keeps, in their order, the candidates whose nTamano bytes now pass the
// criterion (equal the value, the read bytes reversed when bInvertir; or compared with
// each candidate's bytes at the previous search), and records their bytes as the previous
// ones. A candidate that cannot be read is dropped. A size outside 1 to 8 empties the
// store. Out of memory: SinMemoria, the candidates not checked yet are all kept, with
// their previous bytes.
//
// How it runs, by what the store holds:
// - Arrays of addresses with one previous value for all, asked for one value (a number,
//   "unchanged", or an integer step by N): filtered in place, needing no memory for the
//   survivors (its read buffers take a few hundred KiB).
// - Other address lists (runs, previous values of their own, other forms): a new store of
//   survivors, so that out of memory leaves the list as it was; reads whose bytes are all
//   the same are decided at once.
// - A copy of memory: compared a piece at a time; one whose candidates have become few
//   turns into an address list.
//
// The search either ends or leaves the candidates exactly as they were: cancelled, it ends
// as Cancelada; when the target ends during it (noticed after a read fails), as Terminado.
// Filtering in place changes the store as it goes: it first copies it, in its own form,
// when it fits in nPresupuesto; without that copy it is not stopped and runs to its end
// (bTerminado says when the target ended meanwhile). The comparisons build a new store
// beside the old one and can always be stopped.
//
// pAnterior, when given, receives after a complete search the store as it was before it
// (the one replaced, or the copy), in its own form and no bigger (bAnterior); it is
// emptied when none was kept (over a copy, when the old one passes nPresupuesto).
ResultadoBusqueda SiguienteBusqueda(CProceso& proceso, const PeticionBusqueda& peticion,
                                    CEncontradas& encontradas,
                                    const ProgresoSiguiente& progreso = nullptr,
                                    CEncontradas* pAnterior = nullptr);
