/*
 * Options run before the display probe, so they work without one; a failed probe returns 1 before
 * CZelmorinApp exists.
 */
#include <cstdio>

#include "app/opciones.h"
#include "app/pantalla.h"
#include "app/zelmorin_app_gui.h"
#include "resources/cadenas.h"

int main(int argc, char** argv) {
  if (const int nSalida = TrataOpciones(argc, argv); nSalida >= 0) return nSalida;
  if (!PantallaAlcanzable(argc, argv)) {
    std::fputs(MensajeSinPantalla().c_str(), stderr);
    return 1;
  }
  FijaIdioma(IdiomaDelEntorno());
  CZelmorinApp app(argc, argv);
  app.InitInstance();
  return 0;
}
