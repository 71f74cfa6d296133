#pragma once

#include <QDialog>
#include <QString>

#include "model/types.h"

// The Address dialog (template 139): an address typed in decimal or hexadecimal, its type
// and byte order. The caller sets m_cTipo, m_bInvertir and optionally m_strDireccion, then
// runs it; accepted means m_dwDireccion, m_cTipo and m_bInvertir hold the choice. A text
// that holds no number, or one that does not fit in 32 bits, is refused with a message
// and the dialog stays open.
class CDireccionDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CDireccionDlg(QWidget* pParent = nullptr);
  ~CDireccionDlg() override;

  int exec() override;
  int DoModal() { return exec(); }

  char m_cTipo = '4';
  DWORD m_dwDireccion = 0;
  int m_nBase = 1;
  QString m_strDireccion;
  int m_nTipo = 2;
  BOOL m_bInvertir = FALSE;

 protected:
  void DoDataExchange(bool bGuardar);
  bool OnInitDialog();
  void OnOK();
  void accept() override { OnOK(); }
};
