// Esc and then Ctrl+Z at many moments of a next search, over a copy of memory, an address
// list and runs: the window stays, and once both have been handled the candidates are those
// before the search, with nothing left to undo, whether the search was stopped or had ended.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "search_modales.h"

namespace {

class EscDeshacer : public BusquedaSimulada {
 protected:
  // Ctrl+Z as the user presses it, with the window active again after a message box.
  void CtrlZ() {
    Dlg().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg()));
    QTest::keyClick(&Dlg(), Qt::Key_Z, Qt::ControlModifier);
  }
  // Every read takes a little while, so that a search lasts a few ms.
  void LecturasLentas() {
    m_Cerrados.m_AlLeer = [] { std::this_thread::sleep_for(std::chrono::microseconds(300)); };
  }
};

TEST_F(EscDeshacer, EnCualquierMomentoVuelveAlPrincipio) {
  struct Caso {
    const char* pszNombre;
    const char* pszPrimera;  // the first search's value (type 4 Bytes)
    const char* pszSiguiente;
  };
  const Caso casos[] = {
      {"a copy of memory", "?", "!="},
      {"an address list", "77", "77"},
      {"runs", "0", "0"},
  };
  // ZELMORIN_INTENTOS sets the tries per case (a longer hunt).
  const char* pszIntentos = std::getenv("ZELMORIN_INTENTOS");
  const int nIntentos = pszIntentos ? std::max(1, std::atoi(pszIntentos)) : 100;
  Dlg().show();
  Dlg().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg()));
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    // Values scattered through the region, and runs of zeros between them.
    std::vector<DWORD> plantadas;
    for (DWORD i = 0; i < 0x20000 / 64; ++i) plantadas.push_back(kBase + 64 * i + 12);
    for (DWORD i = 0; i < 0x20000; i += 4) m_Sim.EscribeDato(kPid, kBase + i, std::int32_t{0});
    Planta(plantadas, 77);
    m_Cerrados.m_AlLeer = nullptr;
    Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({caso.pszPrimera, 2})});
    const std::vector<DWORD> antes = Candidatos();
    ASSERT_FALSE(antes.empty());
    // The memory changes once: a complete next search leaves other candidates.
    for (DWORD i = 0; i < 0x20000 / 64; i += 3) m_Sim.EscribeDato(kPid, kBase + 64 * i + 12, 5);
    for (DWORD i = 0; i < 0x20000 / 64; i += 5) m_Sim.EscribeDato(kPid, kBase + 64 * i + 40, 9);
    LecturasLentas();
    // How long an uninterrupted search takes.
    const auto t0 = std::chrono::steady_clock::now();
    Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({caso.pszSiguiente})});
    const int nMs =
        std::max<int>(1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - t0)
                                              .count()));
    ASSERT_NE(Candidatos(), antes);
    {
      CGuion guion;  // closes the warning that there are too many to list
      CtrlZ();
    }
    ASSERT_EQ(Candidatos(), antes);

    for (int n = 0; n < nIntentos; ++n) {
      SCOPED_TRACE(n);
      // From before the search starts to a little after it would end.
      const int nEsc = (n * (nMs + 20)) / nIntentos;
      // The keys go where the user's would: to a dialog or message box that is open.
      bool bTeclas = false;
      const qint64 nFinAntes =
          Dlg().m_FinBusqueda.isValid() ? Dlg().m_FinBusqueda.msecsSinceReference() : -1;
      std::function<void()> fnTeclas = [this, &bTeclas, &fnTeclas, nFinAntes] {
        QWidget* pModal = QApplication::activeModalWidget();
        // Between the value dialog's OK and the search's start no key of the user's can
        // come: the keys wait for the search (or a dialog) then.
        const qint64 nFin =
            Dlg().m_FinBusqueda.isValid() ? Dlg().m_FinBusqueda.msecsSinceReference() : -1;
        if (pModal == nullptr && !Dlg().BuscaEnCurso() && nFin == nFinAntes) {
          QTimer::singleShot(1, &Dlg(), fnTeclas);
          return;
        }
        bTeclas = true;
        QTest::keyClick(pModal ? pModal : &Dlg(), Qt::Key_Escape);
        pModal = QApplication::activeModalWidget();
        QTest::keyClick(pModal ? pModal : &Dlg(), Qt::Key_Z, Qt::ControlModifier);
      };
      QTimer::singleShot(nEsc, &Dlg(), fnTeclas);
      // One script for the whole try: the keys may come after the search, and then Ctrl+Z
      // may say that there is nothing to undo; an early Esc may have closed the value
      // dialog before the script saw it.
      CGuion guion({[&caso](QWidget* pVentana) {
        if (Control<QLineEdit>(pVentana, 1006) != nullptr)
          CGuion::Dato({caso.pszSiguiente})(pVentana);
        else
          pVentana->close();
      }});
      Dlg().OnSiguientes();
      ASSERT_TRUE(QTest::qWaitFor([&bTeclas] { return bTeclas; }, 10000));
      ASSERT_TRUE(Dlg().isVisible());
      CtrlZ();
      EXPECT_TRUE(
          QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 3000));
      ASSERT_TRUE(Dlg().isVisible());
      ASSERT_FALSE(Dlg().BuscaEnCurso());
      ASSERT_EQ(Candidatos(), antes);
      ASSERT_TRUE(Dlg().m_Historial.IsEmpty());
      ASSERT_EQ(Etiqueta(), QStringLiteral("Addresses : %1").arg(antes.size()));
    }
    m_Cerrados.m_AlLeer = nullptr;
  }
  Dlg().hide();
}

}  // namespace
