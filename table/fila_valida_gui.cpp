/*
 * Supplies the cells of the valid-address table on demand and repaints a row when its value
 * changes. The view asks data() for a column and role, and the answer is built from the record
 * behind the row, the state of its last resolution and the bytes last given to MuestraValor.
 * m_bAlDia decides whether the value cell comes from those bytes or from the item's stored text.
 * Sorting fetches both records through DireccionDeFila, which itself goes through data().
 */
#include "table/fila_valida_gui.h"

#include <QApplication>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "app/plantilla_gui.h"
#include "model/direccion.h"
#include "model/forma_direccion.h"
#include "model/texto_bytes.h"
#include "model/valor.h"
#include "table/lista_direcciones_gui.h"
#include "table/tabla.h"
#include "table/tabla_gui.h"

// Asks through data() rather than casting the item, so an item that holds nothing under the role
// gives null.
CDireccion* DireccionDeFila(const QTreeWidgetItem* pFila) {
  if (pFila == nullptr) return nullptr;
  return static_cast<CDireccion*>(pFila->data(0, kRolDireccion).value<void*>());
}

namespace {

// The tool tip of a row's Address cell: for a row with a form, the address it resolved to
// or why it did not resolve, and the warning of a module of another size; empty for an
// absolute row unless the target cannot write where it is held.
QString AyudaDireccion(const CDireccion& direccion, const EstadoForma& estado) {
  const FormaDireccion* pForma = direccion.GetForma();
  if (pForma == nullptr) return direccion.GetNoEscribible() ? Cadena(483) : QString();
  const QString strDonde = QString::fromStdString(TextoDireccion(estado.qwDireccion));
  QString strAyuda;
  if (direccion.GetResuelta()) {
    strAyuda = Cadena(330).arg(QString::fromStdString(TextoDireccion(direccion.GetDireccion())));
  } else {
    switch (estado.eFallo) {
      case FalloForma::SinModulo:
        strAyuda = Cadena(331).arg(QString::fromStdString(TextoDeModulo(pForma->strModulo)));
        break;
      case FalloForma::PunteroIlegible:
        strAyuda = Cadena(332).arg(strDonde);
        break;
      case FalloForma::PunteroNulo:
        strAyuda = Cadena(333).arg(strDonde);
        break;
      case FalloForma::FueraDeVista:
        strAyuda = Cadena(460);
        break;
      default:
        strAyuda = Cadena(335);
        break;
    }
  }
  // An unresolved row has no address that could be unwritable, so it gets no such line.
  if (direccion.GetNoEscribible() && direccion.GetResuelta())
    strAyuda += QLatin1Char('\n') + Cadena(483);
  // Independent of the outcome above, so this line can follow a failure too. The state's module
  // size comes first, then the record's, both in hexadecimal: 4096 shows as 1000.
  if (OtroTamanoDeModulo(direccion, estado)) {
    strAyuda += QLatin1Char('\n') +
                Cadena(334).arg(QString::fromStdString(TextoDeModulo(pForma->strModulo)),
                                QString::number(estado.qwTamanoModulo, 16).toUpper(),
                                QString::number(direccion.GetTamanoModulo(), 16).toUpper());
  }
  return strAyuda;
}

}  // namespace

// The record is pointed to, not owned, and data() reads it at each paint, so it must outlive the
// row.
CFilaValida::CFilaValida(CDireccion* pDireccion)
    : QTreeWidgetItem(kTipo), m_pDireccion(pDireccion) {}

QVariant CFilaValida::data(int nColumna, int nRol) const {
  // Wrapped as void*, the type DireccionDeFila asks for; the two must change together.
  if (nRol == kRolDireccion && nColumna == 0)
    return QVariant::fromValue(static_cast<void*>(m_pDireccion));
  if (nColumna == 1 && nRol == Qt::ToolTipRole &&
      (m_pDireccion->GetForma() != nullptr || m_pDireccion->GetNoEscribible()))
    return AyudaDireccion(*m_pDireccion, m_Estado);
  if (nColumna == 1 && m_pDireccion->GetForma() != nullptr) {
    if (nRol == Qt::DecorationRole && OtroTamanoDeModulo(*m_pDireccion, m_Estado))
      return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  }
  if (nRol == Qt::TextAlignmentRole && (nColumna == 1 || nColumna == 2))
    return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
  if (nRol == Qt::DisplayRole || nRol == Qt::EditRole) {
    switch (nColumna) {
      case 0:
        return QString::fromStdString(EtiquetaDeFila(m_pDireccion->GetDescripcion()));
      case 1:
        return QString::fromStdString(TextoDeFila(*m_pDireccion));
      case 2:
        // After OlvidaValor the kept bytes no longer count: the break leads to the base class,
        // which holds the text typed into the cell.
        if (!m_bAlDia) break;
        if (!m_bLeido) return QString();
        if (EsTipoLargo(m_pDireccion->GetTipo()))
          return QString::fromStdString(
              FormateaLargo(m_Largo.data(), m_Largo.size(), m_pDireccion->GetTipo()));
        return QString::fromStdString(FormateaValor(m_Valor, m_pDireccion->GetTipo()));
      default:
        break;
    }
  }
  if (nRol == Qt::DecorationRole && nColumna == 0) {
    // A row that is in no such list gets a null here and falls through to the base class.
    if (const auto* pLista = qobject_cast<const CListaDirecciones*>(treeWidget()))
      return pLista->Imagen(m_pDireccion->GetCongelado());
  }
  return QTreeWidgetItem::data(nColumna, nRol);
}

void CFilaValida::MuestraValor(bool bLeido, const BYTE* pValor) {
  if (EsTipoLargo(m_pDireccion->GetTipo())) {
    const auto n = static_cast<std::size_t>(std::max(m_pDireccion->GetTamano(), 0));
    // The size test guards memcmp, as m_Largo may hold fewer than the n bytes now asked for.
    // pValor is not read when bLeido is false.
    if (m_bAlDia && bLeido == m_bLeido &&
        (!bLeido || (m_Largo.size() == n && std::memcmp(m_Largo.data(), pValor, n) == 0)))
      return;
    m_bAlDia = true;
    m_bLeido = bLeido;
    if (bLeido) m_Largo.assign(pValor, pValor + n);
    emitDataChanged();
    return;
  }
  // m_Valor has room for 8 bytes, so a size of 12 is cut to 8 and a negative one becomes 0.
  const int nTamano = std::clamp(m_pDireccion->GetTamano(), 0, 8);
  // Two failed reads in a row repaint nothing; a failed read after a good one does, since bLeido
  // differs.
  if (m_bAlDia && bLeido == m_bLeido && (!bLeido || std::memcmp(m_Valor, pValor, nTamano) == 0))
    return;
  m_bAlDia = true;
  m_bLeido = bLeido;
  // After a failed read the old bytes stay, but data() shows an empty cell while m_bLeido is
  // false.
  if (bLeido) std::memcpy(m_Valor, pValor, nTamano);
  emitDataChanged();
}

// Orders by the column the tree is sorted on now. Equal rows give false both ways, as a sort
// needs, and so does a missing record or a row outside a tree.
bool CFilaValida::operator<(const QTreeWidgetItem& otra) const {
  const CDireccion* pA = DireccionDeFila(this);
  const CDireccion* pB = DireccionDeFila(&otra);
  if (pA == nullptr || pB == nullptr || treeWidget() == nullptr) return false;
  return CompararValidas(pA, pB, treeWidget()->sortColumn()) < 0;
}
