#pragma once

#include <QString>

#include "model/types.h"

class CZelmorinDlg;

// Connects the notifications of control 1027 to the main window's handlers; called once
// from the window's initialisation.
void ConectaTabla(CZelmorinDlg* pVentana);

// Eight upper-case hexadecimal digits.
QString Hex8(DWORD dwNumero);
