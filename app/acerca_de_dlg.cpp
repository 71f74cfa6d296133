/*
 * Builds template 100 first, because label 1050 must exist before string 134 goes into it.
 */
#include "app/acerca_de_dlg.h"

#include <QLabel>

#include "app/plantilla_gui.h"

CAcercaDeDlg::CAcercaDeDlg(QWidget* pParent) : QDialog(pParent) {
  ConstruyePlantilla(this, 100);
  OnInitDialog();
}

bool CAcercaDeDlg::OnInitDialog() {
  Control<QLabel>(this, 1050)->setText(Cadena(134));
  return true;
}
