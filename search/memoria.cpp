#include "search/memoria.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t kMapeado = std::size_t{1} << 20;  // smaller allocations come from new
constexpr std::size_t kEnorme = std::size_t{2} << 20;   // a huge page

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Mapped lengths: whole pages, whole huge pages from one huge page on.
std::size_t LongitudMapa(std::size_t n) {
  const std::size_t nUnidad =
      n >= kEnorme ? kEnorme : static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (n + nUnidad - 1) / nUnidad * nUnidad;
}

// nLongitud bytes (from LongitudMapa) mapped on their own. From a huge page on they start on
// a huge page's boundary and ask for huge pages: first writes into fresh small pages cost far
// more than the writes themselves on some systems, and a system without huge pages gives
// small ones, slower and the same. bPoblar: faulted in at once.
void* Mapea(std::size_t nLongitud, bool bPoblar) {
  const bool bEnorme = nLongitud >= kEnorme;
  if (nLongitud > SIZE_MAX - kEnorme) throw std::bad_alloc();
  const std::size_t nMapa = bEnorme ? nLongitud + kEnorme : nLongitud;
  void* p = ::mmap(nullptr, nMapa, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  if (bEnorme) {
    // Mapped one huge page longer, then cut to start on a huge page's boundary.
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t b = (a + kEnorme - 1) & ~std::uintptr_t{kEnorme - 1};
    if (b > a) ::munmap(p, b - a);
    ::munmap(reinterpret_cast<void*>(b + nLongitud), a + kEnorme - b);  // never empty
    p = reinterpret_cast<void*>(b);
    ::madvise(p, nLongitud, MADV_HUGEPAGE);
  }
  // Older kernels refuse to populate (EINVAL): pages then come on first touch. Any other
  // failure means the memory is not there.
  if (bPoblar && ::madvise(p, nLongitud, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
    ::munmap(p, nLongitud);
    throw std::bad_alloc();
  }
  return p;
}

}  // namespace

void* MapeaBytes(std::size_t n) {
  if (n < kMapeado) return ::operator new(n);
  return Mapea(LongitudMapa(n), true);
}

void* MapeaSinPoblar(std::size_t n) {
  if (n < kMapeado) return ::operator new(n);
  return Mapea(LongitudMapa(n), false);
}

void LiberaBytes(void* p, std::size_t n) noexcept {
  if (n < kMapeado)
    ::operator delete(p);
  else
    ::munmap(p, LongitudMapa(n));
}

namespace {

// The reserve of blocks given back by copies.
class CReservaCopias {
 public:
  static CReservaCopias& Una() {
    static CReservaCopias reserva;
    return reserva;
  }
  // A block of Copia::kBytesBloque; throws std::bad_alloc.
  BYTE* Toma() {
    {
      std::lock_guard<std::mutex> cerrojo(m_m);
      if (!m_Libres.empty()) {
        BYTE* p = m_Libres.back();
        m_Libres.pop_back();
        return p;
      }
    }
    static_assert(Copia::kBytesBloque == kEnorme);
    return static_cast<BYTE*>(Mapea(Copia::kBytesBloque, true));
  }
  void Devuelve(BYTE* p) noexcept {
    {
      std::lock_guard<std::mutex> cerrojo(m_m);
      if ((m_Libres.size() + 1) * Copia::kBytesBloque <= m_nTope &&
          m_Libres.size() < m_Libres.capacity()) {
        m_Libres.push_back(p);
        return;
      }
    }
    ::munmap(p, Copia::kBytesBloque);
  }
  void Vacia() noexcept {
    std::vector<BYTE*> libres;
    {
      std::lock_guard<std::mutex> cerrojo(m_m);
      libres.swap(m_Libres);
      m_Libres.reserve(libres.capacity());
    }
    for (BYTE* p : libres) ::munmap(p, Copia::kBytesBloque);
  }
  std::size_t GetBytes() noexcept {
    std::lock_guard<std::mutex> cerrojo(m_m);
    return m_Libres.size() * Copia::kBytesBloque;
  }

 private:
  CReservaCopias() {
    const long nPaginas = ::sysconf(_SC_PHYS_PAGES), nPagina = ::sysconf(_SC_PAGESIZE);
    const std::size_t nFisica = nPaginas > 0 && nPagina > 0 ? static_cast<std::size_t>(nPaginas) *
                                                                  static_cast<std::size_t>(nPagina)
                                                            : 0;
    m_nTope = std::min<std::size_t>(nFisica / 16, std::size_t{1} << 30);
    // Room for every block it may keep, so that giving one back never allocates.
    m_Libres.reserve(m_nTope / Copia::kBytesBloque);
  }
  std::mutex m_m;
  std::vector<BYTE*> m_Libres;
  std::size_t m_nTope = 0;
};

bool EsCero(const BYTE* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t q[8];
    std::memcpy(q, p + i, sizeof q);
    if ((q[0] | q[1] | q[2] | q[3] | q[4] | q[5] | q[6] | q[7]) != 0) return false;
  }
  for (; i < n; ++i)
    if (p[i]) return false;
  return true;
}

}  // namespace

void VaciaReservaCopias() noexcept { CReservaCopias::Una().Vacia(); }
std::size_t GetBytesReservaCopias() noexcept { return CReservaCopias::Una().GetBytes(); }

namespace {

// Gives back a block of nPaginas pages: one of the reserve's (bMapeado; cut down to fewer
// pages by Cierra), or one of its own.
void LiberaBloque(BYTE* p, std::size_t nPaginas, bool bMapeado) noexcept {
  if (!bMapeado)
    std::free(p);
  else if (nPaginas == Copia::kPaginasBloque)
    CReservaCopias::Una().Devuelve(p);
  else
    ::munmap(p, nPaginas * Copia::kPaginaCopia);
}

}  // namespace

Copia::Paginas::~Paginas() {
  for (std::size_t b = 0; b < bloques.size(); ++b) {
    if (b + 1 < bloques.size())
      CReservaCopias::Una().Devuelve(bloques[b]);
    else
      LiberaBloque(bloques[b], nCapacidadUltimo, bUltimoMapeado);
  }
}

void Copia::Cierra() noexcept {
  if (!m_p || m_p->bloques.empty()) return;
  Paginas& c = *m_p;
  const std::size_t nEnUltimo = c.nUsadas - (c.bloques.size() - 1) * kPaginasBloque;
  if (nEnUltimo == 0 || nEnUltimo == c.nCapacidadUltimo) return;
  if (c.bUltimoMapeado) {
    ::munmap(c.bloques.back() + nEnUltimo * kPaginaCopia,
             (c.nCapacidadUltimo - nEnUltimo) * kPaginaCopia);
  } else {
    void* p = std::realloc(c.bloques.back(), nEnUltimo * kPaginaCopia);
    if (!p) return;  // it keeps the bigger block
    c.bloques.back() = static_cast<BYTE*>(p);
  }
  c.nCapacidadUltimo = nEnUltimo;
}

void Copia::Crea(std::size_t nBytes) {
  Libera();
  if (nBytes == 0) return;
  auto p = std::make_shared<Paginas>();
  p->nBytes = nBytes;
  p->indice.assign((nBytes + kPaginaCopia - 1) / kPaginaCopia, 0);
  m_p = std::move(p);
}

void Copia::Escribe(std::size_t desde, const BYTE* p, std::size_t n) {
  Paginas& c = *m_p;
  const std::size_t nPaginas = c.indice.size();
  for (std::size_t o = 0; o < n; o += kPaginaCopia) {
    const std::size_t iPagina = (desde + o) / kPaginaCopia;
    const std::size_t k = std::min(kPaginaCopia, n - o);
    if (EsCero(p + o, k)) continue;
    const std::size_t nCapacidad =
        c.bloques.empty() ? 0 : (c.bloques.size() - 1) * kPaginasBloque + c.nCapacidadUltimo;
    if (c.nUsadas == nCapacidad) {
      // Blocks of the reserve, but a block of its own for the last pages of a small copy,
      // as many as there are pages left to write; a small last block that has to take more
      // (pages written again after Recorta) moves to a bigger one.
      const bool bCrece = !c.bloques.empty() && c.nCapacidadUltimo < kPaginasBloque;
      const std::size_t nEnUltimo = bCrece ? c.nCapacidadUltimo : 0;
      const std::size_t nPaginasBloque = std::min(kPaginasBloque, nEnUltimo + (nPaginas - iPagina));
      const bool bMapeado = nPaginasBloque == kPaginasBloque;
      BYTE* pBloque = bMapeado ? CReservaCopias::Una().Toma()
                               : static_cast<BYTE*>(std::malloc(nPaginasBloque * kPaginaCopia));
      if (!pBloque) throw std::bad_alloc();
      if (bCrece) {
        std::memcpy(pBloque, c.bloques.back(), nEnUltimo * kPaginaCopia);
        LiberaBloque(c.bloques.back(), c.nCapacidadUltimo, c.bUltimoMapeado);
        c.bloques.back() = pBloque;
      } else {
        try {
          c.bloques.push_back(pBloque);
        } catch (const std::bad_alloc&) {
          LiberaBloque(pBloque, nPaginasBloque, bMapeado);
          throw;
        }
      }
      c.nCapacidadUltimo = nPaginasBloque;
      c.bUltimoMapeado = bMapeado;
    }
    BYTE* pDestino =
        c.bloques[c.nUsadas / kPaginasBloque] + c.nUsadas % kPaginasBloque * kPaginaCopia;
    std::memcpy(pDestino, p + o, k);
    if (k < kPaginaCopia) std::memset(pDestino + k, 0, kPaginaCopia - k);
    c.indice[iPagina] = static_cast<std::uint32_t>(++c.nUsadas);
  }
}

void Copia::Recorta(std::size_t desde) {
  Paginas& c = *m_p;
  for (std::size_t p = desde / kPaginaCopia; p < c.indice.size(); ++p) {
    if (c.indice[p] != 0) c.nUsadas = std::min<std::size_t>(c.nUsadas, c.indice[p] - 1);
    c.indice[p] = 0;
  }
}

const BYTE* Copia::Lee(std::size_t desde, std::size_t n, BYTE* pBuffer) const {
  if (n == 0) return pBuffer;
  const Paginas& c = *m_p;
  const std::size_t p0 = desde / kPaginaCopia, p1 = (desde + n - 1) / kPaginaCopia;
  const std::uint32_t i0 = c.indice[p0], i1 = c.indice[p1];
  // Pages held one after another in one block: every page between them is held too.
  if (i0 != 0 && i1 != 0 && i1 - i0 == p1 - p0 &&
      (i0 - 1) / kPaginasBloque == (i1 - 1) / kPaginasBloque)
    return Pagina(i0) + desde % kPaginaCopia;
  for (std::size_t o = 0; o < n;) {
    const std::size_t q = desde + o;
    const std::size_t k = std::min(n - o, kPaginaCopia - q % kPaginaCopia);
    const std::uint32_t i = c.indice[q / kPaginaCopia];
    if (i == 0)
      std::memset(pBuffer + o, 0, k);
    else
      std::memcpy(pBuffer + o, Pagina(i) + q % kPaginaCopia, k);
    o += k;
  }
  return pBuffer;
}

BYTE Copia::At(std::size_t i) const {
  const std::uint32_t k = m_p->indice[i / kPaginaCopia];
  return k == 0 ? BYTE{0} : Pagina(k)[i % kPaginaCopia];
}

std::size_t Copia::GetBytes() const {
  if (!m_p) return 0;
  const Paginas& c = *m_p;
  std::size_t n =
      c.indice.capacity() * sizeof(std::uint32_t) + c.bloques.capacity() * sizeof(BYTE*);
  if (!c.bloques.empty())
    n += ((c.bloques.size() - 1) * kPaginasBloque + c.nCapacidadUltimo) * kPaginaCopia;
  const long nHolders = m_p.use_count();
  return nHolders > 1 ? n / static_cast<std::size_t>(nHolders) : n;
}
