// Runs the GUI tests on the offscreen platform, with a profile folder of their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>

#include "gui/gancho_falso.h"

int main(int argc, char** argv) {
  // The offscreen platform gets one large screen (its own is 800 x 800), so that a window
  // may be made larger than the default and remembered, also at a scale of 2
  // (QT_SCALE_FACTOR=2 leaves 1920 x 1080).
  QTemporaryDir pantalla;
  const char* pszPlataforma = std::getenv("QT_QPA_PLATFORM");
  if ((pszPlataforma == nullptr || std::strcmp(pszPlataforma, "offscreen") == 0) &&
      pantalla.isValid()) {
    const QString strConfiguracion = pantalla.filePath(QStringLiteral("pantalla.json"));
    QFile archivo(strConfiguracion);
    if (archivo.open(QIODevice::WriteOnly) &&
        archivo.write(R"({"screens": [{"name": "pantalla", "x": 0, "y": 0, "width": 3840,
                         "height": 2160}]})") > 0) {
      archivo.close();
      setenv("QT_QPA_PLATFORM",
             ("offscreen:configfile=" + strConfiguracion).toLocal8Bit().constData(), 1);
    }
  }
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
