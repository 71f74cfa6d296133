// Pictures of the windows for the documentation: written only when ZELMORIN_CAPTURAS names
// a folder, e.g. ZELMORIN_CAPTURAS=docs zelmorin_gui_tests --gtest_filter='Capturas.*'
#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QPixmap>
#include <cstdlib>

#include "app/acerca_de_dlg.h"
#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "resources/cadenas.h"

namespace {

TEST(Capturas, VentanaPrincipalYAcercaDe) {
  const char* pszCarpeta = std::getenv("ZELMORIN_CAPTURAS");
  // An unset variable and an empty one both skip; an empty name would otherwise mean the current
  // folder.
  if (pszCarpeta == nullptr || *pszCarpeta == '\0') GTEST_SKIP() << "ZELMORIN_CAPTURAS not set";
  const QDir carpeta(QString::fromLocal8Bit(pszCarpeta));
  for (auto [idioma, pszSufijo] : {std::pair{Idioma::Ingles, "en"}, {Idioma::Espanol, "es"}}) {
    // The language is set before the windows are built, so their texts are loaded in it.
    FijaIdioma(idioma);
    CZelmorinDlg dlg;
    dlg.show();
    // A picture that cannot be saved is reported without leaving the test, so the remaining ones
    // are still tried and the language is put back at the end.
    EXPECT_TRUE(
        dlg.grab().save(carpeta.filePath(QStringLiteral("main-window-%1.png").arg(pszSufijo))));
    CAcercaDeDlg acerca;
    acerca.show();
    EXPECT_TRUE(
        acerca.grab().save(carpeta.filePath(QStringLiteral("about-%1.png").arg(pszSufijo))));
    for (int nPlantilla : {129, 130, 136, 139, 143}) {
      // This plain dialog hides the outer dlg inside the loop. It shows the bare template, without
      // the class that would fill it.
      QDialog dlg;
      ConstruyePlantilla(&dlg, nPlantilla);
      dlg.show();
      EXPECT_TRUE(dlg.grab().save(
          carpeta.filePath(QStringLiteral("dialog-%1-%2.png").arg(nPlantilla).arg(pszSufijo))));
    }
  }
  // Later tests in the same process expect English.
  FijaIdioma(Idioma::Ingles);
}

}  // namespace
