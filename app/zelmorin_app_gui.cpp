#include "app/zelmorin_app_gui.h"

#include <memory>

#include "app/main_window.h"

CZelmorinApp::CZelmorinApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Zelmorin"));
  setQuitOnLastWindowClosed(false);
}

CZelmorinApp::~CZelmorinApp() = default;

bool CZelmorinApp::InitInstance() {
  auto pDlg = std::make_unique<CZelmorinDlg>();
  pDlg->exec();
  pDlg.reset();
  return false;
}
