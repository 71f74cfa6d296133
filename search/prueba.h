#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/texto.h"
#include "model/types.h"
#include "model/valor.h"
#include "search/comparacion.h"
#include "search/intervalo.h"

// The comparisons' fast test of a candidate, shared by the comparisons over a copy and
// over an address list.

// A criterion's test on bytes loaded 8 at a time (in memory order, only the first n
// count), inline where the form allows: a value, unchanged or changed bytes, and the
// integer comparisons, and values between two ends. Other forms (floating point steps and
// order) go to Criterio.
struct Prueba {
  enum class Rapida { Ninguna, Valor, Bytes, Entero, Intervalo };

  explicit Prueba(const Criterio& criterio)
      : eForma(criterio.eForma),
        n(static_cast<std::size_t>(criterio.nTamano)),
        bInvertir(criterio.bInvertir != 0) {
    BYTE b[8] = {};
    std::memcpy(b, criterio.valor, n);
    if (bInvertir && eForma == Forma::Numero) InvierteBytes(b, static_cast<int>(n));
    std::memcpy(&qwPatron, b, sizeof b);
    qwMascara = MascaraBytes(criterio.nTamano);
    // N added in the type's width; "decreased by N" adds its negative.
    std::memcpy(&qwDelta, criterio.valor, n);
    if (eForma == Forma::MenosN) qwDelta = 0 - qwDelta;
    const bool bEntero =
        criterio.cTipo != 'f' && criterio.cTipo != 'd' && (n == 1 || n == 2 || n == 4 || n == 8);
    switch (eForma) {
      case Forma::Numero:
        eRapida = Rapida::Valor;
        break;
      case Forma::SinCambio:
      case Forma::Cambiado:
        eRapida = Rapida::Bytes;
        break;
      case Forma::Mayor:
      case Forma::Menor:
      case Forma::MasN:
      case Forma::MenosN:
        eRapida = bEntero ? Rapida::Entero : Rapida::Ninguna;
        break;
      case Forma::Rango:
      case Forma::Aproximado:
        eRapida = Rapida::Intervalo;
        intervalo = IntervaloDe(criterio);
        break;
      default:
        eRapida = Rapida::Ninguna;
    }
  }

  // The integer, as "increased" and the others compare it: 1 byte unsigned, 2, 4 and 8
  // signed, bytes reversed first when asked.
  std::int64_t Entero(std::uint64_t v) const {
    v &= qwMascara;
    if (bInvertir) v = __builtin_bswap64(v) >> (64 - 8 * n);
    if (n == 1) return static_cast<std::int64_t>(v);
    const unsigned nDesplaza = static_cast<unsigned>(64 - 8 * n);
    return static_cast<std::int64_t>(v << nDesplaza) >> nDesplaza;
  }

  // Only where eRapida is not Ninguna.
  bool Cumple(std::uint64_t qwAntes, std::uint64_t qwAhora) const {
    switch (eRapida) {
      case Rapida::Valor:
        return ((qwAhora ^ qwPatron) & qwMascara) == 0;
      case Rapida::Bytes:
        return (((qwAntes ^ qwAhora) & qwMascara) == 0) == (eForma == Forma::SinCambio);
      case Rapida::Intervalo:
        return intervalo.Cumple(qwAhora);
      default: {
        const std::int64_t x = Entero(qwAntes), y = Entero(qwAhora);
        if (eForma == Forma::Mayor) return y > x;
        if (eForma == Forma::Menor) return y < x;
        const std::uint64_t qwSuma = static_cast<std::uint64_t>(x) + qwDelta;
        return ((qwSuma ^ static_cast<std::uint64_t>(y)) & qwMascara) == 0;
      }
    }
  }

  Forma eForma;
  std::size_t n;
  bool bInvertir;
  Rapida eRapida = Rapida::Ninguna;
  std::uint64_t qwPatron = 0;  // Numero: the value as it lies in memory
  std::uint64_t qwMascara = 0;
  std::uint64_t qwDelta = 0;  // steps by N
  Intervalo intervalo;        // Rango, Aproximado
};

// The 8 bytes at p, in memory order.
inline std::uint64_t Carga8(const BYTE* p) {
  std::uint64_t q;
  std::memcpy(&q, p, sizeof q);
  return q;
}
