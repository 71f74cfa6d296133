#pragma once

#include <QDialog>
#include <QString>

class QListWidget;
class QListWidgetItem;

// The Process List dialog (template 129): running processes by identifier and module
// name, less those whose names stand in the hidden-name text of the profile.
// Constructing it fills the list; after exec() with OK, m_strSeleccion holds the chosen
// line (empty when no line was selected).
class CProcesosDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CProcesosDlg(QWidget* pParent = nullptr);

  QString m_strProcesos;  // names to hide, read from the profile on opening
  QListWidget* m_ListaProcesos = nullptr;
  QString m_strSeleccion;

  void RellenaLista();

 protected:
  bool OnInitDialog();
  void OnDblclkLista(QListWidgetItem* pLinea);
  void accept() override;

 private:
  void DoDataExchange();
};
