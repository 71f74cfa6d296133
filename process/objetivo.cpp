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
  if (dwProceso == 0) return false;
  std::vector<Mapeo> mapeos;
  if (g_pObjetivo != nullptr)
    mapeos = g_pObjetivo->mapeos;
  else if (!ServiciosReales() || !LeeMapeos(dwProceso, mapeos))
    return false;
  modulos = ModulosDeMapeos(mapeos);
  return true;
}

void InstalaObjetivo(const ObjetivoDePrueba* pObjetivo) { g_pObjetivo = pObjetivo; }
