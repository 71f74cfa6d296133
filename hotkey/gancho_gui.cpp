// Binding of the global hot key: the Key library, its two exports and the keyboard hook.
#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "hotkey/gancho.h"

namespace {

// The line that says why the Key library was not loaded, or nothing.
QString MotivoDeCarga(const FalloCarga& fallo) {
  const QString strRuta = QString::fromStdString(fallo.strRuta);
  const QString strDetalle = QString::fromStdString(fallo.strDetalle);
  switch (fallo.eMotivo) {
    case MotivoCarga::Ninguno:
      return {};
    case MotivoCarga::Ausente:
      return QLatin1Char('\n') + Cadena(236).arg(strRuta);
    case MotivoCarga::NoRegular:
      return QLatin1Char('\n') + Cadena(237).arg(strRuta);
    case MotivoCarga::DeOtroUsuario:
      return QLatin1Char('\n') + Cadena(238).arg(strRuta);
    case MotivoCarga::Escribible:
      return QLatin1Char('\n') + Cadena(239).arg(strRuta);
    case MotivoCarga::Rechazada:
      return QLatin1Char('\n') + Cadena(240).arg(strRuta, strDetalle);
  }
  return {};
}

}  // namespace

BOOL CZelmorinDlg::InstalaHook() {
  IServiciosGancho& servicios = ServiciosGancho();
  m_hKeyDll = servicios.CargaBiblioteca();
  if (m_hKeyDll == nullptr) {
    MuestraMensaje(this,
                   QStringLiteral("Error LoadLibrary") + MotivoDeCarga(servicios.UltimoFallo()));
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
