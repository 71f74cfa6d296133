#include "table/fila_valida_gui.h"

#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "model/direccion.h"
#include "model/valor.h"
#include "table/tabla.h"

CDireccion* DireccionDeFila(const QTreeWidgetItem* pFila) {
  if (pFila == nullptr) return nullptr;
  return static_cast<CDireccion*>(pFila->data(0, kRolDireccion).value<void*>());
}

CFilaValida::CFilaValida(CDireccion* pDireccion)
    : QTreeWidgetItem(kTipo), m_pDireccion(pDireccion) {}

QVariant CFilaValida::data(int nColumna, int nRol) const {
  if (nRol == kRolDireccion && nColumna == 0)
    return QVariant::fromValue(static_cast<void*>(m_pDireccion));
  if (nRol == Qt::TextAlignmentRole && (nColumna == 1 || nColumna == 2))
    return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
  return QTreeWidgetItem::data(nColumna, nRol);
}

void CFilaValida::MuestraValor(bool bLeido, const BYTE* pValor) {
  const int nTamano = std::clamp(m_pDireccion->GetTamano(), 0, 8);
  if (m_bAlDia && bLeido == m_bLeido && (!bLeido || std::memcmp(m_Valor, pValor, nTamano) == 0))
    return;
  const QString strTexto =
      bLeido ? QString::fromStdString(FormateaValor(pValor, m_pDireccion->GetTipo())) : QString();
  if (text(2) != strTexto) setText(2, strTexto);
  m_bAlDia = true;
  m_bLeido = bLeido;
  if (bLeido) std::memcpy(m_Valor, pValor, nTamano);
}

bool CFilaValida::operator<(const QTreeWidgetItem& otra) const {
  const CDireccion* pA = DireccionDeFila(this);
  const CDireccion* pB = DireccionDeFila(&otra);
  if (pA == nullptr || pB == nullptr || treeWidget() == nullptr) return false;
  return CompararValidas(pA, pB, treeWidget()->sortColumn()) < 0;
}
