#include "process/objetivo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process/services.h"
#include "process/services_linux.h"

namespace {
const ObjetivoDePrueba* g_pObjetivo = nullptr;

// Compared by address. A simulated process number could match a real process, so /proc must not be
// asked about it.
bool ServiciosReales() { return &Servicios() == &ServiciosLinux(); }
}  // namespace

Vista VistaDelObjetivo(DWORD dwProceso) {
  if (dwProceso == 0) return Vista::Bits64;
  if (g_pObjetivo != nullptr) return g_pObjetivo->eVista;
  if (!ServiciosReales()) return Vista::Bits32;
  return VistaDeProceso(dwProceso).eVista;
}

bool ModulosDelObjetivo(DWORD dwProceso, std::vector<Modulo>& modulos) {
  modulos.clear();
  std::vector<Mapeo> mapeos;
  if (!MapeosDelObjetivo(dwProceso, mapeos)) return false;
  modulos = ModulosDeMapeos(mapeos);
  return true;
}

bool MapeosDelObjetivo(DWORD dwProceso, std::vector<Mapeo>& mapeos) {
  mapeos.clear();
  if (dwProceso == 0) return false;
  if (g_pObjetivo != nullptr) {
    mapeos = g_pObjetivo->mapeos;
    return true;
  }
  if (ServiciosReales() && LeeMapeos(dwProceso, mapeos)) return true;
  // Leaves the list empty on failure, whatever a failed LeeMapeos put in it.
  mapeos.clear();
  return false;
}

bool FirmaDeMapas(DWORD dwProceso, std::uint64_t& qwFirma) {
  qwFirma = 0;
  if (dwProceso == 0) return false;
  if (g_pObjetivo != nullptr) {
    // The stand-in's mappings themselves, mixed into one number.
    std::uint64_t q = g_pObjetivo->mapeos.size();
    // Multiplying after each mix makes the order of the mappings count. With no mappings the
    // signature is 0 and still valid, so only the return value tells failure.
    for (const Mapeo& m : g_pObjetivo->mapeos)
      q = (q ^ m.qwInicio ^ (m.qwFin << 1) ^ (m.qwInodo << 2)) * 0x100000001B3ull;
    qwFirma = q;
    return true;
  }
  if (!ServiciosReales()) return false;
  char ruta[32];
  std::snprintf(ruta, sizeof ruta, "/proc/%u/stat", static_cast<unsigned>(dwProceso));
  const int fd = ::open(ruta, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char texto[1024];
  const ssize_t n = ::read(fd, texto, sizeof texto - 1);
  ::close(fd);
  if (n <= 0) return false;
  texto[n] = '\0';
  // The name may hold blanks and parentheses: the fields start after the last ')'. The
  // virtual size is the 23rd field, the 21st after it.
  const char* p = std::strrchr(texto, ')');
  if (p == nullptr) return false;
  // The first pass stops at the blank before field 3, the 21st at the blank before field 23.
  for (int nCampo = 0; nCampo < 21; ++nCampo) {
    p = std::strchr(p + 1, ' ');
    if (p == nullptr) return false;
  }
  char* pFin = nullptr;
  qwFirma = std::strtoull(p + 1, &pFin, 10);
  return pFin != p + 1;
}

void InstalaObjetivo(const ObjetivoDePrueba* pObjetivo) { g_pObjetivo = pObjetivo; }
