#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimerEvent>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "app/acerca_de_dlg.h"
#include "app/disposicion.h"
#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "files/configuracion.h"
#include "search/busqueda_gui.h"
#include "table/lista_direcciones_gui.h"
#include "table/tabla_gui.h"

namespace {

// Tool tips: control and its string, in the order they are added.
constexpr int kAyudas[][2] = {
    {1000, 118}, {1001, 119}, {1004, 120}, {1005, 121}, {1025, 122}, {1046, 123},
    {1041, 124}, {1031, 125}, {1036, 126}, {1037, 127}, {1038, 128}, {1007, 129},
    {1030, 130}, {1027, 131}, {1, 132},    {1052, 133},
};

// Command map: buttons of the window and the commands that no control carries.
struct Comando {
  int nId;
  void (CZelmorinDlg::*pHandler)();
};
constexpr Comando kComandos[] = {
    {1000, &CZelmorinDlg::OnProceso},    {1004, &CZelmorinDlg::OnPrimera},
    {1005, &CZelmorinDlg::OnSiguientes}, {1010, &CZelmorinDlg::ActualizaDatos},
    {1030, &CZelmorinDlg::OnAnadir},     {1034, &CZelmorinDlg::ActualizaValidas},
    {1011, &CZelmorinDlg::EditaValor},   {1035, &CZelmorinDlg::ConmutaCongelada},
    {1031, &CZelmorinDlg::OnBorrar},     {1036, &CZelmorinDlg::OnCargar},
    {1037, &CZelmorinDlg::OnSalvar},     {1038, &CZelmorinDlg::OnConfig},
    {1041, &CZelmorinDlg::OnManual},     {1045, &CZelmorinDlg::OnImportar},
    {1046, &CZelmorinDlg::OnOffset},     {1060, &CZelmorinDlg::OnDeshacer},
    {1070, &CZelmorinDlg::OnPunteros},   {1071, &CZelmorinDlg::OnVerMemoria},
};

// The Cancel button that a running search shows beside the progress bar
// (search/busqueda_gui.cpp).
constexpr int kIdCancelar = 1061;

}  // namespace

CZelmorinDlg::CZelmorinDlg(QWidget* pParent) : QDialog(pParent) {
  m_hIcon = CargaIcono(128);
  ConstruyePlantilla(this, 102);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
  // The template's size is the smallest; from there the window grows and its controls
  // follow (ColocaControles).
  m_TamanoBase = size();
  for (QWidget* pControl : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    m_Colocados.push_back({pControl, pControl->objectName().toInt(), pControl->geometry()});
  setMinimumSize(m_TamanoBase);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  for (const auto& comando : kComandos) {
    if (auto* pBoton = Control<QPushButton>(this, comando.nId)) {
      const int nId = comando.nId;
      connect(pBoton, &QPushButton::clicked, this, [this, nId] { EjecutaComando(nId); });
    }
  }
  connect(Control<QListWidget>(this, 1007), &QListWidget::itemDoubleClicked, this,
          &CZelmorinDlg::OnDblclkEncontradas);
  // Undo: Ctrl+Z anywhere in the window, and the found list's context menu.
  connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this,
          [this] { EjecutaComando(1060); });
  ConectaEncontradas(this);
  OnInitDialog();
  RestauraVentana();
}

CZelmorinDlg::~CZelmorinDlg() { OnDestroy(); }

void CZelmorinDlg::DoDataExchange() {
  m_Logo = Control<QLabel>(this, 1052);
  m_ListaValidas = Control<CListaDirecciones>(this, 1027);
  m_Progreso = Control<QProgressBar>(this, 1024);
  m_ListaEncontradas = Control<QListWidget>(this, 1007);
}

bool CZelmorinDlg::OnInitDialog() {
  DoDataExchange();
  setWindowIcon(m_hIcon);

  m_strMensaje = Cadena(134);
  setWindowTitle(m_strMensaje);

  CargaConfiguracion();

  m_dwProceso = 0;
  m_strMensaje = Cadena(102);
  Control<QLabel>(this, 1001)->setText(m_strMensaje);

  m_nTamBuffer = 65536;
  m_pBuffer = std::make_unique<BYTE[]>(m_nTamBuffer);

  MuestraContador();

  QTreeWidgetItem* pCabecera = m_ListaValidas->headerItem();
  const struct {
    int nCadena;
    Qt::Alignment alineacion;
    int nAncho;
  } columnas[] = {{104, Qt::AlignLeft, 184}, {103, Qt::AlignRight, 80}, {105, Qt::AlignRight, 60}};
  for (int i = 0; i < 3; ++i) {
    pCabecera->setText(i, Cadena(columnas[i].nCadena));
    pCabecera->setTextAlignment(i, columnas[i].alineacion | Qt::AlignVCenter);
    m_ListaValidas->header()->resizeSection(i, columnas[i].nAncho);
  }

  m_cTipo = '4';
  m_bInvertir = 0;

  IniciaTemporizador(103, m_nTiempo);
  IniciaTemporizador(104, 500);

  m_ImageList[0] = CargaImagen(134);
  m_ImageList[1] = CargaImagen(135);

  for (const auto& ayuda : kAyudas) {
    if (QWidget* pControl = Control<QWidget>(this, ayuda[0]))
      pControl->setToolTip(Cadena(ayuda[1]));
  }

  InstalaHook();

  m_nLogo = 0;
  m_bmpLogo[0] = CargaImagen(148);
  m_bmpLogo[1] = CargaImagen(153);
  // Clicks on the logo belong to the window (mousePressEvent).
  m_Logo->setAttribute(Qt::WA_TransparentForMouseEvents);
  ConectaTabla(this);
  return true;
}

void CZelmorinDlg::MuestraContador(std::optional<std::size_t> nCuenta) {
  m_strMensaje = Cadena(110);
  // The whole count: an unknown start over more than 2 GiB passes the range of an int.
  m_strMensaje.replace(
      QStringLiteral("%d"),
      QString::number(static_cast<qulonglong>(nCuenta.value_or(m_Encontradas.GetCuenta()))));
  QLabel* pEtiqueta = Control<QLabel>(this, 1025);
  pEtiqueta->setText(m_strMensaje);
  if (nCuenta) pEtiqueta->repaint();
}

void CZelmorinDlg::IniciaTemporizador(int nIdTemporizador, int nPeriodo) {
  int& nTimer = nIdTemporizador == 103 ? m_nTimer103 : m_nTimer104;
  if (nTimer != 0) killTimer(nTimer);
  // As the platform timers did: at least 10 ms; a negative period stood for the longest one
  // (weeks), so such a timer never comes round and is not started.
  nTimer = 0;
  if (nPeriodo < 0) return;
  if (nPeriodo < 10) nPeriodo = 10;
  nTimer = startTimer(nPeriodo);
}

void CZelmorinDlg::ParaTemporizador(int nIdTemporizador) {
  int& nTimer = nIdTemporizador == 103 ? m_nTimer103 : m_nTimer104;
  if (nTimer != 0) killTimer(nTimer);
  nTimer = 0;
}

bool CZelmorinDlg::TemporizadorActivo(int nIdTemporizador) const {
  return (nIdTemporizador == 103 ? m_nTimer103 : m_nTimer104) != 0;
}

void CZelmorinDlg::timerEvent(QTimerEvent* pEvent) {
  if (pEvent->timerId() == m_nTimer103 && m_nTimer103 != 0) {
    OnTimer(103);
  } else if (pEvent->timerId() == m_nTimer104 && m_nTimer104 != 0) {
    OnTimer(104);
  } else {
    QDialog::timerEvent(pEvent);
  }
}

void CZelmorinDlg::OnTimer(int nIdTemporizador) {
  if (nIdTemporizador == 103) EscribeCongeladas();
  if (nIdTemporizador == 104) RefrescaValores();
}

RespuestaComando CZelmorinDlg::EjecutaComando(int nId, const AvisoComando& fnAviso) {
  const auto it = std::find_if(std::begin(kComandos), std::end(kComandos),
                               [nId](const Comando& comando) { return comando.nId == nId; });
  RespuestaComando eRespuesta = RespuestaComando::Ejecutada;
  if (it == std::end(kComandos)) {
    eRespuesta = RespuestaComando::Desconocida;
  } else if (Ocupada()) {
    eRespuesta = RespuestaComando::Ocupada;
  }
  if (fnAviso) fnAviso(eRespuesta);
  if (eRespuesta != RespuestaComando::Ejecutada) return eRespuesta;
  m_bEnComando = true;
  const struct Fin {
    bool& bEnComando;
    ~Fin() { bEnComando = false; }
  } fin{m_bEnComando};
  (this->*it->pHandler)();
  return eRespuesta;
}

bool CZelmorinDlg::Ocupada() const {
  if (m_bEnComando || m_bBuscando || QApplication::activePopupWidget() != nullptr) return true;
  // The window itself is modal while it runs; anything modal above it is ours.
  const QWidget* pModal = QApplication::activeModalWidget();
  return pModal != nullptr && pModal != this;
}

void CZelmorinDlg::OnAcercaDe() {
  CAcercaDeDlg dlg(this);
  dlg.exec();
}

void CZelmorinDlg::mousePressEvent(QMouseEvent* pEvent) {
  if (pEvent->button() != Qt::LeftButton || m_Logo == nullptr ||
      !m_Logo->geometry().contains(pEvent->position().toPoint())) {
    QDialog::mousePressEvent(pEvent);
    return;
  }
  m_nLogo = (m_nLogo + 1) % 2;
  m_Logo->setPixmap(m_bmpLogo[m_nLogo]);
  OnAcercaDe();
}

void CZelmorinDlg::contextMenuEvent(QContextMenuEvent* pEvent) {
  const QString strAcercaDe = Cadena(101);
  if (strAcercaDe.isEmpty()) return;
  // Over a row of the table, the pointer scan starts from the row's address.
  const QString strFila = TextoDeFilaEn(this, pEvent->globalPos());
  QMenu menu(this);
  QAction* pAcercaDe = menu.addAction(strAcercaDe);
  QAction* pPunteros = menu.addAction(Cadena(520));
  QAction* pMemoria = menu.addAction(Cadena(601));
  QAction* pElegida = menu.exec(pEvent->globalPos());
  if (pElegida == pAcercaDe) OnAcercaDe();
  if (pElegida == pPunteros) PunterosDe(strFila);
  if (pElegida == pMemoria) EjecutaComando(1071);
}

// Esc stops a running search; otherwise it is the dialog's own (it closes the window). An
// Esc pressed to stop a search that ended a moment before does not close the window.
void CZelmorinDlg::keyPressEvent(QKeyEvent* pEvent) {
  constexpr qint64 kMsEscTrasBusqueda = 500;
  const bool bRecienAcabada =
      m_FinBusqueda.isValid() && m_FinBusqueda.elapsed() < kMsEscTrasBusqueda;
  if (pEvent->key() == Qt::Key_Escape && (m_bBuscando || bRecienAcabada)) {
    CancelaBusqueda();
    return;
  }
  QDialog::keyPressEvent(pEvent);
}

void CZelmorinDlg::changeEvent(QEvent* pEvent) {
  if (pEvent->type() == QEvent::ActivationChange) OnActivate();
  QDialog::changeEvent(pEvent);
}

// Another application's window took the activation: step behind every other window.
// One of our own windows (a dialog, a message box) leaves the order alone.
void CZelmorinDlg::OnActivate() {
  if (isActiveWindow()) return;
  if (QApplication::activeWindow() == nullptr) lower();
}

void CZelmorinDlg::resizeEvent(QResizeEvent* pEvent) {
  QDialog::resizeEvent(pEvent);
  ColocaControles();
}

void CZelmorinDlg::ColocaControles() {
  const int nExtraAncho = width() - m_TamanoBase.width();
  const int nExtraAlto = height() - m_TamanoBase.height();
  for (const ControlColocado& control : m_Colocados) {
    const QRect& base = control.base;
    const Rectangulo rect = Coloca({base.x(), base.y(), base.width(), base.height()},
                                   ReglaPrincipal(control.nId), nExtraAncho, nExtraAlto);
    control.pControl->setGeometry(rect.x, rect.y, rect.cx, rect.cy);
  }
  // A running search's Cancel button takes the right end of the bar's place.
  auto* pCancelar = Control<QPushButton>(this, kIdCancelar);
  if (pCancelar == nullptr || pCancelar->isHidden() || m_Progreso == nullptr) return;
  const QRect barra = m_Progreso->geometry();
  const QSize tamano = pCancelar->sizeHint();
  const int nAlto = std::max(barra.height(), tamano.height());
  m_Progreso->setGeometry(barra.adjusted(0, 0, -(tamano.width() + 4), 0));
  pCancelar->setGeometry(barra.right() + 1 - tamano.width(), barra.center().y() - nAlto / 2,
                         tamano.width(), nAlto);
}

void CZelmorinDlg::RestauraVentana() {
  std::vector<Rectangulo> pantallas;
  for (const QScreen* pPantalla : QGuiApplication::screens()) {
    const QRect area = pPantalla->availableGeometry();
    pantallas.push_back({area.x(), area.y(), area.width(), area.height()});
  }
  const EstadoVentana estado = LeeEstadoVentana();
  for (int i = 0; i < static_cast<int>(estado.anchos.size()); ++i) {
    if (const std::optional<int> nAncho = estado.anchos[i];
        nAncho && AnchoColumnaValido(*nAncho, pantallas)) {
      m_ListaValidas->header()->resizeSection(i, *nAncho);
    }
  }
  if (estado.nAncho && estado.nAlto) {
    const Rectangulo guardada{estado.nX.value_or(0), estado.nY.value_or(0), *estado.nAncho,
                              *estado.nAlto};
    const UsoGeometria uso =
        ValidaGeometria(guardada, m_TamanoBase.width(), m_TamanoBase.height(), pantallas);
    if (uso.bPosicion && estado.nX && estado.nY) {
      setGeometry(guardada.x, guardada.y, guardada.cx, guardada.cy);
    } else if (uso.bTamano) {
      resize(guardada.cx, guardada.cy);
    }
  }
  if (estado.bMaximizada) setWindowState(windowState() | Qt::WindowMaximized);
}

void CZelmorinDlg::GuardaVentana() {
  EstadoVentana estado;
  estado.bMaximizada = isMaximized();
  // A maximised window keeps the place it comes back to.
  const QRect area = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  if (area.isValid()) {
    estado.nX = area.x();
    estado.nY = area.y();
    estado.nAncho = area.width();
    estado.nAlto = area.height();
  }
  for (int i = 0; i < static_cast<int>(estado.anchos.size()); ++i)
    estado.anchos[i] = m_ListaValidas->header()->sectionSize(i);
  // The window is ending: a profile that cannot take them loses nothing but the place.
  std::string strError;
  if (!EscribeEstadoVentana(estado, strError)) std::fprintf(stderr, "%s\n", strError.c_str());
}

void CZelmorinDlg::done(int nResultado) {
  // The search's thread works on the window's members: it is stopped, not left behind.
  if (m_bBuscando) {
    m_nCierre = nResultado;
    CancelaBusqueda();
    return;
  }
  if (isVisible()) GuardaVentana();
  OnDestroy();
  QDialog::done(nResultado);
}

void CZelmorinDlg::OnDestroy() {
  DesinstalaHook();
  ParaTemporizador(104);
  ParaTemporizador(103);
  m_pBuffer.reset();
}
