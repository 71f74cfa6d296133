// .CT table reading on arbitrary bytes: never out of bounds; a refused table leaves the
// list as it was; every row it gives has a type the table knows and a form within the
// chain limit, the writer can hold it, and the table written from the rows reads back to
// the same rows.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "files/tabla_ct.h"
#include "model/forma_direccion.h"
#include "model/texto_bytes.h"
#include "model/valor.h"

namespace {

bool Iguales(const CDireccion& a, const CDireccion& b) {
  if (a.GetDescripcion() != b.GetDescripcion() || a.GetTipo() != b.GetTipo() ||
      a.GetTamano() != b.GetTamano() || (a.GetForma() == nullptr) != (b.GetForma() == nullptr))
    return false;
  return a.GetForma() ? *a.GetForma() == *b.GetForma() : a.GetDireccion() == b.GetDireccion();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pDatos, std::size_t nDatos) {
  const QByteArray xml(reinterpret_cast<const char*>(pDatos), static_cast<qsizetype>(nDatos));
  CDirecciones lista;
  CDireccion* pAntes = new CDireccion(0x1234, '4', "before", FALSE);
  lista.AddTail(pAntes);
  const ResultadoCt r = LeeTablaCt(xml, lista, 1000);
  if (!r.Correcto()) {
    if (lista.GetCount() != 1 || lista.GetHead() != pAntes || r.m_nFilas != 0) std::abort();
    return 0;
  }
  if (lista.GetCount() != 1 + r.m_nFilas || lista.GetHead() != pAntes) std::abort();
  CDirecciones filas;
  lista.TraspasaColaA(1, filas);
  for (const CDireccion* p : filas) {
    const char c = p->GetTipo();
    if (EsTipoLargo(c) ? p->GetTamano() < 1 || p->GetTamano() > kMaxLargo : TamanoDeTipo(c) == 0)
      std::abort();
    if (p->GetCongelado()) std::abort();
    if (p->GetForma() && p->GetForma()->saltos.size() > kMaxSaltos) std::abort();
  }
  int nIndice = 0;
  if (PrimeraQueNoCabeCt(filas, nIndice) != nullptr) std::abort();
  CDirecciones releidas;
  const ResultadoCt r2 = LeeTablaCt(EscribeTablaCt(filas), releidas, 1000);
  if (!r2.Correcto() || !r2.m_Omitidas.empty() || releidas.GetCount() != filas.GetCount())
    std::abort();
  auto it = releidas.begin();
  for (const CDireccion* p : filas)
    if (!Iguales(*p, **it++)) std::abort();
  return 0;
}
