/*
 * Keeps address records and the list that owns them. A record holds a 64-bit address and,
 * optionally, a form that names it; setting a non-absolute form marks the address unresolved until
 * SetResuelta supplies a new one. The list stores raw pointers and deletes the records it removes
 * or still holds at its end, while the handover methods relink nodes into another list, which then
 * owns the records.
 */
#include "model/direccion.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "model/texto_bytes.h"
#include "model/valor.h"

CDireccion::CDireccion() = default;

CDireccion::CDireccion(QWORD dwDireccion, char cTipo, std::string strDescripcion, BOOL bInvertir)
    : m_bInvertir(bInvertir),
      m_cTipo(cTipo),
      m_dwDireccion(dwDireccion),
      m_strDescripcion(std::move(strDescripcion)) {}

// The frozen flag and held value keep their defaults, so two records never delete the same buffer.
CDireccion::CDireccion(const CDireccion& otra)
    : m_bInvertir(otra.m_bInvertir),
      m_cTipo(otra.m_cTipo),
      m_dwDireccion(otra.m_dwDireccion),
      m_strDescripcion("Descripcion"),
      m_pForma(otra.m_pForma ? std::make_unique<FormaDireccion>(*otra.m_pForma) : nullptr),
      m_bResuelta(otra.m_bResuelta),
      m_qwTamanoModulo(otra.m_qwTamanoModulo),
      m_nLargo(otra.m_nLargo) {}

void CDireccion::Desplaza(std::int64_t nOffset) {
  if (m_pForma) {
    if (m_pForma->EsCadena())
      m_pForma->saltos.back() =
          static_cast<std::int64_t>(static_cast<QWORD>(m_pForma->saltos.back()) + nOffset);
    else
      m_pForma->qwBase += static_cast<QWORD>(nOffset);
  }
  const QWORD q = m_dwDireccion + static_cast<QWORD>(nOffset);
  // Without a form, 0xFFFFFFFF moved by 2 gives 0x100000001, masked to 1; a row with a form keeps
  // all 64 bits.
  m_dwDireccion = m_dwDireccion <= 0xFFFFFFFFull && !m_pForma ? (q & 0xFFFFFFFFull) : q;
}

void CDireccion::SetForma(const FormaDireccion& forma) {
  if (forma.EsAbsoluta()) {
    m_pForma.reset();
    SetResuelta(forma.qwBase);
    return;
  }
  m_pForma = std::make_unique<FormaDireccion>(forma);
  // The old address stays in its field, but BuscaMisma no longer matches the row by it.
  m_bResuelta = false;
}

CDireccion::~CDireccion() { delete[] m_pValorCongelado; }

int CDireccion::GetTamano() const {
  // SetLargo stores whatever it is given, so the range is enforced here; a negative length counts
  // as 0.
  return EsTipoLargo(m_cTipo) ? std::clamp(m_nLargo, 0, kMaxLargo) : TamanoDeTipo(m_cTipo);
}

CDirecciones::~CDirecciones() { BorraTodas(); }

void CDirecciones::AddTail(CDireccion* pDireccion) { m_Lista.push_back(pDireccion); }

void CDirecciones::Inserta(std::size_t nPosicion, CDireccion* pDireccion) {
  auto it = m_Lista.begin();
  for (std::size_t i = 0; i < nPosicion && it != m_Lista.end(); ++i) ++it;
  m_Lista.insert(it, pDireccion);
}

CDireccion* CDirecciones::Busca(QWORD dwDireccion) const {
  for (CDireccion* p : m_Lista)
    if (p->GetDireccion() == dwDireccion) return p;
  return nullptr;
}

CDireccion* CDirecciones::BuscaMisma(const FormaDireccion* pForma, bool bResuelta,
                                     QWORD qwDireccion) const {
  // Both tests run on one record before the next, so an earlier address match wins over a later
  // form match.
  for (CDireccion* p : m_Lista) {
    if (pForma != nullptr && p->GetForma() != nullptr && *p->GetForma() == *pForma) return p;
    if (bResuelta && p->GetResuelta() && p->GetDireccion() == qwDireccion) return p;
  }
  return nullptr;
}

void CDirecciones::Borra(CDireccion* pDireccion) {
  // A pointer that is not in this list is left alone rather than freed.
  auto it = std::find(m_Lista.begin(), m_Lista.end(), pDireccion);
  if (it == m_Lista.end()) return;
  m_Lista.erase(it);
  delete pDireccion;
}

void CDirecciones::BorraVarias(const std::vector<CDireccion*>& registros) {
  if (registros.empty()) return;
  const std::unordered_set<CDireccion*> borrar(registros.begin(), registros.end());
  // The record is deleted inside the predicate, which sees each node once; the caller's pointers
  // to removed records dangle afterwards.
  m_Lista.remove_if([&borrar](CDireccion* p) {
    if (!borrar.contains(p)) return false;
    delete p;
    return true;
  });
}

void CDirecciones::BorraTodas() {
  for (CDireccion* p : m_Lista) delete p;
  m_Lista.clear();
}

void CDirecciones::TraspasaA(CDirecciones& destino) {
  if (&destino == this) return;
  // Splicing relinks the nodes without allocating, so a handover cannot stop halfway.
  destino.m_Lista.splice(destino.m_Lista.end(), m_Lista);
}

void CDirecciones::TraspasaColaA(int nDesde, CDirecciones& destino) {
  if (&destino == this || nDesde < 0 || nDesde >= GetCount()) return;
  destino.m_Lista.splice(destino.m_Lista.end(), m_Lista, std::next(m_Lista.begin(), nDesde),
                         m_Lista.end());
}
