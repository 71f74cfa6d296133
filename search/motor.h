#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "process/services.h"
#include "search/busqueda.h"
#include "search/comparacion.h"
#include "search/encontradas.h"
#include "search/lecturas.h"

// The ways a search runs. PrimeraBusqueda and SiguienteBusqueda (busqueda.cpp) check the
// request, prepare the store and pick one of these; each states what it keeps when memory
// runs out.

// Whether a search must stop before its end: the caller cancelled it, or the target ended
// (asked only after a read failed, and only when bFin). Shared by the search's threads.
// Inactive, it never stops a search.
class CParada {
 public:
  CParada(CProceso& proceso, const std::atomic<bool>* pCancelar, bool bFin, bool bActiva = true)
      : m_Proceso(proceso), m_pCancelar(pCancelar), m_bFin(bFin), m_bActiva(bActiva) {}
  CParada(const CParada&) = delete;
  CParada& operator=(const CParada&) = delete;

  // True once the search must stop. bFallo: a read failed since the last call.
  bool Debe(bool bFallo = false) {
    if (!m_bActiva) return false;
    if (m_eMotivo.load(std::memory_order_relaxed) != EstadoBusqueda::Completa) return true;
    if (m_pCancelar && m_pCancelar->load(std::memory_order_relaxed)) {
      m_eMotivo = EstadoBusqueda::Cancelada;
      return true;
    }
    if (bFallo && m_bFin && m_Proceso.Termino()) {
      m_eMotivo = EstadoBusqueda::Terminado;
      return true;
    }
    return false;
  }
  // Why it stopped (Cancelada or Terminado); Completa while it has not.
  EstadoBusqueda Motivo() const { return m_eMotivo.load(); }

 private:
  CProceso& m_Proceso;
  const std::atomic<bool>* m_pCancelar;
  const bool m_bFin;
  const bool m_bActiva;
  std::atomic<EstadoBusqueda> m_eMotivo{EstadoBusqueda::Completa};
};

// A first search for a value (primera_valor.cpp): the store is empty and valid for it.
ResultadoBusqueda BuscaValor(CProceso& proceso, const PeticionBusqueda& peticion,
                             CEncontradas& encontradas, const ProgresoPrimera& progreso);

// A first search for an unknown value (primera_desconocida.cpp): a copy of the range.
ResultadoBusqueda CopiaMemoria(CProceso& proceso, const PeticionBusqueda& peticion,
                               CEncontradas& encontradas, const ProgresoPrimera& progreso);

// A next search over arrays of addresses, keeping those whose n bytes in memory equal
// qwPatron (memory order), in place (siguiente_en_sitio.cpp). Ends with a last progress
// call. Stopped (parada), it leaves the store half filtered: the caller puts it back.
// Candidates whose bytes lie whole in pFiables (MarcasLista::fiables; may be null) hold
// their previous value without a read.
ResultadoBusqueda FiltraEnSitio(CProceso& proceso, std::uint64_t qwPatron, int n, int nHilos,
                                CEncontradas& encontradas, const ProgresoSiguiente& progreso,
                                CParada& parada, const CIntocadas* pFiables = nullptr);

// A next search by a prepared criterion over a copy (compara_copia.cpp) or over an address
// list (compara_lista.cpp). False when memory ran out. Stopped (parada), both leave the
// store as it was. The copy's comparison builds a new store beside the old one, which then
// goes to antes (after running out of memory it lacks the segments not done: not to be
// kept). A complete list's comparison moves the list it replaced into pAnterior, when given.
// The copy's comparison uses the clean marks (UsaMarcasLimpias): pages not written since
// the clear before the copy was read are taken from it without a read, and the marks are
// cleared again before this search reads; bSinMarcas says when they could not be.
bool ComparaCopia(CProceso& proceso, const Criterio& criterio, CEncontradas& encontradas,
                  const ProgresoSiguiente& progreso, int nHilos, CParada& parada,
                  CEncontradas& antes, bool& bSinMarcas);
// ComparaLista takes candidates whose bytes lie whole in pFiables as holding their
// previous values, without a read.
bool ComparaLista(CProceso& proceso, const Criterio& criterio, CEncontradas& encontradas,
                  const ProgresoSiguiente& progreso, int nHilos, CParada& parada,
                  CEncontradas* pAnterior, const CIntocadas* pFiables = nullptr);

// What reads the candidates of a next search: the target with its page map over the
// pages from the first candidate to the last one's nBytes bytes (the whole view when the
// addresses are not in ascending order), so that the map costs what the candidates span
// rather than the whole view. Throws std::bad_alloc.
std::unique_ptr<CLecturaConMapa> LectorDeCandidatas(CProceso& proceso,
                                                    const CEncontradas& encontradas,
                                                    std::size_t nBytes);

// Clean marks for a next search over an address list (marcas_lista.cpp).
struct MarcasLista {
  // Candidates whose bytes lie whole in these pages were not written since the list read
  // them: they keep their previous values without a read. Empty: every one is read.
  CIntocadas fiables;
  bool bLimpia = false;          // cleared before the reads: fiables is unsure next time
  std::uint64_t qwLimpieza = 0;  // what the new list records (CEncontradas::SetLimpieza)
  bool bSinMarcas = false;       // a clear was wanted and the system keeps no marks
};
// The reader of LectorDeCandidatas for a next search over an address list, and its marks:
// where they pay (many candidates, close together, in ascending order), the pages clean
// since the clear the list was read after (less those it took without a read), and a clear
// first when the candidates to read outweigh those kept (the page map is read after it).
// Marks off (UsaMarcasLimpias): none. Throws std::bad_alloc.
std::unique_ptr<CLecturaConMapa> PreparaLista(CProceso& proceso, const CEncontradas& encontradas,
                                              std::size_t nBytes, MarcasLista& marcas);
// Gives the list a complete next search made its marks.
void GuardaMarcasLista(const MarcasLista& marcas, CEncontradas& encontradas);
