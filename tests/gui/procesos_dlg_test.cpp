/*
 * Checks the process list dialog, both built directly and opened through the main window's
 * OnProceso, and what a choice does to the window. A test first puts a services object in place
 * through CInstalacionServicios, because the dialog fills its list from a snapshot as soon as it
 * is built. OnProceso returns only when the dialog ends, so a CRespuestaLista has to exist before
 * the call: its timer answers from inside the dialog's own event loop. What it recorded is read
 * afterwards and compared with the window's fields, labels and lists.
 */
#include "process/procesos_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "gui/entorno.h"
#include "process/lista_procesos.h"
#include "process/services_linux.h"
#include "process/sim_services.h"
#include "real/practica.h"
#include "resources/cadenas.h"
#include "search_modales.h"
#include "table/lista_direcciones_gui.h"

namespace {

// Services whose snapshot is a fixed list in a chosen order (not sorted by identifier).
class CInstantanea : public CServiciosProceso {
 public:
  explicit CInstantanea(std::vector<EntradaProceso> procesos) : m_Procesos(std::move(procesos)) {}
  // No process can be opened through these services, so they suit only tests that list processes
  // or cancel.
  std::unique_ptr<CProceso> OpenProcess(DWORD, BOOL, DWORD) override { return nullptr; }
  bool CreaInstantanea(std::vector<EntradaProceso>& procesos) override {
    procesos = m_Procesos;
    return true;
  }

 private:
  std::vector<EntradaProceso> m_Procesos;
};

// The identifiers are out of order, so a sorted list would fail the comparisons. 0xFFFB1C4D has
// its top bit set and must still print as eight unsigned hex digits. Explorer and EXPLORER differ
// only in case, and one entry has no name.
const std::vector<EntradaProceso> kProcesos = {
    {0x300, "zmpracti"}, {0x10, "Explorer"}, {0xFFFB1C4D, "WINOLDAP"}, {0x20, "EXPLORER"},
    {0x5, ""},           {0x400, "Point"},   {0x2, "KERNEL"},          {0x1, "bash"},
};

QStringList Lineas(const QListWidget* pLista) {
  QStringList lineas;
  for (int i = 0; i < pLista->count(); ++i) lineas << pLista->item(i)->text();
  return lineas;
}

// Answers the next process list that opens: keeps what it showed, then picks strLinea
// (none when empty) and ends the dialog as told. A dialog still open long after the answer
// is cancelled, so a fault cannot hang the test.
class CRespuestaLista {
 public:
  // Aceptar and Cancelar press buttons 1 and 2. DobleClic presses no button, so the double click
  // alone has to close the dialog.
  enum Accion { Aceptar, DobleClic, Cancelar };

  explicit CRespuestaLista(Accion accion, QString strLinea = {})
      : m_Accion(accion), m_strLinea(std::move(strLinea)) {
    m_Reloj.setInterval(10);
    // The lambda holds this, and the timer is a member, so the connection ends with the object.
    // The QTimer member also makes the class impossible to copy or move, which keeps that pointer
    // valid.
    QObject::connect(&m_Reloj, &QTimer::timeout, [this] { Responde(); });
    m_Reloj.start();
  }

  // Rises once for each dialog noticed. Tests assert that it is 1 before trusting the other
  // fields, which keep their defaults if no dialog opened.
  int m_nVistas = 0;
  QString m_strTitulo;
  QStringList m_Lineas;
  QStringList m_Botones;
  QWidget* m_pPadre = nullptr;
  bool m_bSeleccionPrevia = false;  // a line was selected before the answer
  bool m_bAtascado = false;

 private:
  // Runs on each tick. The first tick that finds a new dialog records and answers it; later ticks
  // that find the same dialog only count.
  void Responde() {
    auto* pDlg = qobject_cast<CProcesosDlg*>(QApplication::activeModalWidget());
    if (pDlg == nullptr) return;
    if (pDlg == m_pVisto) {
      // At one tick every 10 ms, the 101st tick after the answer rejects the dialog, roughly a
      // second later.
      if (++m_nEspera > 100) {
        m_bAtascado = true;
        pDlg->reject();
      }
      return;
    }
    // Set before the answer is given, so a tick that still finds this dialog open counts as
    // waiting and does not answer twice.
    m_pVisto = pDlg;
    ++m_nVistas;
    m_strTitulo = pDlg->windowTitle();
    m_pPadre = pDlg->parentWidget();
    QListWidget* pLista = Control<QListWidget>(pDlg, 1003);
    m_Lineas = Lineas(pLista);
    // Must be read before the code below selects a line, or it would report the answer's own
    // selection.
    m_bSeleccionPrevia = !pLista->selectedItems().isEmpty();
    for (int nId : {1, 2}) m_Botones << Control<QPushButton>(pDlg, nId)->text();

    QListWidgetItem* pLinea = nullptr;
    const QList<QListWidgetItem*> encontradas = pLista->findItems(m_strLinea, Qt::MatchExactly);
    // A text that matches no line leaves pLinea null, just as an empty one does; OK is then
    // pressed with nothing picked.
    if (!m_strLinea.isEmpty() && !encontradas.isEmpty()) pLinea = encontradas.first();
    if (m_Accion == DobleClic) {
      if (pLinea == nullptr) return;  // left to the time-out
      // The click point is taken from the line's rectangle in the viewport, so the line has to be
      // scrolled into view first.
      pLista->scrollToItem(pLinea);
      // What a mouse sends: press, release, double click, release.
      const QPoint punto = pLista->visualItemRect(pLinea).center();
      QTest::mouseClick(pLista->viewport(), Qt::LeftButton, {}, punto);
      QTest::mouseDClick(pLista->viewport(), Qt::LeftButton, {}, punto);
      QTest::mouseRelease(pLista->viewport(), Qt::LeftButton, {}, punto);
      return;
    }
    // The line is picked for Cancelar too, which lets a test show that cancelling ignores a
    // selected line.
    if (pLinea != nullptr) pLista->setCurrentItem(pLinea);
    Control<QPushButton>(pDlg, m_Accion == Aceptar ? 1 : 2)->click();
  }

  Accion m_Accion;
  QString m_strLinea;
  QTimer m_Reloj;
  // Only compared by address and never followed, since the dialog may already be gone.
  CProcesosDlg* m_pVisto = nullptr;
  int m_nEspera = 0;
};

class ListaPorIdioma : public EnCadaIdioma<> {};

TEST_P(ListaPorIdioma, LineasEnElOrdenDeLaInstantanea) {
  CPerfilPropio perfil;  // no profile: the default hidden names
  CInstantanea servicios(kProcesos);
  CInstalacionServicios instalacion(servicios);
  CZelmorinDlg ventana;
  CRespuestaLista respuesta(CRespuestaLista::Cancelar);
  ventana.OnProceso();

  ASSERT_EQ(respuesta.m_nVistas, 1);
  // The title depends on the language, while the button texts are expected to be the same in each
  // run.
  EXPECT_EQ(respuesta.m_strTitulo, Espanol() ? "Lista de Procesos" : "Process List");
  EXPECT_EQ(respuesta.m_Botones, (QStringList{"OK", "Cancel"}));
  EXPECT_EQ(respuesta.m_pPadre, &ventana);
  EXPECT_FALSE(respuesta.m_bSeleccionPrevia);
  // Explorer, Point and KERNEL hidden by Explorer, Point32 and KERNEL32; EXPLORER differs in
  // case; the nameless process is never listed.
  EXPECT_EQ(respuesta.m_Lineas, (QStringList{"00000300 zmpracti", "FFFB1C4D WINOLDAP",
                                             "00000020 EXPLORER", "00000001 bash"}));
}

INSTANTIATE_TEST_SUITE_P(Idiomas, ListaPorIdioma, ::testing::ValuesIn(kIdiomas), NombreIdioma);

// A missing file, key or section gives the default names, but an empty Procesos hides nothing:
// seven of the eight processes appear, all but the nameless one. With "EXPLORER zmpracti bas" two
// of those seven go. Explorer stays because case counts, and bash stays because the shorter bas
// does not hide it.
TEST(ListaDeProcesos, NombresOcultosDelPerfil) {
  const struct {
    const char* pszPerfil;  // null: no profile file
    QString strProcesos;
    QStringList lineas;
  } casos[] = {
      {nullptr,
       kProcesosOcultos,
       {"00000300 zmpracti", "FFFB1C4D WINOLDAP", "00000020 EXPLORER", "00000001 bash"}},
      {"[Configuracion]\nTiempo=100\n",
       kProcesosOcultos,
       {"00000300 zmpracti", "FFFB1C4D WINOLDAP", "00000020 EXPLORER", "00000001 bash"}},
      {"[Configuracion]\nProcesos=\n",
       "",
       {"00000300 zmpracti", "00000010 Explorer", "FFFB1C4D WINOLDAP", "00000020 EXPLORER",
        "00000400 Point", "00000002 KERNEL", "00000001 bash"}},
      {"[Configuracion]\nProcesos=EXPLORER zmpracti bas\n",
       "EXPLORER zmpracti bas",
       {"00000010 Explorer", "FFFB1C4D WINOLDAP", "00000400 Point", "00000002 KERNEL",
        "00000001 bash"}},
      {"[Otra]\nProcesos=\n",
       kProcesosOcultos,
       {"00000300 zmpracti", "FFFB1C4D WINOLDAP", "00000020 EXPLORER", "00000001 bash"}},
  };
  CInstantanea servicios(kProcesos);
  CInstalacionServicios instalacion(servicios);
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszPerfil ? caso.pszPerfil : "(no profile)");
    // A new profile for each case keeps one case's file from reaching the next. It is written
    // before the dialog is built, because the constructor reads the names.
    CPerfilPropio perfil;
    if (caso.pszPerfil != nullptr) ASSERT_TRUE(perfil.Escribe(caso.pszPerfil));
    CProcesosDlg dlg;
    EXPECT_EQ(dlg.m_strProcesos, caso.strProcesos);
    EXPECT_EQ(Lineas(dlg.m_ListaProcesos), caso.lineas);
  }
}

TEST(ListaDeProcesos, SinInstantaneaLaListaQuedaVacia) {
  CPerfilPropio perfil;
  CServiciosSimulados servicios;
  servicios.AnadeProceso(0x1, "bash");
  CInstalacionServicios instalacion(servicios);
  CProcesosDlg dlg;
  EXPECT_EQ(dlg.m_ListaProcesos->count(), 1);

  // Each filling starts from an empty list.
  servicios.AnadeProceso(0x2, "juego");
  dlg.RellenaLista();
  EXPECT_EQ(Lineas(dlg.m_ListaProcesos), (QStringList{"00000001 bash", "00000002 juego"}));
  // The two lines from the last filling must vanish when the snapshot fails, not stay as stale
  // choices.
  servicios.FallaInstantanea();
  dlg.RellenaLista();
  EXPECT_EQ(dlg.m_ListaProcesos->count(), 0);
}

// The main window after a process was chosen and a search and the table hold entries.
class ProcesoElegido : public ::testing::Test {
 protected:
  void SetUp() override { Prepara(); }
  void TearDown() override { m_pVentana.reset(); }

  // Also called in mid-test to get a fresh window with full lists. The services object stays the
  // same and is given the same entries again.
  void Prepara() {
    for (const EntradaProceso& proceso : kProcesos)
      m_Servicios.AnadeProceso(proceso.th32ProcessID, proceso.strNombre);
    m_Servicios.AnadeRegion(0x20, 0x00400000, 0x1000);
    m_pVentana = std::make_unique<CZelmorinDlg>();
    CZelmorinDlg& v = *m_pVentana;
    // The choice is set by hand, without the dialog, so number, name and label have to agree here.
    v.m_dwProceso = 0x20;
    v.m_strProceso = "EXPLORER";
    Control<QLabel>(&v, 1001)->setText("00000020 EXPLORER");
    // Each address goes into both the container and the visible list, which do not fill each
    // other.
    for (DWORD dw : {0x00400010u, 0x00400020u}) {
      ASSERT_TRUE(v.m_Encontradas.Anade(dw));
      v.m_ListaEncontradas->addItem(QString::number(dw, 16));
    }
    v.MuestraContador();
    v.m_Validas.AddTail(new CDireccion(0x00400010, '4', "Vidas", 0));
    v.m_Validas.AddTail(new CDireccion(0x00400020, '2', "Oro", 0));
    // AddTail alone adds no rows to the table widget; this call builds them from m_Validas.
    v.ActualizaValidas();
  }

  // Both lists and their controls as SetUp left them.
  void EsperaSinCambios() const {
    const CZelmorinDlg& v = *m_pVentana;
    EXPECT_EQ(v.m_dwProceso, 0x20u);
    EXPECT_EQ(v.m_strProceso, "EXPLORER");
    EXPECT_EQ(Control<QLabel>(&v, 1001)->text(), "00000020 EXPLORER");
    EXPECT_EQ(v.m_Encontradas.GetCuenta(), 2u);
    EXPECT_EQ(v.m_ListaEncontradas->count(), 2);
    EXPECT_EQ(Control<QLabel>(&v, 1025)->text(), "Addresses : 2");
    EXPECT_EQ(v.m_Validas.GetCount(), 2);
    EXPECT_EQ(v.m_ListaValidas->topLevelItemCount(), 2);
  }

  // The chosen line shown and both lists emptied.
  void EsperaElegido(DWORD dwProceso, const QString& strNombre, const QString& strLinea) const {
    const CZelmorinDlg& v = *m_pVentana;
    EXPECT_EQ(v.m_dwProceso, dwProceso);
    EXPECT_EQ(v.m_strProceso, strNombre);
    EXPECT_EQ(Control<QLabel>(&v, 1001)->text(), strLinea);
    // Containers and widgets are checked separately, since one could be emptied while the other
    // still showed old entries.
    EXPECT_EQ(v.m_Encontradas.GetCuenta(), 0u);
    EXPECT_EQ(v.m_ListaEncontradas->count(), 0);
    EXPECT_EQ(Control<QLabel>(&v, 1025)->text(), "Addresses : 0");
    EXPECT_EQ(v.m_Validas.GetCount(), 0);
    EXPECT_EQ(v.m_ListaValidas->topLevelItemCount(), 0);
  }

  // Members are destroyed in reverse order, so the window goes first, then the installation, then
  // the services it refers to.
  CPerfilPropio m_Perfil;
  CServiciosSimulados m_Servicios;
  CInstalacionServicios m_Instalacion{m_Servicios};
  std::unique_ptr<CZelmorinDlg> m_pVentana;
};

TEST_F(ProcesoElegido, AceptarYDobleClicEligenLaLinea) {
  const struct {
    CRespuestaLista::Accion accion;
    const char* pszLinea;
    DWORD dwProceso;
    const char* pszNombre;
  } casos[] = {
      {CRespuestaLista::Aceptar, "FFFB1C4D WINOLDAP", 0xFFFB1C4D, "WINOLDAP"},
      {CRespuestaLista::DobleClic, "00000300 zmpracti", 0x300, "zmpracti"},
      {CRespuestaLista::Aceptar, "00000020 EXPLORER", 0x20, "EXPLORER"},  // the same again
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszLinea);
    // The previous case emptied both lists, so they must be filled again or the checks for empty
    // lists would prove nothing.
    Prepara();
    m_pVentana->show();
    CRespuestaLista respuesta(caso.accion, caso.pszLinea);
    m_pVentana->OnProceso();
    ASSERT_EQ(respuesta.m_nVistas, 1);
    EXPECT_FALSE(respuesta.m_bAtascado);
    EsperaElegido(caso.dwProceso, caso.pszNombre, caso.pszLinea);
  }
}

// The window is not prepared again between cases: each one must leave it untouched for the next.
TEST_F(ProcesoElegido, CancelarOAceptarSinLineaNoCambianNada) {
  const struct {
    CRespuestaLista::Accion accion;
    const char* pszLinea;
  } casos[] = {
      {CRespuestaLista::Cancelar, "FFFB1C4D WINOLDAP"},
      {CRespuestaLista::Cancelar, ""},
      {CRespuestaLista::Aceptar, ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.accion == CRespuestaLista::Cancelar ? "Cancel " : "OK ") +
                 caso.pszLinea);
    CRespuestaLista respuesta(caso.accion, caso.pszLinea);
    m_pVentana->OnProceso();
    ASSERT_EQ(respuesta.m_nVistas, 1);
    // Shows that OK with no line picked really closes the dialog and does not leave it to the
    // time-out.
    EXPECT_FALSE(respuesta.m_bAtascado);
    EsperaSinCambios();
  }
}

TEST(ListaDeProcesos, ElObjetivoDePracticaSeElige) {
  CPerfilPropio perfil;  // default hidden names
  CPractica practica;
  const QString strLinea = QString::fromStdString(FormateaProceso(practica.Pid(), "zmpracti"));
  CZelmorinDlg ventana;
  CRespuestaLista respuesta(CRespuestaLista::Aceptar, strLinea);
  ventana.OnProceso();
  ASSERT_EQ(respuesta.m_nVistas, 1);
  EXPECT_TRUE(respuesta.m_Lineas.contains(strLinea)) << respuesta.m_Lineas.join('\n').toStdString();
  // The running processes vary from machine to machine, so each line is checked by rule: it parses
  // back, has a name and is not hidden.
  for (const QString& strOtra : respuesta.m_Lineas) {
    DWORD dwProceso = 0;
    std::string strNombre;
    ASSERT_TRUE(InterpretaLinea(strOtra.toStdString(), dwProceso, strNombre));
    EXPECT_FALSE(strNombre.empty());
    EXPECT_FALSE(ProcesoOculto(strNombre, kProcesosOcultos)) << strNombre;
  }
  EXPECT_EQ(ventana.m_dwProceso, practica.Pid());
  EXPECT_EQ(ventana.m_strProceso, "zmpracti");
  // The process itself is remembered, not just its number.
  EXPECT_NE(ServiciosLinux().InicioRecordado(practica.Pid()), 0u);
  // The system can reuse a process number, so the remembered start value is what tells this
  // process from a later one with the same number.
  EXPECT_EQ(ServiciosLinux().InicioRecordado(practica.Pid()), InicioDeProceso(practica.Pid()));
  // Removes the remembered entry so that it does not outlast this test.
  ServiciosLinux().OlvidaProceso(practica.Pid());
  EXPECT_EQ(Control<QLabel>(&ventana, 1001)->text(), strLinea);
}

}  // namespace
