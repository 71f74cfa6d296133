// Runs the GUI tests on the offscreen platform, with a profile folder of their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "gui/gancho_falso.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zelmorin"));
  QTemporaryDir perfil;
  if (!perfil.isValid()) return 1;
  setenv("XDG_CONFIG_HOME", perfil.path().toLocal8Bit().constData(), 1);
  // The hot key binds quietly unless a test chooses otherwise.
  CServiciosGanchoFalso ganchoSilencioso;
  FijaServiciosGancho(&ganchoSilencioso);
  return RUN_ALL_TESTS();
}
