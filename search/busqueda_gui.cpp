// The search commands of the main window: first search, next search, the found-address
// list and moving its selected addresses into the table.
#include "search/busqueda_gui.h"

#include <QApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "model/forma_direccion.h"
#include "model/valor.h"
#include "process/objetivo.h"
#include "process/services.h"
#include "search/busqueda.h"
#include "search/dato_dlg.h"
#include "search/lista_encontradas.h"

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

}  // namespace

void CZelmorinDlg::OnPrimera() {
  const RangoBusqueda rango = RangoDeModo(m_nModoBusqueda, m_strProceso.toStdString());

  CDatoDlg dlg(this);
  if (!PideValor(*this, TRUE, dlg)) return;

  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_ListaEncontradas->clear();
  m_Encontradas.BorraTodas();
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
  peticion.criterio.eForma = dlg.m_eForma;
  peticion.criterio.cTipo = m_cTipo;
  peticion.criterio.nTamano = m_nTamano;
  peticion.criterio.bInvertir = m_bInvertir;
  std::memcpy(peticion.criterio.valor, dlg.m_eForma == Forma::Numero ? m_Valor : dlg.m_N,
              sizeof peticion.criterio.valor);
  peticion.rango = rango;
  if (g_nPresupuestoCandidatos != 0) peticion.nPresupuesto = g_nPresupuestoCandidatos;
  const ResultadoBusqueda resultado = PrimeraBusqueda(
      *pProceso, peticion, m_Encontradas, [this](int nProgreso, std::size_t nCandidatos) {
        m_Progreso->setValue(nProgreso);
        m_Progreso->repaint();
        MuestraContador(nCandidatos);
      });
  m_Progreso->setValue(100);
  pProceso.reset();
  MuestraContador();
  QApplication::restoreOverrideCursor();

  if (resultado.eEstado == EstadoBusqueda::SinMemoria) {
    m_strMensaje = Cadena(136);
    m_strMensaje.replace(QStringLiteral("%08X"),
                         QString::fromStdString(TextoDireccion(resultado.qwParada)));
    m_strTitulo = Cadena(107);
    MuestraMensaje(this, m_strMensaje, m_strTitulo);
  }

  ListaOAvisa(*this);
}

void CZelmorinDlg::OnSiguientes() {
  CDatoDlg dlg(this);
  if (!PideValor(*this, FALSE, dlg)) return;

  QApplication::setOverrideCursor(Qt::WaitCursor);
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
    return;
  }

  // The value typed, or what a form keeps (N of a step by N, the ends of A..B or ~N).
  PeticionBusqueda peticion;
  peticion.criterio.eForma = dlg.m_eForma;
  peticion.criterio.cTipo = m_cTipo;
  peticion.criterio.nTamano = m_nTamano;
  peticion.criterio.bInvertir = m_bInvertir;
  std::memcpy(peticion.criterio.valor, dlg.m_eForma == Forma::Numero ? m_Valor : dlg.m_N,
              sizeof peticion.criterio.valor);
  const ResultadoBusqueda resultado = SiguienteBusqueda(
      *pProceso, peticion, m_Encontradas,
      [this, nTope](std::size_t nHechos, std::size_t nSupervivientes) {
        m_Progreso->setValue(static_cast<int>(std::min(nHechos, static_cast<std::size_t>(nTope))));
        m_Progreso->repaint();
        MuestraContador(nSupervivientes);
      });
  // No handle is held while a message box runs.
  pProceso.reset();
  MuestraContador();
  QApplication::restoreOverrideCursor();

  if (resultado.eEstado == EstadoBusqueda::SinMemoria) {
    m_strMensaje = Cadena(200);
    m_strTitulo = Cadena(107);
    MuestraMensaje(this, m_strMensaje, m_strTitulo);
  }

  ListaOAvisa(*this);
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
