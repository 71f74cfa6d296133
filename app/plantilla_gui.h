#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>
#include <string>

#include "resources/plantillas.h"

class QDialog;

// Builds a window from template nPlantilla in the current language: fixed size, title,
// font and every control (object name = its id as decimal text) at its place. Buttons 1
// and 2 end the dialog through accept() and reject().
void ConstruyePlantilla(QDialog* pDlg, int nPlantilla);

// The font dialogs use, and the conversion of dialog units to pixels with it: x by the
// average width of the font's letters / 4, y by its height / 8.
QFont FuenteDialogo();
int AnchoMedio(const QFont& fuente);
QRect ConvierteUnidades(const QFont& fuente, const PosicionDlg& pos);

// Control nId of a window built by ConstruyePlantilla, or null.
template <class T>
T* Control(const QWidget* pDlg, int nId) {
  return pDlg->findChild<T*>(QString::number(nId));
}

// Modal message box with an OK button and no icon; caption "Zelmorin" when none is given.
int MuestraMensaje(QWidget* pPadre, const QString& strTexto, const QString& strTitulo = {});

// String nId of the table in the current language.
QString Cadena(int nId);

// Pictures: bitmaps 134, 135, 148, 153; icon 128.
QPixmap CargaImagen(int nId);
QIcon CargaIcono(int nId);
