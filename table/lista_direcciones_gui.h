#pragma once

#include <QPoint>
#include <QString>
#include <QTreeWidget>

class CEditEnLinea;

// Control 1027, the valid-address table: a report view whose rows the main window fills.
// It reports what happens in it through the signals below; the main window decides.
class CListaDirecciones : public QTreeWidget {
  Q_OBJECT

 public:
  explicit CListaDirecciones(QWidget* pParent = nullptr);

  // Row under a point of the viewport, or -1; the column under it goes to nColumna.
  int CeldaEnPunto(const QPoint& punto, int& nColumna) const;
  // Opens the in-place editor over a cell; null when none could be opened.
  CEditEnLinea* EditaCelda(int nFila, int nColumna);

 signals:
  // A press handled by the list (selection and focus already moved); bEnImagen when it
  // hit a row's image.
  void Pulsada(const QPoint& punto, bool bEnImagen);
  // End of an edit of a cell: column 0 from the label editor, column 2 from the in-place
  // editor. pstrTexto is null when the edit was cancelled. The receiver sets *pnResultado
  // to 1 to keep the new text in the cell, 0 to refuse it (it starts at 0).
  void FinEdicion(int nFila, int nColumna, const QString* pstrTexto, int* pnResultado);
  // Header click on a column.
  void ColumnaPulsada(int nColumna);
  // Double click anywhere in the list.
  void DobleClic();
};
