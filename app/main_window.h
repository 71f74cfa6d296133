#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/puerto_comandos.h"
#include "hotkey/gancho.h"
#include "model/direccion.h"
#include "model/types.h"
#include "search/encontradas.h"
#include "search/historial.h"
#include "table/resolutor.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QKeyEvent;
class QResizeEvent;
class QTimerEvent;
class CListaDirecciones;

// The main window (template 102): the hub that owns the lists, the search value,
// the chosen process and the settings. The handlers of a subsystem live in one file of its
// folder, named beside each group below.
// Constructing it builds the controls and runs OnInitDialog; exec() shows it.
class CZelmorinDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CZelmorinDlg(QWidget* pParent = nullptr);
  ~CZelmorinDlg() override;

  // Window-level (app/main_window_dlg.cpp)
  // String 110 with the number of candidates in static 1025. A search passes the count it
  // has so far, which is painted at once: the searches do not return to the event loop
  // until they end.
  void MuestraContador(std::optional<std::size_t> nCuenta = std::nullopt);
  void OnAcercaDe();  // About entry of the context menu
  // Timers by their ids 103 and 104: starting one that runs restarts it with the new period.
  void IniciaTemporizador(int nIdTemporizador, int nPeriodo);
  void ParaTemporizador(int nIdTemporizador);
  bool TemporizadorActivo(int nIdTemporizador) const;
  void OnTimer(int nIdTemporizador);
  // Runs the command or button with this identifier as if its control had been used; the
  // command port and the window's own buttons both come through here. A command is refused
  // (Ocupada) while another one runs or a modal window of ours is open, so dialogs never
  // nest; fnAviso, when given, learns the answer before the handler runs.
  RespuestaComando EjecutaComando(int nId, const AvisoComando& fnAviso = {});
  // A command, a dialog, a message box or a menu of the window is running.
  bool Ocupada() const;
  // Places the controls for the window's size (app/disposicion.h), and the Cancel button of
  // a running search beside the progress bar when it is shown.
  void ColocaControles();
  QSize TamanoBase() const { return m_TamanoBase; }  // the template's size: the minimum

  // Process (process/proceso_gui.cpp)
  void OnProceso();

  // Search (search/)
  void OnPrimera();
  void OnSiguientes();
  void MuestraEncontradas();
  void OnAnadir();
  void OnDblclkEncontradas();
  void OnDeshacer();       // command 1060: takes the last next search back
  void CancelaBusqueda();  // Esc or the Cancel button while a search runs
  // After a search has stopped: ends the window when it was asked to close meanwhile (true),
  // and the search's handler shows nothing more.
  bool CierraTrasBusqueda();
  bool BuscaEnCurso() const { return m_bBuscando; }

  // Table (table/tabla_gui.cpp)
  void ActualizaValidas();   // rebuilds the rows of control 1027 from m_Validas
  void EscribeCongeladas();  // timer 103
  void RefrescaValores();    // timer 104
  void ConmutaCongelada();   // command 1035
  void ActualizaDatos();     // command 1010
  void EditaValor();         // command 1011
  void OnManual();
  void OnBorrar();
  void OnOffset();
  // Notifications of control 1027
  void OnClickValidas(bool bEnImagen);
  void OnEndLabelEditValidas(int nFila, int nColumna, const QString* pstrTexto, int* pnResultado);
  void OnColumnClickValidas(int nColumna);
  void OnDblclkValidas();

  // Pointer scan (pointers/punteros_gui.cpp)
  void OnPunteros();  // command 1070: the dialog, then the scan in the results window
  // Command 1070 on an address in any form (the entries of the context menus).
  void PunterosDe(const QString& strDireccion);
  // Memory view (viewer/visor_gui.cpp): command 1071 asks an address in any form and opens
  // a view of the process there.
  void OnVerMemoria();

  // Files and settings (files/archivos_gui.cpp)
  void CargaConfiguracion();
  void OnCargar();
  void OnSalvar();
  void OnImportar();  // command 1045
  void OnConfig();

  // Hot key (hotkey/gancho_gui.cpp)
  BOOL InstalaHook();
  BOOL DesinstalaHook();

  // Members, in the order of the design
  std::array<QPixmap, 2> m_bmpLogo;
  int m_nLogo = 0;
  int m_nModoBusqueda = 0;
  QString m_strMensaje;
  QString m_strTitulo;
  int m_nTiempo = 250;
  std::array<QPixmap, 2> m_ImageList;
  QString m_strProceso;
  char m_cTipo = '4';
  BOOL m_bInvertir = 0;
  CDirecciones m_Validas;
  int m_nMaxDirecciones = 50;
  BYTE m_Valor[16] = {};
  int m_nTamano = 4;
  std::unique_ptr<BYTE[]> m_pBuffer;
  std::uint32_t m_nTamBuffer = 0;
  CEncontradas m_Encontradas;
  DWORD m_dwProceso = 0;
  // Resolves the rows' forms against the chosen process (table/).
  CResolutor m_Resolutor;
  QLabel* m_Logo = nullptr;
  CListaDirecciones* m_ListaValidas = nullptr;
  QProgressBar* m_Progreso = nullptr;
  QListWidget* m_ListaEncontradas = nullptr;
  QIcon m_hIcon;
  HHOOK m_hHook = 0;
  HMODULE m_hKeyDll = nullptr;
  // The next searches that can be taken back (search/busqueda_gui.cpp).
  CHistorial m_Historial;
  // A search runs on its own thread (the window answers meanwhile); set to stop it.
  std::atomic<bool> m_bCancelar{false};
  bool m_bBuscando = false;
  // The address the next pointer scan's dialog opens with (set by a context menu).
  QString m_strDireccionPunteros;
  bool m_bAvisoMapa = false;  // string 440 was shown: it is shown once
  // String 660 was put on the progress bar (its tip): the clean marks are not kept.
  bool m_bAvisoMarcas = false;
  // A close asked for while a search ran: the result the window ends with once it stops.
  std::optional<int> m_nCierre;
  // Since the last search ended: an Esc that comes right after it was meant for the search.
  QElapsedTimer m_FinBusqueda;

 protected:
  bool OnInitDialog();
  void OnDestroy();
  void timerEvent(QTimerEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void done(int nResultado) override;

 private:
  void DoDataExchange();
  void OnActivate();
  // The window's place and the table's column widths from the profile, those that fit the
  // screens, and back into it when the window ends.
  void RestauraVentana();
  void GuardaVentana();

  struct ControlColocado {
    QWidget* pControl;
    int nId;
    QRect base;  // in the window of the template's size
  };
  std::vector<ControlColocado> m_Colocados;
  QSize m_TamanoBase;

  int m_nTimer103 = 0;
  int m_nTimer104 = 0;
  bool m_bEnComando = false;  // a command's handler is running
};
