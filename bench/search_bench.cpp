// Search engine figures on a real process: a child of this program that maps its memory
// below 4 GiB and the same again above it, and another with many mappings in several 4 GiB
// zones. Every figure is a ratio between measurements of this one run.
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "process/mapas.h"
#include "process/services.h"
#include "process/services_linux.h"
#include "search/busqueda.h"

namespace {

constexpr std::uintptr_t kAleatoria = 0x40000000;  // 1 GiB of pseudo-random bytes
constexpr std::size_t kTamAleatoria = std::size_t{1} << 30;
constexpr std::uintptr_t kDensa = 0x90000000;  // 16 MiB: one 4-byte value repeated
constexpr std::size_t kTamDensa = std::size_t{16} << 20;
constexpr std::uintptr_t kCeros = 0xA0000000;  // zero-filled
constexpr std::size_t kTamCeros = std::size_t{256} << 20;
constexpr DWORD kValorDenso = 0x11223344;
// Above 4 GiB: the same pseudo-random bytes, and zeros.
constexpr std::uintptr_t kAleatoriaAlta = 0x540000000;
constexpr std::uintptr_t kCerosAltos = 0x5C0000000;
// The target with many mappings: kMapeos of them, in the zones of kZonas.
constexpr std::size_t kMapeos = 400;
constexpr std::uint64_t kZonas[] = {0x0, 0x1, 0x2, 0x5555, 0x7F00};

void* Mapea(std::uintptr_t dir, std::size_t n) {
  void* p = mmap(reinterpret_cast<void*>(dir), n, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p != reinterpret_cast<void*>(dir)) {
    std::perror("mmap");
    _exit(1);
  }
  return p;
}

// The target: fills its memory, says so through the pipe and waits to be killed.
pid_t CreaObjetivo() {
  int tubo[2];
  if (pipe(tubo) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    auto* q = static_cast<std::uint64_t*>(Mapea(kAleatoria, kTamAleatoria));
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i < kTamAleatoria / 8; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      q[i] = x;
    }
    auto* d = static_cast<DWORD*>(Mapea(kDensa, kTamDensa));
    for (std::size_t i = 0; i < kTamDensa / 4; ++i) d[i] = kValorDenso;
    std::memset(Mapea(kCeros, kTamCeros), 0, kTamCeros);
    std::memcpy(Mapea(kAleatoriaAlta, kTamAleatoria), q, kTamAleatoria);
    std::memset(Mapea(kCerosAltos, kTamCeros), 0, kTamCeros);
    const char c = 1;
    if (write(tubo[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char c;
  if (read(tubo[0], &c, 1) != 1) {
    std::fprintf(stderr, "target failed\n");
    std::exit(1);
  }
  return pid;
}

// The target with many mappings: kMapeos read-write mappings of 64 KiB to 1 MiB of
// pseudo-random bytes, one page apart, spread evenly over the zones of kZonas.
pid_t CreaObjetivoDisperso() {
  int tubo[2];
  if (pipe(tubo) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid < 0) std::exit(1);
  if (pid == 0) {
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
    const char c = 1;
    if (write(tubo[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char c;
  if (read(tubo[0], &c, 1) != 1) {
    std::fprintf(stderr, "target failed\n");
    std::exit(1);
  }
  return pid;
}

// Best time of each job over several rounds that interleave the jobs, so that a change
// in the machine's load touches every figure alike. A job returns the seconds it measured.
std::vector<double> Rondas(const std::vector<std::function<double()>>& trabajos, int nRondas = 5) {
  std::vector<double> mejor(trabajos.size(), 1e100);
  for (int r = 0; r < nRondas; ++r)
    for (std::size_t i = 0; i < trabajos.size(); ++i) mejor[i] = std::min(mejor[i], trabajos[i]());
  return mejor;
}

template <class F>
double Cronometra(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::size_t RssBytes() {
  long nPaginas = 0, nResidentes = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &nPaginas, &nResidentes) != 2) nResidentes = 0;
  std::fclose(f);
  return static_cast<std::size_t>(nResidentes) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A search for the 4-byte value dwValor in the region at dir, or a next search for it.
PeticionBusqueda Pide(DWORD dwValor, int nHilos, std::uintptr_t dir = 0) {
  PeticionBusqueda par;
  par.rango = {dir, dir};
  std::memcpy(par.criterio.valor, &dwValor, sizeof dwValor);
  par.criterio.nTamano = 4;
  par.nHilos = nHilos;
  return par;
}

ResultadoBusqueda Primera(CProceso& p, std::uintptr_t dir, DWORD dwValor, int nHilos,
                          CEncontradas& e) {
  return PrimeraBusqueda(p, Pide(dwValor, nHilos, dir), e);
}

void Siguiente(CProceso& p, DWORD dwValor, int nHilos, CEncontradas& e) {
  SiguienteBusqueda(p, Pide(dwValor, nHilos), e);
}

std::vector<QWORD> Lista(const CEncontradas& e) {
  std::vector<QWORD> v;
  v.reserve(e.GetCuenta());
  e.ParaCada([&](QWORD qw) { v.push_back(qw); });
  return v;
}

// Reads n bytes at dir in 64 KiB process_vm_readv calls; the seconds it took.
double LeeCrudo(pid_t pid, std::uintptr_t dir, std::size_t n, std::vector<char>& buf) {
  return Cronometra([&] {
    for (std::size_t off = 0; off < n; off += buf.size()) {
      const std::size_t k = std::min(buf.size(), n - off);
      iovec local{buf.data(), k};
      iovec remoto{reinterpret_cast<void*>(dir + off), k};
      if (process_vm_readv(pid, &local, 1, &remoto, 1, 0) != static_cast<ssize_t>(k)) std::abort();
    }
  });
}

// 9. Ranges and rounded floats: a first search over the 1 GiB of pseudo-random bytes for
// an exact value, a range and (floats) a rounded value of each type, each against the raw
// read of those bytes, in one run of interleaved rounds. Goal: the ratio of each form to
// the raw read is the exact search's of the same type.
bool Formas(CProceso& p, pid_t pid, std::vector<char>& buf) {
  const struct Tipo {
    char cTipo;
    const char* pszNombre;
    const char* pszExacto;
    const char* pszRango;
    const char* pszAproximado;  // null: none for whole numbers
  } tipos[] = {
      {'1', "1 byte", "90", "90..91", nullptr},
      {'2', "2 bytes", "23063", "23056..23071", nullptr},
      {'4', "4 bytes", "1511506142", "1000..1999", nullptr},
      {'8', "8 bytes", "6491869447898551928", "0..1099511627775", nullptr},
      {'f', "float", "1.5", "1000..1001", "~1.5001"},
      {'d', "double", "1.5", "1000..1000.001", "~1.50001"},
  };
  struct Trabajo {
    const Tipo* pTipo;
    const char* pszTexto;
    int nHilos;
    std::size_t nHalladas = 0;
  };
  std::vector<Trabajo> trabajos;
  for (const Tipo& t : tipos)
    for (const char* psz : {t.pszExacto, t.pszRango, t.pszAproximado})
      if (psz)
        for (int nHilos : {1, 2}) trabajos.push_back({&t, psz, nHilos});
  bool bBien = true;
  std::vector<std::function<double()>> jobs = {
      [&] { return LeeCrudo(pid, kAleatoria, kTamAleatoria, buf); }};
  for (Trabajo& x : trabajos) {
    PeticionBusqueda par;
    par.rango = {kAleatoria, kAleatoria};
    par.nHilos = x.nHilos;
    Criterio& c = par.criterio;
    c.cTipo = x.pTipo->cTipo;
    c.nTamano = x.pTipo->cTipo == 'f' ? 4 : (x.pTipo->cTipo == 'd' ? 8 : x.pTipo->cTipo - '0');
    c.eForma = InterpretaForma(x.pszTexto, c.cTipo, 0, c.valor);
    bBien &= c.eForma != Forma::Ninguna;
    jobs.push_back([&p, &x, par] {
      CEncontradas e;
      ResultadoBusqueda r;
      const double t = Cronometra([&] { r = PrimeraBusqueda(p, par, e); });
      x.nHalladas = e.GetCuenta();
      return r.eEstado == EstadoBusqueda::Completa ? t : 1e100;
    });
  }
  const std::vector<double> t = Rondas(jobs, 3);
  const double tCrudo = t[0];
  std::printf("first search over the 1 GiB of pseudo-random bytes by form, raw read %.3f s:\n",
              tCrudo);
  // Per type: the exact search's ratio, then each form's and its share of the exact one's.
  double dExacto[3] = {};
  for (std::size_t i = 0; i < trabajos.size(); ++i) {
    const Trabajo& x = trabajos[i];
    const double dRazon = tCrudo / t[i + 1];
    const bool bExacto = x.pszTexto == x.pTipo->pszExacto;
    if (bExacto) dExacto[x.nHilos] = dRazon;
    if (i % 2 == 0) std::printf("  %-7s %-21s", x.pTipo->pszNombre, x.pszTexto);
    std::printf(" %d thread%s %.3f s ratio to raw %.2f", x.nHilos, x.nHilos > 1 ? "s" : "",
                t[i + 1], dRazon);
    if (!bExacto) std::printf(" (/ exact %.2f)", dRazon / dExacto[x.nHilos]);
    if (i % 2 == 1) std::printf(", %zu found\n", x.nHalladas);
    if (i % 2 == 1 && trabajos[i - 1].nHalladas != x.nHalladas) bBien = false;
  }
  std::printf("  goal: each form's ratio to raw / the exact search's of its type = 1\n");

  // Over a copy: an unknown start of 4-byte values over the 1 GiB (not timed), then a next
  // search for a value or for a range over all of its candidates, 2 threads.
  std::size_t nQuedan[2] = {};
  auto SobreCopia = [&](int i, const char* pszTexto) {
    return [&, i, pszTexto] {
      PeticionBusqueda par;
      par.rango = {kAleatoria, kAleatoria};
      par.criterio.eForma = Forma::Desconocido;
      CEncontradas e;
      PrimeraBusqueda(p, par, e);
      par.criterio.eForma = InterpretaForma(pszTexto, '4', 0, par.criterio.valor);
      const double t = Cronometra([&] { SiguienteBusqueda(p, par, e); });
      nQuedan[i] = e.GetCuenta();
      return t;
    };
  };
  const std::vector<double> tc =
      Rondas({SobreCopia(0, "1511506142"), SobreCopia(1, "1000..1999")}, 2);
  std::printf(
      "next search over an unknown start of the 1 GiB, 4 bytes, 2 threads: a value %.3f s "
      "(%zu kept), a range %.3f s (%zu kept), range / value %.2f (goal: 1)\n",
      tc[0], nQuedan[0], tc[1], nQuedan[1], tc[1] / tc[0]);
  return bBien;
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator's thresholds fixed: otherwise what the bench itself allocates and frees
  // (lists of millions of addresses) decides whether the candidates' blocks come from
  // memory already faulted in or fresh from the system, and the figures follow.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  const pid_t pid = CreaObjetivo();
  std::unique_ptr<CProceso> p = ServiciosLinux().OpenProcess(0x430, 0, static_cast<DWORD>(pid));
  if (!p) {
    std::fprintf(stderr, "cannot open the target\n");
    kill(pid, SIGKILL);
    return 1;
  }
  bool bBien = true;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char carga[128] = {};
    if (std::fgets(carga, sizeof carga, f)) std::printf("load average at start: %s", carga);
    std::fclose(f);
  }
  // "formas": the figures of the forms only.
  std::vector<char> buf(65536);
  if (argc > 1 && std::strcmp(argv[1], "formas") == 0) {
    bBien = Formas(*p, pid, buf);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::printf("results identical for 1 and 2 threads: %s\n", bBien ? "yes" : "NO");
    return bBien ? 0 : 1;
  }

  // 1, 2. Raw bandwidth (64 KiB reads) and first search for a 4-byte value, both over the
  // 1 GiB of pseudo-random bytes.
  auto Crudo = [&] {
    return Cronometra([&] {
      for (std::size_t off = 0; off < kTamAleatoria; off += buf.size()) {
        iovec local{buf.data(), buf.size()};
        iovec remoto{reinterpret_cast<void*>(kAleatoria + off), buf.size()};
        if (process_vm_readv(pid, &local, 1, &remoto, 1, 0) != static_cast<ssize_t>(buf.size()))
          std::abort();
      }
    });
  };
  const DWORD dwBuscado = 0x5A17C0DE;
  std::vector<QWORD> halladas[3];
  auto PrimeraAleatoria = [&](int nHilos) {
    return [&, nHilos] {
      CEncontradas e;
      const double t = Cronometra([&] { Primera(*p, kAleatoria, dwBuscado, nHilos, e); });
      halladas[nHilos] = Lista(e);
      return t;
    };
  };
  const std::vector<double> t12 = Rondas({Crudo, PrimeraAleatoria(1), PrimeraAleatoria(2)});
  const double tCrudo = t12[0];
  bBien &= halladas[1] == halladas[2];
  std::printf("raw read, 1 GiB in 64 KiB process_vm_readv calls: %.3f s (%.2f GB/s)\n", tCrudo,
              kTamAleatoria / tCrudo / 1e9);
  std::printf("first search, 4-byte value, 1 GiB: 1 thread %.3f s, 2 threads %.3f s, %zu found\n",
              t12[1], t12[2], halladas[2].size());
  std::printf("  ratio to raw bandwidth: 1 thread %.2f, 2 threads %.2f (goal >= 0.7)\n",
              tCrudo / t12[1], tCrudo / t12[2]);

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
  {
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
  {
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
  {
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
  {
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
      tValor = std::min(tValor, Cronometra([&] { Siguiente(*p, dwBuscado, 2, u); }));
      bBien &= u.GetCuenta() == halladas[2].size();
      nBytesValor = u.GetBytes();
      return t;
    };
    auto Paginas = [] {
      constexpr std::size_t kSegmento = CEncontradas::kVentanasSegmento;
      std::vector<void*> segmentos(kTamAleatoria / kSegmento);
      const double t = Cronometra([&] {
        std::thread otro([&] {
          for (std::size_t i = 1; i < segmentos.size(); i += 2)
            segmentos[i] = MapeaBytes(kSegmento);
        });
        for (std::size_t i = 0; i < segmentos.size(); i += 2) segmentos[i] = MapeaBytes(kSegmento);
        otro.join();
      });
      for (void* q : segmentos) LiberaBytes(q, kSegmento);
      return t;
    };
    CEncontradas e;
    const std::vector<double> t = Rondas(
        {Desconocida, [&] { return Cronometra([&] { Primera(*p, kAleatoria, dwBuscado, 1, e); }); },
         [&] { return Cronometra([&] { Primera(*p, kAleatoria, dwBuscado, 2, e); }); }, Paginas},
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
        "  \"unchanged\" over all of them: %.3f s, %.2f x that first search with 1 thread, "
        "%.2f x with 2\n",
        tSinCambio, tSinCambio / tPrimera, tSinCambio / tPrimera2);
    std::printf("  then \"decreased\" over all of them (none changed): %.3f s, %.2f x / %.2f x\n",
                tMenor, tMenor / tPrimera, tMenor / tPrimera2);
    std::printf("  a value over all of them: %.3f s, %.2f x / %.2f x, store after %.3f MiB\n",
                tValor, tValor / tPrimera, tValor / tPrimera2,
                static_cast<double>(nBytesValor) / 1048576.0);
  }

  // 6. The 64-bit view: the same 1 GiB of pseudo-random bytes above 4 GiB as below, each
  // first search against the raw read of its own bytes.
  double dRazonBaja[3] = {};
  {
    std::vector<QWORD> bajas[3], altas[3];
    auto PrimeraEn = [&](std::uintptr_t dir, int nHilos, std::vector<QWORD>& v) {
      return [&, dir, nHilos] {
        CEncontradas e;
        const double t = Cronometra([&] { Primera(*p, dir, dwBuscado, nHilos, e); });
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
    for (int h : {1, 2}) {
      bBien &= bajas[h] == halladas[2] && altas[h].size() == bajas[h].size();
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

  // 7. 268 M dense candidates above 4 GiB: the store of a search for 0 over 256 MiB of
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

  bBien &= Formas(*p, pid, buf);

  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  // 8. A 64-bit process with many mappings spread over several zones, as a game with its
  // libraries: a first search with the range Automatic (every writable mapping) against
  // the raw read of those same mappings.
  {
    const pid_t pidDisperso = CreaObjetivoDisperso();
    std::unique_ptr<CProceso> q =
        ServiciosLinux().OpenProcess(0x430, 0, static_cast<DWORD>(pidDisperso));
    std::vector<Mapeo> mapeos;
    if (!q || q->GetVista() != Vista::Bits64 ||
        !LeeMapeos(static_cast<DWORD>(pidDisperso), mapeos)) {
      std::fprintf(stderr, "cannot open the target with many mappings\n");
      kill(pidDisperso, SIGKILL);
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
        PeticionBusqueda par = Pide(dwBuscado, nHilos);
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
    kill(pidDisperso, SIGKILL);
    waitpid(pidDisperso, nullptr, 0);
  }

  std::printf("results identical for 1 and 2 threads: %s\n", bBien ? "yes" : "NO");
  return bBien ? 0 : 1;
}
