#include "app/pantalla.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

// Xlib last: its macros clash with the names above.
#include <X11/Xlib.h>

namespace {

bool Definida(const char* pszVariable) {
  const char* pszValor = std::getenv(pszVariable);
  return pszValor != nullptr && *pszValor != '\0';
}

std::string Variable(const char* pszVariable) {
  const char* pszValor = std::getenv(pszVariable);
  return pszValor ? pszValor : "";
}

bool X11Alcanzable() {
  if (!Definida("DISPLAY")) return false;
  Display* pPantalla = XOpenDisplay(nullptr);
  if (pPantalla == nullptr) return false;
  XCloseDisplay(pPantalla);
  return true;
}

// A Wayland compositor answers on the socket WAYLAND_DISPLAY names (default "wayland-0"),
// a path of its own or one in XDG_RUNTIME_DIR; or it handed over a connected socket.
bool WaylandAlcanzable() {
  if (Definida("WAYLAND_SOCKET")) return true;
  std::string strNombre = Definida("WAYLAND_DISPLAY") ? Variable("WAYLAND_DISPLAY") : "wayland-0";
  std::string strRuta = strNombre;
  if (strNombre.front() != '/') {
    if (!Definida("XDG_RUNTIME_DIR")) return false;
    strRuta = Variable("XDG_RUNTIME_DIR") + "/" + strNombre;
  }
  sockaddr_un direccion{};
  direccion.sun_family = AF_UNIX;
  if (strRuta.size() >= sizeof direccion.sun_path) return false;
  std::memcpy(direccion.sun_path, strRuta.c_str(), strRuta.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bConectado =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) == 0;
  ::close(fd);
  return bConectado;
}

// Whether one platform can show a window. Those that draw into memory, a frame buffer or
// a remote viewer need no display, and a name not known here is left for Qt to judge.
bool PlataformaAlcanzable(std::string_view strPlataforma) {
  strPlataforma = strPlataforma.substr(0, strPlataforma.find(':'));  // options follow a ':'
  if (strPlataforma == "xcb") return X11Alcanzable();
  if (strPlataforma.substr(0, 7) == "wayland") return WaylandAlcanzable();
  return !strPlataforma.empty();
}

}  // namespace

bool HayPantalla() {
  return Definida("QT_QPA_PLATFORM") || Definida("DISPLAY") || Definida("WAYLAND_DISPLAY");
}

bool PantallaAlcanzable(int argc, char** argv) {
  // The platforms Qt will try, in order: "-platform NAME", else QT_QPA_PLATFORM (a list
  // separated by ';'), else Wayland in a Wayland session and X11.
  std::string strLista;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      strLista = argv[i + 1];
  if (strLista.empty()) strLista = Variable("QT_QPA_PLATFORM");
  if (strLista.empty()) {
    const bool bWayland = Definida("WAYLAND_DISPLAY") || Variable("XDG_SESSION_TYPE") == "wayland";
    strLista = bWayland ? "wayland;xcb" : "xcb";
  }
  std::string_view strResto = strLista;
  while (!strResto.empty()) {
    const std::size_t nFin = std::min(strResto.find(';'), strResto.size());
    if (PlataformaAlcanzable(strResto.substr(0, nFin))) return true;
    strResto.remove_prefix(std::min(nFin + 1, strResto.size()));
  }
  return false;
}

std::string MensajeSinPantalla() {
  return "Zelmorin needs a graphical display, and none could be reached (DISPLAY and "
         "WAYLAND_DISPLAY are unset, or the display named does not answer).\n"
         "Start it from a desktop session, or give it a virtual display, for example:\n"
         "  xvfb-run -a zelmorin\n";
}
