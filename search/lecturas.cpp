#include "search/lecturas.h"

void LeeAnotandoFallos(CProceso& proceso, QWORD qwBase, std::size_t nBytes, BYTE* pDestino,
                       Fallos& fallos) {
  fallos.clear();
  if (proceso.ReadProcessMemory(qwBase, pDestino, nBytes)) return;
  for (std::size_t o = 0; o < nBytes; o += kPagina) {
    const std::size_t k = std::min(kPagina, nBytes - o);
    if (!proceso.ReadProcessMemory(qwBase + o, pDestino + o, k)) {
      if (!fallos.empty() && fallos.back().second == o)
        fallos.back().second = o + k;
      else
        fallos.emplace_back(o, o + k);
    }
  }
}
