#include "search/lista_encontradas.h"

#include <algorithm>

const Modulo* ModuloDeOrdenados(const std::vector<Modulo>& modulos, QWORD qwDireccion) {
  // The last module that begins at or below the address is the only one that may hold it.
  const auto it = std::upper_bound(modulos.begin(), modulos.end(), qwDireccion,
                                   [](QWORD q, const Modulo& m) { return q < m.qwBase; });
  if (it == modulos.begin()) return nullptr;
  const Modulo& m = *(it - 1);
  return m.Contiene(qwDireccion) ? &m : nullptr;
}

FormaDireccion FormaRelativa(const Modulo& modulo, QWORD qwDireccion) {
  FormaDireccion forma;
  forma.strModulo = modulo.strNombre;
  forma.qwBase = qwDireccion - modulo.qwBase;
  return forma;
}

std::string TextoEncontrada(QWORD qwDireccion, const Modulo* pModulo) {
  std::string str = TextoDireccion(qwDireccion);
  if (pModulo != nullptr) str += "  " + TextoDeForma(FormaRelativa(*pModulo, qwDireccion));
  return str;
}
