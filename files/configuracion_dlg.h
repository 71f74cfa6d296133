#pragma once

#include <QDialog>

// The settings dialog (template 136). The caller sets the three members, runs exec() and,
// when it was accepted, reads them back. OK takes and checks the values and applies
// nothing itself; "Guardar" (1042) stores them in the profile and leaves the dialog open.
class CConfiguracionDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CConfiguracionDlg(QWidget* pParent = nullptr);
  ~CConfiguracionDlg() override;

  int exec() override;
  int DoModal() { return exec(); }

  int m_nMaxDirecciones = 0;  // edit box 1039, 1 to 100000
  int m_nTiempo = 0;          // edit box 1040, 10 to 60000
  int m_nModoBusqueda = 0;    // list 1053: index of the entry, -1 none

  // bGuardar: controls into members, with the checks; false when a value was refused (the
  // user has been told and the focus is on that control). Otherwise members into controls.
  bool DoDataExchange(bool bGuardar);

 protected:
  void OnGuardar();
  void accept() override;
};
