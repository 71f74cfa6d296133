#pragma once

#include <string>
#include <string_view>

// The string table (ids 101 to 134) in both languages, UTF-8.
enum class Idioma { Ingles, Espanol };

// The language the environment asks for: the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty decides; a value beginning with "es" gives Spanish.
Idioma IdiomaDelEntorno();

void FijaIdioma(Idioma idioma);
Idioma IdiomaActual();

// Text of string nId in the current language; empty when the table has no such string.
std::string CargaCadena(int nId);
// Text of string nId in the given language.
std::string CargaCadena(int nId, Idioma idioma);
// Text of string nId in the current language with its first "%s" replaced by strArgumento.
std::string CargaCadenaCon(int nId, std::string_view strArgumento);
