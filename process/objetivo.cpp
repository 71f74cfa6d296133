#include "process/objetivo.h"

#include "process/services.h"
#include "process/services_linux.h"

namespace {
const ObjetivoDePrueba* g_pObjetivo = nullptr;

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
  mapeos.clear();
  return false;
}

void InstalaObjetivo(const ObjetivoDePrueba* pObjetivo) { g_pObjetivo = pObjetivo; }
