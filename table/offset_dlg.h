#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "model/types.h"
#include "process/vista.h"
#include "table/entrada_direccion.h"

// The Offset dialog (template 143): a signed number in decimal or hexadecimal to add to
// addresses. Accepted means m_nOffset holds it. Refused with a message, the dialog staying
// open: a text with no number, a number too wide for the view, and an offset that would
// carry one of m_Filas (the caller's rows) below 0 or past the top of the target's view
// m_eVista (FFFFFFFF, or 7FFFFFFFFFFF for a 64-bit target or none).
class COffsetDlg : public QDialog {
  Q_OBJECT

 public:
  explicit COffsetDlg(QWidget* pParent = nullptr);
  ~COffsetDlg() override;

  int exec() override;
  int DoModal() { return exec(); }

  std::int64_t m_nOffset = 0;
  QString m_strOffset;
  int m_nBase = 0;
  std::vector<FilaDesplazable> m_Filas;
  Vista m_eVista = Vista::Bits64;

 protected:
  void DoDataExchange(bool bGuardar);
  void OnOK();
  void accept() override { OnOK(); }
};
