// The memory view's window and its entry points from the main window: the command 1071
// (and the window's context menu), the found list's and the table's context menus.
#include "viewer/visor_gui.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <climits>
#include <string>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "model/texto.h"
#include "model/valor.h"
#include "process/objetivo.h"
#include "process/services.h"
#include "table/entrada_direccion.h"

namespace {

// Scroll bar positions when the lines do not fit an int: the bar is a proportion then.
constexpr int kPasosBarra = 1 << 30;

QString TextoDir(QWORD q) { return QString::fromStdString(TextoDireccion(q)); }

QString CadenaCon(int nId, const QString& strArgumento) {
  QString str = Cadena(nId);
  str.replace(QStringLiteral("%s"), strArgumento);
  return str;
}

std::unique_ptr<CProceso> Abre(DWORD dwProceso) {
  if (dwProceso == 0) return nullptr;
  return Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, dwProceso);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CVistaHex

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
  m_dAncho = std::max<qreal>(1, QFontMetricsF(fuente).horizontalAdvance(QLatin1Char('0')));
  m_nAlto = std::max(1, medidas.height());
  m_nCarsDireccion = visor.GetFin() > FIN_VISTA ? 12 : 8;
  std::size_t nNombre = 0;
  for (const Modulo& m : modulos) nNombre = std::max(nNombre, m.strNombre.size());
  // name+offset, the offset as wide as an image's size; long names are cut when drawn.
  m_nCarsModulo = nNombre == 0 ? 0 : static_cast<int>(std::min<std::size_t>(nNombre + 7, 32));
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &CVistaHex::AccionBarra);
}

qreal CVistaHex::XHex(int nByte) const {
  const int nInicio = m_nCarsDireccion + 2 + (m_nCarsModulo ? m_nCarsModulo + 2 : 0);
  return (nInicio + nByte * 3 + (nByte >= 8 ? 1 : 0)) * m_dAncho + 4;
}

qreal CVistaHex::XTexto(int nByte) const {
  return XHex(0) + (kBytesPorLinea * 3 + 2) * m_dAncho + nByte * m_dAncho;
}

QSize CVistaHex::sizeHint() const {
  return {qCeil(XTexto(kBytesPorLinea)) + 8 + verticalScrollBar()->sizeHint().width(),
          20 * m_nAlto};
}

QRect CVistaHex::RectDeByte(QWORD q, bool bTexto) const {
  const QWORD qwInicio = m_Visor.GetInicio();
  if (q < qwInicio || q >= m_Visor.GetFinMostrado()) return {};
  const int nLinea = static_cast<int>((q - qwInicio) / kBytesPorLinea);
  const int nByte = static_cast<int>(q % kBytesPorLinea);
  return (bTexto ? QRectF(XTexto(nByte), nLinea * m_nAlto, m_dAncho, m_nAlto)
                 : QRectF(XHex(nByte), nLinea * m_nAlto, 2 * m_dAncho, m_nAlto))
      .toRect();
}

bool CVistaHex::ByteEnPunto(const QPoint& punto, QWORD& q, bool& bTexto) const {
  const int nLinea = punto.y() / m_nAlto;
  if (punto.y() < 0 || nLinea >= m_Visor.GetLineas()) return false;
  const QWORD qwLinea = m_Visor.GetInicio() + static_cast<QWORD>(nLinea) * kBytesPorLinea;
  if (qwLinea >= m_Visor.GetFinMostrado()) return false;
  for (int i = 0; i < kBytesPorLinea; ++i) {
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

QWORD CVistaHex::PrimerasMaximas() const {
  const QWORD qwLineas = m_Visor.GetFin() / kBytesPorLinea;
  const auto qwMostradas = static_cast<QWORD>(m_Visor.GetLineas());
  return qwLineas > qwMostradas ? qwLineas - qwMostradas : 0;
}

void CVistaHex::Sincroniza() {
  QScrollBar* pBarra = verticalScrollBar();
  const QWORD qwMax = PrimerasMaximas();
  const QWORD qwLinea = m_Visor.GetInicio() / kBytesPorLinea;
  const QSignalBlocker bloqueo(pBarra);
  if (qwMax <= static_cast<QWORD>(INT_MAX)) {
    pBarra->setRange(0, static_cast<int>(qwMax));
    pBarra->setPageStep(m_Visor.GetLineas());
    pBarra->setValue(static_cast<int>(qwLinea));
  } else {
    pBarra->setRange(0, kPasosBarra);
    pBarra->setPageStep(1);
    pBarra->setValue(
        static_cast<int>(static_cast<unsigned __int128>(qwLinea) * kPasosBarra / qwMax));
  }
  viewport()->update();
}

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
      m_Visor.SetInicio(m_Visor.GetFin());
      break;
    case QAbstractSlider::SliderMove: {
      const QWORD qwMax = PrimerasMaximas();
      const auto qwPos = static_cast<QWORD>(std::max(0, pBarra->sliderPosition()));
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
  pBarra->setSliderPosition(pBarra->value());
  emit Movido(true);
}

void CVistaHex::resizeEvent(QResizeEvent* pEvento) {
  QAbstractScrollArea::resizeEvent(pEvento);
  const QWORD qwAntes = m_Visor.GetFinMostrado();
  m_Visor.SetLineas(std::max(1, viewport()->height() / m_nAlto));
  Sincroniza();
  if (m_Visor.GetFinMostrado() != qwAntes) emit Movido(true);
}

void CVistaHex::wheelEvent(QWheelEvent* pEvento) {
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
  if (pEvento->button() != Qt::LeftButton || !ByteEnPunto(pEvento->position().toPoint(), q, bTexto))
    return;
  m_Visor.SetEnTexto(bTexto);
  if (pEvento->modifiers() & Qt::ShiftModifier)
    m_Visor.ExtiendeHasta(q);
  else
    m_Visor.IrA(q);
  Sincroniza();
  emit Movido(false);
}

void CVistaHex::mouseMoveEvent(QMouseEvent* pEvento) {
  QWORD q = 0;
  bool bTexto = false;
  if (!(pEvento->buttons() & Qt::LeftButton) ||
      !ByteEnPunto(pEvento->position().toPoint(), q, bTexto) || q == m_Visor.GetCursor())
    return;
  m_Visor.ExtiendeHasta(q);
  Sincroniza();
  emit Movido(false);
}

void CVistaHex::paintEvent(QPaintEvent*) {
  QPainter pintor(viewport());
  const QPalette& paleta = palette();
  pintor.fillRect(viewport()->rect(), paleta.base());
  const QColor colorTexto = paleta.color(QPalette::Text);
  const QColor colorIlegible = paleta.color(QPalette::PlaceholderText);
  const QColor colorCursor = paleta.color(QPalette::Highlight);
  QColor colorSeleccion = colorCursor;
  colorSeleccion.setAlpha(70);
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
      const int k = i * 3 + (i >= 8 ? 1 : 0);
      const QRectF hex(XHex(i), y, 2 * m_dAncho, m_nAlto);
      const QRectF texto(XTexto(i), y, m_dAncho, m_nAlto);
      if (const int nMarca = m_Visor.Marca(q); nMarca > 0) {
        const QColor marca(255, 140, 0, 50 + 50 * nMarca);
        pintor.fillRect(hex, marca);
        pintor.fillRect(texto, marca);
      }
      if (q >= qwSelDesde && q <= qwSelHasta && qwSelDesde != qwSelHasta) {
        pintor.fillRect(hex, colorSeleccion);
        pintor.fillRect(texto, colorSeleccion);
      }
      if (!m_Visor.Legible(q)) {
        bIlegibles = true;
        strIlegibles[k] = strIlegibles[k + 1] = QLatin1Char('?');
        continue;
      }
      const BYTE by = m_Visor.Byte(q);
      strHex[k] = QLatin1Char(kDigitos[by >> 4]);
      strHex[k + 1] = QLatin1Char(kDigitos[by & 0xF]);
      strTexto[i] = by >= 0x20 && by < 0x7F ? QLatin1Char(static_cast<char>(by)) : QLatin1Char('.');
    }
    // The cursor: filled on the half byte a digit writes next (or on the character), a frame
    // in the other column; its character is drawn on its own, in the highlight's text colour.
    QString strCursor;
    QRectF cursor;
    if (qwCursor >= qwLinea && qwCursor - qwLinea < kBytesPorLinea) {
      const int i = static_cast<int>(qwCursor - qwLinea);
      const int k = i * 3 + (i >= 8 ? 1 : 0) + (m_Visor.NibbleBajo() ? 1 : 0);
      const QRectF hex(XHex(i), y, 2 * m_dAncho, m_nAlto);
      const QRectF texto(XTexto(i), y, m_dAncho, m_nAlto);
      if (bEnTexto) {
        cursor = texto;
        strCursor = strTexto[i];
        strTexto[i] = QLatin1Char(' ');
      } else {
        cursor = QRectF(hex.x() + (m_Visor.NibbleBajo() ? m_dAncho : 0), y, m_dAncho, m_nAlto);
        strCursor = strHex[k] != QLatin1Char(' ') ? strHex[k] : strIlegibles[k];
        strHex[k] = strIlegibles[k] = QLatin1Char(' ');
      }
      pintor.fillRect(cursor, colorCursor);
      pintor.setPen(colorCursor);
      pintor.drawRect((bEnTexto ? hex : texto).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    pintor.setPen(colorTexto);
    pintor.drawText(QPointF(XHex(0), y + nBase), strHex);
    pintor.drawText(QPointF(XTexto(0), y + nBase), strTexto);
    if (bIlegibles) {
      pintor.setPen(colorIlegible);
      pintor.drawText(QPointF(XHex(0), y + nBase), strIlegibles);
    }
    if (!strCursor.isEmpty()) {
      pintor.setPen(paleta.color(QPalette::HighlightedText));
      pintor.drawText(QPointF(cursor.x(), y + nBase), strCursor);
    }
  }
}

// ---------------------------------------------------------------------------------------
// CIrADlg

CIrADlg::CIrADlg(QWidget* pPadre, DWORD dwProceso, Vista eVista, const std::vector<Modulo>& modulos)
    : QDialog(pPadre), m_dwProceso(dwProceso), m_eVista(eVista), m_Modulos(modulos) {
  setWindowTitle(Cadena(603));
  auto* pCaja = new QVBoxLayout(this);
  auto* pEtiqueta = new QLabel(Cadena(604), this);
  pEtiqueta->setWordWrap(true);
  pCaja->addWidget(pEtiqueta);
  m_pTexto = new QLineEdit(this);
  m_pTexto->setObjectName(QStringLiteral("direccion"));
  pCaja->addWidget(m_pTexto);
  auto* pBotones = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(pBotones, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(pBotones, &QDialogButtonBox::rejected, this, &QDialog::reject);
  pCaja->addWidget(pBotones);
}

void CIrADlg::accept() {
  const QString strTexto = m_pTexto->text().trimmed();
  const auto proceso = Abre(m_dwProceso);
  const int nError = LeeDestino(strTexto.toStdString(), m_eVista, proceso.get(), m_Modulos, m_Forma,
                                m_qwDireccion);
  if (nError != 0) {
    MuestraMensaje(this, CadenaCon(nError, strTexto));
    m_pTexto->setFocus();
    return;
  }
  QDialog::accept();
}

// ---------------------------------------------------------------------------------------
// CVisorDlg

CVisorDlg::CVisorDlg(CZelmorinDlg* pVentana, DWORD dwProceso, QWORD qwDireccion,
                     const FormaDireccion* pForma)
    : QWidget(pVentana, Qt::Window),
      m_pVentana(pVentana),
      m_dwProceso(dwProceso),
      m_eVista(VistaDelObjetivo(dwProceso)),
      m_Visor(TopeDeVista(m_eVista) + 1) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("visor"));
  ModulosDelObjetivo(m_dwProceso, m_Modulos);
  QString strProceso = pVentana ? pVentana->m_strProceso : QString();
  setWindowTitle(CadenaCon(602, strProceso));

  auto* pCaja = new QVBoxLayout(this);
  m_pVista = new CVistaHex(m_Visor, m_Modulos, this);
  pCaja->addWidget(m_pVista, 1);
  m_pValores = new QTreeWidget(this);
  m_pValores->setObjectName(QStringLiteral("valores"));
  m_pValores->setRootIsDecorated(false);
  m_pValores->setColumnCount(3);
  m_pValores->setHeaderLabels({Cadena(607), Cadena(608), Cadena(609)});
  m_pValores->setFocusPolicy(Qt::NoFocus);
  for (const char* pszTipo : g_aTextosTipo)
    m_pValores->addTopLevelItem(new QTreeWidgetItem({QString::fromLatin1(pszTipo)}));
  m_pValores->header()->resizeSection(0, 110);
  m_pValores->header()->resizeSection(1, 190);
  m_pValores->setFixedHeight(m_pValores->sizeHintForRow(0) * (kNumTipos + 1) +
                             m_pValores->header()->sizeHint().height());
  pCaja->addWidget(m_pValores);
  auto* pFila = new QHBoxLayout;
  m_pEstado = new QLabel(this);
  m_pEstado->setObjectName(QStringLiteral("estado"));
  pFila->addWidget(m_pEstado, 1);
  m_pTipo = new QComboBox(this);
  m_pTipo->setObjectName(QStringLiteral("tipo"));
  for (const char* pszTipo : g_aTextosTipo) m_pTipo->addItem(QString::fromLatin1(pszTipo));
  m_pTipo->setCurrentIndex(IndiceDeTipo('4'));
  m_pTipo->setFocusPolicy(Qt::NoFocus);
  pFila->addWidget(m_pTipo);
  auto* pAnadir = new QPushButton(QStringLiteral(">"), this);
  pAnadir->setObjectName(QStringLiteral("anadir"));
  pAnadir->setToolTip(Cadena(606));
  pAnadir->setFocusPolicy(Qt::NoFocus);
  pFila->addWidget(pAnadir);
  pCaja->addLayout(pFila);

  connect(pAnadir, &QPushButton::clicked, this,
          [this] { AnadeATabla(TipoDeIndice(m_pTipo->currentIndex())); });
  connect(m_pVista, &CVistaHex::PideIrA, this, &CVisorDlg::PideDireccion);
  connect(m_pVista, &CVistaHex::Movido, this, [this](bool bLineas) {
    m_strAviso.clear();
    if (bLineas)
      Refresca(false);
    else
      Muestra();
  });
  connect(m_pVista, &CVistaHex::DigitoTecleado, this, [this](int nDigito) {
    const QWORD q = m_Visor.GetCursor();
    const auto proceso = Abre(m_dwProceso);
    Escrito(proceso ? m_Visor.TecleaHex(*proceso, nDigito) : ResultadoEscritura::Fallida, q);
  });
  connect(m_pVista, &CVistaHex::TextoTecleado, this, [this](const QString& strTexto) {
    const QWORD q = m_Visor.GetCursor();
    const auto proceso = Abre(m_dwProceso);
    Escrito(proceso ? m_Visor.TecleaTexto(*proceso, strTexto.toUtf8().toStdString())
                    : ResultadoEscritura::Fallida,
            q);
  });
  connect(&m_Reloj, &QTimer::timeout, this, [this] { Refresca(); });

  m_Visor.IrA(qwDireccion);
  if (pForma != nullptr && !pForma->EsAbsoluta()) Sigue(pForma, qwDireccion);
  m_Reloj.start(std::max(10, pVentana ? pVentana->m_nTiempo : 250));
  resize(m_pVista->sizeHint().width() + 24, 520);
  Refresca(false);
}

void CVisorDlg::Sigue(const FormaDireccion* pForma, QWORD qwDireccion) {
  m_Visor.DejaDeSeguir();
  m_Fila.reset();
  if (pForma == nullptr || pForma->EsAbsoluta()) return;
  m_Fila.emplace(qwDireccion, '4', std::string(), FALSE);
  m_Fila->SetForma(*pForma);
  m_Fila->SetResuelta(qwDireccion);
  m_qwSeguida = qwDireccion;
  m_bSeguidaResuelta = true;
  m_Visor.Sigue(qwDireccion);
}

void CVisorDlg::Refresca(bool bEnvejece) {
  // The interval follows the table's, changed or not since the view opened.
  if (m_pVentana && m_Reloj.interval() != std::max(10, m_pVentana->m_nTiempo))
    m_Reloj.setInterval(std::max(10, m_pVentana->m_nTiempo));
  const auto proceso = Abre(m_dwProceso);
  if (proceso && m_Fila && m_Fila->GetForma()->EsCadena()) {
    std::vector<EstadoForma> estados;
    m_Resolutor.Resuelve(*proceso, m_dwProceso, {&*m_Fila}, estados);
    m_bSeguidaResuelta = m_Fila->GetResuelta();
    if (m_bSeguidaResuelta) {
      m_qwSeguida = m_Fila->GetDireccion();
      m_Visor.Sigue(m_qwSeguida);
    }
  }
  m_Visor.Refresca(proceso.get(), bEnvejece);
  m_pVista->Sincroniza();
  Muestra();
}

void CVisorDlg::Muestra() {
  const std::vector<ValorEnCursor> valores = m_Visor.ValoresEnCursor();
  for (const ValorEnCursor& v : valores) {
    QTreeWidgetItem* pFila = m_pValores->topLevelItem(IndiceDeTipo(v.cTipo));
    const QString strTexto = v.texto ? QString::fromStdString(*v.texto) : QString();
    const int nColumna = v.bInvertido ? 2 : 1;
    if (pFila->text(nColumna) != strTexto) pFila->setText(nColumna, strTexto);
  }
  m_pEstado->setText(Estado());
}

QString CVisorDlg::Estado() const {
  if (!m_strAviso.isEmpty()) return m_strAviso;
  QStringList partes;
  const QWORD q = m_Visor.GetCursor();
  QString strCursor = TextoDir(q);
  const std::string strModulo = TextoModuloDeLinea(q, m_Modulos);
  if (!strModulo.empty()) strCursor += QStringLiteral("  ") + QString::fromStdString(strModulo);
  partes << CadenaCon(616, strCursor);
  if (const QWORD n = m_Visor.GetSeleccionHasta() - m_Visor.GetSeleccionDesde(); n > 0)
    partes << CadenaCon(617, QString::number(static_cast<qulonglong>(n + 1)));
  if (m_Fila) {
    const QString strForma = QString::fromStdString(TextoDeForma(*m_Fila->GetForma()));
    partes << CadenaCon(m_bSeguidaResuelta ? 614 : 615, strForma);
  }
  return partes.join(QStringLiteral("   "));
}

void CVisorDlg::Escrito(ResultadoEscritura eResultado, QWORD qwDireccion) {
  switch (eResultado) {
    case ResultadoEscritura::Hecha:
      m_strAviso.clear();
      break;
    case ResultadoEscritura::SinAcceso:
      m_strAviso = CadenaCon(611, TextoDir(qwDireccion));
      break;
    case ResultadoEscritura::Fallida:
      m_strAviso = CadenaCon(612, TextoDir(qwDireccion));
      break;
  }
  m_pVista->Sincroniza();
  Muestra();
}

void CVisorDlg::PideDireccion() {
  ModulosDelObjetivo(m_dwProceso, m_Modulos);
  CIrADlg dlg(this, m_dwProceso, m_eVista, m_Modulos);
  if (dlg.exec() != QDialog::Accepted) return;
  Sigue(&dlg.m_Forma, dlg.m_qwDireccion);
  m_Visor.IrA(dlg.m_qwDireccion);
  m_strAviso.clear();
  Refresca(false);
}

void CVisorDlg::AnadeATabla(char cTipo) {
  CZelmorinDlg* pVentana = m_pVentana;
  if (pVentana == nullptr || TamanoDeTipo(cTipo) == 0) return;
  const QWORD q = m_Visor.GetSeleccionDesde();
  const FormaDireccion forma = FormaParaFila(
      q, m_Modulos, m_Fila && m_bSeguidaResuelta ? m_Fila->GetForma() : nullptr, m_qwSeguida);
  const bool bForma = !forma.EsAbsoluta();
  if (pVentana->m_Validas.BuscaMisma(bForma ? &forma : nullptr, true, q) != nullptr) {
    MuestraMensaje(this, Cadena(111));
    return;
  }
  auto* pDireccion = new CDireccion(q, cTipo, "Descripcion", FALSE);
  if (bForma) {
    pDireccion->SetForma(forma);
    pDireccion->SetResuelta(q);
    if (const Modulo* pModulo = BuscaModulo(m_Modulos, forma.strModulo);
        pModulo && !forma.EsCadena())
      pDireccion->SetTamanoModulo(pModulo->qwTamano);
  }
  pVentana->m_Validas.AddTail(pDireccion);
  pVentana->ActualizaValidas();
}

void CVisorDlg::contextMenuEvent(QContextMenuEvent* pEvento) {
  QMenu menu(this);
  QAction* pIr = menu.addAction(Cadena(605));
  QMenu* pTipos = menu.addMenu(Cadena(606));
  for (const char* pszTipo : g_aTextosTipo) pTipos->addAction(QString::fromLatin1(pszTipo));
  QAction* pElegida = menu.exec(pEvento->globalPos());
  if (pElegida == pIr) {
    PideDireccion();
  } else if (pElegida != nullptr) {
    const int nTipo = static_cast<int>(pTipos->actions().indexOf(pElegida));
    if (nTipo >= 0) AnadeATabla(TipoDeIndice(nTipo));
  }
}

CVisorDlg* AbreVisor(CZelmorinDlg* pVentana, QWORD qwDireccion, const FormaDireccion* pForma) {
  if (pVentana->m_dwProceso == 0) {
    pVentana->m_strMensaje = Cadena(613);
    MuestraMensaje(pVentana, pVentana->m_strMensaje);
    return nullptr;
  }
  auto* pVisor = new CVisorDlg(pVentana, pVentana->m_dwProceso, qwDireccion, pForma);
  pVisor->show();
  pVisor->raise();
  pVisor->activateWindow();
  pVisor->Hex()->setFocus();
  return pVisor;
}

void AbreVisorDeFila(CZelmorinDlg* pVentana, const CDireccion& fila) {
  // A row whose form does not resolve now has no address to show.
  if (!fila.GetResuelta()) {
    pVentana->m_strMensaje = CadenaCon(610, QString::fromStdString(TextoDeForma(*fila.GetForma())));
    MuestraMensaje(pVentana, pVentana->m_strMensaje);
    return;
  }
  AbreVisor(pVentana, fila.GetDireccion(), fila.GetForma());
}

// ---------------------------------------------------------------------------------------
// The main window's command 1071

void CZelmorinDlg::OnVerMemoria() {
  if (m_dwProceso == 0) {
    AbreVisor(this, 0, nullptr);  // says to choose a process
    return;
  }
  std::vector<Modulo> modulos;
  ModulosDelObjetivo(m_dwProceso, modulos);
  CIrADlg dlg(this, m_dwProceso, VistaDelObjetivo(m_dwProceso), modulos);
  if (dlg.exec() != QDialog::Accepted) return;
  AbreVisor(this, dlg.m_qwDireccion, &dlg.m_Forma);
}
