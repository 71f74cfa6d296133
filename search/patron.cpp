#include "search/patron.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZELMORIN_X86 1
#endif

namespace {

std::atomic<bool> g_bSoloSse2{false};

// Stores the matches of one bit mask (bit k: offset i + k). Returns the offset of the
// first match not stored, or SIZE_MAX when all were.
template <class Mascara>
inline std::size_t GuardaMascara(CEscritor& s, Mascara m, std::size_t i, std::uint64_t qwBase) {
  constexpr unsigned kBits = sizeof(Mascara) * 8;
  if (m == static_cast<Mascara>(~Mascara{0}) && s.m_nLibres >= kBits) {
    // All kBits addresses matched, so all lie in the zone: their offsets do not wrap.
    const DWORD dw = DesplazamientoEnZona(qwBase + i);
    for (unsigned k = 0; k < kBits; ++k) s.m_p[k] = dw + k;
    s.m_p += kBits;
    s.m_nLibres -= kBits;
    s.m_nPendientes += kBits;
    return SIZE_MAX;
  }
  while (m) {
    const unsigned k = static_cast<unsigned>(__builtin_ctzll(m));
    if (!s.Guarda(qwBase + i + k)) return i + k;
    m &= m - 1;
  }
  return SIZE_MAX;
}

std::size_t BuscaSimple(const BYTE* pDatos, std::size_t i, std::size_t iFin, const BYTE* pPatron,
                        int n, std::uint64_t qwBase, CEscritor& s) {
  for (; i < iFin; ++i)
    if (std::memcmp(pDatos + i, pPatron, static_cast<std::size_t>(n)) == 0 && !s.Guarda(qwBase + i))
      return i;
  return iFin;
}

#ifdef ZELMORIN_X86

// 16 offsets at a time: the first and last bytes of the pattern are compared at shifted
// loads; only where both match are the bytes between compared too.
template <int N>
std::size_t BuscaSse2(const BYTE* pDatos, std::size_t i, std::size_t iFin, const BYTE* pPatron,
                      std::uint64_t qwBase, CEscritor& s) {
  __m128i v[N];
  for (int j = 0; j < N; ++j) v[j] = _mm_set1_epi8(static_cast<char>(pPatron[j]));
  auto Carga = [&](std::size_t k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pDatos + k));
  };
  for (; i < iFin; i += 16) {
    __m128i m = _mm_cmpeq_epi8(Carga(i), v[0]);
    if constexpr (N > 1) m = _mm_and_si128(m, _mm_cmpeq_epi8(Carga(i + N - 1), v[N - 1]));
    if (_mm_movemask_epi8(m) == 0) continue;
    for (int j = 1; j < N - 1; ++j) m = _mm_and_si128(m, _mm_cmpeq_epi8(Carga(i + j), v[j]));
    std::uint32_t mascara = static_cast<std::uint32_t>(_mm_movemask_epi8(m));
    if (iFin - i < 16) mascara &= (1u << (iFin - i)) - 1;
    if (mascara == 0) continue;
    const std::size_t r =
        GuardaMascara<std::uint16_t>(s, static_cast<std::uint16_t>(mascara), i, qwBase);
    if (r != SIZE_MAX) return r;
  }
  return iFin;
}

// The same, 64 offsets at a time with 32-byte vectors.
template <int N>
__attribute__((target("avx2"))) std::size_t BuscaAvx2(const BYTE* pDatos, std::size_t i,
                                                      std::size_t iFin, const BYTE* pPatron,
                                                      std::uint64_t qwBase, CEscritor& s) {
  __m256i v[N];
  for (int j = 0; j < N; ++j) v[j] = _mm256_set1_epi8(static_cast<char>(pPatron[j]));
  auto Carga = [&](std::size_t k) __attribute__((target("avx2"))) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pDatos + k));
  };
  auto Filtro = [&](std::size_t k) __attribute__((target("avx2"))) {
    __m256i m = _mm256_cmpeq_epi8(Carga(k), v[0]);
    if constexpr (N > 1) m = _mm256_and_si256(m, _mm256_cmpeq_epi8(Carga(k + N - 1), v[N - 1]));
    return m;
  };
  for (; i < iFin; i += 64) {
    __m256i m0 = Filtro(i), m1 = Filtro(i + 32);
    if (_mm256_testz_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m0, m1))) continue;
    for (int j = 1; j < N - 1; ++j) {
      m0 = _mm256_and_si256(m0, _mm256_cmpeq_epi8(Carga(i + j), v[j]));
      m1 = _mm256_and_si256(m1, _mm256_cmpeq_epi8(Carga(i + 32 + j), v[j]));
    }
    std::uint64_t mascara = static_cast<std::uint32_t>(_mm256_movemask_epi8(m0)) |
                            std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(m1))}
                                << 32;
    if (iFin - i < 64) mascara &= (std::uint64_t{1} << (iFin - i)) - 1;
    if (mascara == 0) continue;
    const std::size_t r = GuardaMascara<std::uint64_t>(s, mascara, i, qwBase);
    if (r != SIZE_MAX) return r;
  }
  return iFin;
}

template <int N>
std::size_t BuscaN(const BYTE* pDatos, std::size_t i, std::size_t iFin, const BYTE* pPatron,
                   std::uint64_t qwBase, CEscritor& s) {
  static const bool bAvx2 = __builtin_cpu_supports("avx2");
  if (bAvx2 && !g_bSoloSse2.load(std::memory_order_relaxed))
    return BuscaAvx2<N>(pDatos, i, iFin, pPatron, qwBase, s);
  return BuscaSse2<N>(pDatos, i, iFin, pPatron, qwBase, s);
}

#endif

std::size_t BuscaGeneral(const BYTE* pDatos, std::size_t iIni, std::size_t iFin,
                         const BYTE* pPatron, int n, std::uint64_t qwBase, CEscritor& salida) {
  if (iIni >= iFin) return iFin;
#ifdef ZELMORIN_X86
  switch (n) {
    case 1:
      return BuscaN<1>(pDatos, iIni, iFin, pPatron, qwBase, salida);
    case 2:
      return BuscaN<2>(pDatos, iIni, iFin, pPatron, qwBase, salida);
    case 3:
      return BuscaN<3>(pDatos, iIni, iFin, pPatron, qwBase, salida);
    case 4:
      return BuscaN<4>(pDatos, iIni, iFin, pPatron, qwBase, salida);
    case 5:
      return BuscaN<5>(pDatos, iIni, iFin, pPatron, qwBase, salida);
    case 6:
      return BuscaN<6>(pDatos, iIni, iFin, pPatron, qwBase, salida);
    case 7:
      return BuscaN<7>(pDatos, iIni, iFin, pPatron, qwBase, salida);
    case 8:
      return BuscaN<8>(pDatos, iIni, iFin, pPatron, qwBase, salida);
    default:
      break;
  }
#endif
  return BuscaSimple(pDatos, iIni, iFin, pPatron, n, qwBase, salida);
}

constexpr std::size_t kRachaMinima = 64;     // shortest stretch looked for, in bytes
constexpr std::size_t kAdelanto = 16 << 10;  // bytes looked through before matching them

// True when the 64 bytes at p all equal b.
inline bool Todos64(const BYTE* p, BYTE b) {
#ifdef ZELMORIN_X86
  const __m128i v = _mm_set1_epi8(static_cast<char>(b));
  auto Igual = [&](int k) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), v);
  };
  const __m128i m =
      _mm_and_si128(_mm_and_si128(Igual(0), Igual(16)), _mm_and_si128(Igual(32), Igual(48)));
  return _mm_movemask_epi8(m) == 0xFFFF;
#else
  const std::uint64_t qw = 0x0101010101010101ull * b;
  std::uint64_t qwDistinto = 0;
  for (int k = 0; k < 64; k += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + k, sizeof w);
    qwDistinto |= w ^ qw;
  }
  return qwDistinto == 0;
#endif
}

// Pattern of n bytes b: every offset of a stretch of b where the whole pattern fits matches,
// so stretches of at least kRachaMinima bytes go to the store as one run each; the rest is
// matched as usual.
std::size_t BuscaUniforme(const BYTE* pDatos, std::size_t iIni, std::size_t iFin,
                          const BYTE* pPatron, int n, std::uint64_t qwBase, CEscritor& salida) {
  const BYTE b = pPatron[0];
  const std::size_t nFinDatos = iFin + static_cast<std::size_t>(n) - 1;  // bytes beyond: none
  std::size_t i = iIni;
  while (i < iFin) {
    // The next stretch start at i + 64 k, looked for up to kAdelanto bytes ahead.
    const std::size_t jTope = std::min(iFin, i + kAdelanto);
    std::size_t j = i;
    bool bRacha = false;
    for (; j < jTope && j + kRachaMinima <= nFinDatos; j += kRachaMinima)
      if (Todos64(pDatos + j, b)) {
        bRacha = true;
        break;
      }
    if (!bRacha) j = j < jTope ? iFin : jTope;
    const std::size_t r = BuscaGeneral(pDatos, i, j, pPatron, n, qwBase, salida);
    if (r != j) return r;
    if (!bRacha) {
      i = j;
      continue;
    }
    std::size_t e = j + kRachaMinima;
    while (e + kRachaMinima <= nFinDatos && Todos64(pDatos + e, b)) e += kRachaMinima;
    while (e < nFinDatos && pDatos[e] == b) ++e;
    // Offsets [j, e - n + 1) match; the stretch holds at least one whole pattern.
    const std::size_t nCuenta = e - static_cast<std::size_t>(n) + 1 - j;
    const std::size_t nHechas = salida.Serie(qwBase + j, nCuenta);
    if (nHechas != nCuenta) return j + nHechas;
    i = j + nCuenta;
  }
  return iFin;
}

}  // namespace

std::size_t BuscaPatron(const BYTE* pDatos, std::size_t iIni, std::size_t iFin, const BYTE* pPatron,
                        int n, std::uint64_t qwBase, CEscritor& salida) {
  if (n < 1 || n > 8) return BuscaGeneral(pDatos, iIni, iFin, pPatron, n, qwBase, salida);
  for (int k = 1; k < n; ++k)
    if (pPatron[k] != pPatron[0])
      return BuscaGeneral(pDatos, iIni, iFin, pPatron, n, qwBase, salida);
  return BuscaUniforme(pDatos, iIni, iFin, pPatron, n, qwBase, salida);
}

void LimitaPatronASse2(bool bLimitar) { g_bSoloSse2 = bLimitar; }
