#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "process/services.h"

// A simulated system for tests: processes with chosen regions and bytes, reads that fail
// in chosen ranges, processes that vanish, and counters of every service call.
//
// Rules, the same as the Linux services:
// - A process is seen in the 32-bit view unless set otherwise (SetVista); its handles keep
//   the view they were opened with. Regions may lie anywhere below 2^63: the 32-bit view
//   shows those below 4 GiB, clipped there, and the 64-bit view all of them.
// - Every address of the view not covered by a region is a free gap (MEM_FREE,
//   PAGE_NOACCESS).
// - A read succeeds only when every byte lies in committed regions that are neither
//   PAGE_NOACCESS nor PAGE_GUARD and outside every failing range, and the whole read lies
//   in the view. A failed read leaves the destination filled with 0xCD.
// - A write succeeds only when every byte lies in committed regions that are not
//   PAGE_NOACCESS (read-only ones included, as on Linux), outside every failing write
//   range and in the view; a write that fails changes no byte.
// - A read or write of 0 bytes succeeds.
// - VirtualProtectEx reports the region's protection and changes nothing.
// - After Desaparece, opening fails and handles already open fail every call.
// - Fresh regions hold zero bytes.
// - Pages (kTamPagina) have a state for the page map: present unless set otherwise
//   (FijaPaginas). A read of an untouched page makes it present (the system gives it a
//   page), as does any write; the page map lists the untouched pages only.
// - Clean marks: LimpiaMarcas marks every page of the process clean; any write (the
//   process's own, through Escribe, or through a handle) marks its pages written; a region
//   added since the last clear is written all over. PaginasLimpias lists the clean pages
//   of MEM_PRIVATE regions that are present or swapped out.
// The handles refer to these services: destroy them before the services.

// What the page map knows of a simulated page.
enum class EstadoPagina : BYTE {
  Presente,       // private memory in use
  Intocada,       // private anonymous memory never written: zeros, no page
  Intercambiada,  // private memory swapped out: its bytes are kept
  Archivo,        // a file's page not yet read: the file's bytes
  Compartida,     // shared memory: another process may write it
};

class CServiciosSimulados : public CServiciosProceso {
 public:
  // Calls made through the services interface; the test set-up functions count nothing.
  // Atomic: the search engine reads from two threads at once.
  struct Contadores {
    std::atomic<int> nAperturas = 0;               // OpenProcess, successful or not
    std::atomic<int> nConsultas = 0;               // VirtualQueryEx and VirtualQueryEx64
    std::atomic<int> nLecturas = 0;                // ReadProcessMemory
    std::atomic<int> nLotes = 0;                   // LeeVarios
    std::atomic<int> nEscrituras = 0;              // WriteProcessMemory
    std::atomic<int> nLotesEscritura = 0;          // EscribeVarios
    std::atomic<int> nProtecciones = 0;            // VirtualProtectEx
    std::atomic<int> nInstantaneas = 0;            // CreaInstantanea
    std::atomic<int> nMapas = 0;                   // PaginasIntocadas (not in Total)
    std::atomic<int> nLimpiezas = 0;               // LimpiaMarcas that cleared (not in Total)
    std::atomic<std::uint64_t> qwBytesLeidos = 0;  // asked for by reads (not in Total)
    int Total() const {
      return nAperturas + nConsultas + nLecturas + nLotes + nEscrituras + nLotesEscritura +
             nProtecciones + nInstantaneas;
    }
  };

  CServiciosSimulados();
  ~CServiciosSimulados() override;

  // Set-up. A process added again with the same identifier replaces the old one.
  void AnadeProceso(DWORD dwProceso, const std::string& strNombre);
  // Regions may not overlap and end at most at 2^63. dwTipo: MEM_PRIVATE, or MEM_DISPOSITIVO
  // for device memory (a free region has type 0 whatever is given).
  void AnadeRegion(DWORD dwProceso, QWORD qwBase, std::uint64_t qwTamano,
                   DWORD dwEstado = MEM_COMMIT, DWORD dwProteccion = PAGE_READWRITE,
                   DWORD dwTipo = MEM_PRIVATE);
  // The region that starts at qwBase leaves the address space (unmapped).
  void QuitaRegion(DWORD dwProceso, QWORD qwBase);
  // The view the process's handles are opened with from now on.
  void SetVista(DWORD dwProceso, Vista eVista);
  // Puts bytes into regions (any state or protection); false when a byte lies in no region.
  bool Escribe(DWORD dwProceso, QWORD qwDireccion, const void* pOrigen, std::size_t nBytes);
  bool Escribe(DWORD dwProceso, QWORD qwDireccion, const std::vector<BYTE>& bytes) {
    return Escribe(dwProceso, qwDireccion, bytes.data(), bytes.size());
  }
  template <class T>
  bool EscribeDato(DWORD dwProceso, QWORD qwDireccion, const T& dato) {
    return Escribe(dwProceso, qwDireccion, &dato, sizeof dato);
  }
  // The bytes that regions hold; bytes outside every region read as 0.
  std::vector<BYTE> Lee(DWORD dwProceso, QWORD qwDireccion, std::size_t nBytes) const;
  // Every read touching [qwDesde, qwHasta) fails.
  void FallaLectura(DWORD dwProceso, QWORD qwDesde, std::uint64_t qwHasta);
  // Every write touching [qwDesde, qwHasta) fails.
  void FallaEscritura(DWORD dwProceso, QWORD qwDesde, std::uint64_t qwHasta);
  // The process ends: it leaves the snapshot, opening fails, open handles fail.
  void Desaparece(DWORD dwProceso);
  // The process ends but stays in the snapshot: opening fails, open handles fail and say it
  // ended (Termino). Safe on any thread while nothing is being set up.
  void Termina(DWORD dwProceso);
  // f(k) runs on the reading thread before the k-th read call (ReadProcessMemory or
  // LeeVarios) of any handle from now on; it may run on several threads at once. Null: none.
  void AlLeer(std::function<void(int nLectura)> f) {
    m_nLecturasAvisadas = 0;
    m_fnAlLeer = std::move(f);
  }
  // f runs at every LimpiaMarcas before the marks are cleared: writes it makes land between
  // a search's reading of the marks and its clear. Null: none.
  void AlLimpiarMarcas(std::function<void()> f) { m_fnAlLimpiar = std::move(f); }
  // Opening is refused (as for a process of another user); it stays in the snapshot.
  void DeniegaAcceso(DWORD dwProceso);
  // Pages [qwDesde, qwHasta) of page-aligned regions get a state; untouched ones are
  // zeroed, as never written.
  void FijaPaginas(DWORD dwProceso, QWORD qwDesde, QWORD qwHasta, EstadoPagina eEstado);
  EstadoPagina GetEstadoPagina(DWORD dwProceso, QWORD qwDireccion) const;
  // Pages that reads made present (the target committed them because of a read).
  std::uint64_t GetPaginasTraidas(DWORD dwProceso) const;
  // The page map of the process cannot be read from now on.
  void SinMapaDePaginas(DWORD dwProceso);
  // The system keeps no clean marks for the process from now on (LimpiaMarcas and
  // PaginasLimpias fail).
  void SinMarcasLimpias(DWORD dwProceso);
  // CreaInstantanea fails from now on.
  void FallaInstantanea() { m_bFallaInstantanea = true; }

  const Contadores& GetContadores() const { return m_Contadores; }
  void ReiniciaContadores() {
    for (std::atomic<int>* p :
         {&m_Contadores.nAperturas, &m_Contadores.nConsultas, &m_Contadores.nLecturas,
          &m_Contadores.nLotes, &m_Contadores.nEscrituras, &m_Contadores.nLotesEscritura,
          &m_Contadores.nProtecciones, &m_Contadores.nInstantaneas, &m_Contadores.nMapas,
          &m_Contadores.nLimpiezas})
      p->store(0);
    m_Contadores.qwBytesLeidos = 0;
  }
  DWORD GetUltimoAcceso() const { return m_dwUltimoAcceso; }  // mask of the last open
  int GetHandlesAbiertos() const { return m_nHandlesAbiertos; }

  std::unique_ptr<CProceso> OpenProcess(DWORD dwAcceso, BOOL bHeredar, DWORD dwProceso) override;
  bool CreaInstantanea(std::vector<EntradaProceso>& procesos) override;

  struct Proceso;  // internal

 private:
  friend class CProcesoSimulado;

  Proceso* Busca(DWORD dwProceso) const;
  void AvisaLectura();

  std::map<DWORD, std::shared_ptr<Proceso>> m_Procesos;
  Contadores m_Contadores;
  DWORD m_dwUltimoAcceso = 0;
  int m_nHandlesAbiertos = 0;
  bool m_bFallaInstantanea = false;
  std::function<void(int)> m_fnAlLeer;
  std::function<void()> m_fnAlLimpiar;
  std::atomic<int> m_nLecturasAvisadas = 0;
};

// Installs services for the life of the object and then puts back the previous ones.
class CInstalacionServicios {
 public:
  explicit CInstalacionServicios(CServiciosProceso& servicios)
      : m_pAnteriores(InstalaServicios(&servicios)) {}
  ~CInstalacionServicios() { InstalaServicios(m_pAnteriores); }
  CInstalacionServicios(const CInstalacionServicios&) = delete;
  CInstalacionServicios& operator=(const CInstalacionServicios&) = delete;

 private:
  CServiciosProceso* m_pAnteriores;
};
