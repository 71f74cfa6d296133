#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Reads and writes of another process's memory at 64-bit addresses: the system calls under
// the process services, free of any view. Addresses from 2^63 on (the kernel's half) are
// never reached.

// One piece of a batch: local bytes and where they go or come from in the target; bOk
// tells whether every byte moved.
struct Trozo64 {
  std::uint64_t qwDireccion;
  void* pLocal;
  std::size_t nBytes;
  bool bOk;
};

// process_vm_readv of one piece: true only when all nBytes arrived (0 bytes always do).
bool LeeMemoria64(pid_t pid, std::uint64_t qwDireccion, void* pDestino, std::size_t nBytes);

// pwrite on the target's memory file (/proc/PID/mem, opened for writing): it also writes
// into pages the target may only read. True only when all nBytes landed.
bool EscribeMemoria64(int fdMem, std::uint64_t qwDireccion, const void* pOrigen,
                      std::size_t nBytes);

// System calls made so far that moved another process's memory (single reads, writes
// through the memory file, and each vector call of a batch), for the tests and benchmarks
// that check what a batch costs.
std::uint64_t LlamadasDeMemoria64();

// Whether the memory of a piece is there to be reached; a batch asks it of a piece instead
// of trying it.
using Alcance64 = std::function<bool(std::uint64_t qwDireccion, std::size_t nBytes)>;

// Batches of pieces, IOV_MAX to a system call; keeps its lists between calls.
class CLotes64 {
 public:
  // Every piece gets bOk: true when all its bytes moved (empty pieces always). A piece
  // that fails part-way does not stop the others. With an alcance, once a piece has failed
  // the pieces after it that it says cannot be reached fail without a call, so memory that
  // has gone costs no call per piece; and a write that crosses a page boundary is asked
  // about before it is tried, since the call would write the part before a page it cannot
  // reach.
  void Lee(pid_t pid, Trozo64* pTrozos, std::size_t nTrozos, const Alcance64& alcance = {});
  void Escribe(pid_t pid, Trozo64* pTrozos, std::size_t nTrozos, const Alcance64& alcance = {});

 private:
  template <class Llamada>
  void Mueve(pid_t pid, Trozo64* pTrozos, std::size_t nTrozos, Llamada llamada,
             const Alcance64& alcance, bool bEscritura);

  std::vector<iovec> m_Locales, m_Remotos;
  std::vector<std::size_t> m_Indices;
};
