/*
 * Works out control positions and checks stored window places with plain rectangle arithmetic,
 * keeping no state. ReglaPrincipal picks a control's shares, and Coloca turns them into pixels
 * through Parte. ValidaGeometria and AnchoColumnaValido test stored values against the screen
 * areas, and refuse them when the list is empty.
 */
#include "app/disposicion.h"

#include <algorithm>

int Parte(int nExtra, int nPartes) {
  if (nExtra <= 0) return 0;
  nPartes = std::clamp(nPartes, 0, kPartes);
  // In 64 bits: a window of nearly INT_MAX pixels stays exact.
  return static_cast<int>(static_cast<long long>(nExtra) * nPartes / kPartes);
}

Rectangulo Coloca(const Rectangulo& base, const ReglaControl& regla, int nExtraAncho,
                  int nExtraAlto) {
  const Reparto& h = regla.horizontal;
  const Reparto& v = regla.vertical;
  Rectangulo rect = base;
  rect.x += Parte(nExtraAncho, h.nAntes);
  // Growth is the difference of two rounded offsets, so this right edge moves exactly as far as
  // the next control's left edge. With 100 extra pixels, shares of 1 and 2 give 33 and 100 - 33 =
  // 67; Parte(100, 2) alone would give 66 and lose a pixel.
  rect.cx += Parte(nExtraAncho, h.nAntes + h.nDentro) - Parte(nExtraAncho, h.nAntes);
  rect.y += Parte(nExtraAlto, v.nAntes);
  rect.cy += Parte(nExtraAlto, v.nAntes + v.nDentro) - Parte(nExtraAlto, v.nAntes);
  return rect;
}

ReglaControl ReglaPrincipal(int nId) {
  constexpr Reparto kQuieto{0, 0};
  constexpr Reparto kAlFinal{kPartes, 0};
  constexpr Reparto kTodo{0, kPartes};
  switch (nId) {
    case 1007:  // found list
      return {{0, 1}, kTodo};
    case 1030:  // ">"
      return {{1, 0}, kTodo};
    case 1027:  // table
      return {{1, kPartes - 1}, kTodo};
    case 1046:  // Offset, Manual, Delete: top right
    case 1041:
    case 1031:
      return {kAlFinal, kQuieto};
    case 1036:  // Load, Save, Config, Exit: bottom right
    case 1037:
    case 1038:
    case 1:
      return {kAlFinal, kAlFinal};
    case 1024:  // progress bar
      return {kTodo, kAlFinal};
    case 1052:  // logo: bottom left
      return {kQuieto, kAlFinal};
    default:
      return {};
  }
}

UsoGeometria ValidaGeometria(const Rectangulo& guardada, int nAnchoMinimo, int nAltoMinimo,
                             const std::vector<Rectangulo>& pantallas) {
  UsoGeometria uso;
  if (guardada.cx < nAnchoMinimo || guardada.cy < nAltoMinimo) return uso;
  // Sums in 64 bits: a hand-edited position near INT_MAX must not wrap into a screen.
  const long long nDerecha = static_cast<long long>(guardada.x) + guardada.cx;
  const long long nAbajo = static_cast<long long>(guardada.y) + guardada.cy;
  for (const Rectangulo& pantalla : pantallas) {
    if (guardada.cx > pantalla.cx || guardada.cy > pantalla.cy) continue;
    // Flags are only ever raised, so one suitable screen is enough. An 800x600 window at x = 1500
    // on a 1920x1080 screen at the origin keeps its size, but its right edge, 2300, rules out the
    // position.
    uso.bTamano = true;
    if (guardada.x >= pantalla.x && guardada.y >= pantalla.y &&
        nDerecha <= static_cast<long long>(pantalla.x) + pantalla.cx &&
        nAbajo <= static_cast<long long>(pantalla.y) + pantalla.cy) {
      uso.bPosicion = true;
    }
  }
  return uso;
}

bool AnchoColumnaValido(int nAncho, const std::vector<Rectangulo>& pantallas) {
  if (nAncho < 1) return false;
  return std::any_of(pantallas.begin(), pantallas.end(),
                     [nAncho](const Rectangulo& pantalla) { return nAncho <= pantalla.cx; });
}
