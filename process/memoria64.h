#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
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

// Batches of pieces, IOV_MAX to a system call; keeps its lists between calls.
class CLotes64 {
 public:
  // Every piece gets bOk: true when all its bytes moved (empty pieces always). A piece
  // that fails part-way does not stop the others.
  void Lee(pid_t pid, Trozo64* pTrozos, std::size_t nTrozos);
  void Escribe(pid_t pid, Trozo64* pTrozos, std::size_t nTrozos);

 private:
  template <class Llamada>
  void Mueve(pid_t pid, Trozo64* pTrozos, std::size_t nTrozos, Llamada llamada);

  std::vector<iovec> m_Locales, m_Remotos;
  std::vector<std::size_t> m_Indices;
};
