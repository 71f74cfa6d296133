// The Key library: watches the keys that the program's hook hands it and, on
// Ctrl + Shift + G, brings the window given to InicializaDLL to the front with the focus.
#include "hotkey/key/key.h"

#include <atomic>

// Xlib last: its macros clash with the names above.
#include <X11/Xlib.h>

namespace {

constexpr std::uintptr_t kVkShift = 0x10;
constexpr std::uintptr_t kVkControl = 0x11;
constexpr std::uintptr_t kVkG = 'G';
constexpr std::intptr_t kSoltada = std::intptr_t{1} << 31;
constexpr std::intptr_t kYaPulsada = std::intptr_t{1} << 30;

std::atomic<std::uint32_t> g_hGancho{0};
std::atomic<std::uint32_t> g_hVentana{0};

// Used only from the thread that calls KeyboardProc.
bool g_bControl = false;
bool g_bMayusculas = false;
Display* g_pPantalla = nullptr;

int IgnoraError(Display*, XErrorEvent*) { return 0; }

void ActivaVentana(Window ventana) {
  if (g_pPantalla == nullptr) g_pPantalla = XOpenDisplay(nullptr);
  if (g_pPantalla == nullptr) return;
  Display* pPantalla = g_pPantalla;
  // A window that went away must not end the process through the default error handler.
  XSync(pPantalla, False);
  auto* pAnterior = XSetErrorHandler(IgnoraError);
  XWindowAttributes atributos;
  if (XGetWindowAttributes(pPantalla, ventana, &atributos)) {
    // Ask the window manager, as a pager does, then act ourselves for a desktop without one.
    XEvent evento{};
    evento.xclient.type = ClientMessage;
    evento.xclient.window = ventana;
    evento.xclient.message_type = XInternAtom(pPantalla, "_NET_ACTIVE_WINDOW", False);
    evento.xclient.format = 32;
    evento.xclient.data.l[0] = 2;
    evento.xclient.data.l[1] = CurrentTime;
    XSendEvent(pPantalla, atributos.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &evento);
    XMapRaised(pPantalla, ventana);
    if (atributos.map_state == IsViewable) {
      XSetInputFocus(pPantalla, ventana, RevertToParent, CurrentTime);
    }
  }
  XSync(pPantalla, False);
  XSetErrorHandler(pAnterior);
}

__attribute__((destructor)) void CierraPantalla() {
  if (g_pPantalla != nullptr) XCloseDisplay(g_pPantalla);
  g_pPantalla = nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::intptr_t KeyboardProc(int nCodigo,
                                                                  std::uintptr_t wParam,
                                                                  std::intptr_t lParam) {
  if (nCodigo < 0) return 0;
  const bool bPulsada = (lParam & kSoltada) == 0;
  if (wParam == kVkControl) g_bControl = bPulsada;
  if (wParam == kVkShift) g_bMayusculas = bPulsada;
  if (wParam == kVkG && bPulsada && (lParam & kYaPulsada) == 0 && g_bControl && g_bMayusculas) {
    if (const std::uint32_t hVentana = g_hVentana.load(); hVentana != 0) ActivaVentana(hVentana);
  }
  return 0;
}

__attribute__((visibility("default"))) void InicializaDLL(std::uint32_t hGancho,
                                                          std::uint32_t hVentana) {
  g_hGancho = hGancho;
  g_hVentana = hVentana;
}

}  // extern "C"
