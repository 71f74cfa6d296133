#include "table/offset_dlg.h"

#include <QComboBox>
#include <QLineEdit>

#include "app/plantilla_gui.h"
#include "table/tabla.h"

COffsetDlg::COffsetDlg(QWidget* pParent) : QDialog(pParent) { ConstruyePlantilla(this, 143); }

COffsetDlg::~COffsetDlg() = default;

int COffsetDlg::exec() {
  DoDataExchange(false);
  return QDialog::exec();
}

void COffsetDlg::DoDataExchange(bool bGuardar) {
  auto* pOffset = Control<QLineEdit>(this, 1046);
  auto* pBase = Control<QComboBox>(this, 1019);
  if (bGuardar) {
    m_strOffset = pOffset->text();
    m_nBase = pBase->currentIndex();
  } else {
    pOffset->setText(m_strOffset);
    pBase->setCurrentIndex(m_nBase);
  }
}

void COffsetDlg::OnOK() {
  DoDataExchange(true);
  std::int32_t nOffset = 0;
  const Lectura lectura = LeeDesplazamiento(m_strOffset.toStdString(), m_nBase, nOffset);
  QString strMensaje;
  if (lectura != Lectura::Correcta) {
    strMensaje = Cadena(lectura == Lectura::SinNumero ? 151 : 152);
    strMensaje.replace(QStringLiteral("%s"), m_strOffset);
  } else {
    for (DWORD dwDireccion : m_Direcciones) {
      if (DesplazamientoCabe(dwDireccion, nOffset)) continue;
      strMensaje = Cadena(153);
      strMensaje.replace(QStringLiteral("%08X"),
                         QStringLiteral("%1").arg(dwDireccion, 8, 16, QLatin1Char('0')).toUpper());
      break;
    }
  }
  if (!strMensaje.isEmpty()) {
    MuestraMensaje(this, strMensaje);
    Control<QLineEdit>(this, 1046)->setFocus();
    return;
  }
  m_nOffset = nOffset;
  QDialog::accept();
}
