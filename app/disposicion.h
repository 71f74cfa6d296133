#pragma once

#include <vector>

// How the main window's controls follow its size, and which stored window places may be
// used: plain rectangles in pixels, no widgets, so that a resize only applies the rule.

struct Rectangulo {
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  int Derecha() const { return x + cx; }  // one past the last column
  int Abajo() const { return y + cy; }    // one past the last row
  bool Corta(const Rectangulo& otro) const {
    return x < otro.Derecha() && otro.x < Derecha() && y < otro.Abajo() && otro.y < Abajo();
  }
  bool Contiene(const Rectangulo& otro) const {
    return otro.x >= x && otro.y >= y && otro.Derecha() <= Derecha() && otro.Abajo() <= Abajo();
  }
  bool operator==(const Rectangulo&) const = default;
};

// The size a window has beyond its default one is cut into kPartes shares per axis. Along
// an axis a control has nAntes shares before it (it moves by them) and nDentro inside it
// (it grows by them); nAntes == kPartes keeps it at the far edge.
inline constexpr int kPartes = 3;

struct Reparto {
  int nAntes = 0;
  int nDentro = 0;
};

struct ReglaControl {
  Reparto horizontal;
  Reparto vertical;
};

// The first nPartes shares of nExtra pixels (none of a negative extra). The shares of
// neighbouring controls meet exactly, whatever the rounding.
int Parte(int nExtra, int nPartes);

// Where a control placed at base in the default window goes in a window nExtraAncho wider
// and nExtraAlto taller.
Rectangulo Coloca(const Rectangulo& base, const ReglaControl& regla, int nExtraAncho,
                  int nExtraAlto);

// The rule of control nId of the main window (template 102). The found list (1007) takes
// one share of the width and the table (1027) two, with ">" (1030) between them; both
// lists and ">" take all the height. The buttons at the right and the bottom keep to those
// edges, the progress bar (1024) widens along the bottom; the rest stays at the top left.
ReglaControl ReglaPrincipal(int nId);

// Which parts of a stored window place (client area, in the desktop's pixels) may be used
// on these screens (their available areas): the size when it is at least the minimum and
// fits one screen; the position as well when the whole area lies inside one screen.
struct UsoGeometria {
  bool bTamano = false;
  bool bPosicion = false;
};
UsoGeometria ValidaGeometria(const Rectangulo& guardada, int nAnchoMinimo, int nAltoMinimo,
                             const std::vector<Rectangulo>& pantallas);

// A stored column width that may be used: at least 1 pixel, and no wider than the widest
// screen.
bool AnchoColumnaValido(int nAncho, const std::vector<Rectangulo>& pantallas);
