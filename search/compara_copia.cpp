// Comparisons over a copy of memory: the threads take the segments one by one and compare
// each a piece at a time, reading memory into a new copy beside the old one; the segments
// (and pieces) not done when memory runs out keep their candidates and bytes. "Unchanged"
// needs no new copy: its candidates' bytes are the old ones, which the new store shares.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "search/hilos.h"
#include "search/lecturas.h"
#include "search/motor.h"
#include "search/prueba.h"

namespace {

using Segmento = CEncontradas::Segmento;

// Windows of a segment compared a piece at a time: the piece's memory is read into a small
// buffer, compared with the old bytes there and copied on into the new segment's bytes
// once it has them (see LeeAnotandoFallos with a buffer for why the program writes them).
// Segments left without candidates, or with few, get no bytes.
constexpr std::size_t kVentanasPieza = std::size_t{256} << 10;  // a multiple of 64
static_assert(CEncontradas::kVentanasSegmento % kVentanasPieza == 0);

// Thrown when the search must stop: the new store is dropped.
struct Detenida {};

// A segment's candidates are kept as pairs of window and bytes (16 bytes each, against one
// per window for a copy) while they are at most kMaxPocas: segments left with few get no
// new copy, and when every segment is left with few the search ends with a list of them.
struct Poca {
  std::uint32_t i;  // the window
  std::uint64_t q;  // its bytes, in memory order
};
constexpr std::size_t kMaxPocas = CEncontradas::kVentanasSegmento / 128;

// Gives d a copy of nBytes with the bytes of the pairs (in ascending order of windows; its
// other bytes belong to no candidate) in its pages below nHasta (a multiple of the copy's
// page, or nBytes), the later pair's bytes where two overlap; throws std::bad_alloc.
void EscribePaginasDePocas(const std::vector<Poca>& pocas, std::size_t nBytes, std::size_t n,
                           Segmento& d, std::size_t nHasta);
void EscribePocas(const std::vector<Poca>& pocas, std::size_t nBytes, std::size_t n, Segmento& d,
                  std::size_t nHasta) {
  try {
    EscribePaginasDePocas(pocas, nBytes, n, d, nHasta);
  } catch (const std::bad_alloc&) {
    d.datos.Libera();  // none or all of them
    throw;
  }
}

void EscribePaginasDePocas(const std::vector<Poca>& pocas, std::size_t nBytes, std::size_t n,
                           Segmento& d, std::size_t nHasta) {
  constexpr std::size_t P = Copia::kPaginaCopia;
  d.datos.Crea(nBytes);
  nHasta = std::min(nHasta, nBytes);
  // Two pages from p0: a pair starts in the first and may reach into the second.
  std::vector<BYTE> paginas(2 * P, 0);
  std::size_t p0 = 0;
  bool bSegunda = false;  // the second page holds some pair's bytes
  auto Vuelca = [&] {
    if (p0 < nHasta) d.datos.Escribe(p0, paginas.data(), std::min(P, nBytes - p0));
    std::memcpy(paginas.data(), paginas.data() + P, P);
    std::memset(paginas.data() + P, 0, P);
    p0 += P;
  };
  bool bAlguna = false;
  for (const Poca& q : pocas) {
    if (q.i >= nHasta) break;
    if (!bAlguna) {
      p0 = q.i / P * P;
      bAlguna = true;
    }
    while (q.i >= p0 + P) {
      Vuelca();
      if (!bSegunda) p0 = std::max(p0, q.i / P * P);  // nothing held: straight to its page
      bSegunda = false;
    }
    std::memcpy(paginas.data() + (q.i - p0), &q.q, n);
    bSegunda |= q.i - p0 + n > P;
  }
  if (!bAlguna) return;
  Vuelca();
  if (bSegunda && p0 < nBytes) Vuelca();
}

// Compares the segments one thread takes.
class CComparadorCopia {
 public:
  CComparadorCopia(CProceso& proceso, const Criterio& criterio, std::mutex& lotes, CParada& parada,
                   const CIntocadas* pLimpias, std::uint64_t qwAntes, std::uint64_t qwNueva)
      : m_Proceso(proceso),
        m_pLimpias(pLimpias),
        m_qwAntes(qwAntes),
        m_qwNueva(qwNueva),
        m_Parada(parada),
        m_Criterio(criterio),
        m_n(static_cast<std::size_t>(criterio.nTamano)),
        m_Lotes(lotes),
        // Forms decided by whether the bytes changed at all: windows whose bytes are the
        // same stay for "unchanged" and go for the rest (a value equal to itself is
        // neither larger nor smaller, a NaN included).
        m_bBytes(criterio.eForma == Forma::SinCambio || criterio.eForma == Forma::Cambiado ||
                 criterio.eForma == Forma::Mayor || criterio.eForma == Forma::Menor),
        m_bComparte(criterio.eForma == Forma::SinCambio),
        m_P(criterio),
        m_pMascaraIntervalo(MascaraIntervalo(m_P.intervalo)) {}

  // Allocates what a segment needs, a spare bit array included; throws std::bad_alloc.
  void ReservaParaSegmento() {
    if (m_Repuesto.empty()) m_Repuesto.resize(CEncontradas::kVentanasSegmento / 64);
    m_Nuevos.resize(kVentanasPieza + 8);
    m_Antes.resize(kVentanasPieza + 72);
    m_Pagina.resize(Copia::kPaginaCopia);
    m_Fallos.reserve(kVentanasPieza / kPagina + 2);
    m_Fuera.resize(kVentanasPieza / 64);
    m_Decididos.resize(kVentanasPieza / 64);
    m_Ventanas.reserve(CSueltas::kLote);
    if (!m_bComparte) m_Pocas.reserve(kMaxPocas);
    if (!m_Sueltas) m_Sueltas = std::make_unique<CSueltas>(m_Proceso, m_Lotes, m_n);
  }

  // Compares every piece of s into d (s's base and windows, no bytes yet; after
  // ReservaParaSegmento); when d is left with few candidates, their bytes go to pocas
  // rather than into a copy. When memory runs out, std::bad_alloc leaves d with the pieces
  // done and the others' candidates and bytes as in s, or, when even that cannot be
  // (DestinoValido false), d is to be dropped.
  void ComparaSegmento(const Segmento& s, Segmento& d, std::vector<Poca>& pocas) {
    m_nFueraAlPrincipio = 0;
    m_bCola = false;
    m_bValido = false;
    m_Pocas.clear();
    // Marks trusted for this segment: its copy was read after the last clear, by pages of
    // the target.
    m_bMarcas = m_pLimpias && s.datos.GetLimpieza() == m_qwAntes && m_qwAntes != 0 &&
                s.qwBase % kTamPagina == 0;
    m_SinLeer.assign(m_bMarcas ? (s.datos.size() + kTamPagina - 1) / kTamPagina / 64 + 1 : 0, 0);
    if (!s.bits.empty()) {
      d.bits.swap(m_Repuesto);
      d.bits.resize(s.bits.size());
    }
    std::size_t i0 = 0;
    try {
      for (; i0 < s.nVentanas; i0 += kVentanasPieza) Pieza(s, d, i0);
    } catch (const std::bad_alloc&) {
      Resto(s, d, i0);
      throw;
    }
    if (d.bits.empty() && m_nFueraAlPrincipio == d.nVentanas) {
      d.nVentanas = 0;  // no windows left: dropped by the recount
      m_bValido = true;
      return;
    }
    if (m_nFueraAlPrincipio > 0) Materializa(d);
    if (m_bComparte) d.datos = s.datos.Comparte();
    if (!m_Pocas.empty()) pocas.assign(m_Pocas.begin(), m_Pocas.end());  // may throw
    if (!d.datos.empty()) d.datos.SetLimpieza(m_qwNueva, std::move(m_SinLeer));
    m_bValido = true;
  }
  bool DestinoValido() const { return m_bValido; }

 private:
  // After running out of memory at the piece from i0: d takes s's candidates and bytes
  // from there on.
  void Resto(const Segmento& s, Segmento& d, std::size_t i0) {
    if (m_bComparte) {
      d.datos = s.datos.Comparte();
    } else {
      try {
        if (d.datos.empty())
          EscribePocas(m_Pocas, s.datos.size(), m_n, d, i0);
        else
          d.datos.Recorta(i0);  // the piece may have written some of its pages
        m_Pocas.clear();
        CopiaDesde(s, d, i0);
      } catch (const std::bad_alloc&) {
        return;
      }
    }
    if (m_nFueraAlPrincipio > 0) Materializa(d);
    for (std::size_t w = i0 / 64; w < d.bits.size(); ++w)
      d.bits[w] = s.bits.empty() ? ~std::uint64_t{0} : s.bits[w];
    if (!d.bits.empty() && s.bits.empty() && d.nVentanas % 64)
      d.bits.back() = (std::uint64_t{1} << (d.nVentanas % 64)) - 1;
    d.datos.SetLimpieza(0);  // its bytes from i0 were not read now: no marks for it
    m_bValido = true;
  }

  // s's bytes from i0 (a piece's start) on, into d, the last piece's bytes past its windows
  // over the first ones; throws std::bad_alloc.
  void CopiaDesde(const Segmento& s, Segmento& d, std::size_t i0) {
    constexpr std::size_t P = Copia::kPaginaCopia;
    const std::size_t nBytes = s.datos.size();
    for (std::size_t o = i0; o < nBytes; o += P) {
      const std::size_t k = std::min(P, nBytes - o);
      const BYTE* p = s.datos.Lee(o, k, m_Pagina.data());
      if (o == i0 && m_bCola) {
        if (p != m_Pagina.data()) std::memcpy(m_Pagina.data(), p, k);
        std::memcpy(m_Pagina.data() + (m_iCola - o), m_Cola, m_n - 1);
        p = m_Pagina.data();
      }
      d.datos.Escribe(o, p, k);
    }
  }

  // Windows [i0, i0 + kVentanasPieza) of s, into d.
  void Pieza(const Segmento& s, Segmento& d, std::size_t i0) {
    const std::size_t nVentanas = std::min(kVentanasPieza, s.nVentanas - i0);
    const std::size_t nPalabras = (nVentanas + 63) / 64;
    const std::size_t nBytes = nVentanas + m_n - 1;
    m_nBytes = nBytes;
    // The old bytes, with room for loads of 8 bytes at every window where the copy has it.
    m_nAntes = std::min(s.datos.size() - i0, nVentanas + 72);
    const bool bPropio = !d.datos.empty();
    const bool bUltima = i0 + nVentanas == s.nVentanas;
    BYTE* const pAhora = m_Nuevos.data();
    const BYTE* const pAntes = s.datos.Lee(i0, m_nAntes, m_Antes.data());
    // The pages of d this piece writes: its windows', and up to the end for the last.
    const std::size_t nEscritos = bUltima ? nBytes : nVentanas;
    if (m_bMarcas)
      LeeConMarcas(s, i0, nBytes, pAntes, pAhora);
    else
      LeeAnotandoFallos(m_Proceso, s.qwBase + i0, nBytes, pAhora, m_Fallos);
    if (m_Parada.Debe(!m_Fallos.empty())) throw Detenida{};

    // Candidates of the piece, a word of 64 windows at a time.
    auto Candidatas = [&](std::size_t w) -> std::uint64_t {
      const std::size_t g = i0 / 64 + w;
      std::uint64_t q = s.bits.empty() ? ~std::uint64_t{0} : s.bits[g];
      if (w + 1 == nPalabras && nVentanas % 64) q &= (std::uint64_t{1} << (nVentanas % 64)) - 1;
      return q;
    };
    std::fill_n(m_Fuera.begin(), nPalabras, 0);
    bool bIguales = false;
    if (m_Fallos.empty()) {
      bIguales = m_bBytes && std::memcmp(pAntes, pAhora, nBytes) == 0;
      if (bIguales) {
        // Nothing changed: every window stays, or every one goes.
        if (m_Criterio.eForma != Forma::SinCambio)
          for (std::size_t w = 0; w < nPalabras; ++w) m_Fuera[w] = Candidatas(w);
      } else {
        for (std::size_t w = 0; w < nPalabras; ++w)
          m_Fuera[w] = Decide(w, Candidatas(w), pAntes, pAhora);
      }
    } else {
      // Windows touching bytes that could not be read: each is read on its own and decided
      // here, so that only those that cannot be read themselves are dropped.
      std::fill_n(m_Decididos.begin(), nPalabras, 0);
      UnaAUna(s.qwBase + i0, nVentanas, Candidatas, pAntes, pAhora);
      for (std::size_t w = 0; w < nPalabras; ++w)
        m_Fuera[w] |= Decide(w, Candidatas(w) & ~m_Decididos[w], pAntes, pAhora);
    }

    std::size_t nQuedan = 0;
    for (std::size_t w = 0; w < nPalabras; ++w)
      nQuedan += static_cast<std::size_t>(__builtin_popcountll(Candidatas(w) & ~m_Fuera[w]));
    const bool bQuedan = nQuedan > 0;
    // Those that stay keep their bytes as pairs while they are few, then in a copy of the
    // segment (the old one, shared, for "unchanged").
    if (bPropio) {
      d.datos.Escribe(i0, pAhora, nEscritos);
    } else if (bQuedan && !m_bComparte) {
      if (m_Pocas.size() + nQuedan <= kMaxPocas) {
        AnotaPocas(i0, nPalabras, Candidatas, pAhora);
      } else {
        EscribePocas(m_Pocas, s.datos.size(), m_n, d, i0);
        m_Pocas.clear();
        d.datos.Escribe(i0, pAhora, nEscritos);
      }
    }
    Aplica(d, i0, nVentanas, Candidatas);
    // Should the next piece fail, its first n - 1 bytes still go in for windows here.
    m_bCola = bQuedan && !bUltima && m_n > 1;
    if (m_bCola) {
      std::memcpy(m_Cola, pAhora + nVentanas, m_n - 1);
      m_iCola = i0 + nVentanas;
    }
  }

  // Reads bytes [i0, i0 + nBytes) of s into pAhora, but pages clean since s was read (and
  // read then) come from its old bytes pAntes; those go to m_SinLeer.
  void LeeConMarcas(const Segmento& s, std::size_t i0, std::size_t nBytes, const BYTE* pAntes,
                    BYTE* pAhora) {
    m_Fallos.clear();
    Fallos fallos;
    std::size_t o = 0;
    while (o < nBytes) {
      // A run of pages taken the same way.
      const auto Limpia = [&](std::size_t k) {
        const std::size_t iPagina = (i0 + k) / kTamPagina;
        return s.datos.Leida(iPagina) &&
               m_pLimpias->Cubre(s.qwBase + iPagina * kTamPagina, kTamPagina);
      };
      const bool bLimpia = Limpia(o);
      std::size_t f = o;
      while (f < nBytes && Limpia(f) == bLimpia) f = ((i0 + f) / kTamPagina + 1) * kTamPagina - i0;
      f = std::min(f, nBytes);
      if (bLimpia) {
        std::memcpy(pAhora + o, pAntes + o, f - o);
        for (std::size_t p = (i0 + o) / kTamPagina; p * kTamPagina < i0 + f; ++p)
          m_SinLeer[p / 64] |= std::uint64_t{1} << (p % 64);
      } else {
        LeeAnotandoFallos(m_Proceso, s.qwBase + i0 + o, f - o, pAhora + o, fallos);
        for (const auto& [a, b] : fallos) m_Fallos.emplace_back(o + a, o + b);
      }
      o = f;
    }
  }

  // Keeps the piece's windows that stay, with their bytes, as pairs (room reserved).
  template <class F>
  void AnotaPocas(std::size_t i0, std::size_t nPalabras, const F& candidatas, const BYTE* pAhora) {
    for (std::size_t w = 0; w < nPalabras; ++w) {
      std::uint64_t q = candidatas(w) & ~m_Fuera[w];
      while (q) {
        const std::size_t i = w * 64 + static_cast<std::size_t>(__builtin_ctzll(q));
        q &= q - 1;
        Poca p{static_cast<std::uint32_t>(i0 + i), 0};
        std::memcpy(&p.q, pAhora + i, m_n);
        m_Pocas.push_back(p);
      }
    }
  }

  // Windows of word w (candidates q) that fail the test.
  std::uint64_t Decide(std::size_t w, std::uint64_t q, const BYTE* pAntes, const BYTE* pAhora) {
    if (!q) return 0;
    const std::size_t b0 = w * 64;
    // Fast way: when none of the bytes of these 64 windows changed, all stay or all go.
    if (m_bBytes &&
        std::memcmp(pAntes + b0, pAhora + b0, std::min(64 + m_n - 1, m_nBytes - b0)) == 0)
      return m_Criterio.eForma == Forma::SinCambio ? 0 : q;
    // 8 bytes are loaded at each window: the old copy has room for that before its last
    // word, the small buffer everywhere.
    const bool bAntes8 = b0 + 64 + 7 <= m_nAntes;
    const BYTE* a = pAntes + b0;
    const BYTE* h = pAhora + b0;
    switch (m_P.eRapida) {
      case Prueba::Rapida::Valor:
        return q & ~PalabraValor(h);
      case Prueba::Rapida::Bytes:
        if (bAntes8) {
          const std::uint64_t iguales = PalabraIguales(a, h);
          return q & (m_Criterio.eForma == Forma::SinCambio ? ~iguales : iguales);
        }
        break;
      case Prueba::Rapida::Entero:
        if (bAntes8) return q & ~PalabraEnteros(a, h);
        break;
      case Prueba::Rapida::Intervalo:
        return q & ~m_pMascaraIntervalo(h, m_P.intervalo);
      case Prueba::Rapida::Ninguna:
        break;
    }
    std::uint64_t f = 0;
    while (q) {
      const unsigned k = static_cast<unsigned>(__builtin_ctzll(q));
      q &= q - 1;
      if (!m_Criterio.Cumple(a + k, h + k)) f |= std::uint64_t{1} << k;
    }
    return f;
  }

  // Windows of 64 whose bytes now equal the value.
  std::uint64_t PalabraValor(const BYTE* h) const {
    const BYTE b0 = static_cast<BYTE>(m_P.qwPatron), b1 = static_cast<BYTE>(m_P.qwPatron >> 8);
    std::uint64_t bits = 0;
    if (m_n == 1) {
      for (unsigned k = 0; k < 64; ++k) bits |= std::uint64_t{h[k] == b0} << k;
      return bits;
    }
    // Most words hold no place where the first two bytes match.
    unsigned bAlguna = 0;
    for (unsigned k = 0; k < 64; ++k) bAlguna |= (h[k] == b0) & (h[k + 1] == b1);
    if (!bAlguna) return 0;
    for (unsigned k = 0; k < 64; ++k)
      bits |= std::uint64_t{((Carga8(h + k) ^ m_P.qwPatron) & m_P.qwMascara) == 0} << k;
    return bits;
  }

  // Windows of 64 whose n bytes did not change.
  std::uint64_t PalabraIguales(const BYTE* a, const BYTE* h) const {
    std::uint64_t bits = 0;
    for (unsigned k = 0; k < 64; ++k)
      bits |= std::uint64_t{((Carga8(a + k) ^ Carga8(h + k)) & m_P.qwMascara) == 0} << k;
    return bits;
  }

  // Windows of 64 that pass an integer comparison.
  std::uint64_t PalabraEnteros(const BYTE* a, const BYTE* h) const {
    std::uint64_t bits = 0;
    for (unsigned k = 0; k < 64; ++k)
      bits |= std::uint64_t{m_P.Cumple(Carga8(a + k), Carga8(h + k))} << k;
    return bits;
  }

  template <class F>
  void UnaAUna(QWORD qwBase, std::size_t nVentanas, const F& candidatas, const BYTE* pAntes,
               BYTE* pAhora) {
    auto Procesa = [&] {
      m_Sueltas->Lee([&](std::size_t k, QWORD, const BYTE* pLeido) {
        const std::size_t i = m_Ventanas[k];
        m_Decididos[i / 64] |= std::uint64_t{1} << (i % 64);
        if (pLeido && m_Criterio.Cumple(pAntes + i, pLeido))
          std::memcpy(pAhora + i, pLeido, m_n);
        else
          m_Fuera[i / 64] |= std::uint64_t{1} << (i % 64);
      });
      m_Ventanas.clear();
    };
    for (const auto& [a, b] : m_Fallos) {
      const std::size_t i1 = std::min(b, nVentanas);
      for (std::size_t i = a + 1 >= m_n ? a + 1 - m_n : 0; i < i1; ++i) {
        if ((m_Decididos[i / 64] >> (i % 64) & 1) || !(candidatas(i / 64) >> (i % 64) & 1))
          continue;
        m_Ventanas.push_back(i);
        if (m_Sueltas->Anade(qwBase + i)) Procesa();
      }
    }
    Procesa();
  }

  // Gives d the piece's candidates less the windows in m_Fuera. While every window from
  // the segment's start has gone, or none has, no bit array is made.
  template <class F>
  void Aplica(Segmento& d, std::size_t i0, std::size_t nVentanas, const F& candidatas) {
    const std::size_t nPalabras = (nVentanas + 63) / 64;
    if (d.bits.empty()) {
      bool bNinguna = true, bTodas = true;
      for (std::size_t w = 0; w < nPalabras; ++w) {
        const std::uint64_t todas = w + 1 == nPalabras && nVentanas % 64
                                        ? (std::uint64_t{1} << (nVentanas % 64)) - 1
                                        : ~std::uint64_t{0};
        bNinguna &= m_Fuera[w] == 0;
        bTodas &= m_Fuera[w] == todas;
      }
      if (bNinguna) return;
      if (bTodas && m_nFueraAlPrincipio == i0) {
        m_nFueraAlPrincipio = i0 + nVentanas;
        return;
      }
      Materializa(d);
    }
    for (std::size_t w = 0; w < nPalabras; ++w) d.bits[i0 / 64 + w] = candidatas(w) & ~m_Fuera[w];
  }

  // Gives d its bit array from the spare, so that nothing throws here.
  void Materializa(Segmento& d) {
    if (d.bits.empty()) {
      d.bits.swap(m_Repuesto);
      d.TodasCandidatas();
    }
    for (std::size_t i = 0; i < m_nFueraAlPrincipio; i += 64) d.bits[i / 64] = 0;
    m_nFueraAlPrincipio = 0;
  }

  CProceso& m_Proceso;
  const CIntocadas* const m_pLimpias;    // pages clean since the last clear; null: no marks
  const std::uint64_t m_qwAntes;         // that clear
  const std::uint64_t m_qwNueva;         // the clear before this search's reads, or 0
  bool m_bMarcas = false;                // for the segment being compared
  std::vector<std::uint64_t> m_SinLeer;  // its pages taken without a read
  CParada& m_Parada;
  const Criterio& m_Criterio;
  const std::size_t m_n;
  std::mutex& m_Lotes;  // LeeVarios is not called on two threads at once
  const bool m_bBytes;
  const bool m_bComparte;  // "unchanged": the new store shares the old bytes
  const Prueba m_P;
  // Rango, Aproximado: their test of 64 windows.
  const FnMascaraIntervalo m_pMascaraIntervalo;
  std::size_t m_nFueraAlPrincipio = 0;  // windows [0, this) of the segment have gone
  std::size_t m_nBytes = 0;             // bytes of the piece
  std::size_t m_nAntes = 0;             // bytes of the old copy from the piece's start
  bool m_bValido = false;               // the segment compared last can stand
  BYTE m_Cola[8] = {};                  // the last piece's bytes past its windows
  std::size_t m_iCola = 0;              // where they go in the copy
  bool m_bCola = false;

  Bytes m_Nuevos;                      // the piece's bytes as read now (room for 8 past)
  Bytes m_Antes;                       // the piece's old bytes, where the copy has them apart
  Bytes m_Pagina;                      // a page put together
  std::vector<std::uint64_t> m_Fuera;  // windows of the piece that go
  std::vector<std::uint64_t> m_Decididos;
  std::vector<std::uint64_t> m_Repuesto;  // a segment's bit array, made in advance
  Fallos m_Fallos;
  std::unique_ptr<CSueltas> m_Sueltas;
  std::vector<std::size_t> m_Ventanas;  // of the reads in m_Sueltas
  std::vector<Poca> m_Pocas;            // of the segment, while it has no copy
};

}  // namespace

bool ComparaCopia(CProceso& proceso, const Criterio& criterio, CEncontradas& encontradas,
                  const ProgresoSiguiente& progreso, int nHilos, CParada& parada,
                  CEncontradas& antes, bool& bSinMarcas) {
  // The marks: the pages clean since the clear the copy was read after, then a new clear
  // before anything is read (a page written from then on is read next time).
  bSinMarcas = false;
  CIntocadas limpias;
  const CIntocadas* pLimpias = nullptr;
  std::uint64_t qwAntes = 0, qwNueva = 0;
  if (UsaMarcasLimpias() && encontradas.GetNumSegmentos() > 0) {
    try {
      qwAntes = proceso.GetLimpieza();
      const Segmento& s0 = encontradas.GetSegmento(0);
      const Segmento& s1 = encontradas.GetSegmento(encontradas.GetNumSegmentos() - 1);
      std::vector<TramoPaginas> tramos;
      if (qwAntes != 0 &&
          proceso.PaginasLimpias(
              s0.qwBase / kTamPagina * kTamPagina,
              (s1.qwBase + s1.datos.size() + kTamPagina - 1) / kTamPagina * kTamPagina, tramos)) {
        limpias = CIntocadas(std::move(tramos));
        if (!limpias.empty()) pLimpias = &limpias;
      }
    } catch (const std::bad_alloc&) {
      pLimpias = nullptr;
    }
    if (proceso.LimpiaMarcas())
      qwNueva = proceso.GetLimpieza();
    else
      bSinMarcas = true;
  }
  CEncontradas nueva;
  std::vector<char> hechos;  // segments whose new form stands
  std::vector<std::vector<Poca>> pocas;
  try {
    nueva.SegmentosVaciosDe(encontradas);
    hechos.assign(encontradas.GetNumSegmentos(), 0);
    pocas.resize(encontradas.GetNumSegmentos());
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::atomic<std::size_t> siguiente{0}, nHechos{0}, nQuedan{0};
  std::atomic<bool> bParar{false};
  std::mutex lotes;
  if (encontradas.GetNumSegmentos() < 2) nHilos = 1;
  const CEncontradas& vieja = encontradas;
  EnHilos(HilosValidos(nHilos), [&](int t) {
    CComparadorCopia comparador(proceso, criterio, lotes, parada, pLimpias, qwAntes, qwNueva);
    for (;;) {
      if (bParar.load(std::memory_order_relaxed) || parada.Debe()) break;
      const std::size_t iSegmento = siguiente.fetch_add(1);
      if (iSegmento >= vieja.GetNumSegmentos()) break;
      const Segmento& s = vieja.GetSegmento(iSegmento);
      Segmento& d = nueva.GetSegmento(iSegmento);
      bool bCompleto = true;
      try {
        comparador.ReservaParaSegmento();  // a new spare when the last one was used
        comparador.ComparaSegmento(s, d, pocas[iSegmento]);
      } catch (const std::bad_alloc&) {
        bCompleto = false;
      } catch (const Detenida&) {
        break;
      }
      hechos[iSegmento] = bCompleto || comparador.DestinoValido();
      std::size_t nCuenta = s.nCuenta;
      if (hechos[iSegmento]) {
        d.Recuenta();
        d.datos.Cierra();
        // Its memory goes back here, on the threads, rather than in the recount.
        if (d.nCuenta == 0) d.Vacia();
        nCuenta = d.nCuenta;
      }
      nHechos += s.nCuenta;
      nQuedan += nCuenta;
      if (t == 0 && progreso) progreso(nHechos.load(), nQuedan.load());
      if (!bCompleto) {
        bParar = true;
        break;
      }
    }
  });
  if (parada.Motivo() != EstadoBusqueda::Completa) return true;  // the old store stays
  // Every segment left with few candidates: they become a list at once.
  const int n = criterio.nTamano;
  bool bLista = true;
  for (std::size_t i = 0; i < hechos.size() && bLista; ++i) {
    const Segmento& d = nueva.GetSegmento(i);
    bLista = hechos[i] && (d.nCuenta == 0 || d.datos.empty());
  }
  if (bLista) {
    try {
      CEncontradas lista;
      lista.Reinicia(encontradas.GetTipo(), encontradas.GetInvertir());
      std::vector<std::uint64_t> previos;
      for (std::size_t i = 0; i < hechos.size(); ++i)
        for (const Poca& p : pocas[i]) {
          if (!lista.Anade(nueva.GetSegmento(i).qwBase + p.i)) throw std::bad_alloc();
          previos.push_back(p.q);
        }
      lista.TomaPrevios(std::move(previos));
      antes = std::move(encontradas);
      encontradas = std::move(lista);
      return true;
    } catch (const std::bad_alloc&) {
    }
  }
  // Otherwise the segments with pairs get their copies; those that cannot, and those not
  // done when memory ran out, keep their candidates and bytes, moved from the old store,
  // which can then no longer be kept.
  for (std::size_t i = 0; i < hechos.size(); ++i) {
    if (!hechos[i] || pocas[i].empty()) continue;
    try {
      const std::size_t nBytes = encontradas.GetSegmento(i).datos.size();
      EscribePocas(pocas[i], nBytes, static_cast<std::size_t>(n), nueva.GetSegmento(i), nBytes);
      nueva.GetSegmento(i).datos.Cierra();
    } catch (const std::bad_alloc&) {
      hechos[i] = false;
      bParar = true;
    }
    std::vector<Poca>().swap(pocas[i]);
  }
  for (std::size_t i = 0; i < hechos.size(); ++i)
    if (!hechos[i]) nueva.GetSegmento(i) = std::move(encontradas.GetSegmento(i));
  nueva.RecuentaSegmentos();
  antes = std::move(encontradas);
  encontradas = std::move(nueva);
  return !bParar.load();
}
