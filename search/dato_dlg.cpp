/*
 * Runs a modal dialog that turns typed text into the value or comparison form of a search, or into
 * the new bytes of a row. exec loads the members into the controls, and OnOK reads them back, both
 * through DoDataExchange. OnOK then splits by type: texts and bytes go to AceptaLargo, the other
 * types to InterpretaForma when forms are allowed and to InterpretaValor when they are not. A
 * refused text shows a message and leaves the dialog open, with the caller's buffer untouched.
 */
#include "search/dato_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <cstring>

#include "app/plantilla_gui.h"
#include "model/texto.h"
#include "model/valor.h"
#include "search/largo_tecleado.h"

CDatoDlg::CDatoDlg(QWidget* pParent)
    : QDialog(pParent), m_strDato(), m_nBase(0), m_nTipo(-1), m_bInvertir(FALSE) {
  // The template comes first, since connect needs the combo box it creates. The signal also fires
  // when DoDataExchange changes the index, not just when the user does.
  ConstruyePlantilla(this, 130);
  connect(Control<QComboBox>(this, 1015), &QComboBox::currentIndexChanged, this,
          [this] { AjustaControles(); });
}

CDatoDlg::~CDatoDlg() = default;

int CDatoDlg::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDatoDlg::DoDataExchange(bool bGuardar) {
  auto* pDato = Control<QLineEdit>(this, 1006);
  auto* pBase = Control<QComboBox>(this, 1019);
  auto* pTipo = Control<QComboBox>(this, 1015);
  auto* pInvertir = Control<QCheckBox>(this, 1047);
  auto* pCodificacion = Control<QComboBox>(this, 1570);
  auto* pMayusculas = Control<QCheckBox>(this, 1571);
  if (bGuardar) {
    m_strDato = pDato->text();
    m_nBase = pBase->currentIndex();
    m_nTipo = pTipo->currentIndex();
    m_bInvertir = pInvertir->isChecked() ? TRUE : FALSE;
    m_bUtf16 = pCodificacion->currentIndex() == 1 ? TRUE : FALSE;
    m_bMayusculas = pMayusculas->isChecked() ? TRUE : FALSE;
  } else {
    pDato->setText(m_strDato);
    pBase->setCurrentIndex(m_nBase);
    pTipo->setCurrentIndex(m_nTipo);
    pInvertir->setChecked(m_bInvertir != FALSE);
    pCodificacion->setCurrentIndex(m_bUtf16 ? 1 : 0);
    pMayusculas->setChecked(m_bMayusculas != FALSE);
  }
  // setCurrentIndex emits no signal when the index stays the same, so the controls are adjusted
  // here in any case.
  AjustaControles();
}

void CDatoDlg::AjustaControles() {
  // Read from the combo box, because m_nTipo still holds the old index when the signal arrives.
  const int nTipo = Control<QComboBox>(this, 1015)->currentIndex();
  const bool bTexto = nTipo == kIndiceTexto;
  const bool bLargo = bTexto || nTipo == kIndiceBytes;
  Control<QCheckBox>(this, 1047)->setVisible(!bLargo);
  Control<QComboBox>(this, 1019)->setVisible(!bLargo);
  // The label is picked by its text among those named -1; if the text differed, the label would
  // stay visible beside a hidden combo box.
  for (QLabel* pEtiqueta : findChildren<QLabel*>(QStringLiteral("-1")))
    if (pEtiqueta->text() == QStringLiteral("Base :")) pEtiqueta->setVisible(!bLargo);
  Control<QComboBox>(this, 1570)->setVisible(bTexto);
  // Either case is for searches; the encoding is the row's or the search's own once chosen.
  Control<QCheckBox>(this, 1571)->setVisible(bTexto && m_eFormas != Formas::Ninguno);
  Control<QComboBox>(this, 1570)->setEnabled(m_bCambiarTipo != FALSE);
  Control<QLineEdit>(this, 1006)
      ->setToolTip(bLargo ? Cadena(579) : (m_eFormas != Formas::Ninguno ? Cadena(201) : QString()));
}

// Sorts the text into a form, an error or a pattern, and sets the result members once nothing can
// be refused any more. The forms are matched on strRecortado, while the pattern is read from the
// text as typed.
bool CDatoDlg::AceptaLargo(char cTipo) {
  const std::string strTexto = m_strDato.toStdString();
  const std::string strRecortado = Recorta(strTexto);
  const bool bPrimera = m_eFormas == Formas::Primera;
  int nError = 0;
  Forma eForma = Forma::Numero;
  if (m_eFormas == Formas::Siguiente && strRecortado == "=") {
    eForma = Forma::SinCambio;
  } else if (m_eFormas == Formas::Siguiente && strRecortado == "!=") {
    eForma = Forma::Cambiado;
  } else if (m_eFormas != Formas::Ninguno && strRecortado == "?") {
    nError = bPrimera ? 575 : 572;
  } else if (bPrimera && (strRecortado == "=" || strRecortado == "!=")) {
    nError = 575;
  } else {
    // What reads as a range, a rounded value or a comparison is refused; a text of that
    // shape is searched with an escape (\x3E for ">").
    BYTE prueba[16] = {};
    // Type 'd' in base 0 serves just to recognise the shape, and prueba is discarded. In a search,
    // 5..9 gives Rango and is refused with 572, while 12 gives Numero and goes on to be read as a
    // pattern.
    const Forma eNumerica = InterpretaForma(strRecortado, 'd', 0, prueba);
    if (m_eFormas != Formas::Ninguno && eNumerica != Forma::Numero && eNumerica != Forma::Ninguna &&
        eNumerica != Forma::Desconocido)
      nError = 572;
  }
  auto pPatron = std::make_shared<PatronLargo>();
  if (nError == 0 && eForma == Forma::Numero) {
    nError = LeeLargoTecleado(strTexto, cTipo, m_eFormas != Formas::Ninguno, m_bMayusculas != FALSE,
                              static_cast<std::size_t>(m_nTamano), *pPatron);
    if (nError == 576) {
      // The number goes in before the typed text: the other way round, a %1 typed by the user
      // would be taken by arg as a place marker.
      QString strMensaje = Cadena(576).arg(m_nTamano);
      strMensaje.replace(QStringLiteral("%s"), m_strDato);
      MuestraMensaje(this, strMensaje);
      Control<QLineEdit>(this, 1006)->setFocus();
      return false;
    }
  }
  if (nError != 0) {
    MuestraMensaje(this, Cadena(nError));
    Control<QLineEdit>(this, 1006)->setFocus();
    return false;
  }
  m_eForma = eForma;
  m_cTipo = cTipo;
  m_bInvertir = FALSE;
  // = and != carry no pattern, so m_nTamano and m_pLargo keep what they held.
  if (eForma != Forma::Numero) return true;
  if (m_eFormas == Formas::Ninguno) {
    // An edit: the row keeps its length, a shorter value is padded with zero bytes.
    m_Largo = pPatron->bytes;
    m_Largo.resize(static_cast<std::size_t>(m_nTamano), 0);
    return true;
  }
  // The length is read before the move, which leaves pPatron null.
  m_nTamano = static_cast<int>(pPatron->Tamano());
  m_pLargo = std::move(pPatron);
  return true;
}

bool CDatoDlg::OnInitDialog() {
  DoDataExchange(false);
  // m_cTipo decides the index when the combo box has one for it; otherwise m_nTipo stays as set. A
  // text code also decides the encoding, and the second DoDataExchange brings both to the
  // controls.
  if (const int nIndice = IndiceDeTipoTodos(m_cTipo); nIndice >= 0) m_nTipo = nIndice;
  if (EsTipoTexto(m_cTipo)) m_bUtf16 = m_cTipo == kTipoTexto16 ? TRUE : FALSE;
  if (m_eFormas != Formas::Ninguno) Control<QLineEdit>(this, 1006)->setToolTip(Cadena(201));
  if (!m_bCambiarTipo) {
    Control<QComboBox>(this, 1015)->setEnabled(false);
    Control<QCheckBox>(this, 1047)->setEnabled(false);
  }
  DoDataExchange(false);
  return true;
}

void CDatoDlg::OnOK() {
  DoDataExchange(true);
  // accept() is overridden to come here, so closing has to name QDialog::accept; a plain accept()
  // would recurse.
  if (const char cLargo = TipoDeIndiceTodos(m_nTipo, m_bUtf16 != FALSE); EsTipoLargo(cLargo)) {
    if (AceptaLargo(cLargo)) QDialog::accept();
    return;
  }
  const char cTipo = TipoDeIndice(m_nTipo);
  if (cTipo != '\0' && m_eFormas != Formas::Ninguno) {
    BYTE valor[16] = {};
    // Parsing works on a copy, so a refused text cannot alter the caller's buffer.
    if (m_pValor != nullptr) std::memcpy(valor, m_pValor, sizeof valor);
    const Forma eForma = InterpretaForma(m_strDato.toStdString(), cTipo, m_nBase, valor);
    const bool bPrimera = m_eFormas == Formas::Primera;
    int nError = 0;
    // Examples: += 5 written as a step in a first search gives 202, ? in a next search 203, 9..5
    // gives 400, and ~5 with an integer type 401.
    if (eForma == Forma::Ninguna)
      nError = bPrimera ? 202 : 203;
    else if (eForma == Forma::RangoInvertido)
      nError = 400;
    else if (eForma == Forma::AproximadoEntero)
      nError = 401;
    else if (eForma == Forma::Desconocido && !bPrimera)
      nError = 203;
    else if (EsRelativa(eForma) && bPrimera)
      nError = 202;
    if (nError != 0) {
      MuestraMensaje(this, Cadena(nError));
      Control<QLineEdit>(this, 1006)->setFocus();
      return;
    }
    // Steps and intervals go to m_N and a plain number to the caller's buffer. The remaining
    // forms, such as =, carry no value and write to neither.
    if (eForma == Forma::MasN || eForma == Forma::MenosN || EsIntervalo(eForma)) {
      std::memcpy(m_N, valor, sizeof m_N);
    } else if (eForma == Forma::Numero && m_pValor != nullptr) {
      std::memcpy(m_pValor, valor, sizeof valor);
    }
    m_eForma = eForma;
    m_cTipo = cTipo;
    m_nTamano = TamanoDeTipo(cTipo);
  } else if (cTipo != '\0') {
    // Text without a number leaves the buffer as it was; the dialog never refuses.
    if (m_pValor != nullptr) InterpretaValor(m_strDato.toStdString(), cTipo, m_nBase, m_pValor);
    m_cTipo = cTipo;
    m_nTamano = TamanoDeTipo(cTipo);
  }
  QDialog::accept();
}
