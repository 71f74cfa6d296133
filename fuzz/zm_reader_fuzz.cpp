// Feeds arbitrary bytes to the address-list reader. Whatever it accepts must write out and
// read back into the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/archivo_zm.h"

namespace {

// The arguments are not interchangeable: b must be the list read back, because its rows with a
// form are also required to be unresolved. The counts are compared first, so j cannot run past its
// end.
bool Iguales(const CDirecciones& a, const CDirecciones& b) {
  if (a.GetCount() != b.GetCount()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    const CDireccion& x = **i;
    const CDireccion& y = **j;
    if ((x.GetForma() == nullptr) != (y.GetForma() == nullptr)) return false;
    if (x.GetForma() && (*x.GetForma() != *y.GetForma() ||
                         x.GetTamanoModulo() != y.GetTamanoModulo() || y.GetResuelta()))
      return false;
    // The address is compared only for rows without a form; for the others the form and the module
    // size stand in for it.
    if ((!x.GetForma() && x.GetDireccion() != y.GetDireccion()) || x.GetTipo() != y.GetTipo() ||
        x.GetDescripcion() != y.GetDescripcion() || x.GetCongelado() != y.GetCongelado() ||
        x.GetInvertir() != y.GetInvertir())
      return false;
    if ((x.GetValorCongelado() == nullptr) != (y.GetValorCongelado() == nullptr)) return false;
    for (int k = 0; x.GetValorCongelado() && k < x.GetTamano(); ++k)
      if (x.GetValorCongelado()[k] != y.GetValorCongelado()[k]) return false;
  }
  return true;
}

}  // namespace

// A failed read does not end the run: the records left in the list must still match the reported
// count, and must survive being written and read again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pDatos, std::size_t nDatos) {
  CDirecciones lista;
  ResultadoLectura r = CArchivoZm::Lee(pDatos, nDatos, lista);
  if (r.m_nRegistros != lista.GetCount() || r.m_nBytes > nDatos) std::abort();
  if (r.Correcto() != r.m_strMensaje.empty()) std::abort();

  const std::vector<BYTE> escritos = CArchivoZm::Escribe(lista);
  CDirecciones otra;
  ResultadoLectura r2 = CArchivoZm::Lee(escritos.data(), escritos.size(), otra);
  // The second read must also use up every byte written, so trailing bytes the reader ignores
  // count as a failure.
  if (!r2.Correcto() || r2.m_nBytes != escritos.size() || !Iguales(lista, otra)) std::abort();
  return 0;
}
