// The search commands of the main window: first search, next search, the found-address
// list and moving its selected addresses into the table.
#include "search/busqueda_gui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "model/forma_direccion.h"
#include "model/texto_bytes.h"
#include "model/valor.h"
#include "process/objetivo.h"
#include "process/services.h"
#include "search/busqueda.h"
#include "search/dato_dlg.h"
#include "search/lista_encontradas.h"
#include "viewer/visor_gui.h"

std::size_t g_nPresupuestoCandidatos = 0;

namespace {

// What an item of list 1007 keeps besides its text: the address, and for an address in a
// module that module's name (bytes, as the file is named), base and size.
constexpr int kRolEncontrada = Qt::UserRole;
constexpr int kRolModulo = Qt::UserRole + 1;
constexpr int kRolBaseModulo = Qt::UserRole + 2;
constexpr int kRolTamanoModulo = Qt::UserRole + 3;

// Runs the value dialog on the window's type, flag and value buffer; true after OK.
bool PideValor(CZelmorinDlg& ventana, BOOL bCambiarTipo, CDatoDlg& dlg) {
  dlg.m_bCambiarTipo = bCambiarTipo;
  dlg.m_eFormas = bCambiarTipo ? CDatoDlg::Formas::Primera : CDatoDlg::Formas::Siguiente;
  dlg.m_nTamano = ventana.m_nTamano;
  dlg.m_cTipo = ventana.m_cTipo;
  dlg.m_bInvertir = ventana.m_bInvertir;
  dlg.m_pValor = ventana.m_Valor;
  return dlg.exec() == QDialog::Accepted;
}

// Lists the candidates while they are fewer than the limit; otherwise warns (string 106)
// and leaves the list empty.
void ListaOAvisa(CZelmorinDlg& ventana) {
  const int nMax = ventana.m_nMaxDirecciones;
  if (nMax > 0 && ventana.m_Encontradas.GetCuenta() < static_cast<std::size_t>(nMax)) {
    ventana.MuestraEncontradas();
    return;
  }
  ventana.m_strMensaje = Cadena(106);
  ventana.m_strTitulo = Cadena(107);
  MuestraMensaje(&ventana, ventana.m_strMensaje, ventana.m_strTitulo);
}

// A message of string nId with the caption "Warning".
void Avisa(CZelmorinDlg& ventana, int nId, const QString& strArgumento = {}) {
  ventana.m_strMensaje = Cadena(nId);
  if (!strArgumento.isEmpty()) ventana.m_strMensaje = ventana.m_strMensaje.arg(strArgumento);
  ventana.m_strTitulo = Cadena(107);
  MuestraMensaje(&ventana, ventana.m_strMensaje, ventana.m_strTitulo);
}

// Once per window: the page map could not be read, so the search read every page.
void AvisaSinMapa(CZelmorinDlg& ventana, const ResultadoBusqueda& resultado) {
  if (!resultado.bSinMapaPaginas || ventana.m_bAvisoMapa) return;
  ventana.m_bAvisoMapa = true;
  Avisa(ventana, 440);
}

// Once per window, without stopping the user: the system keeps no clean marks, so next
// searches over a copy read all of it. The progress bar's tip says so.
void AvisaSinMarcas(CZelmorinDlg& ventana, const ResultadoBusqueda& resultado) {
  if (!resultado.bSinMarcasLimpias || ventana.m_bAvisoMarcas) return;
  ventana.m_bAvisoMarcas = true;
  ventana.m_Progreso->setToolTip(Cadena(660));
  ventana.m_Progreso->setStatusTip(Cadena(660));
}

// Whether the chosen process has ended: it is no longer among the running ones (one that
// only refuses to be opened is still there).
bool ProcesoTerminado(DWORD dwProceso) {
  std::vector<EntradaProceso> procesos;
  if (!Servicios().CreaInstantanea(procesos)) return false;
  return std::none_of(procesos.begin(), procesos.end(), [dwProceso](const EntradaProceso& e) {
    return e.th32ProcessID == dwProceso;
  });
}

// Bytes as a number of MiB, rounded up or down.
QString MiB(QWORD qwBytes, bool bArriba) {
  constexpr QWORD kMiB = 1024 * 1024;
  return QString::number(qwBytes / kMiB + (bArriba && qwBytes % kMiB != 0 ? 1 : 0));
}

std::size_t Presupuesto() {
  return g_nPresupuestoCandidatos != 0 ? g_nPresupuestoCandidatos : PresupuestoPorDefecto();
}

// The search's progress, passed from its thread to the window's: the bar's position (-1:
// none) and the count so far, painted at once.
class CAvance {
 public:
  // bCadaUno: every report is shown, in order (a first search reports once per region);
  // otherwise at most one waits at a time, and it shows the latest.
  CAvance(CZelmorinDlg& ventana, bool bCadaUno) : m_Ventana(ventana), m_bCadaUno(bCadaUno) {}

  // On the search's thread.
  void Pon(int nBarra, std::size_t nCuenta) {
    if (m_bCadaUno) {
      QMetaObject::invokeMethod(
          &m_Receptor, [this, nBarra, nCuenta] { Muestra(nBarra, nCuenta); }, Qt::QueuedConnection);
      return;
    }
    m_nBarra = nBarra;
    m_nCuenta = nCuenta;
    if (m_bPendiente.exchange(true)) return;
    QMetaObject::invokeMethod(
        &m_Receptor,
        [this] {
          m_bPendiente = false;
          Muestra(m_nBarra.load(), m_nCuenta.load());
        },
        Qt::QueuedConnection);
  }

  // On the window's thread, once the search's thread has ended: shows what still waits.
  void Termina() { QCoreApplication::sendPostedEvents(&m_Receptor, QEvent::MetaCall); }

 private:
  void Muestra(int nBarra, std::size_t nCuenta) {
    if (nBarra >= 0) {
      m_Ventana.m_Progreso->setValue(nBarra);
      m_Ventana.m_Progreso->repaint();
    }
    m_Ventana.MuestraContador(nCuenta);
  }

  CZelmorinDlg& m_Ventana;
  const bool m_bCadaUno;
  QObject m_Receptor;  // of the window's thread: the reports run there
  std::atomic<bool> m_bPendiente{false};
  std::atomic<int> m_nBarra{-1};
  std::atomic<std::size_t> m_nCuenta{0};
};

// Controls that start commands, off while a search runs; the table stays on.
constexpr int kOrdenes[] = {1000, 1004, 1005, 1007, 1030, 1031, 1036, 1037, 1038, 1041, 1046};
// The Cancel button, shown beside the bar once a search has run this long.
constexpr int kIdCancelar = 1061;
constexpr int kMsCancelar = 200;

QPushButton* BotonCancelar(CZelmorinDlg& ventana) {
  auto* pBoton = ventana.findChild<QPushButton*>(QString::number(kIdCancelar));
  if (pBoton) return pBoton;
  pBoton = new QPushButton(Cadena(424), &ventana);
  pBoton->setObjectName(QString::number(kIdCancelar));
  pBoton->setToolTip(Cadena(429));
  pBoton->setAutoDefault(false);
  pBoton->hide();
  QObject::connect(pBoton, &QPushButton::clicked, &ventana,
                   [&ventana] { ventana.CancelaBusqueda(); });
  return pBoton;
}

// Runs trabajo on a thread of its own and returns once it has ended. Meanwhile the window
// answers: it repaints, its timers run, the bar and the label follow avance, and Esc or the
// Cancel button set m_bCancelar. Commands wait: their controls are off, and EjecutaComando
// refuses the others as busy.
void Corre(CZelmorinDlg& ventana, CAvance& avance, const std::function<void()>& trabajo) {
  ventana.m_bCancelar = false;
  ventana.m_bBuscando = true;
  std::vector<QWidget*> apagados;
  for (int nId : kOrdenes)
    if (auto* p = Control<QWidget>(&ventana, nId); p && p->isEnabled()) {
      p->setEnabled(false);
      apagados.push_back(p);
    }
  QPushButton* pCancelar = BotonCancelar(ventana);

  std::atomic<bool> bFin{false};
  QEventLoop bucle;
  QTimer reloj;
  QElapsedTimer tiempo;
  tiempo.start();
  QObject::connect(&reloj, &QTimer::timeout, [&] {
    if (bFin.load()) {
      bucle.quit();
      return;
    }
    if (pCancelar->isHidden() && tiempo.elapsed() >= kMsCancelar) {
      // The window places it beside the bar, now and whenever it is resized.
      pCancelar->show();
      ventana.ColocaControles();
      pCancelar->raise();
    }
  });
  reloj.start(20);
  std::thread hilo([&] {
    trabajo();
    bFin = true;
  });
  bucle.exec();
  hilo.join();
  reloj.stop();
  avance.Termina();
  pCancelar->hide();
  ventana.ColocaControles();
  for (QWidget* p : apagados) p->setEnabled(true);
  ventana.m_bBuscando = false;
  ventana.m_FinBusqueda.start();
}

// The criterion typed into the value dialog for the window's type: the value typed, or what
// a form keeps (N of a step by N, the ends of A..B or ~N).
Criterio CriterioTecleado(const CDatoDlg& dlg, char cTipo, int nTamano, BOOL bInvertir,
                          const BYTE* pValor) {
  Criterio criterio;
  criterio.eForma = dlg.m_eForma;
  criterio.cTipo = cTipo;
  criterio.nTamano = nTamano;
  criterio.bInvertir = bInvertir;
  std::memcpy(criterio.valor, dlg.m_eForma == Forma::Numero ? pValor : dlg.m_N,
              sizeof criterio.valor);
  return criterio;
}

}  // namespace

void CZelmorinDlg::CancelaBusqueda() {
  if (m_bBuscando) m_bCancelar = true;
}

bool CZelmorinDlg::CierraTrasBusqueda() {
  if (!m_nCierre) return false;
  const int nResultado = *m_nCierre;
  m_nCierre.reset();
  done(nResultado);
  return true;
}

void CZelmorinDlg::OnPrimera() {
  const RangoBusqueda rango = RangoDeModo(m_nModoBusqueda, m_strProceso.toStdString());

  CDatoDlg dlg(this);
  if (!PideValor(*this, TRUE, dlg)) return;

  QApplication::setOverrideCursor(Qt::BusyCursor);
  m_ListaEncontradas->clear();
  m_Encontradas.BorraTodas();
  m_Historial.Vacia();  // a first search starts a new history
  MuestraContador();

  m_cTipo = dlg.m_cTipo;
  m_nTamano = dlg.m_nTamano;
  m_bInvertir = dlg.m_bInvertir;
  // The window keeps the value as typed; the engine reverses it for the search only.

  std::unique_ptr<CProceso> pProceso = Servicios().OpenProcess(
      PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, m_dwProceso);
  if (!pProceso) {
    QApplication::restoreOverrideCursor();
    m_strMensaje = Cadena(109);
    m_strTitulo = Cadena(108);
    MuestraMensaje(this, m_strMensaje, m_strTitulo);
    return;
  }

  m_Progreso->setRange(0, 100);
  PeticionBusqueda peticion;
  peticion.criterio = CriterioTecleado(dlg, m_cTipo, m_nTamano, m_bInvertir, m_Valor);
  peticion.criterio.pLargo = dlg.m_pLargo;  // a text or bytes: the pattern typed
  peticion.rango = rango;
  peticion.nPresupuesto = Presupuesto();
  peticion.pCancelar = &m_bCancelar;
  ResultadoBusqueda resultado;
  CAvance avance(*this, true);
  Corre(*this, avance, [&] {
    resultado = PrimeraBusqueda(
        *pProceso, peticion, m_Encontradas,
        [&avance](int nProgreso, std::size_t nCandidatos) { avance.Pon(nProgreso, nCandidatos); });
  });
  // A target that ended meanwhile leaves no addresses: what was found before its end is
  // no result of the search.
  const bool bTermino = resultado.eEstado != EstadoBusqueda::Cancelada &&
                        resultado.eEstado != EstadoBusqueda::NoCabe && pProceso->Termino();
  pProceso.reset();
  if (bTermino) m_Encontradas.BorraTodas();
  // Nothing was searched when the copy did not fit.
  m_Progreso->setValue(resultado.eEstado == EstadoBusqueda::NoCabe ? 0 : 100);
  MuestraContador();
  QApplication::restoreOverrideCursor();
  if (CierraTrasBusqueda()) return;

  if (resultado.eEstado == EstadoBusqueda::Cancelada) {
    Avisa(*this, 422);
    return;
  }
  if (resultado.eEstado == EstadoBusqueda::NoCabe) {
    m_Encontradas.BorraTodas();
    MuestraContador();
    m_strMensaje =
        Cadena(481).arg(MiB(resultado.qwNecesarios, true)).arg(MiB(resultado.qwDisponibles, false));
    m_strTitulo = Cadena(107);
    MuestraMensaje(this, m_strMensaje, m_strTitulo);
    return;
  }
  if (bTermino) {
    Avisa(*this, 480);
    return;
  }
  if (resultado.eEstado == EstadoBusqueda::SinMemoria) {
    m_strMensaje = Cadena(136);
    m_strMensaje.replace(QStringLiteral("%08X"),
                         QString::fromStdString(TextoDireccion(resultado.qwParada)));
    m_strTitulo = Cadena(107);
    MuestraMensaje(this, m_strMensaje, m_strTitulo);
  }
  AvisaSinMapa(*this, resultado);
  AvisaSinMarcas(*this, resultado);

  ListaOAvisa(*this);
}

void CZelmorinDlg::OnSiguientes() {
  // The value before the dialog writes the new one: it goes with the candidates before.
  BYTE valorAntes[sizeof m_Valor];
  std::memcpy(valorAntes, m_Valor, sizeof m_Valor);
  CDatoDlg dlg(this);
  if (!PideValor(*this, FALSE, dlg)) return;

  QApplication::setOverrideCursor(Qt::BusyCursor);
  m_ListaEncontradas->clear();
  // The range's upper end is 16 bits wide. A position past it stays at the end, as the
  // platform's bar did; an empty range is shown as an empty bar (Qt would show a busy one).
  const int nTope = static_cast<int>(m_Encontradas.GetCuenta() % 65536);
  m_Progreso->setValue(0);
  m_Progreso->setRange(0, std::max(nTope, 1));
  m_Progreso->setValue(0);
  MuestraContador(0);

  std::unique_ptr<CProceso> pProceso =
      Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, m_dwProceso);
  if (!pProceso) {
    QApplication::restoreOverrideCursor();
    // A process that cannot be opened ends the search silently, as designed; one that has
    // ended is said to have, and the candidates stay, shown again.
    if (m_dwProceso == 0 || !ProcesoTerminado(m_dwProceso)) return;
    std::memcpy(m_Valor, valorAntes, sizeof m_Valor);
    MuestraContador();
    Avisa(*this, 420);
    ListaOAvisa(*this);
    return;
  }

  PeticionBusqueda peticion;
  peticion.criterio = CriterioTecleado(dlg, m_cTipo, m_nTamano, m_bInvertir, m_Valor);
  if (EsTipoLargo(m_cTipo)) {
    peticion.criterio.pLargo = dlg.m_pLargo;
    peticion.criterio.nTamano = dlg.m_pLargo ? dlg.m_nTamano : m_nTamano;
  }
  // The budget holds the candidates, their copy while the search may be stopped, and the
  // history: the oldest levels make room for the copy first.
  const std::size_t nPresupuesto = Presupuesto();
  const std::size_t nActual = m_Encontradas.GetBytes();
  const std::size_t nLibres = nPresupuesto - std::min(nPresupuesto, nActual);
  std::size_t nQuitados = m_Historial.HazSitio(nActual, nLibres);
  peticion.nPresupuesto = nLibres - std::min(nLibres, m_Historial.GetBytes());
  peticion.pCancelar = &m_bCancelar;
  ResultadoBusqueda resultado;
  CEncontradas anterior;
  CAvance avance(*this, false);
  Corre(*this, avance, [&] {
    resultado = SiguienteBusqueda(
        *pProceso, peticion, m_Encontradas,
        [&avance, nTope](std::size_t nHechos, std::size_t nSupervivientes) {
          avance.Pon(static_cast<int>(std::min(nHechos, static_cast<std::size_t>(nTope))),
                     nSupervivientes);
        },
        &anterior);
  });
  const bool bCancelo = m_bCancelar.load();
  // No handle is held while a message box runs.
  pProceso.reset();
  if (resultado.bAnterior) {
    const std::size_t nAhora = m_Encontradas.GetBytes();
    nQuitados += m_Historial.Guarda(std::move(anterior), valorAntes,
                                    nPresupuesto - std::min(nPresupuesto, nAhora));
  } else if (resultado.eEstado != EstadoBusqueda::Cancelada &&
             resultado.eEstado != EstadoBusqueda::Terminado) {
    // The candidates changed and the ones before are not kept: taking back an older level
    // would skip this search.
    nQuitados += m_Historial.GetNiveles();
    m_Historial.Vacia();
  }
  // A text or bytes typed anew may have another length: the candidates' is the one kept.
  if (EsTipoLargo(m_cTipo) && m_Encontradas.GetLargo() > 0)
    m_nTamano = static_cast<int>(m_Encontradas.GetLargo());
  MuestraContador();
  QApplication::restoreOverrideCursor();
  if (CierraTrasBusqueda()) return;

  switch (resultado.eEstado) {
    case EstadoBusqueda::Cancelada:
    case EstadoBusqueda::Terminado:
      std::memcpy(m_Valor, valorAntes, sizeof m_Valor);
      Avisa(*this, resultado.eEstado == EstadoBusqueda::Cancelada ? 423 : 420);
      break;
    case EstadoBusqueda::SinMemoria:
      Avisa(*this, 200);
      break;
    default:
      if (resultado.bTerminado)
        Avisa(*this, 421);
      else if (bCancelo)
        Avisa(*this, 428);
      break;
  }
  if (nQuitados > 0) Avisa(*this, 427, QString::number(m_Historial.GetNiveles()));
  AvisaSinMapa(*this, resultado);
  AvisaSinMarcas(*this, resultado);

  ListaOAvisa(*this);
}

void CZelmorinDlg::OnDeshacer() {
  if (!m_Historial.Deshace(m_Encontradas, m_Valor)) {
    Avisa(*this, 426);
    return;
  }
  m_ListaEncontradas->clear();
  MuestraContador();
  ListaOAvisa(*this);
}

void ConectaEncontradas(CZelmorinDlg* pVentana) {
  QListWidget* pLista = Control<QListWidget>(pVentana, 1007);
  pLista->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(pLista, &QListWidget::customContextMenuRequested, pVentana,
                   [pVentana, pLista](const QPoint& punto) {
                     QMenu menu(pVentana);
                     QAction* pDeshacer = menu.addAction(Cadena(425));
                     pDeshacer->setEnabled(!pVentana->m_Historial.IsEmpty());
                     // The pointer scan of the address under the pointer, or browse memory there.
                     const QListWidgetItem* pItem = pLista->itemAt(punto);
                     bool bDireccion = false;
                     const QWORD qwDireccion =
                         pItem ? pItem->data(kRolEncontrada).toULongLong(&bDireccion) : 0;
                     QAction* pPunteros = menu.addAction(Cadena(520));
                     pPunteros->setEnabled(bDireccion);
                     QAction* pMemoria = menu.addAction(Cadena(600));
                     pMemoria->setEnabled(bDireccion);
                     QAction* pElegida = menu.exec(pLista->viewport()->mapToGlobal(punto));
                     if (pElegida == pDeshacer) pVentana->EjecutaComando(1060);
                     if (pElegida == pPunteros && bDireccion)
                       pVentana->PunterosDe(QString::fromStdString(TextoDireccion(qwDireccion)));
                     if (pElegida == pMemoria && bDireccion && !pVentana->Ocupada())
                       AbreVisor(pVentana, qwDireccion, nullptr);
                   });
}

void CZelmorinDlg::MuestraEncontradas() {
  m_ListaEncontradas->clear();
  // The modules are read once per listing: each item tells where its address lay then.
  std::vector<Modulo> modulos;
  ModulosDelObjetivo(m_dwProceso, modulos);
  QStringList items;
  std::vector<const Modulo*> modulosDeItems;
  items.reserve(static_cast<qsizetype>(m_Encontradas.GetCuenta()));
  modulosDeItems.reserve(m_Encontradas.GetCuenta());
  std::vector<QWORD> direcciones;
  direcciones.reserve(m_Encontradas.GetCuenta());
  m_Encontradas.ParaCada([&](auto dwDireccion) {
    const QWORD qwDireccion = dwDireccion;
    const Modulo* pModulo = ModuloDeOrdenados(modulos, qwDireccion);
    items.append(QString::fromStdString(TextoEncontrada(qwDireccion, pModulo)));
    direcciones.push_back(qwDireccion);
    modulosDeItems.push_back(pModulo);
  });
  m_ListaEncontradas->addItems(items);
  for (int i = 0; i < m_ListaEncontradas->count(); ++i) {
    QListWidgetItem* pItem = m_ListaEncontradas->item(i);
    const auto k = static_cast<std::size_t>(i);
    pItem->setData(kRolEncontrada, QVariant::fromValue<qulonglong>(direcciones[k]));
    if (const Modulo* pModulo = modulosDeItems[k]) {
      // The list is narrow: the whole text shows on hovering too.
      pItem->setToolTip(pItem->text());
      pItem->setData(kRolModulo, QByteArray::fromStdString(pModulo->strNombre));
      pItem->setData(kRolBaseModulo, QVariant::fromValue<qulonglong>(pModulo->qwBase));
      pItem->setData(kRolTamanoModulo, QVariant::fromValue<qulonglong>(pModulo->qwTamano));
    }
  }
}

void CZelmorinDlg::OnAnadir() {
  // The table is rebuilt before any message box can dispatch the timers, and at the end;
  // rebuilding after every single record would show nothing more.
  bool bPendiente = false;
  for (int i = 0; i < m_ListaEncontradas->count(); ++i) {
    const QListWidgetItem* pItem = m_ListaEncontradas->item(i);
    if (!pItem->isSelected()) continue;
    bool bDireccion = false;
    const QWORD qwDireccion = pItem->data(kRolEncontrada).toULongLong(&bDireccion);
    if (!bDireccion) continue;
    // An address in a module stays relative to it, so that the row outlives the run.
    const QByteArray modulo = pItem->data(kRolModulo).toByteArray();
    FormaDireccion forma;
    if (!modulo.isEmpty()) {
      forma.strModulo = modulo.toStdString();
      forma.qwBase = qwDireccion - pItem->data(kRolBaseModulo).toULongLong();
    }
    const bool bForma = !forma.EsAbsoluta();
    if (m_Validas.BuscaMisma(bForma ? &forma : nullptr, true, qwDireccion) != nullptr) {
      if (bPendiente) ActualizaValidas();
      bPendiente = false;
      m_strMensaje = Cadena(111);
      MuestraMensaje(this, m_strMensaje);
      continue;
    }
    auto* pDireccion = new CDireccion(qwDireccion, m_cTipo, "Descripcion", m_bInvertir);
    // A text or bytes row is as long as the candidates (taken from the store: Undo may
    // have brought back candidates of another length).
    if (EsTipoLargo(m_cTipo)) pDireccion->SetLargo(static_cast<int>(m_Encontradas.GetLargo()));
    pDireccion->SetHallada(true);  // not typed by the user: its freeze stays where the game writes
    if (bForma) {
      pDireccion->SetForma(forma);
      pDireccion->SetResuelta(qwDireccion);
      pDireccion->SetTamanoModulo(pItem->data(kRolTamanoModulo).toULongLong());
    }
    m_Validas.AddTail(pDireccion);
    bPendiente = true;
  }
  if (bPendiente) ActualizaValidas();
}

void CZelmorinDlg::OnDblclkEncontradas() { OnAnadir(); }
