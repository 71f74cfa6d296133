// The valid-address table's handlers on a simulated game: sorting, freezing, label edits,
// the timer jobs, the value dialog, manual entry, delete and offset, and the rows staying
// bound to live records while a dialog or message box runs timer ticks.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "resources/cadenas.h"
#include "search_modales.h"
#include "table/edit_en_linea_gui.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"
#include "table/tabla_gui.h"

namespace {

bool MismaImagen(const QIcon& icono, const QPixmap& imagen) {
  return icono.pixmap(12, 12).toImage().convertToFormat(QImage::Format_ARGB32) ==
         imagen.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Presses a dialog's button from the event loop: a message box that the press opens can
// then be answered by the script, whose timer is not running any more.
void Pulsa(QWidget* pDlg, int nBoton) {
  QPushButton* pBoton = Control<QPushButton>(pDlg, nBoton);
  QTimer::singleShot(0, pBoton, &QPushButton::click);
}

class TablaSimulada : public ::testing::Test {
 protected:
  static constexpr DWORD kPid = 0x4D2;
  static constexpr DWORD kBase = 0x00400000;

  TablaSimulada() {
    m_Sim.AnadeProceso(kPid, "juego");
    m_Sim.AnadeRegion(kPid, kBase, 0x1000);
    m_Sim.AnadeRegion(kPid, 0xFFFFF000, 0x1000);
    m_Dlg.m_dwProceso = kPid;
    // Ticks only when a test runs them.
    m_Dlg.ParaTemporizador(103);
    m_Dlg.ParaTemporizador(104);
  }

  CDireccion* Anade(DWORD dw, const char* pszDescripcion = "", char cTipo = '4',
                    BOOL bInvertir = 0) {
    auto* p = new CDireccion(dw, cTipo, pszDescripcion, bInvertir);
    m_Dlg.m_Validas.AddTail(p);
    return p;
  }
  QTreeWidget* Lista() { return m_Dlg.m_ListaValidas; }
  QTreeWidgetItem* Fila(int i) { return Lista()->topLevelItem(i); }
  QStringList Columna(int nColumna) {
    QStringList textos;
    for (int i = 0; i < Lista()->topLevelItemCount(); ++i) textos << Fila(i)->text(nColumna);
    return textos;
  }
  void Selecciona(std::initializer_list<int> filas) {
    Lista()->clearSelection();
    for (int i : filas) Fila(i)->setSelected(true);
  }
  std::int32_t Entero(DWORD dw) {
    std::int32_t n;
    const auto bytes = m_Sim.Lee(kPid, dw, 4);
    std::memcpy(&n, bytes.data(), 4);
    return n;
  }
  // Every row points at a record of m_Validas; the timer ticks run meanwhile.
  void CompruebaFilasConTics() {
    m_Dlg.OnTimer(103);
    m_Dlg.OnTimer(104);
    for (int i = 0; i < Lista()->topLevelItemCount(); ++i) {
      const CDireccion* p = DireccionDeFila(Fila(i));
      EXPECT_NE(std::find(m_Dlg.m_Validas.begin(), m_Dlg.m_Validas.end(), p), m_Dlg.m_Validas.end())
          << "row " << i;
    }
    ++m_nComprobaciones;
  }
  // Checks the rows and ticks, then ends the window with OK.
  CGuion::Paso TicsYAcepta() {
    return [this](QWidget* pVentana) {
      CompruebaFilasConTics();
      CGuion::Acepta()(pVentana);
    };
  }
  static CGuion::Paso Offset(QString strTexto, int nBase, bool bAceptar = true) {
    return [=](QWidget* pDlg) {
      Control<QLineEdit>(pDlg, 1046)->setText(strTexto);
      Control<QComboBox>(pDlg, 1019)->setCurrentIndex(nBase);
      Pulsa(pDlg, bAceptar ? 1 : 2);
    };
  }
  static CGuion::Paso DireccionEn(QString strTexto, int nBase, bool bAceptar = true) {
    return [=](QWidget* pDlg) {
      Control<QLineEdit>(pDlg, 1006)->setText(strTexto);
      Control<QComboBox>(pDlg, 1019)->setCurrentIndex(nBase);
      Pulsa(pDlg, bAceptar ? 1 : 2);
    };
  }
  QStringList Ejecuta(void (CZelmorinDlg::*pComando)(), std::vector<CGuion::Paso> pasos) {
    CGuion guion(std::move(pasos));
    (m_Dlg.*pComando)();
    return guion.m_Ventanas;
  }

  CServiciosSimulados m_Sim;
  CInstalacionServicios m_Instalacion{m_Sim};
  CZelmorinDlg m_Dlg;
  int m_nComprobaciones = 0;
};

// What a rebuild puts in each row: the record it stands for, the image of its frozen state
// and the number columns aligned right, in the window's order of records.
TEST_F(TablaSimulada, ReconstruccionDaCadaFilaSuRegistro) {
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x20, 42);
  CDireccion* pLibre = Anade(kBase + 0x10, "libre");
  CDireccion* pCongelada = Anade(kBase + 0x20, "congelada");
  pCongelada->SetValorCongelado(new BYTE[4]{7, 0, 0, 0});
  pCongelada->SetCongelado(TRUE);
  m_Dlg.ActualizaValidas();
  m_Dlg.ActualizaValidas();  // a second rebuild replaces the rows, it does not add to them
  ASSERT_EQ(Lista()->topLevelItemCount(), 2);
  const CDireccion* registros[] = {pLibre, pCongelada};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(DireccionDeFila(Fila(i)), registros[i]);
    EXPECT_TRUE(MismaImagen(Fila(i)->icon(0), m_Dlg.m_ImageList[i]));
    EXPECT_EQ(Fila(i)->textAlignment(0) & Qt::AlignHorizontal_Mask, 0);
    for (int nColumna : {1, 2})
      EXPECT_EQ(Fila(i)->textAlignment(nColumna), int(Qt::AlignRight | Qt::AlignVCenter));
  }
  EXPECT_EQ(Columna(1), (QStringList{"00400010", "00400020"}));
  EXPECT_EQ(Columna(2), (QStringList{"0", "42"}));
}

TEST_F(TablaSimulada, OrdenPorCabeceraSinRehacerLasFilas) {
  Anade(0x80000000, "beta");
  Anade(0x00400000, "Alfa");
  Anade(0xFFFFFFF0, "\xC3\x91u");
  Anade(0x7FFFFFFF, "alfa");
  Anade(0x00000010, "Zeta");
  m_Dlg.ActualizaValidas();
  const QStringList listaOrden = Columna(1);
  const struct {
    int nColumna;
    QStringList direcciones;
  } casos[] = {
      {1, {"00000010", "00400000", "7FFFFFFF", "80000000", "FFFFFFF0"}},
      {1, {"00000010", "00400000", "7FFFFFFF", "80000000", "FFFFFFF0"}},  // ascending again
      {0, {"00400000", "00000010", "7FFFFFFF", "80000000", "FFFFFFF0"}},  // Alfa Zeta alfa beta Ñu
      {2, {"00400000", "00000010", "7FFFFFFF", "80000000", "FFFFFFF0"}},  // Value: no change
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nColumna);
    QTreeWidgetItem* pAntes = Fila(0);
    emit m_Dlg.m_ListaValidas->ColumnaPulsada(caso.nColumna);
    EXPECT_EQ(Columna(1), caso.direcciones);
    if (caso.nColumna == 2) EXPECT_EQ(Fila(0), pAntes);
  }
  // Rows keep their records through the sort; a rebuild returns to list order.
  for (int i = 0; i < Lista()->topLevelItemCount(); ++i)
    EXPECT_EQ(Hex8(DireccionDeFila(Fila(i))->GetDireccion()), Fila(i)->text(1));
  EXPECT_EQ(m_Dlg.EjecutaComando(1034), RespuestaComando::Ejecutada);
  EXPECT_EQ(Columna(1), listaOrden);
}

TEST_F(TablaSimulada, ConmutaCongeladaConLaImagenYElComando) {
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x10, 1234);
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x20, 99);
  CDireccion* pA = Anade(kBase + 0x10, "a");
  CDireccion* pB = Anade(kBase + 0x20, "b", '4', 1);
  m_Dlg.ActualizaValidas();

  // Nothing selected: nothing happens.
  Lista()->clearSelection();
  EXPECT_EQ(m_Dlg.EjecutaComando(1035), RespuestaComando::Ejecutada);
  EXPECT_FALSE(pA->GetCongelado());

  // A click beside the image does nothing; on the image it freezes the first selected row.
  Selecciona({0, 1});
  emit m_Dlg.m_ListaValidas->Pulsada(QPoint(80, 5), false);
  EXPECT_FALSE(pA->GetCongelado());
  emit m_Dlg.m_ListaValidas->Pulsada(QPoint(5, 5), true);
  EXPECT_TRUE(pA->GetCongelado());
  EXPECT_FALSE(pB->GetCongelado());
  ASSERT_NE(pA->GetValorCongelado(), nullptr);
  std::int32_t nCongelado;
  std::memcpy(&nCongelado, pA->GetValorCongelado(), 4);
  EXPECT_EQ(nCongelado, 1234);
  EXPECT_TRUE(MismaImagen(Fila(0)->icon(0), m_Dlg.m_ImageList[1]));

  // The held value is in the order the user sees it, whatever the row's byte order.
  Selecciona({1});
  m_Dlg.EjecutaComando(1035);
  ASSERT_TRUE(pB->GetCongelado());
  std::memcpy(&nCongelado, pB->GetValorCongelado(), 4);
  EXPECT_EQ(nCongelado, 0x63000000);  // 99 stored as 00 00 00 63, read reversed

  Selecciona({0});
  emit m_Dlg.m_ListaValidas->Pulsada(QPoint(5, 5), true);
  EXPECT_FALSE(pA->GetCongelado());
  EXPECT_EQ(pA->GetValorCongelado(), nullptr);
  EXPECT_TRUE(MismaImagen(Fila(0)->icon(0), m_Dlg.m_ImageList[0]));
}

TEST_F(TablaSimulada, NoCongelaUnValorIlegible) {
  CDireccion* pFuera = Anade(0x00100000, "fuera");
  m_Dlg.ActualizaValidas();
  Selecciona({0});
  const QStringList ventanas = Ejecuta(&CZelmorinDlg::ConmutaCongelada, {TicsYAcepta()});
  EXPECT_EQ(ventanas,
            QStringList{"Zelmorin|The value at 00100000 cannot be read, so it was not frozen."});
  EXPECT_EQ(m_nComprobaciones, 1);
  EXPECT_FALSE(pFuera->GetCongelado());
  EXPECT_EQ(pFuera->GetValorCongelado(), nullptr);
  EXPECT_TRUE(MismaImagen(Fila(0)->icon(0), m_Dlg.m_ImageList[0]));

  // No process chosen: nothing to read either.
  m_Dlg.m_dwProceso = 0;
  Anade(kBase, "dentro");
  m_Dlg.ActualizaValidas();
  Selecciona({1});
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::ConmutaCongelada, {CGuion::Acepta()}).size(), 1);
  EXPECT_FALSE(DireccionDeFila(Fila(1))->GetCongelado());
}

TEST_F(TablaSimulada, FinDeEdicionDeEtiquetaYValor) {
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x10, 5);
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x20, 6);
  CDireccion* pLibre = Anade(kBase + 0x10, "libre");
  CDireccion* pCongelada = Anade(kBase + 0x20, "congelada");
  m_Dlg.ActualizaValidas();
  Selecciona({1});
  m_Dlg.ConmutaCongelada();

  const QString strLarga(300, QLatin1Char('x'));
  const struct {
    int nFila, nColumna;
    const char* pszTexto;  // null: cancelled
    int nResultado;
    const char* pszDescripcion;  // of row 0 afterwards
    std::int32_t nObjetivo0;     // the target's value of row 0 afterwards
    std::int32_t nCongelado1;    // the held value of row 1 afterwards
  } casos[] = {
      {0, 0, "Vidas", 1, "Vidas", 5, 6},
      {0, 0, "", 0, "Vidas", 5, 6},
      {0, 0, nullptr, 0, "Vidas", 5, 6},
      {0, 2, "77", 1, "Vidas", 77, 6},
      {0, 2, "abc", 0, "Vidas", 77, 6},  // no number: nothing written
      {0, 2, nullptr, 0, "Vidas", 77, 6},
      {1, 2, "-8", 1, "Vidas", 77, -8},  // frozen: the held value changes
      {0, 1, "00000000", 1, "Vidas", 77, -8},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.nColumna) + " " + (caso.pszTexto ? caso.pszTexto : "null"));
    const QString strTexto = QString::fromUtf8(caso.pszTexto ? caso.pszTexto : "");
    int nResultado = -1;
    emit m_Dlg.m_ListaValidas->FinEdicion(caso.nFila, caso.nColumna,
                                          caso.pszTexto ? &strTexto : nullptr, &nResultado);
    EXPECT_EQ(nResultado, caso.nResultado);
    EXPECT_EQ(pLibre->GetDescripcion(), caso.pszDescripcion);
    EXPECT_EQ(Entero(kBase + 0x10), caso.nObjetivo0);
    std::int32_t n;
    std::memcpy(&n, pCongelada->GetValorCongelado(), 4);
    EXPECT_EQ(n, caso.nCongelado1);
    EXPECT_EQ(Entero(kBase + 0x20), 6);  // until timer 103 ticks
  }
  EXPECT_TRUE(pCongelada->GetCongelado());
  m_Dlg.OnTimer(103);
  EXPECT_EQ(Entero(kBase + 0x20), -8);

  // A long description: the record keeps it all, the label shows 255 characters.
  int nResultado = 0;
  emit m_Dlg.m_ListaValidas->FinEdicion(0, 0, &strLarga, &nResultado);
  EXPECT_EQ(pLibre->GetDescripcion().size(), 300u);
  EXPECT_EQ(Fila(0)->text(0).size(), 255);
  m_Dlg.ActualizaValidas();
  EXPECT_EQ(Fila(0)->text(0), QString(255, QLatin1Char('x')));
}

// A Value cell typed without a number: nothing is written, and the message comes once the
// editor has gone, with every row still bound to a live record while the box runs ticks.
TEST_F(TablaSimulada, CeldaDeValorSinNumeroSeAvisaTrasLaEdicion) {
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x10, 5);
  Anade(kBase + 0x10, "vidas");
  Anade(kBase + 0x20, "balas");
  m_Dlg.ActualizaValidas();
  m_Dlg.show();
  QPointer<CEditEnLinea> pEditor = m_Dlg.m_ListaValidas->EditaCelda(0, 2);
  ASSERT_FALSE(pEditor.isNull());
  pEditor->setText(QStringLiteral("abc"));
  bool bEditorVisible = true;
  CGuion guion({[&](QWidget* pCaja) {
    bEditorVisible = !pEditor.isNull() && pEditor->isVisible();
    CompruebaFilasConTics();
    CGuion::Acepta()(pCaja);
  }});
  QTest::keyClick(pEditor.data(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return guion.m_Ventanas.size() == 1; }, 3000));
  QString strMensaje = Cadena(151);
  strMensaje.replace(QStringLiteral("%s"), QStringLiteral("abc"));
  EXPECT_TRUE(guion.m_Ventanas[0].endsWith(QLatin1Char('|') + strMensaje))
      << guion.m_Ventanas[0].toStdString();
  EXPECT_FALSE(bEditorVisible);
  EXPECT_EQ(m_nComprobaciones, 1);
  EXPECT_EQ(Entero(kBase + 0x10), 5);
  QTest::qWait(50);
  EXPECT_EQ(guion.m_Ventanas.size(), 1);  // one message per edit
}

TEST_F(TablaSimulada, TemporizadoresConPeriodoCorto) {
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x10, 10);
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x20, 20);
  Anade(kBase + 0x10, "congelada");
  Anade(kBase + 0x20, "libre");
  m_Dlg.ActualizaValidas();
  Selecciona({0});
  m_Dlg.ConmutaCongelada();
  emit m_Dlg.m_ListaValidas->ColumnaPulsada(0);  // rows now: congelada, libre

  m_Dlg.IniciaTemporizador(103, 10);
  m_Dlg.IniciaTemporizador(104, 10);
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x10, 11);
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x20, 21);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Entero(kBase + 0x10) == 10; }, 2000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Fila(1)->text(2) == "21"; }, 2000));
  EXPECT_EQ(Fila(0)->text(2), "10");
  m_Dlg.ParaTemporizador(103);
  m_Dlg.ParaTemporizador(104);

  // An idle refresh sets no cell, and costs one open and one batched read.
  int nCambios = 0;
  QObject::connect(Lista()->model(), &QAbstractItemModel::dataChanged, [&nCambios] { ++nCambios; });
  m_Sim.ReiniciaContadores();
  m_Dlg.OnTimer(104);
  EXPECT_EQ(nCambios, 0);
  EXPECT_EQ(m_Sim.GetContadores().nAperturas, 1);
  EXPECT_EQ(m_Sim.GetContadores().nLotes, 1);
  EXPECT_EQ(m_Sim.GetContadores().nLecturas, 0);
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x20, 22);
  m_Dlg.OnTimer(104);
  EXPECT_EQ(nCambios, 1);

  // No process: cells keep their text and nothing is written.
  m_Dlg.m_dwProceso = 0;
  m_Sim.ReiniciaContadores();
  m_Dlg.OnTimer(103);
  m_Dlg.OnTimer(104);
  EXPECT_EQ(m_Sim.GetContadores().Total(), 0);
  EXPECT_EQ(Columna(2), (QStringList{"10", "22"}));

  // The target ends: empty values, no writes, nothing fails.
  m_Dlg.m_dwProceso = kPid;
  m_Sim.Desaparece(kPid);
  m_Dlg.OnTimer(103);
  m_Dlg.OnTimer(104);
  EXPECT_EQ(Columna(2), (QStringList{"", ""}));
}

// A typed value the target does not take: the cell keeps the typed text only until the
// next refresh, even though the target's bytes did not change.
TEST_F(TablaSimulada, CeldaEditadaVuelveAlValorDelObjetivo) {
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x10, 3);
  m_Sim.FallaEscritura(kPid, kBase, kBase + 0x1000);
  Anade(kBase + 0x10, "fija");
  m_Dlg.ActualizaValidas();
  const QString strTexto = QStringLiteral("77");
  int nResultado = 0;
  Fila(0)->setText(2, strTexto);  // what the editor leaves in the cell with result 1
  emit m_Dlg.m_ListaValidas->FinEdicion(0, 2, &strTexto, &nResultado);
  EXPECT_EQ(nResultado, 1);
  m_Dlg.OnTimer(104);
  EXPECT_EQ(Fila(0)->text(2), "3");
}

TEST_F(TablaSimulada, BorraLasSeleccionadas) {
  for (DWORD i = 0; i < 5; ++i) Anade(kBase + 0x10 * i, "d", '4');
  m_Dlg.ActualizaValidas();
  Selecciona({0, 2, 3});
  m_Dlg.EjecutaComando(1031);
  EXPECT_EQ(Columna(1), (QStringList{"00400010", "00400040"}));
  EXPECT_EQ(m_Dlg.m_Validas.GetCount(), 2);

  // Nothing selected: every record stays, the rows back in list order.
  emit m_Dlg.m_ListaValidas->ColumnaPulsada(0);
  Lista()->sortItems(1, Qt::DescendingOrder);
  Lista()->clearSelection();
  m_Dlg.OnBorrar();
  EXPECT_EQ(Columna(1), (QStringList{"00400010", "00400040"}));
}

TEST_F(TablaSimulada, DesplazaLasSeleccionadas) {
  const struct {
    std::vector<CGuion::Paso> pasos;
    QStringList direcciones;
    int nVentanas;
  } casos[] = {
      {{Offset("4", 0)}, {"0040A004", "0040B000", "0040C004"}, 1},
      {{Offset("-4", 0)}, {"0040A000", "0040B000", "0040C000"}, 1},
      {{Offset("10", 1)}, {"0040A010", "0040B000", "0040C010"}, 1},
      {{Offset("FFFFFFF0", 1)}, {"0040A000", "0040B000", "0040C000"}, 1},
      {{Offset("1000", 0, false)}, {"0040A000", "0040B000", "0040C000"}, 1},
      // Refused texts keep the dialog open: a message, then the dialog again.
      {{Offset("", 0), CGuion::Acepta(), Offset("g", 1), CGuion::Acepta(), Offset("8", 0)},
       {"0040A008", "0040B000", "0040C008"},
       5},
      {{Offset("99999999999", 0), CGuion::Acepta(), Offset("-8", 0)},
       {"0040A000", "0040B000", "0040C000"},
       3},
  };
  Anade(0x0040A000);
  Anade(0x0040B000);
  Anade(0x0040C000);
  for (const auto& caso : casos) {
    m_Dlg.ActualizaValidas();
    Selecciona({0, 2});
    const QStringList ventanas = Ejecuta(&CZelmorinDlg::OnOffset, caso.pasos);
    EXPECT_EQ(ventanas.size(), caso.nVentanas) << ventanas.join('\n').toStdString();
    EXPECT_EQ(Columna(1), caso.direcciones);
  }
}

TEST_F(TablaSimulada, OffsetQueSaldriaDelRangoSeRechaza) {
  m_Sim.EscribeDato<std::int32_t>(kPid, 0xFFFFFFF8, 3);
  Anade(0xFFFFFFFC, "alta");
  Anade(0x00000010, "baja");
  CDireccion* pCongelada = Anade(0xFFFFFFF8, "congelada");
  m_Dlg.ActualizaValidas();
  Selecciona({2});
  m_Dlg.ConmutaCongelada();
  emit m_Dlg.m_ListaValidas->ColumnaPulsada(1);  // 00000010 FFFFFFF8 FFFFFFFC
  Selecciona({0, 1, 2});
  const QString strFuera = QStringLiteral(
      "Zelmorin|The offset would carry address %1 outside 00000000 - FFFFFFFF. Nothing was "
      "moved.");
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnOffset, {Offset("8", 0), TicsYAcepta(), Offset("-20", 0),
                                              TicsYAcepta(), Offset("0", 0, false)}),
            (QStringList{"Offset|", strFuera.arg("FFFFFFF8"), "Offset|", strFuera.arg("00000010"),
                         "Offset|"}));
  EXPECT_EQ(m_nComprobaciones, 2);
  EXPECT_EQ(Columna(1), (QStringList{"00000010", "FFFFFFF8", "FFFFFFFC"}));  // sort kept

  // A frozen row that is shifted stays frozen and is held at its new address.
  Selecciona({1});
  Ejecuta(&CZelmorinDlg::OnOffset, {Offset("-8", 0)});
  EXPECT_EQ(pCongelada->GetDireccion(), 0xFFFFFFF0u);
  EXPECT_TRUE(pCongelada->GetCongelado());
  m_Dlg.OnTimer(103);
  EXPECT_EQ(Entero(0xFFFFFFF0), 3);
}

TEST_F(TablaSimulada, EntradaManual) {
  m_Dlg.m_cTipo = '2';
  m_Dlg.m_bInvertir = 1;
  QString strTexto, strTipo, strBase;
  bool bInvertir = false;
  auto mira = [&](QString strNuevo, int nBase) -> CGuion::Paso {
    return [&, strNuevo, nBase](QWidget* pDlg) {
      strTexto = Control<QLineEdit>(pDlg, 1006)->text();
      strTipo = Control<QComboBox>(pDlg, 1015)->currentText();
      strBase = Control<QComboBox>(pDlg, 1019)->currentText();
      bInvertir = Control<QCheckBox>(pDlg, 1047)->isChecked();
      DireccionEn(strNuevo, nBase)(pDlg);
    };
  };
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnManual, {mira("1A2", 1)}), QStringList{"Address|"});
  EXPECT_EQ(strTexto, "");
  EXPECT_EQ(strTipo, "2 Bytes");
  EXPECT_EQ(strBase, "Hexadecimal");
  EXPECT_TRUE(bInvertir);
  ASSERT_EQ(m_Dlg.m_Validas.GetCount(), 1);
  const CDireccion* pNueva = m_Dlg.m_Validas.GetHead();
  EXPECT_EQ(pNueva->GetDireccion(), 0x1A2u);
  EXPECT_EQ(pNueva->GetTipo(), '2');
  EXPECT_EQ(pNueva->GetInvertir(), 1);
  EXPECT_EQ(pNueva->GetDescripcion(), "Descripcion");
  EXPECT_EQ(Columna(1), QStringList{"000001A2"});

  // The same address, in decimal, while a row is selected: refused, and the table is
  // rebuilt with the rows still bound while the message box ticks.
  Selecciona({0});
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnManual, {mira("418", 0), TicsYAcepta()}),
            (QStringList{"Address|", "Zelmorin|Address already exists"}));
  EXPECT_EQ(strTexto, "000001A2");
  EXPECT_EQ(m_Dlg.m_Validas.GetCount(), 1);
  EXPECT_EQ(m_nComprobaciones, 1);

  // Texts with no number, or too large, keep the dialog open; Cancel adds nothing.
  EXPECT_EQ(
      Ejecuta(&CZelmorinDlg::OnManual,
              {DireccionEn("zz", 1), CGuion::Acepta(), DireccionEn("123456789", 1),
               CGuion::Acepta(), DireccionEn("45A3F0", 1, false)}),
      (QStringList{"Address|", "Zelmorin|Type a number: \"zz\" holds none in the chosen base.",
                   "Address|", "Zelmorin|\"123456789\" does not fit in 32 bits.", "Address|"}));
  EXPECT_EQ(m_Dlg.m_Validas.GetCount(), 1);

  Ejecuta(&CZelmorinDlg::OnManual, {DireccionEn("0045A3F0", 1)});
  EXPECT_EQ(Columna(1), (QStringList{"000001A2", "0045A3F0"}));
}

TEST_F(TablaSimulada, EditaValorConElDialogo) {
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x10, -5);
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x20, 0);
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x30, 7);
  Anade(kBase + 0x10, "normal");
  Anade(kBase + 0x20, "invertida", '4', 1);
  CDireccion* pCongelada = Anade(kBase + 0x30, "congelada");
  m_Dlg.ActualizaValidas();
  Selecciona({2});
  m_Dlg.ConmutaCongelada();

  QString strDato, strBase;
  bool bTipoActivo = true, bInvertirActivo = true;
  auto dato = [&](QString strNuevo) -> CGuion::Paso {
    return [&, strNuevo](QWidget* pDlg) {
      strDato = Control<QLineEdit>(pDlg, 1006)->text();
      strBase = Control<QComboBox>(pDlg, 1019)->currentText();
      bTipoActivo = Control<QComboBox>(pDlg, 1015)->isEnabled();
      bInvertirActivo = Control<QCheckBox>(pDlg, 1047)->isEnabled();
      Control<QLineEdit>(pDlg, 1006)->setText(strNuevo);
      Pulsa(pDlg, 1);
    };
  };

  // Double click on a row: its value in decimal, the type fixed.
  Selecciona({0});
  {
    CGuion guion({dato("100")});
    emit m_Dlg.m_ListaValidas->DobleClic();
    EXPECT_EQ(guion.m_Ventanas, QStringList{kDato});
  }
  EXPECT_EQ(strDato, "-5");
  EXPECT_EQ(strBase, "Decimal");
  EXPECT_FALSE(bTipoActivo);
  EXPECT_FALSE(bInvertirActivo);
  EXPECT_EQ(m_Sim.Lee(kPid, kBase + 0x10, 4), (std::vector<BYTE>{0x64, 0, 0, 0}));

  Selecciona({1});
  Ejecuta(&CZelmorinDlg::EditaValor, {dato("100")});
  EXPECT_EQ(m_Sim.Lee(kPid, kBase + 0x20, 4), (std::vector<BYTE>{0, 0, 0, 0x64}));

  // A text with no number is refused and the dialog stays open; the ticks run under it.
  Selecciona({2});
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::EditaValor, {dato("abc"), TicsYAcepta(), dato("42")}),
            (QStringList{kDato, "Zelmorin|Type a number: \"abc\" holds none in the chosen base.",
                         kDato}));
  EXPECT_TRUE(pCongelada->GetCongelado());
  std::int32_t n;
  std::memcpy(&n, pCongelada->GetValorCongelado(), 4);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(Entero(kBase + 0x30), 7);  // the tick during the message box held the old value
  m_Dlg.OnTimer(103);
  EXPECT_EQ(Entero(kBase + 0x30), 42);

  // Cancel, or nothing selected: nothing written.
  Selecciona({0});
  Ejecuta(&CZelmorinDlg::EditaValor, {CGuion::Dato({"55", -1, -1, -1, false})});
  Lista()->clearSelection();
  EXPECT_TRUE(Ejecuta(&CZelmorinDlg::EditaValor, {dato("66")}).isEmpty());
  EXPECT_EQ(Entero(kBase + 0x10), 100);
}

// The record being edited may go while the dialog's loop runs: commands are refused then, but
// the handler does not count on it.
TEST_F(TablaSimulada, EditaValorDeUnRegistroBorradoEntretanto) {
  m_Sim.EscribeDato<std::int32_t>(kPid, kBase + 0x10, 1);
  Anade(kBase + 0x10, "va");
  m_Dlg.ActualizaValidas();
  Selecciona({0});
  Ejecuta(&CZelmorinDlg::EditaValor, {[this](QWidget* pDlg) {
    EXPECT_EQ(m_Dlg.EjecutaComando(1031), RespuestaComando::Ocupada);
    m_Dlg.OnBorrar();
    CGuion::Dato({"9", -1, -1})(pDlg);
  }});
  EXPECT_TRUE(m_Dlg.m_Validas.IsEmpty());
  EXPECT_EQ(Entero(kBase + 0x10), 1);
}

class TablaIdiomas : public EnCadaIdioma<TablaSimulada> {};

TEST_P(TablaIdiomas, MensajesYDialogosEnSuIdioma) {
  const bool bEs = Espanol();
  Anade(0x10, "x");
  m_Dlg.ActualizaValidas();
  Selecciona({0});
  EXPECT_EQ(
      Ejecuta(&CZelmorinDlg::OnManual, {DireccionEn("10", 1), CGuion::Acepta()}),
      (QStringList{bEs ? "Direccion|" : "Address|",
                   bEs ? "Zelmorin|La direccion ya existe." : "Zelmorin|Address already exists"}));
  EXPECT_EQ(
      Ejecuta(&CZelmorinDlg::OnOffset, {Offset("-", 0), CGuion::Acepta(), Offset("", 0, false)}),
      (QStringList{"Offset|",
                   bEs ? QString::fromUtf8("Zelmorin|Escribe un n\xC3\xBAmero: \"-\" no contiene "
                                           "ninguno en la base elegida.")
                       : "Zelmorin|Type a number: \"-\" holds none in the chosen base.",
                   "Offset|"}));
  Selecciona({0});
  EXPECT_EQ(
      Ejecuta(&CZelmorinDlg::ConmutaCongelada, {CGuion::Acepta()}),
      QStringList{bEs ? QString::fromUtf8("Zelmorin|No se puede leer el valor de 00000010; "
                                          "no se ha congelado.")
                      : "Zelmorin|The value at 00000010 cannot be read, so it was not frozen."});
}

INSTANTIATE_TEST_SUITE_P(Idiomas, TablaIdiomas, ::testing::ValuesIn(kIdiomas), NombreIdioma);

}  // namespace
