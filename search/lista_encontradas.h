#pragma once

#include <string>
#include <vector>

#include "model/forma_direccion.h"
#include "model/types.h"
#include "process/modulos.h"

// The found-address list's items: each candidate's address, and beside it the
// module-relative form when the address lies in a module's image.

// The module whose image holds the address, among modules in ascending order that do not
// overlap (as ModulosDeMapeos gives them); null when none does.
const Modulo* ModuloDeOrdenados(const std::vector<Modulo>& modulos, QWORD qwDireccion);

// The address relative to its module: "ninvaders+8928".
FormaDireccion FormaRelativa(const Modulo& modulo, QWORD qwDireccion);

// An item's text: the address as shown everywhere, then, for an address in a module, two
// blanks and its module-relative form ("55F840E35928  ninvaders+8928").
std::string TextoEncontrada(QWORD qwDireccion, const Modulo* pModulo);
