// Handlers of the valid-address table: the rebuild, timers, freeze toggle, the list's
// notifications, value editing, manual entry, delete and offset.
#include "table/tabla_gui.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "model/texto_bytes.h"
#include "model/valor.h"
#include "process/objetivo.h"
#include "search/dato_dlg.h"
#include "search/largo_tecleado.h"
#include "table/direccion_dlg.h"
#include "table/entrada_direccion.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"
#include "table/offset_dlg.h"
#include "table/tabla.h"
#include "viewer/visor_gui.h"

namespace {

// The value dialog as the table uses it: a text that holds no number of the row's type is
// refused with a message and the dialog stays open, so nothing is written.
class CValorDlg : public CDatoDlg {
 public:
  using CDatoDlg::CDatoDlg;

 protected:
  void accept() override {
    // A text or bytes is checked by the dialog itself, against the row's length.
    if (EsTipoLargo(m_cTipo)) {
      CDatoDlg::accept();
      return;
    }
    const QString strTexto = Control<QLineEdit>(this, 1006)->text();
    const int nBase = Control<QComboBox>(this, 1019)->currentIndex();
    BYTE prueba[kTamanoBuffer] = {};
    if (!InterpretaValor(strTexto.toStdString(), m_cTipo, nBase, prueba)) {
      QString strMensaje = Cadena(151);
      strMensaje.replace(QStringLiteral("%s"), strTexto);
      MuestraMensaje(this, strMensaje);
      return;
    }
    CDatoDlg::accept();
  }
};

// The message a text or bytes typed into a row's value cell gets (0: none): it must read
// as the row's type and be no longer than the row, which over the limit it is not either.
int ErrorDeLargo(const std::string& strTexto, const CDireccion& direccion) {
  PatronLargo patron;
  const int nError = LeeLargoTecleado(strTexto, direccion.GetTipo(), false, false,
                                      static_cast<std::size_t>(direccion.GetTamano()), patron);
  return nError == 571 ? 576 : nError;
}

QTreeWidgetItem* PrimeraSeleccionada(QTreeWidget* pLista) {
  for (int i = 0; i < pLista->topLevelItemCount(); ++i) {
    QTreeWidgetItem* pFila = pLista->topLevelItem(i);
    if (pFila->isSelected()) return pFila;
  }
  return nullptr;
}

// Records of the selected rows, in row order.
std::vector<CDireccion*> Seleccionadas(QTreeWidget* pLista) {
  std::vector<CDireccion*> registros;
  for (int i = 0; i < pLista->topLevelItemCount(); ++i) {
    QTreeWidgetItem* pFila = pLista->topLevelItem(i);
    if (!pFila->isSelected()) continue;
    if (CDireccion* pDireccion = DireccionDeFila(pFila)) registros.push_back(pDireccion);
  }
  return registros;
}

// A row whose writes are guarded and whose value lies where the target cannot write now
// (the edit is refused); its message in strMensaje.
bool EdicionRehusada(DWORD dwProceso, CDireccion& direccion, QString& strMensaje) {
  if (!direccion.GetEscrituraGuardada() || !direccion.GetResuelta() || dwProceso == 0) return false;
  if (direccion.EscribiblePorElObjetivo(dwProceso) || !direccion.GetNoEscribible()) return false;
  strMensaje = Cadena(482).arg(QString::fromStdString(TextoDeFila(direccion)));
  return true;
}

bool EstaEn(const CDirecciones& lista, const CDireccion* pDireccion) {
  return std::find(lista.begin(), lista.end(), pDireccion) != lista.end();
}

// The widest Address text past 8 digits (a form, or an address above 4 GiB); empty when
// every row fits the column's first width.
QString TextoMasAncho(const std::vector<CDireccion*>& registros) {
  std::string strAncha;
  for (const CDireccion* pDireccion : registros) {
    if (pDireccion->GetForma() == nullptr && pDireccion->GetDireccion() <= 0xFFFFFFFFull) continue;
    std::string strTexto = TextoDeFila(*pDireccion);
    if (strTexto.size() > 8 && strTexto.size() > strAncha.size()) strAncha = std::move(strTexto);
  }
  return QString::fromStdString(strAncha);
}

}  // namespace

QString Hex8(DWORD dwNumero) {
  static constexpr char kDigitos[] = "0123456789ABCDEF";
  QChar texto[8];
  for (int i = 7; i >= 0; --i, dwNumero >>= 4) texto[i] = QLatin1Char(kDigitos[dwNumero & 0xF]);
  return QString(texto, 8);
}

QString TextoDeFilaEn(const CZelmorinDlg* pVentana, const QPoint& puntoGlobal) {
  const CListaDirecciones* pLista = pVentana->m_ListaValidas;
  const QPoint punto = pLista->viewport()->mapFromGlobal(puntoGlobal);
  if (!pLista->viewport()->rect().contains(punto)) return {};
  const CDireccion* pDireccion = DireccionDeFila(pLista->itemAt(punto));
  return pDireccion ? QString::fromStdString(TextoDeFila(*pDireccion)) : QString();
}

void ConectaTabla(CZelmorinDlg* pVentana) {
  CListaDirecciones* pLista = pVentana->m_ListaValidas;
  QObject::connect(
      pLista, &CListaDirecciones::Pulsada, pVentana,
      [pVentana](const QPoint&, bool bEnImagen) { pVentana->OnClickValidas(bEnImagen); });
  QObject::connect(pLista, &CListaDirecciones::FinEdicion, pVentana,
                   &CZelmorinDlg::OnEndLabelEditValidas);
  QObject::connect(pLista, &CListaDirecciones::ColumnaPulsada, pVentana,
                   &CZelmorinDlg::OnColumnClickValidas);
  QObject::connect(pLista, &CListaDirecciones::DobleClic, pVentana, &CZelmorinDlg::OnDblclkValidas);
  // Context menu: browse memory at the row under the pointer, or scan for its pointers.
  pLista->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(pLista, &QWidget::customContextMenuRequested, pVentana,
                   [pVentana, pLista](const QPoint& punto) {
                     QTreeWidgetItem* pFila = pLista->itemAt(punto);
                     const CDireccion* pDireccion = DireccionDeFila(pFila);
                     QMenu menu(pVentana);
                     QAction* pMemoria = menu.addAction(Cadena(600));
                     pMemoria->setEnabled(pDireccion != nullptr);
                     QAction* pPunteros = menu.addAction(Cadena(520));
                     pPunteros->setEnabled(pDireccion != nullptr);
                     const QString strFila =
                         pDireccion ? QString::fromStdString(TextoDeFila(*pDireccion)) : QString();
                     QAction* pElegida = menu.exec(pLista->viewport()->mapToGlobal(punto));
                     if (pElegida == pPunteros) {
                       if (!pVentana->Ocupada()) pVentana->PunterosDe(strFila);
                       return;
                     }
                     if (pElegida != pMemoria) return;
                     // The menu's loop ran other messages: the row may have gone meanwhile.
                     if (pDireccion == nullptr || !EstaEn(pVentana->m_Validas, pDireccion) ||
                         pVentana->Ocupada())
                       return;
                     AbreVisorDeFila(pVentana, *pDireccion);
                   });
}

bool RehaceTabla(CZelmorinDlg* pVentana) {
  CListaDirecciones* pLista = pVentana->m_ListaValidas;
  pLista->FijaImagenes(pVentana->m_ImageList[0], pVentana->m_ImageList[1]);
  QList<QTreeWidgetItem*> filas;
  QString strAncha;
  bool bHechas = false;
  try {
    std::vector<CDireccion*> registros(pVentana->m_Validas.begin(), pVentana->m_Validas.end());
    filas.reserve(static_cast<qsizetype>(registros.size()));
    for (CDireccion* pDireccion : registros) filas.append(new CFilaValida(pDireccion));
    // Every row with a form is resolved again: the rows may come from a file or another run.
    std::vector<CDireccion*> conForma;
    std::vector<CFilaValida*> filasForma;
    for (std::size_t i = 0; i < registros.size(); ++i) {
      if (registros[i]->GetForma() == nullptr) continue;
      conForma.push_back(registros[i]);
      filasForma.push_back(static_cast<CFilaValida*>(filas[static_cast<qsizetype>(i)]));
    }
    std::vector<BYTE> valores;
    std::vector<unsigned char> leidos;
    std::vector<EstadoForma> estados;
    std::function<void(CProceso&)> antes;
    if (!conForma.empty()) {
      antes = [&](CProceso& proceso) {
        pVentana->m_Resolutor.Resuelve(proceso, pVentana->m_dwProceso, conForma, estados);
        for (std::size_t k = 0; k < filasForma.size(); ++k) filasForma[k]->SetEstado(estados[k]);
      };
    }
    const std::size_t nPaso =
        LeeValores(pVentana->m_dwProceso, registros, valores, leidos, antes).nPaso;
    for (std::size_t i = 0; i < registros.size(); ++i) {
      static_cast<CFilaValida*>(filas[static_cast<qsizetype>(i)])
          ->MuestraValor(leidos[i] != 0, &valores[i * nPaso]);
    }
    strAncha = TextoMasAncho(registros);
    bHechas = true;
  } catch (const std::bad_alloc&) {
    qDeleteAll(filas);
    filas.clear();
  }
  // One repaint after the fill, not one per step of it.
  pLista->setUpdatesEnabled(false);
  pLista->clear();
  if (bHechas) {
    try {
      pLista->addTopLevelItems(filas);
    } catch (const std::bad_alloc&) {
      for (QTreeWidgetItem* pFila : filas) {
        if (pFila->treeWidget() == nullptr) delete pFila;
      }
      pLista->clear();
      bHechas = false;
    }
  }
  // A wide row widens the Address column to show it whole.
  if (bHechas && !strAncha.isEmpty()) {
    const int nAncho = pLista->fontMetrics().horizontalAdvance(strAncha) + 32;
    if (nAncho > pLista->header()->sectionSize(1)) pLista->header()->resizeSection(1, nAncho);
  }
  pLista->setUpdatesEnabled(true);
  return bHechas;
}

void CZelmorinDlg::ActualizaValidas() {
  if (RehaceTabla(this)) return;
  // The records stay; the table shows none of them until a rebuild has the memory.
  m_strMensaje = Cadena(230);
  MuestraMensaje(this, m_strMensaje);
}

void CZelmorinDlg::EscribeCongeladas() {
  EscribeCongeladasLote(m_dwProceso, m_Validas, &m_Resolutor);
}

void CZelmorinDlg::RefrescaValores() {
  if (m_dwProceso == 0) return;
  // Kept from tick to tick: a tick allocates nothing once they have grown.
  static std::vector<CFilaValida*> filas;
  static std::vector<CDireccion*> registros;
  static std::vector<BYTE> valores;
  static std::vector<unsigned char> leidos;
  // Rows whose forms this tick resolves: chains, and forms not resolved yet.
  static std::vector<CFilaValida*> filasForma;
  static std::vector<CDireccion*> pendientes;
  static std::vector<EstadoForma> estados;
  filas.clear();
  registros.clear();
  filasForma.clear();
  pendientes.clear();
  const int nFilas = m_ListaValidas->topLevelItemCount();
  for (int i = 0; i < nFilas; ++i) {
    QTreeWidgetItem* pFila = m_ListaValidas->topLevelItem(i);
    if (pFila->type() != CFilaValida::kTipo) continue;
    auto* pValida = static_cast<CFilaValida*>(pFila);
    filas.push_back(pValida);
    registros.push_back(pValida->m_pDireccion);
    if (CResolutor::PideResolver(*pValida->m_pDireccion)) {
      filasForma.push_back(pValida);
      pendientes.push_back(pValida->m_pDireccion);
    }
  }
  std::function<void(CProceso&)> antes;
  if (!pendientes.empty()) {
    antes = [this](CProceso& proceso) {
      m_Resolutor.Resuelve(proceso, m_dwProceso, pendientes, estados);
      for (std::size_t i = 0; i < filasForma.size(); ++i) filasForma[i]->SetEstado(estados[i]);
    };
  }
  const std::size_t nPaso = LeeValores(m_dwProceso, registros, valores, leidos, antes).nPaso;
  // Only cells whose value changed are set, so an idle table repaints nothing.
  for (std::size_t i = 0; i < filas.size(); ++i)
    filas[i]->MuestraValor(leidos[i] != 0, &valores[i * nPaso]);
}

void CZelmorinDlg::ConmutaCongelada() {
  QTreeWidgetItem* pFila = PrimeraSeleccionada(m_ListaValidas);
  CDireccion* pDireccion = DireccionDeFila(pFila);
  if (pDireccion == nullptr) return;
  if (pDireccion->GetCongelado()) {
    pDireccion->SetCongelado(FALSE);
    delete[] pDireccion->GetValorCongelado();
    pDireccion->SetValorCongelado(nullptr);
  } else {
    const int nTamano = std::max(pDireccion->GetTamano(), 1);
    auto* pValor = new BYTE[nTamano]();
    // A value that cannot be read is not frozen: made-up bytes would later land in the game.
    if (!pDireccion->LeeValor(m_dwProceso, pValor)) {
      delete[] pValor;
      m_strMensaje = Cadena(150);
      m_strMensaje.replace(QStringLiteral("%08X"),
                           QString::fromStdString(TextoDeFila(*pDireccion)));
      MuestraMensaje(this, m_strMensaje);
      return;
    }
    pDireccion->SetValorCongelado(pValor);
    pDireccion->SetCongelado(TRUE);
  }
  if (pFila->type() == CFilaValida::kTipo)
    static_cast<CFilaValida*>(pFila)->Redibuja();
  else
    pFila->setIcon(0, m_ImageList[pDireccion->GetCongelado() ? 1 : 0]);
}

// The main window binds no data of its own to controls: nothing to transfer.
void CZelmorinDlg::ActualizaDatos() {}

void CZelmorinDlg::OnClickValidas(bool bEnImagen) {
  if (bEnImagen) ConmutaCongelada();
}

void CZelmorinDlg::OnEndLabelEditValidas(int nFila, int nColumna, const QString* pstrTexto,
                                         int* pnResultado) {
  *pnResultado = 0;
  if (pstrTexto == nullptr || pstrTexto->isEmpty()) return;
  QTreeWidgetItem* pFila = m_ListaValidas->topLevelItem(nFila);
  CDireccion* pDireccion = DireccionDeFila(pFila);
  if (pDireccion == nullptr) return;
  const std::string strTexto = pstrTexto->toStdString();
  if (nColumna == 0) {
    // The record keeps the whole text; the label shows what fits.
    pDireccion->SetDescripcion(strTexto);
    if (pFila->type() == CFilaValida::kTipo) static_cast<CFilaValida*>(pFila)->Redibuja();
    *pnResultado = 1;
  } else if (nColumna == 2) {
    // A text without a number of the row's type stores nothing and the cell keeps its text.
    // The user is told once the editor has gone: a message box opened from here would run
    // its loop while the editor is still ending.
    BYTE prueba[kTamanoBuffer] = {};
    if (const int nError =
            EsTipoLargo(pDireccion->GetTipo())
                ? ErrorDeLargo(strTexto, *pDireccion)
                : (InterpretaValor(strTexto, pDireccion->GetTipo(), 0, prueba) ? 0 : 151);
        nError != 0) {
      QString strMensaje = Cadena(nError);
      if (nError == 576) strMensaje = strMensaje.arg(pDireccion->GetTamano());
      strMensaje.replace(QStringLiteral("%s"), *pstrTexto);
      QTimer::singleShot(0, this, [this, strMensaje] {
        m_strMensaje = strMensaje;
        MuestraMensaje(this, m_strMensaje);
      });
      return;
    }
    if (QString strMensaje; EdicionRehusada(m_dwProceso, *pDireccion, strMensaje)) {
      QTimer::singleShot(0, this, [this, strMensaje] {
        m_strMensaje = strMensaje;
        MuestraMensaje(this, m_strMensaje);
      });
      return;
    }
    pDireccion->SetValorTexto(m_dwProceso, strTexto, 0);
    // The cell keeps the typed text until the next refresh shows what the target holds.
    if (pFila->type() == CFilaValida::kTipo) static_cast<CFilaValida*>(pFila)->OlvidaValor();
    *pnResultado = 1;
  } else {
    *pnResultado = 1;
  }
}

void CZelmorinDlg::OnColumnClickValidas(int nColumna) {
  if (nColumna == 0 || nColumna == 1) m_ListaValidas->sortItems(nColumna, Qt::AscendingOrder);
}

void CZelmorinDlg::OnDblclkValidas() { EditaValor(); }

void CZelmorinDlg::EditaValor() {
  CDireccion* pDireccion = DireccionDeFila(PrimeraSeleccionada(m_ListaValidas));
  if (pDireccion == nullptr) return;
  BYTE valor[kTamanoBuffer] = {};
  CValorDlg dlg(this);
  dlg.m_bCambiarTipo = FALSE;
  dlg.m_cTipo = pDireccion->GetTipo();
  dlg.m_nTamano = pDireccion->GetTamano();
  dlg.m_pValor = valor;
  dlg.m_strDato = QString::fromStdString(pDireccion->GetValorTexto(m_dwProceso));
  if (dlg.exec() != QDialog::Accepted) return;
  // The dialog's loop ran other messages: the record may have gone meanwhile.
  if (!EstaEn(m_Validas, pDireccion)) return;
  if (EdicionRehusada(m_dwProceso, *pDireccion, m_strMensaje)) {
    MuestraMensaje(this, m_strMensaje);
    return;
  }
  if (EsTipoLargo(pDireccion->GetTipo())) {
    // The bytes typed, padded with zero bytes to the row's length by the dialog.
    if (dlg.m_Largo.size() != static_cast<std::size_t>(pDireccion->GetTamano())) return;
    if (pDireccion->GetCongelado()) {
      if (BYTE* pCongelado = pDireccion->GetValorCongelado())
        std::memcpy(pCongelado, dlg.m_Largo.data(), dlg.m_Largo.size());
    } else {
      pDireccion->EscribeValor(m_dwProceso, dlg.m_Largo.data());
    }
    return;
  }
  if (pDireccion->GetCongelado()) {
    if (BYTE* pCongelado = pDireccion->GetValorCongelado())
      std::memcpy(pCongelado, valor, pDireccion->GetTamano());
  } else {
    pDireccion->EscribeValor(m_dwProceso, valor);
  }
}

void CZelmorinDlg::OnManual() {
  CDireccionDlg dlg(this);
  dlg.m_cTipo = m_cTipo;
  dlg.m_bInvertir = m_bInvertir;
  if (EsTipoLargo(m_cTipo)) dlg.m_nLargo = m_nTamano;
  dlg.m_eVista = VistaDelObjetivo(m_dwProceso);
  if (CDireccion* pPrimera = DireccionDeFila(PrimeraSeleccionada(m_ListaValidas)))
    dlg.m_strDireccion = QString::fromStdString(TextoDeFila(*pPrimera));
  if (dlg.exec() != QDialog::Accepted) return;
  const bool bForma = !dlg.m_Forma.EsAbsoluta();
  if (m_Validas.BuscaMisma(bForma ? &dlg.m_Forma : nullptr, !bForma, dlg.m_dwDireccion) !=
      nullptr) {
    m_strMensaje = Cadena(111);
    MuestraMensaje(this, m_strMensaje);
  } else {
    auto* pDireccion =
        new CDireccion(dlg.m_dwDireccion, dlg.m_cTipo, "Descripcion", dlg.m_bInvertir);
    if (EsTipoLargo(dlg.m_cTipo)) pDireccion->SetLargo(dlg.m_nLargo);
    if (bForma) pDireccion->SetForma(dlg.m_Forma);
    m_Validas.AddTail(pDireccion);
  }
  ActualizaValidas();
}

void CZelmorinDlg::OnBorrar() {
  // Records are collected first; rows stay until the rebuild, and nothing is dispatched
  // between the first deletion and the rebuild.
  m_Validas.BorraVarias(Seleccionadas(m_ListaValidas));
  ActualizaValidas();
}

void CZelmorinDlg::OnOffset() {
  COffsetDlg dlg(this);
  dlg.m_eVista = VistaDelObjetivo(m_dwProceso);
  for (CDireccion* pDireccion : Seleccionadas(m_ListaValidas))
    dlg.m_Filas.push_back(FilaDe(*pDireccion));
  if (dlg.exec() != QDialog::Accepted) return;
  // Taken again after the dialog: its loop may have run other messages.
  for (CDireccion* pDireccion : Seleccionadas(m_ListaValidas)) {
    if (CabeDesplazamiento(FilaDe(*pDireccion), dlg.m_nOffset, dlg.m_eVista))
      AplicaDesplazamiento(*pDireccion, dlg.m_nOffset);
  }
  ActualizaValidas();
}
