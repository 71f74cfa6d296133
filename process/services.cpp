/*
 * Holds the part of the process services that does not depend on how a target is reached: the
 * choice of services in use, the two switches for page map and clean marks, and the numbering of
 * clears. It also gives one-by-one defaults for batches and two helpers that work through the
 * CProceso interface alone, so they serve real and simulated targets alike.
 */
#include "process/services.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "process/services_linux.h"

namespace {
CServiciosProceso* g_pServicios = nullptr;  // installed by a test, or null
std::atomic<bool> g_bSinMapa{false};        // the page map turned off by a caller
std::atomic<bool> g_bSinMarcas{false};      // the clean marks turned off by a caller

bool Variable(const char* pszNombre) {
  const char* psz = std::getenv(pszNombre);
  return psz != nullptr && std::strcmp(psz, "1") == 0;
}
}  // namespace

bool UsaMapaDePaginas() {
  // The caller's switch wins. The environment is read again on each call, and only the exact text
  // "1" turns the map off.
  if (g_bSinMapa.load(std::memory_order_relaxed)) return false;
  const char* psz = std::getenv("ZELMORIN_SIN_MAPA_PAGINAS");
  return psz == nullptr || std::strcmp(psz, "1") != 0;
}

void ApagaMapaDePaginas(bool bApagar) { g_bSinMapa = bApagar; }

bool UsaMarcasLimpias() {
  return !g_bSinMarcas.load(std::memory_order_relaxed) && !Variable("ZELMORIN_SIN_MARCAS_LIMPIAS");
}

void ApagaMarcasLimpias(bool bApagar) { g_bSinMarcas = bApagar; }

// The first number given is 1, which leaves 0 free to mean that no clear was made. The atomic
// increment keeps numbers distinct across threads.
std::uint64_t NumeroDeLimpieza() {
  static std::atomic<std::uint64_t> qwUltima{0};
  return ++qwUltima;
}

CServiciosProceso& Servicios() { return g_pServicios ? *g_pServicios : ServiciosLinux(); }

CServiciosProceso* InstalaServicios(CServiciosProceso* pServicios) {
  // Taken through Servicios(), so it is never null: with nothing installed it is the Linux
  // services, and installing that pointer later restores them.
  CServiciosProceso* pAnteriores = &Servicios();
  g_pServicios = pServicios;
  return pAnteriores;
}

// A failed request does not stop those after it.
void CProceso::LeeVarios(SolicitudLectura* pSolicitudes, std::size_t nSolicitudes) {
  for (std::size_t i = 0; i < nSolicitudes; ++i) {
    SolicitudLectura& s = pSolicitudes[i];
    s.bOk = ReadProcessMemory(s.dwDireccion, s.pDestino, s.nBytes);
  }
}

void CProceso::EscribeVarios(SolicitudEscritura* pSolicitudes, std::size_t nSolicitudes) {
  for (std::size_t i = 0; i < nSolicitudes; ++i) {
    SolicitudEscritura& s = pSolicitudes[i];
    s.bOk = WriteProcessMemory(s.dwDireccion, s.pOrigen, s.nBytes);
  }
}

bool EscribeConPaginaEscribible(CProceso& proceso, QWORD dwDireccion, const void* pOrigen,
                                std::size_t nBytes) {
  MEMORY_BASIC_INFORMATION64 info{};
  DWORD dwAntigua = 0;
  // A failed query does not refuse the write: it is tried with the protection left as it is.
  const bool bRegion = proceso.VirtualQueryEx64(dwDireccion, &info) == sizeof info;
  // Memory that is not there, or that the target made inaccessible, is not written.
  if (bRegion && (info.State != MEM_COMMIT || (info.Protect & PAGE_NOACCESS))) return false;
  const bool bCambiada = bRegion && proceso.VirtualProtectEx(info.BaseAddress, info.RegionSize,
                                                             PAGE_READWRITE, &dwAntigua);
  const bool bEscrito = proceso.WriteProcessMemory(dwDireccion, pOrigen, nBytes);
  // Restores even when the write failed, but only after a successful change, as otherwise
  // dwAntigua holds no real protection.
  if (bCambiada) {
    DWORD dwIgnorada;
    proceso.VirtualProtectEx(info.BaseAddress, info.RegionSize, dwAntigua, &dwIgnorada);
  }
  return bEscrito;
}

bool EscribiblePorElObjetivo(CProceso& proceso, QWORD qwDireccion, std::size_t nBytes) {
  constexpr DWORD kEscritura = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE;
  if (nBytes == 0) return true;
  // Comparing nBytes - 1 lets a range end exactly on the last 64-bit address and rejects one that
  // would wrap round.
  if (nBytes - 1 > ~QWORD{0} - qwDireccion) return false;
  const QWORD qwUltimo = qwDireccion + (nBytes - 1);
  QWORD q = qwDireccion;
  // Walks region by region. For 4 bytes at 0x1FFE the last is 0x2001: a region ending at 0x1FFF
  // passes, then the one at 0x2000 must pass too.
  for (;;) {
    MEMORY_BASIC_INFORMATION64 info{};
    if (proceso.VirtualQueryEx64(q, &info) != sizeof info) return false;
    if (info.State != MEM_COMMIT || (info.Protect & PAGE_NOACCESS) ||
        (info.Protect & kEscritura) == 0 || info.RegionSize == 0)
      return false;
    const QWORD qwUltimoRegion = info.BaseAddress + (info.RegionSize - 1);
    // A region that ends before q would move the walk backwards, perhaps without end.
    if (qwUltimoRegion < q) return false;
    if (qwUltimoRegion >= qwUltimo) return true;
    q = qwUltimoRegion + 1;
  }
}

bool CServiciosProceso::RecuerdaProceso(DWORD) { return true; }
