/*
 * Turns typed text or hex bytes into a PatronLargo (bytes plus a mask of the bits that count) and
 * turns memory bytes back into text. LeeLargo picks the parser by type code; Cumple then compares
 * memory with the pattern through the mask. FormateaLargo writes the same escapes that
 * LeeTextoLargo reads, so a shown value can be typed back; the two have to change together. The
 * parsers build in local vectors and touch patron only on success, so a failed parse leaves the
 * old pattern in place.
 */
#include "model/texto_bytes.h"

#include <cstdint>

#include "model/texto.h"

namespace {

// Latin-1 and ASCII letters that have a letter of the other case 0x20 away.
bool EsLetraDoble(std::uint32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // U+00D7 and U+00F7 are the multiplication and division signs and U+00DF is sharp s: none has
  // its other case 0x20 away. U+00FF is left out because its capital is U+0178.
  return c >= 0xC0 && c <= 0xFE && c != 0xD7 && c != 0xF7 && c != 0xDF;
}

void PonUtf8(std::uint32_t c, std::vector<BYTE>& v) {
  CodificaUtf8(c, [&v](unsigned char b) { v.push_back(b); });
}

void PonUnidad(std::uint32_t u, std::vector<BYTE>& v) {
  // Low byte first, the order of UTF-16 LE.
  v.push_back(static_cast<BYTE>(u & 0xFF));
  v.push_back(static_cast<BYTE>(u >> 8));
}

// The code point of the valid UTF-8 sequence at p (n bytes left) and its length; 0 when
// the bytes there are no valid sequence.
std::size_t DecodificaUtf8(const BYTE* p, std::size_t n, std::uint32_t& c) {
  // Read before n is tested, so the caller must have at least one byte left.
  const BYTE b = p[0];
  std::size_t nLargo = 0;
  std::uint32_t nMinimo = 0;
  if (b < 0x80) {
    c = b;
    return 1;
  }
  // C0 and C1 could only start overlong two-byte forms, so they fall through to the 0 below.
  if (b >= 0xC2 && b <= 0xDF) {
    nLargo = 2;
    c = b & 0x1Fu;
    nMinimo = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    nLargo = 3;
    c = b & 0x0Fu;
    nMinimo = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    nLargo = 4;
    c = b & 0x07u;
    nMinimo = 0x10000;
  } else {
    return 0;
  }
  if (n < nLargo) return 0;
  for (std::size_t k = 1; k < nLargo; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[k] & 0x3Fu);
  }
  // Catches what the first byte alone does not show: E0 80 80 decodes to 0, below the 0x800 a
  // three-byte form needs, and ED A0 80 decodes to the surrogate D800.
  if (c < nMinimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return nLargo;
}

bool LeeHex(const std::string& s, std::size_t i, int nDigitos, std::uint32_t& v) {
  if (i + static_cast<std::size_t>(nDigitos) > s.size()) return false;
  v = 0;
  for (int k = 0; k < nDigitos; ++k) {
    const int d = ValorHex(s[i + static_cast<std::size_t>(k)]);
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return true;
}

const char kHex[] = "0123456789ABCDEF";

void PonEscapeHex(std::string& s, char cLetra, std::uint32_t v, int nDigitos) {
  s += '\\';
  s += cLetra;
  for (int k = nDigitos - 1; k >= 0; --k) s += kHex[(v >> (4 * k)) & 0xF];
}

// The escape of a code point that does not show as itself; false for one that does.
bool Escapa(std::uint32_t c, std::string& s) {
  switch (c) {
    case '\\':
      s += "\\\\";
      return true;
    case '\n':
      s += "\\n";
      return true;
    case '\r':
      s += "\\r";
      return true;
    case '\t':
      s += "\\t";
      return true;
    case 0:
      s += "\\0";
      return true;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) {
    PonEscapeHex(s, 'x', c, 2);
    return true;
  }
  if (c >= 0x80 && c <= 0x9F) {
    PonEscapeHex(s, 'u', c, 4);
    return true;
  }
  return false;
}

}  // namespace

int IndiceDeTipoTodos(char cTipo) {
  static constexpr char kNumericos[] = {'1', '2', '4', '8', 'f', 'd'};
  for (int i = 0; i < 6; ++i)
    if (kNumericos[i] == cTipo) return i;
  // Both text types share one index, so the way back through TipoDeIndiceTodos needs bUtf16 to
  // tell them apart.
  if (EsTipoTexto(cTipo)) return kIndiceTexto;
  if (cTipo == kTipoBytes) return kIndiceBytes;
  return -1;
}

char TipoDeIndiceTodos(int nIndice, bool bUtf16) {
  static constexpr char kNumericos[] = {'1', '2', '4', '8', 'f', 'd'};
  if (nIndice >= 0 && nIndice < 6) return kNumericos[nIndice];
  if (nIndice == kIndiceTexto) return bUtf16 ? kTipoTexto16 : kTipoTexto8;
  if (nIndice == kIndiceBytes) return kTipoBytes;
  return '\0';
}

bool PatronLargo::Exacto() const {
  for (BYTE m : mascara)
    if (m != 0xFF) return false;
  return true;
}

// XOR leaves the differing bits and the mask drops those that are free. The caller must supply
// bytes.size() readable bytes at p, and mascara must be as long as bytes; an empty pattern matches
// anything.
bool PatronLargo::Cumple(const BYTE* p) const {
  for (std::size_t k = 0; k < bytes.size(); ++k)
    if (((p[k] ^ bytes[k]) & mascara[k]) != 0) return false;
  return true;
}

ErrorLargo LeeTextoLargo(const std::string& strTexto, char cTipo, bool bMayusculas,
                         PatronLargo& patron) {
  const bool b16 = cTipo == kTipoTexto16;
  std::vector<BYTE> bytes, mascara;
  // A character typed: its bytes, the letters' case bit free when asked.
  auto Caracter = [&](std::uint32_t c) {
    const std::size_t n0 = bytes.size();
    if (b16) {
      if (c >= 0x10000) {
        // A surrogate pair carries the 20 bits left after subtracting 0x10000: U+1F600 leaves
        // F600, which gives D83D and DE00.
        PonUnidad(0xD800 + ((c - 0x10000) >> 10), bytes);
        PonUnidad(0xDC00 + ((c - 0x10000) & 0x3FF), bytes);
      } else {
        PonUnidad(c, bytes);
      }
    } else {
      PonUtf8(c, bytes);
    }
    mascara.resize(bytes.size(), 0xFF);
    // Mask 0xDF frees bit 0x20. In UTF-8, U+00E9 is C3 A9 and U+00C9 is C3 89, which differ in
    // that bit of the last byte only.
    if (bMayusculas && EsLetraDoble(c)) {
      // The case bit lies in the last UTF-8 byte, in the low byte of the UTF-16 unit.
      mascara[b16 ? n0 : bytes.size() - 1] = 0xDF;
    }
  };
  // Escaped values go in with a full mask, so they match exactly even when case is ignored: \x41
  // finds 'A' but not 'a'. In UTF-16 the value fills a whole unit, so \x41 becomes 41 00.
  auto Crudo = [&](std::uint32_t u) {
    if (b16)
      PonUnidad(u, bytes);
    else
      bytes.push_back(static_cast<BYTE>(u));
    mascara.resize(bytes.size(), 0xFF);
  };
  const auto* p = reinterpret_cast<const BYTE*>(strTexto.data());
  const std::size_t n = strTexto.size();
  for (std::size_t i = 0; i < n;) {
    if (p[i] == '\\') {
      if (i + 1 >= n) return ErrorLargo::Escape;
      const char e = strTexto[i + 1];
      std::uint32_t v = 0;
      i += 2;
      switch (e) {
        case '\\':
          Crudo('\\');
          break;
        case 'n':
          Crudo('\n');
          break;
        case 'r':
          Crudo('\r');
          break;
        case 't':
          Crudo('\t');
          break;
        case '0':
          Crudo(0);
          break;
        case 'x':
          if (!LeeHex(strTexto, i, 2, v)) return ErrorLargo::Escape;
          i += 2;
          Crudo(v);
          break;
        case 'u':
          if (!LeeHex(strTexto, i, 4, v)) return ErrorLargo::Escape;
          i += 4;
          // UTF-16 takes any unit, lone surrogates included, as FormateaLargo may show them. UTF-8
          // cannot encode a surrogate, so there it is an error.
          if (b16) {
            Crudo(v);
          } else {
            if (v >= 0xD800 && v <= 0xDFFF) return ErrorLargo::Escape;
            PonUtf8(v, bytes);
            mascara.resize(bytes.size(), 0xFF);
          }
          break;
        default:
          return ErrorLargo::Escape;
      }
    } else {
      std::uint32_t c = 0;
      const std::size_t nLargo = DecodificaUtf8(p + i, n - i, c);
      if (nLargo == 0) return ErrorLargo::Escape;
      Caracter(c);
      i += nLargo;
    }
    // Tested after each character, so the vectors pass the limit by no more than one character
    // before parsing stops.
    if (bytes.size() > static_cast<std::size_t>(kMaxLargo)) return ErrorLargo::Largo;
  }
  if (bytes.empty()) return ErrorLargo::Vacio;
  patron.bytes = std::move(bytes);
  patron.mascara = std::move(mascara);
  return ErrorLargo::Ninguno;
}

ErrorLargo LeeBytesHex(const std::string& strTexto, bool bComodines, PatronLargo& patron) {
  std::vector<BYTE> bytes, mascara;
  const std::size_t n = strTexto.size();
  for (std::size_t i = 0; i < n;) {
    if (EsBlanco(strTexto[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && !EsBlanco(strTexto[j])) ++j;
    // Words are split at blanks and hold one byte each: "5" is 05, "4A 5" is two bytes, and "4A5"
    // is refused.
    const std::string strPalabra = strTexto.substr(i, j - i);
    std::uint32_t v = 0;
    if (strPalabra == "??") {
      if (!bComodines) return ErrorLargo::Byte;
      // With mask 0 the stored byte never affects the comparison; it only keeps both vectors the
      // same length.
      bytes.push_back(0);
      mascara.push_back(0);
    } else if (strPalabra.size() <= 2 &&
               LeeHex(strPalabra, 0, static_cast<int>(strPalabra.size()), v)) {
      bytes.push_back(static_cast<BYTE>(v));
      mascara.push_back(0xFF);
    } else {
      return ErrorLargo::Byte;
    }
    if (bytes.size() > static_cast<std::size_t>(kMaxLargo)) return ErrorLargo::Largo;
    i = j;
  }
  if (bytes.empty()) return ErrorLargo::Vacio;
  patron.bytes = std::move(bytes);
  patron.mascara = std::move(mascara);
  return ErrorLargo::Ninguno;
}

ErrorLargo LeeLargo(const std::string& strTexto, char cTipo, bool bMayusculas, bool bComodines,
                    PatronLargo& patron) {
  if (cTipo == kTipoBytes) return LeeBytesHex(strTexto, bComodines, patron);
  if (EsTipoTexto(cTipo)) return LeeTextoLargo(strTexto, cTipo, bMayusculas, patron);
  return ErrorLargo::Byte;
}

// A type code that is none of the three long types gives an empty string.
std::string FormateaLargo(const BYTE* p, std::size_t n, char cTipo) {
  std::string s;
  if (cTipo == kTipoBytes) {
    for (std::size_t k = 0; k < n; ++k) {
      if (k > 0) s += ' ';
      s += kHex[p[k] >> 4];
      s += kHex[p[k] & 0xF];
    }
    return s;
  }
  if (cTipo == kTipoTexto8) {
    for (std::size_t i = 0; i < n;) {
      std::uint32_t c = 0;
      const std::size_t nLargo = DecodificaUtf8(p + i, n - i, c);
      if (nLargo == 0) {
        // Only the one bad byte is shown as \xHH, and decoding restarts at the next, so a valid
        // sequence after it still reads as text.
        PonEscapeHex(s, 'x', p[i], 2);
        ++i;
        continue;
      }
      if (!Escapa(c, s)) s.append(reinterpret_cast<const char*>(p + i), nLargo);
      i += nLargo;
    }
    return s;
  }
  if (cTipo == kTipoTexto16) {
    // An odd last byte belongs to no code unit and is not shown.
    const std::size_t nUnidades = n / 2;
    auto Unidad = [p](std::size_t k) {
      return std::uint32_t{p[2 * k]} | std::uint32_t{p[2 * k + 1]} << 8;
    };
    for (std::size_t k = 0; k < nUnidades; ++k) {
      const std::uint32_t u = Unidad(k);
      // The test of k + 1 comes first, so a high surrogate in the last unit does not read past the
      // data; it goes on to the escape below.
      if (u >= 0xD800 && u <= 0xDBFF && k + 1 < nUnidades && Unidad(k + 1) >= 0xDC00 &&
          Unidad(k + 1) <= 0xDFFF) {
        // The reverse of the split in LeeTextoLargo: D83D and DE00 give 10000 + F400 + 200 = 1F600
        // (hex).
        const std::uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (Unidad(k + 1) - 0xDC00);
        std::vector<BYTE> v;
        PonUtf8(c, v);
        s.append(v.begin(), v.end());
        // Skips the low surrogate just used; the loop's own step skips the high one.
        ++k;
        continue;
      }
      if (u >= 0xD800 && u <= 0xDFFF) {
        PonEscapeHex(s, 'u', u, 4);
        continue;
      }
      if (Escapa(u, s)) continue;
      std::vector<BYTE> v;
      PonUtf8(u, v);
      s.append(v.begin(), v.end());
    }
  }
  return s;
}
