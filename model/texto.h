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

// The text without its leading and trailing blanks.
inline std::string Recorta(std::string_view str) {
  std::size_t nDesde = 0;
  std::size_t nHasta = str.size();
  while (nDesde < nHasta && EsBlanco(str[nDesde])) ++nDesde;
  while (nHasta > nDesde && EsBlanco(str[nHasta - 1])) --nHasta;
  return std::string(str.substr(nDesde, nHasta - nDesde));
}

// The low n bytes of a 64-bit number set (n from 1 to 8).
constexpr std::uint64_t MascaraBytes(int n) {
  return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
}
