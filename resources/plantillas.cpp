/*
 * Builds the program's dialogs as plain data: each builder function returns one Plantilla holding
 * its title, caption and list texts in English and Spanish, control ids and positions. Small
 * helpers create a control and add the optional parts. The first call to CargaPlantilla runs the
 * seven builders and stores their results in a map keyed by dialog id; later calls only look up
 * that map. Callers get pointers into this shared table, and Busca then finds a control inside one
 * dialog.
 */
#include "resources/plantillas.h"

#include <map>

namespace {

using T = TipoControl;

// Sets the fields common to all controls; the image, the lists and the Spanish position stay as
// ControlPlantilla initialises them unless a Con... helper wraps the call. The strings are taken
// by value so that temporaries can be moved in.
ControlPlantilla C(int nId, TipoControl tipo, std::string strIngles, std::string strEspanol,
                   PosicionDlg pos, unsigned nEstilo = kEstiloNinguno) {
  ControlPlantilla control;
  control.nId = nId;
  control.tipo = tipo;
  control.strIngles = std::move(strIngles);
  control.strEspanol = std::move(strEspanol);
  control.pos = pos;
  control.nEstilo = nEstilo;
  return control;
}

// Keeps pos untouched and stores the second rectangle beside it, with the flag telling readers
// that it exists. The hotkey label of dialog 102, for instance, holds x = 160 in pos and x = 155
// in posEspanol.
ControlPlantilla ConPosEspanol(ControlPlantilla control, PosicionDlg pos) {
  control.bPosEspanol = true;
  control.posEspanol = pos;
  return control;
}

ControlPlantilla ConImagen(ControlPlantilla control, int nImagen) {
  control.nImagen = nImagen;
  return control;
}

// Both lists must name the same choice at the same index, since nothing here compares their
// lengths or order.
ControlPlantilla ConItems(ControlPlantilla control, std::vector<std::string> ingles,
                          std::vector<std::string> espanol) {
  control.itemsIngles = std::move(ingles);
  control.itemsEspanol = std::move(espanol);
  return control;
}

Plantilla AcercaDe() {
  Plantilla p{100, "About Zelmorin", "Acerca de Zelmorin", 125, 116, "MS Sans Serif", 8, {}};
  p.controles = {
      ConImagen(C(1052, T::Imagen, "", "", {21, 5, 83, 22}), 148),
      C(1050, T::Texto, "Version", "Version", {15, 35, 95, 8}, kCentrado),
      C(1, T::BotonDefecto, "Aceptar", "Aceptar", {45, 95, 32, 14}),
  };
  return p;
}

// Positions read as left, top, width, height in the same units as the dialog size: the list 1027
// at {80, 45, 235, 95} ends at x = 315, inside the width of 322. The tall button 1030 fills x = 65
// to 75, between the two lists, so widening either list means moving it too.
Plantilla Principal() {
  Plantilla p{102, "Version", "Version", 322, 188, "MS Sans Serif", 8, {}};
  p.controles = {
      C(1000, T::Boton, "Process", "Proceso", {5, 5, 40, 14}),
      C(1004, T::Boton, "First", "Primera", {5, 25, 40, 14}),
      C(1005, T::Boton, "Next", "Siguientes", {50, 25, 40, 14}),
      C(1007, T::ListaSimple, "", "", {5, 45, 55, 95}, kSeleccionExtendida | kSinOrden | kBorde),
      C(1027, T::ListaVista, "", "", {80, 45, 235, 95}, kEtiquetasEditables | kBorde),
      C(1036, T::Boton, "Load", "Cargar", {115, 160, 40, 14}),
      C(1037, T::Boton, "Save", "Salvar", {160, 160, 40, 14}),
      C(1041, T::Boton, "Manual", "Manual", {230, 25, 40, 14}),
      C(1031, T::Boton, "Delete", "Borrar", {275, 25, 40, 14}),
      C(1038, T::Boton, "Config", "Config", {205, 160, 40, 14}),
      C(1, T::BotonDefecto, "Exit Zelmorin", "Salir de Zelmorin", {250, 160, 65, 14}),
      C(1001, T::Texto, "", "", {50, 7, 95, 10}),
      C(1024, T::Progreso, "", "", {5, 145, 310, 10}, kBorde),
      C(1025, T::Texto, "", "", {95, 28, 90, 8}),
      C(1030, T::Boton, ">", ">", {65, 45, 10, 95}),
      C(1046, T::Boton, "Offset", "Offset", {275, 5, 40, 14}),
      ConPosEspanol(C(-1, T::Texto, "HotKey : Ctrl + Shift + G", "HotKey : Ctrl + Shift + G",
                      {160, 7, 80, 8}),
                    {155, 7, 80, 8}),
      ConImagen(C(1052, T::Imagen, "", "", {5, 160, 83, 22}), 148),
  };
  return p;
}

// Ids 1 and 2 equal the Win32 values IDOK and IDCANCEL, and the other dialogs use them for the
// same pair of buttons.
Plantilla Procesos() {
  Plantilla p{129, "Process List", "Lista de Procesos", 142, 151, "MS Sans Serif", 8, {}};
  p.controles = {
      C(1003, T::ListaSimple, "", "", {5, 5, 130, 115}, kSeleccionSimple | kSinOrden | kBorde),
      C(1, T::BotonDefecto, "OK", "OK", {15, 130, 50, 14}),
      C(2, T::Boton, "Cancel", "Cancel", {71, 130, 50, 14}),
  };
  return p;
}

Plantilla Dato() {
  Plantilla p{130, "Data", "Dato", 202, 90, "MS Sans Serif", 8, {}};
  const std::vector<std::string> tipos = {"1 Byte",        "2 Bytes", "4 Bytes", "8 Bytes",
                                          "float (Quake)", "double",  "Text",    "Bytes"};
  // Differs from the English list only at index 6, "Text" against "Texto". Direccion carries its
  // own copy of both lists, so a new type has to be added there as well to keep the two dialogs
  // alike.
  const std::vector<std::string> tiposEs = {"1 Byte",        "2 Bytes", "4 Bytes", "8 Bytes",
                                            "float (Quake)", "double",  "Texto",   "Bytes"};
  const std::vector<std::string> bases = {"Decimal", "Hexadecimal"};
  // Some controls share the same area on purpose: 1570 covers the checkbox 1047, and 1571 covers
  // the combo 1019. The template says nothing about visibility, so the code showing the dialog has
  // to display one of each pair at a time.
  p.controles = {
      C(1006, T::Edicion, "", "", {40, 10, 155, 14}, kDesplazamientoHorizontal | kBorde),
      ConItems(C(1015, T::Combo, "", "", {40, 30, 60, 112}, kSinOrden), tipos, tiposEs),
      ConPosEspanol(C(1047, T::Casilla, "Reverse Bytes", "Invierte Bytes", {110, 32, 62, 10}),
                    {110, 32, 59, 10}),
      ConItems(C(1019, T::Combo, "", "", {40, 50, 60, 75}, kSinOrden), bases, bases),
      C(1, T::BotonDefecto, "OK", "OK", {47, 70, 50, 14}),
      C(2, T::Boton, "Cancel", "Cancel", {103, 70, 50, 14}),
      C(-1, T::Texto, "Data :", "Dato :", {5, 12, 20, 8}),
      ConPosEspanol(C(-1, T::Texto, "Type :", "Tipo :", {5, 33, 21, 8}), {5, 33, 19, 8}),
      C(-1, T::Texto, "Base :", "Base :", {5, 53, 21, 8}),
      // Texts and bytes: the encoding beside the type, either case in place of the base.
      ConItems(C(1570, T::Combo, "", "", {110, 30, 62, 40}, kSinOrden), {"UTF-8", "UTF-16 LE"},
               {"UTF-8", "UTF-16 LE"}),
      ConPosEspanol(C(1571, T::Casilla, "Either case", "May\xC3\xBAsculas o min\xC3\xBAsculas",
                      {40, 52, 100, 10}),
                    {40, 52, 130, 10}),
  };
  return p;
}

Plantilla Configuracion() {
  Plantilla p{136, "Configuration", "Configuracion", 152, 92, "MS Sans Serif", 8, {}};
  // Accented letters are written as UTF-8 bytes. A hex escape runs on through every following hex
  // digit, so a text where a letter from a to f or a digit comes next needs the literal split at
  // that point.
  p.controles = {
      C(1039, T::Edicion, "", "", {100, 5, 45, 14}, kDesplazamientoHorizontal | kBorde),
      C(1040, T::Edicion, "", "", {100, 25, 45, 14}, kDesplazamientoHorizontal | kBorde),
      ConItems(C(1053, T::Combo, "", "", {75, 45, 70, 65}, kSinOrden),
               {"Automatic", "Win32", "MSDOS / Win16", "All"},
               {"Autom\xC3\xA1tico", "Win32", "MSDOS / Win16", "Todo"}),
      C(1, T::BotonDefecto, "OK", "OK", {23, 70, 32, 14}),
      C(2, T::Boton, "Cancel", "Cancel", {59, 70, 32, 14}),
      C(1042, T::Boton, "Guardar", "Guardar", {95, 70, 32, 14}),
      C(-1, T::Texto, "Max Addresses : ", "M\xC3\xA1ximo de direcciones : ", {5, 8, 95, 8}),
      C(-1, T::Texto, "Refresh time (ms) : ", "Tiempo de refresco (ms) : ", {5, 28, 95, 8}),
      C(-1, T::Texto, "Range mode :", "Rango de busqueda :", {5, 48, 70, 8}),
  };
  return p;
}

Plantilla Direccion() {
  Plantilla p{139, "Address", "Direccion", 218, 95, "MS Sans Serif", 8, {}};
  const std::vector<std::string> tipos = {"1 Byte",        "2 Bytes", "4 Bytes", "8 Bytes",
                                          "float (Quake)", "double",  "Text",    "Bytes"};
  const std::vector<std::string> tiposEs = {"1 Byte",        "2 Bytes", "4 Bytes", "8 Bytes",
                                            "float (Quake)", "double",  "Texto",   "Bytes"};
  const std::vector<std::string> bases = {"Decimal", "Hexadecimal"};
  // The label of the length field has its own id, -1572, the negative of the edit it describes, so
  // Busca can reach it. Labels with -1 share that id and can't be told apart by a search.
  p.controles = {
      C(1006, T::Edicion, "", "", {56, 7, 155, 14}, kDesplazamientoHorizontal | kBorde),
      ConItems(C(1015, T::Combo, "", "", {56, 29, 60, 85}, kSinOrden), tipos, tiposEs),
      ConItems(C(1019, T::Combo, "", "", {151, 29, 60, 75}, kSinOrden), bases, bases),
      C(1047, T::Casilla, "Reverse Bytes", "Invierte Bytes", {55, 50, 90, 10}),
      C(1, T::BotonDefecto, "OK", "OK", {55, 75, 50, 14}),
      C(2, T::Boton, "Cancel", "Cancel", {111, 75, 50, 14}),
      ConPosEspanol(C(-1, T::Texto, "Address :", "Direccion :", {10, 9, 30, 8}), {10, 9, 35, 8}),
      ConPosEspanol(C(-1, T::Texto, "Type :", "Tipo :", {20, 30, 21, 8}), {25, 32, 19, 8}),
      C(-1, T::Texto, "Base :", "Base :", {125, 30, 21, 8}),
      // Texts and bytes: the encoding in place of the flag, the length beside it.
      ConItems(C(1570, T::Combo, "", "", {55, 48, 60, 40}, kSinOrden), {"UTF-8", "UTF-16 LE"},
               {"UTF-8", "UTF-16 LE"}),
      ConPosEspanol(C(-1572, T::Texto, "Length :", "Longitud :", {125, 51, 30, 8}),
                    {120, 51, 35, 8}),
      C(1572, T::Edicion, "", "", {160, 49, 40, 14}, kDesplazamientoHorizontal | kBorde),
  };
  return p;
}

// Control ids are unique only within a dialog: 1046 is an edit here but a button in dialog 102. A
// combo's height includes its open list, as in Win32 templates, which is why 25 + 75 = 100 may
// exceed the dialog height of 78.
Plantilla Desplazamiento() {
  Plantilla p{143, "Offset", "Offset", 147, 78, "MS Sans Serif", 8, {}};
  const std::vector<std::string> bases = {"Decimal", "Hexadecimal"};
  p.controles = {
      C(1046, T::Edicion, "", "", {40, 5, 70, 14}, kDesplazamientoHorizontal | kBorde),
      ConItems(C(1019, T::Combo, "", "", {40, 25, 70, 75}, kSinOrden), bases, bases),
      C(1, T::BotonDefecto, "OK", "OK", {10, 50, 50, 14}),
      C(2, T::Boton, "Cancel", "Cancel", {75, 50, 50, 14}),
      C(-1, T::Texto, "Offset : ", "Offset : ", {5, 8, 30, 8}),
      C(-1, T::Texto, "Base :", "Base :", {5, 30, 21, 8}),
  };
  return p;
}

// The table is a local static, so it is built once, on first use, and doesn't depend on the
// initialisation order of other globals. It is never changed afterwards, which keeps pointers to
// its entries valid until the program's statics are destroyed.
const std::map<int, Plantilla>& Plantillas() {
  static const std::map<int, Plantilla> plantillas = [] {
    std::map<int, Plantilla> m;
    // Elements of an initializer list are const, so p is a copy of each, and that copy can then be
    // moved into the map.
    for (Plantilla p : {AcercaDe(), Principal(), Procesos(), Dato(), Configuracion(), Direccion(),
                        Desplazamiento()}) {
      // A repeated dialog id would be dropped silently, because emplace keeps the entry already
      // present.
      m.emplace(p.nId, std::move(p));
    }
    return m;
  }();
  return plantillas;
}

}  // namespace

// Returns the first match in list order, so Busca(-1) gives just the first unnamed label. The
// pointer refers into controles and lasts only while this Plantilla and its vector stay unchanged.
const ControlPlantilla* Plantilla::Busca(int nIdControl) const {
  for (const ControlPlantilla& control : controles) {
    if (control.nId == nIdControl) return &control;
  }
  return nullptr;
}

// Gives null for an id without a template, such as 101, so callers must check. The result belongs
// to the shared table and must not be deleted.
const Plantilla* CargaPlantilla(int nId) {
  const auto& plantillas = Plantillas();
  auto it = plantillas.find(nId);
  return it == plantillas.end() ? nullptr : &it->second;
}
