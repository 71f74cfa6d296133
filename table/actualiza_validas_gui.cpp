#include <QIcon>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "model/valor.h"
#include "table/tabla.h"
#include "table/tabla_gui.h"

void CZelmorinDlg::ActualizaValidas() {
  // One repaint after the fill, not one per step of it.
  m_ListaValidas->setUpdatesEnabled(false);
  m_ListaValidas->clear();
  std::vector<CDireccion*> registros(m_Validas.begin(), m_Validas.end());
  std::vector<BYTE> valores;
  std::vector<unsigned char> leidos;
  LeeValores(m_dwProceso, registros, valores, leidos);
  QList<QTreeWidgetItem*> filas;
  filas.reserve(static_cast<qsizetype>(registros.size()));
  // Two icons shared by every row: an icon made from a picture per row costs an allocation
  // of its own each time.
  const QIcon iconos[2] = {QIcon(m_ImageList[0]), QIcon(m_ImageList[1])};
  for (std::size_t i = 0; i < registros.size(); ++i) {
    CDireccion* pDireccion = registros[i];
    auto* pFila = new CFilaValida(pDireccion);
    pFila->setText(0, QString::fromStdString(EtiquetaDeFila(pDireccion->GetDescripcion())));
    pFila->setIcon(0, iconos[pDireccion->GetCongelado() ? 1 : 0]);
    pFila->setText(1, Hex8(pDireccion->GetDireccion()));
    pFila->MuestraValor(leidos[i] != 0, &valores[i * kTamanoBuffer]);
    filas.append(pFila);
  }
  m_ListaValidas->addTopLevelItems(filas);
  m_ListaValidas->setUpdatesEnabled(true);
}
