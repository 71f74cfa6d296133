#pragma once

// Hook services that fail at the step a test chooses and note every call, in order.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hotkey/gancho.h"

class CServiciosGanchoFalso : public IServiciosGancho {
 public:
  // What fails: "", "carga", "KeyboardProc", "InicializaDLL", "instala", "quita", "libera".
  std::string m_strFalla;
  std::vector<std::string> m_Llamadas;
  std::function<void()> m_fnAlQuitar;  // runs when the hook is removed

  static constexpr HHOOK kGancho = 77;
  // Calls of the fake library's InicializaDLL: hook handle and window.
  static inline std::vector<std::pair<std::uint32_t, std::uint32_t>> s_Inicializaciones;

  HMODULE CargaBiblioteca() override {
    m_Llamadas.push_back("carga");
    return m_strFalla == "carga" ? nullptr : &m_nModulo;
  }
  void* BuscaExportacion(HMODULE hModulo, const char* pszNombre) override {
    m_Llamadas.push_back(std::string("busca ") + pszNombre);
    if (hModulo != &m_nModulo || m_strFalla == pszNombre) return nullptr;
    if (std::string(pszNombre) == "KeyboardProc") return reinterpret_cast<void*>(&KeyboardProc);
    if (std::string(pszNombre) == "InicializaDLL") return reinterpret_cast<void*>(&InicializaDLL);
    return nullptr;
  }
  HHOOK InstalaGancho(FnKeyboardProc pProc, HMODULE hModulo) override {
    m_Llamadas.push_back("instala");
    if (pProc != &KeyboardProc || hModulo != &m_nModulo || m_strFalla == "instala") return 0;
    return kGancho;
  }
  bool QuitaGancho(HHOOK hGancho) override {
    m_Llamadas.push_back("quita " + std::to_string(hGancho));
    if (m_fnAlQuitar) m_fnAlQuitar();
    return hGancho == kGancho && m_strFalla != "quita";
  }
  bool LiberaBiblioteca(HMODULE hModulo) override {
    m_Llamadas.push_back(hModulo == &m_nModulo ? "libera" : "libera otra");
    return m_strFalla != "libera";
  }

 private:
  static std::intptr_t KeyboardProc(int, std::uintptr_t, std::intptr_t) { return 0; }
  static void InicializaDLL(std::uint32_t hGancho, std::uint32_t hVentana) {
    s_Inicializaciones.emplace_back(hGancho, hVentana);
  }
  int m_nModulo = 0;
};
