// Pictures of the windows for the documentation, on the offscreen platform:
//   zelmorin_capturas FOLDER
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/acerca_de_dlg.h"
#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "resources/cadenas.h"

namespace {

bool Guarda(QWidget& ventana, const QDir& carpeta, const QString& strNombre) {
  ventana.show();
  const bool bOk = ventana.grab().save(carpeta.filePath(strNombre));
  if (!bOk) std::fprintf(stderr, "cannot write %s\n", qPrintable(carpeta.filePath(strNombre)));
  return bOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelmorin_capturas FOLDER\n");
    return 2;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zelmorin"));
  const QDir carpeta(QString::fromLocal8Bit(argv[1]));
  bool bOk = true;
  for (auto [idioma, pszSufijo] : {std::pair{Idioma::Ingles, "en"}, {Idioma::Espanol, "es"}}) {
    FijaIdioma(idioma);
    const QString strSufijo = QString::fromLatin1(pszSufijo);
    CZelmorinDlg dlg;
    bOk &= Guarda(dlg, carpeta, QStringLiteral("main-window-%1.png").arg(strSufijo));
    CAcercaDeDlg acerca;
    bOk &= Guarda(acerca, carpeta, QStringLiteral("about-%1.png").arg(strSufijo));
    for (int nPlantilla : {129, 130, 136, 139, 143}) {
      QDialog plantilla;
      ConstruyePlantilla(&plantilla, nPlantilla);
      bOk &= Guarda(plantilla, carpeta,
                    QStringLiteral("dialog-%1-%2.png").arg(nPlantilla).arg(strSufijo));
    }
  }
  return bOk ? 0 : 1;
}
