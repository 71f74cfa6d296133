#pragma once
// What the benches measure besides their own work: time, the allocator's bytes in use and
// the highest resident size.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>

inline double Segundos(const std::chrono::steady_clock::time_point& inicio) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

// Bytes the allocator hands out now, small and large blocks alike.
inline double BytesEnUso() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// Highest resident size of the process so far.
inline long PicoKiB() {
  struct rusage uso {};
  getrusage(RUSAGE_SELF, &uso);
  return uso.ru_maxrss;
}
