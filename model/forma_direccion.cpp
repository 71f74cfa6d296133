#include "model/forma_direccion.h"

#include <cstdio>

#include "model/texto.h"

namespace {

// Hex digits only, 1 to 16 of them; nullopt otherwise.
std::optional<QWORD> Hex(std::string_view s) {
  if (s.empty() || s.size() > 16) return std::nullopt;
  QWORD q = 0;
  for (char c : s) {
    const int d = ValorHex(c);
    if (d < 0) return std::nullopt;
    q = (q << 4) | static_cast<QWORD>(d);
  }
  return q;
}

std::string_view SinBlancos(std::string_view s) {
  while (!s.empty() && EsBlanco(s.front())) s.remove_prefix(1);
  while (!s.empty() && EsBlanco(s.back())) s.remove_suffix(1);
  return s;
}

std::string HexSinCeros(QWORD q) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(q));
  return buf;
}

// Absolute or module-relative base.
bool LeeBase(std::string_view s, FormaDireccion& forma) {
  s = SinBlancos(s);
  if (auto q = Hex(s)) {
    forma.qwBase = *q;
    return true;
  }
  const std::size_t nMas = s.rfind('+');
  if (nMas == std::string_view::npos) return false;
  const std::string_view strNombre = SinBlancos(s.substr(0, nMas));
  const auto q = Hex(SinBlancos(s.substr(nMas + 1)));
  if (!q || strNombre.empty() || strNombre.size() > kMaxNombreModulo) return false;
  for (char c : strNombre)
    if (c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20) return false;
  forma.strModulo = std::string(strNombre);
  forma.qwBase = *q;
  return true;
}

}  // namespace

std::string TextoDireccion(QWORD q) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(q));
  return buf;
}

std::string TextoDeForma(const FormaDireccion& forma) {
  std::string str(forma.saltos.size(), '[');
  str += forma.strModulo.empty() ? TextoDireccion(forma.qwBase)
                                 : forma.strModulo + '+' + HexSinCeros(forma.qwBase);
  for (std::int64_t n : forma.saltos) {
    str += ']';
    if (n > 0) str += '+' + HexSinCeros(static_cast<QWORD>(n));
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
  if ((nCierre == std::string_view::npos) != (nNiveles == 0)) return std::nullopt;
  if (!LeeBase(str.substr(0, nNiveles == 0 ? str.size() : nCierre), forma)) return std::nullopt;
  if (nNiveles == 0) return forma;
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
      const auto q = Hex(str.substr(0, k));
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
