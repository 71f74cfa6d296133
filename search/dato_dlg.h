#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "model/texto_bytes.h"
#include "model/types.h"
#include "search/comparacion.h"

// The value dialog (template 130): the user types a value and picks its type, base and
// byte order. OK parses the text straight into the caller's buffer; the reverse flag is
// only shown and returned, the caller applies it.
//
// Construct, set m_bCambiarTipo, m_nTamano, m_cTipo and m_pValor (and m_strDato or
// m_bInvertir if wanted), then exec(). Accepted: the bytes are in the buffer and m_cTipo,
// m_nTamano, m_bInvertir hold the choice. Rejected: nothing was written and no member
// changed.
class CDatoDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CDatoDlg(QWidget* pParent = nullptr);
  ~CDatoDlg() override;

  // Runs OnInitDialog, then the modal loop.
  int exec() override;
  int DoModal() { return exec(); }

  BOOL m_bCambiarTipo = FALSE;  // FALSE: type and reverse flag cannot be changed
  int m_nTamano = 0;            // size in bytes of the value
  char m_cTipo = '\0';          // type code
  BYTE* m_pValor = nullptr;     // the caller's 16-byte value buffer
  QString m_strDato;            // edit box 1006
  int m_nBase;                  // combo box 1019: 0 decimal, 1 hexadecimal
  int m_nTipo;                  // combo box 1015: index of the type, -1 none
  BOOL m_bInvertir;             // check box 1047

  // Searches set which forms the field takes besides a number (see comparacion.h); then a
  // text that is neither is refused and the dialog stays open. Ninguno: numbers only, and
  // a text without one leaves the buffer as it was.
  enum class Formas { Ninguno, Primera, Siguiente };
  Formas m_eFormas = Formas::Ninguno;
  Forma m_eForma = Forma::Numero;  // after OK: what was typed
  BYTE m_N[16] = {};               // after OK with +=N, -=N, A..B or ~N: what Criterio::valor takes

  // Texts and bytes (types 6 and 7): the text's encoding (combo box 1570) and either case
  // (check box 1571, searches only). After OK with a text or bytes typed: m_pLargo holds
  // the pattern (a search) and m_nTamano its length; without forms (an edit of a row of
  // m_nTamano bytes) m_Largo holds the bytes to write, padded with zero bytes to the row's
  // length; a longer text is refused with a message.
  BOOL m_bUtf16 = FALSE;
  BOOL m_bMayusculas = FALSE;
  std::shared_ptr<const PatronLargo> m_pLargo;
  std::vector<BYTE> m_Largo;

 private:
  // Shows the controls the chosen type takes.
  void AjustaControles();
  // OK for a text or bytes: false when refused (the message was shown).
  bool AceptaLargo(char cTipo);

 protected:
  // bGuardar: controls into members; otherwise members into controls.
  void DoDataExchange(bool bGuardar);
  bool OnInitDialog();
  void OnOK();
  void accept() override { OnOK(); }
};
