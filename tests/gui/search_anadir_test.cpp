#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidget>
#include <vector>

#include "search_modales.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"

namespace {

const QString kYaExiste = QStringLiteral("Zelmorin|Address already exists");

// A window whose found-address list holds five candidates, of which items 1, 2 and 4 are
// selected, and whose table already holds the address of item 2.
class Anadir : public BusquedaSimulada {
 protected:
  void SetUp() override {
    for (DWORD dw : kDirecciones) Dlg().m_Encontradas.Anade(dw);
    Dlg().MuestraEncontradas();
    Dlg().m_cTipo = 'f';
    Dlg().m_bInvertir = TRUE;
    Dlg().m_Validas.AddTail(new CDireccion(kDirecciones[2], '1', "Vieja", FALSE));
    Dlg().ActualizaValidas();
    for (int i : {1, 2, 4}) Dlg().m_ListaEncontradas->item(i)->setSelected(true);
  }

  // (address, type, description, flag) of each row of the table, in order.
  std::vector<std::tuple<DWORD, char, std::string, BOOL>> Tabla() {
    std::vector<std::tuple<DWORD, char, std::string, BOOL>> filas;
    for (int i = 0; i < Dlg().m_ListaValidas->topLevelItemCount(); ++i) {
      const CDireccion* p = DireccionDeFila(Dlg().m_ListaValidas->topLevelItem(i));
      if (p == nullptr) return {};
      filas.emplace_back(p->GetDireccion(), p->GetTipo(), p->GetDescripcion(), p->GetInvertir());
    }
    return filas;
  }

  std::vector<int> Seleccionados() {
    std::vector<int> v;
    for (int i = 0; i < Dlg().m_ListaEncontradas->count(); ++i)
      if (Dlg().m_ListaEncontradas->item(i)->isSelected()) v.push_back(i);
    return v;
  }

  static constexpr DWORD kDirecciones[] = {0x00400010, 0x0040A1B0, 0x7FFF0000, 0x80000001,
                                           0xFFFFFFFC};
  using Fila = std::tuple<DWORD, char, std::string, BOOL>;
  const Fila kVieja{0x7FFF0000, '1', "Vieja", FALSE};
};

TEST_F(Anadir, MuestraEncontradasEnSuOrden) {
  EXPECT_EQ(Lista(), QStringList({"00400010", "0040A1B0", "7FFF0000", "80000001", "FFFFFFFC"}));
}

// ">" adds the selected addresses that are not in the table yet, with the search's type
// and flag; each one already there brings its own message. Pressed again, it adds nothing
// and shows one message per selected item. The list and its selection stay.
TEST_F(Anadir, AnadeLasNuevasYAvisaDeLasRepetidas) {
  const QStringList vistas = Ejecuta(&CZelmorinDlg::OnAnadir, {CGuion::Acepta()});

  EXPECT_EQ(vistas, QStringList{kYaExiste});
  const std::vector<Fila> esperada = {
      kVieja, {0x0040A1B0, 'f', "Descripcion", TRUE}, {0xFFFFFFFC, 'f', "Descripcion", TRUE}};
  EXPECT_EQ(Tabla(), esperada);
  EXPECT_EQ(Seleccionados(), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(Lista().size(), 5);
  EXPECT_EQ(Dlg().m_Encontradas.GetCuenta(), 5u);

  const QStringList otra =
      Ejecuta(&CZelmorinDlg::OnAnadir, {CGuion::Acepta(), CGuion::Acepta(), CGuion::Acepta()});

  EXPECT_EQ(otra, QStringList({kYaExiste, kYaExiste, kYaExiste}));
  EXPECT_EQ(Tabla(), esperada);
  EXPECT_EQ(Seleccionados(), (std::vector<int>{1, 2, 4}));
}

// While a message box is open the timers run, so the table already shows every record
// added before it.
TEST_F(Anadir, LaTablaEstaAlDiaAntesDelMensaje) {
  Dlg().m_ListaEncontradas->item(0)->setSelected(true);
  std::vector<Fila> alAvisar;
  Ejecuta(&CZelmorinDlg::OnAnadir, {[&](QWidget* pCaja) {
    alAvisar = Tabla();
    CGuion::Acepta()(pCaja);
  }});
  EXPECT_EQ(alAvisar.size(), 3u);  // the old row and items 0 and 1
  EXPECT_EQ(Tabla().size(), 4u);
}

TEST_F(Anadir, SinSeleccionNoHaceNada) {
  Dlg().m_ListaEncontradas->clearSelection();
  const QStringList vistas = Ejecuta(&CZelmorinDlg::OnAnadir, {});
  EXPECT_TRUE(vistas.isEmpty());
  EXPECT_EQ(Tabla(), std::vector<Fila>{kVieja});
}

// A double click with Ctrl on an unselected item adds it together with the others that
// were selected.
TEST_F(Anadir, DobleClicAnadeTodasLasSeleccionadas) {
  Dlg().m_Validas.BorraTodas();
  Dlg().ActualizaValidas();
  Dlg().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg()));
  QListWidget* pLista = Dlg().m_ListaEncontradas;
  const QPoint punto = pLista->visualItemRect(pLista->item(3)).center();

  CGuion guion;
  QTest::mouseClick(pLista->viewport(), Qt::LeftButton, Qt::ControlModifier, punto);
  QTest::mouseDClick(pLista->viewport(), Qt::LeftButton, Qt::ControlModifier, punto);

  EXPECT_TRUE(guion.m_Ventanas.isEmpty());
  std::vector<DWORD> direcciones;
  for (const Fila& fila : Tabla()) direcciones.push_back(std::get<0>(fila));
  EXPECT_EQ(direcciones, (std::vector<DWORD>{0x0040A1B0, 0x7FFF0000, 0x80000001, 0xFFFFFFFC}));
  Dlg().hide();
}

}  // namespace
