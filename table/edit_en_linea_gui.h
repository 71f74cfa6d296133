#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>

class CListaDirecciones;

// One-line editor the table opens over a cell. Enter commits, Escape cancels, any other
// loss of focus commits; the end is reported once through the list's FinEdicion, then the
// editor hides and deletes itself. Nobody else keeps or frees it.
class CEditEnLinea : public QLineEdit {
  Q_OBJECT

 public:
  CEditEnLinea(int nFila, int nColumna, QString strTexto);
  ~CEditEnLinea() override;

  // Shows the editor in the list's client area over rect, with the list's font and the
  // given alignment, focused and with its whole text selected. False: nothing was shown.
  bool Crea(CListaDirecciones* pLista, const QRect& rect, Qt::Alignment alineacion);
  // Ends the edit as a loss of focus does, unless it has ended already.
  void Confirma();
  // Closes without a report: the row it edits is about to move or go away.
  void Descarta();

  int m_nFila;
  int m_nColumna;
  QString m_strInicial;
  bool m_bCancelado = false;

 protected:
  bool event(QEvent* pEvento) override;
  void keyPressEvent(QKeyEvent* pEvento) override;
  void focusOutEvent(QFocusEvent* pEvento) override;

 private:
  void Ensancha();
  void Termina();
  // Gives the focus back to the list, which ends the edit.
  void DejaFoco();

  QPointer<CListaDirecciones> m_pLista;
  bool m_bTerminado = false;
};
