// Feeds arbitrary bytes to the pointer-results reader. Whatever it accepts must give its
// chains by index and write out into a file that reads back into the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pointers/archivo_zmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pDatos, std::size_t nDatos) {
  CResultadosPunteros resultados;
  if (LeeZmp(pDatos, nDatos, resultados) != FalloZmp::Ninguno) {
    if (resultados.GetCuenta() != 0) std::abort();
    return 0;
  }
  const std::uint64_t qwCuenta = resultados.GetCuenta();
  for (std::uint64_t i = 0; i < qwCuenta && i < 64; ++i) {
    CadenaPunteros c;
    if (!resultados.Cadena(i, c) || c.forma.saltos.empty() ||
        c.forma.saltos.size() > static_cast<std::size_t>(resultados.GetAjustes().nProfundidad) ||
        c.nSupervivencias < 1)
      std::abort();
  }
  if (qwCuenta > 0) {
    CadenaPunteros c;
    if (!resultados.Cadena(qwCuenta - 1, c) || resultados.Cadena(qwCuenta, c)) std::abort();
  }
  const std::vector<BYTE> escritos = EscribeZmp(resultados);
  CResultadosPunteros otros;
  if (LeeZmp(escritos.data(), escritos.size(), otros) != FalloZmp::Ninguno) std::abort();
  if (EscribeZmp(otros) != escritos || otros.GetCuenta() != qwCuenta) std::abort();
  return 0;
}
