// The restart cycle against the practice target, for real: a table with a module-relative
// row (a value in the executable's data) and a chain row (a heap value behind a static
// pointer) is saved, the target ends and starts again at other addresses, and the loaded
// table shows the new run's values and holds a frozen one there, in both languages.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>

#include "model/forma_direccion.h"
#include "real/practica.h"
#include "resources/cadenas.h"
#include "search_modales.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"
#include "table/tabla_gui.h"

namespace {

constexpr int kPeriodo = 20;  // ms, for both timers

// The window as a user has it after choosing the process: an empty table, the timers on.
std::unique_ptr<CZelmorinDlg> VentanaPara(const CPractica& practica) {
  auto pDlg = std::make_unique<CZelmorinDlg>();
  pDlg->m_dwProceso = practica.Pid();
  pDlg->IniciaTemporizador(103, kPeriodo);
  pDlg->IniciaTemporizador(104, kPeriodo);
  return pDlg;
}

class TablaReinicio : public EnCadaIdioma<> {};

TEST_P(TablaReinicio, FormasGuardadasMuestranYCongelanLaNuevaEjecucion) {
  QTemporaryDir carpeta;
  const QString strTabla = carpeta.filePath("reinicio.zm");
  QString strEstatico, strHeap;
  QWORD qwEstatico1 = 0, qwHeap1 = 0;
  {
    CPractica practica;
    const QWORD qwBase = practica.BaseModulo();
    qwEstatico1 = practica.Var("estatico").qwDireccion;
    qwHeap1 = practica.Var("heap").qwDireccion;
    // The target is a native position-independent program: its data lies above 4 GiB.
    ASSERT_GT(qwEstatico1, 0xFFFFFFFFull);
    const CPractica::Puntero& puntero = practica.GetPuntero("heap");
    const FormaDireccion estatico{practica.NombreModulo(), qwEstatico1 - qwBase, {}};
    const FormaDireccion heap{practica.NombreModulo(),
                              puntero.qwDireccion - qwBase,
                              {static_cast<std::int64_t>(puntero.qwDesplazamiento)}};
    strEstatico = QString::fromStdString(TextoDeForma(estatico));
    strHeap = QString::fromStdString(TextoDeForma(heap));

    auto pDlg = VentanaPara(practica);
    for (const auto& [strNombre, forma] : {std::pair{"Static", estatico}, {"Heap", heap}}) {
      auto* p = new CDireccion(0, '4', strNombre, 0);
      p->SetForma(forma);
      pDlg->m_Validas.AddTail(p);
    }
    pDlg->ActualizaValidas();
    EXPECT_EQ(FilaLlamada(*pDlg, "Static")->text(1), strEstatico);
    EXPECT_EQ(FilaLlamada(*pDlg, "Heap")->text(1), strHeap);
    EXPECT_EQ(ValorDeFila(*pDlg, "Static"), "24681357");
    EXPECT_EQ(ValorDeFila(*pDlg, "Heap"), "1357924680");
    EXPECT_EQ(FilaLlamada(*pDlg, "Heap")->toolTip(1),
              QString::fromStdString(CargaCadena(330))
                  .arg(QString::fromStdString(TextoDireccion(qwHeap1))));

    // The player sets the heap value and freezes it, then saves the table.
    ASSERT_EQ(practica.Set("heap", "4242"), "4242");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ValorDeFila(*pDlg, "Heap") == "4242"; }, 3000));
    FilaLlamada(*pDlg, "Heap")->setSelected(true);
    pDlg->ConmutaCongelada();
    ASSERT_TRUE(DireccionDeFila(FilaLlamada(*pDlg, "Heap"))->GetCongelado());
    ASSERT_EQ(practica.Set("estatico", "111"), "111");
    {
      CGuion guion({CGuion::Elige(strTabla)});
      pDlg->OnSalvar();
    }
  }  // the target ends

  // The game starts again: its executable and its heap lie elsewhere.
  CPractica practica;
  EXPECT_NE(practica.Var("estatico").qwDireccion, qwEstatico1);
  EXPECT_NE(practica.Var("heap").qwDireccion, qwHeap1);
  auto pDlg = VentanaPara(practica);
  {
    CGuion guion({CGuion::Elige(strTabla)});
    pDlg->OnCargar();
    EXPECT_EQ(guion.m_Ventanas.size(), 1);
  }
  ASSERT_EQ(pDlg->m_ListaValidas->topLevelItemCount(), 2);
  EXPECT_EQ(FilaLlamada(*pDlg, "Static")->text(1), strEstatico);
  EXPECT_EQ(FilaLlamada(*pDlg, "Heap")->text(1), strHeap);
  // The static value of this run, not the 111 of the last one.
  EXPECT_EQ(ValorDeFila(*pDlg, "Static"), "24681357");
  EXPECT_EQ(FilaLlamada(*pDlg, "Static")->toolTip(1),
            QString::fromStdString(CargaCadena(330))
                .arg(QString::fromStdString(TextoDireccion(practica.Var("estatico").qwDireccion))));
  // The frozen heap value lands in this run's heap and is held there.
  EXPECT_TRUE(QTest::qWaitFor([&] { return practica.Get("heap") == "4242"; }, 3000));
  ASSERT_EQ(practica.Set("heap", "5"), "5");
  EXPECT_TRUE(QTest::qWaitFor([&] { return practica.Get("heap") == "4242"; }, 3000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ValorDeFila(*pDlg, "Heap") == "4242"; }, 3000));
  // The Address column is wide enough for the forms.
  EXPECT_GE(pDlg->m_ListaValidas->header()->sectionSize(1),
            pDlg->m_ListaValidas->fontMetrics().horizontalAdvance(strHeap));

  // With ZELMORIN_CAPTURA set to a file name ending in -en.png, the window is saved there in
  // English and beside it as -es.png in Spanish.
  const char* pszCaptura = std::getenv("ZELMORIN_CAPTURA");
  if (pszCaptura != nullptr) {
    QString strCaptura = QString::fromLocal8Bit(pszCaptura);
    if (Espanol()) strCaptura.replace(QStringLiteral("-en.png"), QStringLiteral("-es.png"));
    Control<QLabel>(pDlg.get(), 1001)->setText(QStringLiteral("zmpracti"));
    pDlg->m_ListaValidas->header()->resizeSection(0, 70);  // room for the values
    pDlg->m_ListaValidas->header()->resizeSection(2, 80);
    pDlg->show();
    QTest::qWait(3 * kPeriodo);
    EXPECT_TRUE(pDlg->grab().save(strCaptura));
  }

  // The game ends: both rows lose their values and nothing fails.
  practica.Termina();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return ValorDeFila(*pDlg, "Static").isEmpty() && ValorDeFila(*pDlg, "Heap").isEmpty();
      },
      3000));
}

INSTANTIATE_TEST_SUITE_P(Idiomas, TablaReinicio, ::testing::ValuesIn(kIdiomas), NombreIdioma);

}  // namespace
