/*
 * Forks a child that fills memory at fixed addresses and then sleeps, so that a bench can search
 * and time another process whose bytes it knows. A region mask goes through CreaObjetivo to
 * LanzaHijo, which returns the pid only after the fill; AbreObjetivo turns that pid into the
 * process object the searches take. Searches are built by Pide, and Rondas keeps the best time of
 * each job. The child never ends by itself once filled, so whoever holds the pid must pass it to
 * Termina.
 */
#include "bench/objetivo_hijo.h"

#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process/services_linux.h"

namespace {

// The pseudo-random bytes: the same sequence wherever they are written.
void LlenaAleatorios(void* p, std::size_t n) {
  auto* q = static_cast<std::uint64_t*>(p);
  // The seed must not be zero: these shifts and xors turn zero into zero, and the whole region
  // would be zeros.
  std::uint64_t x = 88172645463325252ull;
  for (std::size_t i = 0; i < n / 8; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    q[i] = x;
  }
}

}  // namespace

void* Mapea(std::uintptr_t dir, std::size_t n) {
  void* p = mmap(reinterpret_cast<void*>(dir), n, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // Compared with dir, not just with MAP_FAILED: a kernel that doesn't know MAP_FIXED_NOREPLACE
  // takes the address as a hint and may map elsewhere.
  if (p != reinterpret_cast<void*>(dir)) {
    std::perror("mmap");
    _exit(1);
  }
  return p;
}

pid_t LanzaHijo(const std::function<void()>& llena) {
  int tubo[2];
  if (pipe(tubo) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    llena();
    const char c = 1;
    // Sent only after llena returns, so the fill and its page faults stay out of the parent's
    // timings.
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

pid_t CreaObjetivo(unsigned regiones) {
  return LanzaHijo([regiones] {
    if (regiones & kRegAleatoria) LlenaAleatorios(Mapea(kAleatoria, kTamAleatoria), kTamAleatoria);
    if (regiones & kRegDensa) {
      auto* d = static_cast<DWORD*>(Mapea(kDensa, kTamDensa));
      for (std::size_t i = 0; i < kTamDensa / 4; ++i) d[i] = kValorDenso;
    }
    // Anonymous memory already reads as zero; writing it makes the child hold pages of its own.
    if (regiones & kRegCeros) std::memset(Mapea(kCeros, kTamCeros), 0, kTamCeros);
    if (regiones & kRegAltas) {
      LlenaAleatorios(Mapea(kAleatoriaAlta, kTamAleatoria), kTamAleatoria);
      std::memset(Mapea(kCerosAltos, kTamCeros), 0, kTamCeros);
    }
  });
}

std::unique_ptr<CProceso> AbreObjetivo(pid_t pid) {
  return ServiciosLinux().OpenProcess(0x430, 0, static_cast<DWORD>(pid));
}

void Termina(pid_t pid) {
  kill(pid, SIGKILL);
  // Reaps the child, so that no zombie stays behind.
  waitpid(pid, nullptr, 0);
}

std::unique_ptr<CProceso> ObjetivoParaMedir(unsigned regiones, pid_t& pid) {
  pid = CreaObjetivo(regiones);
  std::unique_ptr<CProceso> p = AbreObjetivo(pid);
  if (!p) {
    std::fprintf(stderr, "cannot open the target\n");
    Termina(pid);
    std::exit(1);
  }
  // The allocator's thresholds fixed: otherwise what the bench itself allocates and frees (lists of
  // millions of addresses) decides whether the candidates' blocks come from memory already faulted
  // in or fresh from the system, and the figures follow.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char carga[128] = {};
    if (std::fgets(carga, sizeof carga, f)) std::printf("load average at start: %s", carga);
    std::fclose(f);
  }
  return p;
}

std::vector<double> Rondas(const std::vector<std::function<double()>>& trabajos, int nRondas) {
  // With no rounds the 1e100 stays. Two jobs timed 3 and 5, then 4 and 2, give {3, 2}.
  std::vector<double> mejor(trabajos.size(), 1e100);
  for (int r = 0; r < nRondas; ++r)
    for (std::size_t i = 0; i < trabajos.size(); ++i) mejor[i] = std::min(mejor[i], trabajos[i]());
  return mejor;
}

std::size_t RssBytes() {
  long nPaginas = 0, nResidentes = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &nPaginas, &nResidentes) != 2) nResidentes = 0;
  std::fclose(f);
  return static_cast<std::size_t>(nResidentes) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

PeticionBusqueda Pide(DWORD dwValor, int nHilos, std::uintptr_t dir) {
  PeticionBusqueda par;
  par.rango = {dir, dir};
  // Copied in the machine's byte order: 0x5A17C0DE becomes DE C0 17 5A on little-endian.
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
  // The request carries the range {0, 0}, and the search's result is dropped, so callers can only
  // look at e.
  SiguienteBusqueda(p, Pide(dwValor, nHilos), e);
}

std::vector<QWORD> Lista(const CEncontradas& e) {
  std::vector<QWORD> v;
  v.reserve(e.GetCuenta());
  e.ParaCada([&](QWORD qw) { v.push_back(qw); });
  return v;
}

double LeeCrudo(pid_t pid, std::uintptr_t dir, std::size_t n, std::vector<char>& buf) {
  return Cronometra([&] {
    for (std::size_t off = 0; off < n; off += buf.size()) {
      // The last piece may be shorter: 100000 bytes with a 65536-byte buffer are read as 65536 and
      // 34464. An empty buf would never advance.
      const std::size_t k = std::min(buf.size(), n - off);
      iovec local{buf.data(), k};
      iovec remoto{reinterpret_cast<void*>(dir + off), k};
      // A short read aborts, since the time would then cover fewer than n bytes.
      if (process_vm_readv(pid, &local, 1, &remoto, 1, 0) != static_cast<ssize_t>(k)) std::abort();
    }
  });
}
