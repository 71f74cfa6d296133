#pragma once

#include <QAbstractScrollArea>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "model/direccion.h"
#include "model/forma_direccion.h"
#include "model/types.h"
#include "process/modulos.h"
#include "process/vista.h"
#include "table/resolutor.h"
#include "viewer/visor.h"
#include "viewer/vista_hex_gui.h"

class CZelmorinDlg;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

// A memory view window: the lines around an address of the chosen process, refreshed at the
// table's interval, the value under the cursor as each type, bytes typed written into the
// process and the selection added to the table. Several may be open; each one that was
// given a form follows it as it resolves elsewhere.
class CVisorDlg : public QWidget {
  Q_OBJECT

 public:
  CVisorDlg(CZelmorinDlg* pVentana, DWORD dwProceso, QWORD qwDireccion,
            const FormaDireccion* pForma);

  CVisorMemoria& Visor() { return m_Visor; }
  CVistaHex* Hex() const { return m_pVista; }
  QTreeWidget* Valores() const { return m_pValores; }
  QString Estado() const;
  // Reads the lines shown again (bEnvejece false after a move: marks do not fade).
  void Refresca(bool bEnvejece = true);
  // Ctrl+G: asks an address and goes there; a form typed is followed from then on.
  void PideDireccion();
  // Adds the selection's first byte to the table as a row of that type.
  void AnadeATabla(char cTipo);

 protected:
  void contextMenuEvent(QContextMenuEvent* pEvento) override;

 private:
  void Sigue(const FormaDireccion* pForma, QWORD qwDireccion);
  void Escrito(ResultadoEscritura eResultado, QWORD qwDireccion);
  void Muestra();  // values and status after a change

  QPointer<CZelmorinDlg> m_pVentana;
  const DWORD m_dwProceso;
  const Vista m_eVista;
  CVisorMemoria m_Visor;
  std::vector<Modulo> m_Modulos;
  // The followed form: a record of the table's kind, resolved as its rows are.
  std::optional<CDireccion> m_Fila;
  QWORD m_qwSeguida = 0;
  bool m_bSeguidaResuelta = false;
  CResolutor m_Resolutor;
  QString m_strAviso;  // a write not made, until the next move
  QTimer m_Reloj;
  CVistaHex* m_pVista = nullptr;
  QTreeWidget* m_pValores = nullptr;
  QLabel* m_pEstado = nullptr;
  QComboBox* m_pTipo = nullptr;
};

// The go-to dialog: an address in any form, resolved against the process when it is read;
// a text that does not read or does not resolve is refused with a message and the dialog
// stays open.
class CIrADlg : public QDialog {
  Q_OBJECT

 public:
  CIrADlg(QWidget* pPadre, DWORD dwProceso, Vista eVista, const std::vector<Modulo>& modulos);
  QLineEdit* Texto() const { return m_pTexto; }

  FormaDireccion m_Forma;
  QWORD m_qwDireccion = 0;

 protected:
  void accept() override;

 private:
  DWORD m_dwProceso;
  Vista m_eVista;
  const std::vector<Modulo>& m_Modulos;
  QLineEdit* m_pTexto = nullptr;
};

// Opens a view of the main window's process at an address; with a form (module-relative or
// a chain) the view follows it. Without a chosen process it says so and opens nothing (null).
CVisorDlg* AbreVisor(CZelmorinDlg* pVentana, QWORD qwDireccion, const FormaDireccion* pForma);
// The same at a table row: at its address, following its form; a row whose form does not
// resolve now opens nothing and says so.
void AbreVisorDeFila(CZelmorinDlg* pVentana, const CDireccion& fila);
