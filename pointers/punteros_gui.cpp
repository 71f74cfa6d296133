// Command 1070 of the main window: the pointer scan's dialog, then its results window.
#include <QFileInfo>
#include <QListWidget>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "files/perfil_punteros.h"
#include "model/forma_direccion.h"
#include "pointers/punteros_dlg.h"
#include "pointers/resultados_gui.h"
#include "process/objetivo.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"
#include "table/tabla.h"

namespace {

// The address the dialog opens with: the first selected found address, else the first
// selected row of the table, else none.
QString DireccionElegida(const CZelmorinDlg& ventana) {
  for (int i = 0; i < ventana.m_ListaEncontradas->count(); ++i) {
    const QListWidgetItem* pItem = ventana.m_ListaEncontradas->item(i);
    bool bDireccion = false;
    const QWORD qw = pItem->data(Qt::UserRole).toULongLong(&bDireccion);
    if (pItem->isSelected() && bDireccion) return QString::fromStdString(TextoDireccion(qw));
  }
  for (int i = 0; i < ventana.m_ListaValidas->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* pFila = ventana.m_ListaValidas->topLevelItem(i);
    if (!pFila->isSelected()) continue;
    if (const CDireccion* pDireccion = DireccionDeFila(pFila))
      return QString::fromStdString(TextoDeFila(*pDireccion));
  }
  return {};
}

// The file name of the process's program, for the main program's module.
std::string Ejecutable(DWORD dwProceso) {
  const QString strRuta = QFileInfo(QStringLiteral("/proc/%1/exe").arg(dwProceso)).symLinkTarget();
  return QFileInfo(strRuta).fileName().toStdString();
}

}  // namespace

void CZelmorinDlg::PunterosDe(const QString& strDireccion) {
  m_strDireccionPunteros = strDireccion;
  if (EjecutaComando(1070) != RespuestaComando::Ejecutada) m_strDireccionPunteros.clear();
}

void CZelmorinDlg::OnPunteros() {
  // The results of the last scan come back behind the dialog.
  if (CResultadosDlg* pResultados = CResultadosDlg::De(*this, false)) pResultados->show();
  CPunterosDlg dlg(this);
  dlg.m_strDireccion =
      m_strDireccionPunteros.isEmpty() ? DireccionElegida(*this) : m_strDireccionPunteros;
  m_strDireccionPunteros.clear();
  dlg.m_Perfil = LeePerfilPunteros();
  dlg.m_dwProceso = m_dwProceso;
  const int nBytesPuntero = BytesDePuntero(VistaDelObjetivo(m_dwProceso));
  dlg.m_nBytesPuntero = nBytesPuntero;
  if (dlg.exec() != QDialog::Accepted) return;
  CResultadosDlg* pResultados = CResultadosDlg::De(*this, true);
  pResultados->show();
  pResultados->raise();
  if (dlg.m_bAbrir) {
    pResultados->OnAbrir();
    return;
  }
  std::string strPrincipal;
  if (dlg.m_Perfil.bSoloPrincipal) {
    std::vector<Modulo> modulos;
    ModulosDelObjetivo(m_dwProceso, modulos);
    strPrincipal = NombrePrincipal(modulos, Ejecutable(m_dwProceso));
  }
  pResultados->Escanea(AjustesDe(dlg.m_Perfil, dlg.m_qwDestino, nBytesPuntero, strPrincipal),
                       dlg.m_Perfil.cTipo);
}
