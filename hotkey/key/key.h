#pragma once

// The Key library's two exports, as the program calls them. Both have C linkage.
#include <cstdint>

// Hook procedure: hook code (0 for a key event), Windows virtual-key code, key-stroke flags
// (bits 0-15 repeat count, 16-23 scan code, 24 extended key, 29 Alt held, 30 key was down
// before, 31 key is being released). The result is the hook's; nobody uses it here.
using FnKeyboardProc = std::intptr_t (*)(int nCodigo, std::uintptr_t wParam, std::intptr_t lParam);

// Called once after installation: the hook handle and the main window's X11 window id.
using FnInicializaDLL = void (*)(std::uint32_t hGancho, std::uint32_t hVentana);
