#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// Helper threads of the searches.

// Runs f(0) .. f(nHilos - 1), f(0) on this thread; where no thread can be started, the
// remaining parts run here one after another.
template <class F>
void EnHilos(int nHilos, F f) {
  std::vector<std::thread> hilos;
  int t = 1;
  try {
    for (; t < nHilos; ++t) hilos.emplace_back(f, t);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  f(0);
  for (auto& h : hilos) h.join();
  for (; t < nHilos; ++t) f(t);
}

// A next search with fewer candidates than this per thread runs on one thread.
inline constexpr std::size_t kMinPorHilo = 4096;

// The number of threads asked for, taken as 1 to 16.
inline int HilosValidos(int nHilos) { return std::clamp(nHilos, 1, 16); }
