#pragma once

#include <QTreeWidgetItem>
#include <QVariant>
#include <vector>

#include "model/types.h"
#include "table/resolutor.h"

class CDireccion;

// Item data role of a row of control 1027 that holds its CDireccion*.
inline constexpr int kRolDireccion = Qt::UserRole;

// A row of the valid-address table. Its cells come from the record it stands for and from
// the value bytes last shown, not from stored texts, so that a row of a large table stores
// little more than itself; a refresh formats nothing, and a row is drawn again only when the
// bytes it shows change.
class CFilaValida : public QTreeWidgetItem {
 public:
  static constexpr int kTipo = QTreeWidgetItem::UserType + 27;
  explicit CFilaValida(CDireccion* pDireccion);

  bool operator<(const QTreeWidgetItem& otra) const override;
  // Label (the description as far as a row shows it), address (its form for a row with
  // one, with a tool tip and a warning mark), value and image come from the row itself, as
  // do the record (role kRolDireccion) and the right alignment of the number columns.
  QVariant data(int nColumna, int nRol) const override;

  // Shows a value read from the target (bLeido false: it could not be read) unless the
  // cell already shows these very bytes.
  void MuestraValor(bool bLeido, const BYTE* pValor);
  // The cell shows a text of its own (one typed into it) until the next value is shown.
  void OlvidaValor() { m_bAlDia = false; }
  // The record's frozen flag or description changed: the row is drawn again.
  void Redibuja() { emitDataChanged(); }
  // How the row's form fared at its last resolution: the Address cell's tool tip and its
  // warning mark come from it.
  void SetEstado(const EstadoForma& estado) { m_Estado = estado; }

  CDireccion* const m_pDireccion;

 private:
  bool m_bAlDia = false;
  bool m_bLeido = false;
  BYTE m_Valor[8] = {};
  std::vector<BYTE> m_Largo;  // a text or bytes row's value
  EstadoForma m_Estado;
};

// The record a row of the valid-address table stands for (null when none).
CDireccion* DireccionDeFila(const QTreeWidgetItem* pFila);
