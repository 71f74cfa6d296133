#include "hotkey/gancho.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "hotkey/escucha_teclado.h"

std::string CarpetaDelPrograma() {
  char szRuta[PATH_MAX];
  const ssize_t nLargo = readlink("/proc/self/exe", szRuta, sizeof szRuta);
  if (nLargo <= 0 || nLargo >= static_cast<ssize_t>(sizeof szRuta)) return {};
  std::string strRuta(szRuta, static_cast<std::size_t>(nLargo));
  const std::size_t nBarra = strRuta.rfind('/');
  if (nBarra == std::string::npos) return {};
  return strRuta.substr(0, nBarra == 0 ? 1 : nBarra);
}

CServiciosGanchoLinux::CServiciosGanchoLinux(std::string strCarpeta, std::string strPantalla)
    : m_strCarpeta(std::move(strCarpeta)), m_strPantalla(std::move(strPantalla)) {}

CServiciosGanchoLinux::~CServiciosGanchoLinux() = default;

HMODULE CServiciosGanchoLinux::CargaBiblioteca() {
  // Only an absolute path: dlopen searches no folder for it, the current one least of all.
  const std::string strCarpeta = m_strCarpeta.empty() ? CarpetaDelPrograma() : m_strCarpeta;
  if (strCarpeta.empty() || strCarpeta.front() != '/') return nullptr;
  const std::string strRuta = strCarpeta + (strCarpeta.back() == '/' ? "" : "/") + "Key.so";
  return dlopen(strRuta.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* CServiciosGanchoLinux::BuscaExportacion(HMODULE hModulo, const char* pszNombre) {
  if (hModulo == nullptr) return nullptr;
  return dlsym(hModulo, pszNombre);
}

HHOOK CServiciosGanchoLinux::InstalaGancho(FnKeyboardProc pProc, HMODULE hModulo) {
  if (hModulo == nullptr) return 0;
  auto pEscucha = CEscuchaTeclado::Crea(m_strPantalla, pProc);
  if (pEscucha == nullptr) return 0;
  const HHOOK hGancho = m_hSiguiente++;
  m_Ganchos.emplace(hGancho, std::move(pEscucha));
  return hGancho;
}

bool CServiciosGanchoLinux::QuitaGancho(HHOOK hGancho) {
  // Erasing stops the listener and waits for its thread.
  return m_Ganchos.erase(hGancho) == 1;
}

bool CServiciosGanchoLinux::LiberaBiblioteca(HMODULE hModulo) {
  return hModulo != nullptr && dlclose(hModulo) == 0;
}

namespace {
IServiciosGancho* g_pServicios = nullptr;
}

IServiciosGancho& ServiciosGancho() {
  static CServiciosGanchoLinux plataforma;
  return g_pServicios != nullptr ? *g_pServicios : plataforma;
}

void FijaServiciosGancho(IServiciosGancho* pServicios) { g_pServicios = pServicios; }
