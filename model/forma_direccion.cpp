/*
 * Converts between a FormaDireccion and its text, and between a module's key and its name as
 * typed. LeeForma counts the brackets, hands the innermost part to LeeBase and then reads one
 * offset per bracket; TextoDeForma does the reverse. Module names pass through ClaveDeTexto and
 * TextoDeClave, which must stay inverse to each other: a change to the escapes or to the '#' rule
 * in one needs its match in the other.
 */
#include "model/forma_direccion.h"

#include <cstdio>
#include <string>
#include <utility>

#include "model/texto.h"

namespace {

// Absolute or module-relative base.
bool LeeBase(std::string_view s, FormaDireccion& forma) {
  s = SinBlancos(s);
  // Plain hex wins over a module name, so "FACE" is the address 0xFACE. A module therefore always
  // needs a '+' and an offset.
  if (auto q = LeeHex64(s)) {
    forma.qwBase = *q;
    return true;
  }
  const std::size_t nMas = s.rfind('+');
  if (nMas == std::string_view::npos) return false;
  const auto q = LeeHex64(SinBlancos(s.substr(nMas + 1)));
  if (!q) return false;
  // Raw brackets are refused in the name because LeeForma takes the first ']' as the end of the
  // base.
  std::optional<std::string> strClave = ClaveDeTexto(SinBlancos(s.substr(0, nMas)), "[]");
  if (!strClave) return false;
  forma.strModulo = std::move(*strClave);
  forma.qwBase = *q;
  return true;
}

}  // namespace

std::optional<QWORD> LeeHex64(std::string_view s) {
  // Sixteen digits fill 64 bits exactly, so the shift below never drops a set bit.
  if (s.empty() || s.size() > 16) return std::nullopt;
  QWORD q = 0;
  for (char c : s) {
    const int d = ValorHex(c);
    if (d < 0) return std::nullopt;
    q = (q << 4) | static_cast<QWORD>(d);
  }
  return q;
}

std::string HexSinCeros(QWORD q) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(q));
  return buf;
}

unsigned NumeroDeSufijo(std::string_view s) {
  // Nine digits reach at most 999999999, which fits a 32-bit unsigned, so the sum needs no
  // overflow test.
  if (s.empty() || s.size() > 9 || s.front() == '0') return 0;
  unsigned n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n >= 2 ? n : 0;
}

std::string ClaveModulo(std::string_view strArchivo, unsigned nNumero) {
  std::string str(strArchivo);
  if (nNumero > 1) {
    str += '\0';
    str += std::to_string(nNumero);
  }
  return str;
}

std::optional<std::string> ClaveDeTexto(std::string_view s, std::string_view strProhibidos) {
  unsigned nNumero = 1;
  // The number is split off before the escapes are undone, so only a raw '#' can start one:
  // "a.dll#2" is the second a.dll, while "a.dll\x232" is a file named "a.dll#2". With k > 0, "#2"
  // alone stays a name.
  if (const std::size_t k = s.rfind('#'); k != std::string_view::npos && k > 0) {
    if (const unsigned n = NumeroDeSufijo(s.substr(k + 1))) {
      nNumero = n;
      s = s.substr(0, k);
    }
  }
  std::string str;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && ValorHex(s[i + 2]) >= 0 &&
        ValorHex(s[i + 3]) >= 0) {
      str += static_cast<char>(ValorHex(s[i + 2]) * 16 + ValorHex(s[i + 3]));
      i += 3;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20 || strProhibidos.find(c) != std::string_view::npos)
      return std::nullopt;
    str += c;
  }
  // Tested after unescaping, so the limit counts real bytes, and a NUL written as \x00 is caught
  // before it could pass for the key's separator.
  if (str.empty() || str.size() > kMaxNombreModulo || str.find('\0') != std::string::npos)
    return std::nullopt;
  return ClaveModulo(str, nNumero);
}

std::string TextoDeClave(std::string_view strClave, bool (*escapa)(char32_t c, bool bExtremo)) {
  const std::size_t nSeparador = strClave.find('\0');
  const std::string_view strNombre = strClave.substr(0, nSeparador);
  // The '#' that would read as a later module's number.
  std::size_t nAlmohadilla = strNombre.rfind('#');
  // Only the last '#' matters, as ClaveDeTexto looks for no other. In "a#b" it starts no number
  // and stays as it is.
  if (nAlmohadilla != std::string_view::npos &&
      NumeroDeSufijo(strNombre.substr(nAlmohadilla + 1)) == 0)
    nAlmohadilla = std::string_view::npos;
  std::string str;
  for (std::size_t i = 0; i < strNombre.size();) {
    char32_t c = 0;
    const std::size_t n = DecodificaUtf8(strNombre, i, c);
    if (n != 0 && i != nAlmohadilla && !escapa(c, i == 0 || i + n == strNombre.size())) {
      str.append(strNombre.substr(i, n));
      i += n;
      continue;
    }
    // A character picked for escaping is escaped whole, byte by byte; where no sequence decodes,
    // one byte is escaped and decoding resumes at the next.
    for (std::size_t k = 0; k < (n == 0 ? 1 : n); ++k) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(strNombre[i + k]));
      str += buf;
    }
    i += n == 0 ? 1 : n;
  }
  if (nSeparador != std::string_view::npos) {
    str += '#';
    str.append(strClave.substr(nSeparador + 1));
  }
  return str;
}

std::string TextoDeModulo(std::string_view strClave) {
  return TextoDeClave(strClave, [](char32_t c, bool bExtremo) {
    return c < 0x20 || c == 0x7F || c == '\\' || c == '[' || c == ']' || (c == ' ' && bExtremo);
  });
}

std::string TextoDireccion(QWORD q) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(q));
  return buf;
}

std::string TextoDeForma(const FormaDireccion& forma) {
  std::string str(forma.saltos.size(), '[');
  str += forma.strModulo.empty() ? TextoDireccion(forma.qwBase)
                                 : TextoDeModulo(forma.strModulo) + '+' + HexSinCeros(forma.qwBase);
  for (std::int64_t n : forma.saltos) {
    str += ']';
    if (n > 0) str += '+' + HexSinCeros(static_cast<QWORD>(n));
    // Negating as unsigned also works for -2^63, which is written -8000000000000000.
    if (n < 0) str += '-' + HexSinCeros(0 - static_cast<QWORD>(n));
  }
  return str;
}

std::optional<FormaDireccion> LeeForma(std::string_view str) {
  str = SinBlancos(str);
  std::size_t nNiveles = 0;
  while (!str.empty() && str.front() == '[') {
    ++nNiveles;
    str = SinBlancos(str.substr(1));
  }
  if (nNiveles > kMaxSaltos) return std::nullopt;
  FormaDireccion forma;
  const std::size_t nCierre = str.find(']');
  // A ']' must be present exactly when a '[' was.
  if ((nCierre == std::string_view::npos) != (nNiveles == 0)) return std::nullopt;
  if (!LeeBase(str.substr(0, nNiveles == 0 ? str.size() : nCierre), forma)) return std::nullopt;
  if (nNiveles == 0) return forma;
  // The rest starts at the first ']'. For "[[game.exe+1A2B8]+10]+24" it is "]+10]+24", and the two
  // passes push 0x10 and 0x24.
  str.remove_prefix(nCierre);
  for (std::size_t i = 0; i < nNiveles; ++i) {
    str = SinBlancos(str);
    if (str.empty() || str.front() != ']') return std::nullopt;
    str = SinBlancos(str.substr(1));
    std::int64_t n = 0;
    if (!str.empty() && (str.front() == '+' || str.front() == '-')) {
      const bool bMenos = str.front() == '-';
      str = SinBlancos(str.substr(1));
      std::size_t k = 0;
      while (k < str.size() && ValorHex(str[k]) >= 0) ++k;
      // A sign with no digits after it gives an empty text here, which LeeHex64 refuses.
      const auto q = LeeHex64(str.substr(0, k));
      constexpr QWORD kMax = QWORD{1} << 63;
      if (!q || *q > kMax || (*q == kMax && !bMenos)) return std::nullopt;
      // Two's complement: -2^63 is the one negative offset without a positive twin.
      n = static_cast<std::int64_t>(bMenos ? 0 - *q : *q);
      str.remove_prefix(k);
    }
    forma.saltos.push_back(n);
  }
  if (!SinBlancos(str).empty()) return std::nullopt;
  return forma;
}
