#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "process/mapa_paginas_linux.h"
#include "process/mapas.h"
#include "process/services.h"
#include "process/tramos.h"

// The process services on Linux: /proc/PID/mem, /proc/PID/maps, process_vm_readv and the
// numeric entries of /proc.
class CServiciosLinux : public CServiciosProceso {
 public:
  // Fails for a missing process, one without memory (kernel thread, zombie), one we may
  // not trace and one whose start time is not the one remembered for its identifier. The
  // access mask is not checked: writing needs no more than reading. Every read and write
  // of the handle reaches the process that was opened, or fails once it has ended.
  std::unique_ptr<CProceso> OpenProcess(DWORD dwAcceso, BOOL bHeredar, DWORD dwProceso) override;
  // Every process in /proc, by ascending identifier, with its module name.
  bool CreaInstantanea(std::vector<EntradaProceso>& procesos) override;
  // Remembers the process that holds the identifier: its start time, and a pidfd of it
  // that tells apart even a successor started in the same clock tick.
  bool RecuerdaProceso(DWORD dwProceso) override;

  // The start time remembered for an identifier; 0 when none or when it held no process.
  std::uint64_t InicioRecordado(DWORD dwProceso);
  // Remembers a given start time (and no pidfd), as if another process had held the
  // identifier.
  void RecuerdaInicio(DWORD dwProceso, std::uint64_t qwInicio);
  // Forgets what was remembered for the identifier: it opens whichever process holds it.
  void OlvidaProceso(DWORD dwProceso);
  // Handles of the process that holds the identifier now are opened in this view rather
  // than the rule's (tests and benchmarks).
  void FijaVista(DWORD dwProceso, Vista eVista);

  // System calls made so far that moved target memory, by every handle.
  static std::uint64_t LlamadasDeMemoria();

 private:
  struct Identidad {
    std::uint64_t qwInicio = 0;
    int fdPid = -1;
  };
  void Recuerda(DWORD dwProceso, Identidad identidad);
  // The view of the process that started at qwInicio: the rule's, decided at its first open.
  Vista VistaDe(DWORD dwProceso, std::uint64_t qwInicio);

  std::mutex m_Mutex;
  std::map<DWORD, Identidad> m_Identidades;
  std::map<DWORD, std::pair<std::uint64_t, Vista>> m_Vistas;  // by start time
};

// A number fixed for the life of a process and told apart from its successors under the
// same identifier: its start time (field 22 of /proc/PID/stat, clock ticks after boot)
// plus one; 0 when there is no such process.
std::uint64_t InicioDeProceso(DWORD dwProceso);

CServiciosLinux& ServiciosLinux();

// Module name from a process's comm: a trailing ".exe" (any case) removed, blanks removed,
// cut to 8 characters; empty when the executable cannot be read.
std::string NombreDeModulo(std::string_view strComm, bool bEjecutableLegible);

// The mappings of a maps file that lie below 4 GiB, clipped to it: the 32-bit view.
std::vector<Tramo> InterpretaMapas(std::string_view strMapas);
// The mappings of a maps file below 2^63: the 64-bit view. The kernel's own pages and the
// memory of device files get the type MEM_DISPOSITIVO.
std::vector<Tramo> InterpretaMapas64(std::string_view strMapas);
