/*
 * Offers the running processes as lines of text and keeps the text of the one picked. Construction
 * builds the controls, reads the hidden names and then fills the list, in that order because the
 * fill needs both. OK and a double click both end in accept(), which copies the selection before
 * the dialog closes.
 */
#include "process/procesos_dlg.h"

#include <QListWidget>
#include <vector>

#include "app/plantilla_gui.h"
#include "files/configuracion.h"
#include "process/lista_procesos.h"
#include "process/services.h"

CProcesosDlg::CProcesosDlg(QWidget* pParent) : QDialog(pParent) {
  // Builds the controls first, since the lookup of 1003 below needs them to exist.
  ConstruyePlantilla(this, 129);
  m_ListaProcesos = Control<QListWidget>(this, 1003);
  connect(m_ListaProcesos, &QListWidget::itemDoubleClicked, this, &CProcesosDlg::OnDblclkLista);
  OnInitDialog();
}

bool CProcesosDlg::OnInitDialog() {
  m_strProcesos =
      QString::fromStdString(LeePerfilTexto("Configuracion", "Procesos", kProcesosOcultos));
  RellenaLista();
  return true;
}

void CProcesosDlg::RellenaLista() {
  m_ListaProcesos->clear();
  std::vector<EntradaProceso> procesos;
  // The list is already cleared, so a failed snapshot shows no stale processes.
  if (!Servicios().CreaInstantanea(procesos)) return;
  for (const std::string& strLinea : LineasDeProcesos(procesos, m_strProcesos.toStdString()))
    m_ListaProcesos->addItem(QString::fromStdString(strLinea));
}

// A double click selects its line and ends the dialog as OK does.
void CProcesosDlg::OnDblclkLista(QListWidgetItem* pLinea) {
  if (pLinea != nullptr) m_ListaProcesos->setCurrentItem(pLinea);
  accept();
}

void CProcesosDlg::DoDataExchange() {
  const QList<QListWidgetItem*> seleccion = m_ListaProcesos->selectedItems();
  m_strSeleccion = seleccion.isEmpty() ? QString() : seleccion.first()->text();
}

void CProcesosDlg::accept() {
  DoDataExchange();
  QDialog::accept();
}
