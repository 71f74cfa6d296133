#pragma once

#include <QString>
#include <QTreeWidgetItem>

#include "model/types.h"

class CZelmorinDlg;

// A row of the valid-address table: sorts by the records it stands for.
class CFilaValida : public QTreeWidgetItem {
 public:
  bool operator<(const QTreeWidgetItem& otra) const override;
};

// Connects the notifications of control 1027 to the main window's handlers; called once
// from the window's initialisation.
void ConectaTabla(CZelmorinDlg* pVentana);

// Eight upper-case hexadecimal digits.
QString Hex8(DWORD dwNumero);
