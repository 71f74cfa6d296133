// The search window against the practice target's memory above 4 GiB and its executable's
// own data, for real, in both languages: First and Next narrow to the address, ">" moves
// it into the table, and an address in the executable's image is kept relative to it.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <cstdlib>
#include <string>

#include "model/forma_direccion.h"
#include "real/practica.h"
#include "resources/cadenas.h"
#include "search_modales.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"

namespace {

class BusquedaPractica64 : public EnCadaIdioma<> {
 protected:
  // A window on the target with the default range mode (Automatic).
  void Prepara(CZelmorinDlg& dlg, const CPractica& practica) {
    dlg.m_dwProceso = practica.Pid();
    dlg.m_strProceso = QStringLiteral("zmpracti");
    dlg.m_nModoBusqueda = 0;
    dlg.m_nMaxDirecciones = 1000;
  }
  // First with the value the target holds, the target changes it, Next with the new one.
  void Estrecha(CZelmorinDlg& dlg, CPractica& practica, const std::string& strNombre,
                const std::string& strNuevo) {
    {
      CGuion guion({CGuion::Dato({QString::fromStdString(practica.Get(strNombre)), 2, 0, 0})});
      dlg.OnPrimera();
      EXPECT_EQ(guion.m_Ventanas.size(), 1);
    }
    ASSERT_EQ(practica.Set(strNombre, strNuevo), strNuevo);
    {
      CGuion guion({CGuion::Dato({QString::fromStdString(strNuevo)})});
      dlg.OnSiguientes();
      EXPECT_EQ(guion.m_Ventanas.size(), 1);
    }
  }
  static QStringList Items(const QListWidget* pLista) {
    QStringList items;
    for (int i = 0; i < pLista->count(); ++i) items << pLista->item(i)->text();
    return items;
  }
  static QString Cuenta(int n) {
    return Cadena(110).replace(QStringLiteral("%d"), QString::number(n));
  }
};

// h4 lies in a page mapped at 0x500000000 or above, outside every module.
TEST_P(BusquedaPractica64, PrimeraYSiguientePorEncimaDe4GiB) {
  CPractica practica({"--high"});
  const CPractica::Variable& h4 = practica.Var("h4");
  ASSERT_GE(h4.qwDireccion, 0x500000000ull);
  CZelmorinDlg dlg;
  Prepara(dlg, practica);

  Estrecha(dlg, practica, "h4", "-7654321");
  const QString strDireccion = QString::fromStdString(TextoDireccion(h4.qwDireccion));
  ASSERT_EQ(Items(dlg.m_ListaEncontradas), QStringList{strDireccion});
  EXPECT_EQ(Control<QLabel>(&dlg, 1025)->text(), Cuenta(1));

  dlg.m_ListaEncontradas->item(0)->setSelected(true);
  {
    CGuion guion;
    dlg.OnAnadir();
    EXPECT_TRUE(guion.m_Ventanas.isEmpty());
  }
  ASSERT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 1);
  const QTreeWidgetItem* pFila = dlg.m_ListaValidas->topLevelItem(0);
  const CDireccion* pDireccion = DireccionDeFila(pFila);
  ASSERT_NE(pDireccion, nullptr);
  EXPECT_EQ(pDireccion->GetDireccion(), h4.qwDireccion);
  EXPECT_EQ(pDireccion->GetForma(), nullptr);
  EXPECT_EQ(pFila->text(2), "-7654321");
}

// estatico lies in the executable's own data: the list shows it beside its module-relative
// form, and ">" makes a row that keeps that form.
TEST_P(BusquedaPractica64, EstaticoQuedaRelativoAlModulo) {
  CPractica practica;
  const CPractica::Variable& estatico = practica.Var("estatico");
  ASSERT_GE(estatico.qwDireccion, practica.BaseModulo());
  CZelmorinDlg dlg;
  Prepara(dlg, practica);

  Estrecha(dlg, practica, "estatico", "97531");
  FormaDireccion forma;
  forma.strModulo = practica.NombreModulo();
  forma.qwBase = estatico.qwDireccion - practica.BaseModulo();
  const std::string strForma = TextoDeForma(forma);
  ASSERT_EQ(
      Items(dlg.m_ListaEncontradas),
      QStringList{QString::fromStdString(TextoDireccion(estatico.qwDireccion) + "  " + strForma)});

  dlg.m_ListaEncontradas->item(0)->setSelected(true);
  // With ZELMORIN_CAPTURA set to a file name, the English window is saved there.
  const char* pszCaptura = std::getenv("ZELMORIN_CAPTURA");
  if (pszCaptura != nullptr && !Espanol()) {
    Control<QLabel>(&dlg, 1001)->setText(dlg.m_strProceso);
    dlg.show();
    EXPECT_TRUE(dlg.grab().save(QString::fromLocal8Bit(pszCaptura)));
    dlg.hide();  // as the window is when it ends: its rows go before their records
  }
  dlg.OnAnadir();
  ASSERT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 1);
  const QTreeWidgetItem* pFila = dlg.m_ListaValidas->topLevelItem(0);
  const CDireccion* pDireccion = DireccionDeFila(pFila);
  ASSERT_NE(pDireccion, nullptr);
  ASSERT_NE(pDireccion->GetForma(), nullptr);
  EXPECT_EQ(TextoDeForma(*pDireccion->GetForma()), strForma);
  EXPECT_TRUE(pDireccion->GetResuelta());
  EXPECT_EQ(pDireccion->GetDireccion(), estatico.qwDireccion);
  EXPECT_GT(pDireccion->GetTamanoModulo(), forma.qwBase);
  EXPECT_EQ(pFila->text(2), "97531");
}

INSTANTIATE_TEST_SUITE_P(Idiomas, BusquedaPractica64, ::testing::ValuesIn(kIdiomas), NombreIdioma);

}  // namespace
