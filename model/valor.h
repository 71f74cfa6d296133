#pragma once

#include <array>
#include <string>

#include "model/types.h"

// The six value types, their sizes, display text, text input and byte reversal.
// A value lives in the first TamanoDeTipo() bytes of a 16-byte buffer, least significant
// byte first (the order it has in the target when no reversal applies).

constexpr int kTamanoBuffer = 16;
constexpr int kNumTipos = 6;

// Type codes in selector order, and the selector texts shared by every type list.
inline constexpr std::array<char, kNumTipos> g_aCodigosTipo = {'1', '2', '4', '8', 'f', 'd'};
inline constexpr std::array<const char*, kNumTipos> g_aTextosTipo = {
    "1 Byte", "2 Bytes", "4 Bytes", "8 Bytes", "float (Quake)", "double"};

// 1, 2, 4, 8, 4, 8 for '1', '2', '4', '8', 'f', 'd'; 0 for any other code.
int TamanoDeTipo(char cTipo);

// Selector index 0..5 of a type code, or -1 when the code names no type.
int IndiceDeTipo(char cTipo);
// Type code of a selector index, or '\0' when the index is outside 0..5.
char TipoDeIndice(int nIndice);

// Decimal display text of the first TamanoDeTipo(cTipo) bytes of pValor: '1' unsigned,
// '2' '4' '8' signed, 'f' and 'd' as "%g" (exponent with at least two digits).
// An unknown type code gives an empty text.
std::string FormateaValor(const BYTE* pValor, char cTipo);

// Converts a typed text into the value's bytes (nBase: 0 decimal, 1 hexadecimal; ignored
// for 'f' and 'd'). Leading blanks are skipped, a sign is allowed, hexadecimal takes an
// optional 0x prefix, and text after the number is ignored. Returns FALSE and leaves the
// buffer untouched when no number can be read, for an unknown type code, or for an integer
// type with a base index other than 0 or 1.
// Integers keep the low 32 bits (64 for '8') of the number typed, so too many digits wrap
// around like two's complement and "FFFFFFFF" in hexadecimal equals "-1" in decimal.
// A floating-point text beyond the type's range gives an infinity, below it a zero.
BOOL InterpretaValor(const std::string& strTexto, char cTipo, int nBase, BYTE* pValor);

// Reverses the first n bytes in place.
void InvierteBytes(BYTE* pValor, int n);
void IntercambiaBytes(BYTE* pA, BYTE* pB);
