#pragma once

#include <string>

// Whether the windowing system can be reached: a platform was chosen (QT_QPA_PLATFORM) or
// an X11 or Wayland display is named in the environment.
bool HayPantalla();

// What the program prints instead of starting when there is no display.
std::string MensajeSinPantalla();
