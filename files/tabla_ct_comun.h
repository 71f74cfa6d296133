#pragma once

// What the .CT reader (tabla_ct.cpp, its addresses in tabla_ct_direccion.cpp) lends the
// writer (tabla_ct_escribe.cpp).
#include <optional>
#include <string>
#include <string_view>

#include "model/forma_direccion.h"
#include "model/types.h"

// A module key as the format writes it inside quotes (\xHH escapes, "name#N").
std::string NombreModuloCt(std::string_view strClave);
// True when XML 1.0 can carry every character of the UTF-8 text.
bool TextoXmlCt(std::string_view s);
// An entry's address text read as the reader reads it (no parent, no symbols); nullopt when
// it does not read.
std::optional<FormaDireccion> LeeDireccionCt(const std::string& strTexto);
