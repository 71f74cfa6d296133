#pragma once

// The platform services behind the hot-key binding: loading the Key library, finding its
// exports, installing and removing the global keyboard hook, freeing the library.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "hotkey/key/key.h"

using HMODULE = void*;        // a loaded library; null: none
using HHOOK = std::uint32_t;  // an installed hook; 0: none

// Why the Key library was not loaded.
enum class MotivoCarga {
  Ninguno,        // no reason to give (no folder to look in)
  Ausente,        // no file of that name
  NoRegular,      // a folder, FIFO, device or socket
  DeOtroUsuario,  // owned by neither root nor the user running the program
  Escribible,     // its group or others may write it
  Rechazada,      // the loader refused it (detail: the loader's text)
};

struct FalloCarga {
  MotivoCarga eMotivo = MotivoCarga::Ninguno;
  std::string strRuta;
  std::string strDetalle;
};

class IServiciosGancho {
 public:
  virtual ~IServiciosGancho() = default;
  // The Key library of the program's own folder; null when it cannot be loaded.
  virtual HMODULE CargaBiblioteca() = 0;
  // Why the last CargaBiblioteca gave null.
  virtual FalloCarga UltimoFallo() const { return {}; }
  virtual void* BuscaExportacion(HMODULE hModulo, const char* pszNombre) = 0;
  // A hook that hands every key press and release of the desktop to pProc; 0 when refused.
  virtual HHOOK InstalaGancho(FnKeyboardProc pProc, HMODULE hModulo) = 0;
  virtual bool QuitaGancho(HHOOK hGancho) = 0;
  virtual bool LiberaBiblioteca(HMODULE hModulo) = 0;
};

class CEscuchaTeclado;

// Linux: dlopen of Key.so by absolute path, and a listener on the X11 display (RECORD).
class CServiciosGanchoLinux : public IServiciosGancho {
 public:
  // strCarpeta: where Key.so lies (empty: the folder of the running program);
  // strPantalla: the X11 display (empty: the one DISPLAY names).
  explicit CServiciosGanchoLinux(std::string strCarpeta = {}, std::string strPantalla = {});
  ~CServiciosGanchoLinux() override;

  // Loads Key.so only when it is a regular file owned by root or by this user that no one
  // else may write. The file is opened without blocking, checked through its descriptor and
  // that very file is loaded, so that nothing can take its place between check and load.
  HMODULE CargaBiblioteca() override;
  FalloCarga UltimoFallo() const override { return m_Fallo; }
  void* BuscaExportacion(HMODULE hModulo, const char* pszNombre) override;
  HHOOK InstalaGancho(FnKeyboardProc pProc, HMODULE hModulo) override;
  bool QuitaGancho(HHOOK hGancho) override;
  bool LiberaBiblioteca(HMODULE hModulo) override;

 private:
  std::string m_strCarpeta;
  FalloCarga m_Fallo;
  std::string m_strPantalla;
  HHOOK m_hSiguiente = 1;
  std::map<HHOOK, std::unique_ptr<CEscuchaTeclado>> m_Ganchos;
};

// Folder of the running program (from /proc/self/exe); empty when it cannot be read.
std::string CarpetaDelPrograma();

// The services the main window uses: the Linux ones unless a test put others in place.
IServiciosGancho& ServiciosGancho();
// pServicios stays the caller's; null puts the Linux ones back.
void FijaServiciosGancho(IServiciosGancho* pServicios);
