#include "search/lecturas.h"

#include <cstring>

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

void LeeAnotandoFallos(CProceso& proceso, QWORD qwBase, std::size_t nBytes, BYTE* pDestino,
                       Fallos& fallos, std::vector<BYTE>& intermedio) {
  if (intermedio.empty()) intermedio.resize(kPiezaIntermedia);
  Fallos pieza;
  fallos.clear();
  for (std::size_t o = 0; o < nBytes; o += kPiezaIntermedia) {
    const std::size_t k = std::min(kPiezaIntermedia, nBytes - o);
    LeeAnotandoFallos(proceso, qwBase + o, k, intermedio.data(), pieza);
    std::memcpy(pDestino + o, intermedio.data(), k);
    for (const auto& [a, b] : pieza) {
      if (!fallos.empty() && fallos.back().second == o + a)
        fallos.back().second = o + b;
      else
        fallos.emplace_back(o + a, o + b);
    }
  }
}
