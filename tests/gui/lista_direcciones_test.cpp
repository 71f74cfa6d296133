// The table control and its in-place editor: click rules, the editor's place and size,
// how an edit ends, and that Enter and Escape stay inside the editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "table/edit_en_linea_gui.h"
#include "table/lista_direcciones_gui.h"

namespace {

void BorraPendientes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

bool Activa(QWidget* pVentana) {
  pVentana->show();
  pVentana->activateWindow();
  return QTest::qWaitForWindowActive(pVentana);
}

// Open in-place editors of a list (hidden ones are on their way out).
std::vector<CEditEnLinea*> Editores(CListaDirecciones* pLista) {
  std::vector<CEditEnLinea*> editores;
  for (CEditEnLinea* p : pLista->viewport()->findChildren<CEditEnLinea*>()) {
    if (!p->isHidden()) editores.push_back(p);
  }
  return editores;
}

// The label editor of the view itself (a line edit that is not ours).
QLineEdit* EditorEtiqueta(CListaDirecciones* pLista) {
  for (QLineEdit* p : pLista->viewport()->findChildren<QLineEdit*>()) {
    if (qobject_cast<CEditEnLinea*>(p) == nullptr && p->isVisible()) return p;
  }
  return nullptr;
}

// What the list reported, in order, as short texts.
struct Registro {
  std::vector<std::string> eventos;
  int nRespuesta = 0;  // what FinEdicion answers
  bool bSolo = true;   // no other receiver answers before this one
  std::function<void()> alTerminar;

  void Conecta(CListaDirecciones* pLista) {
    QObject::connect(pLista, &CListaDirecciones::FinEdicion,
                     [this](int f, int c, const QString* p, int* pn) {
                       if (bSolo) EXPECT_EQ(*pn, 0);
                       eventos.push_back("fin " + std::to_string(f) + " " + std::to_string(c) +
                                         " " + (p ? "'" + p->toStdString() + "'" : "null"));
                       *pn = nRespuesta;
                       if (alTerminar) alTerminar();
                     });
    QObject::connect(pLista, &CListaDirecciones::Pulsada, [this](const QPoint&, bool bImagen) {
      eventos.push_back(bImagen ? "pulsada imagen" : "pulsada");
    });
    QObject::connect(pLista, &CListaDirecciones::ColumnaPulsada,
                     [this](int c) { eventos.push_back("columna " + std::to_string(c)); });
    QObject::connect(pLista, &CListaDirecciones::DobleClic, [this] { eventos.push_back("doble"); });
  }
  std::vector<std::string> Toma() { return std::exchange(eventos, {}); }
};

// The table as the main window's template makes it, in a window of its own without the main
// window's handlers, with its columns set up as the main window does and a few rows.
class Tabla : public ::testing::Test {
 public:
  void SetUp() override {
    ConstruyePlantilla(&m_Dlg, 102);
    m_pLista = Control<CListaDirecciones>(&m_Dlg, 1027);
    ASSERT_NE(m_pLista, nullptr);
    const Qt::Alignment alineaciones[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight};
    const int anchos[] = {184, 80, 60};
    for (int i = 0; i < 3; ++i) {
      m_pLista->headerItem()->setText(i, QStringLiteral("C%1").arg(i));
      m_pLista->headerItem()->setTextAlignment(i, alineaciones[i] | Qt::AlignVCenter);
      m_pLista->header()->resizeSection(i, anchos[i]);
    }
    LlenaFilas();
    m_Registro.Conecta(m_pLista);
    ASSERT_TRUE(Activa(&m_Dlg));
    m_pLista->setFocus();
  }

  void TearDown() override { BorraPendientes(); }

  // Twenty rows: label with an image, address, value.
  void LlenaFilas() {
    m_pLista->clear();
    QPixmap imagen(12, 12);
    imagen.fill(Qt::green);
    for (int i = 0; i < 20; ++i) {
      auto* pFila = new QTreeWidgetItem(
          {QStringLiteral("Fila %1").arg(i),
           QStringLiteral("%1").arg(0x00400000 + 4 * i, 8, 16, QLatin1Char('0')).toUpper(),
           QString::number(100 + i)});
      pFila->setIcon(0, QIcon(imagen));
      pFila->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
      pFila->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
      m_pLista->addTopLevelItem(pFila);
    }
  }

  QPoint Celda(int nFila, int nColumna) const {
    return m_pLista->visualRect(m_pLista->model()->index(nFila, nColumna)).center();
  }
  void Pulsa(const QPoint& punto, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(m_pLista->viewport(), Qt::LeftButton, mods, punto);
  }
  // A double click through the window, as the window system delivers one: press, release,
  // and a second press that comes with the double-click event.
  void DobleClicReal(const QPoint& punto) {
    QTest::mouseDClick(m_Dlg.windowHandle(), Qt::LeftButton, {},
                       m_pLista->viewport()->mapTo(&m_Dlg, punto));
  }
  // Makes a row the only selected and the focused one.
  void Enfoca(int nFila) {
    m_pLista->setCurrentIndex(m_pLista->model()->index(nFila, 0));
    m_Registro.Toma();
  }
  int Enfocada() const { return m_pLista->currentIndex().row(); }
  std::vector<int> Seleccionadas() const {
    std::vector<int> filas;
    for (const QModelIndex& i : m_pLista->selectionModel()->selectedRows())
      filas.push_back(i.row());
    std::sort(filas.begin(), filas.end());
    return filas;
  }
  // The in-place editor over the Value cell of a row that gets the focus first.
  CEditEnLinea* AbreValor(int nFila) {
    Enfoca(nFila);
    Pulsa(Celda(nFila, 2));
    const auto editores = Editores(m_pLista);
    m_Registro.Toma();
    return editores.size() == 1 ? editores[0] : nullptr;
  }

  Registro m_Registro;  // outlives the window, which may report while it closes
  QDialog m_Dlg;
  CListaDirecciones* m_pLista = nullptr;
};

// Where a press lands decides what happens; only the Value cell of the row that already had
// the focus opens the editor.
TEST_F(Tabla, ReglasDeLaPulsacion) {
  const struct Caso {
    const char* pszNombre;
    int nEnfocada;  // row focused before the press
    int nFila;      // row pressed; -1 below the last row
    int nColumna;   // column pressed; -1 on the row's image
    bool bEditor;   // an in-place editor is open after it
    int nEnfocadaTras;
    const char* pszPulsada;
  } casos[] = {
      {"value cell of the focused row", 2, 2, 2, true, 2, "pulsada"},
      {"value cell of another row", 2, 4, 2, false, 4, "pulsada"},
      {"address cell of the focused row", 2, 2, 1, false, 2, "pulsada"},
      {"address cell of another row", 2, 4, 1, false, 4, "pulsada"},
      {"label of the focused row", 2, 2, 0, false, 2, "pulsada"},
      {"label of another row", 2, 4, 0, false, 4, "pulsada"},
      {"image of another row", 2, 4, -1, false, 4, "pulsada imagen"},
      {"below the last row", 2, -1, 2, false, 2, "pulsada"},
  };
  m_pLista->setFixedHeight(m_pLista->sizeHint().height() + 600);  // room below the rows
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    Enfoca(caso.nEnfocada);
    QPoint punto;
    if (caso.nFila < 0) {
      const QRect ultima = m_pLista->visualRect(m_pLista->model()->index(19, 2));
      punto = QPoint(ultima.center().x(), ultima.bottom() + 20);
      ASSERT_LT(punto.y(), m_pLista->viewport()->height());
    } else if (caso.nColumna < 0) {
      const QRect celda = m_pLista->visualRect(m_pLista->model()->index(caso.nFila, 0));
      punto = QPoint(celda.left() + 10, celda.center().y());
    } else {
      punto = Celda(caso.nFila, caso.nColumna);
    }
    Pulsa(punto);
    const auto editores = Editores(m_pLista);
    ASSERT_EQ(editores.size(), caso.bEditor ? 1u : 0u);
    EXPECT_EQ(m_Registro.Toma(), std::vector<std::string>{caso.pszPulsada});
    if (caso.nFila >= 0) {
      EXPECT_EQ(Enfocada(), caso.nEnfocadaTras);
      EXPECT_EQ(Seleccionadas(), std::vector<int>{caso.nFila});
    }
    if (caso.bEditor) {
      EXPECT_EQ(editores[0]->m_nFila, caso.nFila);
      EXPECT_EQ(editores[0]->m_nColumna, 2);
      EXPECT_EQ(editores[0]->text(), QString::number(100 + caso.nFila));
      EXPECT_EQ(editores[0]->m_strInicial, editores[0]->text());
      EXPECT_EQ(editores[0]->selectedText(), editores[0]->text());
      EXPECT_TRUE(editores[0]->hasFocus());
      m_pLista->setFocus();
      m_Registro.Toma();
    }
    BorraPendientes();
  }
}

// A click on the Value cell of a row that is not focused selects and focuses it and leaves
// the other selected rows selected when Ctrl is held; a second click opens the editor.
TEST_F(Tabla, PrimeraPulsacionEnfocaLaSegundaEdita) {
  Enfoca(1);
  Pulsa(Celda(5, 2), Qt::ControlModifier);
  EXPECT_TRUE(Editores(m_pLista).empty());
  EXPECT_EQ(Enfocada(), 5);
  EXPECT_EQ(Seleccionadas(), (std::vector<int>{1, 5}));
  Pulsa(Celda(5, 2));
  ASSERT_EQ(Editores(m_pLista).size(), 1u);
  EXPECT_EQ(Editores(m_pLista)[0]->m_nFila, 5);
}

// With label editing off (a table whose template does not allow it), nothing opens.
TEST_F(Tabla, SinEdicionNoSeAbreNada) {
  m_pLista->PermiteEdicion(false);
  Enfoca(3);
  Pulsa(Celda(3, 2));
  EXPECT_TRUE(Editores(m_pLista).empty());
  QTest::keyClick(m_pLista, Qt::Key_F2);
  EXPECT_EQ(EditorEtiqueta(m_pLista), nullptr);
}

// The editor lies over its cell: 4 pixels into the column, 3 short of its width, never past
// the client area, the column's alignment; the list scrolls so the column starts at the
// left edge when it starts outside.
TEST_F(Tabla, RectanguloDelEditor) {
  const struct Caso {
    const char* pszNombre;
    int anchos[3];
    int nColumna;
    int nDesplazar;  // horizontal scroll before, -1 for the farthest
    bool bAbre;
    bool bDesplaza;  // the column ends up at the client's left edge
    Qt::Alignment alineacion;
  } casos[] = {
      {"value column in view", {184, 80, 60}, 2, 0, true, false, Qt::AlignRight},
      {"label column", {184, 80, 60}, 0, 0, true, false, Qt::AlignLeft},
      {"column that does not exist", {184, 80, 60}, 3, 0, false, false, {}},
      {"value column 4 pixels wide", {184, 80, 4}, 2, 0, false, false, {}},
      {"value column 5 pixels wide", {184, 80, 5}, 2, 0, true, false, Qt::AlignRight},
      {"value column right of the view", {700, 80, 500}, 2, 0, true, true, Qt::AlignRight},
      {"value column left of the view", {100, 80, 900}, 2, -1, true, true, Qt::AlignRight},
      {"wide value column is cut at the client edge",
       {10, 10, 900},
       2,
       0,
       true,
       false,
       Qt::AlignRight},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    for (int i = 0; i < 3; ++i) m_pLista->header()->resizeSection(i, caso.anchos[i]);
    QScrollBar* pBarra = m_pLista->horizontalScrollBar();
    pBarra->setValue(caso.nDesplazar < 0 ? pBarra->maximum() : caso.nDesplazar);
    const int nAntes = m_pLista->header()->sectionViewportPosition(caso.nColumna);
    if (caso.nDesplazar < 0) {
      ASSERT_LT(nAntes, 0);
    }

    CEditEnLinea* pEditor = m_pLista->EditaCelda(7, caso.nColumna);
    ASSERT_EQ(pEditor != nullptr, caso.bAbre);
    if (!caso.bAbre) {
      EXPECT_TRUE(Editores(m_pLista).empty());
      continue;
    }
    const int nInicio = m_pLista->header()->sectionViewportPosition(caso.nColumna);
    if (caso.bDesplaza) {
      EXPECT_EQ(nInicio, 0);
    } else {
      EXPECT_EQ(nInicio, nAntes);
    }
    const QRect fila = m_pLista->visualRect(m_pLista->model()->index(7, 0));
    const int nCliente = m_pLista->viewport()->width();
    const QRect rect = pEditor->geometry();
    EXPECT_EQ(pEditor->parentWidget(), m_pLista->viewport());
    EXPECT_EQ(rect.left(), nInicio + 4);
    EXPECT_EQ(rect.left() + rect.width(),
              std::min(nInicio + 4 + caso.anchos[caso.nColumna] - 3, nCliente));
    EXPECT_EQ(rect.top(), fila.top());
    EXPECT_EQ(rect.height(), fila.height());
    EXPECT_EQ(pEditor->alignment() & Qt::AlignHorizontal_Mask, caso.alineacion);
    EXPECT_EQ(pEditor->objectName(), "102");
    EXPECT_EQ(pEditor->font(), m_pLista->font());
    EXPECT_EQ(pEditor->text(), m_pLista->topLevelItem(7)->text(caso.nColumna));
    m_pLista->setFocus();
    m_Registro.Toma();
    BorraPendientes();
  }
}

// When the scroll bar cannot take the column all the way to the left edge, the editor still
// lies over the column where it ends up.
TEST_F(Tabla, EditorSigueALaColumnaSiElDesplazamientoSeQuedaCorto) {
  for (const int i : {0, 1, 2}) m_pLista->header()->resizeSection(i, i == 0 ? 700 : 60);
  CEditEnLinea* pEditor = m_pLista->EditaCelda(0, 2);
  ASSERT_NE(pEditor, nullptr);
  const int nInicio = m_pLista->header()->sectionViewportPosition(2);
  EXPECT_GT(nInicio, 0);  // the scroll bar stopped at its end
  EXPECT_EQ(pEditor->geometry().left(), nInicio + 4);
  EXPECT_LE(pEditor->geometry().right(), m_pLista->viewport()->width());
}

// The row is brought into view first; a row that does not exist opens nothing.
TEST_F(Tabla, FilaFueraDeLaVista) {
  m_pLista->scrollToTop();
  CEditEnLinea* pEditor = m_pLista->EditaCelda(19, 2);
  ASSERT_NE(pEditor, nullptr);
  const QRect rect = pEditor->geometry();
  EXPECT_GE(rect.top(), 0);
  EXPECT_LE(rect.bottom(), m_pLista->viewport()->height());
  m_pLista->setFocus();
  EXPECT_EQ(m_pLista->EditaCelda(20, 2), nullptr);
  EXPECT_EQ(m_pLista->EditaCelda(-1, 2), nullptr);
}

// Typing widens the editor to the text plus 5 pixels, keeping its left edge, top and
// height, up to the list's right edge; deleting never narrows it.
TEST_F(Tabla, EnsanchaAlEscribir) {
  CEditEnLinea* pEditor = AbreValor(3);
  ASSERT_NE(pEditor, nullptr);
  const QRect inicial = pEditor->geometry();
  const int nCliente = m_pLista->viewport()->width();
  const QFontMetrics metricas(m_pLista->font());
  int nAncho = inicial.width();
  bool bTope = false;
  const QString strTexto = QStringLiteral("-1234567890.12345678901234567890123456789");
  for (const QChar c : strTexto) {
    QTest::keyClick(pEditor, c.toLatin1());
    const int nQuerido = metricas.horizontalAdvance(pEditor->text()) + 5;
    if (nQuerido > nAncho) nAncho = std::min(nQuerido, nCliente - inicial.left());
    const QRect rect = pEditor->geometry();
    ASSERT_EQ(rect.width(), nAncho) << pEditor->text().toStdString();
    ASSERT_EQ(rect.left(), inicial.left());
    ASSERT_EQ(rect.top(), inicial.top());
    ASSERT_EQ(rect.height(), inicial.height());
    bTope = bTope || rect.left() + rect.width() == nCliente;
  }
  EXPECT_EQ(pEditor->text(), strTexto);
  EXPECT_TRUE(bTope);
  EXPECT_GT(nAncho, inicial.width());
  for (int i = 0; i < 30; ++i) QTest::keyClick(pEditor, Qt::Key_Backspace);
  EXPECT_EQ(pEditor->geometry().width(), nAncho);
  EXPECT_TRUE(m_Registro.Toma().empty());
}

// Every way of ending an edit reports it exactly once, with the text or null, and the
// editor goes away; Enter and Escape give the focus back to the list.
TEST_F(Tabla, CadaFinDeEdicionSeAvisaUnaVez) {
  const struct Caso {
    const char* pszNombre;
    const char* pszEscrito;
    std::function<void(Tabla&, CEditEnLinea*)> fin;
    std::vector<std::string> esperado;
    bool bFocoEnLista;
  } casos[] = {
      {"Enter",
       "77",
       [](Tabla&, CEditEnLinea* p) { QTest::keyClick(p, Qt::Key_Return); },
       {"fin 3 2 '77'"},
       true},
      {"Enter of the keypad",
       "78",
       [](Tabla&, CEditEnLinea* p) { QTest::keyClick(p, Qt::Key_Enter, Qt::KeypadModifier); },
       {"fin 3 2 '78'"},
       true},
      {"Enter with nothing typed",
       "",
       [](Tabla&, CEditEnLinea* p) {
         QTest::keyClick(p, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClick(p, Qt::Key_Delete);
         QTest::keyClick(p, Qt::Key_Return);
       },
       {"fin 3 2 ''"},
       true},
      {"Escape",
       "77",
       [](Tabla&, CEditEnLinea* p) { QTest::keyClick(p, Qt::Key_Escape); },
       {"fin 3 2 null"},
       true},
      {"Tab",
       "79",
       [](Tabla&, CEditEnLinea* p) { QTest::keyClick(p, Qt::Key_Tab); },
       {"fin 3 2 '79'"},
       false},
      {"another control takes the focus",
       "80",
       [](Tabla& t, CEditEnLinea*) { Control<QWidget>(&t.m_Dlg, 1004)->setFocus(); },
       {"fin 3 2 '80'"},
       false},
      {"another window is activated",
       "81",
       [](Tabla&, CEditEnLinea*) {
         QWidget otra;
         ASSERT_TRUE(Activa(&otra));
       },
       {"fin 3 2 '81'"},
       false},
      {"a click on the label of another row",
       "82",
       [](Tabla& t, CEditEnLinea*) { t.Pulsa(t.Celda(6, 0)); },
       {"fin 3 2 '82'", "pulsada"},
       true},
      {"a click on the value of another row",
       "83",
       [](Tabla& t, CEditEnLinea*) { t.Pulsa(t.Celda(6, 2)); },
       {"fin 3 2 '83'", "pulsada"},
       true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    ASSERT_TRUE(Activa(&m_Dlg));
    CEditEnLinea* pEditor = AbreValor(3);
    ASSERT_NE(pEditor, nullptr);
    QPointer<CEditEnLinea> pVivo(pEditor);
    // Typing replaces the whole text.
    QTest::keyClicks(pEditor, caso.pszEscrito);
    if (*caso.pszEscrito != '\0') EXPECT_EQ(pEditor->text(), caso.pszEscrito);
    caso.fin(*this, pEditor);
    EXPECT_EQ(m_Registro.Toma(), caso.esperado);
    EXPECT_TRUE(Editores(m_pLista).empty());
    EXPECT_EQ(m_pLista->hasFocus(), caso.bFocoEnLista);
    BorraPendientes();
    EXPECT_TRUE(pVivo.isNull());
    // The editor never writes the cell.
    EXPECT_EQ(m_pLista->topLevelItem(3)->text(2), "103");
    EXPECT_TRUE(m_Registro.Toma().empty());
  }
}

// The editor's own context menu takes the focus for a moment without ending the edit.
TEST_F(Tabla, MenuDelEditorNoConfirma) {
  CEditEnLinea* pEditor = AbreValor(3);
  ASSERT_NE(pEditor, nullptr);
  QTest::keyClicks(pEditor, "12");
  QFocusEvent menu(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(pEditor, &menu);
  EXPECT_EQ(Editores(m_pLista).size(), 1u);
  EXPECT_TRUE(m_Registro.Toma().empty());
}

// A window that handles the end of an edit with members of its own, destroyed while shown
// with an editor open: the editors lose the focus only once those members are gone, so
// they must not report then.
class VentanaConDatos : public QDialog {
 public:
  VentanaConDatos() {
    ConstruyePlantilla(this, 102);
    m_pLista = Control<CListaDirecciones>(this, 1027);
    m_pLista->addTopLevelItem(new QTreeWidgetItem({"a", "b", "c"}));
    connect(m_pLista, &CListaDirecciones::FinEdicion, this, &VentanaConDatos::Fin);
  }
  void Fin(int, int, const QString*, int*) { m_pDatos->push_back(1); }

  CListaDirecciones* m_pLista = nullptr;
  std::unique_ptr<std::vector<int>> m_pDatos = std::make_unique<std::vector<int>>();
};

TEST(TablaCierre, VentanaDestruidaConEditorAbierto) {
  for (const bool bEtiqueta : {false, true}) {
    SCOPED_TRACE(bEtiqueta ? "label editor" : "value editor");
    auto* pVentana = new VentanaConDatos;
    ASSERT_TRUE(Activa(pVentana));
    CListaDirecciones* pLista = pVentana->m_pLista;
    pLista->setFocus();
    if (bEtiqueta) {
      pLista->setCurrentIndex(pLista->model()->index(0, 0));
      QTest::keyClick(pLista, Qt::Key_F2);
      ASSERT_NE(EditorEtiqueta(pLista), nullptr);
    } else {
      ASSERT_NE(pLista->EditaCelda(0, 2), nullptr);
    }
    QTest::keyClicks(QApplication::focusWidget(), "5");
    delete pVentana;
  }
}

// A receiver that rebuilds the rows or opens a modal window while handling the end of an
// edit does not make the editor report twice or touch freed memory.
TEST_F(Tabla, ElReceptorPuedeReconstruirLaTabla) {
  for (const bool bEtiqueta : {false, true}) {
    SCOPED_TRACE(bEtiqueta ? "label editor" : "value editor");
    LlenaFilas();
    QWidget* pEditor = nullptr;
    if (bEtiqueta) {
      Enfoca(2);
      QTest::keyClick(m_pLista, Qt::Key_F2);
      pEditor = EditorEtiqueta(m_pLista);
    } else {
      pEditor = AbreValor(2);
    }
    ASSERT_NE(pEditor, nullptr);
    QTest::keyClicks(pEditor, "9");
    m_Registro.nRespuesta = 1;  // and keep the text, in rows that are gone
    m_Registro.alTerminar = [this] {
      m_Registro.alTerminar = nullptr;
      QDialog modal(&m_Dlg);
      QTimer::singleShot(50, &modal, &QDialog::accept);
      modal.exec();
      m_pLista->clear();
    };
    QTest::keyClick(pEditor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Registro.Toma(),
              std::vector<std::string>{bEtiqueta ? "fin 2 0 '9'" : "fin 2 2 '9'"});
    EXPECT_TRUE(Editores(m_pLista).empty());
    EXPECT_EQ(EditorEtiqueta(m_pLista), nullptr);
    EXPECT_EQ(m_pLista->topLevelItemCount(), 0);
    m_Registro.nRespuesta = 0;
    BorraPendientes();
  }
}

// Rows that go away or move under an open editor take it with them, unreported: its row
// index would name another record.
TEST_F(Tabla, FilasQueCambianCierranElEditor) {
  const struct Caso {
    const char* pszNombre;
    std::function<void(CListaDirecciones*)> cambio;
  } casos[] = {
      {"rows cleared", [](CListaDirecciones* p) { p->clear(); }},
      {"a row removed", [](CListaDirecciones* p) { delete p->takeTopLevelItem(0); }},
      {"rows sorted", [](CListaDirecciones* p) { p->sortItems(2, Qt::DescendingOrder); }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    CEditEnLinea* pEditor = AbreValor(2);
    ASSERT_NE(pEditor, nullptr);
    QPointer<CEditEnLinea> pVivo(pEditor);
    QTest::keyClicks(pEditor, "5");
    caso.cambio(m_pLista);
    EXPECT_TRUE(Editores(m_pLista).empty());
    EXPECT_TRUE(m_pLista->hasFocus());
    BorraPendientes();
    EXPECT_TRUE(pVivo.isNull());
    EXPECT_TRUE(m_Registro.Toma().empty());
    LlenaFilas();
  }
}

// Scrolling the list commits an open editor before the rows move.
TEST_F(Tabla, DesplazarConfirmaAntes) {
  const struct Caso {
    const char* pszNombre;
    std::function<void(Tabla&)> desplaza;
    bool bPorUsuario;  // the offsets are still the old ones when the edit ends
  } casos[] = {
      {"press on the vertical scroll bar",
       [](Tabla& t) {
         QScrollBar* p = t.m_pLista->verticalScrollBar();
         QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(p->width() / 2, p->height() - 25));
       },
       true},
      {"press on the horizontal scroll bar",
       [](Tabla& t) {
         QScrollBar* p = t.m_pLista->horizontalScrollBar();
         QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(p->width() - 25, p->height() / 2));
       },
       true},
      {"wheel over the rows",
       [](Tabla& t) {
         QWheelEvent rueda(QPointF(t.Celda(0, 0)),
                           t.m_pLista->viewport()->mapToGlobal(t.Celda(0, 0)), QPoint(),
                           QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(t.m_pLista->viewport(), &rueda);
       },
       true},
      {"scroll bar moved by the program",
       [](Tabla& t) { t.m_pLista->verticalScrollBar()->setValue(5); }, false},
  };
  m_pLista->header()->resizeSection(0, 500);  // something to scroll sideways
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    m_pLista->scrollToTop();
    m_pLista->horizontalScrollBar()->setValue(0);
    CEditEnLinea* pEditor = m_pLista->EditaCelda(1, 0);
    ASSERT_NE(pEditor, nullptr);
    m_Registro.Toma();
    QTest::keyClicks(pEditor, "4");
    const int nVerticalAntes = m_pLista->verticalScrollBar()->value();
    const int nHorizontalAntes = m_pLista->header()->offset();
    int nVertical = -1;
    int nHorizontal = -1;
    QRect dondeEstaba;
    m_Registro.alTerminar = [&] {
      nVertical = m_pLista->verticalScrollBar()->value();
      nHorizontal = m_pLista->header()->offset();
      dondeEstaba = m_pLista->visualRect(m_pLista->model()->index(1, 0));
    };
    const QRect celda = m_pLista->visualRect(m_pLista->model()->index(1, 0));
    caso.desplaza(*this);
    m_Registro.alTerminar = nullptr;
    EXPECT_EQ(m_Registro.Toma(), std::vector<std::string>{"fin 1 0 '4'"});
    if (caso.bPorUsuario) {
      EXPECT_EQ(dondeEstaba, celda);
      EXPECT_EQ(nVertical, nVerticalAntes);
      EXPECT_EQ(nHorizontal, nHorizontalAntes);
    }
    EXPECT_TRUE(Editores(m_pLista).empty());
    EXPECT_TRUE(m_pLista->hasFocus());
    EXPECT_NE(m_pLista->visualRect(m_pLista->model()->index(1, 0)), celda);  // it did scroll
    BorraPendientes();
  }
}

// Header clicks are reported by column; a press on the header ends an open edit first, so a
// sort never moves rows under it.
TEST_F(Tabla, CabeceraConfirmaYAvisa) {
  QHeaderView* pCabecera = m_pLista->header();
  for (int nColumna = 0; nColumna < 3; ++nColumna) {
    const QPoint punto(pCabecera->sectionViewportPosition(nColumna) + 10, pCabecera->height() / 2);
    QTest::mouseClick(pCabecera->viewport(), Qt::LeftButton, {}, punto);
    EXPECT_EQ(m_Registro.Toma(), std::vector<std::string>{"columna " + std::to_string(nColumna)});
  }
  CEditEnLinea* pEditor = AbreValor(4);
  ASSERT_NE(pEditor, nullptr);
  QTest::keyClicks(pEditor, "6");
  QTest::mouseClick(pCabecera->viewport(), Qt::LeftButton, {},
                    QPoint(pCabecera->sectionViewportPosition(1) + 10, pCabecera->height() / 2));
  EXPECT_EQ(m_Registro.Toma(), (std::vector<std::string>{"fin 4 2 '6'", "columna 1"}));
}

// A double click is reported once and opens no editor, on a row that had the focus or not.
TEST_F(Tabla, DobleClic) {
  const struct Caso {
    const char* pszNombre;
    int nEnfocada, nFila, nColumna;
  } casos[] = {
      {"value of another row", 0, 5, 2},
      {"label of the focused row", 5, 5, 0},
      {"address of another row", 0, 5, 1},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    Enfoca(caso.nEnfocada);
    DobleClicReal(Celda(caso.nFila, caso.nColumna));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(m_Registro.Toma(), (std::vector<std::string>{"pulsada", "doble"}));
    EXPECT_TRUE(Editores(m_pLista).empty());
    EXPECT_EQ(EditorEtiqueta(m_pLista), nullptr);
    EXPECT_EQ(Enfocada(), caso.nFila);
  }
}

// The label is edited by the view itself: a click on the label of the selected, focused row
// or F2 opens it; what the receiver answers decides whether the new text stays.
TEST_F(Tabla, EdicionDeLaEtiqueta) {
  const struct Caso {
    const char* pszNombre;
    bool bPorTecla;
    QString strEscrito;
    int nRespuesta;
    int nTecla;  // 0: the focus goes elsewhere
    std::string strAviso;
    QString strQueda;
  } casos[] = {
      {"kept", false, "Oro", 1, Qt::Key_Return, "fin 4 0 'Oro'", "Oro"},
      {"refused", false, "Oro", 0, Qt::Key_Return, "fin 4 0 'Oro'", "Fila 4"},
      {"cancelled", true, "Oro", 1, Qt::Key_Escape, "fin 4 0 null", "Fila 4"},
      {"focus lost", true, "Plata", 1, 0, "fin 4 0 'Plata'", "Plata"},
      {"cut at 255 characters", true, QString(300, QLatin1Char('x')), 1, Qt::Key_Return,
       "fin 4 0 '" + std::string(255, 'x') + "'", QString(255, QLatin1Char('x'))},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    m_pLista->topLevelItem(4)->setText(0, QStringLiteral("Fila 4"));
    // A click right after an edit closed does not reopen it; wait that out.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    Enfoca(4);
    if (caso.bPorTecla) {
      m_pLista->setCurrentIndex(m_pLista->model()->index(4, 2));  // any cell of the row
      QTest::keyClick(m_pLista, Qt::Key_F2);
    } else {
      Pulsa(Celda(4, 0));
      QTest::qWait(QApplication::doubleClickInterval() + 100);
    }
    QLineEdit* pEditor = EditorEtiqueta(m_pLista);
    ASSERT_NE(pEditor, nullptr);
    EXPECT_TRUE(Editores(m_pLista).empty());
    EXPECT_EQ(pEditor->text(), "Fila 4");
    m_Registro.Toma();
    m_Registro.nRespuesta = caso.nRespuesta;
    QTest::keyClicks(pEditor, caso.strEscrito);
    if (caso.nTecla != 0) {
      QTest::keyClick(pEditor, Qt::Key(caso.nTecla));
    } else {
      Control<QWidget>(&m_Dlg, 1004)->setFocus();
    }
    QCoreApplication::processEvents();  // the view commits Enter a moment later
    EXPECT_EQ(m_Registro.Toma(), std::vector<std::string>{caso.strAviso});
    EXPECT_EQ(m_pLista->topLevelItem(4)->text(0), caso.strQueda);
    EXPECT_EQ(EditorEtiqueta(m_pLista), nullptr);
    m_Registro.nRespuesta = 0;
    m_pLista->setFocus();
    BorraPendientes();
  }
}

// Keys of an edit control act on the editor even where the window has a shortcut for them.
TEST_F(Tabla, TeclasDelEditorNoVanALaVentana) {
  int nAtajos = 0;
  for (const QKeySequence& sec : {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_A),
                                  QKeySequence(Qt::CTRL | Qt::Key_T)}) {
    auto* pAtajo = new QShortcut(sec, &m_Dlg);
    QObject::connect(pAtajo, &QShortcut::activated, [&] { ++nAtajos; });
  }
  CEditEnLinea* pEditor = AbreValor(3);
  ASSERT_NE(pEditor, nullptr);
  QTest::keyClicks(pEditor, "12345");
  QTest::keyClick(pEditor, Qt::Key_Home);
  QTest::keyClick(pEditor, Qt::Key_Delete);
  EXPECT_EQ(pEditor->text(), "2345");
  QTest::keyClick(pEditor, Qt::Key_T, Qt::ControlModifier);  // nothing to an edit control
  QTest::keyClick(pEditor, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(nAtajos, 0);
  EXPECT_EQ(Editores(m_pLista).size(), 1u);
  EXPECT_TRUE(m_Registro.Toma().empty());
}

// In the real main window, Enter and Escape end the edit and nothing else: the default
// button "Exit Zelmorin" is not pressed and the window stays open.
TEST(TablaVentanaPrincipal, EnterYEscapeNoCierranLaVentana) {
  CZelmorinDlg dlg;
  for (int i = 0; i < 3; ++i) {
    dlg.m_Validas.AddTail(new CDireccion(0x00400000 + 4 * i, '4', "Fila " + std::to_string(i), 0));
  }
  dlg.ActualizaValidas();
  CListaDirecciones* pLista = dlg.m_ListaValidas;
  ASSERT_EQ(pLista->topLevelItemCount(), 3);
  Registro registro;
  registro.bSolo = false;  // the main window's own handlers answer first
  registro.Conecta(pLista);
  int nFin = 0;
  QObject::connect(&dlg, &QDialog::finished, [&] { ++nFin; });
  ASSERT_TRUE(Activa(&dlg));

  for (const Qt::Key tecla : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    SCOPED_TRACE(tecla);
    // The in-place editor of the Value cell...
    pLista->setFocus();
    pLista->setCurrentIndex(pLista->model()->index(1, 0));
    QTest::mouseClick(pLista->viewport(), Qt::LeftButton, {},
                      pLista->visualRect(pLista->model()->index(1, 2)).center());
    auto editores = Editores(pLista);
    ASSERT_EQ(editores.size(), 1u);
    QTest::keyClicks(editores[0], "7");
    QTest::keyClick(QApplication::focusWidget(), tecla);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(nFin, 0);
    registro.Toma();

    // ...and the label editor.
    pLista->setFocus();
    QTest::keyClick(pLista, Qt::Key_F2);
    QLineEdit* pEtiqueta = EditorEtiqueta(pLista);
    ASSERT_NE(pEtiqueta, nullptr);
    QTest::keyClick(QApplication::focusWidget(), tecla);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(nFin, 0);
    const auto eventos = registro.Toma();
    EXPECT_EQ(eventos.size(), 1u);
    BorraPendientes();
  }
  // Enter in the list itself still presses the default button, as in any dialog.
  pLista->setFocus();
  QTest::keyClick(pLista, Qt::Key_Return);
  EXPECT_EQ(nFin, 1);
}

}  // namespace
