#pragma once

#include <string>

// Whether the windowing system can be reached: a platform was chosen (QT_QPA_PLATFORM) or
// an X11 or Wayland display is named in the environment.
bool HayPantalla();

// Whether a window can be shown: some platform Qt will try (the -platform argument,
// QT_QPA_PLATFORM, or Wayland and X11 by default) answers. X11 needs a display that
// accepts the connection, Wayland a compositor listening on its socket; platforms that
// need no display (offscreen, minimal, vnc and the like) always count.
bool PantallaAlcanzable(int argc, char** argv);

// What the program prints instead of starting when there is no display.
std::string MensajeSinPantalla();
