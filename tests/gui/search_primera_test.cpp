#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTest>
#include <array>
#include <new>
#include <vector>

#include "search/busqueda_gui.h"
#include "search_modales.h"

namespace {

using Primera = BusquedaSimulada;

// 49 candidates are listed in address order; 50 bring the warning, an empty list and the
// count in the label. The process is opened with 0x430 and closed again.
TEST_F(Primera, ListaOAvisaSegunElMaximo) {
  for (int nCuenta : {49, 50}) {
    SCOPED_TRACE(nCuenta);
    std::vector<DWORD> plantadas;
    for (int i = 0; i < nCuenta; ++i) plantadas.push_back(kBase + 0x1B0 + 0x101 * DWORD(i));
    Planta(plantadas, 0x11223344);

    const QStringList vistas =
        Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"11223344", 2, 1}), CGuion::Acepta()});

    EXPECT_EQ(m_Sim.GetUltimoAcceso(), 0x430u);
    EXPECT_EQ(m_Sim.GetHandlesAbiertos(), 0);
    EXPECT_EQ(Candidatos(), plantadas);
    EXPECT_EQ(Etiqueta(), QStringLiteral("Addresses : %1").arg(nCuenta));
    EXPECT_EQ(Dlg().m_Progreso->value(), 100);
    if (nCuenta < 50) {
      EXPECT_EQ(vistas, QStringList{kDato});
      ASSERT_EQ(Lista().size(), nCuenta);
      EXPECT_EQ(Lista().front(), "004001B0");
      EXPECT_EQ(Lista()[1], "004002B1");  // unaligned addresses are found
    } else {
      EXPECT_EQ(vistas, QStringList({kDato, kDemasiadas}));
      EXPECT_TRUE(Lista().isEmpty());
    }
    EXPECT_EQ(Dlg().m_cTipo, '4');
    EXPECT_EQ(Dlg().m_nTamano, 4);
    EXPECT_EQ(Dlg().m_bInvertir, FALSE);
  }
}

// With "Reverse Bytes" the bytes are searched in reverse order; the window keeps the value
// as typed.
TEST_F(Primera, InvertidoBuscaLosBytesAlReves) {
  m_Sim.Escribe(kPid, kBase + 0x40, {0x12, 0x34, 0x56, 0x78});
  m_Sim.Escribe(kPid, kBase + 0x80, {0x78, 0x56, 0x34, 0x12});

  const QStringList vistas =
      Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"12345678", 2, 1, 1})});

  EXPECT_EQ(vistas, QStringList{kDato});
  EXPECT_EQ(Lista(), QStringList{"00400040"});
  EXPECT_EQ(Dlg().m_bInvertir, TRUE);
  EXPECT_EQ(
      (std::array<BYTE, 4>{Dlg().m_Valor[0], Dlg().m_Valor[1], Dlg().m_Valor[2], Dlg().m_Valor[3]}),
      (std::array<BYTE, 4>{0x78, 0x56, 0x34, 0x12}));
}

// Cancelling the value dialog changes nothing at all.
TEST_F(Primera, CancelarConservaLoAnterior) {
  Planta({kBase + 8, kBase + 0x20}, 77);
  Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2})});
  ASSERT_EQ(Lista(), QStringList({"00400008", "00400020"}));
  Dlg().m_Progreso->setValue(37);
  m_Sim.ReiniciaContadores();

  const QStringList vistas =
      Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"5", 0, 0, 1, false})});

  EXPECT_EQ(vistas, QStringList{kDato});
  EXPECT_EQ(m_Sim.GetContadores().nAperturas, 0);
  EXPECT_EQ(Lista(), QStringList({"00400008", "00400020"}));
  EXPECT_EQ(Candidatos(), (std::vector<DWORD>{kBase + 8, kBase + 0x20}));
  EXPECT_EQ(Etiqueta(), "Addresses : 2");
  EXPECT_EQ(Dlg().m_Progreso->value(), 37);
  EXPECT_EQ(Dlg().m_cTipo, '4');
  EXPECT_EQ(Dlg().m_bInvertir, FALSE);
  EXPECT_EQ(Dlg().m_Valor[0], 77);
}

// A process that cannot be opened (none chosen, or refused): "Error OpenProcess" after the
// dialog; the earlier candidates are gone and the progress bar stays as it was.
TEST_F(Primera, ErrorAlAbrirElProceso) {
  for (bool bNinguno : {true, false}) {
    SCOPED_TRACE(bNinguno);
    Planta({kBase + 8}, 77);
    Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2})});
    ASSERT_EQ(Lista(), QStringList{"00400008"});
    Dlg().m_Progreso->setValue(37);
    if (bNinguno) {
      Dlg().m_dwProceso = 0;
    } else {
      m_Sim.DeniegaAcceso(kPid);
    }

    const QStringList vistas =
        Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"5", 0}), CGuion::Acepta()});

    EXPECT_EQ(vistas, QStringList({kDato, "Error|Error OpenProcess"}));
    EXPECT_TRUE(Candidatos().empty());
    EXPECT_TRUE(Lista().isEmpty());
    EXPECT_EQ(Etiqueta(), "Addresses : 0");
    EXPECT_EQ(Dlg().m_Progreso->value(), 37);
    EXPECT_EQ(Dlg().m_cTipo, '1');  // taken from the dialog before the open
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    Dlg().m_dwProceso = kPid;
    m_Sim.AnadeProceso(kPid, "juego");  // a fresh process, open again
    m_Sim.AnadeRegion(kPid, kBase, 0x20000);
  }
}

// Records what a widget paints: the text of a label or the value of a progress bar.
class CPintadas : public QObject {
 public:
  explicit CPintadas(QWidget* pControl) : m_pControl(pControl) {
    pControl->installEventFilter(this);
  }
  ~CPintadas() override { m_pControl->removeEventFilter(this); }
  // Each different value once, in the order first painted.
  QStringList m_Valores;

 protected:
  bool eventFilter(QObject* pObjeto, QEvent* pEvento) override {
    if (pObjeto == m_pControl && pEvento->type() == QEvent::Paint) {
      QString strValor;
      if (auto* pEtiqueta = qobject_cast<QLabel*>(m_pControl)) strValor = pEtiqueta->text();
      if (auto* pBarra = qobject_cast<QProgressBar*>(m_pControl))
        strValor = QString::number(pBarra->value());
      if (!m_Valores.contains(strValor)) m_Valores << strValor;
    }
    return false;
  }

 private:
  QWidget* m_pControl;
};

// The count label and the progress bar are painted once per region while the scan runs,
// without returning to the event loop.
TEST_F(Primera, LaEtiquetaCreceDuranteLaBusqueda) {
  m_Sim.AnadeRegion(kPid, 0x20000000, 0x1000);
  m_Sim.AnadeRegion(kPid, 0x60000000, 0x1000);
  Planta({kBase + 4, kBase + 0x10}, 5);
  Planta({0x20000000, 0x20000100, 0x20000200}, 5);
  Planta({0x60000010}, 5);
  Dlg().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg()));
  CGuion guion({CGuion::Dato({"5", 2})});
  QTest::qWait(50);  // the window's first paint is done
  CPintadas etiqueta(Control<QLabel>(&Dlg(), 1025));
  CPintadas barra(Dlg().m_Progreso);

  Dlg().OnPrimera();

  etiqueta.m_Valores.removeAll("Addresses : 0");  // painted before the scan, if at all
  const QStringList esperadas = {"Addresses : 2", "Addresses : 5", "Addresses : 6"};
  EXPECT_EQ(etiqueta.m_Valores, esperadas) << etiqueta.m_Valores.join(',').toStdString();
  EXPECT_TRUE(barra.m_Valores.contains("12")) << barra.m_Valores.join(' ').toStdString();
  EXPECT_EQ(Lista().size(), 6);
  Dlg().hide();
}

// When memory for candidates runs out the user is told where the search stopped; the
// candidates found before that place are kept and listed.
TEST_F(Primera, SinMemoriaConservaLoEncontrado) {
  std::vector<DWORD> plantadas;
  for (DWORD i = 0; i < 30; ++i) plantadas.push_back(kBase + 0x100 * i);
  Planta(plantadas, 9);
  g_nPresupuestoCandidatos = 10 * sizeof(DWORD);

  const QStringList vistas =
      Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"9", 2}), CGuion::Acepta()});
  g_nPresupuestoCandidatos = 0;

  const std::vector<DWORD> candidatos = Candidatos();
  ASSERT_FALSE(candidatos.empty());
  ASSERT_LT(candidatos.size(), plantadas.size());
  EXPECT_EQ(candidatos, std::vector<DWORD>(plantadas.begin(),
                                           plantadas.begin() + std::ptrdiff_t(candidatos.size())));
  ASSERT_EQ(vistas.size(), 2);
  EXPECT_TRUE(vistas[1].startsWith(
      "Warning|Not enough memory for every found address. The search stopped at "))
      << vistas[1].toStdString();
  const QString strParada = vistas[1].section(QStringLiteral("stopped at "), 1).left(8);
  bool bOk = false;
  const DWORD dwParada = strParada.toUInt(&bOk, 16);
  EXPECT_TRUE(bOk);
  EXPECT_GT(dwParada, candidatos.back());
  EXPECT_LE(dwParada, plantadas[candidatos.size()]);
  EXPECT_EQ(Lista().size(), qsizetype(candidatos.size()));
  EXPECT_EQ(Etiqueta(), QStringLiteral("Addresses : %1").arg(candidatos.size()));
}

// Memory running out outside the candidates (here inside the process services) gives the
// same message and keeps what lies before the stop.
TEST_F(Primera, SinMemoriaEnOtraAsignacion) {
  Planta({kBase + 8}, 9);
  m_Cerrados.m_AlConsultar = [](DWORD) { throw std::bad_alloc(); };

  const QStringList vistas =
      Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"9", 2}), CGuion::Acepta()});
  m_Cerrados.m_AlConsultar = nullptr;

  ASSERT_EQ(vistas.size(), 2);
  EXPECT_TRUE(vistas[1].startsWith(
      "Warning|Not enough memory for every found address. The search stopped at 00400000"))
      << vistas[1].toStdString();
  EXPECT_TRUE(Candidatos().empty());
  EXPECT_EQ(Etiqueta(), "Addresses : 0");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
