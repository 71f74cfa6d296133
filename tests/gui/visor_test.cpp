// The memory view's window on a simulated game: opened by command 1071 with an address in
// each form (and the refusals, in both languages), from the found list and the table; keys,
// typed bytes and writes refused; the refresh with its marks; the selection added to the
// table; a view that follows a chain while another stays.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "process/mapas.h"
#include "process/objetivo.h"
#include "resources/cadenas.h"
#include "search_modales.h"
#include "table/fila_valida_gui.h"
#include "table/tabla.h"
#include "visor_modales.h"

namespace {

// game.exe at 0x00400000 over the simulated region; its pointer at game.exe+100 leads into
// the heap at 0x00600000.
constexpr char kMapas[] =
    "00400000-00410000 rw-p 00000000 08:01 7 /juegos/game.exe\n"
    "00600000-00601000 rw-p 00000000 00:00 0 [heap]\n";

CGuion::Paso Destino(const QString& strTexto) {
  return [strTexto](QWidget* pVentana) {
    auto* pDlg = qobject_cast<CIrADlg*>(pVentana);
    ASSERT_NE(pDlg, nullptr) << pVentana->metaObject()->className();
    pDlg->Texto()->setText(strTexto);
    QTimer::singleShot(0, pDlg, [pDlg] { static_cast<QDialog*>(pDlg)->accept(); });
  };
}

class VisorSimulado : public EnCadaIdioma<BusquedaSimulada> {
 protected:
  void SetUp() override {
    EnCadaIdioma<BusquedaSimulada>::SetUp();
    m_Objetivo.eVista = Vista::Bits32;
    m_Objetivo.mapeos = InterpretaMapeos(kMapas);
    InstalaObjetivo(&m_Objetivo);
    m_Sim.AnadeRegion(kPid, 0x00600000, 0x1000);
    m_Sim.EscribeDato<std::uint32_t>(kPid, 0x00400100, 0x00600040);
    m_Sim.EscribeDato<std::int32_t>(kPid, 0x00400010, 123456789);
    Dlg().m_nTiempo = 20;
  }
  void TearDown() override {
    for (CVisorDlg* p : Visores(Dlg())) delete p;
    InstalaObjetivo(nullptr);
    EnCadaIdioma<BusquedaSimulada>::TearDown();
  }
  QString Texto(int nId, const QString& strArgumento = {}) {
    QString str = QString::fromStdString(CargaCadena(nId));
    return str.replace(QStringLiteral("%s"), strArgumento);
  }
  QStringList Orden1071(std::vector<CGuion::Paso> pasos) {
    CGuion guion(std::move(pasos));
    EXPECT_EQ(Dlg().EjecutaComando(1071), RespuestaComando::Ejecutada);
    return guion.m_Ventanas;
  }

  ObjetivoDePrueba m_Objetivo;
};

// Command 1071 takes an address in each form; text that does not read or does not resolve
// is refused with a message and the dialog stays open; without a process nothing opens.
TEST_P(VisorSimulado, OrdenAbreEnCadaForma) {
  const QString strTitulo = Texto(603) + QLatin1Char('|');
  const struct Caso {
    const char* pszTexto;
    QString strRefusal;  // empty: it opens
    QWORD qwCursor;
  } casos[] = {
      {"400010", {}, 0x400010},
      {"game.exe+20", {}, 0x400020},
      {"[game.exe+100]+10", {}, 0x600050},
      {"hola", Texto(151, "hola"), 0},
      {"otro.dll+10", Texto(610, "otro.dll+10"), 0},
      {"[game.exe+104]+10", Texto(610, "[game.exe+104]+10"), 0},  // a null pointer
      {"100000000", Texto(152, "100000000"), 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszTexto);
    if (caso.strRefusal.isEmpty()) {
      EXPECT_EQ(Orden1071({Destino(caso.pszTexto)}), QStringList{strTitulo});
      ASSERT_EQ(Visores(Dlg()).size(), 1);
      CVisorDlg* pVisor = Visores(Dlg()).front();
      EXPECT_EQ(pVisor->Visor().GetCursor(), caso.qwCursor);
      EXPECT_EQ(pVisor->windowTitle(), Texto(602, "juego"));
      delete pVisor;
      continue;
    }
    // Refused, then the dialog takes an address that goes, and the view opens there.
    EXPECT_EQ(Orden1071({Destino(caso.pszTexto), CGuion::Acepta(), Destino("400010")}),
              QStringList({strTitulo, "Zelmorin|" + caso.strRefusal, strTitulo}));
    ASSERT_EQ(Visores(Dlg()).size(), 1);
    delete Visores(Dlg()).front();
  }
  // Without a process nothing opens, from the command or from a table row.
  Dlg().m_dwProceso = 0;
  EXPECT_EQ(Orden1071({}), QStringList{"Zelmorin|" + Texto(613)});
  Dlg().m_Validas.AddTail(new CDireccion(0x400010, '4', "Vida", 0));
  Dlg().ActualizaValidas();
  CGuion guion;
  EligeEnMenu(Texto(600));
  CListaDirecciones* pTabla = Dlg().m_ListaValidas;
  emit pTabla->customContextMenuRequested(pTabla->visualItemRect(pTabla->topLevelItem(0)).center());
  EXPECT_EQ(guion.m_Ventanas, QStringList{"Zelmorin|" + Texto(613)});
  EXPECT_TRUE(Visores(Dlg()).isEmpty());
}

// The main window's context menu runs command 1071.
TEST_P(VisorSimulado, MenuDeLaVentana) {
  QStringList entradas;
  CGuion guion({Destino("game.exe+20")});
  EligeEnMenu(Texto(601), &entradas);
  QContextMenuEvent evento(QContextMenuEvent::Mouse, QPoint(300, 10),
                           Dlg().mapToGlobal(QPoint(300, 10)));
  QApplication::sendEvent(&Dlg(), &evento);
  EXPECT_EQ(entradas, QStringList({Texto(101), Texto(520), Texto(601)}));
  ASSERT_EQ(Visores(Dlg()).size(), 1);
  EXPECT_EQ(Visores(Dlg()).front()->Visor().GetCursor(), 0x400020u);
}

// Keys move the cursor, typed digits and text land in the game, a byte that cannot be
// written is said so, changes the game makes are shown marked, and the values below follow
// the cursor.
TEST_P(VisorSimulado, TeclasEscriturasYRefresco) {
  CVisorDlg* pVisor = AbreVisor(&Dlg(), 0x400010, nullptr);
  CVistaHex* pHex = pVisor->Hex();
  EXPECT_EQ(pVisor->Valores()->topLevelItem(2)->text(1), "123456789");
  EXPECT_TRUE(pVisor->Estado().contains("game.exe+10")) << pVisor->Estado().toStdString();

  QTest::keyClick(pHex, Qt::Key_Right);
  QTest::keyClicks(pHex, "a5");
  EXPECT_EQ(m_Sim.Lee(kPid, 0x400011, 1)[0], 0xA5);
  EXPECT_EQ(pVisor->Visor().GetCursor(), 0x400012u);
  QTest::keyClicks(pHex, "xz");  // no hex digits: nothing written, nothing moves
  EXPECT_EQ(pVisor->Visor().GetCursor(), 0x400012u);
  QTest::keyClick(pHex, Qt::Key_Tab);
  QTest::keyClicks(pHex, "Zm");
  EXPECT_EQ(m_Sim.Lee(kPid, 0x400012, 2), (std::vector<BYTE>{'Z', 'm'}));
  QTest::keyClick(pHex, Qt::Key_Tab);
  EXPECT_FALSE(pVisor->Visor().EnTexto());

  // A page no one can read: shown as unknown, and typing over it is refused and said so.
  QTest::keyClick(pHex, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(pVisor->Visor().GetCursor(), 0xFFFFFFFFu);
  EXPECT_FALSE(pVisor->Visor().Legible(0xFFFFFFFF));
  QTest::keyClicks(pHex, "1");
  EXPECT_EQ(pVisor->Estado(), Texto(611, "FFFFFFFF"));
  EXPECT_TRUE(pVisor->Valores()->topLevelItem(0)->text(1).isEmpty());
  QTest::keyClick(pHex, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(pVisor->Visor().GetCursor(), 0u);
  EXPECT_NE(pVisor->Estado(), Texto(611, "FFFFFFFF"));  // a move clears the notice

  // Ctrl+G goes to an address typed.
  {
    CGuion guion({Destino("game.exe+40")});
    QTest::keyClick(pHex, Qt::Key_G, Qt::ControlModifier);
  }
  EXPECT_EQ(pVisor->Visor().GetCursor(), 0x400040u);
  // A click puts the cursor on the byte and the column clicked; Shift+click selects.
  QTest::mouseClick(pHex->viewport(), Qt::LeftButton, {},
                    pHex->RectDeByte(0x400048, true).center());
  EXPECT_EQ(pVisor->Visor().GetCursor(), 0x400048u);
  EXPECT_TRUE(pVisor->Visor().EnTexto());
  QTest::mouseClick(pHex->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                    pHex->RectDeByte(0x40004B, false).center());
  EXPECT_EQ(pVisor->Visor().GetSeleccionDesde(), 0x400048u);
  EXPECT_EQ(pVisor->Visor().GetSeleccionHasta(), 0x40004Bu);
  EXPECT_FALSE(pVisor->Visor().EnTexto());
  // The game changes a byte shown: the view shows it marked within a few refreshes.
  m_Sim.EscribeDato<BYTE>(kPid, 0x400044, 0x77);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return pVisor->Visor().Byte(0x400044) == 0x77 && pVisor->Visor().Marca(0x400044) > 0; },
      2000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return pVisor->Visor().Marca(0x400044) == 0; }, 2000));
  pVisor->grab();  // draws every line, the unknown ones included
}

// ">" adds the selection's start with the type chosen, module-relative inside a module; the
// same place again is refused.
TEST_P(VisorSimulado, AnadeLaSeleccionALaTabla) {
  CVisorDlg* pVisor = AbreVisor(&Dlg(), 0x400010, nullptr);
  QTest::keyClick(pVisor->Hex(), Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_TRUE(pVisor->Estado().contains(Texto(617, "2")));
  pVisor->findChild<QComboBox*>(QStringLiteral("tipo"))->setCurrentIndex(1);
  pVisor->findChild<QPushButton*>(QStringLiteral("anadir"))->click();
  ASSERT_EQ(Dlg().m_ListaValidas->topLevelItemCount(), 1);
  const CDireccion* pFila = DireccionDeFila(Dlg().m_ListaValidas->topLevelItem(0));
  EXPECT_EQ(TextoDeFila(*pFila), "game.exe+10");
  EXPECT_EQ(pFila->GetTipo(), '2');
  EXPECT_EQ(pFila->GetTamanoModulo(), 0x10000u);
  CGuion guion;
  pVisor->AnadeATabla('4');
  EXPECT_EQ(guion.m_Ventanas, QStringList{"Zelmorin|" + Texto(111)});
  EXPECT_EQ(Dlg().m_ListaValidas->topLevelItemCount(), 1);
}

// From the table's context menu a chain row opens a view that follows the chain as its
// pointer moves; a view opened from the found list stays where it is.
TEST_P(VisorSimulado, SigueLaCadenaDeUnaFila) {
  auto* pDireccion = new CDireccion(0, '4', "Vida", 0);
  pDireccion->SetForma(*LeeForma("[game.exe+100]+10"));
  Dlg().m_Validas.AddTail(pDireccion);
  Dlg().ActualizaValidas();
  ASSERT_TRUE(pDireccion->GetResuelta());
  CListaDirecciones* pTabla = Dlg().m_ListaValidas;
  EligeEnMenu(Texto(600));
  emit pTabla->customContextMenuRequested(pTabla->visualItemRect(pTabla->topLevelItem(0)).center());
  ASSERT_EQ(Visores(Dlg()).size(), 1);
  CVisorDlg* pCadena = Visores(Dlg()).front();
  EXPECT_EQ(pCadena->Visor().GetCursor(), 0x600050u);
  EXPECT_TRUE(pCadena->Estado().contains(Texto(614, "[game.exe+100]+10")));

  Dlg().m_Encontradas.Anade(0x00400010);
  Dlg().MuestraEncontradas();
  QListWidget* pLista = Dlg().m_ListaEncontradas;
  EligeEnMenu(Texto(600));
  emit pLista->customContextMenuRequested(pLista->visualItemRect(pLista->item(0)).center());
  ASSERT_EQ(Visores(Dlg()).size(), 2);
  CVisorDlg* pFija = Visores(Dlg()).back();
  EXPECT_EQ(pFija->Visor().GetCursor(), 0x400010u);

  QTest::keyClick(pCadena->Hex(), Qt::Key_Right);  // the cursor keeps its distance
  m_Sim.EscribeDato<std::uint32_t>(kPid, 0x00400100, 0x00600140);
  EXPECT_TRUE(QTest::qWaitFor([&] { return pCadena->Visor().GetCursor() == 0x600151; }, 2000));
  EXPECT_EQ(pFija->Visor().GetCursor(), 0x400010u);
  // The row added from a followed view keeps the chain, its last offset moved.
  pCadena->AnadeATabla('1');
  ASSERT_EQ(Dlg().m_ListaValidas->topLevelItemCount(), 2);
  EXPECT_EQ(TextoDeFila(*DireccionDeFila(Dlg().m_ListaValidas->topLevelItem(1))),
            "[game.exe+100]+11");
  // The pointer becomes 0: the view stays and says the chain does not resolve.
  m_Sim.EscribeDato<std::uint32_t>(kPid, 0x00400100, 0);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return pCadena->Estado().contains(Texto(615, "[game.exe+100]+10")); }, 2000));
  EXPECT_EQ(pCadena->Visor().GetCursor(), 0x600151u);
}

INSTANTIATE_TEST_SUITE_P(Idiomas, VisorSimulado, ::testing::ValuesIn(kIdiomas), NombreIdioma);

}  // namespace
