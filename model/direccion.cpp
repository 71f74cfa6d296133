#include "model/direccion.h"

#include <algorithm>

#include "model/valor.h"

CDireccion::CDireccion() = default;

CDireccion::CDireccion(QWORD dwDireccion, char cTipo, const std::string& strDescripcion,
                       BOOL bInvertir)
    : m_bInvertir(bInvertir),
      m_cTipo(cTipo),
      m_dwDireccion(dwDireccion),
      m_strDescripcion(strDescripcion) {}

CDireccion::CDireccion(const CDireccion& otra)
    : m_bInvertir(otra.m_bInvertir),
      m_cTipo(otra.m_cTipo),
      m_dwDireccion(otra.m_dwDireccion),
      m_strDescripcion("Descripcion") {}

CDireccion::~CDireccion() { delete[] m_pValorCongelado; }

int CDireccion::GetTamano() const { return TamanoDeTipo(m_cTipo); }

CDirecciones::~CDirecciones() { BorraTodas(); }

void CDirecciones::AddTail(CDireccion* pDireccion) { m_Lista.push_back(pDireccion); }

CDireccion* CDirecciones::Busca(QWORD dwDireccion) const {
  for (CDireccion* p : m_Lista)
    if (p->GetDireccion() == dwDireccion) return p;
  return nullptr;
}

void CDirecciones::Borra(CDireccion* pDireccion) {
  // A pointer that is not in this list is left alone rather than freed.
  auto it = std::find(m_Lista.begin(), m_Lista.end(), pDireccion);
  if (it == m_Lista.end()) return;
  m_Lista.erase(it);
  delete pDireccion;
}

void CDirecciones::BorraTodas() {
  for (CDireccion* p : m_Lista) delete p;
  m_Lista.clear();
}

void CDirecciones::TraspasaA(CDirecciones& destino) {
  if (&destino == this) return;
  destino.m_Lista.splice(destino.m_Lista.end(), m_Lista);
}
