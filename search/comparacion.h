#pragma once

#include <cstdint>
#include <string>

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
  Ninguna,  // neither a number nor a form
};

// Reads strTexto for a value of type cTipo in base nBase (0 decimal, 1 hexadecimal). For
// Numero the value goes into pValor, for MasN and MenosN N goes into pValor; for the other
// forms pValor is left untouched.
Forma InterpretaForma(const std::string& strTexto, char cTipo, int nBase, BYTE* pValor);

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
struct Criterio {
  Forma eForma = Forma::Numero;
  char cTipo = '4';
  int nTamano = 4;
  BOOL bInvertir = 0;
  BYTE valor[8] = {};  // Numero: the value; MasN, MenosN: N (machine order, as typed)

  // Fills the fields the test needs once; call after setting the others.
  void Prepara();
  // pAntes may be null for Numero.
  bool Cumple(const BYTE* pAntes, const BYTE* pAhora) const;

 private:
  std::uint64_t m_qwPatron = 0;  // Numero: the bytes as they lie in memory
  std::uint64_t m_qwMascara = 0;
};
