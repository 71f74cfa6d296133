// The lines of a memory view drawn as one widget: drawing, scrolling, keys and mouse.
#include "viewer/vista_hex_gui.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>
#include <climits>

#include "model/forma_direccion.h"
#include "model/texto.h"

namespace {

// Scroll bar positions when the lines do not fit an int: the bar is a proportion then.
constexpr int kPasosBarra = 1 << 30;

QString TextoDir(QWORD q) { return QString::fromStdString(TextoDireccion(q)); }

}  // namespace

// The column widths are measured here once, in character cells; a later change of the module list
// does not widen its column.
CVistaHex::CVistaHex(CVisorMemoria& visor, const std::vector<Modulo>& modulos, QWidget* pPadre)
    : QAbstractScrollArea(pPadre), m_Visor(visor), m_Modulos(modulos) {
  setObjectName(QStringLiteral("vista"));
  // Lines are drawn as strings: the font must give every character the same width.
  QFont fuente = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fuente.setStyleHint(QFont::Monospace);
  fuente.setFixedPitch(true);
  fuente.setKerning(false);
  setFont(fuente);
  viewport()->setFont(fuente);
  const QFontMetrics medidas(fuente);
  // The width stays fractional because errors add up along a line: 7.8 rounded to 8 would put cell
  // 60 off by 12 pixels. The height is at least 1 because it divides the mouse position and the
  // viewport's height.
  m_dAncho = std::max<qreal>(1, QFontMetricsF(fuente).horizontalAdvance(QLatin1Char('0')));
  m_nAlto = std::max(1, medidas.height());
  m_nCarsDireccion = visor.GetFin() > FIN_VISTA ? 12 : 8;
  // The longest name sets the column: 8 characters give 8 + 7 = 15 cells, and 40 give the limit of
  // 32. With no names it is 0 and the column is left out.
  std::size_t nNombre = 0;
  for (const Modulo& m : modulos) nNombre = std::max(nNombre, m.strNombre.size());
  // name+offset, the offset as wide as an image's size; long names are cut when drawn.
  m_nCarsModulo = nNombre == 0 ? 0 : static_cast<int>(std::min<std::size_t>(nNombre + 7, 32));
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // actionTriggered tells which step was asked for, so a step moves by exact lines even when one
  // bar position stands for thousands of them.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &CVistaHex::AccionBarra);
}

// With 8 address cells and 15 for the module, byte 0 starts at cell 8 + 2 + 15 + 2 = 27. Each byte
// takes 3 cells and one more parts the halves, so byte 8 starts at 27 + 24 + 1 = 52. The last 4
// are pixels of margin. paintEvent's string index k must keep the same spacing.
qreal CVistaHex::XHex(int nByte) const {
  const int nInicio = m_nCarsDireccion + 2 + (m_nCarsModulo ? m_nCarsModulo + 2 : 0);
  return (nInicio + nByte * 3 + (nByte >= 8 ? 1 : 0)) * m_dAncho + 4;
}

// Byte 15 ends 48 cells after the first hex cell, so the text, at 50, leaves two blank ones
// between the columns.
qreal CVistaHex::XTexto(int nByte) const {
  return XHex(0) + (kBytesPorLinea * 3 + 2) * m_dAncho + nByte * m_dAncho;
}

QSize CVistaHex::sizeHint() const {
  // XTexto(16) is one past the last character, so it is the right edge of the text.
  return {qCeil(XTexto(kBytesPorLinea)) + 8 + verticalScrollBar()->sizeHint().width(),
          20 * m_nAlto};
}

QRect CVistaHex::RectDeByte(QWORD q, bool bTexto) const {
  const QWORD qwInicio = m_Visor.GetInicio();
  // Checked before the subtraction below, which is unsigned and would wrap for an address above
  // the first line. A byte not shown gives an empty rectangle.
  if (q < qwInicio || q >= m_Visor.GetFinMostrado()) return {};
  const int nLinea = static_cast<int>((q - qwInicio) / kBytesPorLinea);
  const int nByte = static_cast<int>(q % kBytesPorLinea);
  return (bTexto ? QRectF(XTexto(nByte), nLinea * m_nAlto, m_dAncho, m_nAlto)
                 : QRectF(XHex(nByte), nLinea * m_nAlto, 2 * m_dAncho, m_nAlto))
      .toRect();
}

// Sets q and bTexto only when it returns true.
bool CVistaHex::ByteEnPunto(const QPoint& punto, QWORD& q, bool& bTexto) const {
  const int nLinea = punto.y() / m_nAlto;
  if (punto.y() < 0 || nLinea >= m_Visor.GetLineas()) return false;
  const QWORD qwLinea = m_Visor.GetInicio() + static_cast<QWORD>(nLinea) * kBytesPorLinea;
  if (qwLinea >= m_Visor.GetFinMostrado()) return false;
  for (int i = 0; i < kBytesPorLinea; ++i) {
    // A byte's hex area takes in the blank after it, so a drag along the column does not lose the
    // byte there. The extra cell between bytes 7 and 8 belongs to neither.
    if (punto.x() >= XHex(i) && punto.x() < XHex(i) + 3 * m_dAncho) {
      q = qwLinea + i;
      bTexto = false;
      return true;
    }
    if (punto.x() >= XTexto(i) && punto.x() < XTexto(i) + m_dAncho) {
      q = qwLinea + i;
      bTexto = true;
      return true;
    }
  }
  return false;
}

// The highest line that can be the first one shown: 65536 lines with 20 shown give 65516. It is 0
// when all of them fit, which keeps the unsigned subtraction from wrapping.
QWORD CVistaHex::PrimerasMaximas() const {
  const QWORD qwLineas = m_Visor.GetFin() / kBytesPorLinea;
  const auto qwMostradas = static_cast<QWORD>(m_Visor.GetLineas());
  return qwLineas > qwMostradas ? qwLineas - qwMostradas : 0;
}

void CVistaHex::Sincroniza() {
  QScrollBar* pBarra = verticalScrollBar();
  const QWORD qwMax = PrimerasMaximas();
  const QWORD qwLinea = m_Visor.GetInicio() / kBytesPorLinea;
  // The bar only copies the model here, so its signals are blocked: this is not a scroll by the
  // user.
  const QSignalBlocker bloqueo(pBarra);
  if (qwMax <= static_cast<QWORD>(INT_MAX)) {
    pBarra->setRange(0, static_cast<int>(qwMax));
    pBarra->setPageStep(m_Visor.GetLineas());
    pBarra->setValue(static_cast<int>(qwLinea));
  } else {
    pBarra->setRange(0, kPasosBarra);
    pBarra->setPageStep(1);
    // The product needs 128 bits: a 47-bit view has 2^43 lines, and times 2^30 that is 2^73. One
    // bar position then stands for about 8192 lines, and the middle line falls at 2^29. qwMax is
    // above INT_MAX in this branch, so it is never 0.
    pBarra->setValue(
        static_cast<int>(static_cast<unsigned __int128>(qwLinea) * kPasosBarra / qwMax));
  }
  viewport()->update();
}

// The scroll is made on the model, in lines, and the bar is then set from it. Only a drag of the
// slider reads the bar's own position.
void CVistaHex::AccionBarra(int nAccion) {
  QScrollBar* pBarra = verticalScrollBar();
  const int nLineas = m_Visor.GetLineas();
  switch (nAccion) {
    case QAbstractSlider::SliderSingleStepAdd:
      m_Visor.DesplazaLineas(1);
      break;
    case QAbstractSlider::SliderSingleStepSub:
      m_Visor.DesplazaLineas(-1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      m_Visor.DesplazaLineas(nLineas);
      break;
    case QAbstractSlider::SliderPageStepSub:
      m_Visor.DesplazaLineas(-nLineas);
      break;
    case QAbstractSlider::SliderToMinimum:
      m_Visor.SetInicio(0);
      break;
    case QAbstractSlider::SliderToMaximum:
      // The end of the view is past the last possible first line; SetInicio keeps it within the
      // view.
      m_Visor.SetInicio(m_Visor.GetFin());
      break;
    case QAbstractSlider::SliderMove: {
      const QWORD qwMax = PrimerasMaximas();
      const auto qwPos = static_cast<QWORD>(std::max(0, pBarra->sliderPosition()));
      // The reverse of the proportion in Sincroniza, rounded down. While the lines fit an int, a
      // position is the line itself.
      const QWORD qwLinea =
          qwMax <= static_cast<QWORD>(INT_MAX)
              ? qwPos
              : static_cast<QWORD>(static_cast<unsigned __int128>(qwPos) * qwMax / kPasosBarra);
      m_Visor.SetInicio(qwLinea * kBytesPorLinea);
      break;
    }
    default:
      return;
  }
  Sincroniza();
  // The bar takes its slider position as its value once this slot returns. Without this line its
  // own step could replace the position just worked out.
  pBarra->setSliderPosition(pBarra->value());
  emit Movido(true);
}

void CVistaHex::resizeEvent(QResizeEvent* pEvento) {
  QAbstractScrollArea::resizeEvent(pEvento);
  // Taken before SetLineas, to tell whether the last byte shown has changed; a resize that changes
  // no whole line asks for no new read.
  const QWORD qwAntes = m_Visor.GetFinMostrado();
  m_Visor.SetLineas(std::max(1, viewport()->height() / m_nAlto));
  Sincroniza();
  if (m_Visor.GetFinMostrado() != qwAntes) emit Movido(true);
}

void CVistaHex::wheelEvent(QWheelEvent* pEvento) {
  // A notch is 120, so 120 / 40 = 3 lines; a delta under 40 gives 0 and scrolls nothing. Turning
  // the wheel up is positive and must go to lower addresses, hence the minus sign below.
  const int nPasos = pEvento->angleDelta().y() / 40;  // three lines a notch
  if (nPasos == 0) return;
  m_Visor.DesplazaLineas(-nPasos);
  Sincroniza();
  emit Movido(true);
}

void CVistaHex::keyPressEvent(QKeyEvent* pEvento) {
  using T = CVisorMemoria::Tecla;
  const bool bMayus = pEvento->modifiers() & Qt::ShiftModifier;
  const bool bControl = pEvento->modifiers() & Qt::ControlModifier;
  // Kept from before the move: comparing it afterwards tells the window whether new lines must be
  // read or only the cursor moved.
  const QWORD qwInicio = m_Visor.GetInicio();
  std::optional<T> eTecla;
  switch (pEvento->key()) {
    case Qt::Key_Left:
      eTecla = T::Izquierda;
      break;
    case Qt::Key_Right:
      eTecla = T::Derecha;
      break;
    case Qt::Key_Up:
      eTecla = T::Arriba;
      break;
    case Qt::Key_Down:
      eTecla = T::Abajo;
      break;
    case Qt::Key_PageUp:
      eTecla = T::RePagina;
      break;
    case Qt::Key_PageDown:
      eTecla = T::AvPagina;
      break;
    case Qt::Key_Home:
      eTecla = bControl ? T::Principio : T::InicioLinea;
      break;
    case Qt::Key_End:
      eTecla = bControl ? T::Final : T::FinLinea;
      break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      m_Visor.CambiaColumna();
      Sincroniza();
      emit Movido(false);
      return;
    default:
      break;
  }
  if (bControl && pEvento->key() == Qt::Key_G) {
    emit PideIrA();
    return;
  }
  if (eTecla) {
    m_Visor.Mueve(*eTecla, bMayus);
    Sincroniza();
    emit Movido(m_Visor.GetInicio() != qwInicio);
    return;
  }
  const QString strTexto = pEvento->text();
  // Ctrl and Alt combinations are not typed text and go on to the base class. A printable key
  // stops here even when it is no hex digit, so in the hex column it does nothing.
  if (!bControl && !(pEvento->modifiers() & Qt::AltModifier) && !strTexto.isEmpty() &&
      strTexto.front().isPrint()) {
    if (m_Visor.EnTexto()) {
      emit TextoTecleado(strTexto);
    } else if (const int nDigito = ValorHex(strTexto.front().toLatin1()); nDigito >= 0) {
      emit DigitoTecleado(nDigito);
    }
    return;
  }
  QAbstractScrollArea::keyPressEvent(pEvento);
}

void CVistaHex::mousePressEvent(QMouseEvent* pEvento) {
  QWORD q = 0;
  bool bTexto = false;
  // Another button, or a point outside the bytes, changes nothing.
  if (pEvento->button() != Qt::LeftButton || !ByteEnPunto(pEvento->position().toPoint(), q, bTexto))
    return;
  m_Visor.SetEnTexto(bTexto);
  if (pEvento->modifiers() & Qt::ShiftModifier)
    m_Visor.ExtiendeHasta(q);
  else
    m_Visor.IrA(q);
  Sincroniza();
  // The byte clicked was already on screen, so no new lines have to be read.
  emit Movido(false);
}

void CVistaHex::mouseMoveEvent(QMouseEvent* pEvento) {
  QWORD q = 0;
  bool bTexto = false;
  // Moves within the byte under the cursor are dropped, to avoid a repaint for each pixel. A drag
  // ignores bTexto and so stays in the column where it began.
  if (!(pEvento->buttons() & Qt::LeftButton) ||
      !ByteEnPunto(pEvento->position().toPoint(), q, bTexto) || q == m_Visor.GetCursor())
    return;
  m_Visor.ExtiendeHasta(q);
  Sincroniza();
  emit Movido(false);
}

// Draws only what m_Visor holds and never reads the target. In each line the fills come first
// (marks, selection, cursor) and the strings last, so that no fill covers a character.
void CVistaHex::paintEvent(QPaintEvent*) {
  QPainter pintor(viewport());
  const QPalette& paleta = palette();
  pintor.fillRect(viewport()->rect(), paleta.base());
  const QColor colorTexto = paleta.color(QPalette::Text);
  const QColor colorIlegible = paleta.color(QPalette::PlaceholderText);
  const QColor colorCursor = paleta.color(QPalette::Highlight);
  QColor colorSeleccion = colorCursor;
  // Partly transparent, so that a change mark filled before it still shows through.
  colorSeleccion.setAlpha(70);
  // drawText at a point takes the baseline, so the ascent is added to the top of each line.
  const int nBase = QFontMetrics(font()).ascent();
  const QWORD qwInicio = m_Visor.GetInicio();
  const QWORD qwFin = m_Visor.GetFinMostrado();
  const QWORD qwSelDesde = m_Visor.GetSeleccionDesde();
  const QWORD qwSelHasta = m_Visor.GetSeleccionHasta();
  const QWORD qwCursor = m_Visor.GetCursor();
  const bool bEnTexto = m_Visor.EnTexto();
  static constexpr char kDigitos[] = "0123456789ABCDEF";
  // A line is drawn in three strings of the fixed-pitch font: the known bytes, the unknown
  // ones ("??", dimmed) and the character under the cursor, each blank where another draws.
  constexpr int kCarsHex = kBytesPorLinea * 3;
  QString strHex(kCarsHex, QLatin1Char(' '));
  QString strIlegibles(kCarsHex, QLatin1Char(' '));
  QString strTexto(kBytesPorLinea, QLatin1Char(' '));
  int y = 0;
  for (QWORD qwLinea = qwInicio; qwLinea < qwFin; qwLinea += kBytesPorLinea, y += m_nAlto) {
    pintor.setPen(colorTexto);
    pintor.drawText(4, y + nBase, TextoDir(qwLinea));
    if (m_nCarsModulo > 0) {
      const QString strModulo = QString::fromStdString(TextoModuloDeLinea(qwLinea, m_Modulos));
      const qreal xModulo = (m_nCarsDireccion + 2) * m_dAncho + 4;
      pintor.setPen(colorIlegible);
      pintor.drawText(
          QRectF(xModulo, y, m_nCarsModulo * m_dAncho, m_nAlto), Qt::AlignLeft | Qt::AlignVCenter,
          fontMetrics().elidedText(strModulo, Qt::ElideMiddle, qRound(m_nCarsModulo * m_dAncho)));
    }
    strHex.fill(QLatin1Char(' '));
    strIlegibles.fill(QLatin1Char(' '));
    strTexto.fill(QLatin1Char(' '));
    bool bIlegibles = false;
    for (int i = 0; i < kBytesPorLinea; ++i) {
      const QWORD q = qwLinea + i;
      // The byte's place in the 48-character strings, with the same gap as XHex: byte 8 is at 25,
      // and byte 15 at 46 and 47, the last two.
      const int k = i * 3 + (i >= 8 ? 1 : 0);
      const QRectF hex(XHex(i), y, 2 * m_dAncho, m_nAlto);
      const QRectF texto(XTexto(i), y, m_dAncho, m_nAlto);
      if (const int nMarca = m_Visor.Marca(q); nMarca > 0) {
        // Opacity follows the mark: 3 gives 200, 2 gives 150 and 1 gives 100, so a change fades
        // over the refreshes.
        const QColor marca(255, 140, 0, 50 + 50 * nMarca);
        pintor.fillRect(hex, marca);
        pintor.fillRect(texto, marca);
      }
      // A selection of one byte is not filled; the cursor already shows it.
      if (q >= qwSelDesde && q <= qwSelHasta && qwSelDesde != qwSelHasta) {
        pintor.fillRect(hex, colorSeleccion);
        pintor.fillRect(texto, colorSeleccion);
      }
      if (!m_Visor.Legible(q)) {
        // Noted so that the second, dimmed string is drawn only on lines that need it. The byte's
        // text cell stays blank.
        bIlegibles = true;
        strIlegibles[k] = strIlegibles[k + 1] = QLatin1Char('?');
        continue;
      }
      const BYTE by = m_Visor.Byte(q);
      strHex[k] = QLatin1Char(kDigitos[by >> 4]);
      strHex[k + 1] = QLatin1Char(kDigitos[by & 0xF]);
      // Only printable ASCII, 0x20 to 0x7E, is drawn as itself; any other value is a dot.
      strTexto[i] = by >= 0x20 && by < 0x7F ? QLatin1Char(static_cast<char>(by)) : QLatin1Char('.');
    }
    // The cursor: filled on the half byte a digit writes next (or on the character), a frame
    // in the other column; its character is drawn on its own, in the highlight's text colour.
    QString strCursor;
    QRectF cursor;
    // The first test keeps the unsigned subtraction from wrapping when the cursor is above this
    // line.
    if (qwCursor >= qwLinea && qwCursor - qwLinea < kBytesPorLinea) {
      const int i = static_cast<int>(qwCursor - qwLinea);
      const int k = i * 3 + (i >= 8 ? 1 : 0) + (m_Visor.NibbleBajo() ? 1 : 0);
      const QRectF hex(XHex(i), y, 2 * m_dAncho, m_nAlto);
      const QRectF texto(XTexto(i), y, m_dAncho, m_nAlto);
      if (bEnTexto) {
        cursor = texto;
        strCursor = strTexto[i];
        // The character is taken out of the line's string, or it would be drawn twice, in two
        // colours.
        strTexto[i] = QLatin1Char(' ');
      } else {
        cursor = QRectF(hex.x() + (m_Visor.NibbleBajo() ? m_dAncho : 0), y, m_dAncho, m_nAlto);
        // A known byte has its digit in strHex; a blank there means the byte is unknown, and the
        // "?" is taken instead.
        strCursor = strHex[k] != QLatin1Char(' ') ? strHex[k] : strIlegibles[k];
        strHex[k] = strIlegibles[k] = QLatin1Char(' ');
      }
      pintor.fillRect(cursor, colorCursor);
      pintor.setPen(colorCursor);
      // Half a pixel inwards on each side, so that the one-pixel frame stays inside the byte's
      // cells.
      pintor.drawRect((bEnTexto ? hex : texto).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    pintor.setPen(colorTexto);
    pintor.drawText(QPointF(XHex(0), y + nBase), strHex);
    pintor.drawText(QPointF(XTexto(0), y + nBase), strTexto);
    if (bIlegibles) {
      pintor.setPen(colorIlegible);
      pintor.drawText(QPointF(XHex(0), y + nBase), strIlegibles);
    }
    // Empty means that the cursor is not on this line.
    if (!strCursor.isEmpty()) {
      pintor.setPen(paleta.color(QPalette::HighlightedText));
      pintor.drawText(QPointF(cursor.x(), y + nBase), strCursor);
    }
  }
}
