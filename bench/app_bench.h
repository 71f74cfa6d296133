#pragma once
// The application of the benches that open the window: offscreen unless a platform is set,
// and a hot key that binds to nothing (no display to grab a key on), without a message box.
#include <QApplication>
#include <cstdlib>

#include "gui/gancho_falso.h"

class CAppBench {
 public:
  CAppBench(int& argc, char** argv) : m_App((Plataforma(), argc), argv) {
    FijaServiciosGancho(&m_Gancho);
  }

 private:
  static int Plataforma() {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return 0;
  }
  QApplication m_App;
  CServiciosGanchoFalso m_Gancho;
};
