#pragma once

// What the benches on a real process share: a child of the bench as the target, with
// regions of known bytes at fixed addresses, and the timing of jobs against each other.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "process/services.h"
#include "search/busqueda.h"

inline constexpr std::uintptr_t kAleatoria = 0x40000000;  // 1 GiB of pseudo-random bytes
inline constexpr std::size_t kTamAleatoria = std::size_t{1} << 30;
inline constexpr std::uintptr_t kDensa = 0x90000000;  // 16 MiB: one 4-byte value repeated
inline constexpr std::size_t kTamDensa = std::size_t{16} << 20;
inline constexpr std::uintptr_t kCeros = 0xA0000000;  // zero-filled
inline constexpr std::size_t kTamCeros = std::size_t{256} << 20;
inline constexpr DWORD kValorDenso = 0x11223344;
// Above 4 GiB: the same pseudo-random bytes, and zeros.
inline constexpr std::uintptr_t kAleatoriaAlta = 0x540000000;
inline constexpr std::uintptr_t kCerosAltos = 0x5C0000000;
// The 4-byte value searched for in the pseudo-random bytes.
inline constexpr DWORD kBuscado = 0x5A17C0DE;

// The regions a target maps and fills, or-ed together.
enum Regiones : unsigned {
  kRegAleatoria = 1,  // kAleatoria
  kRegDensa = 2,      // kDensa
  kRegCeros = 4,      // kCeros
  kRegAltas = 8,      // kAleatoriaAlta and kCerosAltos
};

// Maps n read-write bytes exactly at dir; the child ends if it cannot.
void* Mapea(std::uintptr_t dir, std::size_t n);

// A child that runs llena, says so through a pipe and waits to be killed; its pid once
// llena is done. The bench ends if the child cannot be made or fails.
pid_t LanzaHijo(const std::function<void()>& llena);

// The target with the regions asked for.
pid_t CreaObjetivo(unsigned regiones);

std::unique_ptr<CProceso> AbreObjetivo(pid_t pid);

// Kills the child and waits for it.
void Termina(pid_t pid);

// The target with the regions asked for, opened, with the allocator's thresholds fixed and
// the load average printed; the bench ends if the target cannot be opened.
std::unique_ptr<CProceso> ObjetivoParaMedir(unsigned regiones, pid_t& pid);

template <class F>
double Cronometra(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best time of each job over several rounds that interleave the jobs, so that a change
// in the machine's load touches every figure alike. A job returns the seconds it measured.
std::vector<double> Rondas(const std::vector<std::function<double()>>& trabajos, int nRondas = 5);

// This process's resident bytes.
std::size_t RssBytes();

// A search for the 4-byte value dwValor in the region at dir, or a next search for it.
PeticionBusqueda Pide(DWORD dwValor, int nHilos, std::uintptr_t dir = 0);
ResultadoBusqueda Primera(CProceso& p, std::uintptr_t dir, DWORD dwValor, int nHilos,
                          CEncontradas& e);
void Siguiente(CProceso& p, DWORD dwValor, int nHilos, CEncontradas& e);

std::vector<QWORD> Lista(const CEncontradas& e);

// Reads n bytes at dir in calls of buf's size (64 KiB); the seconds it took.
double LeeCrudo(pid_t pid, std::uintptr_t dir, std::size_t n, std::vector<char>& buf);
