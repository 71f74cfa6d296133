#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "model/types.h"
#include "process/services.h"

// How the next searches read the target: reads that cover nearby candidates, batches of
// single reads, and reads that note which bytes failed.

inline constexpr std::size_t kMaxLectura = 256 << 10;  // bytes of one read covering candidates
inline constexpr std::uint64_t kHueco = 2048;          // largest gap read through

// The candidates are offsets in one zone (a block's array).

// End of the candidates from i that one read covers: each at most kHueco bytes after the
// one before, none beyond qwLimite. Time in proportion to the candidates covered, in any
// order of addresses.
inline std::size_t FinDeLectura(const DWORD* p, std::size_t i, std::size_t iFin,
                                std::uint64_t qwLimite) {
  // Fast way for dense candidates: the bound by binary search, then the gaps 64 at a time
  // (a 64-bit difference also catches a smaller offset, and none wraps past the zone).
  const std::size_t h = static_cast<std::size_t>(
      std::upper_bound(p + i + 1, p + std::min(iFin, i + kMaxLectura), qwLimite,
                       [](std::uint64_t q, DWORD dw) { return q < dw; }) -
      p);
  std::size_t c = i + 1;
  for (; c < h; c += 64) {
    DWORD dwMal = 0;
    for (std::size_t j = c; j < std::min(h, c + 64); ++j)
      dwMal |= (std::uint64_t{p[j]} - p[j - 1] > kHueco);
    if (dwMal) break;
  }
  if (h > i + 1 && c >= h && p[h - 1] <= qwLimite) return h;
  std::size_t j = i + 1;
  while (j < iFin && std::uint64_t{p[j]} - p[j - 1] <= kHueco && p[j] <= qwLimite) ++j;
  return j;
}

// End of the candidates from i that one read covers, for addresses in ascending order:
// all up to qwLimite when they are kHueco bytes apart or closer on average, else as
// FinDeLectura.
inline std::size_t FinDeLecturaAscendente(const DWORD* p, std::size_t i, std::size_t iFin,
                                          std::uint64_t qwLimite) {
  const DWORD* pFin = p + std::min(iFin, i + kMaxLectura);
  const std::size_t h =
      static_cast<std::size_t>(std::upper_bound(p + i + 1, pFin, qwLimite,
                                                [](std::uint64_t q, DWORD dw) { return q < dw; }) -
                               p);
  if (h > i + 1 && p[h - 1] <= qwLimite && p[h - 1] > p[i] &&
      std::uint64_t{p[h - 1]} - p[i] <= (h - 1 - i) * kHueco)
    return h;
  return FinDeLectura(p, i, iFin, qwLimite);
}

// Reads of n bytes at single addresses, in batches through LeeVarios (which runs on one
// thread at a time: under lotes). Each read lands in 8 bytes zeroed first.
class CSueltas {
 public:
  static constexpr std::size_t kLote = 1024;

  // Throws std::bad_alloc.
  CSueltas(CProceso& proceso, std::mutex& lotes, std::size_t n)
      : m_Proceso(proceso), m_Lotes(lotes), m_n(n), m_Leidos(kLote) {
    m_Solicitudes.reserve(kLote);
  }

  // Adds the read of qw; true when the batch is full (Lee then).
  bool Anade(QWORD qw) {
    const std::size_t k = m_Solicitudes.size();
    m_Leidos[k] = 0;
    m_Solicitudes.push_back({qw, &m_Leidos[k], m_n, false});
    return m_Solicitudes.size() == kLote;
  }

  // Reads the batch, then f(k, qw, pBytes) for each in order (pBytes null when it could
  // not be read, else 8 bytes); empties it.
  template <class F>
  void Lee(F f) {
    if (m_Solicitudes.empty()) return;
    {
      std::lock_guard<std::mutex> cerrojo(m_Lotes);
      m_Proceso.LeeVarios(m_Solicitudes.data(), m_Solicitudes.size());
    }
    for (std::size_t k = 0; k < m_Solicitudes.size(); ++k)
      f(k, m_Solicitudes[k].dwDireccion,
        m_Solicitudes[k].bOk ? reinterpret_cast<const BYTE*>(&m_Leidos[k]) : nullptr);
    m_Solicitudes.clear();
  }

 private:
  CProceso& m_Proceso;
  std::mutex& m_Lotes;
  const std::size_t m_n;
  std::vector<std::uint64_t> m_Leidos;
  std::vector<SolicitudLectura> m_Solicitudes;
};

// Byte ranges [first, second) of a read that could not be read.
using Fallos = std::vector<std::pair<std::size_t, std::size_t>>;

// Reads after a failed whole read: one page each.
inline constexpr std::size_t kPagina = 4096;

// Reads nBytes at qwBase into pDestino; the byte ranges that could not be read go to
// fallos. The whole at once, else page by page.
void LeeAnotandoFallos(CProceso& proceso, QWORD qwBase, std::size_t nBytes, BYTE* pDestino,
                       Fallos& fallos);
// The same a piece at a time through intermedio (kPiezaIntermedia bytes, allocated when
// empty; may throw std::bad_alloc), the pieces copied on to pDestino from here: the
// program touches the new pages, not the system. Where a guest's pages are mapped for the
// program on first touch (paravirtual machines), the system's writes leave that cost to
// the first comparison that reads the copy, about as much as the whole read again.
inline constexpr std::size_t kPiezaIntermedia = std::size_t{256} << 10;
void LeeAnotandoFallos(CProceso& proceso, QWORD qwBase, std::size_t nBytes, BYTE* pDestino,
                       Fallos& fallos, std::vector<BYTE>& intermedio);
