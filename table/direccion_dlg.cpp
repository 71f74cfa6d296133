/*
 * Lets the user enter an address with its type, and hands the choice back through public members.
 * Running the dialog first copies the members into the controls; accepting copies them back,
 * parses the address and checks the length of a text or bytes type. The resulting form and type
 * are stored only after both checks pass, while the raw control values are stored even when the
 * entry is refused.
 */
#include "table/direccion_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/plantilla_gui.h"
#include "model/texto_bytes.h"
#include "model/valor.h"
#include "table/entrada_direccion.h"
#include "table/tabla.h"

CDireccionDlg::CDireccionDlg(QWidget* pParent) : QDialog(pParent) {
  ConstruyePlantilla(this, 139);
  connect(Control<QComboBox>(this, 1015), &QComboBox::currentIndexChanged, this,
          [this] { AjustaControles(); });
}

void CDireccionDlg::AjustaControles() {
  const int nTipo = Control<QComboBox>(this, 1015)->currentIndex();
  const bool bLargo = nTipo == kIndiceTexto || nTipo == kIndiceBytes;
  Control<QCheckBox>(this, 1047)->setVisible(!bLargo);
  Control<QComboBox>(this, 1570)->setVisible(nTipo == kIndiceTexto);
  Control<QLineEdit>(this, 1572)->setVisible(bLargo);
  if (auto* pEtiqueta = findChild<QLabel*>(QStringLiteral("-1572"))) pEtiqueta->setVisible(bLargo);
}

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
  auto* pCodificacion = Control<QComboBox>(this, 1570);
  auto* pLargo = Control<QLineEdit>(this, 1572);
  // The length is not read back here: OnOK parses it, since only text and bytes types need it.
  if (bGuardar) {
    m_nBase = pBase->currentIndex();
    m_strDireccion = pDireccion->text();
    m_nTipo = pTipo->currentIndex();
    m_bInvertir = pInvertir->isChecked() ? TRUE : FALSE;
    m_bUtf16 = pCodificacion->currentIndex() == 1 ? TRUE : FALSE;
  } else {
    pBase->setCurrentIndex(m_nBase);
    pDireccion->setText(m_strDireccion);
    pTipo->setCurrentIndex(m_nTipo);
    pInvertir->setChecked(m_bInvertir != FALSE);
    pCodificacion->setCurrentIndex(m_bUtf16 ? 1 : 0);
    pLargo->setText(m_nLargo > 0 ? QString::number(m_nLargo) : QString());
  }
  // Needed even though the type box is connected: its signal stays silent when the index set is
  // the one it already had.
  AjustaControles();
}

bool CDireccionDlg::OnInitDialog() {
  DoDataExchange(false);
  // m_cTipo wins over m_nTipo; a type without an index leaves m_nTipo as it was.
  if (const int nIndice = IndiceDeTipoTodos(m_cTipo); nIndice >= 0) m_nTipo = nIndice;
  if (EsTipoTexto(m_cTipo)) m_bUtf16 = m_cTipo == kTipoTexto16 ? TRUE : FALSE;
  DoDataExchange(false);
  return true;
}

void CDireccionDlg::OnOK() {
  DoDataExchange(true);
  FormaDireccion forma;
  // A nonzero result is the id of the message to show, whose %s takes the typed text.
  if (const int nCadena =
          LeeDireccionManual(m_strDireccion.toStdString(), m_nBase, m_eVista, forma);
      nCadena != 0) {
    QString strMensaje = Cadena(nCadena);
    strMensaje.replace(QStringLiteral("%s"), m_strDireccion);
    MuestraMensaje(this, strMensaje);
    Control<QLineEdit>(this, 1006)->setFocus();
    return;
  }
  const char cLargo = TipoDeIndiceTodos(m_nTipo, m_bUtf16 != FALSE);
  if (EsTipoLargo(cLargo)) {
    bool bNumero = false;
    const int nLargo = Control<QLineEdit>(this, 1572)->text().trimmed().toInt(&bNumero);
    if (!bNumero || nLargo < 1 || nLargo > kMaxLargo) {
      MuestraMensaje(this, Cadena(578));
      Control<QLineEdit>(this, 1572)->setFocus();
      return;
    }
    m_nLargo = nLargo;
    // The hidden check box may still be ticked from a numeric type chosen earlier.
    m_bInvertir = FALSE;
  }
  m_Forma = forma;
  // Any other form leaves m_dwDireccion at its previous value.
  if (forma.EsAbsoluta()) m_dwDireccion = forma.qwBase;
  if (EsTipoLargo(cLargo))
    m_cTipo = cLargo;
  else if (const char cTipo = TipoDeIndice(m_nTipo); cTipo != '\0')
    m_cTipo = cTipo;
  // Qualified because this class's accept calls OnOK, which would recurse without end.
  QDialog::accept();
}
