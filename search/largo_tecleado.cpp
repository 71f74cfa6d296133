/*
 * Maps each LeeLargo outcome to a message id, checking a write's size after success and parsing
 * failed bytes again to choose between two messages.
 */
#include "search/largo_tecleado.h"

int LeeLargoTecleado(const std::string& strTexto, char cTipo, bool bBuscar, bool bMayusculas,
                     std::size_t nFila, PatronLargo& patron) {
  switch (LeeLargo(strTexto, cTipo, bBuscar && bMayusculas, bBuscar, patron)) {
    case ErrorLargo::Ninguno:
      // Exactly nFila bytes still fit: with nFila 8, a write of 9 bytes gives 576.
      return !bBuscar && patron.Tamano() > nFila ? 576 : 0;
    case ErrorLargo::Vacio:
      return 570;
    case ErrorLargo::Largo:
      return 571;
    case ErrorLargo::Escape:
      return 573;
    case ErrorLargo::Byte: {
      // Wildcards typed for a write get their own word.
      PatronLargo conComodines;
      // A search gets 574 without this second parse, which leaves patron untouched.
      return !bBuscar && LeeBytesHex(strTexto, true, conComodines) == ErrorLargo::Ninguno ? 577
                                                                                          : 574;
    }
  }
  return 0;
}
