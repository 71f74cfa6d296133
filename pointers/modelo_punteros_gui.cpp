// The pointer scan's results as a virtual list: pages of chains taken from the results and
// resolved in the chosen process when the view shows them.
#include "pointers/modelo_punteros_gui.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "app/plantilla_gui.h"
#include "model/forma_direccion.h"
#include "model/valor.h"
#include "process/objetivo.h"
#include "process/services.h"

CModeloPunteros::CModeloPunteros(const CResultadosPunteros& resultados,
                                 std::function<DWORD()> fnProceso, QObject* pPadre)
    : QAbstractTableModel(pPadre), m_Resultados(resultados), m_fnProceso(std::move(fnProceso)) {}

// The table is flat, so a valid parent has no rows. The 64-bit count is clamped to kMaxFilas
// before the cast, which keeps it inside an int.
int CModeloPunteros::rowCount(const QModelIndex& padre) const {
  if (padre.isValid() || m_bVacio) return 0;
  return static_cast<int>(
      std::min<std::uint64_t>(m_Resultados.GetCuenta(), static_cast<std::uint64_t>(kMaxFilas)));
}

int CModeloPunteros::columnCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : 4; }

QVariant CModeloPunteros::headerData(int nSeccion, Qt::Orientation orientacion, int nRol) const {
  if (orientacion != Qt::Horizontal || nRol != Qt::DisplayRole) return {};
  constexpr int kCadenas[] = {531, 103, 105, 532};
  return nSeccion >= 0 && nSeccion < 4 ? Cadena(kCadenas[nSeccion]) : QVariant();
}

// Finds or loads the page of a row, then resolves it if its resolutions are empty. The pointer
// returned holds until a later call empties the cache or the model is reset, so data uses it at
// once and does not keep it.
const CModeloPunteros::Pagina* CModeloPunteros::PaginaDe(int nFila) const {
  const int nPagina = nFila / kFilasPagina;
  auto it = m_Paginas.find(nPagina);
  if (it == m_Paginas.end()) {
    // A handful of pages is what a view shows; the cache never grows past that.
    if (m_Paginas.size() >= 16) m_Paginas.clear();
    Pagina pagina;
    const auto qwDesde = static_cast<std::uint64_t>(nPagina) * kFilasPagina;
    pagina.cadenas = m_Resultados.Pagina(qwDesde, kFilasPagina);
    for (const CadenaPunteros& cadena : pagina.cadenas)
      pagina.formas.push_back(QString::fromStdString(TextoDeForma(cadena.forma)));
    it = m_Paginas.emplace(nPagina, std::move(pagina)).first;
  }
  Pagina& pagina = it->second;
  // Refresca empties just the resolutions, and the chains and their texts stay. The vector gets
  // its full size before the process is opened, so data can index it even when the open fails;
  // being no longer empty, it is not tried again before the next refresh or reload.
  if (pagina.resoluciones.empty() && !pagina.cadenas.empty()) {
    pagina.resoluciones.resize(pagina.cadenas.size());
    const DWORD dwProceso = m_fnProceso();
    if (!m_bModulos) {
      ModulosDelObjetivo(dwProceso, m_Modulos);
      m_bModulos = true;
    }
    std::unique_ptr<CProceso> pProceso =
        dwProceso == 0 ? nullptr : Servicios().OpenProcess(PROCESS_VM_READ, FALSE, dwProceso);
    if (pProceso) {
      m_Resultados.ResuelvePagina(
          *pProceso, m_Modulos, static_cast<std::uint64_t>(nPagina) * kFilasPagina,
          pagina.cadenas.size(), TamanoDeTipo(m_cTipo), pagina.resoluciones);
      // Brings the size back to one entry per chain, whatever the call left, because data indexes
      // it by the row's place in the page.
      pagina.resoluciones.resize(pagina.cadenas.size());
    }
  }
  return &pagina;
}

QVariant CModeloPunteros::data(const QModelIndex& indice, int nRol) const {
  if (!indice.isValid() || (nRol != Qt::DisplayRole && nRol != Qt::TextAlignmentRole)) return {};
  if (nRol == Qt::TextAlignmentRole)
    return indice.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                : QVariant(Qt::AlignRight | Qt::AlignVCenter);
  const Pagina* pPagina = PaginaDe(indice.row());
  // Row 130 is entry 2 of page 2, as 130 / 64 = 2 and 130 % 64 = 2. The check below covers a page
  // that came back shorter than expected.
  const auto k = static_cast<std::size_t>(indice.row() % kFilasPagina);
  if (k >= pPagina->cadenas.size()) return {};
  const ResolucionCadena& r = pPagina->resoluciones[k];
  switch (indice.column()) {
    case 0:
      return pPagina->formas[k];
    case 1:
      return r.bResuelta ? QString::fromStdString(TextoDireccion(r.qwDireccion)) : QString();
    case 2: {
      if (!r.bResuelta || !r.bLeido) return QString();
      BYTE valor[kTamanoBuffer] = {};
      std::copy(std::begin(r.valor), std::end(r.valor), valor);
      return QString::fromStdString(FormateaValor(valor, m_cTipo));
    }
    default:
      return pPagina->cadenas[k].nSupervivencias;
  }
}

void CModeloPunteros::Reinicia(bool bVacio) {
  beginResetModel();
  m_bVacio = bVacio;
  // Dropped inside the reset, so a view that asks again afterwards gets pages loaded afresh.
  m_Paginas.clear();
  m_bModulos = false;
  endResetModel();
}

void CModeloPunteros::Refresca() {
  m_bModulos = false;
  for (auto& [nPagina, pagina] : m_Paginas) pagina.resoluciones.clear();
  const int nFilas = rowCount();
  // Columns 1 and 2, the address and the value, are what depends on the target. With no rows there
  // is no valid index to announce.
  if (nFilas > 0) emit dataChanged(index(0, 1), index(nFilas - 1, 2), {Qt::DisplayRole});
}

void CModeloPunteros::SetTipo(char cTipo) {
  // A type without a size is ignored and the old one stays. A change needs new reads, since the
  // size read per chain follows the type.
  if (TamanoDeTipo(cTipo) == 0) return;
  m_cTipo = cTipo;
  Refresca();
}
