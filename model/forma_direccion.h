#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/types.h"

// How a table row names its address, so that it can stay true across runs of a game:
//   absolute         0045A3F0                     the address itself
//   module-relative  game.exe+1A2B8               a module's base plus a hex offset
//   pointer chain    [[game.exe+1A2B8]+10]+24     from a base (either form above), each
//                    bracket reads a pointer at the address inside it, and the signed hex
//                    offset after the bracket is added to what was read
// A module is named by its file name; the second and later modules of one name, in
// address order, are name#2, name#3, ... In the text a name's bytes that the form could
// not carry are written \xHH (two hex digits): a backslash, '[' and ']', control bytes,
// bytes that are not part of valid UTF-8, a blank at either end, and a '#' that would read
// as such a number. Any other backslash reads as itself.
struct FormaDireccion {
  // The module's key (ClaveModulo): the file name, and for a later module of that name a
  // NUL and its number, so that no file's name can take it. Empty: qwBase is absolute.
  std::string strModulo;
  QWORD qwBase = 0;                  // the address, or the offset within the module
  std::vector<std::int64_t> saltos;  // one per pointer read: the offset added after it

  bool EsAbsoluta() const { return strModulo.empty() && saltos.empty(); }
  bool EsCadena() const { return !saltos.empty(); }
  bool operator==(const FormaDireccion&) const = default;
};

// The deepest chain a form may have, and the longest module name.
inline constexpr std::size_t kMaxSaltos = 16;
inline constexpr std::size_t kMaxNombreModulo = 255;

// 1 to 16 hex digits of either case and nothing else; nullopt otherwise.
std::optional<QWORD> LeeHex64(std::string_view s);
// Upper-case hex digits without leading zeros ("0" for 0).
std::string HexSinCeros(QWORD q);
// The number of a later module after its '#': decimal from 2, no leading zero, at most 9
// digits; 0 for any other text.
unsigned NumeroDeSufijo(std::string_view s);

// The key of the nNumero-th module (from 1, in address order) of that file name.
std::string ClaveModulo(std::string_view strArchivo, unsigned nNumero);

// The module key of a name as the forms write it (its \xHH escapes undone, "#N" for a
// later module); nullopt when it names no file: empty, longer than kMaxNombreModulo,
// holding a NUL, or holding a raw control byte or one of strProhibidos.
std::optional<std::string> ClaveDeTexto(std::string_view s, std::string_view strProhibidos);

// A module's key as text: the name with \xHH for each byte of the characters escapa picks
// (given whether the character stands at either end of the name), of bytes that are not
// UTF-8 and of a '#' that would read as a later module's number; then "#N" for a later
// module.
std::string TextoDeClave(std::string_view strClave, bool (*escapa)(char32_t c, bool bExtremo));

// A module's key as the forms write it: the name with its escapes, then "#N".
std::string TextoDeModulo(std::string_view strClave);

// An address as shown: upper-case hex, 8 digits below 4 GiB, as many as needed above.
std::string TextoDireccion(QWORD q);

// The form as shown: "0045A3F0", "game.exe+1A2B8", "[[game.exe+1A2B8]+10]-8". Offsets of
// 0 after a bracket are left out.
std::string TextoDeForma(const FormaDireccion& forma);

// Reads a typed form (as TextoDeForma writes it; blanks around the parts are allowed, hex
// digits of either case, no "0x"); nullopt when the text is none of the forms, when a
// number does not fit in 64 bits, or past the limits above. A module name is what comes
// before the last '+' of the base, so names such as "libstdc++.so.6" work; it ends in
// "#N" (N from 2, no leading zero) for a later module of a name. A name that holds a NUL
// or a raw control byte, or longer than kMaxNombreModulo bytes, is refused.
std::optional<FormaDireccion> LeeForma(std::string_view str);
