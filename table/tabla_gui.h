#pragma once

#include <QPoint>
#include <QString>

#include "model/types.h"

class CZelmorinDlg;

// Rebuilds the rows of control 1027 from m_Validas, all of them made before the old ones
// go. When memory runs out on the way the table is left empty (no row can stand for a
// record that is gone) and false is returned; m_Validas is not touched.
bool RehaceTabla(CZelmorinDlg* pVentana);

// Connects the notifications of control 1027 to the main window's handlers; called once
// from the window's initialisation.
void ConectaTabla(CZelmorinDlg* pVentana);

// The address of the table's row under a point of the screen, as the table shows it;
// empty when no row is there.
QString TextoDeFilaEn(const CZelmorinDlg* pVentana, const QPoint& puntoGlobal);

// Eight upper-case hexadecimal digits.
QString Hex8(DWORD dwNumero);
