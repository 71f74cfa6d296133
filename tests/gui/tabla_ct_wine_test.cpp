// A .CT table for a 64-bit Windows program under Wine, for real: Wine's own minesweeper
// runs on an X server of the test's own, its flag counter is found in its data by reading
// its memory while the test right-clicks squares, and a table naming it as
// "winemine.exe"+offset (and as WINEMINE.EXE+offset: Windows names match in either case)
// opens as module-relative rows that show the counter, edit it and follow the game.
// Skipped where Wine (Debian's wine64) or Xvfb is missing.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/forma_direccion.h"
#include "process/modulos.h"
#include "process/objetivo.h"
#include "process/services_linux.h"
#include "search_modales.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"

// Xlib last: its macros clash with the names above.
#include "gui/servidor_x.h"
// clang-format off
#include <X11/extensions/XTest.h>
// clang-format on

namespace {

constexpr int kPeriodo = 20;  // ms, for both timers

// Wine's 64-bit loader and server as Debian's wine64 installs them, or from the PATH.
QString ProgramaDeWine(const char* pszNombre) {
  const QString strDebian = QStringLiteral("/usr/lib/wine/") + QLatin1String(pszNombre);
  if (QFile::exists(strDebian)) return strDebian;
  return QStandardPaths::findExecutable(QLatin1String(pszNombre));
}

// The minesweeper under Wine in a prefix of its own, ended with its Wine server.
class CBuscaminas {
 public:
  CBuscaminas(const QString& strWine, const std::string& strPantalla) {
    m_Entorno = QProcessEnvironment::systemEnvironment();
    m_Entorno.insert("DISPLAY", QString::fromStdString(strPantalla));
    m_Entorno.insert("WINEPREFIX", Prefijo());
    m_Entorno.insert("WINEDEBUG", "-all");
    m_Entorno.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");  // no installer windows
    m_Entorno.insert("LANG", "C");
    m_Entorno.remove("LC_ALL");
    m_Entorno.remove("LD_PRELOAD");
    m_Wine.setProcessEnvironment(m_Entorno);
    m_Wine.setProcessChannelMode(QProcess::MergedChannels);
    m_Wine.start(strWine, {QStringLiteral("winemine")});
  }
  CBuscaminas(const CBuscaminas&) = delete;
  CBuscaminas& operator=(const CBuscaminas&) = delete;
  ~CBuscaminas() {
    const QString strServidor = ProgramaDeWine("wineserver64").isEmpty()
                                    ? ProgramaDeWine("wineserver")
                                    : ProgramaDeWine("wineserver64");
    if (!strServidor.isEmpty()) {
      QProcess fin;
      fin.setProcessEnvironment(m_Entorno);
      fin.start(strServidor, {QStringLiteral("-k")});
      fin.waitForFinished(15000);
    }
    if (m_Wine.state() != QProcess::NotRunning) {
      m_Wine.kill();
      m_Wine.waitForFinished(5000);
    }
  }

  QString Prefijo() const { return m_Carpeta.filePath(QStringLiteral("prefijo")); }

  // The process of winemine.exe of this prefix; 0 while there is none.
  DWORD Pid() const {
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    const QByteArray prefijo = "WINEPREFIX=" + Prefijo().toLocal8Bit();
    while (it.hasNext()) {
      const QString strCarpeta = it.next();
      bool bNumero = false;
      const DWORD dwPid = it.fileName().toUInt(&bNumero);
      if (!bNumero) continue;
      QFile comm(strCarpeta + QStringLiteral("/comm"));
      if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "winemine.exe") continue;
      QFile entorno(strCarpeta + QStringLiteral("/environ"));
      if (entorno.open(QIODevice::ReadOnly) && entorno.readAll().split('\0').contains(prefijo))
        return dwPid;
    }
    return 0;
  }

  QString Salida() { return QString::fromLocal8Bit(m_Wine.readAll()); }

 private:
  QTemporaryDir m_Carpeta;
  QProcessEnvironment m_Entorno;
  QProcess m_Wine;
};

// A right click at a point of the window, as the player's.
void ClicDerecho(Display* pPantalla, Window ventana, int x, int y) {
  int xRaiz = 0, yRaiz = 0;
  Window hija = 0;
  XTranslateCoordinates(pPantalla, ventana, DefaultRootWindow(pPantalla), x, y, &xRaiz, &yRaiz,
                        &hija);
  XTestFakeMotionEvent(pPantalla, -1, xRaiz, yRaiz, CurrentTime);
  XSync(pPantalla, False);
  Procesa(50);
  XTestFakeButtonEvent(pPantalla, 3, True, CurrentTime);
  XSync(pPantalla, False);
  Procesa(50);
  XTestFakeButtonEvent(pPantalla, 3, False, CurrentTime);
  XSync(pPantalla, False);
}

// The 4-byte values of the module's writable memory, by offset from its base.
std::map<QWORD, std::int32_t> Valores(CProceso& proceso, DWORD dwPid, const Modulo& modulo) {
  std::map<QWORD, std::int32_t> valores;
  std::vector<Mapeo> mapeos;
  if (!MapeosDelObjetivo(dwPid, mapeos)) return valores;
  for (const Mapeo& m : mapeos) {
    if (!m.bLectura || !m.bEscritura || !modulo.Contiene(m.qwInicio)) continue;
    std::vector<std::int32_t> datos((m.qwFin - m.qwInicio) / 4);
    if (!proceso.ReadProcessMemory(m.qwInicio, datos.data(), datos.size() * 4)) continue;
    for (std::size_t i = 0; i < datos.size(); ++i)
      valores[m.qwInicio - modulo.qwBase + i * 4] = datos[i];
  }
  return valores;
}

TEST(TablaCtWine, ContadorDeUnProgramaDeWindowsPorSuModulo) {
  const QString strWine = ProgramaDeWine("wine64");
  if (strWine.isEmpty())
    GTEST_SKIP() << "Wine is not installed (Debian: apt-get install wine64); the .CT table of a "
                    "Windows program under Wine is not tried";
  CXvfb xvfb;
  std::string strPorQue;
  if (!xvfb.Inicia(strPorQue)) GTEST_SKIP() << strPorQue;

  CBuscaminas buscaminas(strWine, xvfb.m_strNombre);
  // The first start builds the prefix, which takes a while.
  DWORD dwPid = 0;
  Window ventana = 0;
  // Wine that cannot start its program here (a machine without what its X11 driver loads)
  // is no fault of the table: said and skipped, with what Wine printed.
  if (!Espera(
          [&] {
            if (dwPid == 0) dwPid = buscaminas.Pid();
            if (ventana == 0) ventana = xvfb.VentanaConTitulo("WineMine");
            return dwPid != 0 && ventana != 0;
          },
          120000))
    GTEST_SKIP() << "Wine did not bring up winemine within 120 s on this machine; the .CT table "
                    "of a Windows program under Wine is not tried. Wine printed: "
                 << buscaminas.Salida().toStdString();
  Procesa(1000);  // the board drawn and taking clicks

  // The program is a module of the 64-bit view, mapped above 4 GiB.
  std::vector<Modulo> modulos;
  ASSERT_TRUE(ModulosDelObjetivo(dwPid, modulos));
  const Modulo* pModulo = BuscaModulo(modulos, "winemine.exe");
  ASSERT_NE(pModulo, nullptr);
  EXPECT_EQ(pModulo->strNombre, "winemine.exe");
  auto pProceso = ServiciosLinux().OpenProcess(0x430, 0, dwPid);
  ASSERT_NE(pProceso, nullptr);

  // The flag counter: 0, then 1 and 2 as two squares are flagged, then 1 again as the
  // second is right-clicked once more.
  XWindowAttributes atributos{};
  ASSERT_TRUE(XGetWindowAttributes(xvfb.m_pPantalla, ventana, &atributos));
  const int y = atributos.height - 20;  // the board's last row
  const int xA = atributos.width / 2, xB = atributos.width / 2 - 16, xC = atributos.width / 2 + 16;
  std::map<QWORD, std::int32_t> candidatos;
  for (const auto& [qw, n] : Valores(*pProceso, dwPid, *pModulo))
    if (n == 0) candidatos[qw] = n;
  ASSERT_FALSE(candidatos.empty());
  const auto Sigue = [&](int x, std::int32_t nEsperado) {
    ClicDerecho(xvfb.m_pPantalla, ventana, x, y);
    std::map<QWORD, std::int32_t> quedan;
    Espera(
        [&] {
          quedan.clear();
          const std::map<QWORD, std::int32_t> valores = Valores(*pProceso, dwPid, *pModulo);
          for (const auto& par : candidatos) {
            const auto it = valores.find(par.first);
            if (it != valores.end() && it->second == nEsperado) quedan.insert(*it);
          }
          return !quedan.empty();
        },
        5000);
    candidatos = quedan;
  };
  Sigue(xA, 1);
  Sigue(xB, 2);
  Sigue(xB, 1);
  ASSERT_EQ(candidatos.size(), 1u) << "the flag counter was not found";
  const QWORD qwDesplazamiento = candidatos.begin()->first;
  const QWORD qwContador = pModulo->qwBase + qwDesplazamiento;
  ASSERT_GT(qwContador, 0xFFFFFFFFull);

  // The table: the counter by the program's name as written, and in upper case.
  QTemporaryDir carpeta;
  const QString strTabla = carpeta.filePath("winemine.CT");
  {
    const QString strDesplazamiento = QString::number(qwDesplazamiento, 16).toUpper();
    QFile archivo(strTabla);
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    archivo.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<CheatTable>\n"
                                 "  <CheatEntries>\n"
                                 "    <CheatEntry>\n"
                                 "      <ID>0</ID>\n"
                                 "      <Description>\"Flags\"</Description>\n"
                                 "      <VariableType>4 Bytes</VariableType>\n"
                                 "      <Address>\"winemine.exe\"+%1</Address>\n"
                                 "    </CheatEntry>\n"
                                 "    <CheatEntry>\n"
                                 "      <ID>1</ID>\n"
                                 "      <Description>\"Flags again\"</Description>\n"
                                 "      <VariableType>4 Bytes</VariableType>\n"
                                 "      <Address>WINEMINE.EXE+%1</Address>\n"
                                 "    </CheatEntry>\n"
                                 "  </CheatEntries>\n"
                                 "</CheatTable>\n")
                      .arg(strDesplazamiento)
                      .toUtf8());
  }

  CZelmorinDlg dlg;
  dlg.m_dwProceso = dwPid;
  dlg.IniciaTemporizador(103, kPeriodo);
  dlg.IniciaTemporizador(104, kPeriodo);
  {
    CGuion guion({CGuion::Elige(strTabla), CGuion::Acepta()});
    dlg.OnCargar();
    ASSERT_EQ(guion.m_Ventanas.size(), 2);
    EXPECT_EQ(guion.m_Ventanas[1].toStdString(),
              (Cadena(624) + "|" + Cadena(625).arg("2", strTabla)).toStdString());
  }
  ASSERT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 2);
  for (const char* pszFila : {"Flags", "Flags again"}) {
    SCOPED_TRACE(pszFila);
    const CDireccion* pDireccion = DireccionDeFila(FilaLlamada(dlg, pszFila));
    ASSERT_NE(pDireccion, nullptr);
    ASSERT_NE(pDireccion->GetForma(), nullptr);
    EXPECT_FALSE(pDireccion->GetForma()->strModulo.empty());  // module-relative, not absolute
    EXPECT_EQ(pDireccion->GetForma()->qwBase, qwDesplazamiento);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ValorDeFila(dlg, pszFila) == "1"; }, 3000))
        << ValorDeFila(dlg, pszFila).toStdString();
    EXPECT_EQ(FilaLlamada(dlg, pszFila)->toolTip(1).toStdString(),
              QString::fromStdString(CargaCadena(330))
                  .arg(QString::fromStdString(TextoDireccion(qwContador)))
                  .toStdString());
  }
  EXPECT_EQ(FilaLlamada(dlg, "Flags")->text(1).toStdString(),
            TextoDeForma({"winemine.exe", qwDesplazamiento, {}}));

  // Edited through the value dialog: the game holds the new count...
  FilaLlamada(dlg, "Flags")->setSelected(true);
  {
    CGuion guion({CGuion::Dato({QStringLiteral("7")})});
    dlg.EditaValor();
    EXPECT_EQ(guion.m_Ventanas.size(), 1);
  }
  std::int32_t nContador = 0;
  ASSERT_TRUE(pProceso->ReadProcessMemory(qwContador, &nContador, 4));
  EXPECT_EQ(nContador, 7);
  // ...and counts on from it: a third flag makes 8, which both rows show.
  ClicDerecho(xvfb.m_pPantalla, ventana, xC, y);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return ValorDeFila(dlg, "Flags") == "8" && ValorDeFila(dlg, "Flags again") == "8"; },
      5000))
      << ValorDeFila(dlg, "Flags").toStdString();
}

}  // namespace
