#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/types.h"
#include "pointers/modelo_punteros_gui.h"
#include "pointers/punteros.h"

class CZelmorinDlg;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QComboBox;

// The window of the results (modeless, one per main window): the count, the list, the type
// of the values shown, and the buttons Rescan (1081), Open (1082), Save (1083) and ">"
// (1084). A scan or rescan runs on a thread of its own with the bar (1085), Esc and
// Cancel (1061); the main window refuses commands meanwhile, as during a search.
class CResultadosDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CResultadosDlg(CZelmorinDlg& ventana);
  ~CResultadosDlg() override;

  // The window of the main window, made when bCrear.
  static CResultadosDlg* De(CZelmorinDlg& ventana, bool bCrear);

  // A scan with these settings in the main window's process; the results replace the ones
  // shown when it gives any.
  void Escanea(const AjustesPunteros& ajustes, char cTipo);
  void OnReescanear();
  void OnAbrir();
  void OnGuardar();
  void OnAnadir();  // ">"
  // Loads a results file (what Open does once the file is chosen); false with a message, or
  // when results never saved are kept (PuedeReemplazar).
  bool Abre(const QString& strRuta);
  bool Guarda(const QString& strRuta);

  const CResultadosPunteros& Resultados() const { return m_Resultados; }
  CModeloPunteros& Modelo() { return *m_pModelo; }
  QTableView& Vista() { return *m_pVista; }
  bool Corriendo() const { return m_bCorriendo; }

 protected:
  void keyPressEvent(QKeyEvent* pEvento) override;
  void closeEvent(QCloseEvent* pEvento) override;
  void reject() override;

 private:
  // Runs trabajo on a thread of its own and returns once it ended; meanwhile the window and
  // the main window answer, the bar follows the progress, Esc and Cancel stop it.
  void Corre(const std::function<void(const ProgresoPunteros&)>& trabajo);
  void MuestraCuenta();
  void Avisa(const QString& strMensaje);
  std::size_t Presupuesto() const;
  // True when the results shown may be replaced: none, saved, or the user says so.
  bool PuedeReemplazar();

  CZelmorinDlg& m_Ventana;
  CResultadosPunteros m_Resultados;
  CModeloPunteros* m_pModelo = nullptr;
  QTableView* m_pVista = nullptr;
  QLabel* m_pCuenta = nullptr;
  QComboBox* m_pTipo = nullptr;
  QProgressBar* m_pBarra = nullptr;
  QPushButton* m_pCancelar = nullptr;
  QString m_strNombre;  // names the scan in the descriptions of the rows ">" adds
  bool m_bCorriendo = false;
  bool m_bSinGuardar = false;  // results of a scan or rescan not saved since
};
