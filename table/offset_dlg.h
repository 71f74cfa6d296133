#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "model/types.h"

// The Offset dialog (template 143): a signed number in decimal or hexadecimal to add to
// addresses. Accepted means m_nOffset holds it. Refused with a message, the dialog staying
// open: a text with no number, a number that does not fit in 32 bits, and an offset that
// would carry one of m_Direcciones (the caller's addresses) below 0 or past FFFFFFFF.
class COffsetDlg : public QDialog {
  Q_OBJECT

 public:
  explicit COffsetDlg(QWidget* pParent = nullptr);
  ~COffsetDlg() override;

  int exec() override;
  int DoModal() { return exec(); }

  std::int32_t m_nOffset = 0;
  QString m_strOffset;
  int m_nBase = 0;
  std::vector<DWORD> m_Direcciones;

 protected:
  void DoDataExchange(bool bGuardar);
  void OnOK();
  void accept() override { OnOK(); }
};
