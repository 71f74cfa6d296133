#include "table/direccion_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "app/plantilla_gui.h"
#include "model/valor.h"
#include "table/entrada_direccion.h"
#include "table/tabla.h"

CDireccionDlg::CDireccionDlg(QWidget* pParent) : QDialog(pParent) { ConstruyePlantilla(this, 139); }

CDireccionDlg::~CDireccionDlg() = default;

int CDireccionDlg::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDireccionDlg::DoDataExchange(bool bGuardar) {
  auto* pBase = Control<QComboBox>(this, 1019);
  auto* pDireccion = Control<QLineEdit>(this, 1006);
  auto* pTipo = Control<QComboBox>(this, 1015);
  auto* pInvertir = Control<QCheckBox>(this, 1047);
  if (bGuardar) {
    m_nBase = pBase->currentIndex();
    m_strDireccion = pDireccion->text();
    m_nTipo = pTipo->currentIndex();
    m_bInvertir = pInvertir->isChecked() ? TRUE : FALSE;
  } else {
    pBase->setCurrentIndex(m_nBase);
    pDireccion->setText(m_strDireccion);
    pTipo->setCurrentIndex(m_nTipo);
    pInvertir->setChecked(m_bInvertir != FALSE);
  }
}

bool CDireccionDlg::OnInitDialog() {
  DoDataExchange(false);
  if (const int nIndice = IndiceDeTipo(m_cTipo); nIndice >= 0) m_nTipo = nIndice;
  DoDataExchange(false);
  return true;
}

void CDireccionDlg::OnOK() {
  DoDataExchange(true);
  FormaDireccion forma;
  if (const int nCadena =
          LeeDireccionManual(m_strDireccion.toStdString(), m_nBase, m_eVista, forma);
      nCadena != 0) {
    QString strMensaje = Cadena(nCadena);
    strMensaje.replace(QStringLiteral("%s"), m_strDireccion);
    MuestraMensaje(this, strMensaje);
    Control<QLineEdit>(this, 1006)->setFocus();
    return;
  }
  m_Forma = forma;
  if (forma.EsAbsoluta()) m_dwDireccion = forma.qwBase;
  if (const char cTipo = TipoDeIndice(m_nTipo); cTipo != '\0') m_cTipo = cTipo;
  QDialog::accept();
}
