/*
 * Asks for a signed offset and closes as accepted only when it suits the caller's rows. exec
 * copies the members into the controls before the modal loop starts. Confirming runs OnOK, which
 * copies them back, parses the text and tests the rows before it sets m_nOffset.
 */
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
  std::int64_t nOffset = 0;
  QString strMensaje;
  if (const int nCadena =
          LeeDesplazamientoManual(m_strOffset.toStdString(), m_nBase, m_eVista, nOffset);
      nCadena != 0) {
    strMensaje = Cadena(nCadena);
    strMensaje.replace(QStringLiteral("%s"), m_strOffset);
  } else {
    for (const FilaDesplazable& fila : m_Filas) {
      if (CabeDesplazamiento(fila, nOffset, m_eVista)) continue;
      // A 32-bit target keeps its own text, which shows the address in 8 digits.
      strMensaje = Cadena(m_eVista == Vista::Bits32 ? 153 : 313);
      strMensaje.replace(QLatin1String(m_eVista == Vista::Bits32 ? "%08X" : "%s"),
                         QString::fromStdString(TextoDeFila(fila)));
      break;
    }
  }
  if (!strMensaje.isEmpty()) {
    MuestraMensaje(this, strMensaje);
    Control<QLineEdit>(this, 1046)->setFocus();
    return;
  }
  // A refusal returns above, so m_nOffset keeps its earlier value even though m_strOffset and
  // m_nBase already hold the new entry.
  m_nOffset = nOffset;
  // Named with its class because a plain accept() would call OnOK again without end.
  QDialog::accept();
}
