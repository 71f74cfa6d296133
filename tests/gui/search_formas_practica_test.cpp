// Ranges and rounded floats through the real window on the practice target, in both
// languages: First and Next narrow to the address, and the forms the type or the order of
// the ends do not allow are refused with their message while the dialog stays open.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <string>

#include "model/forma_direccion.h"
#include "real/practica.h"
#include "resources/cadenas.h"
#include "search/busqueda.h"
#include "search_modales.h"

namespace {

class FormasPractica : public EnCadaIdioma<> {
 protected:
  void Prepara(CZelmorinDlg& dlg, const CPractica& practica) {
    dlg.m_dwProceso = practica.Pid();
    dlg.m_strProceso = QStringLiteral("zmpracti");
    // Win32's range: the target's stack keeps a copy of the last value it was told.
    dlg.m_nModoBusqueda = 1;
    dlg.m_nMaxDirecciones = 100000;
  }
  // Runs a search with the text typed (type index and base as given); the windows seen.
  static QStringList Busca(CZelmorinDlg& dlg, void (CZelmorinDlg::*pComando)(),
                           const char* pszTexto, int nTipo = -1, int nBase = 0) {
    CGuion guion({CGuion::Dato({pszTexto, nTipo, nBase, 0})});
    (dlg.*pComando)();
    return guion.m_Ventanas;
  }
  static QStringList Items(const QListWidget* pLista) {
    QStringList items;
    for (int i = 0; i < pLista->count(); ++i) items << pLista->item(i)->text();
    return items;
  }
  static QString Direccion(const CPractica::Variable& v) {
    return QString::fromStdString(TextoDireccion(v.qwDireccion));
  }
};

// The float the game shows as 87 is 86.99 in memory: ~87 finds it, a range keeps it, +=3
// follows it to 90.29 (a difference of 2.99, which rounds to 3), and an exact search stays
// exact.
TEST_P(FormasPractica, FloatRedondeadoHastaSuDireccion) {
  CPractica practica;
  const CPractica::Variable& f = practica.Var("f");
  CZelmorinDlg dlg;
  Prepara(dlg, practica);
  ASSERT_EQ(practica.Set("f", "86.99"), "86.9899979");  // what the float holds

  EXPECT_EQ(Busca(dlg, &CZelmorinDlg::OnPrimera, "~87", 4).size(), 1);
  ASSERT_TRUE(Items(dlg.m_ListaEncontradas).contains(Direccion(f)))
      << Items(dlg.m_ListaEncontradas).join(' ').toStdString();
  practica.Set("f", "87.3");
  EXPECT_EQ(Busca(dlg, &CZelmorinDlg::OnSiguientes, "85.5..87.5").size(), 1);
  ASSERT_TRUE(Items(dlg.m_ListaEncontradas).contains(Direccion(f)));
  practica.Set("f", "90.29");
  EXPECT_EQ(Busca(dlg, &CZelmorinDlg::OnSiguientes, "+=3").size(), 1);
  EXPECT_EQ(Items(dlg.m_ListaEncontradas), QStringList{Direccion(f)});
  EXPECT_EQ(Control<QLabel>(&dlg, 1025)->text(),
            Cadena(110).replace(QStringLiteral("%d"), QStringLiteral("1")));
  EXPECT_EQ(Busca(dlg, &CZelmorinDlg::OnSiguientes, "90").size(), 1);
  EXPECT_TRUE(Items(dlg.m_ListaEncontradas).isEmpty());
}

// A range typed in hexadecimal on a 2-byte value (-1234 is FB2E), then in decimal.
TEST_P(FormasPractica, RangoEnteroEnHexadecimalYDecimal) {
  CPractica practica;
  const CPractica::Variable& i2 = practica.Var("i2");
  CZelmorinDlg dlg;
  Prepara(dlg, practica);
  ASSERT_EQ(practica.Get("i2"), "-1234");

  EXPECT_EQ(Busca(dlg, &CZelmorinDlg::OnPrimera, "FB20..FB40", 1, 1).size(), 1);
  ASSERT_TRUE(Items(dlg.m_ListaEncontradas).contains(Direccion(i2)));
  for (const char* pszNuevo : {"-1100", "-1005"}) {
    practica.Set("i2", pszNuevo);
    const int n = std::stoi(pszNuevo);
    const std::string strRango = std::to_string(n - 2) + ".." + std::to_string(n + 2);
    EXPECT_EQ(Busca(dlg, &CZelmorinDlg::OnSiguientes, strRango.c_str(), -1, 0).size(), 1);
  }
  EXPECT_EQ(Items(dlg.m_ListaEncontradas), QStringList{Direccion(i2)});
}

// A > B, and ~N on whole numbers, are refused with their message and the dialog stays
// open (cancelled here): the candidates stay as they were.
TEST_P(FormasPractica, RechazosConSuMensaje) {
  CPractica practica;
  CZelmorinDlg dlg;
  Prepara(dlg, practica);
  EXPECT_EQ(Busca(dlg, &CZelmorinDlg::OnPrimera, "-1240..-1230", 1).size(), 1);
  const std::size_t nAntes = dlg.m_Encontradas.GetCuenta();
  ASSERT_GT(nAntes, 0u);

  const struct Caso {
    void (CZelmorinDlg::*pComando)();
    const char* pszTexto;
    int nTipo;
    int nMensaje;
  } casos[] = {
      {&CZelmorinDlg::OnPrimera, "20..10", 2, 400},
      {&CZelmorinDlg::OnPrimera, "~87", 2, 401},
      {&CZelmorinDlg::OnSiguientes, "-1230..-1240", -1, 400},
      {&CZelmorinDlg::OnSiguientes, "~-1234", -1, 401},
      {&CZelmorinDlg::OnSiguientes, "1..2..3", -1, 203},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszTexto);
    CGuion guion({CGuion::Dato({caso.pszTexto, caso.nTipo}), CGuion::Acepta(),
                  CGuion::Dato({QString(), -1, -1, -1, false})});
    (dlg.*caso.pComando)();
    ASSERT_EQ(guion.m_Ventanas.size(), 3);
    EXPECT_EQ(guion.m_Ventanas[1].section(QLatin1Char('|'), 1), Cadena(caso.nMensaje));
    EXPECT_EQ(guion.m_Ventanas[0], guion.m_Ventanas[2]);  // the same dialog, still open
    EXPECT_EQ(dlg.m_Encontradas.GetCuenta(), nAntes);
  }
}

INSTANTIATE_TEST_SUITE_P(Idiomas, FormasPractica, ::testing::ValuesIn(kIdiomas), NombreIdioma);

}  // namespace
