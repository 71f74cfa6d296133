// The practice target's regions: mappings at fixed places, the untouched reserve, and the
// commands that unmap, map, protect and touch them.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "practica.h"

std::vector<Region> g_regiones;

namespace {

const Region* BuscaRegion(const char* nombre) {
  for (const Region& r : g_regiones)
    if (r.nombre == nombre) return &r;
  return nullptr;
}

}  // namespace

std::uintptr_t MapeaFijo(std::initializer_list<std::uintptr_t> direcciones, std::size_t tamano) {
  for (std::uintptr_t d : direcciones) {
    void* p = mmap(reinterpret_cast<void*>(d), tamano, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) continue;
    if (reinterpret_cast<std::uintptr_t>(p) == d) return d;
    munmap(p, tamano);  // an old kernel took the address as a hint only
  }
  return 0;
}

std::uintptr_t MapeaReserva(std::size_t nTamano) {
  const int nBanderas = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (nTamano <= 0x80000000u) {
    void* p = mmap(reinterpret_cast<void*>(0x40000000), nTamano, PROT_READ | PROT_WRITE,
                   nBanderas | MAP_FIXED_NOREPLACE, -1, 0);
    if (p != MAP_FAILED) return reinterpret_cast<std::uintptr_t>(p);
  }
  void* p = mmap(nullptr, nTamano, PROT_READ | PROT_WRITE, nBanderas, -1, 0);
  return p == MAP_FAILED ? 0 : reinterpret_cast<std::uintptr_t>(p);
}

// Answers a command on a region; false when the command is not one of them.
bool OrdenDeRegion(const char* orden, const char* nombre, const char* valor, int n) {
  const bool bQuita = std::strcmp(orden, "unmap") == 0;
  const bool bPone = std::strcmp(orden, "map") == 0;
  const bool bProtege = std::strcmp(orden, "protect") == 0;
  if (!bQuita && !bPone && !bProtege) return false;
  const Region* r = n >= 2 ? BuscaRegion(nombre) : nullptr;
  if (!r) {
    std::printf("error unknown region\n");
    return true;
  }
  void* p = reinterpret_cast<void*>(r->base);
  bool bHecho = false;
  const char* respuesta = valor;
  if (bQuita) {
    bHecho = munmap(p, r->tamano) == 0;
    respuesta = "unmapped";
  } else if (bPone) {
    bHecho = MapeaFijo({r->base}, r->tamano) == r->base;
    respuesta = "mapped";
  } else {
    int proteccion = -1;
    if (n == 3 && std::strcmp(valor, "none") == 0) proteccion = PROT_NONE;
    if (n == 3 && std::strcmp(valor, "r") == 0) proteccion = PROT_READ;
    if (n == 3 && std::strcmp(valor, "rw") == 0) proteccion = PROT_READ | PROT_WRITE;
    bHecho = proteccion >= 0 && mprotect(p, r->tamano, proteccion) == 0;
  }
  if (bHecho)
    std::printf("%s %s\n", r->nombre.c_str(), respuesta);
  else
    std::printf("error %s %s\n", orden, r->nombre.c_str());
  return true;
}

// "touch REGION PERCENT"; false when the command is another.
bool OrdenDeToque(const char* orden, const char* nombre, const char* valor, int n) {
  if (std::strcmp(orden, "touch") != 0) return false;
  const Region* r = n >= 2 ? BuscaRegion(nombre) : nullptr;
  char* fin = nullptr;
  const double dParte = n == 3 ? std::strtod(valor, &fin) : -1;
  if (!r || fin == valor || !(dParte >= 0 && dParte <= 100)) {
    std::printf("error touch REGION PERCENT\n");
    return true;
  }
  // Page i is written when the share reaches a new whole page with it.
  const std::size_t nPaginas = r->tamano / kPagina;
  std::size_t nHechas = 0;
  for (std::size_t i = 0; i < nPaginas; ++i) {
    const auto a = static_cast<std::size_t>(static_cast<double>(i) * dParte / 100.0);
    const auto b = static_cast<std::size_t>(static_cast<double>(i + 1) * dParte / 100.0);
    if (a == b) continue;
    auto* p = reinterpret_cast<volatile std::uint32_t*>(r->base + i * kPagina);
    *p = *p + 1;
    ++nHechas;
  }
  std::printf("%s touched %zu\n", r->nombre.c_str(), nHechas);
  return true;
}
