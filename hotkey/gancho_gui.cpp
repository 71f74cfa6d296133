// Binding of the global hot key: the Key library, its two exports and the keyboard hook.
#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "hotkey/gancho.h"

BOOL CZelmorinDlg::InstalaHook() {
  IServiciosGancho& servicios = ServiciosGancho();
  m_hKeyDll = servicios.CargaBiblioteca();
  if (m_hKeyDll == nullptr) {
    MuestraMensaje(this, QStringLiteral("Error LoadLibrary"));
    return FALSE;
  }
  void* pKeyboardProc = servicios.BuscaExportacion(m_hKeyDll, "KeyboardProc");
  void* pInicializaDLL = servicios.BuscaExportacion(m_hKeyDll, "InicializaDLL");
  if (pKeyboardProc == nullptr || pInicializaDLL == nullptr) {
    MuestraMensaje(this, QStringLiteral("Error GetProcAddress"));
    return FALSE;
  }
  m_hHook = servicios.InstalaGancho(reinterpret_cast<FnKeyboardProc>(pKeyboardProc), m_hKeyDll);
  if (m_hHook == 0) {
    MuestraMensaje(this, QStringLiteral("Error SetWindowsHookEx"));
    return FALSE;
  }
  reinterpret_cast<FnInicializaDLL>(pInicializaDLL)(m_hHook, static_cast<std::uint32_t>(winId()));
  return TRUE;
}

BOOL CZelmorinDlg::DesinstalaHook() {
  if (m_hHook == 0) return TRUE;
  IServiciosGancho& servicios = ServiciosGancho();
  // Cleared as soon as they are let go: the window's shut-down may run more than once.
  const HHOOK hGancho = m_hHook;
  m_hHook = 0;
  if (!servicios.QuitaGancho(hGancho)) {
    MuestraMensaje(this, QStringLiteral("Error UnhookWindowsHookEx"));
    return FALSE;
  }
  const HMODULE hModulo = m_hKeyDll;
  m_hKeyDll = nullptr;
  if (!servicios.LiberaBiblioteca(hModulo)) {
    MuestraMensaje(this, QStringLiteral("Error FreeLibrary"));
    return FALSE;
  }
  return TRUE;
}
