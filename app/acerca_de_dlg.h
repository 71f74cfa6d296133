#pragma once

#include <QDialog>

// The About dialog (template 100): logo, version line, one button.
class CAcercaDeDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAcercaDeDlg(QWidget* pParent = nullptr);

 protected:
  bool OnInitDialog();
};
