/*
 * Hands out the program's texts in English or Spanish, looked up by number in one constant table.
 * The language is a single value shared by the whole process: FijaIdioma sets it, and the
 * one-argument CargaCadena and CargaCadenaCon read it at each call. IdiomaDelEntorno just works
 * out a language from the environment and leaves the shared value alone, so its result has to be
 * passed to FijaIdioma to take effect. Until then texts come out in English. Placeholders stay in
 * the returned text, apart from the one %s that CargaCadenaCon fills.
 */
#include "resources/cadenas.h"

#include <cstdlib>
#include <cstring>

namespace {

// One row of the table, with both translations side by side so that neither can exist without the
// other. The pointers refer to string literals, which live as long as the program, so a row owns
// nothing and needs no cleanup. Both texts of a row must carry the same placeholders, since the
// code that fills them does not know which language it got. Numbered ones such as %1 and %2 may
// change places in a translation; printf ones such as %s followed by %08X in row 114 must keep
// their order and their types.
struct Cadena {
  // The key of the row. The rows are not in numeric order: 176 comes after 468, and 660 comes
  // before 520. The lookup therefore walks the table from the top, and a binary search would miss
  // rows unless the table were sorted first. A new row may go anywhere, but its number must be
  // new: the walk stops at the first match, so a second row with the same number could not be
  // reached. The numbers also have gaps, so a number between two existing ones need not have a
  // text.
  int nId;
  // The English text, also given for a language value other than Idioma::Espanol. It must not be
  // null, because the lookup builds a std::string from it and that is undefined for a null
  // pointer. In the file filters, such as row 112, a '|' separates each description from its
  // pattern and "||" closes the list. A translation may change the descriptions but has to keep
  // the separators and the patterns, as rows 184, 541 and 620 do.
  const char* pszIngles;
  // The Spanish text, under the same rule against null. Letters outside ASCII are written as UTF-8
  // bytes in hexadecimal escapes, and the lookup passes them on without conversion. Some literals
  // are split right after such an escape, as in row 130, because an escape takes in each
  // hexadecimal digit that follows it: joined together, \xB1 and "adir" would be read as \xB1ad
  // followed by "ir", a value too large for a char. Keep the split wherever the next letter is a
  // digit or lies between a and f in either case.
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
    {150, "The value at %08X cannot be read, so it was not frozen.",
     "No se puede leer el valor de %08X; no se ha congelado."},
    {151, "Type a number: \"%s\" holds none in the chosen base.",
     "Escribe un n\xC3\xBAmero: \"%s\" no contiene ninguno en la base elegida."},
    {152, "\"%s\" does not fit in 32 bits.", "\"%s\" no cabe en 32 bits."},
    {153, "The offset would carry address %08X outside 00000000 - FFFFFFFF. Nothing was moved.",
     "El offset llevar\xC3\xAD"
     "a la direcci\xC3\xB3n %08X fuera de 00000000 - FFFFFFFF. No se ha "
     "movido nada."},
    {170,
     "The file %1 could not be read completely: %2\n%3 complete records were read from it and "
     "kept.",
     "No se pudo leer completo el fichero %1: %2\nSe leyeron y conservaron %3 registros "
     "completos."},
    {171, "it ends in the middle of a record.", "termina en medio de un registro."},
    {172, "a record does not begin with the expected tag; it may not be an address file.",
     "un registro no empieza con la etiqueta esperada; quiz\xC3\xA1 no sea un fichero de "
     "direcciones."},
    {173, "it holds records of a class other than CDireccion.",
     "contiene registros de una clase distinta de CDireccion."},
    {174, "it holds records of an unknown version.",
     "contiene registros de una versi\xC3\xB3n desconocida."},
    {175, "reading it failed.", "fall\xC3\xB3 su lectura."},
    {300,
     "the part that holds addresses above 4 GiB and reversed byte order is damaged: rows above "
     "4 GiB show address 00000000 and every row reads its bytes in machine order.",
     "la parte que guarda las direcciones por encima de 4 GiB y el orden de bytes invertido "
     "est\xC3\xA1 da\xC3\xB1"
     "ada: las filas por encima de 4 GiB muestran la direcci\xC3\xB3n 00000000 y todas leen sus "
     "bytes en el orden de la m\xC3\xA1quina."},
    {310, "\"%s\" is no address of a 64-bit program: addresses go from 00000000 to 7FFFFFFFFFFF.",
     "\"%s\" no es una direcci\xC3\xB3n de un programa de 64 bits: las direcciones van de "
     "00000000 a 7FFFFFFFFFFF."},
    {311,
     "\"%s\" is no address. Type a number, a module and an offset (game.exe+1A2B8) or a "
     "pointer chain ([[game.exe+1A2B8]+10]+24).",
     "\"%s\" no es una direcci\xC3\xB3n. Escribe un n\xC3\xBAmero, un m\xC3\xB3"
     "dulo y un desplazamiento (game.exe+1A2B8) o una cadena de punteros "
     "([[game.exe+1A2B8]+10]+24)."},
    {312, "\"%s\" does not fit in 64 bits.", "\"%s\" no cabe en 64 bits."},
    {313, "The offset would carry address %s outside 00000000 - 7FFFFFFFFFFF. Nothing was moved.",
     "El offset llevar\xC3\xAD"
     "a la direcci\xC3\xB3n %s fuera de 00000000 - 7FFFFFFFFFFF. No se ha movido nada."},
    {330, "Resolved address: %1", "Direcci\xC3\xB3n resuelta: %1"},
    {331, "Not resolved: module %1 is not loaded in the process.",
     "Sin resolver: el m\xC3\xB3"
     "dulo %1 no est\xC3\xA1 cargado en el proceso."},
    {332, "Not resolved: the pointer at %1 cannot be read.",
     "Sin resolver: no se puede leer el puntero en %1."},
    {333, "Not resolved: the pointer at %1 holds 0 and points at nothing.",
     "Sin resolver: el puntero en %1 vale 0 y no apunta a nada."},
    {334,
     "Warning: module %1 is %2 bytes long now and was %3 bytes long when this row was saved (hex). "
     "The game may have been updated: check that the value is still the right one.",
     "Aviso: el m\xC3\xB3"
     "dulo %1 mide ahora %2 bytes y med\xC3\xAD"
     "a %3 bytes cuando se guard\xC3\xB3 "
     "esta fila (hex). Puede que el juego se haya actualizado: comprueba que el valor sigue siendo "
     "el bueno."},
    {335, "Not resolved: no process has been chosen, or it cannot be read.",
     "Sin resolver: no se ha elegido ning\xC3\xBAn proceso, o no se puede leer."},
    {460, "Not resolved: an offset carries the address past the end of the address space.",
     "Sin resolver: un desplazamiento lleva la direcci\xC3\xB3n m\xC3\xA1s all\xC3\xA1 del final "
     "del espacio de direcciones."},
    {461,
     "the part that holds addresses above 4 GiB, reversed byte order and address forms is "
     "damaged: the rows whose address it held were left out, and every row reads its bytes in "
     "machine order.",
     "la parte que guarda las direcciones por encima de 4 GiB, el orden de bytes invertido y "
     "las formas de las direcciones est\xC3\xA1 da\xC3\xB1"
     "ada: las filas cuya direcci\xC3\xB3n guardaba se dejaron fuera, y todas leen sus bytes "
     "en el orden de la m\xC3\xA1quina."},
    {462, "%1 records of %2 could not be read and were left out; the others were kept:",
     "%1 registros de %2 no se pudieron leer y se dejaron fuera; los dem\xC3\xA1s se "
     "conservaron:"},
    {463, "record %1, \"%2\"", "registro %1, \"%2\""},
    {464, "record %1, \"%2\", whose address form %3 does not read",
     "registro %1, \"%2\", cuya forma de direcci\xC3\xB3n %3 no se puede leer"},
    {465, "%1 descriptions longer than %2 bytes were cut to %2.",
     "%1 descripciones de m\xC3\xA1s de %2 bytes se cortaron a %2."},
    {466,
     "Row %1 (\"%2\", address %3) cannot be saved: its address form would not read back from "
     "the file. Nothing was written to %4.",
     "La fila %1 (\"%2\", direcci\xC3\xB3n %3) no se puede guardar: su forma de "
     "direcci\xC3\xB3n no se podr\xC3\xAD"
     "a leer del fichero. No se escribi\xC3\xB3 nada en %4."},
    {467,
     "%1 is UTF-16 text, which the import does not read. Save it as UTF-8 or Windows-1252 and "
     "import it again. Nothing was imported.",
     "%1 es texto UTF-16, que la importaci\xC3\xB3n no lee. Gu\xC3\xA1rdelo como UTF-8 o "
     "Windows-1252 e imp\xC3\xB3rtelo de nuevo. No se import\xC3\xB3 nada."},
    {468, "and %1 more", "y %1 m\xC3\xA1s"},
    {176,
     "Nothing was saved: the folder may be missing or read-only, or the name may be a folder. Any "
     "earlier file of that name is unchanged.",
     "No se ha guardado nada: puede que la carpeta no exista o sea de solo lectura, o que el "
     "nombre sea una carpeta. Un fichero anterior con ese nombre sigue igual."},
    {177,
     "Error writing file %1\nThe disk may be full. Any earlier file of that name is unchanged and "
     "the table is kept.",
     "Error al escribir el fichero %1\nPuede que el disco est\xC3\xA9 lleno. Un fichero anterior "
     "con ese nombre sigue igual y la tabla se conserva."},
    {178,
     "%1 lines of %2 gave no address and were skipped. Each line needs an address (at most 16 "
     "hexadecimal digits, module+offset or a pointer chain), a type code (1, 2, 4, 8, f or d) "
     "and a description, with blanks between them. The first skipped line is line %3:\n%4",
     "%1 l\xC3\xADneas de %2 no dieron ninguna direcci\xC3\xB3n y se omitieron. Cada "
     "l\xC3\xADnea necesita una direcci\xC3\xB3n (16 cifras hexadecimales como m\xC3\xA1s, "
     "m\xC3\xB3"
     "dulo+desplazamiento o una cadena de punteros), un c\xC3\xB3"
     "digo de tipo (1, 2, 4, 8, f o d) y una descripci\xC3\xB3n, separados por blancos. La "
     "primera l\xC3\xADnea omitida es la %3:\n%4"},
    {179, "%1 descriptions longer than 255 characters were cut to 255.",
     "%1 descripciones de m\xC3\xA1s de 255 caracteres se cortaron a 255."},
    {180, "Error reading file %1", "Error al leer el fichero %1"},
    {181,
     "The settings could not be stored in %1: the file or its folder cannot be written. The file "
     "was left as it was.",
     "No se pudo guardar la configuraci\xC3\xB3n en %1: no se puede escribir el fichero o su "
     "carpeta. El fichero no se ha modificado."},
    {182, "Please enter an integer.", "Introduzca un n\xC3\xBAmero entero."},
    {183, "Please enter an integer between %1 and %2.",
     "Introduzca un n\xC3\xBAmero entero entre %1 y %2."},
    {184, "All files|*||", "Todos los ficheros|*||"},
    {189,
     "The found-address list shows at most %2 addresses. Please enter an integer between %1 and "
     "%2.",
     "La lista de direcciones encontradas muestra como mucho %2 direcciones. Introduzca un "
     "n\xC3\xBAmero entero entre %1 y %2."},
    {190,
     "Usage: zelmorin [OPTION]\n"
     "A memory editor for games: find a value that a running game shows, then watch,\n"
     "change or freeze it. Without an option the main window opens; Ctrl+Shift+G brings\n"
     "it to the front from any program.\n\n"
     "  --command ID   run command ID in the running Zelmorin window, e.g. 1045 (import)\n"
     "  -h, --help     show this help and exit\n"
     "  -V, --version  show the version and exit\n",
     "Uso: zelmorin [OPCION]\n"
     "Un editor de memoria para juegos: busca un valor que muestra un juego en marcha y\n"
     "lo vigila, lo cambia o lo congela. Sin opciones se abre la ventana principal;\n"
     "Ctrl+Shift+G la trae al frente desde cualquier programa.\n\n"
     "  --command ID   ejecuta la orden ID en la ventana de Zelmorin abierta, p. ej. 1045\n"
     "  -h, --help     muestra esta ayuda y termina\n"
     "  -V, --version  muestra la version y termina\n"},
    {191, "zelmorin: unknown option '%s'\nTry 'zelmorin --help' for more information.\n",
     "zelmorin: opcion desconocida '%s'\nPruebe 'zelmorin --help' para mas informacion.\n"},
    {192, "zelmorin: --command needs a command identifier (a decimal number), not '%s'\n",
     "zelmorin: --command necesita un identificador de orden (un numero decimal), no '%s'\n"},
    {193, "no Zelmorin window of this user is running; start Zelmorin first",
     "no hay ninguna ventana de Zelmorin de este usuario; inicie Zelmorin primero"},
    {194, "zelmorin: other programs cannot send commands to this window: %s\n",
     "zelmorin: otros programas no pueden enviar ordenes a esta ventana: %s\n"},
    {195,
     "the window is busy (a dialog, a message or a search is open) and did not run command %s; "
     "try again when it is free",
     "la ventana esta ocupada (hay un dialogo, un mensaje o una busqueda abiertos) y no ejecuto "
     "la orden %s; intentelo de nuevo cuando este libre"},
    {196, "the window has no command %s", "la ventana no tiene ninguna orden %s"},
    {197,
     "the window did not answer within %s s (a long search may be running); the command may "
     "still run when it ends",
     "la ventana no respondio en %s s (quiza haya una busqueda larga en marcha); la orden aun "
     "puede ejecutarse cuando termine"},
    {198,
     "the window is serving too many other programs and did not run command %s; try again later",
     "la ventana atiende a demasiados programas y no ejecuto la orden %s; intentelo mas tarde"},
    {199, "the window closed the connection without running command %s",
     "la ventana cerro la conexion sin ejecutar la orden %s"},
    {200, "Not enough memory to finish the search. The addresses not checked yet are kept.",
     "No hay memoria suficiente para terminar la busqueda. Se conservan las direcciones "
     "aun no comprobadas."},
    {201,
     "A number, or for a value that is not shown: A..B between A and B, ~N rounds to N (float "
     "and double); ? unknown start value (First); = unchanged, != changed, > increased, < "
     "decreased, +=N increased by N, -=N decreased by N (Next)",
     "Un numero, o para un valor que no se muestra: A..B entre A y B, ~N se redondea a N "
     "(float y double); ? valor inicial desconocido (Primera); = sin cambio, != cambiado, > "
     "aumentado, < disminuido, +=N aumentado en N, -=N disminuido en N (Siguiente)"},
    {202,
     "Type a number, A..B for a value between A and B, ~N for a float or double that "
     "rounds to N, or ? for an unknown start value.",
     "Escriba un numero, A..B para un valor entre A y B, ~N para un float o double que se "
     "redondea a N, o ? para un valor inicial desconocido."},
    {203,
     "Type a number, or one of: A..B between A and B, ~N rounds to N (float and double), = "
     "unchanged, != changed, > increased, < decreased, +=N increased by N, -=N decreased by N.",
     "Escriba un numero, o uno de: A..B entre A y B, ~N se redondea a N (float y double), = "
     "sin cambio, != cambiado, > aumentado, < disminuido, +=N aumentado en N, -=N disminuido "
     "en N."},
    {230,
     "There is not enough memory to show every row of the table. The addresses are kept; the "
     "table shows them again at its next rebuild.",
     "No hay memoria suficiente para mostrar todas las filas de la tabla. Las direcciones se "
     "conservan; la tabla las vuelve a mostrar cuando se reconstruya."},
    {231, "There is not enough memory to take %1 into the table. The table is kept as it was.",
     "No hay memoria suficiente para pasar %1 a la tabla. La tabla se conserva como estaba."},
    {232, "%1 is larger than %2 MiB, the most an import reads. Nothing was changed.",
     "%1 ocupa m\xC3\xA1s de %2 MiB, lo m\xC3\xA1ximo que lee una importaci\xC3\xB3n. No se "
     "ha cambiado nada."},
    {233,
     "With %1 the table would hold more than %2 addresses, the most it takes. Nothing was "
     "changed.",
     "Con %1 la tabla tendr\xC3\xAD"
     "a m\xC3\xA1s de %2 direcciones, lo m\xC3\xA1ximo que admite. No se ha cambiado nada."},
    {234,
     "%1 lines named an address already in the table and were skipped. The first is line "
     "%2: %3 %4",
     "%1 l\xC3\xADneas nombraban una direcci\xC3\xB3n que ya estaba en la tabla y se "
     "omitieron. La primera es la l\xC3\xADnea %2: %3 %4"},
    {235, "record %1 has an unknown type code (%2 hex).",
     "el registro %1 tiene un c\xC3\xB3"
     "digo de tipo desconocido (%2 hex)."},
    {236, "%1 does not exist.", "%1 no existe."},
    {237, "%1 is not a regular file.", "%1 no es un fichero normal."},
    {238, "%1 belongs to another user; only a library of root or of your own user is loaded.",
     "%1 pertenece a otro usuario; solo se carga una biblioteca de root o de su propio "
     "usuario."},
    {239,
     "%1 may be changed by other users; it is loaded only when no one but its owner may write "
     "it (chmod go-w).",
     "%1 puede ser modificado por otros usuarios; solo se carga cuando nadie m\xC3\xA1s que su "
     "due\xC3\xB1o puede escribirlo (chmod go-w)."},
    {240, "%1 could not be loaded: %2", "%1 no se pudo cargar: %2"},
    {400, "In a range A..B, A must not be larger than B.",
     "En un intervalo A..B, A no puede ser mayor que B."},
    {401, "~N finds floats and doubles only. For whole numbers type a range, such as 85..89.",
     "~N solo busca valores float y double. Para numeros enteros escriba un intervalo, como "
     "85..89."},
    {420,
     "The process has ended. The addresses are those before this search; nothing was "
     "narrowed.",
     "El proceso ha terminado. Las direcciones son las de antes de esta b\xC3\xBAsqueda; no se "
     "ha descartado ninguna."},
    {421,
     "The process ended during the search. The addresses are its complete result: those it "
     "could no longer read were dropped.",
     "El proceso termin\xC3\xB3 durante la b\xC3\xBAsqueda. Las direcciones son su resultado "
     "completo: se descartaron las que ya no se pod\xC3\xAD"
     "an leer."},
    {422, "The search was cancelled. No addresses are kept.",
     "Se ha cancelado la b\xC3\xBAsqueda. No se conserva ninguna direcci\xC3\xB3n."},
    {423, "The search was cancelled. The addresses are those before it.",
     "Se ha cancelado la b\xC3\xBAsqueda. Las direcciones son las de antes de ella."},
    {424, "Cancel", "Cancelar"},
    {425, "Undo search\tCtrl+Z", "Deshacer b\xC3\xBAsqueda\tCtrl+Z"},
    {426, "There is no search to undo.", "No hay ninguna b\xC3\xBAsqueda que deshacer."},
    {427, "Memory is short: the oldest searches can no longer be undone. %1 can be undone now.",
     "Queda poca memoria: las b\xC3\xBAsquedas m\xC3\xA1s antiguas ya no se pueden deshacer. "
     "Ahora se pueden deshacer %1."},
    {428,
     "The search could not be stopped: there was not enough memory to keep the addresses "
     "before it, so it ran to its end.",
     "No se pudo detener la b\xC3\xBAsqueda: no hab\xC3\xAD"
     "a memoria para conservar las direcciones de antes, as\xC3\xAD que lleg\xC3\xB3 hasta "
     "el final."},
    {429, "Press Esc or Cancel to stop the search.",
     "Pulse Esc o Cancelar para detener la b\xC3\xBAsqueda."},
    {480, "The process has ended. No addresses are kept.",
     "El proceso ha terminado. No se conserva ninguna direcci\xC3\xB3n."},
    {481,
     "An unknown start value would copy %1 MiB of this process's memory, but the searches "
     "may take %2 MiB. Nothing was searched; no addresses are kept.",
     "Un valor inicial desconocido copiar\xC3\xAD"
     "a %1 MiB de la memoria de este proceso, pero las b\xC3\xBAsquedas pueden ocupar %2 "
     "MiB. No se ha buscado nada; no se conserva ninguna direcci\xC3\xB3n."},
    {482, "%1 lies in memory the game cannot write. The value was not changed.",
     "%1 est\xC3\xA1 en memoria que el juego no puede escribir. No se ha cambiado el valor."},
    {483, "The game cannot write at this address: its value is not written there.",
     "El juego no puede escribir en esta direcci\xC3\xB3n: su valor no se escribe ah\xC3\xAD."},
    {440,
     "The page map of this process cannot be read, so searches read all of its memory, also "
     "what it never used: they take longer and may make the process use more memory.",
     "No se puede leer el mapa de p\xC3\xA1ginas de este proceso, as\xC3\xAD que las "
     "b\xC3\xBAsquedas leen toda su memoria, tambi\xC3\xA9n la que nunca ha usado: tardan "
     "m\xC3\xA1s y pueden hacer que el proceso ocupe m\xC3\xA1s memoria."},
    {660,
     "This system keeps no marks of the pages a process writes, so each next search over an "
     "unknown start reads all of the copied memory again.",
     "Este sistema no guarda marcas de las p\xC3\xA1ginas que escribe un proceso, as\xC3\xAD "
     "que cada b\xC3\xBAsqueda siguiente sobre un inicio desconocido vuelve a leer toda la "
     "memoria copiada."},
    {520, "Pointer scan\xE2\x80\xA6", "Escaneo de punteros\xE2\x80\xA6"},
    {521, "Pointer scan", "Escaneo de punteros"},
    {522, "Address :", "Direcci\xC3\xB3n :"},
    {523, "Deepest chain :", "Cadena m\xC3\xA1s profunda :"},
    {524, "Largest offset (hex) :", "Desplazamiento m\xC3\xA1ximo (hex) :"},
    {525, "Allow negative offsets", "Permitir desplazamientos negativos"},
    {526, "Pointer alignment :", "Alineaci\xC3\xB3n de los punteros :"},
    {527, "Chains start in :", "Las cadenas empiezan en :"},
    {528, "The static data of every module",
     "Los datos est\xC3\xA1ticos de todos los m\xC3\xB3"
     "dulos"},
    {529, "The main program only", "Solo el programa principal"},
    {530, "Value type :", "Tipo de valor :"},
    {531, "Chain", "Cadena"},
    {532, "Scans", "Escaneos"},
    {533, "Chains : %1", "Cadenas : %1"},
    {534, "Rescan\xE2\x80\xA6", "Reescanear\xE2\x80\xA6"},
    {535, "Open\xE2\x80\xA6", "Abrir\xE2\x80\xA6"},
    {536, "Save\xE2\x80\xA6", "Guardar\xE2\x80\xA6"},
    {537, "Rescan: %1 of %2 chains kept.", "Reescaneo: se conservan %1 de %2 cadenas."},
    {538, "Rescan", "Reescanear"},
    {539, "Keep the chains that lead to the address :",
     "Conservar las cadenas que llevan a la direcci\xC3\xB3n :"},
    {540, "Keep the chains whose end holds the value :",
     "Conservar las cadenas cuyo final contiene el valor :"},
    {541, "Pointer scan results|*.zmp||", "Resultados de escaneo de punteros|*.zmp||"},
    {542,
     "The scan needs %1 MiB of memory and may use %2 MiB. Nothing was scanned: lower the deepest "
     "chain or the largest offset.",
     "El escaneo necesita %1 MiB de memoria y puede usar %2 MiB. No se ha escaneado nada: reduzca "
     "la cadena m\xC3\xA1s profunda o el desplazamiento m\xC3\xA1ximo."},
    {543, "The process has ended. The results are those from before.",
     "El proceso ha terminado. Los resultados son los de antes."},
    {544, "The scan was cancelled. The results are those from before.",
     "Se ha cancelado el escaneo. Los resultados son los de antes."},
    {545, "The process unmapped memory during the scan: chains through that memory may be missing.",
     "El proceso liber\xC3\xB3 memoria durante el escaneo: pueden faltar cadenas que pasaban por "
     "ella."},
    {546, "Memory ran out: the results hold the chains up to %1 pointers deep.",
     "Se agot\xC3\xB3 la memoria: los resultados contienen las cadenas de hasta %1 punteros."},
    {547, "Type the largest offset as a hexadecimal number from 0 to 7FFFFFFF.",
     "Escriba el desplazamiento m\xC3\xA1ximo como un n\xC3\xBAmero hexadecimal de 0 a 7FFFFFFF."},
    {548, "Choose a process first.", "Elija primero un proceso."},
    {549, "%1 cannot be opened. Nothing was changed.",
     "No se puede abrir %1. No se ha cambiado nada."},
    {550, "%1 is not a file of pointer scan results. Nothing was changed.",
     "%1 no es un fichero de resultados de escaneo de punteros. No se ha cambiado nada."},
    {551, "%1 was written by a newer version of Zelmorin. Nothing was changed.",
     "%1 lo escribi\xC3\xB3 una versi\xC3\xB3n m\xC3\xA1s nueva de Zelmorin. No se ha cambiado "
     "nada."},
    {552, "%1 is damaged. Nothing was changed.",
     "%1 est\xC3\xA1 da\xC3\xB1"
     "ado. No se ha cambiado nada."},
    {553, "There is not enough memory to read %1. Nothing was changed.",
     "No hay memoria suficiente para leer %1. No se ha cambiado nada."},
    {554, "%1 could not be written. Any earlier file of that name is unchanged.",
     "No se pudo escribir %1. Un fichero anterior con ese nombre sigue igual."},
    {555, "Pointer scan %1", "Escaneo de punteros %1"},
    {556, "Pointers : %1", "Punteros : %1"},
    {557, "The scan's settings are outside their limits. Nothing was scanned.",
     "Los ajustes del escaneo est\xC3\xA1n fuera de sus l\xC3\xADmites. No se ha escaneado nada."},
    {558, "Memory ran out during the scan. The results are those from before.",
     "Se agot\xC3\xB3 la memoria durante el escaneo. Los resultados son los de antes."},
    {559,
     "With the %1 selected chains the table would hold more than %2 addresses, the most it takes. "
     "Nothing was added.",
     "Con las %1 cadenas seleccionadas la tabla tendr\xC3\xAD"
     "a m\xC3\xA1s de %2 direcciones, lo m\xC3\xA1ximo que admite. No se ha a\xC3\xB1"
     "adido nada."},
    {560,
     "The table takes at most %1 addresses: %2 of the %3 selected chains were added, the "
     "others were not.",
     "La tabla admite como m\xC3\xA1ximo %1 direcciones: se han a\xC3\xB1"
     "adido %2 de las %3 cadenas seleccionadas; las dem\xC3\xA1s no."},
    {561, "The results of the last scan were not saved. Replace them?",
     "Los resultados del \xC3\xBAltimo escaneo no se han guardado. \xC2\xBFReemplazarlos?"},
    {562, "Yes", "S\xC3\xAD"},
    {563, "No", "No"},
    {570, "Type a text, or hexadecimal bytes separated by blanks (for example 4D 5A ?? 00).",
     "Escriba un texto, o bytes en hexadecimal separados por blancos (por ejemplo 4D 5A ?? 00)."},
    {571, "A text or byte array is at most 256 bytes long.",
     "Un texto o una lista de bytes ocupa como m\xC3\xA1ximo 256 bytes."},
    {572,
     "Texts and bytes take no ranges, rounded values or comparisons: type a text or bytes, "
     "= (unchanged) or != (changed).",
     "Los textos y los bytes no admiten rangos, valores aproximados ni comparaciones: escriba "
     "un texto o bytes, = (sin cambios) o != (cambiado)."},
    {573,
     "A backslash starts an escape: \\\\ \\n \\r \\t \\0 \\xHH or \\uHHHH (hexadecimal digits).",
     "Una barra invertida empieza un escape: \\\\ \\n \\r \\t \\0 \\xHH o \\uHHHH (d\xC3\xADgitos "
     "hexadecimales)."},
    {574, "Each byte is one or two hexadecimal digits, or ?? for any byte, separated by blanks.",
     "Cada byte son una o dos cifras hexadecimales, o ?? para cualquier byte, separados por "
     "blancos."},
    {575, "The first search for a text or bytes needs the text or bytes themselves.",
     "La primera b\xC3\xBAsqueda de un texto o de bytes necesita el texto o los bytes."},
    {576, "\"%s\" is longer than the %1 bytes of this row: nothing was written.",
     "\"%s\" ocupa m\xC3\xA1s que los %1 bytes de esta fila: no se ha escrito nada."},
    {577, "?? is taken by searches only: type the bytes to write.",
     "?? solo vale para buscar: escriba los bytes que se deben escribir."},
    {578, "The length of a text or bytes row: 1 to 256 bytes.",
     "La longitud de una fila de texto o de bytes: de 1 a 256 bytes."},
    {579,
     "Text: \\n \\t \\0 \\\\ \\xHH \\uHHHH for characters that do not show. Bytes: 4D 5A ?? 00. "
     "Next search: a new text or bytes, = unchanged, != changed.",
     "Texto: \\n \\t \\0 \\\\ \\xHH \\uHHHH para los caracteres que no se ven. Bytes: "
     "4D 5A ?? 00. Siguiente b\xC3\xBAsqueda: un texto o bytes nuevos, = sin cambios, != "
     "cambiado."},
    // Memory view
    {600, "Browse memory", "Ver memoria"},
    {601, "Browse memory...", "Ver memoria..."},
    {602, "Memory - %s", "Memoria - %s"},
    {603, "Go to address", "Ir a la direcci\xC3\xB3n"},
    {604,
     "Address: absolute (hexadecimal), module+offset, or a chain such as [[game.exe+1A2B8]+10]+24",
     "Direcci\xC3\xB3n: absoluta (hexadecimal), m\xC3\xB3"
     "dulo+desplazamiento, o una cadena como "
     "[[game.exe+1A2B8]+10]+24"},
    {605, "Go to...\tCtrl+G", "Ir a...\tCtrl+G"},
    {606, "Add to the table as",
     "A\xC3\xB1"
     "adir a la tabla como"},
    {607, "Type", "Tipo"},
    {608, "Value", "Valor"},
    {609, "Reversed", "Invertido"},
    {610,
     "%s cannot be reached now: its module is not loaded, or a pointer of it cannot be read or is "
     "0.",
     "No se llega ahora a %s: su m\xC3\xB3"
     "dulo no est\xC3\xA1 cargado, o uno de sus punteros no se puede leer o es 0."},
    {611, "Not written: the memory at %s is not mapped or has no access.",
     "No se ha escrito: la memoria en %s no est\xC3\xA1 asignada o no tiene acceso."},
    {612, "Not written: the process refused the write at %s.",
     "No se ha escrito: el proceso ha rechazado la escritura en %s."},
    {613, "Choose a process first.", "Elige antes un proceso."},
    {614, "Following %s", "Siguiendo %s"},
    {615, "%s does not resolve now; the view stays where it was.",
     "%s no se resuelve ahora; la vista se queda donde estaba."},
    {616, "Cursor %s", "Cursor %s"},
    {617, "%s bytes selected", "%s bytes seleccionados"},
    // Tables of other tools (.CT)
    {620, "Zelmorin Files (*.zm)|*.zm|Tables of other tools (*.CT)|*.CT||",
     "Ficheros Zelmorin (*.zm)|*.zm|Tablas .CT de otras herramientas (*.CT)|*.CT||"},
    {621, "%1 is larger than %2 MiB, the most a .CT table may hold. The table is kept as it was.",
     "%1 ocupa m\xC3\xA1s de %2 MiB, lo m\xC3\xA1ximo que puede ocupar una tabla .CT. La tabla "
     "se conserva como estaba."},
    {622, "%1 is not a .CT table. The table is kept as it was.",
     "%1 no es una tabla .CT. La tabla se conserva como estaba."},
    {623, "%1 is damaged at line %2. Nothing was loaded; the table is kept as it was.",
     "%1 est\xC3\xA1 da\xC3\xB1"
     "ado en la l\xC3\xADnea %2. No se ha cargado nada; la tabla se conserva como estaba."},
    {624, "Loaded", "Cargada"},
    {625, "%1 rows were added from %2.",
     "Se a\xC3\xB1"
     "adieron %1 filas de %2."},
    {626, "%1 entries were skipped; nothing a table holds is ever run:",
     "Se omitieron %1 entradas; nada de lo que guarda una tabla se ejecuta nunca:"},
    {627, "%1 scripts (not run)", "%1 guiones (no se ejecutan)"},
    {628, "%1 of a type the table cannot hold (custom, binary or unknown)",
     "%1 de un tipo que la tabla no admite (personalizado, binario o desconocido)"},
    {629, "%1 whose address names a symbol that nothing in the file defines",
     "%1 cuya direcci\xC3\xB3n nombra un s\xC3\xADmbolo que nada del fichero define"},
    {630, "%1 with a chain deeper than %2 pointers",
     "%1 con una cadena de m\xC3\xA1s de %2 punteros"},
    {631, "%1 whose address does not read", "%1 cuya direcci\xC3\xB3n no se puede leer"},
    {632,
     "Row %1 (\"%2\", address %3) cannot be saved as a .CT table, which holds no reversed value "
     "of more than one byte, no UTF-16 text of an odd number of bytes and no description with "
     "control characters or bytes that are not UTF-8. Nothing was written to %4.",
     "La fila %1 (\"%2\", direcci\xC3\xB3n %3) no se puede guardar como tabla .CT, que no "
     "admite valores invertidos de m\xC3\xA1s de un byte, textos UTF-16 de un n\xC3\xBAmero "
     "impar de bytes ni descripciones con caracteres de control o bytes que no sean UTF-8. No "
     "se escribi\xC3\xB3 nada en %4."},
};

// The language for the lookups that are not told one. Its initial value is a constant, so it is in
// place before any dynamic initialization runs, and a global object elsewhere that loads a text in
// its constructor gets English and not an undefined value. It is a plain variable without a lock:
// FijaIdioma must not run while another thread loads texts, so the language is best set before
// such threads start.
Idioma g_idioma = Idioma::Ingles;

}  // namespace

// Finds the user's language from the locale variables without calling setlocale, so it works
// whether or not that locale is installed and changes nothing in the C library. The first variable
// that has a value settles the matter, even if a later one says otherwise: with LC_ALL=C and
// LANG=es_ES.UTF-8 the answer is English. With LC_ALL empty, LC_MESSAGES unset and the same LANG,
// it is Spanish. The environment is read afresh at each call, and nothing is remembered.
Idioma IdiomaDelEntorno() {
  // This is the POSIX order of precedence: LC_ALL overrides the rest, LC_MESSAGES speaks for
  // message texts alone, and LANG is the general default. Changing the order would make the
  // program disagree with other programs under the same settings. For a user with LANG=en_US.UTF-8
  // and LC_MESSAGES=es_ES.UTF-8, who wants English formats but Spanish messages, the second
  // variable decides and LANG is not reached.
  for (const char* pszVariable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // The pointer leads into the environment itself and is not to be freed. A later setenv or
    // putenv may invalidate it, so it is used up within this pass of the loop and not stored. For
    // the same reason no other thread should change the environment during the call.
    const char* pszValor = std::getenv(pszVariable);
    // An empty variable counts as unset, as POSIX has it, so LC_ALL= in front of a command does
    // not hide LANG. The null test has to stand first, since getenv gives null for an unset
    // variable and the second test reads through the pointer.
    if (pszValor != nullptr && *pszValor != '\0') {
      // Two characters are compared, so the country, the encoding and a modifier play no part:
      // "es", "es_MX" and "es_ES.UTF-8" all give Spanish. The comparison respects case, and
      // "en_US.UTF-8" already differs at the second character. A value of one character is no
      // danger, because strncmp stops at its terminator. Returning in both cases is what makes the
      // first variable with a value final; going on after a mismatch would let LANG overrule
      // LC_ALL.
      return std::strncmp(pszValor, "es", 2) == 0 ? Idioma::Espanol : Idioma::Ingles;
    }
  }
  // Reached when all three variables are unset or empty, as can happen for a program started by a
  // service with a bare environment. The answer equals the initial value of g_idioma, so passing
  // it on to FijaIdioma at startup changes nothing.
  return Idioma::Ingles;
}

// Takes effect from the next lookup on. Texts handed out earlier are separate copies and keep
// their language, so whatever already shows one has to load it again to follow the change. Calls
// that name a language themselves are not affected. The value is stored unchecked, which is
// harmless for the lookup because it treats whatever is not Spanish as English.
void FijaIdioma(Idioma idioma) { g_idioma = idioma; }

// Gives the language in force, not the one the environment asks for; the two differ until
// FijaIdioma has been called with the latter. A caller that switches the language for a while can
// keep this value and put it back afterwards.
Idioma IdiomaActual() { return g_idioma; }

// The language is passed by value at the moment of the call, so the search below works with one
// fixed language from start to end. All lookups without a language go through here, CargaCadenaCon
// included, which keeps the search itself in one place.
std::string CargaCadena(int nId) { return CargaCadena(nId, g_idioma); }

// Finds the text by walking the rows and comparing numbers, and leaves g_idioma unread, so two
// languages can be used side by side without switching. The result is a copy the caller may change
// freely. Placeholders are not filled: row 110 comes back as "Addresses : %d", and the caller must
// format it with an argument of the matching type. The time grows with the row's place in the
// table, which matters little for a label but would add up in a loop over many items; load the
// text once before such a loop.
std::string CargaCadena(int nId, Idioma idioma) {
  // The length comes from the array itself, so adding a row needs no count to be updated. The
  // table is read-only and each call keeps its own position, so several threads may search at
  // once.
  for (const Cadena& cadena : kCadenas) {
    // The number must match exactly; there is no nearest row and no range check. A negative or
    // very large number simply matches nothing and costs a full walk.
    if (cadena.nId == nId) {
      // The chosen pointer turns into a std::string here, which copies the characters up to the
      // first zero byte. A real \0 inside a text would therefore cut it short. Row 573 shows users
      // the escape for a zero byte and so writes it with a doubled backslash, which yields two
      // ordinary characters, a backslash and a 0. No second language is tried: each row is
      // expected to hold both.
      return idioma == Idioma::Espanol ? cadena.pszEspanol : cadena.pszIngles;
    }
  }
  // An unknown number yields an empty text and no error: CargaCadena(117) gives "", and so does
  // 135, which has no row either. Nothing is logged or thrown, so a mistyped number shows up as a
  // blank label or message. A caller that computes its numbers can test the result with empty(),
  // as each row has some text in both languages.
  return {};
}

// Puts strArgumento in place of the first %s of the text in the current language. This is plain
// replacement and not printf formatting, so percent signs in the argument, for instance in a file
// name such as "100%d.zm", come out as they are and cannot ask for further arguments. The argument
// needs no terminator, since its length travels with it. One %s is filled per call, so a text with
// two would keep the second. With number 602 and "game", the English result is "Memory - game".
std::string CargaCadenaCon(int nId, std::string_view strArgumento) {
  // A copy of its own, so the replacement below cannot touch the table and the next call finds the
  // placeholder in place again.
  std::string strTexto = CargaCadena(nId);
  // The position is looked up in the chosen translation because it differs between languages: in
  // row 602 it is 9 in "Memory - %s" and 10 in "Memoria - %s". Exactly the two characters of %s
  // are replaced, and the inserted text is not searched again, so an argument that holds "%s"
  // itself is kept. A text without %s passes through unchanged, whether it has no placeholder or
  // one of another kind, such as %08X in row 153; the argument is then dropped without notice.
  if (const std::size_t n = strTexto.find("%s"); n != std::string::npos)
    strTexto.replace(n, 2, strArgumento);
  // Other placeholders are still in the text at this point. Row 576 has both kinds: with "abc" the
  // quoted %s is filled while %1, the length, is left for the caller to fill. For an unknown
  // number the result is the empty text, without the argument.
  return strTexto;
}
