// Search engine figures on a real process: a child of this program with 1 GiB of
// pseudo-random bytes, a dense region and zeros, all below 4 GiB. Every figure is a ratio
// between measurements of this one run. The 64-bit view and the forms have benches of
// their own.
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench/objetivo_hijo.h"
#include "search/busqueda.h"
#include "search/memoria.h"

// Arguments, when given, name the parts to run ("primera", "densa", "dispersa", "ceros",
// "desconocida"); none runs them all.
int main(int argc, char** argv) {
  auto Corre = [&](const char* pszParte) {
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], pszParte) == 0) return true;
    return argc < 2;
  };
  pid_t pid;
  const std::unique_ptr<CProceso> p = ObjetivoParaMedir(kRegAleatoria | kRegDensa | kRegCeros, pid);
  bool bBien = true;
  std::vector<char> buf(65536);

  // 1, 2. Raw bandwidth (64 KiB reads) and first search for a 4-byte value, both over the
  // 1 GiB of pseudo-random bytes.
  auto Crudo = [&] { return LeeCrudo(pid, kAleatoria, kTamAleatoria, buf); };
  std::vector<QWORD> halladas[3];
  auto PrimeraAleatoria = [&](int nHilos) {
    return [&, nHilos] {
      CEncontradas e;
      const double t = Cronometra([&] { Primera(*p, kAleatoria, kBuscado, nHilos, e); });
      halladas[nHilos] = Lista(e);
      return t;
    };
  };
  if (Corre("primera")) {
    const std::vector<double> t12 = Rondas({Crudo, PrimeraAleatoria(1), PrimeraAleatoria(2)});
    const double tCrudo = t12[0];
    bBien &= halladas[1] == halladas[2];
    std::printf("raw read, 1 GiB in 64 KiB process_vm_readv calls: %.3f s (%.2f GB/s)\n", tCrudo,
                kTamAleatoria / tCrudo / 1e9);
    std::printf("first search, 4-byte value, 1 GiB: 1 thread %.3f s, 2 threads %.3f s, %zu found\n",
                t12[1], t12[2], halladas[2].size());
    std::printf("  ratio to raw bandwidth: 1 thread %.2f, 2 threads %.2f (goal >= 0.7)\n",
                tCrudo / t12[1], tCrudo / t12[2]);
  }

  // 3. Next search: a fresh copy of the candidates each time, the copy not timed.
  auto SiguienteSobre = [&](const std::vector<QWORD>& antes, DWORD dwValor, int nHilos,
                            std::vector<QWORD>& quedan) {
    return [&, dwValor, nHilos] {
      CEncontradas c;
      for (QWORD qw : antes) c.Anade(qw);
      const double t = Cronometra([&] { Siguiente(*p, dwValor, nHilos, c); });
      quedan = Lista(c);
      return t;
    };
  };

  // 3a. 4 Mi dense candidates (every 4 bytes of 16 MiB, all kept) against the first search
  // over that region that found them.
  if (Corre("densa")) {
    CEncontradas e;
    Primera(*p, kDensa, kValorDenso, 2, e);
    const std::vector<QWORD> antes = Lista(e);
    std::vector<QWORD> quedan[3];
    auto PrimeraDensa = [&](int nHilos) {
      return [&, nHilos] {
        CEncontradas d;
        return Cronometra([&] { Primera(*p, kDensa, kValorDenso, nHilos, d); });
      };
    };
    // The next search also on the store the first search made (kept as runs), the first
    // search not timed.
    std::vector<QWORD> propias[3];
    auto SiguienteTrasPrimera = [&](int nHilos) {
      return [&, nHilos] {
        CEncontradas d;
        Primera(*p, kDensa, kValorDenso, nHilos, d);
        const double t = Cronometra([&] { Siguiente(*p, kValorDenso, nHilos, d); });
        propias[nHilos] = Lista(d);
        return t;
      };
    };
    const std::vector<double> t =
        Rondas({PrimeraDensa(1), PrimeraDensa(2), SiguienteSobre(antes, kValorDenso, 1, quedan[1]),
                SiguienteSobre(antes, kValorDenso, 2, quedan[2]), SiguienteTrasPrimera(1),
                SiguienteTrasPrimera(2)},
               11);
    bBien &= antes.size() == kTamDensa / 4 && quedan[1] == antes && quedan[2] == antes &&
             propias[1] == antes && propias[2] == antes;
    std::printf("next search, %zu dense candidates (every 4 bytes of 16 MiB), all kept:\n",
                antes.size());
    std::printf("  first search there: 1 thread %.4f s, 2 threads %.4f s\n", t[0], t[1]);
    std::printf("  next search: 1 thread %.4f s, 2 threads %.4f s\n", t[2], t[3]);
    std::printf("  ratio next / first, same threads: 1 thread %.2f, 2 threads %.2f (goal <= 1)\n",
                t[2] / t[0], t[3] / t[1]);
    std::printf(
        "  next search on the first search's own store (runs): 1 thread %.4f s, 2 threads "
        "%.4f s, ratio to first %.2f, %.2f (goal <= 1)\n",
        t[4], t[5], t[4] / t[0], t[5] / t[1]);
  }

  // 3b. 4 Mi candidates one every 256 bytes of the 1 GiB region against the first search
  // over it.
  if (Corre("dispersa")) {
    std::vector<QWORD> antes;
    for (std::size_t off = 0; off < kTamAleatoria; off += 256) antes.push_back(kAleatoria + off);
    // The value at the first candidate: it survives, about no other does.
    DWORD dwValor = 0;
    p->ReadProcessMemory(antes[0], &dwValor, 4);
    std::vector<QWORD> quedan[3];
    const std::vector<double> t = Rondas(
        {PrimeraAleatoria(1), PrimeraAleatoria(2), SiguienteSobre(antes, dwValor, 1, quedan[1]),
         SiguienteSobre(antes, dwValor, 2, quedan[2])},
        3);
    bBien &= quedan[1] == quedan[2] && !quedan[1].empty() && quedan[1][0] == antes[0];
    std::printf("next search, %zu candidates one per 256 bytes of the 1 GiB region, %zu kept:\n",
                antes.size(), quedan[2].size());
    std::printf("  first search there: 1 thread %.3f s, 2 threads %.3f s\n", t[0], t[1]);
    std::printf("  next search: 1 thread %.3f s, 2 threads %.3f s\n", t[2], t[3]);
    std::printf("  ratio next / first, same threads: 1 thread %.2f, 2 threads %.2f (goal <= 1)\n",
                t[2] / t[0], t[3] / t[1]);
  }

  // 4. Memory per candidate: value 0 over 256 MiB of zeros (a candidate at every byte but
  // the last three), against a first search there that finds nothing.
  if (Corre("ceros")) {
    const std::size_t nRssAntes = RssBytes();
    CEncontradas e;
    ResultadoBusqueda r;
    const double tCeros = Cronometra([&] { r = Primera(*p, kCeros, 0, 2, e); });
    const std::size_t nRssDespues = RssBytes();
    const std::size_t nBytes = e.GetBytes();
    const std::size_t nCuenta = e.GetCuenta();
    bBien &= r.eEstado == EstadoBusqueda::Completa && nCuenta == kTamCeros - 3;
    e.BorraTodas();
    auto PrimeraCeros = [&](DWORD dwValor) {
      return [&, dwValor] {
        CEncontradas c;
        return Cronometra([&] { Primera(*p, kCeros, dwValor, 2, c); });
      };
    };
    // Next searches over all of them (the first search for 0 not timed): "unchanged" and
    // the value 0 again keep all, "changed" and "decreased" none.
    std::size_t nBytesTras = 0;
    auto TrasCeros = [&](Forma eForma) {
      return [&, eForma] {
        CEncontradas c;
        Primera(*p, kCeros, 0, 2, c);
        ResultadoBusqueda rs;
        double t;
        if (eForma == Forma::Numero) {
          t = Cronometra([&] { Siguiente(*p, 0, 2, c); });
          rs.nCandidatos = c.GetCuenta();
        } else {
          PeticionBusqueda peticion;
          peticion.criterio.eForma = eForma;
          t = Cronometra([&] { rs = SiguienteBusqueda(*p, peticion, c); });
        }
        const bool bTodas = eForma == Forma::SinCambio || eForma == Forma::Numero;
        bBien &= rs.eEstado == EstadoBusqueda::Completa &&
                 rs.nCandidatos == (bTodas ? kTamCeros - 3 : 0);
        if (eForma == Forma::SinCambio) nBytesTras = c.GetBytes();
        return t;
      };
    };
    const std::vector<double> t =
        Rondas({PrimeraCeros(0), PrimeraCeros(1), TrasCeros(Forma::SinCambio),
                TrasCeros(Forma::Numero), TrasCeros(Forma::Cambiado), TrasCeros(Forma::Menor)},
               3);
    const double n = static_cast<double>(nCuenta);
    std::printf("first search for 0 over 256 MiB of zeros: %zu candidates in %.3f s\n", nCuenta,
                tCeros);
    std::printf("  candidates' memory: store %.1f MiB, RSS growth %.1f MiB (goal < 64)\n",
                static_cast<double>(nBytes) / 1048576.0,
                static_cast<double>(nRssDespues - nRssAntes) / 1048576.0);
    std::printf("  bytes per candidate: store %.3f, RSS growth %.3f\n",
                static_cast<double>(nBytes) / n, static_cast<double>(nRssDespues - nRssAntes) / n);
    std::printf(
        "  time / first search there that finds nothing (2 threads, best of 3: %.3f s "
        "and %.3f s): %.2f (goal <= 2)\n",
        t[0], t[1], t[0] / t[1]);
    std::printf(
        "  next searches over all of them / that first search (%.3f s): \"unchanged\" %.2f "
        "(store after %.1f MiB), 0 again %.2f, \"changed\" %.2f, \"decreased\" %.2f (goal <= "
        "1.5)\n",
        t[0], t[2] / t[0], static_cast<double>(nBytesTras) / 1048576.0, t[3] / t[0], t[4] / t[0],
        t[5] / t[0]);
  }

  // 5. Unknown start value over the 1 GiB region (a copy of memory) against a first search
  // for a value there, then "unchanged" and "decreased" over all its candidates; best of 3
  // rounds. Also the time the system takes to give 1 GiB of fresh pages on two threads,
  // in segments as the copy takes them: the floor under any copy.
  if (Corre("desconocida")) {
    PeticionBusqueda par;
    par.rango = {kAleatoria, kAleatoria};
    par.criterio.eForma = Forma::Desconocido;
    PeticionBusqueda comparacion;
    std::size_t nCandidatos = 0, nBytes = 0, nRss = 0;
    double tSinCambio = 1e100, tMenor = 1e100, tValor = 1e100;
    std::size_t nBytesValor = 0;
    auto Desconocida = [&] {
      CEncontradas u;
      const std::size_t nRssAntes = RssBytes();
      const double t = Cronometra([&] { PrimeraBusqueda(*p, par, u); });
      nRss = RssBytes() - nRssAntes;
      nBytes = u.GetBytes();
      nCandidatos = u.GetCuenta();
      comparacion.criterio.eForma = Forma::SinCambio;
      tSinCambio = std::min(tSinCambio, Cronometra([&] { SiguienteBusqueda(*p, comparacion, u); }));
      bBien &= nCandidatos == kTamAleatoria - 3 && u.GetCuenta() == nCandidatos;
      comparacion.criterio.eForma = Forma::Menor;
      tMenor = std::min(tMenor, Cronometra([&] { SiguienteBusqueda(*p, comparacion, u); }));
      bBien &= u.IsEmpty();
      // A value, on a fresh unknown start.
      PrimeraBusqueda(*p, par, u);
      tValor = std::min(tValor, Cronometra([&] { Siguiente(*p, kBuscado, 2, u); }));
      // The first search's count, when that part ran.
      bBien &= halladas[2].empty() || u.GetCuenta() == halladas[2].size();
      nBytesValor = u.GetBytes();
      return t;
    };
    // bEscribe: a byte of every page is written too (where the system hands pages over
    // lazily, the first touch of each costs far more than mapping them).
    auto Paginas = [](bool bEscribe) {
      constexpr std::size_t kSegmento = CEncontradas::kVentanasSegmento;
      std::vector<void*> segmentos(kTamAleatoria / kSegmento);
      auto Toma = [&](std::size_t i0) {
        for (std::size_t i = i0; i < segmentos.size(); i += 2) {
          segmentos[i] = MapeaBytes(kSegmento);
          if (bEscribe)
            for (std::size_t k = 0; k < kSegmento; k += 4096)
              static_cast<volatile BYTE*>(segmentos[i])[k] = 1;
        }
      };
      const double t = Cronometra([&] {
        std::thread otro(Toma, 1);
        Toma(0);
        otro.join();
      });
      for (void* q : segmentos) LiberaBytes(q, kSegmento);
      return t;
    };
    CEncontradas e;
    const std::vector<double> t = Rondas(
        {Desconocida, [&] { return Cronometra([&] { Primera(*p, kAleatoria, kBuscado, 1, e); }); },
         [&] { return Cronometra([&] { Primera(*p, kAleatoria, kBuscado, 2, e); }); },
         [&] { return Paginas(false); }, [&] { return Paginas(true); }},
        3);
    const double tDesconocida = t[0], tPrimera = t[1], tPrimera2 = t[2];
    std::printf("unknown start value over 1 GiB: %zu candidates in %.3f s\n", nCandidatos,
                tDesconocida);
    std::printf("  memory / memory covered: store %.3f, RSS growth %.3f (goal <= 1.1)\n",
                static_cast<double>(nBytes) / kTamAleatoria,
                static_cast<double>(nRss) / kTamAleatoria);
    std::printf(
        "  time / first search for a value there: 1 thread (%.3f s) %.2f, 2 threads (%.3f s) "
        "%.2f (goal <= 1.5)\n",
        tPrimera, tDesconocida / tPrimera, tPrimera2, tDesconocida / tPrimera2);
    std::printf(
        "  fresh pages for 1 GiB from the system, 2 threads: %.3f s, %.2f x that first search "
        "with 2 threads\n",
        t[3], t[3] / tPrimera2);
    std::printf(
        "  the same with a byte of each page written: %.3f s; the unknown start / that %.2f\n",
        t[4], tDesconocida / t[4]);
    std::printf(
        "  \"unchanged\" over all of them: %.3f s, %.2f x that first search with 1 thread, "
        "%.2f x with 2\n",
        tSinCambio, tSinCambio / tPrimera, tSinCambio / tPrimera2);
    std::printf("  then \"decreased\" over all of them (none changed): %.3f s, %.2f x / %.2f x\n",
                tMenor, tMenor / tPrimera, tMenor / tPrimera2);
    std::printf("  a value over all of them: %.3f s, %.2f x / %.2f x, store after %.3f MiB\n",
                tValor, tValor / tPrimera, tValor / tPrimera2,
                static_cast<double>(nBytesValor) / 1048576.0);
  }

  Termina(pid);
  std::printf("results identical for 1 and 2 threads: %s\n", bBien ? "yes" : "NO");
  return bBien ? 0 : 1;
}
