#include "search/memoria.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::size_t kMapeado = std::size_t{1} << 20;  // smaller allocations come from new

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

std::size_t LongitudMapa(std::size_t n) {
  const std::size_t nPagina = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (n + nPagina - 1) / nPagina * nPagina;
}

}  // namespace

void* MapeaBytes(std::size_t n) {
  if (n < kMapeado) return ::operator new(n);
  const std::size_t nLongitud = LongitudMapa(n);
  void* p = ::mmap(nullptr, nLongitud, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Older kernels refuse the advice (EINVAL): pages then come on first touch. Any other
  // failure means the memory is not there.
  if (::madvise(p, nLongitud, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
    ::munmap(p, nLongitud);
    throw std::bad_alloc();
  }
  return p;
}

void LiberaBytes(void* p, std::size_t n) noexcept {
  if (n < kMapeado)
    ::operator delete(p);
  else
    ::munmap(p, LongitudMapa(n));
}

void Copia::Crea(std::size_t nBytes) {
  Libera();
  if (nBytes == 0) return;
  BYTE* p = static_cast<BYTE*>(MapeaBytes(nBytes));
  // Should the count's own allocation fail, the deleter frees p before bad_alloc goes on.
  m_p = std::shared_ptr<BYTE[]>(p, [nBytes](BYTE* q) { LiberaBytes(q, nBytes); });
  m_nBytes = nBytes;
}
