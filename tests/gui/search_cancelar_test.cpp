// A search runs while the window answers: Esc or Cancel stop it, commands wait, a target
// that ended is reported; the last next searches are taken back with Undo.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "search/busqueda_gui.h"
#include "search_modales.h"

namespace {

constexpr int kIdCancelar = 1061;
constexpr int kIdDeshacer = 1060;
const QString kCanceladaSiguiente =
    QStringLiteral("Warning|The search was cancelled. The addresses are those before it.");
const QString kCanceladaPrimera =
    QStringLiteral("Warning|The search was cancelled. No addresses are kept.");
const QString kTerminado = QStringLiteral(
    "Warning|The process has ended. The addresses are those before this search; nothing was "
    "narrowed.");
const QString kNadaQueDeshacer = QStringLiteral("Warning|There is no search to undo.");

class Cancelar : public BusquedaSimulada {
 protected:
  // Reads wait until the search is cancelled (at most 10 s), so it lasts until then.
  void LecturasEsperan() {
    m_Cerrados.m_AlLeer = [this] {
      const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!Dlg().m_bCancelar.load() && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
  }
  // Once the Cancel button shows, f runs (from the window's event loop).
  void AlVerCancelar(std::function<void(QPushButton*)> f) {
    m_Vigia.setInterval(5);
    m_Vigia.disconnect();
    QObject::connect(&m_Vigia, &QTimer::timeout, [this, f] {
      auto* pBoton = Dlg().findChild<QPushButton*>(QString::number(kIdCancelar));
      if (pBoton == nullptr || !pBoton->isVisible()) return;
      m_Vigia.stop();
      m_bBotonesApagados = !Control<QPushButton>(&Dlg(), 1004)->isEnabled() &&
                           !Control<QPushButton>(&Dlg(), 1005)->isEnabled();
      m_eOrden = Dlg().EjecutaComando(1000);
      f(pBoton);
    });
    m_Vigia.start();
  }

  QTimer m_Vigia;
  bool m_bBotonesApagados = false;
  RespuestaComando m_eOrden = RespuestaComando::Ejecutada;
};

// Esc during a next search, or the Cancel button: the candidates, the list and the label
// are those before it, the value typed before too; meanwhile commands were refused.
TEST_F(Cancelar, SiguienteCanceladaDejaLasDeAntes) {
  for (bool bEsc : {true, false}) {
    SCOPED_TRACE(bEsc ? "Esc" : "Cancel");
    Planta({kBase + 8, kBase + 0x20, kBase + 0x400}, 77);
    Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2})});
    m_Sim.EscribeDato(kPid, kBase + 8, std::int32_t{78});
    Dlg().show();
    LecturasEsperan();
    AlVerCancelar([this, bEsc](QPushButton* pBoton) {
      if (bEsc)
        QTest::keyClick(&Dlg(), Qt::Key_Escape);
      else
        pBoton->click();
    });
    const QStringList vistas =
        Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"78"}), CGuion::Acepta()});
    m_Cerrados.m_AlLeer = nullptr;
    EXPECT_EQ(vistas, (QStringList{kDato, kCanceladaSiguiente}));
    EXPECT_TRUE(m_bBotonesApagados);
    EXPECT_EQ(m_eOrden, RespuestaComando::Ocupada);
    EXPECT_EQ(Candidatos(), (std::vector<DWORD>{kBase + 8, kBase + 0x20, kBase + 0x400}));
    EXPECT_EQ(Lista(), QStringList({"00400008", "00400020", "00400400"}));
    EXPECT_EQ(Etiqueta(), "Addresses : 3");
    EXPECT_EQ(Dlg().m_Valor[0], 77);
    EXPECT_TRUE(Control<QPushButton>(&Dlg(), 1005)->isEnabled());
    EXPECT_FALSE(Dlg().findChild<QPushButton*>(QString::number(kIdCancelar))->isVisible());
    EXPECT_TRUE(Dlg().isVisible());  // Esc stopped the search, not the window
    EXPECT_FALSE(Dlg().BuscaEnCurso());
    // Nothing to take back: the cancelled search left no level.
    EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnDeshacer, {CGuion::Acepta()}),
              QStringList{kNadaQueDeshacer});
  }
  Dlg().hide();
}

// The window made larger while a search runs: the Cancel button stays beside the bar at its
// new place, and the bar ends the search as wide as the larger window makes it.
TEST_F(Cancelar, LaVentanaCreceDuranteLaBusqueda) {
  Planta({kBase + 8}, 77);
  Dlg().show();
  const QSize base = Dlg().size();
  const QRect barraAntes = Dlg().m_Progreso->geometry();
  LecturasEsperan();
  QRect barra, boton;
  AlVerCancelar([&](QPushButton* pBoton) {
    Dlg().resize(base + QSize(300, 200));
    QTimer::singleShot(300, pBoton, [&, pBoton] {
      barra = Dlg().m_Progreso->geometry();
      boton = pBoton->geometry();
      pBoton->click();
    });
  });
  Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2}), CGuion::Acepta()});
  m_Cerrados.m_AlLeer = nullptr;
  ASSERT_EQ(Dlg().size(), base + QSize(300, 200));
  EXPECT_FALSE(barra.intersects(boton));
  EXPECT_EQ(boton.right(), barraAntes.right() + 300);
  EXPECT_EQ(barra.left(), barraAntes.left());
  EXPECT_GT(barra.width(), barraAntes.width());
  EXPECT_GE(boton.top(), Dlg().m_ListaEncontradas->geometry().bottom());
  EXPECT_EQ(Dlg().m_Progreso->geometry(), barraAntes.adjusted(0, 200, 300, 200));
  Dlg().hide();
}

TEST_F(Cancelar, PrimeraCanceladaNoDejaNada) {
  Planta({kBase + 8, kBase + 0x20}, 77);
  Dlg().show();
  LecturasEsperan();
  AlVerCancelar([](QPushButton* pBoton) { pBoton->click(); });
  const QStringList vistas =
      Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2}), CGuion::Acepta()});
  m_Cerrados.m_AlLeer = nullptr;
  EXPECT_EQ(vistas, (QStringList{kDato, kCanceladaPrimera}));
  EXPECT_TRUE(Candidatos().empty());
  EXPECT_TRUE(Lista().isEmpty());
  EXPECT_EQ(Etiqueta(), "Addresses : 0");
  Dlg().hide();
}

// The target ended before Next, or while it ran: said so, the candidates kept and shown.
TEST_F(Cancelar, ProcesoTerminado) {
  for (bool bDurante : {false, true}) {
    SCOPED_TRACE(bDurante ? "during the search" : "before it");
    m_Sim.AnadeProceso(kPid, "juego");
    m_Sim.AnadeRegion(kPid, kBase, 0x20000);
    Planta({kBase + 8, kBase + 0x20}, 77);
    Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2})});
    if (bDurante)
      m_Cerrados.m_AlLeer = [this] { m_Sim.Termina(kPid); };
    else
      m_Sim.Desaparece(kPid);
    const QStringList vistas =
        Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"5"}), CGuion::Acepta()});
    m_Cerrados.m_AlLeer = nullptr;
    EXPECT_EQ(vistas, (QStringList{kDato, kTerminado}));
    EXPECT_EQ(Candidatos(), (std::vector<DWORD>{kBase + 8, kBase + 0x20}));
    EXPECT_EQ(Lista(), QStringList({"00400008", "00400020"}));
    EXPECT_EQ(Etiqueta(), "Addresses : 2");
    EXPECT_EQ(Dlg().m_Valor[0], 77);
  }
}

// A close asked for during a search stops it and then ends the window, with no message
// about the cancel; during a first or a next search.
TEST_F(Cancelar, CerrarDuranteLaBusquedaCierraLaVentana) {
  for (bool bSiguiente : {false, true}) {
    SCOPED_TRACE(bSiguiente ? "Next" : "First");
    m_pDlg = std::make_unique<CZelmorinDlg>();
    m_pDlg->m_dwProceso = kPid;
    m_pDlg->m_strProceso = QStringLiteral("juego");
    m_pDlg->m_nModoBusqueda = 1;
    Planta({kBase + 8, kBase + 0x20}, 77);
    if (bSiguiente) Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2})});
    Dlg().show();
    LecturasEsperan();
    AlVerCancelar([this](QPushButton*) { Dlg().close(); });
    const QStringList vistas =
        Ejecuta(bSiguiente ? &CZelmorinDlg::OnSiguientes : &CZelmorinDlg::OnPrimera,
                {CGuion::Dato({"77", 2}), CGuion::Acepta()});
    m_Cerrados.m_AlLeer = nullptr;
    EXPECT_EQ(vistas, QStringList{kDato});
    EXPECT_FALSE(Dlg().isVisible());
    EXPECT_EQ(Dlg().result(), QDialog::Rejected);
    EXPECT_FALSE(Dlg().BuscaEnCurso());
    EXPECT_FALSE(Dlg().TemporizadorActivo(104));  // the window ended as a close ends it
  }
}

// The target ended during a first search: said so, and no address is kept (some were found
// before its end).
TEST_F(Cancelar, PrimeraConProcesoTerminado) {
  m_Sim.AnadeRegion(kPid, 0x01000000, 0x20000);
  Planta({kBase + 8, kBase + 0x20}, 77);
  // The first read finds both values; the target ends before the second.
  m_Cerrados.m_AlLeer = [this, nLecturas = 0]() mutable {
    if (++nLecturas == 2) m_Sim.Termina(kPid);
  };
  const QStringList vistas =
      Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2}), CGuion::Acepta()});
  m_Cerrados.m_AlLeer = nullptr;
  EXPECT_EQ(vistas, (QStringList{kDato, QStringLiteral("Warning|The process has ended. No "
                                                       "addresses are kept.")}));
  EXPECT_TRUE(Candidatos().empty());
  EXPECT_TRUE(Lista().isEmpty());
  EXPECT_EQ(Etiqueta(), "Addresses : 0");
}

// An unknown start whose copy passes the budget is refused with what it needs and what
// there is; nothing is kept and the window is as a cancel leaves it.
TEST_F(Cancelar, DesconocidaQueNoCabe) {
  m_Sim.SetVista(kPid, Vista::Bits64);
  m_Sim.AnadeRegion(kPid, 0x10000000, 0x500000);
  Planta({kBase + 8}, 77);
  Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2})});
  ASSERT_EQ(Candidatos().size(), 1u);
  g_nPresupuestoCandidatos = 1024 * 1024;
  const QStringList vistas =
      Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"?", 2}), CGuion::Acepta()});
  g_nPresupuestoCandidatos = 0;
  ASSERT_EQ(vistas.size(), 2);
  const QRegularExpression patron(QStringLiteral(
      "^Warning\\|An unknown start value would copy (\\d+) MiB of this process's memory, but "
      "the searches may take 1 MiB\\. Nothing was searched; no addresses are kept\\.$"));
  const QRegularExpressionMatch encaje = patron.match(vistas[1]);
  ASSERT_TRUE(encaje.hasMatch()) << vistas[1].toStdString();
  EXPECT_GE(encaje.captured(1).toInt(), 5);
  EXPECT_TRUE(Candidatos().empty());
  EXPECT_TRUE(Lista().isEmpty());
  EXPECT_EQ(Etiqueta(), "Addresses : 0");
  EXPECT_EQ(Dlg().m_Progreso->value(), 0);
  EXPECT_TRUE(Control<QPushButton>(&Dlg(), 1004)->isEnabled());
}

// Undo takes the next searches back one at a time, by command, Ctrl+Z and the found list's
// context menu; the list and the label follow; a first search starts a new history.
TEST_F(Cancelar, DeshacerVuelveAtras) {
  Planta({kBase + 8, kBase + 0x20, kBase + 0x400}, 77);
  Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2})});
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnDeshacer, {CGuion::Acepta()}), QStringList{kNadaQueDeshacer});
  m_Sim.EscribeDato(kPid, kBase + 8, std::int32_t{78});
  m_Sim.EscribeDato(kPid, kBase + 0x20, std::int32_t{78});
  Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"78"})});
  m_Sim.EscribeDato(kPid, kBase + 8, std::int32_t{79});
  Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"79"})});
  ASSERT_EQ(Lista(), QStringList{"00400008"});
  ASSERT_EQ(Dlg().m_Historial.GetNiveles(), 2u);

  Dlg().show();
  Dlg().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg()));
  QTest::keyClick(&Dlg(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Lista(), QStringList({"00400008", "00400020"}));
  EXPECT_EQ(Etiqueta(), "Addresses : 2");
  EXPECT_EQ(Dlg().m_Valor[0], 78);

  // The context menu of the found list.
  QTimer::singleShot(50, [] {
    if (auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      ASSERT_FALSE(pMenu->actions().isEmpty());
      EXPECT_TRUE(pMenu->actions().front()->isEnabled());
      pMenu->setActiveAction(pMenu->actions().front());
      QTest::keyClick(pMenu, Qt::Key_Return);
    }
  });
  QListWidget* pLista = Dlg().m_ListaEncontradas;
  emit pLista->customContextMenuRequested(QPoint(5, 5));
  EXPECT_EQ(Lista(), QStringList({"00400008", "00400020", "00400400"}));
  EXPECT_EQ(Etiqueta(), "Addresses : 3");
  EXPECT_EQ(Dlg().m_Valor[0], 77);

  // The undone candidates narrow again as they did.
  Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"79"})});
  EXPECT_EQ(Lista(), QStringList{"00400008"});
  EXPECT_EQ(Dlg().EjecutaComando(kIdDeshacer), RespuestaComando::Ejecutada);
  EXPECT_EQ(Lista(), QStringList({"00400008", "00400020", "00400400"}));

  Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"79"})});
  Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"78", 2})});
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnDeshacer, {CGuion::Acepta()}), QStringList{kNadaQueDeshacer});
  Dlg().hide();
}

// With memory short the oldest levels go first and the window says how many are left.
TEST_F(Cancelar, DeshacerConPocaMemoria) {
  std::vector<DWORD> direcciones;
  for (DWORD i = 0; i < 4000; ++i) direcciones.push_back(kBase + 16 * i);
  Planta(direcciones, 5);
  Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"5", 2}), CGuion::Acepta()});
  // A next search leaves the store in the size it keeps from then on.
  Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"5"}), CGuion::Acepta()});
  const std::size_t nStore = Dlg().m_Encontradas.GetBytes();
  CEncontradas copia;
  ASSERT_TRUE(copia.Duplica(Dlg().m_Encontradas));
  const std::size_t nNivel = copia.GetBytes();  // a level is the store in its own form
  ASSERT_LE(nNivel, nStore);
  // Room for the candidates, as much again for the copy a next search keeps, and one level
  // and a half beside them: two levels once the copy has become one.
  g_nPresupuestoCandidatos = 2 * nStore + nNivel + nNivel / 2;
  QStringList vistas;
  for (int n = 0; n < 4; ++n)
    vistas += Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"5"}), CGuion::Acepta()});
  g_nPresupuestoCandidatos = 0;
  const std::size_t nNiveles = Dlg().m_Historial.GetNiveles();
  EXPECT_EQ(nNiveles, 2u);
  EXPECT_TRUE(vistas.contains(
      QStringLiteral(
          "Warning|Memory is short: the oldest searches can no longer be undone. %1 can be undone "
          "now.")
          .arg(nNiveles)))
      << vistas.join('\n').toStdString();
  for (std::size_t n = 0; n < nNiveles; ++n)
    EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnDeshacer, {CGuion::Acepta()}), QStringList{kDemasiadas});
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnDeshacer, {CGuion::Acepta()}), QStringList{kNadaQueDeshacer});
  EXPECT_EQ(Dlg().m_Encontradas.GetCuenta(), 4000u);

  // A Next without room even for the copy filtering in place needs keeps no level (an
  // empty one would bring back no addresses), and the older ones go to make room.
  Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"5"}), CGuion::Acepta()});
  ASSERT_EQ(Dlg().m_Historial.GetNiveles(), 1u);
  g_nPresupuestoCandidatos = 1;
  Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"5"}), CGuion::Acepta()});
  g_nPresupuestoCandidatos = 0;
  EXPECT_EQ(Dlg().m_Encontradas.GetCuenta(), 4000u);
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnDeshacer, {CGuion::Acepta()}), QStringList{kNadaQueDeshacer});
}

}  // namespace
