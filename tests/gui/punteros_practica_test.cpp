// The pointer scan through the window on the real practice target, in both languages: the
// value behind two heap objects is found with First and Next and pointer-scanned, the
// results are saved; the target and Zelmorin start again, the saved results show at once
// where each chain lands, the value is found again and the results rescanned with its new
// address, twice over: the chain the target uses is first. ">" puts it in the table, and a
// table saved and loaded after one more restart shows the new run's value and holds it
// frozen.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>

#include "gui/entorno.h"
#include "model/forma_direccion.h"
#include "pointers/resultados_gui.h"
#include "real/practica.h"
#include "search_modales.h"
#include "table/fila_valida_gui.h"

namespace {

constexpr int kPeriodo = 20;  // ms, for both timers

// The chain the practice target uses to reach "cadena", as the table shows it.
QString FormaDeLaPractica(const CPractica& practica) {
  const CPractica::Cadena& cadena = practica.GetCadena("cadena");
  return QString::fromStdString(
      TextoDeForma({practica.NombreModulo(), cadena.qwBase, cadena.saltos}));
}

class PunterosPractica : public EnCadaIdioma<> {
 protected:
  // The window as a user has it after choosing the process.
  std::unique_ptr<CZelmorinDlg> Ventana(const CPractica& practica) {
    auto pDlg = std::make_unique<CZelmorinDlg>();
    pDlg->m_dwProceso = practica.Pid();
    pDlg->m_strProceso = QStringLiteral("zmpracti");
    pDlg->m_nModoBusqueda = 0;
    pDlg->m_nMaxDirecciones = 1000;
    pDlg->IniciaTemporizador(103, kPeriodo);
    pDlg->IniciaTemporizador(104, kPeriodo);
    return pDlg;
  }

  // First with the value the target holds, a new value, Next with it: the one address left
  // is the value's.
  static void Encuentra(CZelmorinDlg& dlg, CPractica& practica, const std::string& strNuevo) {
    {
      CGuion guion({CGuion::Dato({QString::fromStdString(practica.Get("cadena")), 2, 0, 0})});
      dlg.OnPrimera();
    }
    ASSERT_EQ(practica.Set("cadena", strNuevo), strNuevo);
    {
      CGuion guion({CGuion::Dato({QString::fromStdString(strNuevo)})});
      dlg.OnSiguientes();
    }
    ASSERT_EQ(dlg.m_ListaEncontradas->count(), 1);
    EXPECT_EQ(dlg.m_ListaEncontradas->item(0)->text().toStdString(),
              TextoDireccion(practica.Var("cadena").qwDireccion));
  }

  // The results window's Open, Save, Rescan with an address, each answered by a script.
  static QStringList Abre(CResultadosDlg& resultados, const QString& strRuta) {
    CGuion guion({CGuion::Elige(strRuta)});
    Control<QPushButton>(&resultados, 1082)->click();
    return guion.m_Ventanas;
  }
  static QStringList Guarda(CResultadosDlg& resultados, const QString& strRuta) {
    CGuion guion({CGuion::Elige(strRuta)});
    Control<QPushButton>(&resultados, 1083)->click();
    return guion.m_Ventanas;
  }
  static QStringList Reescanea(CResultadosDlg& resultados, const QString& strDireccion) {
    CGuion guion({[strDireccion](QWidget* pDlg) {
      Control<QLineEdit>(pDlg, 1006)->setText(strDireccion);
      QTimer::singleShot(0, Control<QPushButton>(pDlg, 1), &QPushButton::click);
    }});
    Control<QPushButton>(&resultados, 1081)->click();
    return guion.m_Ventanas;
  }

  // The row of the results that shows a chain; -1 when none does.
  static int FilaDe(CResultadosDlg& resultados, const QString& strForma) {
    const CModeloPunteros& modelo = resultados.Modelo();
    for (int i = 0; i < modelo.rowCount(); ++i)
      if (modelo.index(i, 0).data().toString() == strForma) return i;
    return -1;
  }
  static QString Celda(CResultadosDlg& resultados, int nFila, int nColumna) {
    return resultados.Modelo().index(nFila, nColumna).data().toString();
  }

  void Captura(QWidget& ventana, const char* pszSufijo) {
    const char* pszCaptura = std::getenv("ZELMORIN_CAPTURA");
    if (pszCaptura == nullptr) return;
    QString strCaptura = QString::fromLocal8Bit(pszCaptura);
    strCaptura.replace(QStringLiteral("-en.png"),
                       QString::fromLatin1(pszSufijo) + (Espanol() ? "-es.png" : "-en.png"));
    ventana.show();
    QTest::qWait(3 * kPeriodo);
    EXPECT_TRUE(ventana.grab().save(strCaptura)) << strCaptura.toStdString();
  }

  CPerfilPropio m_Perfil;  // the dialog stores its settings here
  QTemporaryDir m_Carpeta;
};

TEST_P(PunterosPractica, EscaneoReinicioReescaneoYTabla) {
  // Each run saves its results to a file of its own, which the next run opens.
  const auto Resultados = [this](int nEjecucion) {
    return m_Carpeta.filePath(QStringLiteral("cadenas%1.zmp").arg(nEjecucion));
  };
  const QString strTabla = m_Carpeta.filePath(QStringLiteral("tabla.zm"));
  QString strForma;
  std::uint64_t qwPrimeras = 0;

  // The first run: find the value, scan it from the found list's menu, save the results.
  {
    CPractica practica;
    strForma = FormaDeLaPractica(practica);
    auto pDlg = Ventana(practica);
    Encuentra(*pDlg, practica, "5550001");
    const QString strDireccion = pDlg->m_ListaEncontradas->item(0)->text();
    QTimer::singleShot(50, [] {
      auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(pMenu, nullptr);
      ASSERT_EQ(pMenu->actions().size(), 3);  // Undo, Pointer scan, Browse memory
      pMenu->setActiveAction(pMenu->actions()[1]);
      QTest::keyClick(pMenu, Qt::Key_Return);
    });
    QString strEnDialogo;
    QStringList ventanas;
    {
      CGuion guion({[&strEnDialogo](QWidget* pDialogo) {
        strEnDialogo = Control<QLineEdit>(pDialogo, 1006)->text();
        EXPECT_EQ(Control<QSpinBox>(pDialogo, 1071)->value(), 4);
        EXPECT_EQ(Control<QLineEdit>(pDialogo, 1072)->text(), "1000");
        EXPECT_EQ(Control<QComboBox>(pDialogo, 1074)->currentText(), "8");
        QTimer::singleShot(0, Control<QPushButton>(pDialogo, 1), &QPushButton::click);
      }});
      QListWidget* pLista = pDlg->m_ListaEncontradas;
      emit pLista->customContextMenuRequested(pLista->visualItemRect(pLista->item(0)).center());
      ventanas = guion.m_Ventanas;
    }
    EXPECT_EQ(strEnDialogo, strDireccion);
    EXPECT_EQ(ventanas, QStringList{Cadena(521) + "|"});
    CResultadosDlg* pResultados = CResultadosDlg::De(*pDlg, false);
    ASSERT_NE(pResultados, nullptr);
    qwPrimeras = pResultados->Resultados().GetCuenta();
    ASSERT_GT(qwPrimeras, 0u);
    const int nFila = FilaDe(*pResultados, strForma);
    ASSERT_GE(nFila, 0) << strForma.toStdString() << " among " << qwPrimeras;
    EXPECT_EQ(Celda(*pResultados, nFila, 1), strDireccion);
    EXPECT_EQ(Celda(*pResultados, nFila, 2), "5550001");
    EXPECT_EQ(Celda(*pResultados, nFila, 3), "1");
    Captura(*pResultados, "-first");
    EXPECT_EQ(Guarda(*pResultados, Resultados(1)).size(), 1);
  }  // the target and Zelmorin end

  // Two more runs: open the results, which show at once where each chain lands, find the
  // value again and rescan with its new address, save them for the next run.
  for (int nEjecucion = 2; nEjecucion <= 3; ++nEjecucion) {
    SCOPED_TRACE(nEjecucion);
    CPractica practica;
    ASSERT_EQ(FormaDeLaPractica(practica), strForma);
    auto pDlg = Ventana(practica);
    {
      // The dialog's Open loads saved results without scanning.
      CGuion guion({[](QWidget* pDialogo) {
                      QTimer::singleShot(0, Control<QPushButton>(pDialogo, 1076),
                                         &QPushButton::click);
                    },
                    CGuion::Elige(Resultados(nEjecucion - 1))});
      EXPECT_EQ(pDlg->EjecutaComando(1070), RespuestaComando::Ejecutada);
      EXPECT_EQ(guion.m_Ventanas.size(), 2);
    }
    CResultadosDlg* pResultados = CResultadosDlg::De(*pDlg, false);
    ASSERT_NE(pResultados, nullptr);
    const std::uint64_t qwAntes = pResultados->Resultados().GetCuenta();
    int nFila = FilaDe(*pResultados, strForma);
    ASSERT_GE(nFila, 0);
    EXPECT_EQ(Celda(*pResultados, nFila, 1).toStdString(),
              TextoDireccion(practica.Var("cadena").qwDireccion));
    EXPECT_EQ(Celda(*pResultados, nFila, 2), "80246813");

    Encuentra(*pDlg, practica, std::to_string(5550000 + nEjecucion));
    EXPECT_TRUE(Reescanea(*pResultados, pDlg->m_ListaEncontradas->item(0)->text()).size() == 1);
    const std::uint64_t qwDespues = pResultados->Resultados().GetCuenta();
    // The other blocks near the value lay elsewhere in the run before: their chains go.
    if (nEjecucion == 2) EXPECT_LT(qwDespues, qwAntes);
    EXPECT_LE(qwDespues, qwAntes);
    EXPECT_GT(qwDespues, 0u);
    nFila = FilaDe(*pResultados, strForma);
    ASSERT_GE(nFila, 0);
    EXPECT_EQ(Celda(*pResultados, nFila, 3), QString::number(nEjecucion));
    EXPECT_EQ(Guarda(*pResultados, Resultados(nEjecucion)).size(), 1);
    if (nEjecucion < 3) continue;

    // The chain the target uses survived every run and comes first.
    EXPECT_EQ(nFila, 0);
    EXPECT_EQ(Celda(*pResultados, 0, 2), "5550003");
    Captura(*pResultados, "");
    // ">" makes it a chain row of the table, described by the scan's name.
    pResultados->Vista().selectRow(0);
    {
      CGuion guion;
      Control<QPushButton>(pResultados, 1084)->click();
      EXPECT_TRUE(guion.m_Ventanas.isEmpty());
    }
    ASSERT_EQ(pDlg->m_ListaValidas->topLevelItemCount(), 1);
    QTreeWidgetItem* pFila = pDlg->m_ListaValidas->topLevelItem(0);
    EXPECT_EQ(pFila->text(0), Cadena(555).arg("cadenas3"));
    EXPECT_EQ(pFila->text(1).toStdString(), strForma.toStdString());
    EXPECT_EQ(pFila->text(2), "5550003");
    {
      CGuion guion({CGuion::Elige(strTabla)});
      pDlg->OnSalvar();
    }
    pResultados->close();
  }

  // One more run: the table loaded shows the value of this run, and holds it frozen.
  CPractica practica;
  auto pDlg = Ventana(practica);
  {
    CGuion guion({CGuion::Elige(strTabla)});
    pDlg->OnCargar();
  }
  ASSERT_EQ(pDlg->m_ListaValidas->topLevelItemCount(), 1);
  QTreeWidgetItem* pFila = pDlg->m_ListaValidas->topLevelItem(0);
  EXPECT_EQ(pFila->text(1).toStdString(), strForma.toStdString());
  EXPECT_TRUE(QTest::qWaitFor([&] { return pFila->text(2) == "80246813"; }, 3000));
  pFila->setSelected(true);
  pDlg->ConmutaCongelada();
  ASSERT_TRUE(DireccionDeFila(pFila)->GetCongelado());
  ASSERT_EQ(practica.Set("cadena", "12"), "12");
  EXPECT_TRUE(QTest::qWaitFor([&] { return practica.Get("cadena") == "80246813"; }, 3000));
  Control<QLabel>(pDlg.get(), 1001)->setText(QStringLiteral("zmpracti"));
  QHeaderView* pCabecera = pDlg->m_ListaValidas->header();
  pCabecera->resizeSection(0, 96);
  pCabecera->resizeSection(1, pDlg->m_ListaValidas->fontMetrics().horizontalAdvance(strForma) + 16);
  pCabecera->resizeSection(2, 70);
  Captura(*pDlg, "-table");
}

INSTANTIATE_TEST_SUITE_P(Idiomas, PunterosPractica, ::testing::ValuesIn(kIdiomas), NombreIdioma);

}  // namespace
