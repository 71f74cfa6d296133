#include "table/edit_en_linea_gui.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>

#include "table/lista_direcciones_gui.h"

CEditEnLinea::CEditEnLinea(int nFila, int nColumna, QString strTexto)
    : m_nFila(nFila), m_nColumna(nColumna), m_strInicial(std::move(strTexto)) {}

CEditEnLinea::~CEditEnLinea() = default;

bool CEditEnLinea::Crea(CListaDirecciones* pLista, const QRect& rect, Qt::Alignment alineacion) {
  if (pLista == nullptr || rect.width() <= 0 || rect.height() <= 0) return false;
  m_pLista = pLista;
  setParent(pLista->viewport());
  setObjectName(QStringLiteral("102"));
  setFont(pLista->font());
  setAlignment(alineacion | Qt::AlignVCenter);
  setText(m_strInicial);
  setGeometry(rect);
  show();
  setFocus(Qt::OtherFocusReason);
  selectAll();
  // Only the user's own changes widen it, never the text it opens with.
  connect(this, &QLineEdit::textEdited, this, &CEditEnLinea::Ensancha);
  return true;
}

bool CEditEnLinea::event(QEvent* pEvento) {
  // Keys the window would take for itself (default button, close, shortcuts) go to the
  // editor instead.
  if (pEvento->type() == QEvent::ShortcutOverride) {
    auto* pTecla = static_cast<QKeyEvent*>(pEvento);
    switch (pTecla->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
      case Qt::Key_Delete:
        pTecla->accept();
        return true;
      default:
        if (pTecla->modifiers() & Qt::ControlModifier) {
          pTecla->accept();
          return true;
        }
    }
  }
  return QLineEdit::event(pEvento);
}

void CEditEnLinea::keyPressEvent(QKeyEvent* pEvento) {
  switch (pEvento->key()) {
    case Qt::Key_Escape:
      pEvento->accept();
      m_bCancelado = true;
      DejaFoco();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      pEvento->accept();
      DejaFoco();
      return;
    default:
      QLineEdit::keyPressEvent(pEvento);
      // Keys it does not use never travel on to the window.
      pEvento->accept();
  }
}

void CEditEnLinea::DejaFoco() {
  QPointer<CEditEnLinea> pYo(this);
  if (m_pLista) m_pLista->setFocus(Qt::OtherFocusReason);
  // Without an active window no focus event comes; end the edit here then.
  if (pYo && !pYo->m_bTerminado) pYo->Termina();
}

void CEditEnLinea::focusOutEvent(QFocusEvent* pEvento) {
  QLineEdit::focusOutEvent(pEvento);
  // The editor's own context menu takes the focus only for a moment.
  if (pEvento->reason() == Qt::PopupFocusReason) return;
  Termina();
}

void CEditEnLinea::Termina() {
  if (m_bTerminado) return;
  m_bTerminado = true;
  const QString strTexto = text();
  QPointer<CEditEnLinea> pYo(this);
  if (m_pLista) m_pLista->TerminaEdicion(m_nFila, m_nColumna, m_bCancelado ? nullptr : &strTexto);
  if (!pYo) return;
  hide();
  deleteLater();
}

void CEditEnLinea::Confirma() { Termina(); }

void CEditEnLinea::Descarta() {
  if (m_bTerminado) return;
  m_bTerminado = true;
  if (hasFocus() && m_pLista) m_pLista->setFocus(Qt::OtherFocusReason);
  hide();
  deleteLater();
}

void CEditEnLinea::Ensancha() {
  QWidget* pCliente = parentWidget();
  if (pCliente == nullptr) return;
  const QFontMetrics metricas(m_pLista ? m_pLista->font() : font());
  const int nQuerido = metricas.horizontalAdvance(text()) + 5;
  if (nQuerido <= width()) return;
  int nDerecha = x() + nQuerido;
  if (nDerecha >= pCliente->width()) nDerecha = pCliente->width();
  if (nDerecha - x() <= width()) return;
  setGeometry(x(), y(), nDerecha - x(), height());
  update();
}
