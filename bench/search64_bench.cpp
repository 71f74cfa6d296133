// The 64-bit view on a real process: first searches over the same bytes below and above
// 4 GiB in a child of this program, the store of dense candidates above it, and Automatic
// over another child with many mappings in several 4 GiB zones. Every figure is a ratio
// between measurements of this one run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "bench/objetivo_hijo.h"
#include "process/mapas.h"
#include "search/busqueda.h"

namespace {

// The target with many mappings: kMapeos of them, in the zones of kZonas.
constexpr std::size_t kMapeos = 400;
constexpr std::uint64_t kZonas[] = {0x0, 0x1, 0x2, 0x5555, 0x7F00};

// The target with many mappings: kMapeos read-write mappings of 64 KiB to 1 MiB of
// pseudo-random bytes, one page apart, spread evenly over the zones of kZonas.
pid_t CreaObjetivoDisperso() {
  return LanzaHijo([] {
    std::uint64_t x = 0x2545F4914F6CDD1Dull;
    auto Azar = [&] {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      return x;
    };
    const std::size_t nPorZona = kMapeos / std::size(kZonas);
    for (std::uint64_t z : kZonas) {
      std::uintptr_t dir = static_cast<std::uintptr_t>(z << 32) + 0x20000000;
      for (std::size_t i = 0; i < nPorZona; ++i) {
        const std::size_t n = (16 + Azar() % 241) * 4096;
        auto* q = static_cast<std::uint64_t*>(Mapea(dir, n));
        for (std::size_t k = 0; k < n / 8; ++k) q[k] = Azar();
        dir += n + 4096;
      }
    }
  });
}

}  // namespace

int main() {
  pid_t pid;
  const std::unique_ptr<CProceso> p = ObjetivoParaMedir(kRegAleatoria | kRegCeros | kRegAltas, pid);
  bool bBien = true;
  std::vector<char> buf(65536);

  // 1. The 64-bit view: the same 1 GiB of pseudo-random bytes above 4 GiB as below, each
  // first search against the raw read of its own bytes.
  double dRazonBaja[3] = {};
  {
    std::vector<QWORD> bajas[3], altas[3];
    auto PrimeraEn = [&](std::uintptr_t dir, int nHilos, std::vector<QWORD>& v) {
      return [&, dir, nHilos] {
        CEncontradas e;
        const double t = Cronometra([&] { Primera(*p, dir, kBuscado, nHilos, e); });
        v = Lista(e);
        return t;
      };
    };
    const std::vector<double> t =
        Rondas({[&] { return LeeCrudo(pid, kAleatoria, kTamAleatoria, buf); },
                PrimeraEn(kAleatoria, 1, bajas[1]), PrimeraEn(kAleatoria, 2, bajas[2]),
                [&] { return LeeCrudo(pid, kAleatoriaAlta, kTamAleatoria, buf); },
                PrimeraEn(kAleatoriaAlta, 1, altas[1]), PrimeraEn(kAleatoriaAlta, 2, altas[2])},
               3);
    bBien &= bajas[1] == bajas[2];
    for (int h : {1, 2}) {
      bBien &= altas[h].size() == bajas[h].size();
      for (std::size_t i = 0; i < altas[h].size() && i < bajas[h].size(); ++i)
        bBien &= altas[h][i] - bajas[h][i] == kAleatoriaAlta - kAleatoria;
      dRazonBaja[h] = t[0] / t[static_cast<std::size_t>(h)];
    }
    std::printf("first search, 4-byte value, the same 1 GiB below and above 4 GiB (%zu found):\n",
                altas[2].size());
    std::printf("  below: raw %.3f s, 1 thread %.3f s, 2 threads %.3f s; ratio to raw %.2f, %.2f\n",
                t[0], t[1], t[2], t[0] / t[1], t[0] / t[2]);
    std::printf("  above: raw %.3f s, 1 thread %.3f s, 2 threads %.3f s; ratio to raw %.2f, %.2f\n",
                t[3], t[4], t[5], t[3] / t[4], t[3] / t[5]);
    std::printf("  ratio above / ratio below: 1 thread %.2f, 2 threads %.2f (goal: 1)\n",
                (t[3] / t[4]) / (t[0] / t[1]), (t[3] / t[5]) / (t[0] / t[2]));
  }

  // 2. 268 M dense candidates above 4 GiB: the store of a search for 0 over 256 MiB of
  // zeros there against the same below.
  {
    CEncontradas bajo, alto;
    ResultadoBusqueda rb, ra;
    const std::vector<double> t =
        Rondas({[&] {
                  bajo.BorraTodas();
                  return Cronometra([&] { rb = Primera(*p, kCeros, 0, 2, bajo); });
                },
                [&] {
                  alto.BorraTodas();
                  return Cronometra([&] { ra = Primera(*p, kCerosAltos, 0, 2, alto); });
                }},
               3);
    bBien &= rb.eEstado == EstadoBusqueda::Completa && ra.eEstado == EstadoBusqueda::Completa &&
             bajo.GetCuenta() == kTamCeros - 3 && alto.GetCuenta() == kTamCeros - 3 &&
             alto.GetDireccion(0) == kCerosAltos &&
             alto.GetDireccion(kTamCeros - 4) == kCerosAltos + kTamCeros - 4;
    const double dBajo = static_cast<double>(bajo.GetBytes()) / 1048576.0;
    const double dAlto = static_cast<double>(alto.GetBytes()) / 1048576.0;
    std::printf("first search for 0 over 256 MiB of zeros, %zu candidates, 2 threads:\n",
                alto.GetCuenta());
    std::printf("  store below 4 GiB %.1f MiB, above %.1f MiB, ratio %.3f (goal: 1, < 64 MiB)\n",
                dBajo, dAlto, dAlto / dBajo);
    std::printf("  time below %.3f s, above %.3f s, ratio %.2f\n", t[0], t[1], t[1] / t[0]);
  }

  Termina(pid);

  // 3. A 64-bit process with many mappings spread over several zones, as a game with its
  // libraries: a first search with the range Automatic (every writable mapping) against
  // the raw read of those same mappings.
  {
    const pid_t pidDisperso = CreaObjetivoDisperso();
    std::unique_ptr<CProceso> q = AbreObjetivo(pidDisperso);
    std::vector<Mapeo> mapeos;
    if (!q || q->GetVista() != Vista::Bits64 ||
        !LeeMapeos(static_cast<DWORD>(pidDisperso), mapeos)) {
      std::fprintf(stderr, "cannot open the target with many mappings\n");
      Termina(pidDisperso);
      return 1;
    }
    const std::vector<Mapeo> regiones = RegionesAutomaticas64(mapeos);
    std::uint64_t qwBytes = 0;
    std::vector<DWORD> zonas;
    for (const Mapeo& m : regiones) {
      qwBytes += m.qwFin - m.qwInicio;
      const DWORD z = static_cast<DWORD>(m.qwInicio >> 32);
      if (std::find(zonas.begin(), zonas.end(), z) == zonas.end()) zonas.push_back(z);
    }
    auto Crudo = [&] {
      double t = 0;
      for (const Mapeo& m : regiones)
        t += LeeCrudo(pidDisperso, m.qwInicio, m.qwFin - m.qwInicio, buf);
      return t;
    };
    std::size_t nHalladas[3] = {};
    auto PrimeraAutomatica = [&](int nHilos) {
      return [&, nHilos] {
        PeticionBusqueda par = Pide(kBuscado, nHilos);
        par.rango = RangoDeModo(0, "bench");
        CEncontradas e;
        const double t = Cronometra([&] { PrimeraBusqueda(*q, par, e); });
        nHalladas[nHilos] = e.GetCuenta();
        return t;
      };
    };
    const std::vector<double> t = Rondas({Crudo, PrimeraAutomatica(1), PrimeraAutomatica(2)});
    bBien &= nHalladas[1] == nHalladas[2];
    std::printf(
        "first search, Automatic in the 64-bit view, %zu writable mappings (%zu made) in %zu "
        "zones, %.1f MiB:\n",
        regiones.size(), kMapeos, zonas.size(), static_cast<double>(qwBytes) / 1048576.0);
    std::printf(
        "  raw read of those mappings %.3f s; first search 1 thread %.3f s, 2 threads %.3f s\n",
        t[0], t[1], t[2]);
    std::printf(
        "  ratio to raw: 1 thread %.2f, 2 threads %.2f; against one 1 GiB mapping's %.2f, %.2f "
        "(goal: the same)\n",
        t[0] / t[1], t[0] / t[2], dRazonBaja[1], dRazonBaja[2]);
    Termina(pidDisperso);
  }

  std::printf("results identical for 1 and 2 threads: %s\n", bBien ? "yes" : "NO");
  return bBien ? 0 : 1;
}
