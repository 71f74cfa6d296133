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
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/objetivo_hijo.h"
#include "process/services_linux.h"
#include "process/sim_services.h"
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

// A next search measured with the marks on and off, after the target wrote one page in
// every 100 or every page: time and bytes read, best of three rounds each.
struct Medida {
  double dSegundos;
  std::uint64_t qwLeidos;
};
template <class F>  // Medida (bool bMarcas, std::size_t nCada, const char* pszForma)
void MideConYSinMarcas(std::initializer_list<const char*> formas, F Siguiente) {
  for (const char* pszForma : formas) {
    for (const std::size_t nCada : {std::size_t{100}, std::size_t{1}}) {
      Medida m[2] = {{1e9, 0}, {1e9, 0}};
      for (int r = 0; r < 3; ++r)
        for (const bool b : {false, true}) {
          const Medida x = Siguiente(b, nCada, pszForma);
          if (x.dSegundos < m[b].dSegundos) m[b] = x;
        }
      std::printf(
          "  \"%s\" after writing %s: on %.3f s, off %.3f s, ratio %.2f; bytes read %.1f MiB "
          "against %.1f MiB, ratio %.3f (goal: %s)\n",
          pszForma, nCada == 1 ? "every page" : "1 % of the pages", m[1].dSegundos, m[0].dSegundos,
          m[1].dSegundos / m[0].dSegundos, static_cast<double>(m[1].qwLeidos) / 1048576.0,
          static_cast<double>(m[0].qwLeidos) / 1048576.0,
          static_cast<double>(m[1].qwLeidos) / static_cast<double>(m[0].qwLeidos),
          nCada == 1 ? "no slower than off" : "<= 0.1");
    }
  }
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

  // 3. Next searches over an unknown start after the target wrote 1 % of its pages, or all of
  // them: with the clean marks, only the pages written are read. This kernel keeps no marks,
  // so the marks are measured on the simulated target (256 MiB, a quarter zero pages; its
  // reads are copies of its bytes), and the real target shows the fallback beside it.
  {
    constexpr DWORD kPidSim = 77;
    constexpr QWORD kBaseSim = 0x10000000;
    constexpr std::size_t kTamSim = std::size_t{256} << 20;
    CServiciosSimulados sim;
    sim.AnadeProceso(kPidSim, "GAME");
    sim.AnadeRegion(kPidSim, kBaseSim, kTamSim);
    {
      std::vector<BYTE> bytes(kTamSim);
      Llena(bytes.data(), kTamSim, [](std::size_t i) { return i % 4 != 3; });
      sim.Escribe(kPidSim, kBaseSim, bytes);
    }
    const auto pSim = sim.OpenProcess(PROCESS_ALL_ACCESS, FALSE, kPidSim);
    // A 4-byte value in one page of every 100 (1 %) or every page.
    const auto Escribe = [&](std::size_t nCada, DWORD dw) {
      for (std::size_t o = 0; o < kTamSim; o += nCada * 4096)
        sim.EscribeDato<DWORD>(kPidSim, kBaseSim + o + 16, dw);
    };
    // "?", the writes, then the Next timed; with the marks on or off.
    const auto Siguiente = [&](bool bMarcas, std::size_t nCada, const char* pszForma) {
      ApagaMarcasLimpias(!bMarcas);
      PeticionBusqueda pet = Pide(0, 2, kBaseSim);
      pet.rango = {kBaseSim, kBaseSim + kTamSim - 1};
      pet.criterio.eForma = Forma::Desconocido;
      CEncontradas e;
      PrimeraBusqueda(*pSim, pet, e);
      Escribe(nCada, 0x5A17C0DE);
      if (pszForma[0] == '=') {
        pet.criterio.eForma = Forma::SinCambio;
      } else {
        pet.criterio.eForma = Forma::Numero;
        const DWORD dw = 0x5A17C0DE;
        std::memcpy(pet.criterio.valor, &dw, 4);
      }
      sim.ReiniciaContadores();
      const double d = Cronometra([&] { SiguienteBusqueda(*pSim, pet, e); });
      Escribe(nCada, 0);  // back as it was for the next round
      ApagaMarcasLimpias(false);
      return Medida{d, sim.GetContadores().qwBytesLeidos.load()};
    };
    std::printf(
        "next searches over an unknown start, simulated target (256 MiB, a quarter zero "
        "pages), clean marks on against off:\n");
    MideConYSinMarcas({"=", "a value"}, Siguiente);
  }
  // 4. Next searches over an address list (a first search's 4 Mi candidates, one in each 64
  // bytes at varying places) after the target wrote 1 % of its pages, or all of them: with
  // the marks, candidates in pages not written since keep their values without a read.
  {
    constexpr DWORD kPidSim = 78;
    constexpr QWORD kBaseSim = 0x10000000;
    constexpr std::size_t kTamSim = std::size_t{256} << 20;
    constexpr DWORD kValor = 0x0BADF00D;
    CServiciosSimulados sim;
    sim.AnadeProceso(kPidSim, "GAME");
    sim.AnadeRegion(kPidSim, kBaseSim, kTamSim);
    {
      std::vector<BYTE> bytes(kTamSim, 0);
      std::uint64_t x = 0x2545F4914F6CDD1Dull;
      for (std::size_t o = 0; o < kTamSim; o += 64) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(bytes.data() + o + (x % 15) * 4, &kValor, 4);
      }
      sim.Escribe(kPidSim, kBaseSim, bytes);
    }
    const auto pSim = sim.OpenProcess(PROCESS_ALL_ACCESS, FALSE, kPidSim);
    // Another 4-byte value at the end of one page of every nCada (it is no candidate).
    const auto Escribe = [&](std::size_t nCada, DWORD dw) {
      for (std::size_t o = 0; o < kTamSim; o += nCada * 4096)
        sim.EscribeDato<DWORD>(kPidSim, kBaseSim + o + 4092, dw);
    };
    const auto Siguiente = [&](bool bMarcas, std::size_t nCada, const char* pszForma) {
      ApagaMarcasLimpias(!bMarcas);
      PeticionBusqueda pet = Pide(kValor, 2);
      pet.rango = {kBaseSim, kBaseSim + kTamSim - 1};
      CEncontradas e;
      PrimeraBusqueda(*pSim, pet, e);
      Escribe(nCada, 0x5A17C0DE);
      pet.criterio.eForma = pszForma[0] == '=' ? Forma::SinCambio : Forma::Cambiado;
      sim.ReiniciaContadores();
      const double d = Cronometra([&] { SiguienteBusqueda(*pSim, pet, e); });
      Escribe(nCada, 0);
      ApagaMarcasLimpias(false);
      return Medida{d, sim.GetContadores().qwBytesLeidos.load()};
    };
    std::printf(
        "next searches over an address list (4 Mi candidates), simulated target (256 MiB), "
        "clean marks on against off:\n");
    MideConYSinMarcas({"= (in place)", "!= (compared)"}, Siguiente);
  }
  // The real target: the marks fall back to reading everything where the kernel keeps none.
  {
    const pid_t pid = LanzaHijo([] {
      Llena(Mapea(kDatos, kTamDatos), kTamDatos, [](std::size_t i) { return i % 4 != 3; });
    });
    const auto p = AbreObjetivo(pid);
    double d[2] = {1e9, 1e9};
    bool bSinMarcas = false;
    for (int r = 0; r < 3; ++r)
      for (const bool b : {false, true}) {
        ApagaMarcasLimpias(!b);
        PeticionBusqueda pet = Pide(0, 2, kDatos);
        pet.criterio.eForma = Forma::Desconocido;
        CEncontradas e;
        const bool bSin = PrimeraBusqueda(*p, pet, e).bSinMarcasLimpias;
        bSinMarcas |= b && bSin;
        const DWORD dw = 0x5A17C0DE;
        for (std::size_t o = 0; o < kTamDatos; o += 100 * 4096)
          p->WriteProcessMemory(kDatos + o + 16, &dw, 4);
        pet.criterio.eForma = Forma::SinCambio;
        d[b] = std::min(d[b], Cronometra([&] { SiguienteBusqueda(*p, pet, e); }));
        ApagaMarcasLimpias(false);
      }
    std::printf(
        "  real target, 1 GiB, \"=\" after writing 1 %% of the pages: marks on %.3f s, off %.3f s, "
        "ratio %.2f (%s)\n",
        d[1], d[0], d[1] / d[0],
        bSinMarcas ? "this kernel keeps no marks: both read everything" : "marks kept");
    Termina(pid);
  }
  return 0;
}
