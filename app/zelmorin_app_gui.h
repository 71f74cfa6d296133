#pragma once

#include <QApplication>

// The application object: runs the main window modally and ends when it closes.
class CZelmorinApp : public QApplication {
  Q_OBJECT

 public:
  CZelmorinApp(int& argc, char** argv);
  ~CZelmorinApp() override;

  // Runs the main window; returns false, so no message loop of its own follows.
  bool InitInstance();
};
