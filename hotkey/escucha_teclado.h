#pragma once

// A global keyboard listener on an X11 display: the RECORD extension reports every key
// press and release of every client to a thread of its own, which hands each one to the
// hook procedure. It has its own two connections to the display and never touches the
// program's.
#include <memory>
#include <string>

#include "hotkey/key/key.h"

class CEscuchaTeclado {
 public:
  // Starts listening; null without the display or without the extension.
  static std::unique_ptr<CEscuchaTeclado> Crea(const std::string& strPantalla,
                                               FnKeyboardProc pProc);
  // Stops the listener and waits for its thread; never blocks on the display.
  ~CEscuchaTeclado();

  CEscuchaTeclado(const CEscuchaTeclado&) = delete;
  CEscuchaTeclado& operator=(const CEscuchaTeclado&) = delete;

  struct Datos;

 private:
  explicit CEscuchaTeclado(std::unique_ptr<Datos> pDatos);
  std::unique_ptr<Datos> m_pDatos;
};
