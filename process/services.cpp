#include "process/services.h"

#include "process/services_linux.h"

namespace {
CServiciosProceso* g_pServicios = nullptr;  // installed by a test, or null
}  // namespace

CServiciosProceso& Servicios() { return g_pServicios ? *g_pServicios : ServiciosLinux(); }

CServiciosProceso* InstalaServicios(CServiciosProceso* pServicios) {
  CServiciosProceso* pAnteriores = &Servicios();
  g_pServicios = pServicios;
  return pAnteriores;
}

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

bool CServiciosProceso::RecuerdaProceso(DWORD) { return true; }
