/*
 * Turns a dialog template into live Qt widgets and supplies the font, unit conversion, strings,
 * pictures and message box that go with it. ConstruyePlantilla drives the work: it loads the
 * template, sizes the window, has CreaControl make a widget for each entry and places it through
 * ConvierteUnidades. Template sizes depend on the metrics of FuenteDialogo, so the dialog must use
 * the same font as the conversion. The dialog owns the widgets as their Qt parent, and callers
 * find them again by object name.
 */
#include "app/plantilla_gui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "table/lista_direcciones_gui.h"

namespace {

QString Texto(const std::string& str) { return QString::fromStdString(str); }

// Rounds to the nearest whole number by adding half the divisor before dividing: 50 * 7 / 4 gives
// (350 + 2) / 4 = 88. This holds for values that are not negative.
int MulDiv(int n, int nMultiplicador, int nDivisor) {
  return (n * nMultiplicador + nDivisor / 2) / nDivisor;
}

// The widget returned belongs to pDlg but has no name or geometry yet; ConstruyePlantilla sets
// both. Null means a type without a case, which the caller skips.
QWidget* CreaControl(QDialog* pDlg, const ControlPlantilla& control, Idioma idioma) {
  const QString strTexto = Texto(control.Texto(idioma));
  switch (control.tipo) {
    case TipoControl::Boton:
    case TipoControl::BotonDefecto: {
      auto* pBoton = new QPushButton(strTexto, pDlg);
      if (control.tipo == TipoControl::BotonDefecto) pBoton->setDefault(true);
      // Only ids 1 and 2 are wired here; a button with another id does nothing until other code
      // connects it.
      if (control.nId == 1) QObject::connect(pBoton, &QPushButton::clicked, pDlg, &QDialog::accept);
      if (control.nId == 2) QObject::connect(pBoton, &QPushButton::clicked, pDlg, &QDialog::reject);
      return pBoton;
    }
    case TipoControl::ListaSimple: {
      auto* pLista = new QListWidget(pDlg);
      pLista->setSelectionMode((control.nEstilo & kSeleccionExtendida)
                                   ? QAbstractItemView::ExtendedSelection
                                   : QAbstractItemView::SingleSelection);
      pLista->setSortingEnabled(false);
      pLista->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      return pLista;
    }
    case TipoControl::ListaVista: {
      auto* pVista = new CListaDirecciones(pDlg);
      pVista->setColumnCount(3);
      pVista->setRootIsDecorated(false);
      pVista->setItemsExpandable(false);
      pVista->setUniformRowHeights(true);
      pVista->setSortingEnabled(false);
      pVista->setIconSize(QSize(12, 12));
      pVista->setSelectionMode(QAbstractItemView::ExtendedSelection);
      pVista->setEditTriggers(QAbstractItemView::NoEditTriggers);
      pVista->PermiteEdicion((control.nEstilo & kEtiquetasEditables) != 0);
      pVista->header()->setStretchLastSection(false);
      pVista->header()->setSectionsMovable(false);
      // Without labels of its own the header would show the column numbers.
      pVista->setHeaderLabels({QString(), QString(), QString()});
      return pVista;
    }
    case TipoControl::Texto: {
      auto* pTexto = new QLabel(strTexto, pDlg);
      // Keeps Qt from taking a text that contains tags for rich text.
      pTexto->setTextFormat(Qt::PlainText);
      pTexto->setAlignment(((control.nEstilo & kCentrado) ? Qt::AlignHCenter : Qt::AlignLeft) |
                           Qt::AlignTop);
      return pTexto;
    }
    case TipoControl::Imagen: {
      auto* pImagen = new QLabel(pDlg);
      pImagen->setPixmap(CargaImagen(control.nImagen));
      pImagen->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return pImagen;
    }
    case TipoControl::Progreso: {
      auto* pProgreso = new QProgressBar(pDlg);
      pProgreso->setRange(0, 100);
      pProgreso->setValue(0);
      pProgreso->setTextVisible(false);
      return pProgreso;
    }
    case TipoControl::Edicion: {
      auto* pEdicion = new QLineEdit(strTexto, pDlg);
      return pEdicion;
    }
    case TipoControl::Combo: {
      auto* pCombo = new QComboBox(pDlg);
      pCombo->setEditable(false);
      for (const std::string& strItem : control.Items(idioma)) pCombo->addItem(Texto(strItem));
      // Qt selects the first item added to an empty combo, so the selection is cleared after
      // filling it.
      pCombo->setCurrentIndex(-1);
      return pCombo;
    }
    case TipoControl::Casilla:
      return new QCheckBox(strTexto, pDlg);
  }
  return nullptr;
}

}  // namespace

QFont FuenteDialogo() {
  QFont fuente(QStringLiteral("DejaVu Sans"));
  // Guides the substitute when the family is not installed; the layout then follows the
  // substitute's metrics.
  fuente.setStyleHint(QFont::SansSerif);
  fuente.setPointSize(8);
  return fuente;
}

int AnchoMedio(const QFont& fuente) {
  // Mean advance of the Latin letters, rounded: the measure dialog units are based on.
  const QFontMetrics metricas(fuente);
  const int nLetras = metricas.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The string holds 52 letters: dividing by 26 gives twice the mean, and adding 1 before halving
  // rounds it. An advance of 390 gives 15, then 16 / 2 = 8 for a mean of 7.5.
  return (nLetras / 26 + 1) / 2;
}

QRect ConvierteUnidades(const QFont& fuente, const PosicionDlg& pos) {
  const int nAncho = AnchoMedio(fuente);
  const int nAlto = QFontMetrics(fuente).height();
  return QRect(MulDiv(pos.x, nAncho, 4), MulDiv(pos.y, nAlto, 8), MulDiv(pos.cx, nAncho, 4),
               MulDiv(pos.cy, nAlto, 8));
}

void ConstruyePlantilla(QDialog* pDlg, int nPlantilla) {
  const Plantilla* pPlantilla = CargaPlantilla(nPlantilla);
  // An unknown template leaves the dialog untouched.
  if (pPlantilla == nullptr) return;
  const Idioma idioma = IdiomaActual();
  const QFont fuente = FuenteDialogo();
  // The controls inherit this font, so their text matches the measures taken from it.
  pDlg->setFont(fuente);
  pDlg->setWindowTitle(Texto(pPlantilla->Titulo(idioma)));
  const QRect tamano = ConvierteUnidades(fuente, {0, 0, pPlantilla->cx, pPlantilla->cy});
  pDlg->setFixedSize(tamano.size());
  for (const ControlPlantilla& control : pPlantilla->controles) {
    QWidget* pControl = CreaControl(pDlg, control, idioma);
    if (pControl == nullptr) continue;
    pControl->setObjectName(QString::number(control.nId));
    QRect rect = ConvierteUnidades(fuente, control.Posicion(idioma));
    if (control.tipo == TipoControl::Combo) {
      // The height in the template is that of the dropped list; the box itself is one line.
      rect.setHeight(ConvierteUnidades(fuente, {0, 0, 0, 14}).height());
    }
    // When the picture could not be loaded its pixmap is null and the label keeps the size from
    // the template.
    if (auto* pImagen = qobject_cast<QLabel*>(pControl);
        pImagen && control.tipo == TipoControl::Imagen && !pImagen->pixmap().isNull()) {
      // A picture control takes the size of its picture.
      rect.setSize(pImagen->pixmap().size());
    }
    pControl->setGeometry(rect);
  }
  // The focus starts on the first control, in tab order, that takes it.
  for (QWidget* pControl : pDlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Direct children come in creation order, which is the template's order; labels take no tab
    // focus and are passed over.
    if ((pControl->focusPolicy() & Qt::TabFocus) && pControl->isEnabled()) {
      pControl->setFocus();
      break;
    }
  }
}

// Blocks in a nested event loop until the user closes the box, so timers and sockets are still
// served meanwhile.
int MuestraMensaje(QWidget* pPadre, const QString& strTexto, const QString& strTitulo) {
  QMessageBox caja(pPadre);
  caja.setIcon(QMessageBox::NoIcon);
  caja.setWindowTitle(strTitulo.isEmpty() ? QStringLiteral("Zelmorin") : strTitulo);
  caja.setTextFormat(Qt::PlainText);
  caja.setText(strTexto);
  caja.setStandardButtons(QMessageBox::Ok);
  return caja.exec();
}

QString Cadena(int nId) { return QString::fromStdString(CargaCadena(nId)); }

QPixmap CargaImagen(int nId) { return QPixmap(QStringLiteral(":/zelmorin/%1.png").arg(nId)); }

QIcon CargaIcono(int nId) {
  QIcon icono;
  // Both sizes go into one icon and Qt picks the one that fits: id 128 uses 128-32.png and
  // 128-16.png.
  for (int nLado : {32, 16}) {
    icono.addFile(QStringLiteral(":/zelmorin/%1-%2.png").arg(nId).arg(nLado), QSize(nLado, nLado));
  }
  return icono;
}
