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
using Copia = std::vector<BYTE, CMapeado<BYTE>>;
