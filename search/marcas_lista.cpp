// Clean marks for the next searches over address lists: which candidates keep their
// previous values without a read, and whether the marks are cleared before the reads.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "search/motor.h"

namespace {

// Below a batch of single reads the candidates cost one call: the marks do not pay.
constexpr std::size_t kMinMarcas = 1024;
// Candidates looked at to weigh what a clear saves.
constexpr std::size_t kMuestra = 1024;

// The stretches of a that lie in no stretch of b (both ascending).
std::vector<TramoPaginas> Resta(const std::vector<TramoPaginas>& a,
                                const std::vector<TramoPaginas>& b) {
  std::vector<TramoPaginas> r;
  r.reserve(a.size());
  auto it = b.begin();
  for (TramoPaginas t : a) {
    while (it != b.end() && it->qwFin <= t.qwInicio) ++it;
    for (auto k = it; k != b.end() && k->qwInicio < t.qwFin; ++k) {
      if (k->qwInicio > t.qwInicio) r.push_back({t.qwInicio, k->qwInicio});
      t.qwInicio = std::max(t.qwInicio, k->qwFin);
      if (t.qwInicio >= t.qwFin) break;
    }
    if (t.qwInicio < t.qwFin) r.push_back(t);
  }
  return r;
}

}  // namespace

std::unique_ptr<CLecturaConMapa> PreparaLista(CProceso& proceso, const CEncontradas& encontradas,
                                              std::size_t nBytes, MarcasLista& marcas) {
  marcas = MarcasLista{};
  if (!UsaMarcasLimpias() || encontradas.IsEmpty() || encontradas.TieneSegmentos() ||
      !encontradas.EsAscendente())
    return LectorDeCandidatas(proceso, encontradas, nBytes);
  const std::size_t nCuenta = encontradas.GetCuenta();
  const QWORD qwDesde = encontradas.GetDireccion(0) / kTamPagina * kTamPagina;
  const QWORD qwHasta = std::min(
      (encontradas.GetDireccion(nCuenta - 1) + nBytes + kTamPagina - 1) / kTamPagina * kTamPagina,
      FinDeVista(proceso.GetVista()));
  const std::uint64_t qwActual = proceso.GetLimpieza();
  // The page map costs 8 bytes a page: it pays where the reads of the candidates take
  // more than twice that (the map may be read again after a clear), judged from a sample of
  // gaps (a read covers gaps up to kHueco), and the candidates are more than one batch.
  const std::uint64_t qwPaginas = qwHasta > qwDesde ? (qwHasta - qwDesde) / kTamPagina : 0;
  std::uint64_t qwMuestra = 0;
  std::size_t nMuestra = 0;
  const std::size_t nPaso = std::max<std::size_t>(1, nCuenta / kMuestra);
  for (std::size_t i = 0; i + 1 < nCuenta; i += nPaso, ++nMuestra) {
    const QWORD qwHueco = encontradas.GetDireccion(i + 1) - encontradas.GetDireccion(i);
    qwMuestra += qwHueco <= kHueco ? qwHueco : nBytes;
  }
  const double dLecturas = nMuestra
                               ? static_cast<double>(qwMuestra) / static_cast<double>(nMuestra) *
                                     static_cast<double>(nCuenta)
                               : 0.0;
  if (nCuenta < kMinMarcas || dLecturas < 2.0 * 8.0 * static_cast<double>(qwPaginas)) {
    // Everything is read after the current clear: the list's values hold for it.
    marcas.qwLimpieza = qwActual;
    return LectorDeCandidatas(proceso, encontradas, nBytes);
  }
  bool bFiables = qwActual != 0 && encontradas.GetLimpieza() == qwActual;
  if (bFiables) {
    std::vector<TramoPaginas> limpias;
    bFiables = proceso.PaginasLimpias(qwDesde, qwHasta, limpias);
    if (bFiables) marcas.fiables = CIntocadas(Resta(limpias, encontradas.GetSinLeer()));
  }
  std::unique_ptr<CLecturaConMapa> pLector = LectorDeCandidatas(proceso, encontradas, nBytes);
  // A clear makes the pages kept now unsure next time; without one, the pages written since
  // the last clear are read again. Clear when the candidates to read outweigh those kept.
  bool bLimpiar = !bFiables;
  if (bFiables) {
    std::size_t nLeer = 0, nGuardar = 0;
    for (std::size_t i = 0; i < nCuenta; i += nPaso) {
      const QWORD qw = encontradas.GetDireccion(i);
      if (marcas.fiables.Cubre(qw, nBytes))
        ++nGuardar;
      else if (!pLector->Intocadas().Cubre(qw, nBytes))
        ++nLeer;
    }
    bLimpiar = nLeer > nGuardar;
  }
  marcas.qwLimpieza = qwActual;
  if (bLimpiar) {
    if (proceso.LimpiaMarcas()) {
      marcas.qwLimpieza = proceso.GetLimpieza();
      marcas.bLimpia = true;
      // The page map again, after the clear: a page first written before it leaves no mark.
      pLector = LectorDeCandidatas(proceso, encontradas, nBytes);
    } else {
      marcas.bSinMarcas = true;  // nothing was cleared: the last clear still holds
    }
  }
  if (marcas.fiables.empty()) marcas.bLimpia = false;
  return pLector;
}

void GuardaMarcasLista(const MarcasLista& marcas, CEncontradas& encontradas) {
  try {
    encontradas.SetLimpieza(marcas.qwLimpieza,
                            marcas.bLimpia ? marcas.fiables.Tramos() : std::vector<TramoPaginas>{});
  } catch (const std::bad_alloc&) {
    encontradas.SetLimpieza(0);
  }
}
