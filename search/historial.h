#pragma once

#include <cstddef>
#include <deque>

#include "model/types.h"
#include "search/encontradas.h"

// The candidates before each of the last next searches, so that they can be taken back one
// at a time, newest first. Each level keeps the store it replaced in the store's own form
// (arrays, runs or a copy), so it is no bigger than that store, and the value typed then.
// A first search starts a new history (Vacia).
//
// The levels share a byte budget with the current store: making room for a new level
// drops the oldest ones first; a level that does not fit alone is not kept, and the older
// ones go with it (taking them back would skip a search).
class CHistorial {
 public:
  static constexpr std::size_t kMaxNiveles = 8;

  void Vacia() { m_Niveles.clear(); }
  std::size_t GetNiveles() const { return m_Niveles.size(); }
  bool IsEmpty() const { return m_Niveles.empty(); }
  // Bytes the levels hold.
  std::size_t GetBytes() const;

  // Drops the oldest levels until nBytes more fit with them in nDisponibles bytes; returns
  // how many were dropped.
  std::size_t HazSitio(std::size_t nBytes, std::size_t nDisponibles);

  // Keeps anterior (and the 16-byte value pValor) as the newest level, the oldest giving
  // way beyond kMaxNiveles or beyond nDisponibles bytes. Returns how many levels went for
  // lack of memory (all of them, the new one included, when it does not fit alone).
  std::size_t Guarda(CEncontradas&& anterior, const BYTE* pValor, std::size_t nDisponibles);

  // Puts the newest level back into encontradas and its value into pValor (16 bytes), and
  // drops it; false when there is none.
  bool Deshace(CEncontradas& encontradas, BYTE* pValor);

 private:
  struct Nivel {
    CEncontradas encontradas;
    BYTE valor[16] = {};
  };
  std::deque<Nivel> m_Niveles;  // oldest first
};
