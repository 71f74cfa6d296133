#pragma once

#include <QAbstractScrollArea>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

#include "model/types.h"
#include "process/modulos.h"
#include "viewer/visor.h"

// The lines of a memory view drawn as one widget: the address column (with the
// module-relative form of lines in a module), 16 bytes in hex and the same bytes as text.
// Moves go to the engine here; typed bytes are reported, for the window to write them.
class CVistaHex : public QAbstractScrollArea {
  Q_OBJECT

 public:
  CVistaHex(CVisorMemoria& visor, const std::vector<Modulo>& modulos, QWidget* pPadre);

  // The engine changed: the scroll bar follows it and the lines are drawn again.
  void Sincroniza();
  // Where a byte is drawn in the viewport, in the hex or the text column.
  QRect RectDeByte(QWORD q, bool bTexto) const;
  QSize sizeHint() const override;

 signals:
  // The cursor or the lines shown moved (bLineas: other lines came into view).
  void Movido(bool bLineas);
  void DigitoTecleado(int nDigito);
  void TextoTecleado(const QString& strTexto);
  void PideIrA();  // Ctrl+G

 protected:
  void paintEvent(QPaintEvent* pEvento) override;
  void keyPressEvent(QKeyEvent* pEvento) override;
  void mousePressEvent(QMouseEvent* pEvento) override;
  void mouseMoveEvent(QMouseEvent* pEvento) override;
  void wheelEvent(QWheelEvent* pEvento) override;
  void resizeEvent(QResizeEvent* pEvento) override;
  void scrollContentsBy(int, int) override {}
  bool focusNextPrevChild(bool) override { return false; }  // Tab belongs to the view

 private:
  void AccionBarra(int nAccion);
  bool ByteEnPunto(const QPoint& punto, QWORD& q, bool& bTexto) const;
  qreal XHex(int nByte) const;
  qreal XTexto(int nByte) const;
  QWORD PrimerasMaximas() const;  // the largest first line, in lines

  CVisorMemoria& m_Visor;
  const std::vector<Modulo>& m_Modulos;
  qreal m_dAncho = 8;  // of a character
  int m_nAlto = 16;    // of a line
  int m_nCarsDireccion = 8;
  int m_nCarsModulo = 0;
};
