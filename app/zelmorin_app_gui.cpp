/*
 * Runs the main dialog modally from start to end, with the command port open beside it.
 */
#include "app/zelmorin_app_gui.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/puerto_comandos.h"
#include "resources/cadenas.h"

CZelmorinApp::CZelmorinApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Zelmorin"));
  setQuitOnLastWindowClosed(false);
}

CZelmorinApp::~CZelmorinApp() = default;

bool CZelmorinApp::InitInstance() {
  auto pDlg = std::make_unique<CZelmorinDlg>();
  // Other programs of this user reach the window's commands while it runs.
  CPuertoComandos puerto([&pDlg](int nId, const AvisoComando& fnAviso) {
    // The port outlives the dialog, which is reset first; the null check covers that gap.
    if (pDlg != nullptr) pDlg->EjecutaComando(nId, fnAviso);
  });
  std::string strError;
  const std::string strCarpeta = CarpetaDePuertos(strError);
  if (strCarpeta.empty() || !puerto.Abre(RutaDePuerto(strCarpeta, getpid()))) {
    // The folder was fine but listening failed, so the message names the socket path.
    if (strError.empty()) strError = RutaDePuerto(strCarpeta, getpid());
    // Not fatal: the window still opens, only without its port.
    std::fputs(CargaCadenaCon(194, strError).c_str(), stderr);
  }
  pDlg->exec();
  pDlg.reset();
  return false;
}
