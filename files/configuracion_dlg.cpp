/*
 * Moves three settings between members and controls, in both directions, through DoDataExchange.
 * exec() fills the controls from the members before the dialog shows. OK and button 1042 both run
 * the checking direction first, so a refused value leaves the dialog open and nothing is written.
 */
#include "files/configuracion_dlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "app/plantilla_gui.h"
#include "files/configuracion.h"

namespace {

// An integer as the dialog takes it: blanks around it allowed, nothing else.
bool LeeEntero(const QString& strTexto, int& nValor) {
  const QByteArray texto = strTexto.trimmed().toLatin1();
  if (texto.isEmpty()) return false;
  char* pFin = nullptr;
  errno = 0;
  const long nLeido = std::strtol(texto.constData(), &pFin, 10);
  // strtol stops at the first character it cannot use: "12a" leaves pFin on 'a' and is refused.
  // ERANGE catches what overflows a long, the INT bounds what fits a 64-bit long but not an int.
  if (pFin == texto.constData() || *pFin != '\0' || errno == ERANGE || nLeido < INT_MIN ||
      nLeido > INT_MAX)
    return false;
  nValor = static_cast<int>(nLeido);
  return true;
}

}  // namespace

CConfiguracionDlg::CConfiguracionDlg(QWidget* pParent) : QDialog(pParent) {
  ConstruyePlantilla(this, 136);
  connect(Control<QPushButton>(this, 1042), &QPushButton::clicked, this,
          &CConfiguracionDlg::OnGuardar);
}

CConfiguracionDlg::~CConfiguracionDlg() = default;

int CConfiguracionDlg::exec() {
  DoDataExchange(false);
  return QDialog::exec();
}

bool CConfiguracionDlg::DoDataExchange(bool bGuardar) {
  auto* pMax = Control<QLineEdit>(this, 1039);
  auto* pTiempo = Control<QLineEdit>(this, 1040);
  auto* pModo = Control<QComboBox>(this, 1053);
  if (!bGuardar) {
    pMax->setText(QString::number(m_nMaxDirecciones));
    pTiempo->setText(QString::number(m_nTiempo));
    // An index outside the list selects no entry, and reading the controls back then gives -1
    // rather than the old index.
    pModo->setCurrentIndex(
        m_nModoBusqueda >= 0 && m_nModoBusqueda < pModo->count() ? m_nModoBusqueda : -1);
    return true;
  }
  // Returns false so that each check can refuse and leave in one statement; the text is selected
  // so that typing replaces it.
  const auto Rechaza = [this](QLineEdit* pEdicion, const QString& strMensaje) {
    MuestraMensaje(this, strMensaje);
    pEdicion->setFocus();
    pEdicion->selectAll();
    return false;
  };
  // Members change only when every value is taken.
  int nMax = 0, nTiempo = 0;
  if (!LeeEntero(pMax->text(), nMax)) return Rechaza(pMax, Cadena(182));
  if (nMax < kMaxDireccionesMinimo || nMax > kMaxDireccionesMaximo) {
    return Rechaza(pMax, Cadena(189).arg(QString::number(kMaxDireccionesMinimo),
                                         QString::number(kMaxDireccionesMaximo)));
  }
  if (!LeeEntero(pTiempo->text(), nTiempo)) return Rechaza(pTiempo, Cadena(182));
  if (nTiempo < kTiempoMinimo || nTiempo > kTiempoMaximo) {
    return Rechaza(pTiempo,
                   Cadena(183).arg(QString::number(kTiempoMinimo), QString::number(kTiempoMaximo)));
  }
  m_nMaxDirecciones = nMax;
  m_nTiempo = nTiempo;
  m_nModoBusqueda = pModo->currentIndex();
  return true;
}

void CConfiguracionDlg::accept() {
  if (DoDataExchange(true)) QDialog::accept();
}

void CConfiguracionDlg::OnGuardar() {
  if (!DoDataExchange(true)) return;
  // Each call rewrites the profile by itself, and && stops at the first that fails, so keys before
  // it are already stored.
  const bool bEscrito = EscribePerfilEntero("Configuracion", "Tiempo", m_nTiempo) &&
                        EscribePerfilEntero("Configuracion", "MaxDirecciones", m_nMaxDirecciones) &&
                        EscribePerfilEntero("Configuracion", "ModoBusqueda", m_nModoBusqueda);
  if (!bEscrito) MuestraMensaje(this, Cadena(181).arg(QString::fromStdString(RutaPerfil())));
}
