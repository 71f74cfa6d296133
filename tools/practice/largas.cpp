// The practice target's texts and byte pattern, and the commands on them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "practica.h"

std::vector<Larga> g_largas;

namespace {

// Texts and bytes: a name in UTF-8 and in UTF-16 LE, and a byte pattern with two bytes that
// change, each in 64 bytes of the value pages. Their bytes are copied from read-only data
// straight into place, so that no other writable memory holds them.
constexpr const char* kNombres[] = {"Aldebaran Vex", "Morgana Quill", "Zoltan Brisk",
                                    "\xC3\x89lodie Fr\xC3\xA8re"};
constexpr unsigned char kFirma[] = {0x5A, 0x4D, 0xC3, 0x00, 0x17, 0xE8, 0x00, 0x9B};
static_assert(sizeof kFirma == kLargoFirma);

}  // namespace

void PoneNombre(std::size_t n) {
  const char* pszNombre = kNombres[n];
  auto* p8 = reinterpret_cast<volatile unsigned char*>(g_largas[0].direccion);
  auto* p16 = reinterpret_cast<volatile unsigned char*>(g_largas[1].direccion);
  for (std::size_t i = 0; i < 64; ++i) {
    p8[i] = 0;
    p16[i] = 0;
  }
  // The UTF-16 copy takes the Latin-1 characters of the names as one unit each.
  std::size_t k = 0;
  for (std::size_t i = 0; pszNombre[i]; ++i) {
    p8[i] = static_cast<unsigned char>(pszNombre[i]);
    const auto c = static_cast<unsigned char>(pszNombre[i]);
    if (c >= 0xC0) {
      p16[2 * k++] = static_cast<unsigned char>(((c & 0x1F) << 6) | (pszNombre[i + 1] & 0x3F));
      p8[i + 1] = static_cast<unsigned char>(pszNombre[i + 1]);
      ++i;
    } else {
      p16[2 * k++] = c;
    }
  }
}

void PoneFirma(unsigned n) {
  auto* p = reinterpret_cast<volatile unsigned char*>(g_largas[2].direccion);
  for (std::size_t i = 0; i < sizeof kFirma; ++i) p[i] = kFirma[i];
  p[3] = static_cast<unsigned char>(n);
  p[6] = static_cast<unsigned char>(n * 7);
}

bool OrdenDeLarga(const char* orden, const char* nombre, int n) {
  const bool bTexto = std::strcmp(orden, "text") == 0;
  const bool bBytes = std::strcmp(orden, "bytes") == 0;
  const bool bCrudo = std::strcmp(orden, "rawl") == 0;
  if (!bTexto && !bBytes && !bCrudo) return false;
  if (n < 2) {
    std::printf("error missing argument\n");
    return true;
  }
  if (bCrudo) {
    for (const Larga& l : g_largas) {
      if (std::strcmp(l.nombre, nombre) != 0) continue;
      std::printf("%s", l.nombre);
      for (std::size_t i = 0; i < l.largo; ++i)
        std::printf(" %02X", reinterpret_cast<volatile unsigned char*>(l.direccion)[i]);
      std::printf("\n");
      return true;
    }
    std::printf("error unknown name\n");
    return true;
  }
  const unsigned long k = std::strtoul(nombre, nullptr, 10);
  if (bTexto && k < sizeof kNombres / sizeof kNombres[0]) {
    PoneNombre(k);
    std::printf("texto %lu\n", k);
  } else if (bBytes) {
    PoneFirma(static_cast<unsigned>(k));
    std::printf("firma %lu\n", k);
  } else {
    std::printf("error no such text\n");
  }
  return true;
}
