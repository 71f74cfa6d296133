#pragma once

#include <algorithm>
#include <atomic>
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

// The stretches of a target's pages that hold zeros without a read (never written, as its
// page map tells), in ascending order.
class CIntocadas {
 public:
  CIntocadas() = default;
  explicit CIntocadas(std::vector<TramoPaginas> tramos) : m_Tramos(std::move(tramos)) {}
  bool empty() const { return m_Tramos.empty(); }
  const std::vector<TramoPaginas>& Tramos() const { return m_Tramos; }
  // Whether [qw, qw + n) lies whole in untouched pages (n > 0).
  bool Cubre(QWORD qw, std::size_t n) const {
    const auto it = Primero(qw);
    return it != m_Tramos.end() && it->qwInicio <= qw && n <= it->qwFin - qw;
  }
  // For [qw, qw + n) (n > 0): true with qwHasta the end of the stretch that holds it whole;
  // else false with qwHasta the start of the first stretch above qw (~0 when none).
  bool Localiza(QWORD qw, std::size_t n, QWORD& qwHasta) const {
    auto it = Primero(qw);
    if (it != m_Tramos.end() && it->qwInicio <= qw) {
      if (n <= it->qwFin - qw) {
        qwHasta = it->qwFin;
        return true;
      }
      ++it;
    }
    qwHasta = it == m_Tramos.end() ? ~QWORD{0} : it->qwInicio;
    return false;
  }
  // f(qwDesde, qwHasta, bIntocada) for the pieces of [qw, qw + n), in address order.
  template <class F>
  void Piezas(QWORD qw, std::size_t n, F f) const {
    const QWORD qwFin = qw + n;
    for (auto it = Primero(qw); qw < qwFin; ++it) {
      if (it == m_Tramos.end() || it->qwInicio >= qwFin) {
        f(qw, qwFin, false);
        return;
      }
      if (it->qwInicio > qw) f(qw, it->qwInicio, false);
      const QWORD qwHasta = std::min(it->qwFin, qwFin);
      f(std::max(it->qwInicio, qw), qwHasta, true);
      qw = qwHasta;
    }
  }

 private:
  // The first stretch that ends after qw.
  std::vector<TramoPaginas>::const_iterator Primero(QWORD qw) const {
    return std::upper_bound(m_Tramos.begin(), m_Tramos.end(), qw,
                            [](QWORD q, const TramoPaginas& t) { return q < t.qwFin; });
  }
  std::vector<TramoPaginas> m_Tramos;
};

// A target read with its page map: the pages it never wrote come as zeros without a read,
// so a search neither makes it commit them nor spends time on them. Everything else goes
// to the target as it is. The map is asked once, when made; reads may run on several
// threads at once.
class CLecturaConMapa : public CProceso {
 public:
  // Asks for the map of the pages that hold [qwDesde, qwHasta) unless the range is empty or
  // the page map is turned off (UsaMapaDePaginas). May throw std::bad_alloc.
  CLecturaConMapa(CProceso& proceso, QWORD qwDesde, QWORD qwHasta);

  // The map was asked for and could not be read: every page is read.
  bool SinMapa() const { return m_bSinMapa; }
  const CIntocadas& Intocadas() const { return m_Intocadas; }
  // Pages given as zeros without a read so far.
  std::uint64_t GetBytesSinLeer() const { return m_qwSinLeer.load(std::memory_order_relaxed); }

  Vista GetVista() const override { return m_Proceso.GetVista(); }
  std::size_t VirtualQueryEx(DWORD dw, MEMORY_BASIC_INFORMATION* pInfo) override {
    return m_Proceso.VirtualQueryEx(dw, pInfo);
  }
  std::size_t VirtualQueryEx64(QWORD qw, MEMORY_BASIC_INFORMATION64* pInfo) override {
    return m_Proceso.VirtualQueryEx64(qw, pInfo);
  }
  bool ReadProcessMemory(QWORD qw, void* pDestino, std::size_t nBytes) override;
  void LeeVarios(SolicitudLectura* pSolicitudes, std::size_t nSolicitudes) override;
  bool WriteProcessMemory(QWORD qw, const void* pOrigen, std::size_t nBytes) override {
    return m_Proceso.WriteProcessMemory(qw, pOrigen, nBytes);
  }
  void EscribeVarios(SolicitudEscritura* pSolicitudes, std::size_t nSolicitudes) override {
    m_Proceso.EscribeVarios(pSolicitudes, nSolicitudes);
  }
  bool VirtualProtectEx(QWORD a, QWORD b, DWORD c, DWORD* d) override {
    return m_Proceso.VirtualProtectEx(a, b, c, d);
  }
  bool Termino() override { return m_Proceso.Termino(); }
  bool PaginasIntocadas(QWORD a, QWORD b, std::vector<TramoPaginas>& v) override {
    return m_Proceso.PaginasIntocadas(a, b, v);
  }
  // Clears the target's marks, then asks for the map again: a page first written after the
  // map was read and before the clear would stay clean while the map called it untouched.
  // Not while reads run.
  bool LimpiaMarcas() override;
  bool PaginasLimpias(QWORD a, QWORD b, std::vector<TramoPaginas>& v) override {
    return m_Proceso.PaginasLimpias(a, b, v);
  }
  std::uint64_t GetLimpieza() override { return m_Proceso.GetLimpieza(); }

 private:
  // Asks for the map of [m_qwInicio, m_qwFin).
  void PideMapa();

  CProceso& m_Proceso;
  QWORD m_qwInicio = 0, m_qwFin = 0;  // pages the map covers; empty when it was not asked
  CIntocadas m_Intocadas;
  bool m_bSinMapa = false;
  std::atomic<std::uint64_t> m_qwSinLeer{0};
  // LeeVarios's requests passed on; it never runs on two threads at once.
  std::vector<SolicitudLectura> m_Resto;
  std::vector<std::size_t> m_Indices;
};
