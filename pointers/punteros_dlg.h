#pragma once

#include <QDialog>
#include <QString>

#include "files/perfil_punteros.h"
#include "model/types.h"
#include "pointers/punteros.h"

struct DireccionTecleada;

// The message for an address typed in any form that did not give one (table/
// entrada_direccion.h), with the text or the part it names in place.
QString MensajeDeTecleada(const DireccionTecleada& direccion);

// The "Pointer scan" dialog: the address in any form (1006), the deepest chain (1071), the
// largest offset in hexadecimal (1072) and whether negative ones count (1073), the
// pointers' alignment (1074), where chains may start (1075), the type the values are shown
// in (1015); OK (1), Cancel (2) and Open (1076), which loads saved results instead.
// The caller sets m_strDireccion, m_Perfil, m_dwProceso and m_nBytesPuntero. Accepted:
// m_bAbrir, or m_qwDestino holds the address resolved now and m_Perfil the settings, which
// are stored in the profile. A text that gives no address, an offset that does not read or
// no process is refused with a message, and the dialog stays open.
class CPunterosDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CPunterosDlg(QWidget* pParent = nullptr);
  ~CPunterosDlg() override;

  int exec() override;

  QString m_strDireccion;
  PerfilPunteros m_Perfil;
  DWORD m_dwProceso = 0;
  int m_nBytesPuntero = 8;
  QWORD m_qwDestino = 0;
  bool m_bAbrir = false;

 protected:
  void accept() override;

 private:
  void DoDataExchange(bool bGuardar);
};

// The settings of a scan from the dialog's: the destination, the pointer size, and the
// main program's name when chains start there only.
AjustesPunteros AjustesDe(const PerfilPunteros& perfil, QWORD qwDestino, int nBytesPuntero,
                          const std::string& strPrincipal);

// The rescan dialog: keep the chains that lead to an address typed in any form (1006), or
// whose end holds a value of type m_cTipo (1077), chosen by the radio buttons 1078 and 1079.
// Accepted: m_Criterio holds the choice. A text that gives no address or no number is
// refused with a message, and the dialog stays open.
class CReescaneoDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CReescaneoDlg(QWidget* pParent = nullptr);
  ~CReescaneoDlg() override;

  DWORD m_dwProceso = 0;
  char m_cTipo = '4';
  CriterioReescaneo m_Criterio;

 protected:
  void accept() override;
};
