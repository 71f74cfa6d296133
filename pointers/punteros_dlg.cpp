/*
 * Builds the dialogs that ask for a pointer scan and for a rescan, and turns what was typed into
 * values the scan code takes. The constructors name each input control by a number, and the later
 * methods find it again by that number. For a scan, the caller fills the public members first,
 * exec() copies them into the controls, and accept() copies them back, checks them and stores the
 * profile; AjustesDe then makes scan settings of that profile. The rescan dialog builds its
 * criterion in accept() alone. A failed check shows a message and returns before the base
 * accept(), which keeps the dialog open.
 */
#include "pointers/punteros_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstring>
#include <string>

#include "app/plantilla_gui.h"
#include "files/configuracion.h"
#include "model/valor.h"
#include "table/entrada_direccion.h"

namespace {

// Names a control by its decimal number and hands it back, so it can be created, named and placed
// in one expression. The number must match the one its readers pass to Control.
template <class T>
T* Con(T* pControl, int nId) {
  pControl->setObjectName(QString::number(nId));
  return pControl;
}

// OK, Cancel and the extra buttons, at the foot of a dialog.
QHBoxLayout* Botones(QDialog* pDlg, std::initializer_list<QPushButton*> extra) {
  auto* pFila = new QHBoxLayout;
  pFila->addStretch();
  auto* pAceptar = Con(new QPushButton(QStringLiteral("OK"), pDlg), 1);
  pAceptar->setDefault(true);
  auto* pCancelar = Con(new QPushButton(Cadena(424), pDlg), 2);
  // accept() is virtual, so this connection runs the derived dialog's checks, not the plain close
  // of QDialog.
  QObject::connect(pAceptar, &QPushButton::clicked, pDlg, &QDialog::accept);
  QObject::connect(pCancelar, &QPushButton::clicked, pDlg, &QDialog::reject);
  pFila->addWidget(pAceptar);
  pFila->addWidget(pCancelar);
  for (QPushButton* p : extra) pFila->addWidget(p);
  return pFila;
}

// The items keep the order of g_aTextosTipo, because DoDataExchange converts between a type letter
// and the item's index.
QComboBox* Tipos(QWidget* pPadre) {
  auto* pTipos = Con(new QComboBox(pPadre), 1015);
  for (const char* pszTipo : g_aTextosTipo) pTipos->addItem(QString::fromLatin1(pszTipo));
  return pTipos;
}

}  // namespace

// The text may mark the argument's place with "%s" or "%1", and a text with neither is returned as
// it is. The test before arg() matters: Qt logs a warning when arg() finds no place marker.
QString MensajeDeTecleada(const DireccionTecleada& direccion) {
  QString strMensaje = Cadena(direccion.nCadena);
  const QString strArgumento = QString::fromStdString(direccion.strArgumento);
  if (strMensaje.contains(QStringLiteral("%s")))
    strMensaje.replace(QStringLiteral("%s"), strArgumento);
  else if (strMensaje.contains(QStringLiteral("%1")))
    strMensaje = strMensaje.arg(strArgumento);
  return strMensaje;
}

// Expects a largest offset that is not negative, since the cast to QWORD would make a negative one
// huge. A stored alignment of 8 with 4-byte pointers becomes 0, which Alineacion() then reads as
// 4.
AjustesPunteros AjustesDe(const PerfilPunteros& perfil, QWORD qwDestino, int nBytesPuntero,
                          const std::string& strPrincipal) {
  AjustesPunteros ajustes;
  ajustes.qwDestino = qwDestino;
  ajustes.nProfundidad = perfil.nProfundidad;
  ajustes.qwMaxDesplazamiento = static_cast<QWORD>(perfil.nDesplazamiento);
  ajustes.bNegativos = perfil.bNegativos;
  ajustes.nBytesPuntero = nBytesPuntero;
  // An alignment wider than the pointers (a 64-bit setting on a 32-bit game) is theirs.
  ajustes.nAlineacion = perfil.nAlineacion > nBytesPuntero ? 0 : perfil.nAlineacion;
  ajustes.bSoloPrincipal = perfil.bSoloPrincipal;
  ajustes.strPrincipal = strPrincipal;
  return ajustes;
}

CPunterosDlg::CPunterosDlg(QWidget* pParent) : QDialog(pParent) {
  setWindowTitle(Cadena(521));
  auto* pFormulario = new QFormLayout;
  auto* pDireccion = Con(new QLineEdit(this), 1006);
  pDireccion->setMinimumWidth(pDireccion->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 32);
  pFormulario->addRow(Cadena(522), pDireccion);
  auto* pProfundidad = Con(new QSpinBox(this), 1071);
  pProfundidad->setRange(kProfundidadMinima, kProfundidadMaxima);
  pFormulario->addRow(Cadena(523), pProfundidad);
  pFormulario->addRow(Cadena(524), Con(new QLineEdit(this), 1072));
  pFormulario->addRow(QString(), Con(new QCheckBox(Cadena(525), this), 1073));
  pFormulario->addRow(Cadena(526), Con(new QComboBox(this), 1074));
  auto* pOrigen = Con(new QComboBox(this), 1075);
  pOrigen->addItems({Cadena(528), Cadena(529)});
  pFormulario->addRow(Cadena(527), pOrigen);
  pFormulario->addRow(Cadena(530), Tipos(this));
  auto* pAbrir = Con(new QPushButton(Cadena(535), this), 1076);
  // Keeps Enter on OK: an auto-default button would become the default one while it has the focus.
  pAbrir->setAutoDefault(false);
  connect(pAbrir, &QPushButton::clicked, this, [this] {
    m_bAbrir = true;
    // Calls the base class directly, so opening saved results needs no valid address, offset or
    // process, and the profile is not stored.
    QDialog::accept();
  });
  auto* pCaja = new QVBoxLayout(this);
  pCaja->addLayout(pFormulario);
  pCaja->addLayout(Botones(this, {pAbrir}));
}

CPunterosDlg::~CPunterosDlg() = default;

int CPunterosDlg::exec() {
  // The alignments up to the pointer size; the pointer size stands first chosen.
  auto* pAlineacion = Control<QComboBox>(this, 1074);
  // Rebuilt on every run because the caller sets m_nBytesPuntero after the constructor; with 4 the
  // items are 1, 2 and 4.
  pAlineacion->clear();
  for (int n = 1; n <= m_nBytesPuntero; n *= 2) pAlineacion->addItem(QString::number(n), n);
  // Must follow the filling of the list, as the chosen alignment is looked up among its items.
  DoDataExchange(false);
  return QDialog::exec();
}

// With bGuardar the controls go to the members, otherwise the members go to the controls. The
// largest offset is only written here; reading it back can fail, so accept() does that.
void CPunterosDlg::DoDataExchange(bool bGuardar) {
  auto* pDireccion = Control<QLineEdit>(this, 1006);
  auto* pProfundidad = Control<QSpinBox>(this, 1071);
  auto* pDesplazamiento = Control<QLineEdit>(this, 1072);
  auto* pNegativos = Control<QCheckBox>(this, 1073);
  auto* pAlineacion = Control<QComboBox>(this, 1074);
  auto* pOrigen = Control<QComboBox>(this, 1075);
  auto* pTipo = Control<QComboBox>(this, 1015);
  if (bGuardar) {
    m_strDireccion = pDireccion->text();
    m_Perfil.nProfundidad = pProfundidad->value();
    m_Perfil.bNegativos = pNegativos->isChecked();
    const int nAlineacion = pAlineacion->currentData().toInt();
    // The full pointer size is stored as 0, so the choice follows the target: 8 chosen for 8-byte
    // pointers shows as 4 when the next target has 4-byte ones.
    m_Perfil.nAlineacion = nAlineacion == m_nBytesPuntero ? 0 : nAlineacion;
    m_Perfil.bSoloPrincipal = pOrigen->currentIndex() == 1;
    // When the index stands for no type, the profile keeps the one it had.
    if (const char cTipo = TipoDeIndice(pTipo->currentIndex()); cTipo != '\0')
      m_Perfil.cTipo = cTipo;
    return;
  }
  pDireccion->setText(m_strDireccion);
  pProfundidad->setValue(m_Perfil.nProfundidad);
  pDesplazamiento->setText(QString::number(m_Perfil.nDesplazamiento, 16).toUpper());
  pNegativos->setChecked(m_Perfil.bNegativos);
  const int nAlineacion = m_Perfil.nAlineacion == 0 || m_Perfil.nAlineacion > m_nBytesPuntero
                              ? m_nBytesPuntero
                              : m_Perfil.nAlineacion;
  pAlineacion->setCurrentIndex(pAlineacion->findData(nAlineacion));
  pOrigen->setCurrentIndex(m_Perfil.bSoloPrincipal ? 1 : 0);
  pTipo->setCurrentIndex(IndiceDeTipo(m_Perfil.cTipo));
}

// The members take the controls' contents before the checks, so they may have changed even if the
// dialog is then cancelled; the caller should use them only after Accepted.
void CPunterosDlg::accept() {
  DoDataExchange(true);
  std::int64_t nDesplazamiento = 0;
  if (!LeeDesplazamientoMaximo(Control<QLineEdit>(this, 1072)->text().toStdString(),
                               nDesplazamiento)) {
    MuestraMensaje(this, Cadena(547));
    Control<QLineEdit>(this, 1072)->setFocus();
    return;
  }
  m_Perfil.nDesplazamiento = nDesplazamiento;
  if (m_dwProceso == 0) {
    MuestraMensaje(this, Cadena(548));
    return;
  }
  const DireccionTecleada direccion =
      ResuelveDireccionTecleada(m_dwProceso, m_strDireccion.toStdString());
  if (direccion.nCadena != 0) {
    MuestraMensaje(this, MensajeDeTecleada(direccion));
    Control<QLineEdit>(this, 1006)->setFocus();
    return;
  }
  m_qwDestino = direccion.qwDireccion;
  std::string strError;
  // A profile that cannot be written only brings up a message; the dialog is still accepted with
  // the settings in m_Perfil.
  if (!GuardaPerfilPunteros(m_Perfil, strError))
    MuestraMensaje(this, Cadena(181).arg(QString::fromStdString(RutaPerfil())));
  QDialog::accept();
}

CReescaneoDlg::CReescaneoDlg(QWidget* pParent) : QDialog(pParent) {
  setWindowTitle(Cadena(538));
  auto* pPorDireccion = Con(new QRadioButton(Cadena(539), this), 1078);
  auto* pPorValor = Con(new QRadioButton(Cadena(540), this), 1079);
  auto* pDireccion = Con(new QLineEdit(this), 1006);
  auto* pValor = Con(new QLineEdit(this), 1077);
  pPorDireccion->setChecked(true);
  // Set by hand to match the first choice, because the toggled signal is connected only
  // afterwards.
  pValor->setEnabled(false);
  // One connection serves both buttons: radio buttons with the same parent exclude each other, so
  // choosing either one toggles this one.
  connect(pPorDireccion, &QRadioButton::toggled, this, [pDireccion, pValor](bool bDireccion) {
    pDireccion->setEnabled(bDireccion);
    pValor->setEnabled(!bDireccion);
  });
  auto* pCaja = new QVBoxLayout(this);
  pCaja->addWidget(pPorDireccion);
  pCaja->addWidget(pDireccion);
  pCaja->addWidget(pPorValor);
  pCaja->addWidget(pValor);
  pCaja->addLayout(Botones(this, {}));
}

CReescaneoDlg::~CReescaneoDlg() = default;

// Works on a local criterion and assigns m_Criterio only at the end, so a refused entry leaves the
// earlier one untouched. Only the choice by address needs a process here.
void CReescaneoDlg::accept() {
  CriterioReescaneo criterio;
  criterio.cTipo = m_cTipo;
  if (Control<QRadioButton>(this, 1079)->isChecked()) {
    const QString strTexto = Control<QLineEdit>(this, 1077)->text();
    BYTE valor[kTamanoBuffer] = {};
    if (!InterpretaValor(strTexto.toStdString(), m_cTipo, 0, valor)) {
      QString strMensaje = Cadena(151);
      strMensaje.replace(QStringLiteral("%s"), strTexto);
      MuestraMensaje(this, strMensaje);
      return;
    }
    criterio.bPorValor = true;
    // Copies the 8 bytes the criterion holds, whatever the type's size, so kTamanoBuffer must be
    // at least 8.
    std::memcpy(criterio.valor, valor, sizeof criterio.valor);
  } else {
    if (m_dwProceso == 0) {
      MuestraMensaje(this, Cadena(548));
      return;
    }
    const DireccionTecleada direccion = ResuelveDireccionTecleada(
        m_dwProceso, Control<QLineEdit>(this, 1006)->text().toStdString());
    if (direccion.nCadena != 0) {
      MuestraMensaje(this, MensajeDeTecleada(direccion));
      return;
    }
    criterio.qwDireccion = direccion.qwDireccion;
  }
  m_Criterio = criterio;
  QDialog::accept();
}
