// Undo and cancel on a real process: the memory the undo history holds for next searches
// over 268 M dense candidates (runs) and over a 1 GiB unknown start (a copy), and how soon
// a search stops once it is cancelled.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

#include "bench/objetivo_hijo.h"
#include "search/busqueda.h"
#include "search/historial.h"

namespace {

double MiB(std::size_t n) { return static_cast<double>(n) / 1048576.0; }

PeticionBusqueda PideForma(Forma eForma, std::uintptr_t dwRango) {
  PeticionBusqueda par;
  par.criterio.eForma = eForma;
  par.rango = {dwRango, dwRango};
  par.nHilos = 2;
  return par;
}

// Eight "unchanged" next searches after the first one, each level kept within nPresupuesto
// bytes (shared with the store), as the window does.
void Niveles(CProceso& p, const char* pszNombre, const PeticionBusqueda& primera,
             std::size_t nPresupuesto) {
  CEncontradas e;
  PrimeraBusqueda(p, primera, e);
  const std::size_t nStore = e.GetBytes();
  CHistorial historial;
  std::size_t nMayor = 0, nQuitados = 0;
  double dRazon = 0;  // the largest level / the store it replaced
  double t = 0;
  for (int i = 0; i < 8; ++i) {
    PeticionBusqueda siguiente = PideForma(Forma::SinCambio, 0);
    const std::size_t nLibres = nPresupuesto - std::min(nPresupuesto, e.GetBytes());
    nQuitados += historial.HazSitio(e.GetBytes(), nLibres);
    siguiente.nPresupuesto = nLibres - std::min(nLibres, historial.GetBytes());
    CEncontradas anterior;
    ResultadoBusqueda r;
    const std::size_t nAntes = e.GetBytes();
    t += Cronometra([&] { r = SiguienteBusqueda(p, siguiente, e, nullptr, &anterior); });
    nMayor = std::max(nMayor, anterior.GetBytes());
    dRazon = std::max(dRazon, static_cast<double>(anterior.GetBytes()) /
                                  static_cast<double>(std::max<std::size_t>(nAntes, 1)));
    const BYTE valor[16] = {};
    if (r.bAnterior)
      nQuitados += historial.Guarda(std::move(anterior), valor,
                                    nPresupuesto - std::min(nPresupuesto, e.GetBytes()));
  }
  std::printf("%s: %zu candidates, store %.1f MiB\n", pszNombre, e.GetCuenta(), MiB(nStore));
  std::printf(
      "  8 \"unchanged\" next searches (%.2f s each): largest level %.1f MiB, at most %.3f x "
      "the store it replaced (goal <= 1); %zu levels kept, %.1f MiB, %.1f MiB per level; %zu "
      "dropped for a budget of %.0f MiB\n",
      t / 8, MiB(nMayor), dRazon, historial.GetNiveles(), MiB(historial.GetBytes()),
      historial.GetNiveles()
          ? MiB(historial.GetBytes()) / static_cast<double>(historial.GetNiveles())
          : 0.0,
      nQuitados, MiB(nPresupuesto));
}

// A search on its own thread, cancelled after dRetraso s: the time from the request to
// the search's return (the window answers as soon as the thread is joined).
template <class F>
double Cancela(F buscar, double dRetraso, EstadoBusqueda& eEstado) {
  std::atomic<bool> bCancelar{false};
  std::chrono::steady_clock::time_point tFin;
  std::thread hilo([&] {
    eEstado = buscar(&bCancelar);
    tFin = std::chrono::steady_clock::now();
  });
  std::this_thread::sleep_for(std::chrono::duration<double>(dRetraso));
  const auto t0 = std::chrono::steady_clock::now();
  bCancelar = true;
  hilo.join();
  return std::chrono::duration<double>(tFin - t0).count();
}

}  // namespace

int main() {
  pid_t pid = 0;
  const std::unique_ptr<CProceso> p = ObjetivoParaMedir(kRegAleatoria | kRegCeros, pid);

  // 1. Undo: 268 M dense candidates (a search for 4-byte 0 over 256 MiB of zeros, runs).
  PeticionBusqueda ceros = PideForma(Forma::Numero, kCeros);
  ceros.criterio.nTamano = 4;
  Niveles(*p, "268 M dense candidates (runs)", ceros, PresupuestoPorDefecto());
  // 2. Undo: a 1 GiB unknown start (a copy), with a budget of 4 GiB.
  PeticionBusqueda desconocida = PideForma(Forma::Desconocido, kAleatoria);
  desconocida.criterio.nTamano = 4;
  Niveles(*p, "1 GiB unknown start (copy)", desconocida, std::size_t{4} << 30);

  // 3. Cancel: a 1 GiB unknown start, and "unchanged" over its copy, cancelled midway.
  CEncontradas e;
  const double tCompleta = Cronometra([&] { PrimeraBusqueda(*p, desconocida, e); });
  EstadoBusqueda eEstado = EstadoBusqueda::Completa;
  double tPeor = 0;
  for (double d : {0.05, 0.2, 0.4}) {
    const double t = Cancela(
        [&](const std::atomic<bool>* pCancelar) {
          PeticionBusqueda par = desconocida;
          par.pCancelar = pCancelar;
          CEncontradas u;
          return PrimeraBusqueda(*p, par, u).eEstado;
        },
        d * tCompleta, eEstado);
    tPeor = std::max(tPeor, t);
  }
  std::printf("cancel a 1 GiB unknown start (%.2f s whole): stopped within %.1f ms (%s)\n",
              tCompleta, tPeor * 1000, eEstado == EstadoBusqueda::Cancelada ? "ok" : "not stopped");
  // The first one reads the copy's fresh pages for the first time, which may cost far more
  // than later ones: the cancels are timed against the faster of two.
  double tSiguiente = 1e100;
  for (int i = 0; i < 2; ++i)
    tSiguiente = std::min(
        tSiguiente, Cronometra([&] { SiguienteBusqueda(*p, PideForma(Forma::SinCambio, 0), e); }));
  tPeor = 0;
  for (double d : {0.1, 0.5}) {
    const std::size_t nAntes = e.GetCuenta();
    const double t = Cancela(
        [&](const std::atomic<bool>* pCancelar) {
          PeticionBusqueda par = PideForma(Forma::SinCambio, 0);
          par.pCancelar = pCancelar;
          return SiguienteBusqueda(*p, par, e).eEstado;
        },
        d * tSiguiente, eEstado);
    tPeor = std::max(tPeor, t);
    if (e.GetCuenta() != nAntes) std::printf("  candidates changed!\n");
  }
  std::printf(
      "cancel \"unchanged\" over that copy (%.2f s whole): candidates "
      "back within %.1f ms (%s)\n",
      tSiguiente, tPeor * 1000, eEstado == EstadoBusqueda::Cancelada ? "ok" : "not stopped");

  Termina(pid);
  return 0;
}
