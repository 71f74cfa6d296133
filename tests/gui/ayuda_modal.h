#pragma once

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/plantilla_gui.h"

// Answers the modal windows and pop-up menus that open while it lives: a menu gets the
// entry named strEntrada chosen, a dialog is ended with its button 1 (or closed). It keeps
// what each dialog showed: its title and the text of its control 1050, when it has one.
class CRespondedor {
 public:
  explicit CRespondedor(QString strEntrada = {}) : m_strEntrada(std::move(strEntrada)) {
    m_Reloj.setInterval(20);
    QObject::connect(&m_Reloj, &QTimer::timeout, [this] { Responde(); });
    m_Reloj.start();
  }

  QStringList m_Titulos;    // dialogs answered
  QStringList m_Versiones;  // their control 1050
  QStringList m_Menus;      // entries of the menus seen, joined by '|'

 private:
  void Responde() {
    if (auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      QStringList entradas;
      QAction* pElegida = nullptr;
      for (QAction* pAccion : pMenu->actions()) {
        entradas << pAccion->text();
        if (pAccion->text() == m_strEntrada) pElegida = pAccion;
      }
      m_Menus << entradas.join(QLatin1Char('|'));
      if (pElegida != nullptr) {
        pMenu->setActiveAction(pElegida);
        QTest::keyClick(pMenu, Qt::Key_Return);
      } else {
        pMenu->close();
      }
      return;
    }
    QWidget* pModal = QApplication::activeModalWidget();
    if (pModal == nullptr) return;
    m_Titulos << pModal->windowTitle();
    if (auto* pVersion = Control<QLabel>(pModal, 1050)) m_Versiones << pVersion->text();
    if (auto* pBoton = Control<QPushButton>(pModal, 1)) {
      pBoton->click();
    } else {
      pModal->close();
    }
  }

  QString m_strEntrada;
  QTimer m_Reloj;
};
