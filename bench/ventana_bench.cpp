// The window during a 1 GiB unknown start on a real process: the longest its event loop
// goes without answering while the search runs, and the time from Esc to a window whose
// search has stopped and whose commands are back.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "app_bench.h"
#include "objetivo_hijo.h"

namespace {

// One First search for "?" through the window, Esc sent dEsc seconds after it started
// (never when negative). Times in milliseconds, from the window's own event loop.
struct Medida {
  double dTotal = 0;   // the search, as the window saw it run
  double dHueco = 0;   // longest time between two ticks of a 2 ms timer while it ran
  double dListo = -1;  // Esc to the first tick with the search over
  QString strMensaje;  // the message shown at the end, if any
};

Medida Busca(CZelmorinDlg& dlg, double dEsc) {
  Medida m;
  QElapsedTimer reloj;
  reloj.start();
  qint64 nInicio = -1, nUltimo = -1, nEsc = -1, nFin = -1;
  // Answers the value dialog with "?" and OK, and the message at the end with OK.
  QTimer respuesta;
  QObject::connect(&respuesta, &QTimer::timeout, [&] {
    QWidget* pModal = QApplication::activeModalWidget();
    if (pModal == nullptr) return;
    if (auto* pCaja = qobject_cast<QMessageBox*>(pModal)) {
      m.strMensaje = pCaja->text();
      pCaja->button(QMessageBox::Ok)->click();
      return;
    }
    auto* pValor = Control<QLineEdit>(pModal, 1006);
    if (pValor == nullptr || pValor->text() == QStringLiteral("?")) return;
    pValor->setText(QStringLiteral("?"));
    QTimer::singleShot(0, Control<QPushButton>(pModal, 1), &QPushButton::click);
  });
  respuesta.start(5);
  QTimer pulso;
  QObject::connect(&pulso, &QTimer::timeout, [&] {
    const qint64 n = reloj.nsecsElapsed();
    if (dlg.BuscaEnCurso()) {
      if (nInicio < 0) nInicio = n;
      if (nUltimo >= 0) m.dHueco = std::max(m.dHueco, (n - nUltimo) / 1e6);
      nUltimo = n;
      if (dEsc >= 0 && nEsc < 0 && n - nInicio >= static_cast<qint64>(dEsc * 1e9)) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &esc);
        nEsc = reloj.nsecsElapsed();
      }
    } else if (nInicio >= 0 && nFin < 0) {
      nFin = n;
    }
  });
  pulso.start(2);
  dlg.OnPrimera();
  // The tick after the search, if the message at the end did not give one.
  while (nFin < 0 && nInicio >= 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  m.dTotal = (nFin - nInicio) / 1e6;
  if (nEsc >= 0) m.dListo = (nFin - nEsc) / 1e6;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  CAppBench app(argc, argv);
  pid_t pid = 0;
  ObjetivoParaMedir(kRegAleatoria, pid);  // ends the bench when the target cannot be had
  int nFallos = 0;
  {
    CZelmorinDlg dlg;
    dlg.m_dwProceso = static_cast<DWORD>(pid);
    dlg.m_nModoBusqueda = 1;  // 0x00400000 to 0x7FFFFFFF: the 1 GiB and little else
    const Medida entera = Busca(dlg, -1);
    std::printf(
        "window, First \"?\" over the 1 GiB target: %.0f ms, %zu candidates; longest pause of "
        "its event loop meanwhile %.1f ms\n",
        entera.dTotal, dlg.m_Encontradas.GetCuenta(), entera.dHueco);
    double dPeor = 0, dHueco = entera.dHueco;
    for (double d : {0.1, 0.4, 0.7}) {
      const Medida m = Busca(dlg, d * entera.dTotal / 1000);
      dPeor = std::max(dPeor, m.dListo);
      dHueco = std::max(dHueco, m.dHueco);
      if (m.dListo < 0 || !dlg.m_Encontradas.IsEmpty() || m.strMensaje != Cadena(422)) ++nFallos;
    }
    std::printf(
        "  Esc at 10%%, 40%% and 70%% of it: search stopped and window ready within %.1f ms "
        "(worst), no candidates left, cancel message shown: %s; longest pause %.1f ms\n",
        dPeor, nFallos == 0 ? "yes" : "no", dHueco);
  }
  Termina(pid);
  return nFallos == 0 ? 0 : 1;
}
