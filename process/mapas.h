#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/types.h"

// The mappings of a process as /proc/PID/maps lists them, with 64-bit addresses and
// nothing clipped: the whole address space, for the 64-bit view and for naming modules.

struct Mapeo {
  std::uint64_t qwInicio = 0;
  std::uint64_t qwFin = 0;  // one past the last byte
  bool bLectura = false;
  bool bEscritura = false;
  bool bEjecucion = false;
  bool bCompartido = false;            // 's' rather than 'p'
  std::uint64_t qwDesplazamiento = 0;  // offset in the file
  DWORD dwMayor = 0, dwMenor = 0;      // device of the file
  std::uint64_t qwInodo = 0;           // 0 for memory that no file backs
  // As the kernel names it: a file's path (without " (deleted)"), a name in brackets such
  // as "[heap]", "[stack]", "[vvar]" or "[anon:NAME]", or empty for anonymous memory.
  std::string strRuta;
  bool bBorrado = false;  // the path ended in " (deleted)"

  // A file's path rather than a bracketed name or anonymous memory.
  bool EsArchivo() const { return !strRuta.empty() && strRuta.front() == '/'; }
  // The last component of a file's path; empty for what is not a file.
  std::string_view NombreDeArchivo() const;
};

// The mappings of a maps text, in its order (the kernel lists them by ascending address).
// Lines that do not have the form "START-END PERMS OFFSET MAJOR:MINOR INODE [PATH]" are
// passed over. The path is the rest of the line after the blanks that follow the inode:
// it may hold blanks of its own.
std::vector<Mapeo> InterpretaMapeos(std::string_view strMapas);

// Reads /proc/PID/maps; false when it cannot be read (no such process, no right to it).
bool LeeMapeos(DWORD dwProceso, std::vector<Mapeo>& mapeos);

// Pages of the kernel's own that every process shows: the vsyscall page and the vvar
// pages (the kernel's time data); they hold no state of the program.
bool EsPaginaDelNucleo(const Mapeo& m);

// The kernel's own pages, and mappings of device files (a read of a graphics or sound
// device's memory may fail or have effects) except the shared memory of /dev/shm and the
// shared anonymous memory of /dev/zero.
bool EsMemoriaDeDispositivo(const Mapeo& m);

// The regions the Automatic range covers in the 64-bit view: mappings the process can read
// and write, at any address. Left out: read-only and inaccessible mappings (no game keeps
// its state there) and device memory (EsMemoriaDeDispositivo). Each mapping stays a region
// of its own, in ascending order.
std::vector<Mapeo> RegionesAutomaticas64(const std::vector<Mapeo>& mapeos);
