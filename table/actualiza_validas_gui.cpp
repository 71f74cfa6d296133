#include <QTreeWidget>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "model/valor.h"
#include "table/tabla.h"
#include "table/tabla_gui.h"

void CZelmorinDlg::ActualizaValidas() {
  m_ListaValidas->clear();
  std::vector<CDireccion*> registros(m_Validas.begin(), m_Validas.end());
  std::vector<BYTE> valores;
  std::vector<unsigned char> leidos;
  LeeValores(m_dwProceso, registros, valores, leidos);
  QList<QTreeWidgetItem*> filas;
  for (std::size_t i = 0; i < registros.size(); ++i) {
    CDireccion* pDireccion = registros[i];
    auto* pFila = new CFilaValida(pDireccion);
    pFila->setText(0, QString::fromStdString(EtiquetaDeFila(pDireccion->GetDescripcion())));
    pFila->setIcon(0, m_ImageList[pDireccion->GetCongelado() ? 1 : 0]);
    pFila->setText(1, Hex8(pDireccion->GetDireccion()));
    pFila->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    pFila->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    pFila->MuestraValor(leidos[i] != 0, &valores[i * kTamanoBuffer]);
    filas.append(pFila);
  }
  m_ListaValidas->addTopLevelItems(filas);
}
