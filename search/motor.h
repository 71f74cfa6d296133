#pragma once

#include <cstdint>

#include "process/services.h"
#include "search/busqueda.h"
#include "search/comparacion.h"
#include "search/encontradas.h"

// The ways a search runs. PrimeraBusqueda and SiguienteBusqueda (busqueda.cpp) check the
// request, prepare the store and pick one of these; each states what it keeps when memory
// runs out.

// A first search for a value (primera_valor.cpp): the store is empty and valid for it.
ResultadoBusqueda BuscaValor(CProceso& proceso, const PeticionBusqueda& peticion,
                             CEncontradas& encontradas, const ProgresoPrimera& progreso);

// A first search for an unknown value (primera_desconocida.cpp): a copy of the range.
ResultadoBusqueda CopiaMemoria(CProceso& proceso, const PeticionBusqueda& peticion,
                               CEncontradas& encontradas, const ProgresoPrimera& progreso);

// A next search over arrays of addresses, keeping those whose n bytes in memory equal
// qwPatron (memory order), in place (siguiente_en_sitio.cpp). Ends with a last progress
// call.
ResultadoBusqueda FiltraEnSitio(CProceso& proceso, std::uint64_t qwPatron, int n, int nHilos,
                                CEncontradas& encontradas, const ProgresoSiguiente& progreso);

// A next search by a prepared criterion over a copy (compara_copia.cpp) or over an address
// list (compara_lista.cpp). False when memory ran out.
bool ComparaCopia(CProceso& proceso, const Criterio& criterio, CEncontradas& encontradas,
                  const ProgresoSiguiente& progreso, int nHilos);
bool ComparaLista(CProceso& proceso, const Criterio& criterio, CEncontradas& encontradas,
                  const ProgresoSiguiente& progreso, int nHilos);
