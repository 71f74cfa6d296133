// The window of the pointer scan's results: the scan and rescan on a thread of their own,
// the results file and ">" to the table; its list is CModeloPunteros.
#include "pointers/resultados_gui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <thread>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "files/filtro_dialogo.h"
#include "model/forma_direccion.h"
#include "model/valor.h"
#include "pointers/archivo_zmp.h"
#include "pointers/punteros_dlg.h"
#include "process/objetivo.h"
#include "process/services.h"
#include "search/busqueda_gui.h"
#include "table/tabla.h"

namespace {

// Milliseconds between two refreshes of the listed values while the window is visible and idle.
constexpr int kMsRefresco = 500;

QString Numero(std::uint64_t n) { return QString::number(static_cast<qulonglong>(n)); }

// Why the process could not be opened: it ended (543), or it may not be read (109).
int SinProceso(DWORD dwProceso) {
  std::vector<EntradaProceso> procesos;
  // Without a process list nothing proves that the process ended, so id 0 and a failed snapshot
  // both fall back to 109.
  if (dwProceso == 0 || !Servicios().CreaInstantanea(procesos)) return 109;
  const bool bVive = std::any_of(procesos.begin(), procesos.end(), [dwProceso](const auto& e) {
    return e.th32ProcessID == dwProceso;
  });
  return bVive ? 109 : 543;
}

// The message of a results file that could not be read or written.
QString MensajeDeArchivo(FalloZmp eFallo, const QString& strRuta) {
  // The text for a failure that has no case of its own below.
  int nCadena = 549;
  switch (eFallo) {
    case FalloZmp::Ajeno:
      nCadena = 550;
      break;
    case FalloZmp::Nueva:
      nCadena = 551;
      break;
    case FalloZmp::Danado:
      nCadena = 552;
      break;
    case FalloZmp::SinMemoria:
      nCadena = 553;
      break;
    case FalloZmp::NoEscribe:
      nCadena = 554;
      break;
    default:
      break;
  }
  return Cadena(nCadena).arg(strRuta);
}

// The folder of the last results file, where the next file dialog opens.
QString g_strCarpeta;

QString PideArchivoZmp(QWidget* pPadre, bool bGuardar) {
  QFileDialog dlg(pPadre);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  // A remembered folder may have been removed since, so it is used only while it still exists.
  if (!g_strCarpeta.isEmpty() && QFileInfo(g_strCarpeta).isDir()) dlg.setDirectory(g_strCarpeta);
  dlg.setNameFilters(
      QString::fromStdString(FiltroDialogo(Cadena(541).toStdString())).split(QStringLiteral(";;")));
  dlg.setAcceptMode(bGuardar ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::AnyFile);
  // A typed name without an extension gets one when saving: "juego" comes back as "juego.zmp".
  // When opening, the name is taken as it stands.
  if (bGuardar) dlg.setDefaultSuffix(QStringLiteral("zmp"));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  const QString strRuta = dlg.selectedFiles().first();
  // Reached only once a file was chosen, so a cancelled dialog leaves the remembered folder alone.
  // Open and Save share it.
  g_strCarpeta = QFileInfo(strRuta).absolutePath();
  return strRuta;
}

// What the window says of a scan (bEscaneo) or a rescan that ended in that state; empty
// when it ended well (a rescan that lost memory that was unmapped keeps what it read).
QString MensajeDeEstado(const ResultadoPunteros& resultado, bool bEscaneo) {
  constexpr QWORD kMiB = 1 << 20;
  switch (resultado.eEstado) {
    case EstadoPunteros::Completa:
      return {};
    case EstadoPunteros::Desmapeada:
      return bEscaneo ? Cadena(545) : QString();
    case EstadoPunteros::NoCabe:
      // The need is rounded up and the memory available down, so a near miss still shows two
      // different figures: 5 MiB and one byte against 5 MiB reads as 6 and 5.
      return Cadena(542).arg(Numero((resultado.qwNecesarios + kMiB - 1) / kMiB),
                             Numero(resultado.qwDisponibles / kMiB));
    case EstadoPunteros::SinMemoria:
      // A scan that ran out of memory but kept results tells how many levels it finished; a
      // rescan, or a scan that kept nothing, gets the plain message.
      return bEscaneo && resultado.Guardados() ? Cadena(546).arg(resultado.nNivelesHechos)
                                               : Cadena(558);
    case EstadoPunteros::Cancelada:
      return Cadena(544);
    case EstadoPunteros::Terminado:
      return Cadena(543);
    case EstadoPunteros::Invalida:
      return Cadena(557);
  }
  return {};
}

}  // namespace

CResultadosDlg::CResultadosDlg(CZelmorinDlg& ventana)
    : QDialog(&ventana, Qt::Window), m_Ventana(ventana) {
  setObjectName(QStringLiteral("punteros"));
  setWindowTitle(Cadena(521));
  // The process is handed over as a function, so each call gives the main window's process of that
  // moment and not the one open when this window was made.
  m_pModelo = new CModeloPunteros(
      m_Resultados, [this] { return m_Ventana.m_dwProceso; }, this);
  m_pVista = new QTableView(this);
  m_pVista->setObjectName(QStringLiteral("1080"));
  m_pVista->setModel(m_pModelo);
  m_pVista->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pVista->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_pVista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pVista->setWordWrap(false);
  m_pVista->verticalHeader()->hide();
  m_pVista->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_pVista->horizontalHeader()->setStretchLastSection(true);
  // Column widths are counted in digits, so they follow the font: with digits 8 pixels wide they
  // are 288, 112 and 96 pixels.
  const int nCifra = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  m_pVista->setColumnWidth(0, nCifra * 36);
  m_pVista->setColumnWidth(1, nCifra * 14);
  m_pVista->setColumnWidth(2, nCifra * 12);

  m_pCuenta = new QLabel(this);
  m_pCuenta->setObjectName(QStringLiteral("1086"));
  m_pTipo = new QComboBox(this);
  m_pTipo->setObjectName(QStringLiteral("1015"));
  for (const char* pszTipo : g_aTextosTipo) m_pTipo->addItem(QString::fromLatin1(pszTipo));
  // Set before the signal is connected, so this first choice does not reach SetTipo; later changes
  // do, including those Escanea makes.
  m_pTipo->setCurrentIndex(IndiceDeTipo('4'));
  connect(m_pTipo, &QComboBox::currentIndexChanged, this,
          [this](int nIndice) { m_pModelo->SetTipo(TipoDeIndice(nIndice)); });

  // One row per button: the id that becomes its object name, its text and the method a click runs.
  // MuestraCuenta and Corre reach the buttons through these same ids.
  const struct {
    int nId;
    QString strTexto;
    void (CResultadosDlg::*pHandler)();
  } botones[] = {
      {1081, Cadena(534), &CResultadosDlg::OnReescanear},
      {1082, Cadena(535), &CResultadosDlg::OnAbrir},
      {1083, Cadena(536), &CResultadosDlg::OnGuardar},
      {1084, QStringLiteral(">"), &CResultadosDlg::OnAnadir},
  };
  auto* pArriba = new QHBoxLayout;
  pArriba->addWidget(m_pCuenta, 1);
  pArriba->addWidget(new QLabel(Cadena(530), this));
  pArriba->addWidget(m_pTipo);
  auto* pAbajo = new QHBoxLayout;
  for (const auto& boton : botones) {
    auto* pBoton = new QPushButton(boton.strTexto, this);
    pBoton->setObjectName(QString::number(boton.nId));
    // Otherwise Enter in the dialog could press one of these buttons.
    pBoton->setAutoDefault(false);
    // The pointer is copied because the lambda outlives botones, which is local to the
    // constructor.
    const auto pHandler = boton.pHandler;
    connect(pBoton, &QPushButton::clicked, this, [this, pHandler] { (this->*pHandler)(); });
    pAbajo->addWidget(pBoton);
  }
  pAbajo->addStretch();
  m_pBarra = new QProgressBar(this);
  m_pBarra->setObjectName(QStringLiteral("1085"));
  m_pBarra->setRange(0, 100);
  m_pBarra->setValue(0);
  m_pCancelar = new QPushButton(Cadena(424), this);
  m_pCancelar->setObjectName(QStringLiteral("1061"));
  m_pCancelar->setToolTip(Cadena(429));
  m_pCancelar->setAutoDefault(false);
  m_pCancelar->hide();
  connect(m_pCancelar, &QPushButton::clicked, this, [this] { m_Ventana.CancelaBusqueda(); });
  auto* pProgreso = new QHBoxLayout;
  pProgreso->addWidget(m_pBarra, 1);
  pProgreso->addWidget(m_pCancelar);

  auto* pCaja = new QVBoxLayout(this);
  pCaja->addLayout(pArriba);
  pCaja->addWidget(m_pVista, 1);
  pCaja->addLayout(pProgreso);
  pCaja->addLayout(pAbajo);
  resize(nCifra * 80, fontMetrics().height() * 28);
  MuestraCuenta();

  // The chains' ends follow the game, as the table's values do.
  auto* pReloj = new QTimer(this);
  // While a scan or rescan runs the results belong to the other thread, so the tick must not touch
  // them; a hidden window has nothing to refresh.
  connect(pReloj, &QTimer::timeout, this, [this] {
    if (!m_bCorriendo && isVisible()) m_pModelo->Refresca();
  });
  pReloj->start(kMsRefresco);
}

CResultadosDlg::~CResultadosDlg() = default;

// Finds the window by the object name the constructor gives it, so no pointer to it is stored.
// Returns null only when there is none and bCrear is false. The main window is its parent and
// deletes it.
CResultadosDlg* CResultadosDlg::De(CZelmorinDlg& ventana, bool bCrear) {
  auto* pDlg =
      ventana.findChild<CResultadosDlg*>(QStringLiteral("punteros"), Qt::FindDirectChildrenOnly);
  if (pDlg == nullptr && bCrear) pDlg = new CResultadosDlg(ventana);
  return pDlg;
}

// Shows the count, with a "+" when it is saturated and the real number may be higher, and enables
// Rescan, Save and ">" only when there are results. Call it after every change of m_Resultados.
void CResultadosDlg::MuestraCuenta() {
  QString strCuenta = Numero(m_Resultados.GetCuenta());
  if (m_Resultados.Saturada()) strCuenta += QLatin1Char('+');
  m_pCuenta->setText(Cadena(533).arg(strCuenta));
  const bool bHay = !m_Resultados.Vacio();
  for (int nId : {1081, 1083, 1084}) Control<QPushButton>(this, nId)->setEnabled(bHay);
}

void CResultadosDlg::Avisa(const QString& strMensaje) {
  m_Ventana.m_strMensaje = strMensaje;
  m_Ventana.m_strTitulo = Cadena(107);
  MuestraMensaje(this, m_Ventana.m_strMensaje, m_Ventana.m_strTitulo);
}

std::size_t CResultadosDlg::Presupuesto() const {
  const std::size_t nTodo =
      g_nPresupuestoCandidatos != 0 ? g_nPresupuestoCandidatos : PresupuestoPorDefecto();
  // What the found addresses and the searches kept for undo hold is not the scan's.
  const std::size_t nOcupado =
      m_Ventana.m_Encontradas.GetBytes() + m_Ventana.m_Historial.GetBytes();
  // Clamped because the sizes are unsigned: a budget of 1000 with 1200 already held gives 0
  // instead of wrapping to a huge number.
  return nTodo - std::min(nTodo, nOcupado);
}

// The caller's thread stays in a local event loop while trabajo works on the other one. trabajo
// must not touch widgets nor let an exception out, since one leaving a std::thread ends the
// program; both callers turn bad_alloc into a state for this reason.
void CResultadosDlg::Corre(const std::function<void(const ProgresoPunteros&)>& trabajo) {
  // Cleared before the thread starts, or a cancel left from an earlier run would stop this one at
  // once.
  m_Ventana.m_bCancelar = false;
  m_Ventana.m_bBuscando = true;  // the main window refuses commands and stops us on Esc
  m_bCorriendo = true;
  m_pModelo->Reinicia(true);  // the results change on the other thread
  // Only the controls enabled now are noted, so the end does not enable one that was already off.
  std::vector<QWidget*> apagados;
  for (int nId : {1081, 1082, 1083, 1084, 1015})
    if (auto* p = Control<QWidget>(this, nId); p && p->isEnabled()) {
      p->setEnabled(false);
      apagados.push_back(p);
    }
  m_pBarra->setValue(0);
  m_pCancelar->show();

  // The worker writes these and the timer reads them, so progress crosses threads without a lock
  // or a widget call. They are locals taken by reference, which holds because the thread is joined
  // before they go away.
  std::atomic<bool> bFin{false};
  std::atomic<int> nNivel{0}, nProgreso{0};
  std::atomic<std::uint64_t> qwCuenta{0};
  QEventLoop bucle;
  QTimer reloj;
  QObject::connect(&reloj, &QTimer::timeout, [&] {
    m_pBarra->setValue(nProgreso.load());
    m_pCuenta->setText(Cadena(nNivel.load() == 0 ? 556 : 533).arg(Numero(qwCuenta.load())));
    // The worker sets a flag instead of quitting the loop itself. If it ends before bucle.exec()
    // starts, the flag is still set at the first tick, so the end cannot be missed.
    if (bFin.load()) bucle.quit();
  });
  reloj.start(20);
  std::thread hilo([&] {
    trabajo([&](const AvancePunteros& avance) {
      nNivel = avance.nNivel;
      nProgreso = avance.nProgreso;
      qwCuenta = avance.qwCuenta;
    });
    bFin = true;
  });
  bucle.exec();
  hilo.join();
  reloj.stop();
  m_pBarra->setValue(100);
  m_pCancelar->hide();
  // Puts back the earlier state first; MuestraCuenta below then corrects the buttons that depend
  // on whether results remain.
  for (QWidget* p : apagados) p->setEnabled(true);
  m_bCorriendo = false;
  m_Ventana.m_bBuscando = false;
  m_pModelo->Reinicia();
  MuestraCuenta();
}

bool CResultadosDlg::PuedeReemplazar() {
  if (!m_bSinGuardar || m_Resultados.Vacio()) return true;
  QMessageBox caja(QMessageBox::Question, Cadena(521), Cadena(561),
                   QMessageBox::Yes | QMessageBox::No, this);
  caja.button(QMessageBox::Yes)->setText(Cadena(562));
  caja.button(QMessageBox::No)->setText(Cadena(563));
  // Enter and Escape both mean No, so a stray key keeps the unsaved results.
  caja.setDefaultButton(QMessageBox::No);
  caja.setEscapeButton(QMessageBox::No);
  return caja.exec() == QMessageBox::Yes;
}

// Scans into a separate set and swaps it in only when the scan kept something, so a cancelled or
// failed scan that gives nothing leaves the shown results as they were. Until the swap both sets
// exist in memory.
void CResultadosDlg::Escanea(const AjustesPunteros& ajustes, char cTipo) {
  // Asked before any work, so a refusal does not waste a scan.
  if (!PuedeReemplazar()) return;
  m_pTipo->setCurrentIndex(IndiceDeTipo(cTipo));
  const DWORD dwProceso = m_Ventana.m_dwProceso;
  std::vector<Mapeo> mapeos;
  std::unique_ptr<CProceso> pProceso =
      Servicios().OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, dwProceso);
  if (!pProceso || !MapeosDelObjetivo(dwProceso, mapeos)) {
    Avisa(Cadena(SinProceso(dwProceso)));
    return;
  }
  const std::vector<Modulo> modulos = ModulosDeMapeos(mapeos);
  PeticionPunteros peticion;
  peticion.ajustes = ajustes;
  peticion.nPresupuesto = Presupuesto();
  // The scan watches the flag that Corre clears, so it must be the main window's own and not a
  // copy.
  peticion.pCancelar = &m_Ventana.m_bCancelar;
  CResultadosPunteros nuevos;
  ResultadoPunteros resultado;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  Corre([&](const ProgresoPunteros& progreso) {
    try {
      resultado = EscaneaPunteros(*pProceso, modulos, mapeos, peticion, nuevos, progreso);
    } catch (const std::bad_alloc&) {
      resultado.eEstado = EstadoPunteros::SinMemoria;
    }
  });
  pProceso.reset();
  if (resultado.Guardados()) {
    m_Resultados = std::move(nuevos);
    m_bSinGuardar = true;
    m_strNombre = QString::fromStdString(TextoDireccion(ajustes.qwDestino));
    // Corre already reset the model and the count, but over the old results; both are needed again
    // after the move.
    m_pModelo->Reinicia();
    MuestraCuenta();
  }
  // Restored before a message can open, so the box does not appear under a busy cursor.
  QApplication::restoreOverrideCursor();
  const QString strMensaje = MensajeDeEstado(resultado, true);
  if (!strMensaje.isEmpty()) Avisa(strMensaje);
}

// Unlike Escanea, this filters m_Resultados in place, so there is no earlier set to return to and
// PuedeReemplazar is not asked.
void CResultadosDlg::OnReescanear() {
  if (m_Resultados.Vacio() || m_bCorriendo) return;
  const DWORD dwProceso = m_Ventana.m_dwProceso;
  if (dwProceso == 0) {
    Avisa(Cadena(548));
    return;
  }
  CReescaneoDlg dlg(this);
  dlg.m_dwProceso = dwProceso;
  dlg.m_cTipo = m_pModelo->GetTipo();
  if (dlg.exec() != QDialog::Accepted) return;
  std::vector<Modulo> modulos;
  std::unique_ptr<CProceso> pProceso = Servicios().OpenProcess(PROCESS_VM_READ, FALSE, dwProceso);
  if (!pProceso || !ModulosDelObjetivo(dwProceso, modulos)) {
    Avisa(Cadena(SinProceso(dwProceso)));
    return;
  }
  PeticionReescaneo peticion;
  peticion.criterio = dlg.m_Criterio;
  peticion.nPresupuesto = Presupuesto();
  peticion.pCancelar = &m_Ventana.m_bCancelar;
  // Taken now because the rescan changes the count it is later compared with.
  const std::uint64_t qwAntes = m_Resultados.GetCuenta();
  ResultadoPunteros resultado;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  Corre([&](const ProgresoPunteros& progreso) {
    try {
      resultado = m_Resultados.Reescanea(*pProceso, modulos, peticion, progreso);
    } catch (const std::bad_alloc&) {
      resultado.eEstado = EstadoPunteros::SinMemoria;
    }
  });
  pProceso.reset();
  QApplication::restoreOverrideCursor();
  // Set before the message is looked at: a rescan that ended early but kept results also leaves
  // them unsaved.
  if (resultado.Guardados()) m_bSinGuardar = true;
  const QString strMensaje = MensajeDeEstado(resultado, false);
  if (!strMensaje.isEmpty()) {
    Avisa(strMensaje);
    return;
  }
  // Appended to the text MuestraCuenta left at the end of Corre; the next call of MuestraCuenta
  // drops it. A rescan from 5000 chains to 12 passes 12 and then 5000.
  m_pCuenta->setText(m_pCuenta->text() + QStringLiteral("   ") +
                     Cadena(537).arg(Numero(m_Resultados.GetCuenta()), Numero(qwAntes)));
}

bool CResultadosDlg::Abre(const QString& strRuta) {
  CResultadosPunteros leidos;
  const FalloZmp eFallo = CargaZmp(strRuta.toStdString(), leidos);
  if (eFallo != FalloZmp::Ninguno) {
    Avisa(MensajeDeArchivo(eFallo, strRuta));
    return false;
  }
  // The file is read into leidos first, so a bad file costs neither the shown results nor a
  // question about them.
  if (!PuedeReemplazar()) return false;
  m_Resultados = std::move(leidos);
  m_bSinGuardar = false;
  // Only the last extension goes: "juego.v2.zmp" names the scan "juego.v2".
  m_strNombre = QFileInfo(strRuta).completeBaseName();
  m_pModelo->Reinicia();
  MuestraCuenta();
  return true;
}

bool CResultadosDlg::Guarda(const QString& strRuta) {
  const FalloZmp eFallo = GuardaZmp(strRuta.toStdString(), m_Resultados);
  if (eFallo != FalloZmp::Ninguno) {
    Avisa(MensajeDeArchivo(eFallo, strRuta));
    return false;
  }
  // Only a successful save gets here; after a failure the results still count as unsaved.
  m_bSinGuardar = false;
  m_strNombre = QFileInfo(strRuta).completeBaseName();
  return true;
}

void CResultadosDlg::OnAbrir() {
  if (m_bCorriendo) return;
  const QString strRuta = PideArchivoZmp(this, false);
  if (!strRuta.isEmpty()) Abre(strRuta);
}

void CResultadosDlg::OnGuardar() {
  if (m_bCorriendo || m_Resultados.Vacio()) return;
  const QString strRuta = PideArchivoZmp(this, true);
  if (!strRuta.isEmpty()) Guarda(strRuta);
}

void CResultadosDlg::OnAnadir() {
  if (m_bCorriendo) return;
  // The selection as ranges of rows: a selection of millions costs no list of them.
  std::vector<std::pair<int, int>> tramos;
  std::uint64_t qwFilas = 0;
  for (const QItemSelectionRange& tramo : m_pVista->selectionModel()->selection()) {
    tramos.emplace_back(tramo.top(), tramo.bottom());
    // Both ends belong to the range: rows 3 to 5 are 3 rows.
    qwFilas += static_cast<std::uint64_t>(tramo.bottom() - tramo.top() + 1);
  }
  // Sorted so rows are added in list order and nUltima can skip what an earlier range already
  // covered.
  std::sort(tramos.begin(), tramos.end());
  if (qwFilas == 0) return;
  // Rows are added while the table takes them; the rest are refused with a message.
  const auto nEnTabla = static_cast<std::uint64_t>(m_Ventana.m_Validas.GetCount());
  // The room left in the table, 0 when it is full or over, so the unsigned subtraction cannot
  // wrap.
  const std::uint64_t qwCaben =
      nEnTabla < static_cast<std::uint64_t>(kMaxFilas) ? kMaxFilas - nEnTabla : 0;
  if (qwCaben == 0) {
    Avisa(Cadena(559).arg(Numero(qwFilas), Numero(kMaxFilas)));
    return;
  }
  std::uint64_t qwAnadidas = 0;
  bool bLlena = false;
  const std::string strDescripcion = Cadena(555).arg(m_strNombre).toStdString();
  const char cTipo = m_pModelo->GetTipo();
  const std::vector<ModuloPunteros>& modulos = m_Resultados.GetModulos();
  bool bRepetida = false;
  bool bPendiente = false;
  int nUltima = -1;
  for (const auto& [nDesde, nHasta] : tramos) {
    // Pages straight from the results: nothing is resolved on the way.
    for (int nFila = std::max(nDesde, nUltima + 1); nFila <= nHasta && !bLlena;) {
      // At most 4096 chains are held at a time: 10000 rows come as 4096, 4096 and 1808.
      const int nPagina = std::min(nHasta - nFila + 1, 4096);
      const std::vector<CadenaPunteros> cadenas =
          m_Resultados.Pagina(static_cast<std::uint64_t>(nFila), static_cast<std::size_t>(nPagina));
      nFila += nPagina;
      nUltima = nFila - 1;
      for (const CadenaPunteros& cadena : cadenas) {
        // Tested before the room left, so a chain already in the table takes no place and never
        // marks it full. Rows added earlier in this loop are found too.
        if (m_Ventana.m_Validas.BuscaMisma(&cadena.forma, false, 0) != nullptr) {
          bRepetida = true;
          continue;
        }
        // Full only when one more new chain finds no place; a selection that fits exactly gives no
        // message.
        if (qwAnadidas == qwCaben) {
          bLlena = true;
          break;
        }
        ++qwAnadidas;
        // Made with address 0, since the row is defined by the form set next and not by a fixed
        // address.
        auto* pDireccion = new CDireccion(0, cTipo, strDescripcion, 0);
        pDireccion->SetForma(cadena.forma);
        const auto itModulo = std::find_if(
            modulos.begin(), modulos.end(),
            [&](const ModuloPunteros& m) { return m.strNombre == cadena.forma.strModulo; });
        if (itModulo != modulos.end()) pDireccion->SetTamanoModulo(itModulo->qwTamano);
        m_Ventana.m_Validas.AddTail(pDireccion);
        bPendiente = true;
      }
    }
  }
  // Once for all the rows, not once per row.
  if (bPendiente) m_Ventana.ActualizaValidas();
  if (bLlena) Avisa(Cadena(560).arg(Numero(kMaxFilas), Numero(qwAnadidas), Numero(qwFilas)));
  if (bRepetida) {
    m_Ventana.m_strMensaje = Cadena(111);
    MuestraMensaje(this, m_Ventana.m_strMensaje);
  }
}

void CResultadosDlg::keyPressEvent(QKeyEvent* pEvento) {
  // Escape would otherwise go to QDialog, which rejects the dialog.
  if (m_bCorriendo && pEvento->key() == Qt::Key_Escape) {
    m_Ventana.CancelaBusqueda();
    return;
  }
  QDialog::keyPressEvent(pEvento);
}

void CResultadosDlg::closeEvent(QCloseEvent* pEvento) {
  // The scan's thread works on this window: it is stopped, not left behind.
  if (m_bCorriendo) {
    m_Ventana.CancelaBusqueda();
    // The close is refused, not postponed: Corre is still on the stack waiting for its thread, so
    // the user closes again once it has ended.
    pEvento->ignore();
    return;
  }
  QDialog::closeEvent(pEvento);
}

// Covers the ways of dismissing a dialog that do not pass through closeEvent, with the same rule:
// a running scan is cancelled and the window stays.
void CResultadosDlg::reject() {
  if (m_bCorriendo) {
    m_Ventana.CancelaBusqueda();
    return;
  }
  QDialog::reject();
}
