#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/types.h"

// The value types longer than a number: text (UTF-8 or UTF-16 little-endian) and byte
// arrays. Their length is not fixed by the type: a search takes it from what was typed, a
// row of the table keeps its own (CDireccion::GetTamano).

inline constexpr char kTipoTexto8 = 's';   // text, UTF-8 (ASCII included)
inline constexpr char kTipoTexto16 = 'u';  // text, UTF-16 little-endian
inline constexpr char kTipoBytes = 'x';    // bytes
inline constexpr int kMaxLargo = 256;      // longest text or byte array, in bytes

// Selector indices of the two types after the six numeric ones, in every type list.
inline constexpr int kIndiceTexto = 6;
inline constexpr int kIndiceBytes = 7;
inline constexpr int kNumTiposTodos = 8;

inline constexpr bool EsTipoLargo(char cTipo) {
  return cTipo == kTipoTexto8 || cTipo == kTipoTexto16 || cTipo == kTipoBytes;
}
inline constexpr bool EsTipoTexto(char cTipo) {
  return cTipo == kTipoTexto8 || cTipo == kTipoTexto16;
}

// Selector index 0..7 of any type code (both texts share index 6), -1 for none.
int IndiceDeTipoTodos(char cTipo);
// Type code of a selector index 0..7; for the text, bUtf16 picks the encoding. '\0' for
// any other index.
char TipoDeIndiceTodos(int nIndice, bool bUtf16);

// What a long value must hold: a byte matches where (memory & mascara) == (bytes & mascara).
// A mask of 0 takes any byte (a "??"), 0xDF either case of a letter, 0xFF that byte only.
struct PatronLargo {
  std::vector<BYTE> bytes;
  std::vector<BYTE> mascara;
  std::size_t Tamano() const { return bytes.size(); }
  bool Exacto() const;  // every byte fixed
  bool Cumple(const BYTE* p) const;
};

// Why a text typed for a long type was refused (0: it was not).
enum class ErrorLargo { Ninguno, Vacio, Largo, Escape, Byte };

// Text typed for a text type: UTF-8 as typed, with the escapes \\ \n \r \t \0, \xHH (a
// raw byte in UTF-8, the code unit 00HH in UTF-16) and \uHHHH (a code point in UTF-8, a
// raw code unit in UTF-16). bMayusculas: ASCII and Latin-1 letters match either case.
ErrorLargo LeeTextoLargo(const std::string& strTexto, char cTipo, bool bMayusculas,
                         PatronLargo& patron);
// Hexadecimal bytes separated by blanks, each one or two digits, or "??" for any byte
// (bComodines; otherwise "??" is refused).
ErrorLargo LeeBytesHex(const std::string& strTexto, bool bComodines, PatronLargo& patron);
// Either, by type; only the bytes' form takes wildcards, only the text's bMayusculas.
ErrorLargo LeeLargo(const std::string& strTexto, char cTipo, bool bMayusculas, bool bComodines,
                    PatronLargo& patron);

// Display text of n bytes of a long type: text with the characters that would not show
// (controls, bytes that are no valid UTF-8, lone UTF-16 surrogates) and the backslash as
// escapes that LeeTextoLargo reads back to the same bytes; bytes as "4D 5A 00".
std::string FormateaLargo(const BYTE* p, std::size_t n, char cTipo);
