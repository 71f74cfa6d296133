/*
 * Checks that dialog templates turn into real Qt dialogs, and that the template data itself is
 * right. The parameterised test walks every control of seven templates in both languages and
 * compares the built widget with what the template says, so it cannot notice wrong data. The data
 * test covers that side with values written out by hand. The rest look at behaviour after
 * building: styles, first focus, the buttons that end a dialog and the About window.
 */
#include "resources/plantillas.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "app/acerca_de_dlg.h"
#include "app/plantilla_gui.h"

namespace {

// 52 letters, so that their width divided by 26 is twice the average character width; the rounding
// below relies on it.
const QString kLetras = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

struct Caso {
  int nPlantilla;
  Idioma idioma;
};

// The language is global state: it is set before the dialog is built and put back to English
// afterwards, so later tests do not inherit Spanish.
class Plantillas : public ::testing::TestWithParam<Caso> {
 protected:
  void SetUp() override { FijaIdioma(GetParam().idioma); }
  void TearDown() override { FijaIdioma(Idioma::Ingles); }
};

// Every control of the template is built at its place, with its text and id.
TEST_P(Plantillas, CadaControlConstruido) {
  const Caso caso = GetParam();
  const Plantilla* pPlantilla = CargaPlantilla(caso.nPlantilla);
  ASSERT_NE(pPlantilla, nullptr);
  QDialog dlg;
  ConstruyePlantilla(&dlg, caso.nPlantilla);
  EXPECT_EQ(dlg.windowTitle(), QString::fromStdString(pPlantilla->Titulo(caso.idioma)));
  const QFontMetrics metricas(dlg.font());
  const int w = (metricas.horizontalAdvance(kLetras) / 26 + 1) / 2;
  const int h = metricas.height();
  // Rounds to the nearest pixel by adding half the divisor. Template 129 is 142 by 151 units, so
  // with a base of 6 by 13 it gives (852 + 2) / 4 = 213 and (1963 + 4) / 8 = 245.
  EXPECT_EQ(dlg.size(), QSize((pPlantilla->cx * w + 2) / 4, (pPlantilla->cy * h + 4) / 8));
  // One direct child per control and nothing else, so a helper object parented to the dialog would
  // fail here.
  EXPECT_EQ(dlg.children().size(), static_cast<qsizetype>(pPlantilla->controles.size()));

  for (const ControlPlantilla& control : pPlantilla->controles) {
    SCOPED_TRACE(control.nId);
    const QString strTexto = QString::fromStdString(control.Texto(caso.idioma));
    // An identifier need not be unique, as fixed texts can share one, so all the matches are
    // fetched and the position decides which is meant.
    QList<QWidget*> candidatos = dlg.findChildren<QWidget*>(QString::number(control.nId));
    QWidget* pControl = nullptr;
    for (QWidget* p : candidatos) {
      const QRect esperada = ConvierteUnidades(dlg.font(), control.Posicion(caso.idioma));
      if (p->pos() == esperada.topLeft()) pControl = p;
    }
    ASSERT_NE(pControl, nullptr);
    // Each kind of widget keeps its text elsewhere, so the comparison depends on the class. A
    // label that holds a picture matches no branch and has only its geometry checked.
    if (auto* pEdicion = qobject_cast<QLineEdit*>(pControl)) {
      EXPECT_EQ(pEdicion->text(), strTexto);
    } else if (auto* pCombo = qobject_cast<QComboBox*>(pControl)) {
      ASSERT_EQ(pCombo->count(), static_cast<int>(control.Items(caso.idioma).size()));
      for (int i = 0; i < pCombo->count(); ++i) {
        EXPECT_EQ(pCombo->itemText(i), QString::fromStdString(control.Items(caso.idioma)[i]));
      }
      EXPECT_FALSE(pCombo->isEditable());
    } else if (auto* pBoton = qobject_cast<QAbstractButton*>(pControl)) {
      EXPECT_EQ(pBoton->text(), strTexto);
    } else if (auto* pTexto = qobject_cast<QLabel*>(pControl);
               pTexto && control.tipo == TipoControl::Texto) {
      EXPECT_EQ(pTexto->text(), strTexto);
    }
    QRect esperada = ConvierteUnidades(dlg.font(), control.Posicion(caso.idioma));
    // A picture takes its own size in pixels, whatever the template's units say; only its corner
    // is converted.
    if (control.tipo == TipoControl::Imagen) esperada.setSize({125, 36});
    // The height of a combo box in a dialog template covers the opened list, so the closed
    // widget's own height is accepted.
    if (control.tipo == TipoControl::Combo) esperada.setHeight(pControl->height());
    EXPECT_EQ(pControl->geometry(), esperada);
  }
}

INSTANTIATE_TEST_SUITE_P(TodasLasPlantillas, Plantillas,
                         ::testing::Values(Caso{100, Idioma::Ingles}, Caso{100, Idioma::Espanol},
                                           Caso{102, Idioma::Ingles}, Caso{102, Idioma::Espanol},
                                           Caso{129, Idioma::Ingles}, Caso{129, Idioma::Espanol},
                                           Caso{130, Idioma::Ingles}, Caso{130, Idioma::Espanol},
                                           Caso{136, Idioma::Ingles}, Caso{136, Idioma::Espanol},
                                           Caso{139, Idioma::Ingles}, Caso{139, Idioma::Espanol},
                                           Caso{143, Idioma::Ingles}, Caso{143, Idioma::Espanol}),
                         [](const auto& info) {
                           // Test names must be unique and alphanumeric; template 100 in Spanish
                           // becomes 100Espanol.
                           return std::to_string(info.param.nPlantilla) +
                                  (info.param.idioma == Idioma::Espanol ? "Espanol" : "Ingles");
                         });

// Data of the templates the other dialogs are built from.
TEST(DatosDePlantillas, TitulosTamanosYPosicionesEspanolas) {
  const struct {
    int nPlantilla;
    const char* pszIngles;
    const char* pszEspanol;
    int cx, cy;
  } plantillas[] = {{100, "About Zelmorin", "Acerca de Zelmorin", 125, 116},
                    {102, "Version", "Version", 322, 188},
                    {129, "Process List", "Lista de Procesos", 142, 151},
                    {130, "Data", "Dato", 202, 90}};
  for (const auto& esperada : plantillas) {
    SCOPED_TRACE(esperada.nPlantilla);
    const Plantilla* p = CargaPlantilla(esperada.nPlantilla);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Titulo(Idioma::Ingles), esperada.pszIngles);
    EXPECT_EQ(p->Titulo(Idioma::Espanol), esperada.pszEspanol);
    EXPECT_EQ(p->cx, esperada.cx);
    EXPECT_EQ(p->cy, esperada.cy);
    EXPECT_EQ(p->strFuente, "MS Sans Serif");
    EXPECT_EQ(p->nPuntos, 8);
  }
  // An unknown number gives null rather than an empty template, so callers can test for it.
  EXPECT_EQ(CargaPlantilla(131), nullptr);

  const Plantilla& dato = *CargaPlantilla(130);
  const ControlPlantilla& invertir = *dato.Busca(1047);
  // The same control has a width of its own in each language, 62 units in English and 59 in
  // Spanish.
  EXPECT_EQ(invertir.Posicion(Idioma::Ingles), (PosicionDlg{110, 32, 62, 10}));
  EXPECT_EQ(invertir.Posicion(Idioma::Espanol), (PosicionDlg{110, 32, 59, 10}));
  EXPECT_EQ(invertir.Texto(Idioma::Espanol), "Invierte Bytes");
  // Taken by its place in the template rather than with Busca(), so reordering the controls of
  // template 130 breaks this line.
  const ControlPlantilla& tipo = dato.controles[7];
  EXPECT_EQ(tipo.Texto(Idioma::Ingles), "Type :");
  EXPECT_EQ(tipo.Posicion(Idioma::Espanol), (PosicionDlg{5, 33, 19, 8}));
  EXPECT_EQ(dato.Busca(1015)->Items(Idioma::Espanol),
            (std::vector<std::string>{"1 Byte", "2 Bytes", "4 Bytes", "8 Bytes", "float (Quake)",
                                      "double", "Texto", "Bytes"}));
  // Index 6 is the entry that reads "Texto" in the Spanish list above; the order has to be the
  // same in both languages.
  EXPECT_EQ(dato.Busca(1015)->Items(Idioma::Ingles)[6], "Text");
  EXPECT_EQ(dato.Busca(1019)->Items(Idioma::Ingles),
            (std::vector<std::string>{"Decimal", "Hexadecimal"}));
  EXPECT_EQ(dato.Busca(1)->tipo, TipoControl::BotonDefecto);

  const ControlPlantilla& lista = *CargaPlantilla(129)->Busca(1003);
  // This flag is what gives the built list its single selection, checked in
  // ControlesSegunSuEstilo.
  EXPECT_TRUE(lista.nEstilo & kSeleccionSimple);
  EXPECT_TRUE(lista.nEstilo & kSinOrden);
  EXPECT_EQ(lista.pos, (PosicionDlg{5, 5, 130, 115}));
}

TEST(ConstruyePlantilla, ControlesSegunSuEstilo) {
  QDialog procesos;
  ConstruyePlantilla(&procesos, 129);
  EXPECT_EQ(Control<QListWidget>(&procesos, 1003)->selectionMode(),
            QAbstractItemView::SingleSelection);
  EXPECT_TRUE(Control<QPushButton>(&procesos, 1)->isDefault());
  EXPECT_FALSE(Control<QPushButton>(&procesos, 2)->isDefault());
  EXPECT_EQ(procesos.focusWidget(), Control<QWidget>(&procesos, 1003));

  QDialog dato;
  ConstruyePlantilla(&dato, 130);
  // Building fills in the items but selects none, so the dialog's own code has to choose one.
  EXPECT_EQ(Control<QComboBox>(&dato, 1015)->currentIndex(), -1);
  EXPECT_NE(Control<QCheckBox>(&dato, 1047), nullptr);
  EXPECT_NE(Control<QLineEdit>(&dato, 1006), nullptr);
  EXPECT_EQ(dato.focusWidget(), Control<QWidget>(&dato, 1006));
  EXPECT_EQ(Control<QLabel>(&dato, 1006), nullptr);  // wrong kind: not found
  // An identifier the template does not have gives null as well, so a null result alone does not
  // tell a wrong type from a missing control.
  EXPECT_EQ(Control<QWidget>(&dato, 1234), nullptr);
}

TEST(ConstruyePlantilla, Botones1Y2TerminanElDialogo) {
  for (int nBoton : {1, 2}) {
    QDialog dlg;
    ConstruyePlantilla(&dlg, 129);
    // Queued before exec(), so the click arrives once the dialog's loop is running; a click made
    // earlier would have no running loop to end.
    QTimer::singleShot(0, [&] { Control<QPushButton>(&dlg, nBoton)->click(); });
    // Buttons 1 and 2 are wired by the building itself, as no dialog class is involved here.
    EXPECT_EQ(dlg.exec(), nBoton == 1 ? QDialog::Accepted : QDialog::Rejected);
  }
}

TEST(AcercaDe, VersionCentradaYLogo) {
  CAcercaDeDlg dlg;
  auto* pVersion = Control<QLabel>(&dlg, 1050);
  EXPECT_EQ(pVersion->text(), "Zelmorin 1.0");
  // Tests the one flag, since the alignment may hold a vertical part too.
  EXPECT_TRUE(pVersion->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(Control<QLabel>(&dlg, 1052)->pixmap().size(), QSize(125, 36));
  EXPECT_EQ(Control<QPushButton>(&dlg, 1)->text(), "Aceptar");
}

}  // namespace
