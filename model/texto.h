#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Small text and byte helpers shared by the parsers (typed values, import lines, profile
// lines, process lists) and the search engine.

// The blanks that formatted input skips: space, tab, newline, vertical tab, form feed, CR.
constexpr bool EsBlanco(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// 0..15 for a hexadecimal digit of either case, -1 for any other character.
constexpr int ValorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the UTF-8 sequence at s[i] into c; returns its length (1 for ASCII), or 0 when
// the bytes there are none: overlong forms, surrogates and values past U+10FFFF included.
constexpr std::size_t DecodificaUtf8(std::string_view s, std::size_t i, char32_t& c) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c0 = b(i);
  std::size_t n = 0;
  char32_t nMinimo = 0;
  if (c0 < 0x80) {
    c = c0;
    return 1;
  } else if ((c0 & 0xE0) == 0xC0) {
    n = 2, c = c0 & 0x1F, nMinimo = 0x80;
  } else if ((c0 & 0xF0) == 0xE0) {
    n = 3, c = c0 & 0x0F, nMinimo = 0x800;
  } else if ((c0 & 0xF8) == 0xF0) {
    n = 4, c = c0 & 0x07, nMinimo = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  if (c < nMinimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

// Encodes c (at most U+10FFFF) as UTF-8, handing each byte to pon in order.
template <class Pon>
constexpr void CodificaUtf8(char32_t c, Pon&& pon) {
  if (c < 0x80) {
    pon(static_cast<unsigned char>(c));
  } else if (c < 0x800) {
    pon(static_cast<unsigned char>(0xC0 | (c >> 6)));
    pon(static_cast<unsigned char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    pon(static_cast<unsigned char>(0xE0 | (c >> 12)));
    pon(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
    pon(static_cast<unsigned char>(0x80 | (c & 0x3F)));
  } else {
    pon(static_cast<unsigned char>(0xF0 | (c >> 18)));
    pon(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
    pon(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
    pon(static_cast<unsigned char>(0x80 | (c & 0x3F)));
  }
}

// The length of the valid UTF-8 sequence at s[i], or 0 (as DecodificaUtf8).
constexpr std::size_t LargoUtf8(std::string_view s, std::size_t i) {
  char32_t c = 0;
  return DecodificaUtf8(s, i, c);
}

// The text without its leading and trailing blanks, as a view of it.
constexpr std::string_view SinBlancos(std::string_view s) {
  while (!s.empty() && EsBlanco(s.front())) s.remove_prefix(1);
  while (!s.empty() && EsBlanco(s.back())) s.remove_suffix(1);
  return s;
}

// The text without its leading and trailing blanks.
inline std::string Recorta(std::string_view str) { return std::string(SinBlancos(str)); }

// The low n bytes of a 64-bit number set (n from 1 to 8).
constexpr std::uint64_t MascaraBytes(int n) {
  return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
}
