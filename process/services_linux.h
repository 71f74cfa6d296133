#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "process/services.h"
#include "process/tramos.h"

// The process services on Linux: /proc/PID/mem, /proc/PID/maps, process_vm_readv and the
// numeric entries of /proc.
class CServiciosLinux : public CServiciosProceso {
 public:
  // Fails for a missing process, one without memory (kernel thread, zombie) and one we
  // may not trace. The access mask is not checked: writing needs no more than reading.
  std::unique_ptr<CProceso> OpenProcess(DWORD dwAcceso, BOOL bHeredar, DWORD dwProceso) override;
  // Every process in /proc, by ascending identifier, with its module name.
  bool CreaInstantanea(std::vector<EntradaProceso>& procesos) override;
};

CServiciosLinux& ServiciosLinux();

// Module name from a process's comm: a trailing ".exe" (any case) removed, blanks removed,
// cut to 8 characters; empty when the executable cannot be read.
std::string NombreDeModulo(std::string_view strComm, bool bEjecutableLegible);

// The mappings of a maps file that lie below 4 GiB, clipped to it.
std::vector<Tramo> InterpretaMapas(std::string_view strMapas);
