// The pointer scan's dialog and results window on the real practice target: what the
// dialog refuses (and stays open), the settings it keeps in the profile, the entries of the
// context menus, a scan refused by the budget, stopped with Cancel, or of a target that
// ended, results files that cannot be read, and a rescan by value.
#include "pointers/punteros_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "files/configuracion.h"
#include "gui/entorno.h"
#include "model/forma_direccion.h"
#include "pointers/resultados_gui.h"
#include "real/practica.h"
#include "search/busqueda_gui.h"
#include "search_modales.h"

namespace {

// What to type into the scan dialog; empty texts and -1 leave a control as it opened.
struct EntradaPunteros {
  QString strDireccion;
  QString strDesplazamiento;
  int nProfundidad = -1;
  int nNegativos = -1;
  QString strAlineacion;
  int nOrigen = -1;
  int nTipo = -1;
  int nBoton = 1;  // 1 OK, 2 Cancel, 1076 Open
};

CGuion::Paso Punteros(EntradaPunteros e) {
  return [e](QWidget* pDlg) {
    if (!e.strDireccion.isNull()) Control<QLineEdit>(pDlg, 1006)->setText(e.strDireccion);
    if (!e.strDesplazamiento.isNull()) Control<QLineEdit>(pDlg, 1072)->setText(e.strDesplazamiento);
    if (e.nProfundidad >= 0) Control<QSpinBox>(pDlg, 1071)->setValue(e.nProfundidad);
    if (e.nNegativos >= 0) Control<QCheckBox>(pDlg, 1073)->setChecked(e.nNegativos != 0);
    if (!e.strAlineacion.isNull()) Control<QComboBox>(pDlg, 1074)->setCurrentText(e.strAlineacion);
    if (e.nOrigen >= 0) Control<QComboBox>(pDlg, 1075)->setCurrentIndex(e.nOrigen);
    if (e.nTipo >= 0) Control<QComboBox>(pDlg, 1015)->setCurrentIndex(e.nTipo);
    QTimer::singleShot(0, Control<QPushButton>(pDlg, e.nBoton), &QPushButton::click);
  };
}

// Records what the scan dialog shows, then cancels it.
CGuion::Paso Lee(QStringList& campos) {
  return [&campos](QWidget* pDlg) {
    campos = {Control<QLineEdit>(pDlg, 1006)->text(),
              QString::number(Control<QSpinBox>(pDlg, 1071)->value()),
              Control<QLineEdit>(pDlg, 1072)->text(),
              QString::number(Control<QCheckBox>(pDlg, 1073)->isChecked()),
              Control<QComboBox>(pDlg, 1074)->currentText(),
              QString::number(Control<QComboBox>(pDlg, 1075)->currentIndex()),
              Control<QComboBox>(pDlg, 1015)->currentText()};
    QTimer::singleShot(0, Control<QPushButton>(pDlg, 2), &QPushButton::click);
  };
}

class PunterosDialogo : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pPractica = std::make_unique<CPractica>(m_Argumentos);
    m_pDlg = std::make_unique<CZelmorinDlg>();
    m_pDlg->m_dwProceso = m_pPractica->Pid();
  }
  void TearDown() override { g_nPresupuestoCandidatos = 0; }

  // Runs command 1070 while a script answers; returns the windows it showed.
  QStringList Ejecuta(std::vector<CGuion::Paso> pasos) {
    CGuion guion(std::move(pasos));
    EXPECT_EQ(m_pDlg->EjecutaComando(1070), RespuestaComando::Ejecutada);
    return guion.m_Ventanas;
  }
  QString Valor() {
    return QString::fromStdString(TextoDireccion(m_pPractica->Var("cadena").qwDireccion));
  }
  CResultadosDlg* Resultados() { return CResultadosDlg::De(*m_pDlg, false); }

  static QString Aviso(int nCadena) { return Cadena(107) + "|" + Cadena(nCadena); }
  static const QString kDialogo;

  std::vector<std::string> m_Argumentos;
  CPerfilPropio m_Perfil;
  std::unique_ptr<CPractica> m_pPractica;
  std::unique_ptr<CZelmorinDlg> m_pDlg;
};
const QString PunterosDialogo::kDialogo = QStringLiteral("Pointer scan|");

TEST_F(PunterosDialogo, RechazaConUnMensajeYSigueAbierto) {
  const struct {
    EntradaPunteros entrada;
    DWORD dwProceso;
    QString strMensaje;
  } casos[] = {
      {{.strDireccion = "zz"}, 1, "Zelmorin|" + Cadena(151).replace("%s", "zz")},
      {{.strDireccion = "[nada.so+10]+8"}, 1, "Zelmorin|" + Cadena(331).arg("nada.so")},
      {{.strDesplazamiento = "80000000"}, 1, "Zelmorin|" + Cadena(547)},
      {{.strDesplazamiento = "-10"}, 1, "Zelmorin|" + Cadena(547)},
      {{}, 0, "Zelmorin|" + Cadena(548)},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.strMensaje.toStdString());
    m_pDlg->m_dwProceso = caso.dwProceso ? m_pPractica->Pid() : 0;
    EntradaPunteros entrada = caso.entrada;
    if (entrada.strDireccion.isNull()) entrada.strDireccion = Valor();
    // OK, the message, then Cancel in the dialog that stayed.
    EXPECT_EQ(Ejecuta({Punteros(entrada), CGuion::Acepta(), Punteros({.nBoton = 2})}),
              QStringList({kDialogo, caso.strMensaje, kDialogo}));
    EXPECT_EQ(Resultados(), nullptr);  // nothing scanned
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(RutaPerfil())));
}

TEST_F(PunterosDialogo, AjustesQuedanEnElPerfilYVuelven) {
  QStringList campos;
  Ejecuta({Lee(campos)});
  EXPECT_EQ(campos, QStringList({"", "4", "1000", "0", "8", "0", "4 Bytes"}));
  // The alignments of a 64-bit target: up to its pointer size.
  EXPECT_EQ(Ejecuta({Punteros({.strDireccion = QStringLiteral("[%1+%2]").arg(
                                   QString::fromStdString(m_pPractica->NombreModulo()),
                                   QString::number(m_pPractica->GetPuntero("heap").qwDireccion -
                                                       m_pPractica->BaseModulo(),
                                                   16)),
                               .strDesplazamiento = "0x800",
                               .nProfundidad = 3,
                               .nNegativos = 1,
                               .strAlineacion = "4",
                               .nOrigen = 1,
                               .nTipo = 5})}),
            QStringList{kDialogo});
  ASSERT_NE(Resultados(), nullptr);
  EXPECT_EQ(Resultados()->Modelo().GetTipo(), 'd');
  Ejecuta({Lee(campos)});
  EXPECT_EQ(campos, QStringList({"", "3", "800", "1", "4", "1", "double"}));
  QFile perfil(QString::fromStdString(RutaPerfil()));
  ASSERT_TRUE(perfil.open(QIODevice::ReadOnly));
  EXPECT_EQ(perfil.readAll().toStdString(),
            "[Punteros]\nProfundidad=3\nDesplazamiento=2048\nNegativos=1\nAlineacion=4\n"
            "Origen=1\nTipo=5\n");
}

// The entries of the three context menus open the dialog with their address.
TEST_F(PunterosDialogo, MenusAbrenElDialogoConSuDireccion) {
  const QString strForma =
      QStringLiteral("[[%1+10]+8]+4").arg(QString::fromStdString(m_pPractica->NombreModulo()));
  auto* pFila = new CDireccion(0, '4', "Fila", 0);
  pFila->SetForma(*LeeForma(strForma.toStdString()));
  m_pDlg->m_Validas.AddTail(pFila);
  m_pDlg->ActualizaValidas();
  m_pDlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pDlg.get()));
  const auto Menu = [](int nEntrada) {
    QTimer::singleShot(50, [nEntrada] {
      auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(pMenu, nullptr);
      EXPECT_EQ(pMenu->actions()[nEntrada]->text(), Cadena(520));
      pMenu->setActiveAction(pMenu->actions()[nEntrada]);
      QTest::keyClick(pMenu, Qt::Key_Return);
    });
  };
  QStringList campos;
  // The window's menu over a row of the table: the row's form.
  {
    CListaDirecciones* pLista = m_pDlg->m_ListaValidas;
    const QPoint punto = pLista->viewport()->mapTo(
        m_pDlg.get(), pLista->visualItemRect(pLista->topLevelItem(0)).center());
    CGuion guion({Lee(campos)});
    Menu(1);
    QContextMenuEvent evento(QContextMenuEvent::Mouse, punto, m_pDlg->mapToGlobal(punto));
    QApplication::sendEvent(m_pDlg.get(), &evento);
  }
  EXPECT_EQ(campos.value(0), strForma);
  // The window's menu elsewhere: nothing typed.
  {
    CGuion guion({Lee(campos)});
    Menu(1);
    QContextMenuEvent evento(QContextMenuEvent::Mouse, QPoint(300, 10),
                             m_pDlg->mapToGlobal(QPoint(300, 10)));
    QApplication::sendEvent(m_pDlg.get(), &evento);
  }
  EXPECT_EQ(campos.value(0), "");
  // Command 1070 with a row selected: that row.
  m_pDlg->m_ListaValidas->topLevelItem(0)->setSelected(true);
  Ejecuta({Lee(campos)});
  EXPECT_EQ(campos.value(0), strForma);
}

TEST_F(PunterosDialogo, PresupuestoPequenoRechazaAntesDeEmpezar) {
  g_nPresupuestoCandidatos = 4096;
  const QStringList ventanas = Ejecuta({Punteros({.strDireccion = Valor()}), CGuion::Acepta()});
  ASSERT_EQ(ventanas.size(), 2);
  // "needs N MiB ... may use M MiB"
  EXPECT_TRUE(QRegularExpression(QRegularExpression::escape(Cadena(107) + "|" + Cadena(542))
                                     .replace(QStringLiteral("\\%1"), QStringLiteral("\\d+"))
                                     .replace(QStringLiteral("\\%2"), QStringLiteral("\\d+")))
                  .match(ventanas[1])
                  .hasMatch())
      << ventanas[1].toStdString();
  ASSERT_NE(Resultados(), nullptr);
  EXPECT_TRUE(Resultados()->Resultados().Vacio());
  EXPECT_EQ(Resultados()->Modelo().rowCount(), 0);
}

TEST_F(PunterosDialogo, ObjetivoTerminadoLoDice) {
  CGuion::Paso mata = [this](QWidget* pDlg) {
    Control<QLineEdit>(pDlg, 1006)->setText(Valor());
    m_pPractica->Termina();
    QTimer::singleShot(0, Control<QPushButton>(pDlg, 1), &QPushButton::click);
  };
  EXPECT_EQ(Ejecuta({mata, CGuion::Acepta()}), QStringList({kDialogo, Aviso(543)}));
  EXPECT_TRUE(Resultados()->Resultados().Vacio());
}

TEST_F(PunterosDialogo, ArchivosQueNoSeLeenYReescaneoPorValor) {
  ASSERT_EQ(Ejecuta({Punteros({.strDireccion = Valor()})}), QStringList{kDialogo});
  CResultadosDlg& resultados = *Resultados();
  const std::uint64_t qwAntes = resultados.Resultados().GetCuenta();
  ASSERT_GT(qwAntes, 1u);

  // A results file that cannot be read changes nothing and says why.
  QTemporaryDir carpeta;
  const QString strBueno = carpeta.filePath("bueno.zmp");
  ASSERT_TRUE(resultados.Guarda(strBueno));
  QFile bueno(strBueno);
  ASSERT_TRUE(bueno.open(QIODevice::ReadOnly));
  const QByteArray bytes = bueno.readAll();
  QByteArray danado = bytes;
  danado[danado.size() / 2] = static_cast<char>(danado[danado.size() / 2] ^ 0x55);
  const struct {
    const char* pszNombre;
    QByteArray contenido;  // null: no file
    int nCadena;
  } casos[] = {
      {"ajeno.zmp", "not a results file at all, just text\n", 550},
      {"corto.zmp", bytes.left(bytes.size() - 3), 552},
      {"danado.zmp", danado, 552},
      {"falta.zmp", QByteArray(), 549},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    const QString strRuta = carpeta.filePath(caso.pszNombre);
    if (!caso.contenido.isNull()) {
      QFile archivo(strRuta);
      ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
      archivo.write(caso.contenido);
    }
    CGuion guion({CGuion::Elige(strRuta), CGuion::Acepta()});
    Control<QPushButton>(&resultados, 1082)->click();
    EXPECT_EQ(guion.m_Ventanas.value(1), Aviso(caso.nCadena).arg(strRuta));
    EXPECT_EQ(resultados.Resultados().GetCuenta(), qwAntes);
    EXPECT_EQ(resultados.Modelo().rowCount(), static_cast<int>(qwAntes));
  }

  // By value: the chains whose end holds it now. The blocks beside the value do not.
  ASSERT_EQ(m_pPractica->Set("cadena", "4321"), "4321");
  {
    CGuion guion({[](QWidget* pDlg) {
      Control<QRadioButton>(pDlg, 1079)->setChecked(true);
      Control<QLineEdit>(pDlg, 1077)->setText("4321");
      QTimer::singleShot(0, Control<QPushButton>(pDlg, 1), &QPushButton::click);
    }});
    Control<QPushButton>(&resultados, 1081)->click();
    EXPECT_EQ(guion.m_Ventanas, QStringList{Cadena(538) + "|"});
  }
  const std::uint64_t qwDespues = resultados.Resultados().GetCuenta();
  EXPECT_EQ(qwDespues, qwAntes);  // every chain of this run still lands on it
  for (int i = 0; i < resultados.Modelo().rowCount(); ++i) {
    EXPECT_EQ(resultados.Modelo().index(i, 2).data().toString(), "4321");
    EXPECT_EQ(resultados.Modelo().index(i, 3).data().toString(), "2");
  }
  // A value no chain ends on leaves none; a text without a number is refused.
  {
    CGuion guion({[](QWidget* pDlg) {
                    Control<QRadioButton>(pDlg, 1079)->setChecked(true);
                    Control<QLineEdit>(pDlg, 1077)->setText("x");
                    QTimer::singleShot(0, Control<QPushButton>(pDlg, 1), &QPushButton::click);
                  },
                  CGuion::Acepta(),
                  [](QWidget* pDlg) {
                    Control<QLineEdit>(pDlg, 1077)->setText("99");
                    QTimer::singleShot(0, Control<QPushButton>(pDlg, 1), &QPushButton::click);
                  }});
    Control<QPushButton>(&resultados, 1081)->click();
    EXPECT_EQ(guion.m_Ventanas,
              QStringList({Cadena(538) + "|", "Zelmorin|" + Cadena(151).replace("%s", "x"),
                           Cadena(538) + "|"}));
  }
  EXPECT_EQ(resultados.Resultados().GetCuenta(), 0u);
  EXPECT_EQ(resultados.Modelo().rowCount(), 0);
}

// A scan over a large target: Cancel stops it, the results stay as they were, and the
// window refuses commands while it runs.
class PunterosGrande : public PunterosDialogo {
 protected:
  PunterosGrande() { m_Argumentos = {"--big", "64"}; }
};

TEST_F(PunterosGrande, CancelarDejaLosResultadosDeAntes) {
  RespuestaComando eDurante = RespuestaComando::Ejecutada;
  // Once the scan runs: a command is refused, and Esc in the results window stops it.
  QTimer vigia;
  QObject::connect(&vigia, &QTimer::timeout, [&] {
    CResultadosDlg* pResultados = Resultados();
    if (pResultados == nullptr || !pResultados->Corriendo()) return;
    vigia.stop();
    eDurante = m_pDlg->EjecutaComando(1004);
    QTest::keyClick(pResultados, Qt::Key_Escape);
  });
  vigia.start(5);
  CGuion::Paso cancela = Punteros({.strDireccion = Valor()});
  EXPECT_EQ(Ejecuta({cancela, CGuion::Acepta()}), QStringList({kDialogo, Aviso(544)}));
  EXPECT_EQ(eDurante, RespuestaComando::Ocupada);
  EXPECT_FALSE(Resultados()->Corriendo());
  EXPECT_TRUE(Resultados()->Resultados().Vacio());
  EXPECT_FALSE(m_pDlg->BuscaEnCurso());
  EXPECT_TRUE(Control<QPushButton>(Resultados(), 1082)->isEnabled());
}

}  // namespace

TEST_F(PunterosGrande, ObjetivoQueTerminaDuranteElEscaneoLoDice) {
  QTimer vigia;
  QObject::connect(&vigia, &QTimer::timeout, [&] {
    CResultadosDlg* pResultados = Resultados();
    if (pResultados == nullptr || !pResultados->Corriendo()) return;
    vigia.stop();
    m_pPractica->Termina();
  });
  vigia.start(5);
  EXPECT_EQ(Ejecuta({Punteros({.strDireccion = Valor()}), CGuion::Acepta()}),
            QStringList({kDialogo, Aviso(543)}));
  EXPECT_TRUE(Resultados()->Resultados().Vacio());
  EXPECT_FALSE(m_pDlg->BuscaEnCurso());
}

// A 32-bit target's pointers are 4 bytes: the alignment offers up to 4 and starts there.
class PunterosSimulado : public BusquedaSimulada {};

TEST_F(PunterosSimulado, AlineacionDeUnObjetivoDe32Bits) {
  CPerfilPropio perfil;
  QStringList alineaciones;
  CGuion guion({[&alineaciones](QWidget* pDlg) {
    auto* pAlineacion = Control<QComboBox>(pDlg, 1074);
    for (int i = 0; i < pAlineacion->count(); ++i) alineaciones << pAlineacion->itemText(i);
    alineaciones << pAlineacion->currentText();
    QTimer::singleShot(0, Control<QPushButton>(pDlg, 2), &QPushButton::click);
  }});
  EXPECT_EQ(Dlg().EjecutaComando(1070), RespuestaComando::Ejecutada);
  EXPECT_EQ(alineaciones, QStringList({"1", "2", "4", "4"}));
}

// The dialog's settings as a scan takes them: an alignment wider than the target's
// pointers (a profile written for a 64-bit game, used on a 32-bit one) is the pointer size.
TEST(AjustesDelDialogo, AlineacionYPrincipal) {
  const struct {
    int nAlineacion;
    int nBytesPuntero;
    int nEsperada;  // in force
  } casos[] = {{0, 8, 8}, {0, 4, 4}, {8, 4, 4}, {8, 8, 8}, {2, 4, 2}, {1, 8, 1}};
  for (const auto& caso : casos) {
    PerfilPunteros perfil;
    perfil.nAlineacion = caso.nAlineacion;
    const AjustesPunteros ajustes = AjustesDe(perfil, 0x1234, caso.nBytesPuntero, "");
    EXPECT_EQ(ajustes.Alineacion(), caso.nEsperada)
        << caso.nAlineacion << "/" << caso.nBytesPuntero;
    EXPECT_TRUE(ajustes.Validos());
  }
  PerfilPunteros perfil{7, 0x20, true, 0, true, 'f'};
  const AjustesPunteros ajustes = AjustesDe(perfil, 0x1234, 8, "juego.exe");
  EXPECT_EQ(ajustes.qwDestino, 0x1234u);
  EXPECT_EQ(ajustes.nProfundidad, 7);
  EXPECT_EQ(ajustes.qwMaxDesplazamiento, 0x20u);
  EXPECT_TRUE(ajustes.bNegativos);
  EXPECT_TRUE(ajustes.bSoloPrincipal);
  EXPECT_EQ(ajustes.strPrincipal, "juego.exe");
}
