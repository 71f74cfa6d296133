#include "app/pantalla.h"

#include <cstdlib>

namespace {

bool Definida(const char* pszVariable) {
  const char* pszValor = std::getenv(pszVariable);
  return pszValor != nullptr && *pszValor != '\0';
}

}  // namespace

bool HayPantalla() {
  return Definida("QT_QPA_PLATFORM") || Definida("DISPLAY") || Definida("WAYLAND_DISPLAY");
}

std::string MensajeSinPantalla() {
  return "Zelmorin needs a graphical display, and none could be reached (DISPLAY and "
         "WAYLAND_DISPLAY are unset, or the display named does not answer).\n"
         "Start it from a desktop session, or give it a virtual display, for example:\n"
         "  xvfb-run -a zelmorin\n";
}
