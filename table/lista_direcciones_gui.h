#pragma once

#include <QIcon>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <typeinfo>

class CEditEnLinea;
class CDelegadoEtiqueta;

// Control 1027, the valid-address table: a report view whose rows the main window fills.
// It reports what happens in it through the signals below; the main window decides.
class CListaDirecciones : public QTreeWidget {
  Q_OBJECT
  friend class CDelegadoEtiqueta;

 public:
  explicit CListaDirecciones(QWidget* pParent = nullptr);

  // Row under a point of the viewport, or -1; the column under it goes to nColumna.
  int CeldaEnPunto(const QPoint& punto, int& nColumna) const;
  // Opens the in-place editor over a cell; null when none could be opened.
  CEditEnLinea* EditaCelda(int nFila, int nColumna);

  // Whether cells may be edited in place: the label (column 0) by the view's own editor,
  // columns 2 and beyond by CEditEnLinea. Off until the window's template turns it on.
  void PermiteEdicion(bool bPermitir);
  bool EdicionPermitida() const { return m_bEdicion; }

  // Sorting never turns the header's clicks off: they are reported either way.
  void setSortingEnabled(bool bOrdenar);

  // Reports the end of an edit through FinEdicion; returns what the receiver decided.
  int TerminaEdicion(int nFila, int nColumna, const QString* pstrTexto);

  // The two images of the rows (0: not frozen, 1: frozen), shared by every row.
  void FijaImagenes(const QPixmap& libre, const QPixmap& congelada);
  const QIcon& Imagen(bool bCongelada) const { return m_Imagenes[bCongelada ? 1 : 0]; }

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

 protected:
  void mousePressEvent(QMouseEvent* pEvento) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvento) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* pEvento) override;
  bool eventFilter(QObject* pObjeto, QEvent* pEvento) override;
  bool edit(const QModelIndex& indice, EditTrigger disparo, QEvent* pEvento) override;
  void commitData(QWidget* pEditor) override;
  void closeEditor(QWidget* pEditor, QAbstractItemDelegate::EndEditHint pista) override;
  void rowsAboutToBeRemoved(const QModelIndex& padre, int nPrimera, int nUltima) override;
  void reset() override;

 private:
  bool EnImagen(const QPoint& punto) const;
  // Commits whatever editor of the list holds the keyboard focus, by taking it.
  void TomaFoco();
  // Drops open in-place editors whose row is about to move or go, without a report.
  void DescartaEditores();

  CDelegadoEtiqueta* m_pDelegado = nullptr;
  // The label editor open now, its cell, and whether its end was reported.
  QPointer<QWidget> m_pEtiqueta;
  QPersistentModelIndex m_Etiqueta;
  bool m_bEtiquetaAvisada = false;
  // Type of the window when the last editor opened.
  const std::type_info* m_pTipoVentana = nullptr;
  bool m_bEdicion = false;
  QIcon m_Imagenes[2];
};
