#include <cstdio>
#include <cstdlib>

#include "app/opciones.h"
#include "app/pantalla.h"
#include "app/zelmorin_app_gui.h"
#include "resources/cadenas.h"

// Xlib last: its macros clash with the names above.
#include <X11/Xlib.h>

namespace {

// With only an X11 display named, and no platform chosen, that display must answer.
bool PantallaX11Alcanzable() {
  const auto Definida = [](const char* pszNombre) {
    const char* pszValor = std::getenv(pszNombre);
    return pszValor != nullptr && *pszValor != '\0';
  };
  if (Definida("QT_QPA_PLATFORM") || Definida("WAYLAND_DISPLAY")) return true;
  Display* pPantalla = XOpenDisplay(nullptr);
  if (pPantalla == nullptr) return false;
  XCloseDisplay(pPantalla);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int nSalida = TrataOpciones(argc, argv); nSalida >= 0) return nSalida;
  if (!HayPantalla() || !PantallaX11Alcanzable()) {
    std::fputs(MensajeSinPantalla().c_str(), stderr);
    return 1;
  }
  FijaIdioma(IdiomaDelEntorno());
  CZelmorinApp app(argc, argv);
  app.InitInstance();
  return 0;
}
