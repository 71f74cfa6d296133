/*
 * Computes a CRC-32 bytewise through a table built on first use.
 */
#include "model/crc32.h"

#include <array>

DWORD Crc32(DWORD crc, const BYTE* p, std::size_t n) {
  static const auto tabla = [] {
    std::array<DWORD, 256> t{};
    for (DWORD i = 0; i < 256; ++i) {
      DWORD c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Undoes the previous call's final inversion, so pieces chain into one checksum.
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = tabla[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
