// The memory view against the running practice target, for real, in both languages: the
// gold found by two searches, the view opened on it from the found list, the hero's
// neighbouring field changing as the target changes it, and a byte typed over that field
// held by the target.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <string>

#include "model/forma_direccion.h"
#include "real/practica.h"
#include "resources/cadenas.h"
#include "search_modales.h"
#include "visor_modales.h"

namespace {

class VisorPractica : public EnCadaIdioma<> {};

TEST_P(VisorPractica, VecinoCambiaYElByteTecleadoSeQueda) {
  CPractica practica;
  const QWORD qwOro = practica.Var("oro").qwDireccion;
  const QWORD qwVida = practica.Var("vida").qwDireccion;
  ASSERT_EQ(qwVida + 4, practica.Var("vidamax").qwDireccion);
  ASSERT_EQ(qwVida + 8, qwOro);

  CZelmorinDlg dlg;
  dlg.m_dwProceso = practica.Pid();
  dlg.m_strProceso = QStringLiteral("zmpracti");
  dlg.m_nModoBusqueda = 0;
  dlg.m_nMaxDirecciones = 1000;
  dlg.m_nTiempo = 20;
  {
    CGuion guion({CGuion::Dato({"24680", 2, 0, 0})});
    dlg.OnPrimera();
  }
  ASSERT_EQ(practica.Set("oro", "31337"), "31337");
  {
    CGuion guion({CGuion::Dato({"31337"})});
    dlg.OnSiguientes();
  }
  // The gold's item (a copy of the number the target was told may lie on its stack).
  QListWidget* pLista = dlg.m_ListaEncontradas;
  const QString strOro = QString::fromStdString(TextoDireccion(qwOro));
  QListWidgetItem* pOro = nullptr;
  for (int i = 0; i < pLista->count(); ++i)
    if (pLista->item(i)->text().startsWith(strOro)) pOro = pLista->item(i);
  ASSERT_NE(pOro, nullptr);

  EligeEnMenu(QString::fromStdString(CargaCadena(600)));
  emit pLista->customContextMenuRequested(pLista->visualItemRect(pOro).center());
  ASSERT_EQ(Visores(dlg).size(), 1);
  CVisorDlg* pVisor = Visores(dlg).front();
  CVisorMemoria& visor = pVisor->Visor();
  EXPECT_EQ(visor.GetCursor(), qwOro);
  EXPECT_EQ(pVisor->Valores()->topLevelItem(2)->text(1), "31337");
  EXPECT_EQ(visor.Byte(qwVida), 85);
  EXPECT_EQ(visor.Byte(qwVida + 4), 120);

  // The game hurts the hero: the field beside the gold changes in the view, marked.
  ASSERT_EQ(practica.Golpea(5), "80");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return visor.Byte(qwVida) == 80 && visor.Marca(qwVida) > 0; }, 3000));

  // Eight bytes back is the life; a byte typed over it is held by the target.
  for (int i = 0; i < 8; ++i) QTest::keyClick(pVisor->Hex(), Qt::Key_Left);
  EXPECT_EQ(visor.GetCursor(), qwVida);
  EXPECT_EQ(pVisor->Valores()->topLevelItem(2)->text(1), "80");
  QTest::keyClicks(pVisor->Hex(), "63");
  EXPECT_EQ(practica.Get("vida"), "99");
  EXPECT_EQ(visor.GetCursor(), qwVida + 1);
  QTest::keyClick(pVisor->Hex(), Qt::Key_Left);
  EXPECT_EQ(pVisor->Valores()->topLevelItem(2)->text(1), "99");
  EXPECT_EQ(practica.Golpea(9), "90");
  EXPECT_TRUE(QTest::qWaitFor([&] { return visor.Byte(qwVida) == 90; }, 3000));

  // With ZELMORIN_CAPTURA set to a file name ending in -en.png, the view is saved there in
  // English and beside it as -es.png in Spanish.
  if (const char* pszCaptura = std::getenv("ZELMORIN_CAPTURA")) {
    QString strCaptura = QString::fromLocal8Bit(pszCaptura);
    if (Espanol()) strCaptura.replace(QStringLiteral("-en.png"), QStringLiteral("-es.png"));
    practica.Golpea(1);
    QTest::qWait(60);
    EXPECT_TRUE(pVisor->grab().save(strCaptura));
  }

  // The target ends: every byte becomes unknown and nothing fails.
  practica.Termina();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !visor.Legible(qwVida); }, 3000));
  delete pVisor;
}

INSTANTIATE_TEST_SUITE_P(Idiomas, VisorPractica, ::testing::ValuesIn(kIdiomas), NombreIdioma);

}  // namespace
