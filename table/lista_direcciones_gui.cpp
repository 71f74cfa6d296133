#include "table/lista_direcciones_gui.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include "table/edit_en_linea_gui.h"

namespace {

// A row label holds at most this many characters.
constexpr int kMaxEtiqueta = 255;

// Dynamic type of a window; while the window is being destroyed, that of the part left.
const std::type_info* TipoDe(const QWidget* pVentana) {
  const QWidget& ventana = *pVentana;
  return &typeid(ventana);
}

}  // namespace

// Draws the rows as usual; gives the label editor its length limit and tells where a
// row's image lies.
class CDelegadoEtiqueta : public QStyledItemDelegate {
 public:
  explicit CDelegadoEtiqueta(CListaDirecciones* pLista)
      : QStyledItemDelegate(pLista), m_pLista(pLista) {}

  QWidget* createEditor(QWidget* pPadre, const QStyleOptionViewItem& opcion,
                        const QModelIndex& indice) const override {
    QWidget* pEditor = QStyledItemDelegate::createEditor(pPadre, opcion, indice);
    if (auto* pLinea = qobject_cast<QLineEdit*>(pEditor)) pLinea->setMaxLength(kMaxEtiqueta);
    if (pEditor != nullptr) {
      m_pLista->m_pEtiqueta = pEditor;
      m_pLista->m_Etiqueta = indice;
      m_pLista->m_bEtiquetaAvisada = false;
      m_pLista->m_pTipoVentana = TipoDe(m_pLista->window());
    }
    return pEditor;
  }

  QRect RectImagen(const QStyleOptionViewItem& opcion, const QModelIndex& indice) const {
    QStyleOptionViewItem op(opcion);
    initStyleOption(&op, indice);
    if (!(op.features & QStyleOptionViewItem::HasDecoration)) return {};
    const QStyle* pEstilo = op.widget ? op.widget->style() : QApplication::style();
    return pEstilo->subElementRect(QStyle::SE_ItemViewItemDecoration, &op, op.widget);
  }

 private:
  CListaDirecciones* m_pLista;
};

CListaDirecciones::CListaDirecciones(QWidget* pParent) : QTreeWidget(pParent) {
  m_pDelegado = new CDelegadoEtiqueta(this);
  setItemDelegate(m_pDelegado);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setSectionsClickable(true);
  // Columns may be made as narrow as the user likes, down to nothing.
  header()->setMinimumSectionSize(0);
  // A press on the header gives the list the focus (the header takes none), which commits
  // an open editor before a sort can move its row.
  connect(header(), &QHeaderView::sectionClicked, this,
          [this](int nColumna) { emit ColumnaPulsada(nColumna); });
  connect(model(), &QAbstractItemModel::layoutAboutToBeChanged, this,
          [this] { DescartaEditores(); });
}

void CListaDirecciones::PermiteEdicion(bool bPermitir) {
  m_bEdicion = bPermitir;
  setEditTriggers(bPermitir
                      ? (QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed)
                      : QAbstractItemView::NoEditTriggers);
}

int CListaDirecciones::CeldaEnPunto(const QPoint& punto, int& nColumna) const {
  const QModelIndex indice = indexAt(punto);
  nColumna = indice.isValid() ? indice.column() : header()->logicalIndexAt(punto.x());
  return indice.isValid() ? indice.row() : -1;
}

CEditEnLinea* CListaDirecciones::EditaCelda(int nFila, int nColumna) {
  if (nFila < 0 || nFila >= topLevelItemCount() || nColumna < 0) return nullptr;
  // An editor still open ends before another one opens.
  TomaFoco();
  if (nFila >= topLevelItemCount()) return nullptr;
  const QModelIndex fila = model()->index(nFila, 0);
  if (isRowHidden(nFila, QModelIndex())) return nullptr;
  // Bring the row into view vertically only; the column is placed below.
  const int nHorizontal = horizontalScrollBar()->value();
  scrollTo(fila, QAbstractItemView::EnsureVisible);
  horizontalScrollBar()->setValue(nHorizontal);

  if (nColumna >= header()->count()) return nullptr;
  const int nAncho = header()->sectionSize(nColumna);
  if (nAncho < 5) return nullptr;
  int nDesplazamiento = 0;
  for (int i = 0; i < nColumna; ++i) nDesplazamiento += header()->sectionSize(i);

  const QRect celda = visualRect(fila);
  if (!celda.isValid()) return nullptr;
  const int nCliente = viewport()->width();
  int nIzquierdaFila = -header()->offset();
  const int nIzquierdaColumna = nIzquierdaFila + nDesplazamiento;
  // Scroll so the column starts at the client's left edge; also when it starts so near the
  // right edge that the editor would have no room.
  if (nIzquierdaColumna < 0 || nIzquierdaColumna + 5 > nCliente) {
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + nIzquierdaColumna);
    // The scroll bar may stop short of that; take where the row really is now.
    nIzquierdaFila = -header()->offset();
  }

  const Qt::Alignment alineacion =
      Qt::Alignment(model()->headerData(nColumna, Qt::Horizontal, Qt::TextAlignmentRole).toInt()) &
      Qt::AlignHorizontal_Mask;
  const int nIzquierda = nIzquierdaFila + nDesplazamiento + 4;
  int nDerecha = nIzquierda + nAncho - 3;
  if (nDerecha > nCliente) nDerecha = nCliente;
  const QRect rect(nIzquierda, celda.top(), nDerecha - nIzquierda, celda.height());

  const QString strTexto = topLevelItem(nFila)->text(nColumna);
  m_pTipoVentana = TipoDe(window());
  auto* pEditor = new CEditEnLinea(nFila, nColumna, strTexto);
  if (!pEditor->Crea(this, rect, alineacion ? alineacion : Qt::AlignLeft)) {
    delete pEditor;
    return nullptr;
  }
  return pEditor;
}

void CListaDirecciones::FijaImagenes(const QPixmap& libre, const QPixmap& congelada) {
  m_Imagenes[0] = QIcon(libre);
  m_Imagenes[1] = QIcon(congelada);
}

int CListaDirecciones::TerminaEdicion(int nFila, int nColumna, const QString* pstrTexto) {
  int nResultado = 0;
  // While its window is being destroyed, the window's own parts are already gone (its type
  // has fallen back to a base class) and so may be what handles the report: say nothing.
  if (m_pTipoVentana != nullptr && TipoDe(window()) != m_pTipoVentana) return nResultado;
  emit FinEdicion(nFila, nColumna, pstrTexto, &nResultado);
  return nResultado;
}

bool CListaDirecciones::EnImagen(const QPoint& punto) const {
  const QModelIndex indice = indexAt(punto);
  if (!indice.isValid() || indice.column() != 0) return false;
  QStyleOptionViewItem opcion;
  initViewItemOption(&opcion);
  opcion.rect = visualRect(indice);
  return m_pDelegado->RectImagen(opcion, indice).contains(punto);
}

void CListaDirecciones::mousePressEvent(QMouseEvent* pEvento) {
  if (pEvento->button() != Qt::LeftButton) {
    QTreeWidget::mousePressEvent(pEvento);
    return;
  }
  const QPoint punto = pEvento->position().toPoint();
  // Which row had the focus before; this press moves it.
  const QPersistentModelIndex enfocada(currentIndex());
  QTreeWidget::mousePressEvent(pEvento);
  emit Pulsada(punto, EnImagen(punto));

  int nColumna = -1;
  const int nFila = CeldaEnPunto(punto, nColumna);
  if (nFila < 0) return;
  if (enfocada.isValid() && enfocada.row() == nFila && nColumna > 0) {
    if (nColumna >= 2 && m_bEdicion) EditaCelda(nFila, nColumna);
    return;
  }
  const QModelIndex indice = model()->index(nFila, nColumna < 0 ? 0 : nColumna);
  selectionModel()->select(indice, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  if (currentIndex().row() != nFila)
    selectionModel()->setCurrentIndex(indice, QItemSelectionModel::NoUpdate);
}

void CListaDirecciones::mouseDoubleClickEvent(QMouseEvent* pEvento) {
  if (pEvento->button() != Qt::LeftButton) {
    QTreeWidget::mouseDoubleClickEvent(pEvento);
    return;
  }
  // The window delivers this in place of the second press: no click rules, only the report.
  // A label edit waiting for the click to prove single is called off.
  const QModelIndex indice = indexAt(pEvento->position().toPoint());
  if (indice.isValid()) QTreeWidget::edit(indice, DoubleClicked, pEvento);
  emit DobleClic();
}

bool CListaDirecciones::edit(const QModelIndex& indice, EditTrigger disparo, QEvent* pEvento) {
  const bool bAbre = disparo == AllEditTriggers || (disparo & editTriggers()) != 0;
  if (!indice.isValid() || !bAbre) return QTreeWidget::edit(indice, disparo, pEvento);
  // The key that edits labels edits the row's label from any of its cells.
  if (indice.column() != 0 && disparo == EditKeyPressed)
    return edit(indice.siblingAtColumn(0), disparo, pEvento);
  // The view itself edits only the label; other cells have their own editor.
  if (indice.column() != 0 || !m_bEdicion) return false;
  if (QTreeWidgetItem* pFila = itemFromIndex(indice);
      pFila != nullptr && !(pFila->flags() & Qt::ItemIsEditable)) {
    pFila->setFlags(pFila->flags() | Qt::ItemIsEditable);
  }
  return QTreeWidget::edit(indice, disparo, pEvento);
}

// The view may name an editor that is already gone (a queued commit), so an editor is
// looked at only when it is the label editor that still lives.
void CListaDirecciones::commitData(QWidget* pEditor) {
  if (pEditor == nullptr || pEditor != m_pEtiqueta.data()) {
    QTreeWidget::commitData(pEditor);
    return;
  }
  if (m_bEtiquetaAvisada) return;
  m_bEtiquetaAvisada = true;
  const QPersistentModelIndex indice = m_Etiqueta;
  if (!indice.isValid()) return;
  auto* pLinea = qobject_cast<QLineEdit*>(pEditor);
  const QString strTexto = pLinea ? pLinea->text() : QString();
  const int nResultado = TerminaEdicion(indice.row(), 0, &strTexto);
  // Kept: the label takes the new text; refused: it keeps the old one.
  if (nResultado == 1 && pEditor == m_pEtiqueta.data() && indice.isValid())
    QTreeWidget::commitData(pEditor);
}

void CListaDirecciones::closeEditor(QWidget* pEditor, QAbstractItemDelegate::EndEditHint pista) {
  const bool bSinAviso = pEditor != nullptr && pEditor == m_pEtiqueta.data() && !m_bEtiquetaAvisada;
  const QPersistentModelIndex indice = m_Etiqueta;
  if (bSinAviso) m_bEtiquetaAvisada = true;
  QTreeWidget::closeEditor(pEditor, pista);
  // Closed without its text being taken: a cancelled edit.
  if (bSinAviso && indice.isValid()) TerminaEdicion(indice.row(), 0, nullptr);
}

void CListaDirecciones::setSortingEnabled(bool bOrdenar) {
  QTreeWidget::setSortingEnabled(bOrdenar);
  header()->setSectionsClickable(true);
}

void CListaDirecciones::TomaFoco() {
  QWidget* pFoco = window()->focusWidget();
  if (pFoco != nullptr && pFoco != this && isAncestorOf(pFoco)) setFocus(Qt::OtherFocusReason);
  // Without an active window no focus event ends an editor; end it here then.
  for (CEditEnLinea* pEditor : viewport()->findChildren<CEditEnLinea*>()) pEditor->Confirma();
}

void CListaDirecciones::DescartaEditores() {
  for (CEditEnLinea* pEditor : viewport()->findChildren<CEditEnLinea*>()) pEditor->Descarta();
}

void CListaDirecciones::scrollContentsBy(int dx, int dy) {
  // An editor commits before the rows move under it.
  TomaFoco();
  QTreeWidget::scrollContentsBy(dx, dy);
}

void CListaDirecciones::wheelEvent(QWheelEvent* pEvento) {
  TomaFoco();
  QTreeWidget::wheelEvent(pEvento);
}

bool CListaDirecciones::eventFilter(QObject* pObjeto, QEvent* pEvento) {
  if ((pObjeto == horizontalScrollBar() || pObjeto == verticalScrollBar()) &&
      pEvento->type() == QEvent::MouseButtonPress && QApplication::focusWidget() != this) {
    setFocus(Qt::MouseFocusReason);
  }
  return QTreeWidget::eventFilter(pObjeto, pEvento);
}

void CListaDirecciones::rowsAboutToBeRemoved(const QModelIndex& padre, int nPrimera, int nUltima) {
  DescartaEditores();
  QTreeWidget::rowsAboutToBeRemoved(padre, nPrimera, nUltima);
}

void CListaDirecciones::reset() {
  DescartaEditores();
  QTreeWidget::reset();
}
