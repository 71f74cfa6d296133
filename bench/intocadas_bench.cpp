// Searches on targets that reserve far more memory than they use: a first search beside an
// 8 GiB reserve never touched against the same search without it, and what the target's
// memory does meanwhile; an unknown start over 1 GiB of which a quarter was never written.
// Every figure is a ratio measured within this run.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/objetivo_hijo.h"
#include "process/services_linux.h"
#include "search/memoria.h"

namespace {

constexpr std::uintptr_t kDatos = 0x40000000;  // 1 GiB of pseudo-random bytes
constexpr std::size_t kTamDatos = std::size_t{1} << 30;
constexpr std::uintptr_t kReserva = 0x800000000;  // 8 GiB reserved, never touched
constexpr std::size_t kTamReserva = std::size_t{8} << 30;

// Pseudo-random bytes in the pages of [p, p + n) that pagina(i) keeps; the others are left
// untouched.
template <class F>
void Llena(void* p, std::size_t n, F pagina) {
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  auto* q = static_cast<std::uint64_t*>(p);
  for (std::size_t i = 0; i < n / 8; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    if (pagina(i * 8 / 4096)) q[i] = x;
  }
}

// The target's anonymous resident memory, in KiB.
std::uint64_t RssAnonima(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string linea;
  while (std::getline(f, linea))
    if (linea.rfind("RssAnon:", 0) == 0) return std::stoull(linea.substr(8));
  return 0;
}

std::unique_ptr<CProceso> Abre64(pid_t pid) {
  ServiciosLinux().FijaVista(static_cast<DWORD>(pid), Vista::Bits64);
  auto p = AbreObjetivo(pid);
  if (!p) {
    std::fprintf(stderr, "cannot open the target\n");
    std::exit(1);
  }
  return p;
}

}  // namespace

int main() {
  // 1. First for a 4-byte value over every writable mapping (the Automatic range of the
  // 64-bit view), with and without the reserve beside the data.
  const pid_t pidSin =
      LanzaHijo([] { Llena(Mapea(kDatos, kTamDatos), kTamDatos, [](auto) { return true; }); });
  const pid_t pidCon = LanzaHijo([] {
    Llena(Mapea(kDatos, kTamDatos), kTamDatos, [](auto) { return true; });
    void* p = mmap(reinterpret_cast<void*>(kReserva), kTamReserva, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) _exit(1);
  });
  {
    const auto pSin = Abre64(pidSin);
    const auto pCon = Abre64(pidCon);
    PeticionBusqueda par = Pide(kBuscado, 2);
    par.rango = {0, 0, Alcance::Escribible};
    std::size_t nSin = 0, nCon = 0;
    const std::uint64_t qwAntes = RssAnonima(pidCon);
    const std::vector<double> t =
        Rondas({[&] {
                  CEncontradas e;
                  const double d = Cronometra([&] { PrimeraBusqueda(*pSin, par, e); });
                  nSin = e.GetCuenta();
                  return d;
                },
                [&] {
                  CEncontradas e;
                  const double d = Cronometra([&] { PrimeraBusqueda(*pCon, par, e); });
                  nCon = e.GetCuenta();
                  return d;
                }},
               3);
    const std::uint64_t qwDespues = RssAnonima(pidCon);
    // The map's own cost where nothing is untouched: the same searches with it turned off,
    // in the same rounds. A 1-byte value found about 4 Mi times, then Next "unchanged".
    PeticionBusqueda byte = par;
    byte.criterio.cTipo = '1';
    byte.criterio.nTamano = 1;
    byte.criterio.valor[0] = 0x5A;
    PeticionBusqueda igual = byte;
    igual.criterio.eForma = Forma::SinCambio;
    double dSiguiente[2] = {};
    const auto ConMapa = [&](bool bMapa) {
      return [&, bMapa] {
        ApagaMapaDePaginas(!bMapa);
        CEncontradas e;
        const double d = Cronometra([&] { PrimeraBusqueda(*pSin, byte, e); });
        dSiguiente[bMapa] = Cronometra([&] { SiguienteBusqueda(*pSin, igual, e); });
        ApagaMapaDePaginas(false);
        return d;
      };
    };
    double dMejor[2] = {1e9, 1e9};
    const std::vector<double> tMapa = Rondas({[&] {
                                                const double d = ConMapa(true)();
                                                dMejor[1] = std::min(dMejor[1], dSiguiente[1]);
                                                return d;
                                              },
                                              [&] {
                                                const double d = ConMapa(false)();
                                                dMejor[0] = std::min(dMejor[0], dSiguiente[0]);
                                                return d;
                                              }},
                                             3);
    std::printf("first search, 4-byte value, Automatic range, 1 GiB of data (%zu and %zu found):\n",
                nSin, nCon);
    std::printf(
        "  without the reserve %.3f s, with 8 GiB reserved %.3f s: ratio %.2f (goal: <= 1.2)\n",
        t[0], t[1], t[1] / t[0]);
    std::printf(
        "  the target's anonymous memory: %llu KiB before, %llu KiB after (goal: unchanged)\n",
        static_cast<unsigned long long>(qwAntes), static_cast<unsigned long long>(qwDespues));
    std::printf("the page map's cost without a reserve, 1-byte value over 1 GiB:\n");
    std::printf(
        "  first: map on %.3f s, off %.3f s, ratio %.2f; next \"unchanged\": on %.3f s, "
        "off %.3f s, ratio %.2f (goal: 1)\n",
        tMapa[0], tMapa[1], tMapa[0] / tMapa[1], dMejor[1], dMejor[0], dMejor[1] / dMejor[0]);
  }
  Termina(pidSin);
  Termina(pidCon);

  // 2. Unknown start over 1 GiB of which one page in four holds only zeros (never written,
  // or written with zeros), against a first search for a value over the same memory; with
  // the copies' reserve of blocks emptied before each round (fresh pages) and kept.
  for (const bool bEscritos : {false, true}) {
    const pid_t pidCuarto = LanzaHijo([bEscritos] {
      void* p = Mapea(kDatos, kTamDatos);
      Llena(p, kTamDatos, [](std::size_t i) { return i % 4 != 3; });
      if (bEscritos)
        for (std::size_t i = 3; i < kTamDatos / 4096; i += 4)
          std::memset(static_cast<char*>(p) + i * 4096, 0, 4096);
    });
    const auto p = AbreObjetivo(pidCuarto);
    PeticionBusqueda valor = Pide(kBuscado, 2, kDatos);
    PeticionBusqueda desconocido = valor;
    desconocido.criterio.eForma = Forma::Desconocido;
    std::size_t nGuardados = 0;
    const std::uint64_t qwAntes = RssAnonima(pidCuarto);
    const auto Desconocido = [&](bool bNuevos) {
      return [&, bNuevos] {
        if (bNuevos) VaciaReservaCopias();
        CEncontradas e;
        const double d = Cronometra([&] { PrimeraBusqueda(*p, desconocido, e); });
        nGuardados = e.GetBytes();
        return d;
      };
    };
    const std::vector<double> t =
        Rondas({[&] {
                  CEncontradas e;
                  return Cronometra([&] { PrimeraBusqueda(*p, valor, e); });
                },
                Desconocido(true), Desconocido(false)},
               3);
    VaciaReservaCopias();
    std::printf("unknown start over 1 GiB, a quarter %s:\n",
                bEscritos ? "written with zeros" : "never written");
    std::printf(
        "  first for a value %.3f s, unknown start %.3f s: ratio %.2f (goal: <= 1.5); "
        "with fresh pages for the copy (the reserve emptied) %.3f s: ratio %.2f\n",
        t[0], t[2], t[2] / t[0], t[1], t[1] / t[0]);
    std::printf("  memory held / memory covered %.2f (goal: <= 0.8)\n",
                static_cast<double>(nGuardados) / static_cast<double>(kTamDatos));
    std::printf("  the target's anonymous memory: %llu KiB before, %llu KiB after\n",
                static_cast<unsigned long long>(qwAntes),
                static_cast<unsigned long long>(RssAnonima(pidCuarto)));
    Termina(pidCuarto);
  }
  return 0;
}

std::unique_ptr<CProceso> Abre64(pid_t pid) {
  ServiciosLinux().FijaVista(static_cast<DWORD>(pid), Vista::Bits64);
  auto p = AbreObjetivo(pid);
  if (!p) {
    std::fprintf(stderr, "cannot open the target\n");
    std::exit(1);
  }
  return p;
}

}  // namespace

int main() {
  // 1. First for a 4-byte value over every writable mapping (the Automatic range of the
  // 64-bit view), with and without the reserve beside the data.
  const pid_t pidSin =
      LanzaHijo([] { Llena(Mapea(kDatos, kTamDatos), kTamDatos, [](auto) { return true; }); });
  const pid_t pidCon = LanzaHijo([] {
    Llena(Mapea(kDatos, kTamDatos), kTamDatos, [](auto) { return true; });
    void* p = mmap(reinterpret_cast<void*>(kReserva), kTamReserva, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) _exit(1);
  });
  {
    const auto pSin = Abre64(pidSin);
    const auto pCon = Abre64(pidCon);
    PeticionBusqueda par = Pide(kBuscado, 2);
    par.rango = {0, 0, Alcance::Escribible};
    std::size_t nSin = 0, nCon = 0;
    const std::uint64_t qwAntes = RssAnonima(pidCon);
    const std::vector<double> t =
        Rondas({[&] {
                  CEncontradas e;
                  const double d = Cronometra([&] { PrimeraBusqueda(*pSin, par, e); });
                  nSin = e.GetCuenta();
                  return d;
                },
                [&] {
                  CEncontradas e;
                  const double d = Cronometra([&] { PrimeraBusqueda(*pCon, par, e); });
                  nCon = e.GetCuenta();
                  return d;
                }},
               3);
    const std::uint64_t qwDespues = RssAnonima(pidCon);
    // The map's own cost where nothing is untouched: the same searches with it turned off,
    // in the same rounds. A 1-byte value found about 4 Mi times, then Next "unchanged".
    PeticionBusqueda byte = par;
    byte.criterio.cTipo = '1';
    byte.criterio.nTamano = 1;
    byte.criterio.valor[0] = 0x5A;
    PeticionBusqueda igual = byte;
    igual.criterio.eForma = Forma::SinCambio;
    double dSiguiente[2] = {};
    const auto ConMapa = [&](bool bMapa) {
      return [&, bMapa] {
        ApagaMapaDePaginas(!bMapa);
        CEncontradas e;
        const double d = Cronometra([&] { PrimeraBusqueda(*pSin, byte, e); });
        dSiguiente[bMapa] = Cronometra([&] { SiguienteBusqueda(*pSin, igual, e); });
        ApagaMapaDePaginas(false);
        return d;
      };
    };
    double dMejor[2] = {1e9, 1e9};
    const std::vector<double> tMapa = Rondas({[&] {
                                                const double d = ConMapa(true)();
                                                dMejor[1] = std::min(dMejor[1], dSiguiente[1]);
                                                return d;
                                              },
                                              [&] {
                                                const double d = ConMapa(false)();
                                                dMejor[0] = std::min(dMejor[0], dSiguiente[0]);
                                                return d;
                                              }},
                                             3);
    std::printf("first search, 4-byte value, Automatic range, 1 GiB of data (%zu and %zu found):\n",
                nSin, nCon);
    std::printf(
        "  without the reserve %.3f s, with 8 GiB reserved %.3f s: ratio %.2f (goal: <= 1.2)\n",
        t[0], t[1], t[1] / t[0]);
    std::printf(
        "  the target's anonymous memory: %llu KiB before, %llu KiB after (goal: unchanged)\n",
        static_cast<unsigned long long>(qwAntes), static_cast<unsigned long long>(qwDespues));
    std::printf("the page map's cost without a reserve, 1-byte value over 1 GiB:\n");
    std::printf(
        "  first: map on %.3f s, off %.3f s, ratio %.2f; next \"unchanged\": on %.3f s, "
        "off %.3f s, ratio %.2f (goal: 1)\n",
        tMapa[0], tMapa[1], tMapa[0] / tMapa[1], dMejor[1], dMejor[0], dMejor[1] / dMejor[0]);
  }
  Termina(pidSin);
  Termina(pidCon);

  // 2. Unknown start over 1 GiB of which one page in four was never written, against a
  // first search for a value over the same memory.
  const pid_t pidCuarto = LanzaHijo(
      [] { Llena(Mapea(kDatos, kTamDatos), kTamDatos, [](std::size_t i) { return i % 4 != 3; }); });
  {
    const auto p = AbreObjetivo(pidCuarto);
    PeticionBusqueda valor = Pide(kBuscado, 2, kDatos);
    PeticionBusqueda desconocido = valor;
    desconocido.criterio.eForma = Forma::Desconocido;
    std::size_t nGuardados = 0;
    const std::uint64_t qwAntes = RssAnonima(pidCuarto);
    const std::vector<double> t =
        Rondas({[&] {
                  CEncontradas e;
                  return Cronometra([&] { PrimeraBusqueda(*p, valor, e); });
                },
                [&] {
                  CEncontradas e;
                  const double d = Cronometra([&] { PrimeraBusqueda(*p, desconocido, e); });
                  nGuardados = e.GetBytes();
                  return d;
                }},
               3);
    std::printf("unknown start over 1 GiB, a quarter never written:\n");
    std::printf("  first for a value %.3f s, unknown start %.3f s: ratio %.2f (goal: <= 1.5)\n",
                t[0], t[1], t[1] / t[0]);
    std::printf("  memory held / memory covered %.2f (goal: <= 0.8)\n",
                static_cast<double>(nGuardados) / static_cast<double>(kTamDatos));
    std::printf("  the target's anonymous memory: %llu KiB before, %llu KiB after\n",
                static_cast<unsigned long long>(qwAntes),
                static_cast<unsigned long long>(RssAnonima(pidCuarto)));
  }
  Termina(pidCuarto);
  return 0;
}
