#pragma once

#include <QTreeWidgetItem>
#include <QVariant>

#include "model/types.h"

class CDireccion;

// Item data role of a row of control 1027 that holds its CDireccion*.
inline constexpr int kRolDireccion = Qt::UserRole;

// A row of the valid-address table: sorts by the record it stands for, and remembers the
// value bytes its Value cell shows, so that a refresh formats only values that changed.
class CFilaValida : public QTreeWidgetItem {
 public:
  static constexpr int kTipo = QTreeWidgetItem::UserType + 27;
  explicit CFilaValida(CDireccion* pDireccion);

  bool operator<(const QTreeWidgetItem& otra) const override;
  // The record (role kRolDireccion) and the right alignment of the number columns come
  // from the row itself, not from stored item data: a rebuild of many rows stores less per
  // row.
  QVariant data(int nColumna, int nRol) const override;

  // Shows a value read from the target (bLeido false: it could not be read) unless the
  // cell already shows these very bytes.
  void MuestraValor(bool bLeido, const BYTE* pValor);
  // The cell's text no longer matches the bytes remembered (it was edited).
  void OlvidaValor() { m_bAlDia = false; }

  CDireccion* const m_pDireccion;

 private:
  bool m_bAlDia = false;
  bool m_bLeido = false;
  BYTE m_Valor[8] = {};
};

// The record a row of the valid-address table stands for (null when none).
CDireccion* DireccionDeFila(const QTreeWidgetItem* pFila);
