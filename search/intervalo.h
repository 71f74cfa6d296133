#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/texto.h"
#include "model/types.h"
#include "search/comparacion.h"
#include "search/memoria.h"
#include "search/previos.h"

class CEscritor;

// Values between two ends, both included (a range, or what rounds to N), as a test of the
// bytes of a window as they lie in memory. Integers of 1 byte are unsigned, of 2, 4 and 8
// signed; 'f' and 'd' floating point, where NaN and the infinities are never inside (the
// ends are finite and the comparisons ordered).
struct Intervalo {
  char cTipo = '4';
  int n = 4;
  bool bInvertir = false;
  bool bVacio = true;  // the low end is above the high one: nothing is inside
  std::int64_t iDesde = 0, iHasta = 0;
  float fDesde = 0, fHasta = 0;
  double dDesde = 0, dHasta = 0;

  // q: at least the window's n bytes, in memory order from its lowest byte.
  bool Cumple(std::uint64_t q) const;
};

inline bool Intervalo::Cumple(std::uint64_t q) const {
  q &= MascaraBytes(n);
  if (bInvertir) q = __builtin_bswap64(q) >> (64 - 8 * n);
  switch (cTipo) {
    case 'f': {
      const float v = std::bit_cast<float>(static_cast<std::uint32_t>(q));
      return fDesde <= v && v <= fHasta;
    }
    case 'd': {
      const double v = std::bit_cast<double>(q);
      return dDesde <= v && v <= dHasta;
    }
    default: {
      std::int64_t x = static_cast<std::int64_t>(q);
      if (n > 1 && n < 8) {
        const unsigned nDesplaza = static_cast<unsigned>(64 - 8 * n);
        x = static_cast<std::int64_t>(q << nDesplaza) >> nDesplaza;
      }
      return iDesde <= x && x <= iHasta;
    }
  }
}

// The interval of a criterion of the form Rango or Aproximado.
Intervalo IntervaloDe(const Criterio& criterio);

// The values of a first search's candidates, in their order, in memory order (above n
// bytes zero): one for all while they are all the same, else one each in its own width
// (CPrevios::AnchoDe). A growing list takes its bytes from the shared budget first.
class CValores {
 public:
  explicit CValores(std::atomic<std::size_t>* pPresupuesto = nullptr)
      : m_pPresupuesto(pPresupuesto) {}
  CValores(const CValores&) = delete;
  CValores& operator=(const CValores&) = delete;
  CValores(CValores&&) = default;
  CValores& operator=(CValores&&) = default;
  ~CValores() = default;

  void SetPresupuesto(std::atomic<std::size_t>* pPresupuesto) { m_pPresupuesto = pPresupuesto; }
  // Values of nTamano bytes; before the first one is added.
  void SetTamano(std::size_t nTamano) { m_nAncho = CPrevios::AnchoDe(nTamano); }
  std::size_t GetAncho() const { return m_nAncho; }
  // False (nothing changed) when the budget or the memory ran out.
  bool Anade(std::uint64_t q) {
    if (m_pLibre == m_pFin) return AnadeDespacio(q);
    // All 8 bytes: a piece has 8 spare bytes past its room, and the next value overwrites
    // those past the width.
    std::memcpy(m_pLibre, &q, sizeof q);
    m_pLibre += m_nAncho;
    ++m_nCuenta;
    return true;
  }
  // Bulk adding: where n more values fit without a new piece (never while they are all
  // the same), where they go, each written as 8 bytes and nAncho apart; else null. Ocupa
  // then records that the first k of them were written.
  BYTE* Sitio(std::size_t n) const {
    return static_cast<std::size_t>(m_pFin - m_pLibre) >= n * m_nAncho ? m_pLibre : nullptr;
  }
  void Ocupa(std::size_t k) {
    m_pLibre += k * m_nAncho;
    m_nCuenta += k;
  }
  // Takes back the last one added.
  void Quita() {
    --m_nCuenta;
    if (!m_bUniforme) m_pLibre -= m_nAncho;
  }
  std::size_t GetCuenta() const { return m_nCuenta; }
  bool EsUniforme() const { return m_bUniforme; }
  std::uint64_t GetValor() const { return m_qwValor; }  // EsUniforme
  // Appends the first nCuenta values to v (may throw std::bad_alloc).
  void Copia(std::size_t nCuenta, CPrevios& v) const;

 private:
  using Trozo = std::vector<BYTE, CMapeado<BYTE>>;
  bool AnadeDespacio(std::uint64_t q);
  // Room for n more values in the pieces; false (nothing changed) when out of memory.
  bool Asegura(std::size_t n);
  // Stores q in the room the pieces have.
  void Pon(std::uint64_t q);
  // Values the piece k holds.
  std::size_t EnTrozo(std::size_t k) const;

  std::atomic<std::size_t>* m_pPresupuesto;
  std::size_t m_nAncho = 8;
  bool m_bUniforme = true;
  std::uint64_t m_qwValor = 0;
  std::size_t m_nCuenta = 0;
  // When not uniform: the values in pieces that never move, each twice the one before up
  // to 8 MiB, mapped and faulted in at once. Pieces before m_nEmpezados - 1 are full to
  // their m_Usados bytes; the last one started is filled up to m_pLibre, its room ends at
  // m_pFin (both null before the first).
  std::vector<Trozo> m_Trozos;
  std::vector<std::size_t> m_Usados;
  std::size_t m_nEmpezados = 0;
  BYTE* m_pLibre = nullptr;
  BYTE* m_pFin = nullptr;
};

// Appends qwBase + i for every i in [iIni, iFin) whose window at pDatos + i is inside the
// interval, with its value to valores, in ascending order; as BuscaPatron (patron.h) for
// zones and what must be readable. Returns iFin, or the first i not stored.
std::size_t BuscaIntervalo(const BYTE* pDatos, std::size_t iIni, std::size_t iFin,
                           const Intervalo& intervalo, std::uint64_t qwBase, CEscritor& salida,
                           CValores& valores);

// The 64 windows at p: bit k set when the window at p + k is inside. p must be readable up
// to p + 71.
using FnMascaraIntervalo = std::uint64_t (*)(const BYTE* p, const Intervalo& intervalo);
FnMascaraIntervalo MascaraIntervalo(const Intervalo& intervalo);

// Tests: true keeps the interval to its plain path even where vector code exists.
void LimitaIntervaloAEscalar(bool bLimitar);
