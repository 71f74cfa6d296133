#include "process/services.h"

void CProceso::LeeVarios(SolicitudLectura* pSolicitudes, std::size_t nSolicitudes) {
  for (std::size_t i = 0; i < nSolicitudes; ++i) {
    SolicitudLectura& s = pSolicitudes[i];
    s.bOk = ReadProcessMemory(s.dwDireccion, s.pDestino, s.nBytes);
  }
}
