#include "search/dato_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <cstring>

#include "app/plantilla_gui.h"
#include "model/valor.h"

CDatoDlg::CDatoDlg(QWidget* pParent)
    : QDialog(pParent), m_strDato(), m_nBase(0), m_nTipo(-1), m_bInvertir(FALSE) {
  ConstruyePlantilla(this, 130);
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
  if (bGuardar) {
    m_strDato = pDato->text();
    m_nBase = pBase->currentIndex();
    m_nTipo = pTipo->currentIndex();
    m_bInvertir = pInvertir->isChecked() ? TRUE : FALSE;
  } else {
    pDato->setText(m_strDato);
    pBase->setCurrentIndex(m_nBase);
    pTipo->setCurrentIndex(m_nTipo);
    pInvertir->setChecked(m_bInvertir != FALSE);
  }
}

bool CDatoDlg::OnInitDialog() {
  DoDataExchange(false);
  if (const int nIndice = IndiceDeTipo(m_cTipo); nIndice >= 0) m_nTipo = nIndice;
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
  const char cTipo = TipoDeIndice(m_nTipo);
  if (cTipo != '\0' && m_eFormas != Formas::Ninguno) {
    BYTE valor[16] = {};
    if (m_pValor != nullptr) std::memcpy(valor, m_pValor, sizeof valor);
    const Forma eForma = InterpretaForma(m_strDato.toStdString(), cTipo, m_nBase, valor);
    const bool bPrimera = m_eFormas == Formas::Primera;
    int nError = 0;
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
