/*
 * Finds byte patterns with a mask per byte in blocks of memory, and narrows the addresses found by
 * reading them again. CPatronLargo is built once per pattern and picks two anchor bytes; the
 * vector loops compare only those, and Verifica checks the survivors in full before writing them
 * through the CEscritor. After a first search, GuardaPreviosLargos attaches the bytes of the
 * candidates to the store. SiguienteLarga then compares fresh reads with either a new pattern or
 * those bytes, and attaches the survivors' bytes for the search after it. Both rely on the store
 * visiting its candidates in the same order as the attached bytes.
 */
#include "search/patron_largo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZELMORIN_X86 1
#endif

namespace {

// Private to this translation unit, so the switch of the same name in patron.cpp is independent of
// it. Relaxed loads suffice because the flag only chooses between two loops that give the same
// matches.
std::atomic<bool> g_bSoloSse2{false};

// How rarely a byte of memory is likely to match: zero bytes fill memory, 0xFF often too.
int Rareza(BYTE b, BYTE m) {
  // A free byte ranks below every byte with a mask, so it becomes an anchor only when the whole
  // pattern is free.
  if (m == 0) return -1;
  int n = b == 0 ? 0 : (b == 0xFF ? 1 : 3);
  // The byte's value weighs more than its mask: 0x41 scores 7 with a full mask and 6 with a
  // partial one, 0xFF scores 3 or 2, and 0x00 scores 1 or 0.
  return m == 0xFF ? n * 2 + 1 : n * 2;
}

// The offsets of bit mask m (bit k: offset i + k) where the whole pattern matches go to the
// store. Returns the first offset not stored, or SIZE_MAX.
inline std::size_t Verifica(const BYTE* pDatos, std::uint64_t m, std::size_t i,
                            const CPatronLargo& patron, std::uint64_t qwBase, CEscritor& s) {
  // Bits are taken from the lowest up, which keeps the addresses ascending. With i = 32 and m =
  // 0b10100, offsets 34 and 36 are checked. When k is returned as not stored, every match below it
  // has been, so a caller can resume at k.
  while (m) {
    const std::size_t k = i + static_cast<unsigned>(__builtin_ctzll(m));
    m &= m - 1;
    if (patron.Cumple(pDatos + k) && !s.Guarda(qwBase + k)) return k;
  }
  return SIZE_MAX;
}

#ifndef ZELMORIN_X86
// Without vectors there is no anchor filter: every offset goes through Cumple.
std::size_t BuscaSimple(const BYTE* pDatos, std::size_t i, std::size_t iFin,
                        const CPatronLargo& patron, std::uint64_t qwBase, CEscritor& s) {
  for (; i < iFin; ++i)
    if (patron.Cumple(pDatos + i) && !s.Guarda(qwBase + i)) return i;
  return iFin;
}
#else

std::size_t BuscaSse2(const BYTE* pDatos, std::size_t i, std::size_t iFin,
                      const CPatronLargo& patron, std::uint64_t qwBase, CEscritor& s) {
  const __m128i b1 = _mm_set1_epi8(static_cast<char>(patron.m_bAncla1));
  const __m128i b2 = _mm_set1_epi8(static_cast<char>(patron.m_bAncla2));
  const __m128i m1 = _mm_set1_epi8(static_cast<char>(patron.m_mAncla1));
  const __m128i m2 = _mm_set1_epi8(static_cast<char>(patron.m_mAncla2));
  const BYTE* p1 = pDatos + patron.m_nAncla1;
  const BYTE* p2 = pDatos + patron.m_nAncla2;
  // The last round may load past iFin, by up to 15 offsets plus the anchor's position; the slack
  // of kHolguraPatron bytes that callers must provide covers this.
  for (; i < iFin; i += 16) {
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + i));
    const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + i));
    const __m128i m = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(x1, m1), b1),
                                    _mm_cmpeq_epi8(_mm_and_si128(x2, m2), b2));
    std::uint64_t mascara = static_cast<std::uint32_t>(_mm_movemask_epi8(m));
    if (mascara == 0) continue;
    // Drops matches at or beyond iFin: with 5 offsets left the mask is 0x1F. A full block skips
    // this step.
    if (iFin - i < 16) mascara &= (std::uint64_t{1} << (iFin - i)) - 1;
    const std::size_t r = Verifica(pDatos, mascara, i, patron, qwBase, s);
    if (r != SIZE_MAX) return r;
  }
  return iFin;
}

// The attribute lets this function use AVX2 instructions while the rest of the file is built for
// the baseline processor, so it may be called only after the CPU check. The lambda inside carries
// the attribute as well.
__attribute__((target("avx2"))) std::size_t BuscaAvx2(const BYTE* pDatos, std::size_t i,
                                                      std::size_t iFin, const CPatronLargo& patron,
                                                      std::uint64_t qwBase, CEscritor& s) {
  const __m256i b1 = _mm256_set1_epi8(static_cast<char>(patron.m_bAncla1));
  const __m256i b2 = _mm256_set1_epi8(static_cast<char>(patron.m_bAncla2));
  const __m256i m1 = _mm256_set1_epi8(static_cast<char>(patron.m_mAncla1));
  const __m256i m2 = _mm256_set1_epi8(static_cast<char>(patron.m_mAncla2));
  const BYTE* p1 = pDatos + patron.m_nAncla1;
  const BYTE* p2 = pDatos + patron.m_nAncla2;
  auto Filtro = [&](std::size_t k) __attribute__((target("avx2"))) {
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + k));
    const __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + k));
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(x1, m1), b1),
                            _mm256_cmpeq_epi8(_mm256_and_si256(x2, m2), b2));
  };
  for (; i < iFin; i += 64) {
    const __m256i f0 = Filtro(i), f1 = Filtro(i + 32);
    const __m256i o = _mm256_or_si256(f0, f1);
    if (_mm256_testz_si256(o, o)) continue;
    // Each half is cast to 32 unsigned bits before widening. The intrinsic returns an int, and a
    // match at bit 31 of the low half would otherwise sign-extend into ones over the whole upper
    // half.
    std::uint64_t mascara = static_cast<std::uint32_t>(_mm256_movemask_epi8(f0)) |
                            std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(f1))}
                                << 32;
    // The test also keeps the shift below 64, since shifting a 64-bit value by 64 is undefined.
    if (iFin - i < 64) mascara &= (std::uint64_t{1} << (iFin - i)) - 1;
    const std::size_t r = Verifica(pDatos, mascara, i, patron, qwBase, s);
    if (r != SIZE_MAX) return r;
  }
  return iFin;
}

#endif

// The candidates' bytes in one batch of reads: n bytes each into datos.
constexpr std::size_t kLote = 1024;

}  // namespace

CPatronLargo::CPatronLargo(const PatronLargo& patron) : m_n(patron.Tamano()) {
  int nMejor = -1, nSegunda = -1;
  for (std::size_t k = 0; k < m_n; ++k) {
    const int r = Rareza(patron.bytes[k], patron.mascara[k]);
    // Strictly greater, so the earliest of equally rare bytes becomes the first anchor.
    if (r > nMejor) {
      nMejor = r;
      m_nAncla1 = k;
    }
  }
  m_nAncla2 = m_nAncla1;
  // The second anchor: as rare as can be, then as far from the first as can be.
  for (std::size_t k = 0; k < m_n; ++k) {
    if (k == m_nAncla1) continue;
    const int r = Rareza(patron.bytes[k], patron.mascara[k]);
    const auto Distancia = [this](std::size_t j) {
      return j > m_nAncla1 ? j - m_nAncla1 : m_nAncla1 - j;
    };
    // With full masks, 00 41 42 00 43 scores 1 7 7 1 7. The first anchor is offset 1; the second
    // moves from 0 to 2 by score, then to 4 because it ties with 2 and lies farther away.
    if (r > nSegunda || (r == nSegunda && r >= 0 && Distancia(k) > Distancia(m_nAncla2))) {
      nSegunda = r;
      m_nAncla2 = k;
    }
  }
  // With a single fixed byte both anchors coincide and the filter merely tests it twice.
  if (nSegunda < 0) m_nAncla2 = m_nAncla1;
  if (m_n > 0) {
    m_mAncla1 = patron.mascara[m_nAncla1];
    m_mAncla2 = patron.mascara[m_nAncla2];
    // The search compares (memory & mask) with this byte, so bits outside the mask must be zero
    // here or nothing would match. An entirely free pattern ends with zero bytes and zero masks,
    // which accept every offset.
    m_bAncla1 = patron.bytes[m_nAncla1] & m_mAncla1;
    m_bAncla2 = patron.bytes[m_nAncla2] & m_mAncla2;
  }
  const std::size_t nPalabras = (m_n + 7) / 8;
  m_Palabras.assign(nPalabras, 0);
  m_Mascaras.assign(nPalabras, 0);
  for (std::size_t k = 0; k < m_n; ++k) {
    // Byte k goes to the place it has in a word loaded on a little-endian machine. For n = 10
    // there are two words; byte 9 lands in word 1 at shift 8, and the upper six bytes of that word
    // keep mask 0.
    const unsigned nDesp = static_cast<unsigned>(8 * (k % 8));
    m_Palabras[k / 8] |= std::uint64_t{static_cast<BYTE>(patron.bytes[k] & patron.mascara[k])}
                         << nDesp;
    m_Mascaras[k / 8] |= std::uint64_t{patron.mascara[k]} << nDesp;
  }
}

bool CPatronLargo::Cumple(const BYTE* p) const {
  // Whole words: the last reads up to 7 bytes past the pattern, masked out.
  for (std::size_t w = 0; w < m_Palabras.size(); ++w) {
    std::uint64_t x;
    std::memcpy(&x, p + 8 * w, sizeof x);
    if (((x & m_Mascaras[w]) ^ m_Palabras[w]) != 0) return false;
  }
  return true;
}

std::size_t BuscaPatronLargo(const BYTE* pDatos, std::size_t iIni, std::size_t iFin,
                             const CPatronLargo& patron, std::uint64_t qwBase, CEscritor& salida) {
  if (iIni >= iFin) return iFin;
#ifdef ZELMORIN_X86
  // The processor is asked once, on the first call; the test switch is read on each call.
  static const bool bAvx2 = __builtin_cpu_supports("avx2");
  if (bAvx2 && !g_bSoloSse2.load(std::memory_order_relaxed))
    return BuscaAvx2(pDatos, iIni, iFin, patron, qwBase, salida);
  return BuscaSse2(pDatos, iIni, iFin, patron, qwBase, salida);
#else
  return BuscaSimple(pDatos, iIni, iFin, patron, qwBase, salida);
#endif
}

void LimitaPatronLargoASse2(bool bLimitar) { g_bSoloSse2 = bLimitar; }

bool GuardaPreviosLargos(CProceso& proceso, const PatronLargo& patron, CEncontradas& encontradas,
                         std::size_t nPresupuesto) {
  const std::size_t n = patron.Tamano();
  try {
    if (patron.Exacto()) {
      // A single copy of n bytes serves all candidates; SiguienteLarga recognises this form by the
      // size of the buffer.
      encontradas.SetLargos(std::make_shared<const std::vector<BYTE>>(patron.bytes), n);
      return true;
    }
    const std::size_t nOcupados = encontradas.GetBytes();
    // The min keeps the subtraction from wrapping when the store already exceeds the budget, and
    // dividing avoids overflow in count times n. With a budget of 1000, 400 in use and n = 16, up
    // to 37 candidates pass.
    if (encontradas.GetCuenta() > (nPresupuesto - std::min(nPresupuesto, nOcupados)) / n)
      throw std::bad_alloc();
    auto previos = std::make_shared<std::vector<BYTE>>(encontradas.GetCuenta() * n, BYTE{0});
    // Through the page map, as the search read them: untouched pages are not committed.
    const std::unique_ptr<CLecturaConMapa> pLector = LectorDeCandidatas(proceso, encontradas, n);
    std::vector<SolicitudLectura> lote;
    lote.reserve(kLote);
    std::size_t i = 0;
    const auto Lee = [&] {
      if (!lote.empty()) pLector->LeeVarios(lote.data(), lote.size());
      lote.clear();
    };
    encontradas.ParaCada([&](QWORD qw) {
      // Slot i belongs to the i-th candidate visited. The buffer has its full size beforehand, so
      // these pointers stay valid until the batch is read.
      lote.push_back({qw, previos->data() + i * n, n, false});
      ++i;
      if (lote.size() == kLote) Lee();
    });
    Lee();
    encontradas.SetLargos(std::move(previos), n);
    return true;
  } catch (const std::bad_alloc&) {
    encontradas.BorraTodas();
    return false;
  }
}

ResultadoBusqueda SiguienteLarga(CProceso& proceso, const PeticionBusqueda& peticion,
                                 CEncontradas& encontradas, const ProgresoSiguiente& progreso,
                                 CEncontradas* pAnterior) {
  const Criterio& criterio = peticion.criterio;
  const bool bValor = criterio.eForma == Forma::Numero;
  const bool bRelativa = criterio.eForma == Forma::SinCambio || criterio.eForma == Forma::Cambiado;
  const std::vector<BYTE>* pPrevios = encontradas.GetLargos();
  const std::size_t nPrevio = encontradas.GetLargo();
  // A number form without a pattern and a comparison without previous bytes end here too, so n is
  // at least 1 below.
  if ((bValor && (!criterio.pLargo || criterio.pLargo->Tamano() == 0)) ||
      (bRelativa && (pPrevios == nullptr || nPrevio == 0)) || (!bValor && !bRelativa)) {
    encontradas.BorraTodas();
    return {};
  }
  const std::size_t n = bValor ? criterio.pLargo->Tamano() : nPrevio;
  // For n = 4 and three candidates, 12 bytes mean one set each and 4 bytes mean one shared set.
  // With a single candidate both readings agree.
  const bool bUnPrevio = pPrevios != nullptr && pPrevios->size() == nPrevio;
  const std::size_t nTotal = encontradas.GetCuenta();
  ResultadoBusqueda resultado;
  CParada parada(proceso, peticion.pCancelar, true);
  try {
    // Candidates in pages the target never wrote are zeros without a read.
    const std::unique_ptr<CLecturaConMapa> pLector = LectorDeCandidatas(proceso, encontradas, n);
    resultado.bSinMapaPaginas = pLector->SinMapa();
    // Survivors gather in a separate store, so a stop or a lack of memory leaves the old
    // candidates as they were.
    CEncontradas nuevas;
    nuevas.Reinicia(encontradas.GetTipo(), FALSE);
    // The 8 extra bytes are for Cumple, which reads whole words: for n = 5 the last candidate's
    // check reads 3 bytes past its slot.
    std::vector<BYTE> datos(kLote * n + 8);
    std::vector<std::size_t> indices;
    indices.reserve(kLote);
    std::vector<SolicitudLectura> lote;
    lote.reserve(kLote);
    std::vector<BYTE> guardados;  // the survivors' bytes, n each
    std::size_t nHechos = 0;
    bool bParado = false, bSinMemoria = false;
    // Reads and judges one batch. Slot k of datos, lote[k] and indices[k] all describe the same
    // candidate, so the lists are filled and cleared together.
    const auto Decide = [&] {
      if (lote.empty()) return;
      pLector->LeeVarios(lote.data(), lote.size());
      bool bFallo = false;
      for (std::size_t k = 0; k < lote.size() && !bSinMemoria; ++k) {
        if (!lote[k].bOk) {
          // An unreadable candidate is left out of the new store, and the failure is passed on to
          // the stop check below.
          bFallo = true;
          continue;
        }
        const BYTE* p = datos.data() + k * n;
        bool bPasa;
        if (bValor) {
          bPasa = criterio.pLargo->Cumple(p);
        } else {
          const BYTE* pAntes = pPrevios->data() + (bUnPrevio ? 0 : indices[k] * n);
          const bool bIgual = std::memcmp(p, pAntes, n) == 0;
          bPasa = criterio.eForma == Forma::SinCambio ? bIgual : !bIgual;
        }
        if (!bPasa) continue;
        if (!nuevas.Anade(lote[k].dwDireccion)) {
          bSinMemoria = true;
          break;
        }
        // Appended only after the address was stored, so the n-th group of bytes keeps matching
        // the n-th survivor.
        guardados.insert(guardados.end(), p, p + n);
      }
      nHechos += lote.size();
      lote.clear();
      indices.clear();
      if (progreso) progreso(nHechos, nuevas.GetCuenta());
      if (parada.Debe(bFallo)) bParado = true;
    };
    std::size_t i = 0;
    encontradas.ParaCada([&](QWORD qw) {
      // The callback cannot end the walk, so the remaining addresses are passed over one by one.
      if (bParado || bSinMemoria) return;
      lote.push_back({qw, datos.data() + lote.size() * n, n, false});
      indices.push_back(i++);
      if (lote.size() == kLote) Decide();
    });
    // Handles the last, partly filled batch. It can itself set either flag, so both are examined
    // only afterwards.
    if (!bParado && !bSinMemoria) Decide();
    if (bParado) {
      resultado.eEstado = parada.Motivo();
      resultado.nCandidatos = encontradas.GetCuenta();
      resultado.bTerminado = resultado.eEstado == EstadoBusqueda::Terminado;
      return resultado;
    }
    if (bSinMemoria) {
      resultado.eEstado = EstadoBusqueda::SinMemoria;
      resultado.nCandidatos = encontradas.GetCuenta();
      return resultado;
    }
    // One set of bytes for all when the survivors all hold the same.
    bool bIguales = true;
    // Comparing each group with the first is enough. If all agree, the buffer shrinks to n bytes,
    // the shared form that bUnPrevio detects in the next search.
    for (std::size_t k = n; k < guardados.size() && bIguales; k += n)
      bIguales = std::memcmp(guardados.data(), guardados.data() + k, n) == 0;
    if (bIguales && guardados.size() > n) guardados.resize(n);
    // Attached before the old store is moved away, so a failed allocation here still leaves the
    // old candidates in place.
    nuevas.SetLargos(std::make_shared<const std::vector<BYTE>>(std::move(guardados)), n);
    if (pAnterior) {
      *pAnterior = std::move(encontradas);
      resultado.bAnterior = true;
    }
    encontradas = std::move(nuevas);
  } catch (const std::bad_alloc&) {
    resultado.eEstado = EstadoBusqueda::SinMemoria;
    resultado.nCandidatos = encontradas.GetCuenta();
    return resultado;
  }
  resultado.nCandidatos = encontradas.GetCuenta();
  resultado.bTerminado = proceso.Termino();
  if (progreso) progreso(nTotal, resultado.nCandidatos);
  return resultado;
}
