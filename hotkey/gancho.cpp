#include "hotkey/gancho.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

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
  m_Fallo = {};
  // Only an absolute path: dlopen searches no folder for it, the current one least of all.
  const std::string strCarpeta = m_strCarpeta.empty() ? CarpetaDelPrograma() : m_strCarpeta;
  if (strCarpeta.empty() || strCarpeta.front() != '/') return nullptr;
  m_Fallo.strRuta = strCarpeta + (strCarpeta.back() == '/' ? "" : "/") + "Key.so";
  const auto Falla = [this](MotivoCarga eMotivo, std::string strDetalle = {}) -> HMODULE {
    m_Fallo.eMotivo = eMotivo;
    m_Fallo.strDetalle = std::move(strDetalle);
    return nullptr;
  };
  // Non-blocking: a FIFO of that name cannot hold the start-up in open.
  const int fd = ::open(m_Fallo.strRuta.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Falla(MotivoCarga::Ausente);
    return Falla(MotivoCarga::Rechazada, std::strerror(errno));
  }
  struct stat st {};
  MotivoCarga eMotivo = MotivoCarga::Ninguno;
  std::string strDetalle;
  if (::fstat(fd, &st) != 0) {
    eMotivo = MotivoCarga::Rechazada;
    strDetalle = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    eMotivo = MotivoCarga::NoRegular;
  } else if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    eMotivo = MotivoCarga::DeOtroUsuario;
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    eMotivo = MotivoCarga::Escribible;
  }
  if (eMotivo != MotivoCarga::Ninguno) {
    ::close(fd);
    return Falla(eMotivo, std::move(strDetalle));
  }
  // The descriptor names the file that was checked, whatever the path names by now. It
  // stays open while the program runs: the loader knows the library by this name, and the
  // number given to another file could make a later load find the old library.
  const std::string strDescriptor = "/proc/self/fd/" + std::to_string(fd);
  HMODULE hModulo = dlopen(strDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (hModulo == nullptr) {
    const char* pszError = dlerror();
    ::close(fd);
    return Falla(MotivoCarga::Rechazada, pszError != nullptr ? pszError : "");
  }
  return hModulo;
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
