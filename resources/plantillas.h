#pragma once

#include <string>
#include <vector>

#include "resources/cadenas.h"

// Dialog templates: every window's controls with their identifiers, kinds, texts in both
// languages and positions in dialog units.

enum class TipoControl {
  Boton,         // push button
  BotonDefecto,  // default push button
  ListaSimple,   // list box
  ListaVista,    // list view (report view)
  Texto,         // static text
  Imagen,        // static picture
  Progreso,      // progress bar
  Edicion,       // edit box
  Combo,         // drop-down list combo box
  Casilla,       // automatic check box
};

// Style notes that change behaviour; combined as bits.
enum EstiloControl : unsigned {
  kEstiloNinguno = 0,
  kSeleccionExtendida = 1u << 0,  // list box: extended multiple selection
  kSeleccionSimple = 1u << 1,     // list box: one line at a time
  kSinOrden = 1u << 2,            // lines stay in the order they were added
  kBorde = 1u << 3,
  kCentrado = 1u << 4,                  // static text centred
  kEtiquetasEditables = 1u << 5,        // list view: labels can be edited in place
  kDesplazamientoHorizontal = 1u << 6,  // edit box scrolls horizontally
};

struct PosicionDlg {
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  bool operator==(const PosicionDlg&) const = default;
};

struct ControlPlantilla {
  int nId = -1;  // -1: unnamed static
  TipoControl tipo = TipoControl::Texto;
  std::string strIngles;
  std::string strEspanol;
  PosicionDlg pos;
  bool bPosEspanol = false;  // the Spanish template places it differently
  PosicionDlg posEspanol;
  unsigned nEstilo = kEstiloNinguno;
  int nImagen = 0;                       // static picture: bitmap id
  std::vector<std::string> itemsIngles;  // combo box entries
  std::vector<std::string> itemsEspanol;

  const std::string& Texto(Idioma idioma) const {
    return idioma == Idioma::Espanol ? strEspanol : strIngles;
  }
  const PosicionDlg& Posicion(Idioma idioma) const {
    return idioma == Idioma::Espanol && bPosEspanol ? posEspanol : pos;
  }
  const std::vector<std::string>& Items(Idioma idioma) const {
    return idioma == Idioma::Espanol ? itemsEspanol : itemsIngles;
  }
};

struct Plantilla {
  int nId = 0;
  std::string strTituloIngles;
  std::string strTituloEspanol;
  int cx = 0;  // dialog units
  int cy = 0;
  std::string strFuente;
  int nPuntos = 8;
  std::vector<ControlPlantilla> controles;  // tab order

  const std::string& Titulo(Idioma idioma) const {
    return idioma == Idioma::Espanol ? strTituloEspanol : strTituloIngles;
  }
  const ControlPlantilla* Busca(int nIdControl) const;
};

// Template nId (100, 102, 129, 130, 136, 139, 143), or null when there is none.
const Plantilla* CargaPlantilla(int nId);
