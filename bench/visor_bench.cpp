// The memory view's refresh on a real process: a full window of lines, in the middle of a
// page and across two pages, against the bare read of the same bytes. The engine's refresh
// shares the bare read's open handle; the window's tick opens the target, refreshes, shows
// the values under the cursor and draws the lines, against an open and the bare read.
// Every figure is a ratio between measurements of this one run.
#include <sys/uio.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "bench/objetivo_hijo.h"
#include "viewer/visor_gui.h"

namespace {

constexpr int kVeces = 2000;  // refreshes timed per round

double PorVez(const std::function<void()>& f) {
  return Cronometra([&] {
           for (int i = 0; i < kVeces; ++i) f();
         }) /
         kVeces;
}

bool Mide(pid_t pid, CProceso& proceso, std::uintptr_t dir, const char* pszNombre) {
  CVisorDlg ventana(nullptr, static_cast<DWORD>(pid), dir, nullptr);
  ventana.resize(820, 620);
  ventana.show();
  QApplication::processEvents();
  CVisorMemoria& visor = ventana.Visor();
  const QWORD qwDesde = visor.GetInicio();
  const QWORD qwHasta = visor.GetFinMostrado();
  const auto n = static_cast<std::size_t>(qwHasta - qwDesde);
  std::vector<char> buf(n);
  const auto Crudo = [&] {
    iovec local{buf.data(), n};
    iovec remoto{reinterpret_cast<void*>(qwDesde), n};
    if (process_vm_readv(pid, &local, 1, &remoto, 1, 0) != static_cast<ssize_t>(n)) std::abort();
  };
  const std::vector<double> t = Rondas(
      {[&] { return PorVez(Crudo); }, [&] { return PorVez([&] { visor.Refresca(&proceso); }); },
       [&] {
         return PorVez([&] {
           auto p = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(pid));
           Crudo();
         });
       },
       [&] {
         return PorVez([&] {
           ventana.Refresca();
           ventana.Hex()->viewport()->repaint();
         });
       },
       [&] { return PorVez([&] { ventana.Refresca(); }); }});
  const bool bBien = visor.Legible(qwDesde) && visor.Legible(qwHasta - 1);
  std::printf(
      "memory view, %d lines (%zu bytes) %s:\n"
      "  bare read %.2f us; engine refresh %.2f us, ratio %.2f\n"
      "  open + bare read %.2f us; window tick (open, refresh, values, drawing) %.2f us, "
      "ratio %.2f\n"
      "  of which the drawing %.2f us; the tick without it %.2f us, ratio %.2f\n",
      visor.GetLineas(), n, pszNombre, t[0] * 1e6, t[1] * 1e6, t[1] / t[0], t[2] * 1e6, t[3] * 1e6,
      t[3] / t[2], (t[3] - t[4]) * 1e6, t[4] * 1e6, t[4] / t[2]);
  return bBien;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  pid_t pid;
  const std::unique_ptr<CProceso> p = ObjetivoParaMedir(kRegDensa, pid);
  bool bBien = Mide(pid, *p, kDensa + 0x800, "inside one page");
  bBien &= Mide(pid, *p, kDensa + 0x1000, "across two pages");
  Termina(pid);
  std::printf("every byte shown was read: %s\n", bBien ? "yes" : "NO");
  return bBien ? 0 : 1;
}
