#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "model/types.h"

// Process services: the effects the rest of the program relies on when it opens another
// process, lists its memory regions, reads and writes its memory and lists processes.
// Addresses are 64-bit. A handle sees its target in one view, decided when it is opened:
// the 32-bit view shows 0 to 0xFFFFFFFF only (regions clipped at 4 GiB, nothing read or
// written past it), the 64-bit view the whole address space of the user (below 2^63).

inline constexpr DWORD PROCESS_VM_READ = 0x0010;
inline constexpr DWORD PROCESS_VM_WRITE = 0x0020;
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_ALL_ACCESS = 0x1F0FFF;

inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RESERVE = 0x2000;
inline constexpr DWORD MEM_FREE = 0x10000;
inline constexpr DWORD MEM_PRIVATE = 0x20000;
inline constexpr DWORD MEM_MAPPED = 0x40000;
inline constexpr DWORD MEM_IMAGE = 0x1000000;

inline constexpr DWORD PAGE_NOACCESS = 0x01;
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD PAGE_WRITECOPY = 0x08;
inline constexpr DWORD PAGE_EXECUTE = 0x10;
inline constexpr DWORD PAGE_EXECUTE_READ = 0x20;
inline constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;

// Which view a target is seen in (process/vista.h gives the rule).
enum class Vista { Bits32, Bits64 };

// Where each view ends: one past its last address.
inline constexpr QWORD FIN_VISTA = 0x100000000ull;
inline constexpr QWORD FIN_VISTA64 = 0x8000000000000000ull;
inline QWORD FinDeVista(Vista eVista) { return eVista == Vista::Bits32 ? FIN_VISTA : FIN_VISTA64; }

// Type of the kernel's own pages and of the memory of device files (shared memory not
// included): they hold no state of the program, and reading them may fail or have effects.
inline constexpr DWORD MEM_DISPOSITIVO = 0x80000000;

// Region record, 28 bytes as the query fills it (the 32-bit view).
struct MEMORY_BASIC_INFORMATION {
  DWORD BaseAddress;
  DWORD AllocationBase;
  DWORD AllocationProtect;
  DWORD RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};
static_assert(sizeof(MEMORY_BASIC_INFORMATION) == 28);

// Region record of either view, with 64-bit base and size.
struct MEMORY_BASIC_INFORMATION64 {
  QWORD BaseAddress;
  QWORD AllocationBase;
  DWORD AllocationProtect;
  QWORD RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};

// One read of a batch: filled in place; bOk tells whether every byte arrived.
struct SolicitudLectura {
  QWORD dwDireccion;
  void* pDestino;
  std::size_t nBytes;
  bool bOk;
};

// One write of a batch; bOk tells whether every byte landed.
struct SolicitudEscritura {
  QWORD dwDireccion;
  const void* pOrigen;
  std::size_t nBytes;
  bool bOk;
};

// Pages [qwInicio, qwFin) of a target, both multiples of the page size.
struct TramoPaginas {
  QWORD qwInicio;
  QWORD qwFin;
};

// Size of the pages the page map speaks of.
inline constexpr std::size_t kTamPagina = 4096;

// An open process: valid from a successful open until destroyed (the close).
class CProceso {
 public:
  virtual ~CProceso() = default;
  // The view of the target, fixed for the life of the handle.
  virtual Vista GetVista() const = 0;
  // Fills the 28-byte record for the region holding dwDireccion, as the 32-bit view sees
  // it in either view; returns sizeof the record, or 0 when the query failed.
  virtual std::size_t VirtualQueryEx(DWORD dwDireccion, MEMORY_BASIC_INFORMATION* pInfo) = 0;
  // Fills the record for the region holding qwDireccion in the handle's view; returns
  // sizeof the record, or 0 when the query failed or the address lies past the view. In
  // the 32-bit view the record is the 28-byte one's, widened.
  virtual std::size_t VirtualQueryEx64(QWORD qwDireccion, MEMORY_BASIC_INFORMATION64* pInfo) = 0;
  // True only when all nBytes were copied (never past the view).
  virtual bool ReadProcessMemory(QWORD dwDireccion, void* pDestino, std::size_t nBytes) = 0;
  // Several reads in as few system calls as possible; each request gets its own result.
  // Requests in memory that is not there cost no call each.
  virtual void LeeVarios(SolicitudLectura* pSolicitudes, std::size_t nSolicitudes);
  // True only when all nBytes landed. A write lands whole or not at all, also in read-only
  // pages, and never in pages without access.
  virtual bool WriteProcessMemory(QWORD dwDireccion, const void* pOrigen, std::size_t nBytes) = 0;
  // Several writes in as few system calls as possible; each request gets its own result.
  virtual void EscribeVarios(SolicitudEscritura* pSolicitudes, std::size_t nSolicitudes);
  virtual bool VirtualProtectEx(QWORD qwBase, QWORD qwTamano, DWORD dwNueva, DWORD* pAntigua) = 0;
  // True once the target has ended (exited, a zombie or reaped): every read fails from then
  // on. Meant for after a read failed, to tell an ended target from memory that is not there.
  virtual bool Termino() { return false; }
  // Appends, in ascending order and within [qwDesde, qwHasta) (page aligned), the stretches
  // of the target's private anonymous memory that it never wrote: pages neither present nor
  // swapped out, which hold zeros. File mappings and shared memory never count: their bytes
  // come from elsewhere. False when the page map cannot be read (nothing appended).
  virtual bool PaginasIntocadas(QWORD qwDesde, QWORD qwHasta,
                                std::vector<TramoPaginas>& intocadas) {
    (void)qwDesde, (void)qwHasta, (void)intocadas;
    return false;
  }
  // Clean marks (the kernel's soft-dirty bits): marks every page of the target clean, for
  // the whole process and for whoever else reads these marks. False when the system does
  // not keep them (see MarcasDisponibles) or they cannot be cleared; then none was.
  virtual bool LimpiaMarcas() { return false; }
  // Appends, in ascending order and within [qwDesde, qwHasta) (page aligned), the stretches
  // of the target's own private pages (present or swapped out; never file or shared pages)
  // that it has not written since the last LimpiaMarcas. False when they cannot be read.
  virtual bool PaginasLimpias(QWORD qwDesde, QWORD qwHasta, std::vector<TramoPaginas>& limpias) {
    (void)qwDesde, (void)qwHasta, (void)limpias;
    return false;
  }
  // The number (NumeroDeLimpieza) of the last clear of this target's marks by this program,
  // through any handle; 0 for none. Memory read after that clear may trust the marks while
  // it stays the last.
  virtual std::uint64_t GetLimpieza() { return 0; }
};

// A new number for a clear of marks, above every one given before.
std::uint64_t NumeroDeLimpieza();

// Whether searches ask for the page map: yes unless the environment variable
// ZELMORIN_SIN_MAPA_PAGINAS is 1 or a caller turned it off.
bool UsaMapaDePaginas();
// Turns the page map off (true) or back to the environment's choice (false).
void ApagaMapaDePaginas(bool bApagar);
// Whether next searches use clean marks: yes unless the environment variable
// ZELMORIN_SIN_MARCAS_LIMPIAS is 1 or a caller turned them off.
bool UsaMarcasLimpias();
// Turns the clean marks off (true) or back to the environment's choice (false).
void ApagaMarcasLimpias(bool bApagar);

// Writes nBytes at dwDireccion with the region that holds it made read-write for the write
// and its old protection put back after it, as a write into a read-only page needs. Memory
// that is free or without access is not written. True when the bytes landed.
bool EscribeConPaginaEscribible(CProceso& proceso, QWORD dwDireccion, const void* pOrigen,
                                std::size_t nBytes);

// True when every byte of the range lies in committed memory that the target itself may
// write now (read-write or write-copy); false otherwise or when a region cannot be queried.
bool EscribiblePorElObjetivo(CProceso& proceso, QWORD qwDireccion, std::size_t nBytes);

struct EntradaProceso {
  DWORD th32ProcessID;
  std::string strNombre;  // module name: at most 8 characters, no blanks, empty when unknown
};

class CServiciosProceso {
 public:
  virtual ~CServiciosProceso() = default;
  // Null when the process is gone or may not be accessed.
  virtual std::unique_ptr<CProceso> OpenProcess(DWORD dwAcceso, BOOL bHeredar, DWORD dwProceso) = 0;
  // False when no snapshot could be taken; otherwise the processes in snapshot order.
  virtual bool CreaInstantanea(std::vector<EntradaProceso>& procesos) = 0;
  // Remembers which process holds the identifier now (the one the user chose): from then
  // on the identifier opens only while that same process holds it, so a process that
  // inherits the number of an ended one is never read or written. False when no process
  // holds it; nothing opens under it until it is remembered again.
  virtual bool RecuerdaProceso(DWORD dwProceso);
};

// The services in use: the Linux ones unless a test installed others.
CServiciosProceso& Servicios();
// Installs other services (tests); null restores the Linux ones. Returns the previous ones.
CServiciosProceso* InstalaServicios(CServiciosProceso* pServicios);
