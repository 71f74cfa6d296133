// Pictures of the windows for the documentation, on the offscreen platform:
//   zelmorin_capturas FOLDER
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/acerca_de_dlg.h"
#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "hotkey/gancho.h"
#include "resources/cadenas.h"

namespace {

// The picture's format follows from the extension in strNombre, and an existing file of that name
// is overwritten. Nothing here creates the folder, so a missing one makes save fail and the result
// false.
bool Guarda(QWidget& ventana, const QDir& carpeta, const QString& strNombre) {
  ventana.show();
  const bool bOk = ventana.grab().save(carpeta.filePath(strNombre));
  if (!bOk) std::fprintf(stderr, "cannot write %s\n", qPrintable(carpeta.filePath(strNombre)));
  return bOk;
}

// No hot key for pictures: the binding succeeds without a library or a display.
class CSinGancho : public IServiciosGancho {
 public:
  // The handle only has to be non-null, so the object's own address serves; nothing in this class
  // dereferences it.
  HMODULE CargaBiblioteca() override { return this; }
  void* BuscaExportacion(HMODULE, const char* pszNombre) override {
    // Comparing with a std::string compares the characters, not the pointers. Every name other
    // than KeyboardProc gets Inicializa.
    return pszNombre == std::string("KeyboardProc") ? reinterpret_cast<void*>(&Procedimiento)
                                                    : reinterpret_cast<void*>(&Inicializa);
  }
  HHOOK InstalaGancho(FnKeyboardProc, HMODULE) override { return 1; }
  bool QuitaGancho(HHOOK) override { return true; }
  bool LiberaBiblioteca(HMODULE) override { return true; }

 private:
  static std::intptr_t Procedimiento(int, std::uintptr_t, std::intptr_t) { return 0; }
  static void Inicializa(std::uint32_t, std::uint32_t) {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelmorin_capturas FOLDER\n");
    return 2;
  }
  // Qt picks its platform while QApplication is constructed, so this has to come first. A platform
  // already set in the environment is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // An empty profile: the pictures show the windows at their default size and column
  // widths, whatever place the user's own profile keeps.
  QTemporaryDir perfil;
  if (!perfil.isValid()) return 1;
  setenv("XDG_CONFIG_HOME", perfil.path().toLocal8Bit().constData(), 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zelmorin"));
  const QDir carpeta(QString::fromLocal8Bit(argv[1]));
  CSinGancho sinGancho;
  // Only the address of a local is handed over, so sinGancho is declared outside the loop and
  // outlives every dialog built in it.
  FijaServiciosGancho(&sinGancho);
  bool bOk = true;
  for (auto [idioma, pszSufijo] : {std::pair{Idioma::Ingles, "en"}, {Idioma::Espanol, "es"}}) {
    FijaIdioma(idioma);
    const QString strSufijo = QString::fromLatin1(pszSufijo);
    CZelmorinDlg dlg;
    // With &= a failed picture doesn't stop the later ones, yet bOk stays false and the exit code
    // becomes 1.
    bOk &= Guarda(dlg, carpeta, QStringLiteral("main-window-%1.png").arg(strSufijo));
    CAcercaDeDlg acerca;
    bOk &= Guarda(acerca, carpeta, QStringLiteral("about-%1.png").arg(strSufijo));
    for (int nPlantilla : {129, 130, 136, 139, 143}) {
      QDialog plantilla;
      ConstruyePlantilla(&plantilla, nPlantilla);
      // Template 129 in the English pass gives dialog-129-en.png; a full run saves 2 * (2 + 5) =
      // 14 pictures.
      bOk &= Guarda(plantilla, carpeta,
                    QStringLiteral("dialog-%1-%2.png").arg(nPlantilla).arg(strSufijo));
    }
  }
  return bOk ? 0 : 1;
}
