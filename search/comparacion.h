#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/texto_bytes.h"
#include "model/types.h"

// What the value field of a search can ask for besides a plain number, and how a
// candidate's bytes are tested against it.
//
// Forms (blanks around them are ignored):
//   ?     first search: unknown start value, every address is a candidate
//   =     next search: unchanged since the previous search
//   !=    next search: changed
//   >     next search: increased
//   <     next search: decreased
//   +=N   next search: increased by N
//   -=N   next search: decreased by N
//   A..B  either search: between A and B, both included (A and B in the chosen base)
//   ~N    either search, float and double only: rounds to N at the precision typed
// Anything else is read as a number as before ("-5" is the number -5).
enum class Forma {
  Numero,
  Desconocido,
  SinCambio,
  Cambiado,
  Mayor,
  Menor,
  MasN,
  MenosN,
  Rango,
  Aproximado,
  Ninguna,  // neither a number nor a form
  // Refused: a form with something wrong in it.
  RangoInvertido,    // A..B with A above B
  AproximadoEntero,  // ~N with an integer type
};

// Reads strTexto for a value of type cTipo in base nBase (0 decimal, 1 hexadecimal) into
// pValor (kTamanoBuffer bytes, machine order), as the fields of Criterio::valor say; on
// anything but Numero, MasN, MenosN, Rango and Aproximado pValor is left untouched.
//
// Rounding to N at the precision typed: N with d digits after its point (less its
// exponent) keeps the values within half a unit of its last digit, the half below N
// included and the half above it not, mirrored for a negative N (~87 keeps [86.5, 87.5),
// ~-87 keeps (-87.5, -86.5], ~0 keeps (-0.5, 0.5)). Both ends are worked out exactly from
// the digits typed, as the nearest values of the type inside the interval.
Forma InterpretaForma(const std::string& strTexto, char cTipo, int nBase, BYTE* pValor);

// True for a form that the search takes (not Ninguna and not refused).
inline bool EsForma(Forma eForma) {
  return eForma != Forma::Ninguna && eForma != Forma::RangoInvertido &&
         eForma != Forma::AproximadoEntero;
}

// True for the forms that keep values between two ends (Criterio::valor holds them).
inline bool EsIntervalo(Forma eForma) {
  return eForma == Forma::Rango || eForma == Forma::Aproximado;
}

// True for steps by N on floating-point types: they keep differences between two ends.
inline bool EsPasoReal(Forma eForma, char cTipo) {
  return (eForma == Forma::MasN || eForma == Forma::MenosN) && (cTipo == 'f' || cTipo == 'd');
}

// True for the forms that compare with the previous search.
inline bool EsRelativa(Forma eForma) {
  return eForma == Forma::SinCambio || eForma == Forma::Cambiado || eForma == Forma::Mayor ||
         eForma == Forma::Menor || eForma == Forma::MasN || eForma == Forma::MenosN;
}

// A test of a candidate: eForma Numero keeps bytes equal to the value; the relative forms
// compare the bytes now with the bytes at the previous search. Bytes are given as they lie
// in memory; with bInvertir they are reversed before they are taken as numbers.
// Integers of 1 byte are unsigned, of 2, 4 and 8 bytes signed; 'f' and 'd' floating point,
// where a NaN is neither larger nor smaller. "Unchanged" and "changed" compare the bytes.
// NaN and the infinities are never between two ends: Rango and Aproximado keep finite
// values only, and a step of a floating-point type needs a finite difference.
struct Criterio {
  Forma eForma = Forma::Numero;
  char cTipo = '4';
  int nTamano = 4;
  BOOL bInvertir = 0;
  // Machine order, as typed:
  // - Numero: the value; MasN, MenosN on integers: N.
  // - Rango, Aproximado: the lowest value kept in bytes 0-7 and the highest in 8-15: float
  //   or double for 'f' and 'd' (an infinite end of a range is taken as the largest
  //   finite value), else 64-bit signed numbers (1 byte unsigned, 0 to 255).
  // - MasN, MenosN on 'f' and 'd': the lowest and highest difference kept (now less before;
  //   for MenosN before less now), doubles in bytes 0-7 and 8-15. The difference is
  //   worked out in double.
  BYTE valor[16] = {};
  // A long type (text or bytes) with Numero: the pattern typed; nTamano is its length.
  std::shared_ptr<const PatronLargo> pLargo;

  // Fills the fields the test needs once; call after setting the others.
  void Prepara();
  // pAntes may be null for Numero.
  bool Cumple(const BYTE* pAntes, const BYTE* pAhora) const;

 private:
  std::uint64_t m_qwPatron = 0;  // Numero: the bytes as they lie in memory
  std::uint64_t m_qwMascara = 0;
};
