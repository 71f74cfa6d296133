#pragma once

#include <cstddef>
#include <string>

#include "model/texto_bytes.h"

// A text or bytes typed for a long type, read into patron with LeeLargo, and the message it
// gets (string id; 0: none). A search takes wildcards and bMayusculas; a write takes
// neither and must fit in the nFila bytes of its row (else 576).
int LeeLargoTecleado(const std::string& strTexto, char cTipo, bool bBuscar, bool bMayusculas,
                     std::size_t nFila, PatronLargo& patron);
