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
void* MapeaBytes(std::size_t nBytes);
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
// bytes hands the old ones on). Allocated as CMapeado does; not initialised.
class Copia {
 public:
  Copia() = default;
  Copia(Copia&&) noexcept = default;
  Copia& operator=(Copia&&) noexcept = default;
  Copia(const Copia&) = delete;
  Copia& operator=(const Copia&) = delete;
  ~Copia() = default;

  // Drops what it held and gets nBytes new ones to fill; throws std::bad_alloc.
  void Crea(std::size_t nBytes);
  // Another holder of the same bytes.
  Copia Comparte() const noexcept { return Copia(m_p, m_nBytes); }
  // Drops what it held.
  void Libera() noexcept { *this = Copia(); }

  std::size_t size() const { return m_nBytes; }
  bool empty() const { return m_nBytes == 0; }
  const BYTE* data() const { return m_p.get(); }
  // For filling, before it is shared.
  BYTE* data() { return m_p.get(); }
  // Its share of the bytes: all of them, divided among the holders.
  std::size_t GetBytes() const {
    const long nHolders = m_p.use_count();
    return nHolders > 1 ? m_nBytes / static_cast<std::size_t>(nHolders) : m_nBytes;
  }

 private:
  Copia(std::shared_ptr<BYTE[]> p, std::size_t nBytes) : m_p(std::move(p)), m_nBytes(nBytes) {}
  std::shared_ptr<BYTE[]> m_p;
  std::size_t m_nBytes = 0;
};
