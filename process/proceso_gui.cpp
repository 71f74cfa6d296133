#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>
#include <string>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "process/lista_procesos.h"
#include "process/procesos_dlg.h"
#include "process/services.h"
#include "table/lista_direcciones_gui.h"

// Process button: the chosen line becomes the target and empties both address lists,
// since addresses belong to one process. Cancel, or OK with no line selected, changes
// nothing.
void CZelmorinDlg::OnProceso() {
  CProcesosDlg dlg(this);
  if (dlg.exec() != QDialog::Accepted) return;

  DWORD dwProceso = 0;
  std::string strNombre;
  if (!InterpretaLinea(dlg.m_strSeleccion.toStdString(), dwProceso, strNombre)) return;
  // From now on only this process is read or written under the number, not one that
  // inherits it after this one ends.
  Servicios().RecuerdaProceso(dwProceso);
  m_dwProceso = dwProceso;
  m_Resolutor.Olvida();  // the modules of the new process are read at the next resolution
  m_strProceso = QString::fromStdString(strNombre);
  Control<QLabel>(this, 1001)->setText(dlg.m_strSeleccion);

  m_Encontradas.BorraTodas();
  m_Historial.Vacia();
  m_ListaEncontradas->clear();
  MuestraContador();

  // Rows go before their records, so no row ever points at a destroyed record.
  m_ListaValidas->clear();
  m_Validas.BorraTodas();
}
