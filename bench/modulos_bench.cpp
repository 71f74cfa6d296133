// The module map of a target with many modules: one whole read (what a row whose module is
// missing used to cost every tick) against the signature the table looks at instead.
// Prints the best of a few runs at each size.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "process/objetivo.h"
#include "real/muchos_modulos.h"

namespace {

template <class F>
double MejorMs(int nVeces, F f) {
  double dMejor = 1e300;
  for (int i = 0; i < nVeces; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double d =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (d < dMejor) dMejor = d;
  }
  return dMejor;
}

}  // namespace

int main() {
  for (int nMapeos : {4000, 16000, 60000}) {
    CMuchosModulos hijo(nMapeos);
    const auto dwPid = static_cast<DWORD>(hijo.Pid());
    std::vector<Modulo> modulos;
    const double dMapa = MejorMs(3, [&] { ModulosDelObjetivo(dwPid, modulos); });
    std::uint64_t qwFirma = 0;
    const double dFirma = MejorMs(20, [&] { FirmaDeMapas(dwPid, qwFirma); });
    std::printf("%6zu modules: one map read %9.2f ms, signature %7.3f ms\n", modulos.size(), dMapa,
                dFirma);
    std::fflush(stdout);
  }
  return 0;
}
