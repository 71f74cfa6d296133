#include "table/fila_valida_gui.h"

#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "model/direccion.h"
#include "model/valor.h"
#include "table/lista_direcciones_gui.h"
#include "table/tabla.h"
#include "table/tabla_gui.h"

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
  if (nRol == Qt::DisplayRole || nRol == Qt::EditRole) {
    switch (nColumna) {
      case 0:
        return QString::fromStdString(EtiquetaDeFila(m_pDireccion->GetDescripcion()));
      case 1:
        return Hex8(m_pDireccion->GetDireccion());
      case 2:
        if (!m_bAlDia) break;
        return m_bLeido ? QString::fromStdString(FormateaValor(m_Valor, m_pDireccion->GetTipo()))
                        : QString();
      default:
        break;
    }
  }
  if (nRol == Qt::DecorationRole && nColumna == 0) {
    if (const auto* pLista = qobject_cast<const CListaDirecciones*>(treeWidget()))
      return pLista->Imagen(m_pDireccion->GetCongelado());
  }
  return QTreeWidgetItem::data(nColumna, nRol);
}

void CFilaValida::MuestraValor(bool bLeido, const BYTE* pValor) {
  const int nTamano = std::clamp(m_pDireccion->GetTamano(), 0, 8);
  if (m_bAlDia && bLeido == m_bLeido && (!bLeido || std::memcmp(m_Valor, pValor, nTamano) == 0))
    return;
  m_bAlDia = true;
  m_bLeido = bLeido;
  if (bLeido) std::memcpy(m_Valor, pValor, nTamano);
  emitDataChanged();
}

bool CFilaValida::operator<(const QTreeWidgetItem& otra) const {
  const CDireccion* pA = DireccionDeFila(this);
  const CDireccion* pB = DireccionDeFila(&otra);
  if (pA == nullptr || pB == nullptr || treeWidget() == nullptr) return false;
  return CompararValidas(pA, pB, treeWidget()->sortColumn()) < 0;
}
