#pragma once

// A target with many modules: a child of the caller that maps two one-page files
// alternately, page after page from a fixed address, so that every page is a module of its
// own, and then waits to be killed. The files are removed once mapped.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

class CMuchosModulos {
 public:
  static constexpr std::uintptr_t kDesde = 0x200000000000;  // far from the usual mappings

  explicit CMuchosModulos(int nMapeos) {
    const long nPagina = ::sysconf(_SC_PAGESIZE);
    int fds[2] = {-1, -1};
    std::string rutas[2];
    for (int k = 0; k < 2; ++k) {
      char plantilla[] = "/tmp/zm-modulo-XXXXXX";
      fds[k] = ::mkstemp(plantilla);
      if (fds[k] < 0 || ::ftruncate(fds[k], nPagina) != 0) throw std::runtime_error("file");
      rutas[k] = plantilla;
    }
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    m_pid = ::fork();
    if (m_pid == 0) {
      // Only calls that are safe after a fork of a threaded process.
      for (int i = 0; i < nMapeos; ++i) {
        void* pDonde = reinterpret_cast<void*>(kDesde + static_cast<std::uintptr_t>(i) *
                                                            static_cast<std::uintptr_t>(nPagina));
        if (::mmap(pDonde, static_cast<std::size_t>(nPagina), PROT_READ,
                   MAP_PRIVATE | MAP_FIXED_NOREPLACE, fds[i % 2], 0) != pDonde)
          ::_exit(1);
      }
      const char c = 'x';
      if (::write(tubo[1], &c, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(tubo[1]);
    char c = 0;
    ssize_t n;
    do {
      n = ::read(tubo[0], &c, 1);
    } while (n < 0 && errno == EINTR);
    ::close(tubo[0]);
    for (int k = 0; k < 2; ++k) {
      ::close(fds[k]);
      ::unlink(rutas[k].c_str());
    }
    if (m_pid < 0 || n != 1) {
      Termina();
      throw std::runtime_error("the child could not map the files");
    }
  }
  ~CMuchosModulos() { Termina(); }
  CMuchosModulos(const CMuchosModulos&) = delete;
  CMuchosModulos& operator=(const CMuchosModulos&) = delete;

  pid_t Pid() const { return m_pid; }

 private:
  void Termina() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = 0;
  }

  pid_t m_pid = 0;
};
