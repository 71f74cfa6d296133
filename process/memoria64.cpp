#include "process/memoria64.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<std::uint64_t> g_nLlamadas{0};

void CuentaLlamada() { g_nLlamadas.fetch_add(1, std::memory_order_relaxed); }

constexpr std::uint64_t kLimite = std::uint64_t{1} << 63;

// Whether the piece lies below 2^63 without wrapping.
bool Alcanzable(std::uint64_t qwDireccion, std::size_t nBytes) {
  return qwDireccion < kLimite && nBytes <= kLimite - qwDireccion;
}

void* Remota(std::uint64_t qwDireccion) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(qwDireccion));
}

}  // namespace

bool LeeMemoria64(pid_t pid, std::uint64_t qwDireccion, void* pDestino, std::size_t nBytes) {
  if (nBytes == 0) return true;
  if (!Alcanzable(qwDireccion, nBytes)) return false;
  iovec local{pDestino, nBytes};
  iovec remoto{Remota(qwDireccion), nBytes};
  CuentaLlamada();
  const ssize_t n = ::process_vm_readv(pid, &local, 1, &remoto, 1, 0);
  return n >= 0 && static_cast<std::size_t>(n) == nBytes;
}

bool EscribeMemoria64(int fdMem, std::uint64_t qwDireccion, const void* pOrigen,
                      std::size_t nBytes) {
  if (nBytes == 0) return true;
  if (!Alcanzable(qwDireccion, nBytes)) return false;
  const char* p = static_cast<const char*>(pOrigen);
  std::size_t nHecho = 0;
  while (nHecho < nBytes) {
    CuentaLlamada();
    const ssize_t n =
        ::pwrite(fdMem, p + nHecho, nBytes - nHecho, static_cast<off_t>(qwDireccion + nHecho));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    nHecho += static_cast<std::size_t>(n);
  }
  return true;
}

std::uint64_t LlamadasDeMemoria64() { return g_nLlamadas.load(std::memory_order_relaxed); }

// Moves the pieces in batches of IOV_MAX, one vector call each. The call stops at the
// first piece that fails: mark what moved whole, skip the failed piece and go on behind it;
// after a failure the rest is gathered again through the alcance.
template <class Llamada>
void CLotes64::Mueve(pid_t pid, Trozo64* pTrozos, std::size_t nTrozos, Llamada llamada,
                     const Alcance64& alcance, bool bEscritura) {
  for (std::size_t j = 0; j < nTrozos; ++j) pTrozos[j].bOk = pTrozos[j].nBytes == 0;
  const std::size_t nMaximo = IOV_MAX;
  const auto nPagina = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  m_Locales.resize(nMaximo);
  m_Remotos.resize(nMaximo);
  m_Indices.resize(nMaximo);
  iovec* pLocales = m_Locales.data();
  iovec* pRemotos = m_Remotos.data();
  bool bFiltra = false;
  std::size_t i = 0;
  while (i < nTrozos) {
    std::size_t k = 0;
    for (; i < nTrozos && k < nMaximo; ++i) {
      const Trozo64& t = pTrozos[i];
      if (t.nBytes == 0 || !Alcanzable(t.qwDireccion, t.nBytes)) continue;
      const bool bCruza = t.qwDireccion % nPagina + t.nBytes > nPagina;
      if (alcance && (bFiltra || (bEscritura && bCruza)) && !alcance(t.qwDireccion, t.nBytes))
        continue;
      pLocales[k] = {t.pLocal, t.nBytes};
      pRemotos[k] = {Remota(t.qwDireccion), t.nBytes};
      m_Indices[k++] = i;
    }
    std::size_t p = 0;
    while (p < k) {
      const unsigned long nPiezas = static_cast<unsigned long>(k - p);
      CuentaLlamada();
      const ssize_t n = llamada(pid, &pLocales[p], nPiezas, &pRemotos[p], nPiezas, 0);
      // Gone, refused or out of memory: the rest of this batch fails.
      if (n < 0 && errno != EFAULT) break;
      std::size_t nResto = n < 0 ? 0 : static_cast<std::size_t>(n);
      while (p < k && pRemotos[p].iov_len <= nResto) {
        nResto -= pRemotos[p].iov_len;
        pTrozos[m_Indices[p++]].bOk = true;
      }
      if (p == k) break;
      ++p;  // failed part-way or at its start
      if (alcance && !bFiltra) {
        bFiltra = true;
        if (p < k) i = m_Indices[p];  // the rest of this batch is gathered again
        break;
      }
    }
  }
}

void CLotes64::Lee(pid_t pid, Trozo64* pTrozos, std::size_t nTrozos, const Alcance64& alcance) {
  Mueve(pid, pTrozos, nTrozos, ::process_vm_readv, alcance, false);
}

void CLotes64::Escribe(pid_t pid, Trozo64* pTrozos, std::size_t nTrozos, const Alcance64& alcance) {
  Mueve(pid, pTrozos, nTrozos, ::process_vm_writev, alcance, true);
}
