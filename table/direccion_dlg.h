#pragma once

#include <QDialog>
#include <QString>

#include "model/forma_direccion.h"
#include "model/types.h"
#include "process/vista.h"

// The Address dialog (template 139): an address typed in decimal or hexadecimal, or a
// module-relative or chain form, its type and byte order. The caller sets m_cTipo,
// m_bInvertir, m_eVista (the target's view) and optionally m_strDireccion, then runs it;
// accepted means m_Forma (and for an absolute address m_dwDireccion), m_cTipo and
// m_bInvertir hold the choice. A text that holds no address, or one past the top of the
// view, is refused with a message and the dialog stays open.
class CDireccionDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CDireccionDlg(QWidget* pParent = nullptr);
  ~CDireccionDlg() override;

  int exec() override;
  int DoModal() { return exec(); }

  char m_cTipo = '4';
  QWORD m_dwDireccion = 0;
  int m_nBase = 1;
  QString m_strDireccion;
  int m_nTipo = 2;
  BOOL m_bInvertir = FALSE;
  Vista m_eVista = Vista::Bits64;
  FormaDireccion m_Forma;  // absolute (at m_dwDireccion) unless a form was typed
  // A text or bytes row (types 6 and 7): its length (edit box 1572, 1 to 256 bytes, refused
  // with a message otherwise) and the text's encoding (combo box 1570).
  int m_nLargo = 0;
  BOOL m_bUtf16 = FALSE;

 private:
  void AjustaControles();

 protected:
  void DoDataExchange(bool bGuardar);
  bool OnInitDialog();
  void OnOK();
  void accept() override { OnOK(); }
};
