#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/texto_bytes.h"
#include "model/types.h"
#include "process/services.h"
#include "search/busqueda.h"
#include "search/encontradas.h"
#include "search/motor.h"
#include "search/patron.h"

// Searches for texts and byte arrays (model/texto_bytes.h): the pattern's bytes with a mask
// each, at any alignment.

// A pattern made ready for the vector search: two anchor bytes compared 32 or 16 offsets
// at a time, the whole pattern checked only where both match.
class CPatronLargo {
 public:
  explicit CPatronLargo(const PatronLargo& patron);
  std::size_t Tamano() const { return m_n; }
  // True when the n bytes at p match.
  bool Cumple(const BYTE* p) const;

  std::size_t m_n;
  std::size_t m_nAncla1 = 0, m_nAncla2 = 0;  // offsets of the anchor bytes in the pattern
  BYTE m_bAncla1 = 0, m_bAncla2 = 0;         // their bytes, masked
  BYTE m_mAncla1 = 0, m_mAncla2 = 0;         // their masks (0: the pattern is all "??")
  // The pattern and its mask in 8-byte words, the last one padded with mask 0.
  std::vector<std::uint64_t> m_Palabras, m_Mascaras;
};

// Appends qwBase + i for every i in [iIni, iFin) where the pattern matches, in ascending
// order (addresses of the writer's zone). pDatos must be readable up to iFin + n - 1 plus
// kHolguraPatron bytes. Returns iFin, or the first i whose address could not be stored.
std::size_t BuscaPatronLargo(const BYTE* pDatos, std::size_t iIni, std::size_t iFin,
                             const CPatronLargo& patron, std::uint64_t qwBase, CEscritor& salida);

// Tests: true keeps BuscaPatronLargo to the 16-byte vector path even where wider ones exist.
void LimitaPatronLargoASse2(bool bLimitar);

// After a first search for a long pattern: the candidates' bytes become their previous
// ones (the pattern itself for all when it has no free byte, else each one's bytes read
// now). False when memory ran out, or when those bytes would take more than what
// nPresupuesto leaves beside the store: the store is then emptied.
bool GuardaPreviosLargos(CProceso& proceso, const PatronLargo& patron, CEncontradas& encontradas,
                         std::size_t nPresupuesto);

// A next search for a long type: keeps the candidates whose bytes now match the pattern
// typed (Numero), or equal ("=", SinCambio) or differ from ("!=", Cambiado) their bytes at
// the previous search; other forms empty the store. Stops and keeps the candidates as
// SiguienteBusqueda does; pAnterior receives the store before it.
ResultadoBusqueda SiguienteLarga(CProceso& proceso, const PeticionBusqueda& peticion,
                                 CEncontradas& encontradas, const ProgresoSiguiente& progreso,
                                 CEncontradas* pAnterior);
