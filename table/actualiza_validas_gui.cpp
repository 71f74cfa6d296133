#include <QTreeWidget>

#include "app/main_window.h"

void CZelmorinDlg::ActualizaValidas() {
  m_ListaValidas->clear();
  QList<QTreeWidgetItem*> filas;
  for (CDireccion* pDireccion : m_Validas) {
    auto* pFila = new QTreeWidgetItem;
    pFila->setText(0, QString::fromStdString(pDireccion->GetDescripcion()));
    pFila->setIcon(0, m_ImageList[pDireccion->GetCongelado() ? 1 : 0]);
    pFila->setText(
        1, QStringLiteral("%1").arg(pDireccion->GetDireccion(), 8, 16, QLatin1Char('0')).toUpper());
    pFila->setText(2, QString::fromStdString(pDireccion->GetValorTexto(m_dwProceso)));
    pFila->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    pFila->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    pFila->setData(0, kRolDireccion, QVariant::fromValue(static_cast<void*>(pDireccion)));
    filas.append(pFila);
  }
  m_ListaValidas->addTopLevelItems(filas);
}
