// The table against the practice target's values above 4 GiB, for real, in both languages:
// a wide address typed by hand, values typed (reversed too), a frozen value held, and the
// table saved and loaded back into another window with its wide and reversed rows.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <string>

#include "model/forma_direccion.h"
#include "real/practica.h"
#include "resources/cadenas.h"
#include "search_modales.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"

namespace {

constexpr int kPeriodo = 20;  // ms, for both timers

class TablaPractica64 : public EnCadaIdioma<> {
 protected:
  void Prepara(CZelmorinDlg& dlg) {
    dlg.m_dwProceso = m_Practica.Pid();
    dlg.m_strProceso = QStringLiteral("zmpracti");
    dlg.IniciaTemporizador(103, kPeriodo);
    dlg.IniciaTemporizador(104, kPeriodo);
  }
  bool EsperaObjetivo(const std::string& strNombre, const std::string& strValor) {
    return QTest::qWaitFor([&] { return m_Practica.Get(strNombre) == strValor; }, 3000);
  }
  QString Direccion(const std::string& strNombre) {
    return QString::fromStdString(TextoDireccion(m_Practica.Var(strNombre).qwDireccion));
  }

  CPractica m_Practica{{"--high"}};
};

TEST_P(TablaPractica64, FilasAnchasSeEditanCongelanGuardanYCargan) {
  QTemporaryDir carpeta;
  const QString strTabla = carpeta.filePath("alta.zm");
  {
    CZelmorinDlg dlg;
    Prepara(dlg);
    // h4 typed by hand with its 9 or more digits; the others added as ">" would.
    {
      CGuion guion({[&](QWidget* pDlg) {
        Control<QLineEdit>(pDlg, 1006)->setText(Direccion("h4"));
        Control<QComboBox>(pDlg, 1015)->setCurrentIndex(2);
        QTimer::singleShot(0, Control<QPushButton>(pDlg, 1), &QPushButton::click);
      }});
      dlg.OnManual();
      EXPECT_EQ(guion.m_Ventanas.size(), 1);
    }
    ASSERT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 1);
    const QString strNombre = QStringLiteral("h4");
    int nResultado = 0;
    emit dlg.m_ListaValidas->FinEdicion(0, 0, &strNombre, &nResultado);
    for (const char* pszNombre : {"h8", "hd", "hrev"}) {
      const CPractica::Variable& v = m_Practica.Var(pszNombre);
      dlg.m_Validas.AddTail(
          new CDireccion(v.qwDireccion, v.cTipo, pszNombre, v.bInvertida ? 1 : 0));
    }
    dlg.ActualizaValidas();
    for (const char* pszNombre : {"h4", "h8", "hd", "hrev"}) {
      SCOPED_TRACE(pszNombre);
      const int i = IndiceDeFila(dlg, pszNombre);
      ASSERT_GE(i, 0);
      EXPECT_EQ(dlg.m_ListaValidas->topLevelItem(i)->text(1), Direccion(pszNombre));
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return ValorDeFila(dlg, pszNombre).toStdString() == m_Practica.Get(pszNombre); },
          3000));
    }

    // Typed values land in the target; 70000 = 0x00011170, most significant byte first.
    for (const auto& par : {std::pair{"h4", "-424242"}, {"hrev", "70000"}, {"hd", "2.5"}}) {
      SCOPED_TRACE(par.first);
      const QString strTexto = QString::fromLatin1(par.second);
      emit dlg.m_ListaValidas->FinEdicion(IndiceDeFila(dlg, par.first), 2, &strTexto, &nResultado);
      EXPECT_EQ(nResultado, 1);
      EXPECT_EQ(m_Practica.Get(par.first), par.second);
    }
    EXPECT_EQ(m_Practica.Raw("hrev"), (std::vector<BYTE>{0x00, 0x01, 0x11, 0x70}));

    // Frozen, h8 and hrev come back whenever the target changes them.
    for (const char* pszNombre : {"h8", "hrev"}) {
      SCOPED_TRACE(pszNombre);
      const std::string strInicial = m_Practica.Get(pszNombre);
      dlg.m_ListaValidas->clearSelection();
      dlg.m_ListaValidas->topLevelItem(IndiceDeFila(dlg, pszNombre))->setSelected(true);
      dlg.ConmutaCongelada();
      ASSERT_TRUE(DireccionDeFila(FilaLlamada(dlg, pszNombre))->GetCongelado());
      ASSERT_EQ(m_Practica.Set(pszNombre, "5"), "5");
      EXPECT_TRUE(EsperaObjetivo(pszNombre, strInicial));
    }
    CGuion guion({CGuion::Elige(strTabla)});
    dlg.OnSalvar();
    EXPECT_EQ(guion.m_Ventanas.size(), 1);
  }

  // The game changes everything while no window holds it.
  for (const char* pszNombre : {"h4", "h8", "hrev"}) m_Practica.Set(pszNombre, "6");
  CZelmorinDlg dlg;
  Prepara(dlg);
  {
    CGuion guion({CGuion::Elige(strTabla)});
    dlg.OnCargar();
    EXPECT_EQ(guion.m_Ventanas.size(), 1);  // the file dialog only: no damage, nothing lost
  }
  ASSERT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 4);
  for (const char* pszNombre : {"h4", "h8", "hd", "hrev"}) {
    SCOPED_TRACE(pszNombre);
    const CDireccion* p = DireccionDeFila(FilaLlamada(dlg, pszNombre));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetDireccion(), m_Practica.Var(pszNombre).qwDireccion);
    EXPECT_EQ(p->GetInvertir() != 0, m_Practica.Var(pszNombre).bInvertida);
    EXPECT_EQ(dlg.m_ListaValidas->topLevelItem(IndiceDeFila(dlg, pszNombre))->text(1),
              Direccion(pszNombre));
  }
  // The frozen rows put their held values back, in their byte order.
  EXPECT_TRUE(EsperaObjetivo("h8", "1234567890123456789"));
  EXPECT_TRUE(EsperaObjetivo("hrev", "70000"));
  EXPECT_EQ(m_Practica.Raw("hrev"), (std::vector<BYTE>{0x00, 0x01, 0x11, 0x70}));
  EXPECT_EQ(m_Practica.Get("h4"), "6");
  EXPECT_TRUE(QTest::qWaitFor([&] { return ValorDeFila(dlg, "h4") == "6"; }, 3000));
}

INSTANTIATE_TEST_SUITE_P(Idiomas, TablaPractica64, ::testing::ValuesIn(kIdiomas), NombreIdioma);

}  // namespace
