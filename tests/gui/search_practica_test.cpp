// The search commands against the running practice target, for real.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <string>
#include <vector>

#include "real/practica.h"
#include "search_modales.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"

namespace {

QStringList Items(const QListWidget* pLista) {
  QStringList items;
  for (int i = 0; i < pLista->count(); ++i) items << pLista->item(i)->text();
  return items;
}

// First search for a value of the target, the target changes it, the next search finds
// exactly its address, and ">" moves that into the table, which then shows the value.
TEST(BusquedaPractica, EncuentraLaDireccionPlantada) {
  const struct Caso {
    const char* pszVariable;
    int nInvertir;
    const char* pszNuevo;
    std::vector<std::string> argumentos;
  } casos[] = {
      {"i4", 0, "-98765", {}},
      {"rev", 1, "70000", {}},                  // kept in memory with its bytes reversed
      {"plant", 0, "1234567", {"--big", "8"}},  // amid 8 MiB of random bytes
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszVariable);
    CPractica practica(caso.argumentos);
    const CPractica::Variable& variable = practica.Var(caso.pszVariable);
    ASSERT_EQ(variable.bInvertida, caso.nInvertir != 0);
    const QString strDireccion =
        QStringLiteral("%1").arg(variable.dwDireccion, 8, 16, QLatin1Char('0')).toUpper();

    CZelmorinDlg dlg;
    dlg.m_dwProceso = practica.Pid();
    dlg.m_strProceso = QStringLiteral("zmpracti");
    dlg.m_nModoBusqueda = 0;
    dlg.m_nMaxDirecciones = 1000;

    {
      const QString strValor = QString::fromStdString(practica.Get(caso.pszVariable));
      CGuion guion({CGuion::Dato({strValor, 2, 0, caso.nInvertir})});
      dlg.OnPrimera();
      EXPECT_EQ(guion.m_Ventanas, QStringList{kDato});
    }
    ASSERT_TRUE(Items(dlg.m_ListaEncontradas).contains(strDireccion))
        << Items(dlg.m_ListaEncontradas).join(' ').toStdString();

    ASSERT_EQ(practica.Set(caso.pszVariable, caso.pszNuevo), caso.pszNuevo);
    {
      CGuion guion({CGuion::Dato({caso.pszNuevo})});
      dlg.OnSiguientes();
      EXPECT_EQ(guion.m_Ventanas, QStringList{kDato});
    }
    ASSERT_EQ(Items(dlg.m_ListaEncontradas), QStringList{strDireccion});
    EXPECT_EQ(Control<QLabel>(&dlg, 1025)->text(), "Addresses : 1");

    dlg.m_ListaEncontradas->item(0)->setSelected(true);
    dlg.OnAnadir();
    ASSERT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 1);
    const QTreeWidgetItem* pFila = dlg.m_ListaValidas->topLevelItem(0);
    EXPECT_EQ(pFila->text(1), strDireccion);
    EXPECT_EQ(pFila->text(2), caso.pszNuevo);
    const CDireccion* pDireccion = DireccionDeFila(pFila);
    ASSERT_NE(pDireccion, nullptr);
    EXPECT_EQ(pDireccion->GetTipo(), '4');
    EXPECT_EQ(pDireccion->GetInvertir(), caso.nInvertir);
  }
}

// A value found without ever typing it: unknown start value on the practice target, the
// target changes it, then "changed" and "increased by N" narrow the candidates to its
// address. A MiB of other memory in the range makes the copy large.
TEST(BusquedaPractica, ValorDesconocidoHastaSuDireccion) {
  CPractica practica({"--big", "1"});
  const CPractica::Variable& variable = practica.Var("i4");
  const QString strDireccion =
      QStringLiteral("%1").arg(variable.dwDireccion, 8, 16, QLatin1Char('0')).toUpper();
  CZelmorinDlg dlg;
  dlg.m_dwProceso = practica.Pid();
  dlg.m_strProceso = QStringLiteral("zmpracti");
  // Win32's range: in the whole 64-bit view the target's stack keeps a copy of the last
  // value it was told, which follows every change.
  dlg.m_nModoBusqueda = 1;
  dlg.m_nMaxDirecciones = 1000;
  auto Busca = [&dlg](void (CZelmorinDlg::*pComando)(), const char* pszTexto, int nTipo) {
    CGuion guion({CGuion::Dato({pszTexto, nTipo}), CGuion::Acepta()});
    (dlg.*pComando)();
    return guion.m_Ventanas;
  };

  Busca(&CZelmorinDlg::OnPrimera, "?", 2);
  ASSERT_GT(dlg.m_Encontradas.GetCuenta(), 100000u);
  long long nValor = std::stoll(practica.Get("i4"));
  nValor += 1000;
  practica.Set("i4", std::to_string(nValor));
  Busca(&CZelmorinDlg::OnSiguientes, "!=", -1);
  // Other memory of the target may change too; a few steps of "+=N" leave the one place.
  for (int nPaso = 0; nPaso < 4 && dlg.m_Encontradas.GetCuenta() > 1; ++nPaso) {
    const int n = 3 + nPaso;
    nValor += n;
    practica.Set("i4", std::to_string(nValor));
    Busca(&CZelmorinDlg::OnSiguientes, ("+=" + std::to_string(n)).c_str(), -1);
  }
  EXPECT_EQ(Items(dlg.m_ListaEncontradas), QStringList{strDireccion});
  EXPECT_EQ(Control<QLabel>(&dlg, 1025)->text(), "Addresses : 1");
}

// The practice target ends before Next, or while it runs over a large copy: the window
// says so, and the candidates, the label and the list stay as they were.
TEST(BusquedaPractica, DestinoTerminadoConservaLasCandidatas) {
  const QString strTerminado = QStringLiteral(
      "Warning|The process has ended. The addresses are those before this search; nothing "
      "was narrowed.");
  for (bool bDurante : {false, true}) {
    SCOPED_TRACE(bDurante ? "during the search" : "before it");
    CPractica practica({"--zeros", "128"});
    CZelmorinDlg dlg;
    dlg.m_dwProceso = practica.Pid();
    dlg.m_strProceso = QStringLiteral("zmpracti");
    dlg.m_nModoBusqueda = 1;
    dlg.m_nMaxDirecciones = 1000;
    {
      CGuion guion({CGuion::Dato({"?", 0}), CGuion::Acepta()});
      dlg.OnPrimera();
    }
    const std::size_t nAntes = dlg.m_Encontradas.GetCuenta();
    ASSERT_GT(nAntes, 128u << 20);
    const QString strEtiqueta = Control<QLabel>(&dlg, 1025)->text();
    QTimer vigia;
    if (bDurante) {
      vigia.setInterval(1);
      QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (dlg.BuscaEnCurso()) practica.Termina();
      });
      vigia.start();
    } else {
      practica.Termina();
    }
    CGuion guion({CGuion::Dato({"="}), CGuion::Acepta(), CGuion::Acepta()});
    dlg.OnSiguientes();
    vigia.stop();
    ASSERT_GE(guion.m_Ventanas.size(), 2);
    EXPECT_EQ(guion.m_Ventanas[1], strTerminado);
    EXPECT_EQ(dlg.m_Encontradas.GetCuenta(), nAntes);
    EXPECT_EQ(Control<QLabel>(&dlg, 1025)->text(), strEtiqueta);
  }
}

}  // namespace
