#include "resources/cadenas.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Cadena {
  int nId;
  const char* pszIngles;
  const char* pszEspanol;
};

// Ids 117, 119 and 122 have no string.
constexpr Cadena kCadenas[] = {
    {101, "About Zelmorin", "Acerca de Zelmorin"},
    {102, "None", "Ninguno"},
    {103, "Address", "Direccion"},
    {104, "Description", "Descripcion"},
    {105, "Value", "Valor"},
    {106, "Too many found addresses. They won't be shown.",
     "Se ha excedido el maximo de direcciones. No se presentaran."},
    {107, "Warning", "Aviso"},
    {108, "Error", "Error"},
    {109, "Error OpenProcess", "Error OpenProcess"},
    {110, "Addresses : %d", "Direcciones : %d"},
    {111, "Address already exists", "La direccion ya existe."},
    {112, "Zelmorin Files (*.zm)|*.zm||", "Ficheros Zelmorin (*.zm)|*.zm||"},
    {113, "Delete existing addresses?", "\xC2\xBFQuieres eliminar las direcciones existentes?"},
    {114, "Address already exists\n\\\"%s %08X\\\"", "Direccion ya existente\n\\\"%s %08X\\\""},
    {115, "Error opening file %s", "Error al abrir el fichero %s"},
    {116, "zm", "zm"},
    {118, "Select process for hacking", "Selecciona el proceso a hackear"},
    {120, "First search", "Primera busqueda"},
    {121, "Next search", "Siguientes busquedas"},
    {123, "Add/subtract a precise value to/from selected addresses",
     "Sumar o restar una cantidad determinada a las direcciones seleccionadas"},
    {124, "Introduce a known address", "Introducir una direccion manualmente"},
    {125, "Deletes selected addresses", "Borra las direcciones seleccionadas"},
    {126, "Loads previously saved addresses", "Carga valores previamente salvados"},
    {127, "Saves found addresses", "Guarda las direcciones encontradas"},
    {128, "Application config", "Configuracion del programa"},
    {129, "Found addresses", "Direcciones encontradas"},
    {130, "Add to valid addresses",
     "A\xC3\xB1"
     "adir a la lista de direcciones validas las direcciones seleccionades"},
    {131, "Valid addresses list", "Lista de direcciones validas"},
    {132, "Exit from Zelmorin", "Salir del programa Zelmorin"},
    {133, "Did you know...?", "Informacion muy interesante"},
    {134, "Zelmorin 1.0", "Zelmorin 1.0"},
    {136,
     "Not enough memory for every found address. The search stopped at %08X; the "
     "addresses found before it are kept.",
     "No hay memoria suficiente para todas las direcciones encontradas. La busqueda se "
     "detuvo en %08X; se conservan las direcciones encontradas antes."},
    {200, "Not enough memory to finish the search. The addresses not checked yet are kept.",
     "No hay memoria suficiente para terminar la busqueda. Se conservan las direcciones "
     "aun no comprobadas."},
    {201,
     "A number, or for a value that is not shown: ? unknown start value (First); = unchanged, "
     "!= changed, > increased, < decreased, +=N increased by N, -=N decreased by N (Next)",
     "Un numero, o para un valor que no se muestra: ? valor inicial desconocido (Primera); = "
     "sin cambio, != cambiado, > aumentado, < disminuido, +=N aumentado en N, -=N disminuido "
     "en N (Siguiente)"},
    {202, "Type a number, or ? for an unknown start value.",
     "Escriba un numero, o ? para un valor inicial desconocido."},
    {203,
     "Type a number, or one of: = unchanged, != changed, > increased, < decreased, +=N "
     "increased by N, -=N decreased by N.",
     "Escriba un numero, o uno de: = sin cambio, != cambiado, > aumentado, < disminuido, +=N "
     "aumentado en N, -=N disminuido en N."},
};

Idioma g_idioma = Idioma::Ingles;

}  // namespace

Idioma IdiomaDelEntorno() {
  for (const char* pszVariable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* pszValor = std::getenv(pszVariable);
    if (pszValor != nullptr && *pszValor != '\0') {
      return std::strncmp(pszValor, "es", 2) == 0 ? Idioma::Espanol : Idioma::Ingles;
    }
  }
  return Idioma::Ingles;
}

void FijaIdioma(Idioma idioma) { g_idioma = idioma; }

Idioma IdiomaActual() { return g_idioma; }

std::string CargaCadena(int nId) { return CargaCadena(nId, g_idioma); }

std::string CargaCadena(int nId, Idioma idioma) {
  for (const Cadena& cadena : kCadenas) {
    if (cadena.nId == nId) {
      return idioma == Idioma::Espanol ? cadena.pszEspanol : cadena.pszIngles;
    }
  }
  return {};
}
