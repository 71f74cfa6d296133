// The first search for an unknown value: a copy of the range's memory. The walk decides the
// segments on the caller's thread; then the threads take the segments one by one and read
// them into their copies, where pages of zeros are only marks.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "search/hilos.h"
#include "search/lecturas.h"
#include "search/motor.h"
#include "search/recorrido.h"

namespace {

using Segmento = CEncontradas::Segmento;

// Windows of n bytes that touch a failed byte range stop being candidates.
void QuitaFallos(Segmento& s, int n, const Fallos& fallos) {
  for (const auto& [a, b] : fallos) {
    const std::size_t i0 = a + 1 >= static_cast<std::size_t>(n) ? a + 1 - n : 0;
    const std::size_t i1 = std::min(b, s.nVentanas);
    for (std::size_t i = i0; i < i1; ++i) s.bits[i / 64] &= ~(std::uint64_t{1} << (i % 64));
  }
}

// Reads the memory of copia (from qwBase) a piece at a time through intermedio and writes
// it on: pages of zeros stay marks. The byte ranges that could not be read go to fallos.
void LeeEnCopia(CProceso& proceso, QWORD qwBase, Copia& copia, Fallos& fallos,
                std::vector<BYTE>& intermedio) {
  if (intermedio.empty()) intermedio.resize(kPiezaIntermedia);
  static_assert(kPiezaIntermedia % Copia::kPaginaCopia == 0);
  Fallos pieza;
  fallos.clear();
  const std::size_t nBytes = copia.size();
  for (std::size_t o = 0; o < nBytes; o += kPiezaIntermedia) {
    const std::size_t k = std::min(kPiezaIntermedia, nBytes - o);
    LeeAnotandoFallos(proceso, qwBase + o, k, intermedio.data(), pieza);
    // Bytes that could not be read belong to no candidate: zeros, which take no memory.
    for (const auto& [a, b] : pieza) std::memset(intermedio.data() + a, 0, b - a);
    copia.Escribe(o, intermedio.data(), k);
    for (const auto& [a, b] : pieza) {
      if (!fallos.empty() && fallos.back().second == o + a)
        fallos.back().second = o + b;
      else
        fallos.emplace_back(o + a, o + b);
    }
  }
  copia.Cierra();
}

}  // namespace

ResultadoBusqueda CopiaMemoria(CProceso& proceso, const PeticionBusqueda& peticion,
                               CEncontradas& encontradas, const ProgresoPrimera& progreso) {
  ResultadoBusqueda resultado;
  const int n = peticion.criterio.nTamano;
  const std::size_t nArrastre = static_cast<std::size_t>(n - 1);

  // The walk and the budget first, on this thread: which segments there will be. In the
  // 32-bit view the copy goes as far as the budget allows; in the 64-bit view it is taken
  // whole or not at all, so the walk adds up the whole of it first.
  struct RegionCopia {
    int nProgreso;
    std::size_t s1;         // segments [previous region's s1, s1) are this region's
    std::uint64_t qwBytes;  // bytes of its copy
  };
  std::vector<RegionCopia> regiones;
  // The marks are cleared before the page map and any page are read: a page written from
  // now on is read again by the next search, and one first written before it is no longer
  // untouched in the map.
  std::uint64_t qwLimpieza = 0;
  if (UsaMarcasLimpias()) {
    if (proceso.LimpiaMarcas())
      qwLimpieza = proceso.GetLimpieza();
    else
      resultado.bSinMarcasLimpias = true;
  }
  CRecorrido recorrido(proceso, peticion.rango);
  const bool bEntera = recorrido.PorBytes();
  std::uint64_t qwNecesarios = 0;
  try {
    std::size_t nQueda = peticion.nPresupuesto;
    RegionRecorrida r;
    while (resultado.eEstado == EstadoBusqueda::Completa && recorrido.Siguiente(r)) {
      std::uint64_t qwBytes = 0;
      if (r.bEscanea && r.qwFin - r.qwInicio > nArrastre) {
        const std::uint64_t qwVentanas = r.qwFin - r.qwInicio - nArrastre;
        for (std::uint64_t o = 0; o < qwVentanas; o += CEncontradas::kVentanasSegmento) {
          const QWORD qwBase = r.qwInicio + o;
          const std::size_t nVentanas = static_cast<std::size_t>(
              std::min<std::uint64_t>(CEncontradas::kVentanasSegmento, qwVentanas - o));
          // Pages the target never touched will be held as marks: they take no bytes.
          const std::size_t nBytes = nVentanas + nArrastre;
          std::size_t nGuardados = nBytes;
          if (const CIntocadas* pIntocadas = recorrido.Intocadas())
            pIntocadas->Piezas(qwBase, nBytes, [&](QWORD a, QWORD b, bool bIntocada) {
              if (bIntocada) nGuardados -= static_cast<std::size_t>(b - a);
            });
          qwBytes += nBytes;
          qwNecesarios += nGuardados;
          if (nGuardados > nQueda) {
            if (bEntera) {
              nQueda = 0;  // too much: only the count goes on
              continue;
            }
            resultado.eEstado = EstadoBusqueda::SinMemoria;
            resultado.qwParada = qwBase;
            break;
          }
          nQueda -= nGuardados;
          encontradas.AnadeSegmento(qwBase, nVentanas);
        }
      }
      if (resultado.eEstado == EstadoBusqueda::Completa)
        regiones.push_back({r.nProgreso, encontradas.GetNumSegmentos(), qwBytes});
    }
  } catch (const std::bad_alloc&) {
    // Nothing was read yet: the walk stops at the region it was in.
    const std::uint64_t qw = recorrido.GetPosicion();
    resultado.eEstado = EstadoBusqueda::SinMemoria;
    resultado.qwParada = qw;
    std::size_t i = encontradas.GetNumSegmentos();
    while (i > 0 && encontradas.GetSegmento(i - 1).qwBase >= qw) --i;
    encontradas.RecortaSegmentos(i);
  }
  if (bEntera && resultado.eEstado == EstadoBusqueda::Completa) {
    if (qwNecesarios > peticion.nPresupuesto) {
      encontradas.BorraTodas();
      resultado.eEstado = EstadoBusqueda::NoCabe;
      resultado.qwNecesarios = qwNecesarios;
      resultado.qwDisponibles = peticion.nPresupuesto;
      return resultado;
    }
    ProgresoPorBytes(regiones, [](const RegionCopia& r) { return r.qwBytes; });
  }

  const std::size_t nSegmentos = encontradas.GetNumSegmentos();

  // Each thread takes the next segment, maps its copy and reads straight into it. A
  // segment whose copy cannot be had fails; those from the first failed one on are dropped.
  std::unique_ptr<std::atomic<int>[]> estados(new (std::nothrow) std::atomic<int>[nSegmentos]);
  if (!estados && nSegmentos > 0) {
    encontradas.BorraTodas();
    resultado.eEstado = EstadoBusqueda::SinMemoria;
    resultado.qwParada = recorrido.GetPrimera();
    return resultado;
  }
  constexpr int kPendiente = 0, kHecho = 1, kFallido = 2;
  for (std::size_t i = 0; i < nSegmentos; ++i) estados[i].store(kPendiente);
  std::atomic<std::size_t> siguiente{0};
  std::atomic<bool> bParar{false};
  std::size_t nInformadas = 0, nCuenta = 0, iCuenta = 0;
  // Reports, in order, the regions whose segments are all done (thread 0 only).
  auto Informa = [&] {
    for (; nInformadas < regiones.size(); ++nInformadas) {
      for (; iCuenta < regiones[nInformadas].s1; ++iCuenta) {
        if (estados[iCuenta].load(std::memory_order_acquire) != kHecho) return;
        nCuenta += encontradas.GetSegmento(iCuenta).nCuenta;
      }
      if (progreso) progreso(regiones[nInformadas].nProgreso, nCuenta);
    }
  };
  const int nHilos = nSegmentos > 1 ? HilosValidos(peticion.nHilos) : 1;
  EnHilos(nHilos, [&](int t) {
    Fallos fallos;
    std::vector<BYTE> intermedio;
    for (;;) {
      if (t == 0) Informa();
      if (bParar.load(std::memory_order_relaxed) ||
          (peticion.pCancelar && peticion.pCancelar->load(std::memory_order_relaxed)))
        break;
      const std::size_t i = siguiente.fetch_add(1);
      if (i >= nSegmentos) break;
      Segmento& s = encontradas.GetSegmento(i);
      try {
        s.datos.Crea(s.nVentanas + nArrastre);
        LeeEnCopia(recorrido.Lector(), s.qwBase, s.datos, fallos, intermedio);
        s.datos.SetLimpieza(qwLimpieza);
        if (!fallos.empty()) {
          if (s.bits.empty()) s.TodasCandidatas();
          QuitaFallos(s, n, fallos);
        }
        s.Recuenta();
        estados[i].store(kHecho, std::memory_order_release);
      } catch (const std::bad_alloc&) {
        s.Vacia();
        estados[i].store(kFallido, std::memory_order_release);
        bParar = true;
      }
    }
  });
  std::size_t nBuenos = 0;
  while (nBuenos < nSegmentos && estados[nBuenos].load() == kHecho) ++nBuenos;
  if (nBuenos < nSegmentos) {
    resultado.eEstado = EstadoBusqueda::SinMemoria;
    resultado.qwParada = encontradas.GetSegmento(nBuenos).qwBase;
    encontradas.RecortaSegmentos(nBuenos);
  }
  Informa();
  encontradas.RecuentaSegmentos();
  resultado.nCandidatos = encontradas.GetCuenta();
  resultado.bSinMapaPaginas = recorrido.SinMapa();
  return resultado;
}
