#include "search/intervalo.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "model/texto.h"
#include "model/valor.h"
#include "search/encontradas.h"
#include "search/patron.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZELMORIN_X86 1
#endif

namespace {

std::atomic<bool> g_bSoloEscalar{false};

inline std::uint64_t Carga8(const BYTE* p) {
  std::uint64_t q;
  std::memcpy(&q, p, sizeof q);
  return q;
}

// Stores the windows of mask m (bit k: offset i + k) with their values. Returns the offset
// of the first one not stored, or SIZE_MAX when all were.
inline std::size_t GuardaMascara(std::uint64_t m, const BYTE* pDatos, std::size_t i,
                                 std::uint64_t qwMascara, std::uint64_t qwBase, CEscritor& s,
                                 CValores& valores) {
  // With room for all 64 in both, no checks per window.
  if (s.m_nLibres >= 64) {
    if (BYTE* v = valores.Sitio(64)) {
      const std::size_t nAncho = valores.GetAncho();
      DWORD* p = s.m_p;
      for (; m; m &= m - 1) {
        const std::size_t j = i + static_cast<unsigned>(__builtin_ctzll(m));
        const std::uint64_t q = Carga8(pDatos + j) & qwMascara;
        std::memcpy(v, &q, sizeof q);
        v += nAncho;
        *p++ = DesplazamientoEnZona(qwBase + j);
      }
      const auto n = static_cast<std::size_t>(p - s.m_p);
      valores.Ocupa(n);
      s.m_p = p;
      s.m_nLibres -= n;
      s.m_nPendientes += n;
      return SIZE_MAX;
    }
  }
  while (m) {
    const std::size_t j = i + static_cast<unsigned>(__builtin_ctzll(m));
    m &= m - 1;
    if (!valores.Anade(Carga8(pDatos + j) & qwMascara)) return j;
    if (!s.Guarda(qwBase + j)) {
      valores.Quita();
      return j;
    }
  }
  return SIZE_MAX;
}

// GuardaMascara where both have room for 64 windows (else false, nothing stored): the
// first four windows of m are stored without a branch each, whether m has them or not, and
// only those it has are kept; windows are few per mask in the searches that find many, so
// that most masks take no branch at all.
// A width of 1 byte (kAncho) is fixed at compile time: each value is then one byte moved.
template <std::size_t kAncho>
inline bool GuardaMascaraDeUnaVez(std::uint64_t m, const BYTE* pDatos, std::size_t i,
                                  std::uint64_t qwMascara, std::uint64_t qwBase, CEscritor& s,
                                  CValores& valores) {
  if (s.m_nLibres < 64) return false;
  BYTE* v = valores.Sitio(64);
  if (!v) return false;
  const std::size_t nAncho = kAncho ? kAncho : valores.GetAncho();
  DWORD* p = s.m_p;
  const auto Pon = [&](std::size_t k, std::size_t j) {
    if constexpr (kAncho == 1) {
      v[k] = pDatos[j];
    } else {
      const std::uint64_t q = Carga8(pDatos + j) & qwMascara;
      std::memcpy(v + k * nAncho, &q, sizeof q);
    }
    p[k] = DesplazamientoEnZona(qwBase + j);
  };
  const auto n = static_cast<std::size_t>(__builtin_popcountll(m));
  std::uint64_t r = m;
  std::size_t k = 0;
  for (; k < 4; ++k) {
    // An empty rest stands at the mask's first window, which the data hold.
    Pon(k, i + (r ? static_cast<unsigned>(__builtin_ctzll(r)) : 0u));
    r &= r - 1;
  }
  for (; r; r &= r - 1, ++k) Pon(k, i + static_cast<unsigned>(__builtin_ctzll(r)));
  valores.Ocupa(n);
  s.m_p = p + n;
  s.m_nLibres -= n;
  s.m_nPendientes += n;
  return true;
}

std::uint64_t MascaraEscalar(const BYTE* p, const Intervalo& iv) {
  std::uint64_t bits = 0;
  for (unsigned k = 0; k < 64; ++k) bits |= std::uint64_t{iv.Cumple(Carga8(p + k))} << k;
  return bits;
}

std::uint64_t MascaraVacia(const BYTE*, const Intervalo&) { return 0; }

// What the two most significant bytes of a value inside can be: the top one in [alto[0],
// alto[0] + (alto[1] - alto[0]) mod 256], stepping up from alto[0], and the next one in
// segundo likewise (any when the ends' top bytes differ). False when the top byte is not
// one such span (floats with ends of both signs).
bool RangoDeLosBytesAltos(const Intervalo& iv, BYTE alto[2], BYTE segundo[2]) {
  std::uint64_t a, b;  // the bits of the ends
  if (iv.cTipo == 'f') {
    a = std::bit_cast<std::uint32_t>(iv.fDesde);
    b = std::bit_cast<std::uint32_t>(iv.fHasta);
  } else if (iv.cTipo == 'd') {
    a = std::bit_cast<std::uint64_t>(iv.dDesde);
    b = std::bit_cast<std::uint64_t>(iv.dHasta);
  } else {
    // Two's complement: the signed order of the whole is that of its signed top byte
    // first, then of the unsigned bytes below.
    a = static_cast<std::uint64_t>(iv.iDesde);
    b = static_cast<std::uint64_t>(iv.iHasta);
  }
  const unsigned nDesplaza = static_cast<unsigned>(8 * (iv.n - 1));
  auto Alto = [&](std::uint64_t q) { return static_cast<BYTE>(q >> nDesplaza); };
  auto Segundo = [&](std::uint64_t q) { return static_cast<BYTE>(q >> (nDesplaza - 8)); };
  if (iv.cTipo == 'f' || iv.cTipo == 'd') {
    const bool bNegA = Alto(a) & 0x80, bNegB = Alto(b) & 0x80;
    if (bNegA != bNegB) return false;
    // Positive values grow with their bits, negative ones the other way.
    if (bNegA) std::swap(a, b);
  }
  alto[0] = Alto(a);
  alto[1] = Alto(b);
  segundo[0] = 0;
  segundo[1] = 0xFF;
  if (alto[0] == alto[1]) {
    segundo[0] = Segundo(a);
    segundo[1] = Segundo(b);
  }
  return true;
}

#ifdef ZELMORIN_X86

// 32-byte vectors. A load at p + k holds the windows at p + k + n j in its lanes; its
// lanes' test, one bit per byte (movemask), keeps bit n j of each lane and is shifted by k,
// so that n loads give the 32 windows from p in order.
template <char T, bool Inv>
struct Avx2 {
  static constexpr int n = T == '1' ? 1 : (T == '2' ? 2 : (T == '4' || T == 'f' ? 4 : 8));
  static constexpr std::uint32_t kPrimeros =
      n == 1 ? 0xFFFFFFFFu : (n == 2 ? 0x55555555u : (n == 4 ? 0x11111111u : 0x01010101u));

  __m256i vInvierte, vDesde, vAmplitud, vHasta;
  __m256 psDesde, psHasta;
  __m256d pdDesde, pdHasta;
  // A first look at the two most significant bytes of each window: only where each lies
  // between what the ends allow can the window be inside. The top byte lies between those
  // of the ends; when the ends share it, the next one too. Not used for 1 byte, nor when
  // every top byte can be inside.
  bool bFiltro = false;
  int iAlto = 0, iSegundo = 0;  // their places in the window
  __m256i vAltoDesde, vAltoAmplitud, vSegundoDesde, vSegundoAmplitud;

  __attribute__((target("avx2"))) explicit Avx2(const Intervalo& iv) {
    BYTE alto[2] = {0, 0xFF}, segundo[2] = {0, 0xFF};
    if (n > 1 && RangoDeLosBytesAltos(iv, alto, segundo) &&
        static_cast<BYTE>(alto[1] - alto[0]) != 0xFF) {
      bFiltro = true;
      iAlto = Inv ? 0 : n - 1;
      iSegundo = Inv ? 1 : n - 2;
      vAltoDesde = _mm256_set1_epi8(static_cast<char>(alto[0]));
      vAltoAmplitud = _mm256_set1_epi8(static_cast<char>(alto[1] - alto[0]));
      vSegundoDesde = _mm256_set1_epi8(static_cast<char>(segundo[0]));
      vSegundoAmplitud = _mm256_set1_epi8(static_cast<char>(segundo[1] - segundo[0]));
    }
    if constexpr (n == 2)
      vInvierte = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2,
                                   5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    else if constexpr (n == 4)
      vInvierte = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0,
                                   7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    else
      vInvierte = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                   3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    // Integers of 1 to 4 bytes: x is inside when x - desde, taken unsigned, is at most
    // hasta - desde.
    const auto d = static_cast<std::uint64_t>(iv.iDesde);
    const auto a = static_cast<std::uint64_t>(iv.iHasta) - d;
    if constexpr (T == '1') {
      vDesde = _mm256_set1_epi8(static_cast<char>(d));
      vAmplitud = _mm256_set1_epi8(static_cast<char>(a));
    } else if constexpr (T == '2') {
      vDesde = _mm256_set1_epi16(static_cast<short>(d));
      vAmplitud = _mm256_set1_epi16(static_cast<short>(a));
    } else if constexpr (T == '4') {
      vDesde = _mm256_set1_epi32(static_cast<int>(d));
      vAmplitud = _mm256_set1_epi32(static_cast<int>(a));
    } else if constexpr (T == '8') {
      vDesde = _mm256_set1_epi64x(iv.iDesde);
      vHasta = _mm256_set1_epi64x(iv.iHasta);
    } else if constexpr (T == 'f') {
      psDesde = _mm256_set1_ps(iv.fDesde);
      psHasta = _mm256_set1_ps(iv.fHasta);
    } else {
      pdDesde = _mm256_set1_pd(iv.dDesde);
      pdHasta = _mm256_set1_pd(iv.dHasta);
    }
  }

  // The lanes of the load at p inside, as a byte mask.
  __attribute__((target("avx2"))) std::uint32_t Lanes(const BYTE* p) const {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if constexpr (Inv && n > 1) x = _mm256_shuffle_epi8(x, vInvierte);
    __m256i ok;
    if constexpr (T == '1') {
      const __m256i d = _mm256_sub_epi8(x, vDesde);
      ok = _mm256_cmpeq_epi8(_mm256_min_epu8(d, vAmplitud), d);
    } else if constexpr (T == '2') {
      const __m256i d = _mm256_sub_epi16(x, vDesde);
      ok = _mm256_cmpeq_epi16(_mm256_min_epu16(d, vAmplitud), d);
    } else if constexpr (T == '4') {
      const __m256i d = _mm256_sub_epi32(x, vDesde);
      ok = _mm256_cmpeq_epi32(_mm256_min_epu32(d, vAmplitud), d);
    } else if constexpr (T == '8') {
      const __m256i fuera =
          _mm256_or_si256(_mm256_cmpgt_epi64(vDesde, x), _mm256_cmpgt_epi64(x, vHasta));
      return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(fuera));
    } else if constexpr (T == 'f') {
      const __m256 v = _mm256_castsi256_ps(x);
      ok = _mm256_castps_si256(_mm256_and_ps(_mm256_cmp_ps(v, psDesde, _CMP_GE_OQ),
                                             _mm256_cmp_ps(v, psHasta, _CMP_LE_OQ)));
    } else {
      const __m256d v = _mm256_castsi256_pd(x);
      ok = _mm256_castpd_si256(_mm256_and_pd(_mm256_cmp_pd(v, pdDesde, _CMP_GE_OQ),
                                             _mm256_cmp_pd(v, pdHasta, _CMP_LE_OQ)));
    }
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(ok));
  }

  // The 32 windows from p.
  __attribute__((target("avx2"))) std::uint32_t Mascara32(const BYTE* p) const {
    std::uint32_t bits = 0;
    for (int k = 0; k < n; ++k) bits |= (Lanes(p + k) & kPrimeros) << k;
    return bits;
  }

  // The bytes at p that lie in [desde, desde + amplitud] (stepping up, modulo 256).
  __attribute__((target("avx2"))) static __m256i Entre(const BYTE* p, __m256i vDesde,
                                                       __m256i vAmplitud) {
    const __m256i d =
        _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), vDesde);
    return _mm256_cmpeq_epi8(_mm256_min_epu8(d, vAmplitud), d);
  }
  // False when none of the 64 windows from p can be inside.
  __attribute__((target("avx2"))) bool Posibles64(const BYTE* p) const {
    const __m256i a = _mm256_and_si256(Entre(p + iAlto, vAltoDesde, vAltoAmplitud),
                                       Entre(p + iSegundo, vSegundoDesde, vSegundoAmplitud));
    const __m256i b = _mm256_and_si256(Entre(p + 32 + iAlto, vAltoDesde, vAltoAmplitud),
                                       Entre(p + 32 + iSegundo, vSegundoDesde, vSegundoAmplitud));
    const __m256i m = _mm256_or_si256(a, b);
    return !_mm256_testz_si256(m, m);
  }

  __attribute__((target("avx2"))) std::uint64_t Mascara64(const BYTE* p) const {
    if (bFiltro && !Posibles64(p)) return 0;
    return Mascara32(p) | std::uint64_t{Mascara32(p + 32)} << 32;
  }
};

template <char T, bool Inv>
__attribute__((target("avx2"))) std::uint64_t MascaraAvx2(const BYTE* p, const Intervalo& iv) {
  return Avx2<T, Inv>(iv).Mascara64(p);
}

template <char T, bool Inv>
__attribute__((target("avx2"))) std::size_t BuscaAvx2(const BYTE* pDatos, std::size_t i,
                                                      std::size_t iFin, const Intervalo& iv,
                                                      std::uint64_t qwBase, CEscritor& s,
                                                      CValores& valores) {
  const Avx2<T, Inv> v(iv);
  const std::uint64_t qwMascara = MascaraBytes(Avx2<T, Inv>::n);
  // Where windows inside are many (16 or more in 4 KiB), masks are stored with no branch on
  // whether they hold any: that branch would go either way at random.
  bool bDenso = false;
  std::size_t nHalladas = 0, nTrozos = 0;
  const bool bUnByte = valores.GetAncho() == 1;
  for (; i < iFin; i += 64) {
    std::uint64_t m = v.Mascara64(pDatos + i);
    if (iFin - i < 64) m &= (std::uint64_t{1} << (iFin - i)) - 1;
    if (++nTrozos == 64) {
      bDenso = nHalladas >= 16;
      nHalladas = nTrozos = 0;
    }
    nHalladas += static_cast<std::size_t>(__builtin_popcountll(m));
    if (bDenso && (bUnByte ? GuardaMascaraDeUnaVez<1>(m, pDatos, i, qwMascara, qwBase, s, valores)
                           : GuardaMascaraDeUnaVez<0>(m, pDatos, i, qwMascara, qwBase, s, valores)))
      continue;
    if (m == 0) continue;
    const std::size_t r = GuardaMascara(m, pDatos, i, qwMascara, qwBase, s, valores);
    if (r != SIZE_MAX) return r;
  }
  return iFin;
}

using FnBusca = std::size_t (*)(const BYTE*, std::size_t, std::size_t, const Intervalo&,
                                std::uint64_t, CEscritor&, CValores&);

struct Vectorial {
  FnBusca pBusca;
  FnMascaraIntervalo pMascara;
};

template <char T, bool Inv>
constexpr Vectorial De() {
  return {&BuscaAvx2<T, Inv>, &MascaraAvx2<T, Inv>};
}

// The vector code for the interval, or none.
bool EligeVectorial(const Intervalo& iv, Vectorial& v) {
  static const bool bAvx2 = __builtin_cpu_supports("avx2");
  if (!bAvx2 || g_bSoloEscalar.load(std::memory_order_relaxed)) return false;
  if (iv.n != TamanoDeTipo(iv.cTipo)) return false;
  const bool b = iv.bInvertir;
  switch (iv.cTipo) {
    case '1':
      v = De<'1', false>();
      return true;
    case '2':
      v = b ? De<'2', true>() : De<'2', false>();
      return true;
    case '4':
      v = b ? De<'4', true>() : De<'4', false>();
      return true;
    case '8':
      v = b ? De<'8', true>() : De<'8', false>();
      return true;
    case 'f':
      v = b ? De<'f', true>() : De<'f', false>();
      return true;
    case 'd':
      v = b ? De<'d', true>() : De<'d', false>();
      return true;
    default:
      return false;
  }
}

#endif

std::size_t BuscaEscalar(const BYTE* pDatos, std::size_t i, std::size_t iFin, const Intervalo& iv,
                         std::uint64_t qwBase, CEscritor& s, CValores& valores) {
  const std::uint64_t qwMascara = MascaraBytes(iv.n);
  for (; i < iFin; i += 64) {
    std::uint64_t m = MascaraEscalar(pDatos + i, iv);
    if (m == 0) continue;
    if (iFin - i < 64) m &= (std::uint64_t{1} << (iFin - i)) - 1;
    const std::size_t r = GuardaMascara(m, pDatos, i, qwMascara, qwBase, s, valores);
    if (r != SIZE_MAX) return r;
  }
  return iFin;
}

}  // namespace

Intervalo IntervaloDe(const Criterio& criterio) {
  Intervalo iv;
  iv.cTipo = criterio.cTipo;
  iv.n = criterio.nTamano;
  iv.bInvertir = criterio.bInvertir != 0 && iv.n > 1;
  if (iv.cTipo == 'f') {
    std::memcpy(&iv.fDesde, criterio.valor, sizeof iv.fDesde);
    std::memcpy(&iv.fHasta, criterio.valor + 8, sizeof iv.fHasta);
    iv.bVacio = !(iv.fDesde <= iv.fHasta);
  } else if (iv.cTipo == 'd') {
    std::memcpy(&iv.dDesde, criterio.valor, sizeof iv.dDesde);
    std::memcpy(&iv.dHasta, criterio.valor + 8, sizeof iv.dHasta);
    iv.bVacio = !(iv.dDesde <= iv.dHasta);
  } else {
    std::memcpy(&iv.iDesde, criterio.valor, sizeof iv.iDesde);
    std::memcpy(&iv.iHasta, criterio.valor + 8, sizeof iv.iHasta);
    iv.bVacio = iv.iDesde > iv.iHasta;
  }
  return iv;
}

std::size_t CValores::EnTrozo(std::size_t k) const {
  const std::size_t nBytes =
      k + 1 == m_nEmpezados ? static_cast<std::size_t>(m_pLibre - m_Trozos[k].data()) : m_Usados[k];
  return nBytes / m_nAncho;
}

bool CValores::Asegura(std::size_t n) {
  constexpr std::size_t kMaxTrozo = std::size_t{8} << 20;  // bytes
  std::size_t nLibres = static_cast<std::size_t>(m_pFin - m_pLibre) / m_nAncho;
  for (std::size_t k = m_nEmpezados; k < m_Trozos.size(); ++k)
    nLibres += (m_Trozos[k].size() - 8) / m_nAncho;
  const std::size_t nTrozos = m_Trozos.size();
  std::size_t nTomados = 0;  // bytes taken from the budget here
  auto Deshaz = [&] {
    m_Trozos.resize(nTrozos);
    m_Usados.resize(nTrozos);
    if (m_pPresupuesto) *m_pPresupuesto += nTomados;
    return false;
  };
  while (nLibres < n) {
    const std::size_t nAnterior = m_Trozos.empty() ? 0 : m_Trozos.back().size() - 8;
    const std::size_t nNuevo = std::clamp<std::size_t>(2 * nAnterior, 4096, kMaxTrozo);
    const std::size_t nBytes = nNuevo + 8;
    if (m_pPresupuesto) {
      std::size_t nQueda = m_pPresupuesto->load(std::memory_order_relaxed);
      do {
        if (nQueda < nBytes) return Deshaz();
      } while (!m_pPresupuesto->compare_exchange_weak(nQueda, nQueda - nBytes));
      nTomados += nBytes;
    }
    try {
      m_Usados.reserve(m_Trozos.size() + 1);
      m_Trozos.emplace_back();
      m_Trozos.back().resize(nBytes);  // not initialised
      m_Usados.push_back(0);
    } catch (const std::bad_alloc&) {
      return Deshaz();
    }
    nLibres += nNuevo / m_nAncho;
  }
  return true;
}

void CValores::Pon(std::uint64_t q) {
  if (m_pLibre == m_pFin) {
    // On to the next piece (Asegura made room there).
    if (m_nEmpezados > 0)
      m_Usados[m_nEmpezados - 1] =
          static_cast<std::size_t>(m_pLibre - m_Trozos[m_nEmpezados - 1].data());
    Trozo& t = m_Trozos[m_nEmpezados++];
    m_pLibre = t.data();
    m_pFin = t.data() + (t.size() - 8) / m_nAncho * m_nAncho;
  }
  std::memcpy(m_pLibre, &q, sizeof q);
  m_pLibre += m_nAncho;
}

bool CValores::AnadeDespacio(std::uint64_t q) {
  if (m_bUniforme && (m_nCuenta == 0 || q == m_qwValor)) {
    m_qwValor = q;
    ++m_nCuenta;
    return true;
  }
  if (!Asegura(m_bUniforme ? m_nCuenta + 1 : 1)) return false;
  if (m_bUniforme) {
    for (std::size_t k = 0; k < m_nCuenta; ++k) Pon(m_qwValor);
    m_bUniforme = false;
  }
  Pon(q);
  ++m_nCuenta;
  return true;
}

void CValores::Copia(std::size_t nCuenta, CPrevios& v) const {
  nCuenta = std::min(nCuenta, m_nCuenta);
  if (m_bUniforme) {
    v.Repite(nCuenta, m_qwValor);
    return;
  }
  for (std::size_t k = 0; k < m_nEmpezados && nCuenta > 0; ++k) {
    const std::size_t n = std::min(nCuenta, EnTrozo(k));
    v.AnadeBytes(m_Trozos[k].data(), n, m_nAncho);
    nCuenta -= n;
  }
}

std::size_t BuscaIntervalo(const BYTE* pDatos, std::size_t iIni, std::size_t iFin,
                           const Intervalo& intervalo, std::uint64_t qwBase, CEscritor& salida,
                           CValores& valores) {
  if (iIni >= iFin || intervalo.bVacio) return iFin;
#ifdef ZELMORIN_X86
  Vectorial v;
  if (EligeVectorial(intervalo, v))
    return v.pBusca(pDatos, iIni, iFin, intervalo, qwBase, salida, valores);
#endif
  return BuscaEscalar(pDatos, iIni, iFin, intervalo, qwBase, salida, valores);
}

FnMascaraIntervalo MascaraIntervalo(const Intervalo& intervalo) {
  if (intervalo.bVacio) return &MascaraVacia;
#ifdef ZELMORIN_X86
  Vectorial v;
  if (EligeVectorial(intervalo, v)) return v.pMascara;
#endif
  return &MascaraEscalar;
}

void LimitaIntervaloAEscalar(bool bLimitar) { g_bSoloEscalar = bLimitar; }
