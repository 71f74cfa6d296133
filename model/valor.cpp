/*
 * Converts between text and the little-endian bytes of the six numeric value types, and maps type
 * codes to sizes and selector indices. InterpretaValor picks an integer or a floating-point
 * scanner by type code and stores the result through GuardaEntero only once the scan has
 * succeeded, so a failed read leaves the buffer as it was. FormateaValor goes the other way
 * through LeeEntero. Both directions pass through an unsigned 64-bit integer and shifts, so the
 * byte order in the buffer does not depend on the host. No state is kept between calls.
 */
#include "model/valor.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include "model/texto.h"

namespace {

bool EsDigito(char c) { return c >= '0' && c <= '9'; }

// Goes from the last byte down so that p[0] ends lowest: 34 12 with n = 2 gives 0x1234. The result
// is zero-extended; a sign appears only through the caller's narrowing cast.
std::uint64_t LeeEntero(const BYTE* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// With n below 8 the high bytes are dropped, which is where a number too big for its type wraps:
// 300 stored in one byte leaves 44.
void GuardaEntero(std::uint64_t v, BYTE* p, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

std::string FormatoG(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

// Scans an integer in formatted-input style; the result wraps modulo 2^64.
bool EscaneaEntero(std::string_view s, bool bHex, std::uint64_t& nResultado) {
  std::size_t i = 0;
  while (i < s.size() && EsBlanco(s[i])) ++i;
  bool bNegativo = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) bNegativo = s[i++] == '-';
  // The 0x prefix counts only when a digit follows; "0x" alone reads as 0.
  if (bHex && i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      ValorHex(s[i + 2]) >= 0)
    i += 2;
  const unsigned nBase = bHex ? 16 : 10;
  std::uint64_t v = 0;
  std::size_t nDigitos = 0;
  for (; i < s.size(); ++i, ++nDigitos) {
    int d = bHex ? ValorHex(s[i]) : (EsDigito(s[i]) ? s[i] - '0' : -1);
    if (d < 0) break;
    v = v * nBase + static_cast<unsigned>(d);
  }
  // Blanks or a sign alone are refused. "0x" alone passes, since its '0' counted as a digit before
  // the 'x' ended the loop.
  if (nDigitos == 0) return false;
  // Unsigned negation wraps, so "-1" becomes all ones and its low bytes are -1 at every size.
  nResultado = bNegativo ? 0 - v : v;
  return true;
}

// Scans a decimal floating-point number: digits, optional point, optional exponent.
// An exponent without digits is not part of the number.
template <typename T>
bool EscaneaReal(std::string_view s, T& resultado) {
  std::size_t i = 0;
  while (i < s.size() && EsBlanco(s[i])) ++i;
  bool bNegativo = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) bNegativo = s[i++] == '-';
  // The number starts after the sign because from_chars takes no '+'; the sign is applied at the
  // end.
  const std::size_t nInicio = i;
  // Decimal exponent of the first nonzero digit, to tell overflow from underflow.
  long long nMagnitud = 0;
  bool bNoCero = false;
  long long nEnteros = 0;
  while (i < s.size() && EsDigito(s[i])) {
    if (!bNoCero && s[i] != '0') bNoCero = true;
    if (bNoCero) ++nEnteros;
    ++i;
  }
  std::size_t nDigitos = i - nInicio;
  // "123.4" has three integer digits, so magnitude 2; for "0.005" the loop after the point sets
  // -3.
  if (bNoCero) nMagnitud = nEnteros - 1;
  if (i < s.size() && s[i] == '.') {
    ++i;
    long long nPos = 0;
    while (i < s.size() && EsDigito(s[i])) {
      ++nPos;
      if (!bNoCero && s[i] != '0') {
        bNoCero = true;
        nMagnitud = -nPos;
      }
      ++i;
      ++nDigitos;
    }
  }
  if (nDigitos == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // Looks ahead with j, so that in "5e+" i stays on the 'e' and the text reads as 5.
    std::size_t j = i + 1;
    bool bExpNegativo = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) bExpNegativo = s[j++] == '-';
    if (j < s.size() && EsDigito(s[j])) {
      // Stops growing once it reaches 10^9, so a long run of exponent digits cannot overflow.
      long long nExp = 0;
      for (; j < s.size() && EsDigito(s[j]); ++j)
        if (nExp < 1000000000) nExp = nExp * 10 + (s[j] - '0');
      nMagnitud += bExpNegativo ? -nExp : nExp;
      i = j;
    }
  }
  T v{};
  auto r = std::from_chars(s.data() + nInicio, s.data() + i, v, std::chars_format::general);
  // from_chars reports both extremes with the same error and leaves v alone, so the magnitude
  // decides: "1e400" gives 400 and infinity, "1e-400" gives -400 and zero.
  if (r.ec == std::errc::result_out_of_range)
    v = nMagnitud > 0 ? std::numeric_limits<T>::infinity() : T{0};
  else if (r.ec != std::errc())
    return false;
  resultado = bNegativo ? -v : v;
  return true;
}

}  // namespace

int TamanoDeTipo(char cTipo) {
  switch (cTipo) {
    case '1':
      return 1;
    case '2':
      return 2;
    case '4':
    case 'f':
      return 4;
    case '8':
    case 'd':
      return 8;
    default:
      return 0;
  }
}

int IndiceDeTipo(char cTipo) {
  for (int i = 0; i < kNumTipos; ++i)
    if (g_aCodigosTipo[i] == cTipo) return i;
  return -1;
}

char TipoDeIndice(int nIndice) {
  return nIndice >= 0 && nIndice < kNumTipos ? g_aCodigosTipo[nIndice] : '\0';
}

std::string FormateaValor(const BYTE* pValor, char cTipo) {
  switch (cTipo) {
    case '1':
      return std::to_string(pValor[0]);
    case '2':
      return std::to_string(static_cast<std::int16_t>(LeeEntero(pValor, 2)));
    case '4':
      return std::to_string(static_cast<std::int32_t>(LeeEntero(pValor, 4)));
    case '8':
      return std::to_string(static_cast<std::int64_t>(LeeEntero(pValor, 8)));
    case 'f':
      return FormatoG(static_cast<double>(
          std::bit_cast<float>(static_cast<std::uint32_t>(LeeEntero(pValor, 4)))));
    case 'd':
      return FormatoG(std::bit_cast<double>(LeeEntero(pValor, 8)));
    default:
      return std::string();
  }
}

BOOL InterpretaValor(const std::string& strTexto, char cTipo, int nBase, BYTE* pValor) {
  const int nTamano = TamanoDeTipo(cTipo);
  switch (cTipo) {
    case '1':
    case '2':
    case '4':
    case '8': {
      if (nBase != 0 && nBase != 1) return FALSE;
      std::uint64_t v = 0;
      if (!EscaneaEntero(strTexto, nBase == 1, v)) return FALSE;
      GuardaEntero(v, pValor, nTamano);
      return TRUE;
    }
    case 'f': {
      float v = 0;
      if (!EscaneaReal(strTexto, v)) return FALSE;
      GuardaEntero(std::bit_cast<std::uint32_t>(v), pValor, 4);
      return TRUE;
    }
    case 'd': {
      double v = 0;
      if (!EscaneaReal(strTexto, v)) return FALSE;
      GuardaEntero(std::bit_cast<std::uint64_t>(v), pValor, 8);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void IntercambiaBytes(BYTE* pA, BYTE* pB) {
  BYTE c = *pA;
  *pA = *pB;
  *pB = c;
}

// The middle byte of an odd length stays in place; n of 0 or 1 changes nothing.
void InvierteBytes(BYTE* pValor, int n) {
  for (int i = 0; i < n / 2; ++i) IntercambiaBytes(&pValor[i], &pValor[n - 1 - i]);
}
