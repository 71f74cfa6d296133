#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/types.h"

// Memory for the engine's buffers and copies of target memory.

// Allocator whose resize leaves new bytes uninitialised (they are read into at once).
template <class T>
struct CSinIniciar : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = CSinIniciar<U>;
  };
  CSinIniciar() = default;
  template <class U>
  CSinIniciar(const CSinIniciar<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using Bytes = std::vector<BYTE, CSinIniciar<BYTE>>;

// Allocator for large copies of memory: allocations of 1 MiB or more are mapped on their own
// and faulted in at once, far cheaper than page by page on first touch; when the system
// cannot provide their pages, allocating throws std::bad_alloc. Elements are not
// initialised.
// From 2 MiB on they lie in huge pages where the system has them.
void* MapeaBytes(std::size_t nBytes);
// As MapeaBytes, but the pages come on first touch: for arrays that may stay mostly unused.
void* MapeaSinPoblar(std::size_t nBytes);
// Frees what either gave, with the same nBytes.
void LiberaBytes(void* p, std::size_t nBytes) noexcept;

template <class T>
struct CMapeado : CSinIniciar<T> {
  template <class U>
  struct rebind {
    using other = CMapeado<U>;
  };
  CMapeado() = default;
  template <class U>
  CMapeado(const CMapeado<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(MapeaBytes(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { LiberaBytes(p, n * sizeof(T)); }
};
// Bytes of a copy of memory, filled once when made and only read after that, so that
// stores can share them instead of copying (a next search whose candidates kept their
// bytes hands the old ones on). Kept by pages of kPaginaCopia bytes from its start: a page
// whose bytes are all zero (the target never touched it, or holds zeros there) is only a
// mark in the page table; the others lie in blocks of kPaginasBloque pages taken from a
// reserve of such blocks (see VaciaReservaCopias).
class Copia {
 public:
  static constexpr std::size_t kPaginaCopia = 4096;
  static constexpr std::size_t kPaginasBloque = 512;  // a huge page
  static constexpr std::size_t kBytesBloque = kPaginaCopia * kPaginasBloque;

  Copia() = default;
  Copia(Copia&&) noexcept = default;
  Copia& operator=(Copia&&) noexcept = default;
  Copia(const Copia&) = delete;
  Copia& operator=(const Copia&) = delete;
  ~Copia() = default;

  // Drops what it held and becomes nBytes of zeros, to be written; throws std::bad_alloc.
  void Crea(std::size_t nBytes);
  // Another holder of the same bytes.
  Copia Comparte() const noexcept { return Copia(m_p); }
  // Drops what it held.
  void Libera() noexcept { m_p.reset(); }

  std::size_t size() const { return m_p ? m_p->nBytes : 0; }
  bool empty() const { return size() == 0; }

  // Writing, before it is shared: bytes [desde, desde + n) from p, desde a multiple of
  // kPaginaCopia and desde + n one too or the end. Pages are written in ascending order and
  // at most once; those never written hold zeros. Throws std::bad_alloc (the pages written
  // before stay).
  void Escribe(std::size_t desde, const BYTE* p, std::size_t n);
  // Written to the end: the last block gives back the pages it did not need.
  void Cierra() noexcept;
  // Forgets the pages written from desde (a multiple of kPaginaCopia) on: they may be
  // written again.
  void Recorta(std::size_t desde);

  // Bytes [desde, desde + n) (within size()): straight from the copy when they lie in
  // pages held one after another, else put together in pBuffer (room for n bytes).
  const BYTE* Lee(std::size_t desde, std::size_t n, BYTE* pBuffer) const;
  // The byte at i.
  BYTE At(std::size_t i) const;

  // Clean marks (CProceso::GetLimpieza): the clear after which this holder's pages were
  // read, 0 for none, and the pages (counted from its start) that were taken from an older
  // copy instead, whose marks cannot be trusted next time (a write between reading the
  // marks and clearing them leaves no mark).
  void SetLimpieza(std::uint64_t qwLimpieza, std::vector<std::uint64_t> sinLeer = {}) {
    m_qwLimpieza = qwLimpieza;
    m_SinLeer = std::move(sinLeer);
  }
  std::uint64_t GetLimpieza() const { return m_qwLimpieza; }
  bool Leida(std::size_t iPagina) const {
    return iPagina / 64 >= m_SinLeer.size() || !(m_SinLeer[iPagina / 64] >> (iPagina % 64) & 1);
  }

  // Its share of the memory held: the blocks and the page table, divided among the holders.
  std::size_t GetBytes() const;
  // Pages holding bytes (the others are zeros).
  std::size_t GetPaginasGuardadas() const { return m_p ? m_p->nUsadas : 0; }

 private:
  struct Paginas {
    std::size_t nBytes = 0;
    // Per page: 0 for zeros, else 1 + its place among the pages held.
    std::vector<std::uint32_t> indice;
    std::vector<BYTE*> bloques;
    std::size_t nCapacidadUltimo = 0;  // pages of the last block
    bool bUltimoMapeado = false;       // the last block came from the reserve
    std::size_t nUsadas = 0;
    Paginas() = default;
    Paginas(const Paginas&) = delete;
    Paginas& operator=(const Paginas&) = delete;
    ~Paginas();
  };
  explicit Copia(std::shared_ptr<Paginas> p) : m_p(std::move(p)) {}
  const BYTE* Pagina(std::uint32_t nIndice) const {
    const std::size_t k = nIndice - 1;
    return m_p->bloques[k / kPaginasBloque] + k % kPaginasBloque * kPaginaCopia;
  }
  std::shared_ptr<Paginas> m_p;
  std::uint64_t m_qwLimpieza = 0;
  std::vector<std::uint64_t> m_SinLeer;
};

// The blocks of copies that were given back are kept for the next copies (up to a sixteenth
// of the physical memory, at most 1 GiB), whose pages are then already in place: first
// writes into fresh pages cost far more than the copy itself on some systems. This gives
// them back to the system.
void VaciaReservaCopias() noexcept;
// Bytes kept by the reserve.
std::size_t GetBytesReservaCopias() noexcept;
