#include <QTreeWidget>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "table/tabla.h"
#include "table/tabla_gui.h"

void CZelmorinDlg::ActualizaValidas() {
  m_ListaValidas->clear();
  std::vector<CDireccion*> registros(m_Validas.begin(), m_Validas.end());
  std::vector<std::string> textos;
  LeeTextosValores(m_dwProceso, registros, textos);
  QList<QTreeWidgetItem*> filas;
  for (std::size_t i = 0; i < registros.size(); ++i) {
    CDireccion* pDireccion = registros[i];
    auto* pFila = new CFilaValida;
    pFila->setText(0, QString::fromStdString(EtiquetaDeFila(pDireccion->GetDescripcion())));
    pFila->setIcon(0, m_ImageList[pDireccion->GetCongelado() ? 1 : 0]);
    pFila->setText(1, Hex8(pDireccion->GetDireccion()));
    pFila->setText(2, QString::fromStdString(textos[i]));
    pFila->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    pFila->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    pFila->setData(0, kRolDireccion, QVariant::fromValue(static_cast<void*>(pDireccion)));
    filas.append(pFila);
  }
  m_ListaValidas->addTopLevelItems(filas);
}
