/*
 * Rebuilds the table of valid addresses from a simulated process and checks rows, values and
 * icons. The simulated services are filled and installed before the window is built; the window
 * then takes its list from m_Validas and its values from process m_dwProceso.
 */
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "app/main_window.h"
#include "process/sim_services.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"

namespace {

// QIcon has no comparison, so the 12 by 12 pixels are compared, both brought to ARGB32 so that a
// difference of storage format does not count.
bool MismaImagen(const QIcon& icono, const QPixmap& imagen) {
  return icono.pixmap(12, 12).toImage().convertToFormat(QImage::Format_ARGB32) ==
         imagen.toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(ActualizaValidas, UnaFilaPorRegistroEnSuOrden) {
  CServiciosSimulados servicios;
  servicios.AnadeProceso(0x4D2, "juego");
  servicios.AnadeRegion(0x4D2, 0x00400000, 0x1000);
  servicios.EscribeDato<std::int32_t>(0x4D2, 0x00400010, -42);
  // 513 is 0x0201: both of its bytes are needed, as the low one alone would read as 1.
  servicios.EscribeDato<std::uint16_t>(0x4D2, 0x00400020, 513);
  CInstalacionServicios instalacion(servicios);

  CZelmorinDlg dlg;
  dlg.m_dwProceso = 0x4D2;
  auto* pVidas = new CDireccion(0x00400010, '4', "Vidas", 0);
  auto* pOro = new CDireccion(0x00400020, '2', "Oro \xC3\xB1", 0);
  // 0xABCDEF01 lies outside the region made above (0x00400000 to 0x00400FFF), so reading it fails;
  // its row must still appear.
  auto* pFuera = new CDireccion(0xABCDEF01, '1', "", 0);
  // The frozen mark is what selects image 1 instead of 0 for this row.
  pOro->SetCongelado(1);
  dlg.m_Validas.AddTail(pVidas);
  dlg.m_Validas.AddTail(pOro);
  dlg.m_Validas.AddTail(pFuera);

  // Rows left from before are replaced, not kept.
  dlg.m_ListaValidas->addTopLevelItem(new QTreeWidgetItem(QStringList{"vieja"}));
  dlg.ActualizaValidas();

  const struct {
    CDireccion* pDireccion;
    QString strDescripcion, strDireccion, strValor;
    int nImagen;
  } filas[] = {
      {pVidas, "Vidas", "00400010", "-42", 0},
      {pOro, QString::fromUtf8("Oro \xC3\xB1"), "00400020", "513", 1},
      {pFuera, "", "ABCDEF01", "", 0},  // unreadable: empty value
  };
  ASSERT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    QTreeWidgetItem* pFila = dlg.m_ListaValidas->topLevelItem(i);
    EXPECT_EQ(pFila->text(0), filas[i].strDescripcion);
    EXPECT_EQ(pFila->text(1), filas[i].strDireccion);
    EXPECT_EQ(pFila->text(2), filas[i].strValor);
    EXPECT_TRUE(MismaImagen(pFila->icon(0), dlg.m_ImageList[filas[i].nImagen]));
    EXPECT_EQ(DireccionDeFila(pFila), filas[i].pDireccion);
  }

  // The records go first and the rows after them, as the rows hold pointers to the records.
  dlg.m_Validas.BorraTodas();
  dlg.ActualizaValidas();
  EXPECT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 0);
}

}  // namespace
