#include "table/lista_direcciones_gui.h"

CListaDirecciones::CListaDirecciones(QWidget* pParent) : QTreeWidget(pParent) {}

int CListaDirecciones::CeldaEnPunto(const QPoint& punto, int& nColumna) const {
  const QModelIndex indice = indexAt(punto);
  nColumna = indice.isValid() ? indice.column() : -1;
  return indice.isValid() ? indice.row() : -1;
}

CEditEnLinea* CListaDirecciones::EditaCelda(int, int) { return nullptr; }
