#pragma once

// Helpers of the memory view's window tests: picking an entry of a context menu, and the
// views a main window has open.

#include <QApplication>
#include <QList>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "app/main_window.h"
#include "viewer/visor_gui.h"

// Picks the entry with this text in the next context menu that opens (closes it when no
// entry has that text); the entries seen go to *pEntradas when given.
inline void EligeEnMenu(const QString& strEntrada, QStringList* pEntradas = nullptr) {
  QTimer::singleShot(50, [strEntrada, pEntradas] {
    auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (pMenu == nullptr) return;
    for (QAction* pAccion : pMenu->actions()) {
      if (pEntradas) *pEntradas << pAccion->text();
    }
    for (QAction* pAccion : pMenu->actions()) {
      if (pAccion->text() == strEntrada && pAccion->isEnabled()) {
        pMenu->setActiveAction(pAccion);
        QTest::keyClick(pMenu, Qt::Key_Return);
        return;
      }
    }
    pMenu->close();
  });
}

inline QList<CVisorDlg*> Visores(const CZelmorinDlg& dlg) {
  return dlg.findChildren<CVisorDlg*>(QString(), Qt::FindDirectChildrenOnly);
}
