// The hot key and the command port on a real X server that the test starts: the program's
// listener, the Key library beside it, and zelmorin --command from another process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <string>
#include <vector>

#include "hotkey/gancho.h"

// Xlib last: its macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

template <class F>
bool Espera(F condicion, int nMilisegundos = 10000) {
  QElapsedTimer reloj;
  reloj.start();
  while (!condicion()) {
    if (reloj.elapsed() > nMilisegundos) return false;
    QCoreApplication::processEvents();
    QThread::msleep(20);
  }
  return true;
}

// An Xvfb of the test's own, and a connection to it.
class CXvfb {
 public:
  ~CXvfb() {
    if (m_pPantalla != nullptr) XCloseDisplay(m_pPantalla);
    m_Proceso.kill();
    m_Proceso.waitForFinished(3000);
  }

  // False, with the reason, when no X server can be had here.
  bool Inicia(std::string& strPorQue, const QStringList& extra = {}) {
    const QString strXvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (strXvfb.isEmpty()) {
      strPorQue = "Xvfb not installed";
      return false;
    }
    m_Proceso.start(
        strXvfb,
        QStringList{"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"} + extra);
    QByteArray numero;
    Espera([&] {
      m_Proceso.waitForReadyRead(50);
      numero += m_Proceso.readAllStandardOutput();
      return numero.contains('\n');
    });
    m_strNombre = ":" + numero.trimmed().toStdString();
    // Windows come and go while the tree is walked: their errors are no failure here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    m_pPantalla = numero.contains('\n') ? XOpenDisplay(m_strNombre.c_str()) : nullptr;
    if (m_pPantalla == nullptr) strPorQue = "Xvfb did not start";
    return m_pPantalla != nullptr;
  }

  bool TieneRecord() {
    int nOpcode, nEvento, nError;
    return XQueryExtension(m_pPantalla, "RECORD", &nOpcode, &nEvento, &nError);
  }

  Window VentanaConTitulo(const char* pszTitulo) {
    Window raiz, padre, *pHijas = nullptr;
    unsigned nHijas = 0;
    Window encontrada = 0;
    if (!XQueryTree(m_pPantalla, DefaultRootWindow(m_pPantalla), &raiz, &padre, &pHijas, &nHijas)) {
      return 0;
    }
    for (unsigned i = 0; i < nHijas && encontrada == 0; ++i) {
      XWindowAttributes atributos;
      XTextProperty texto;
      if (XGetWindowAttributes(m_pPantalla, pHijas[i], &atributos) &&
          atributos.map_state == IsViewable && XGetWMName(m_pPantalla, pHijas[i], &texto)) {
        if (texto.value != nullptr &&
            std::string(reinterpret_cast<char*>(texto.value), texto.nitems) == pszTitulo) {
          encontrada = pHijas[i];
        }
        XFree(texto.value);
      }
    }
    XFree(pHijas);
    return encontrada;
  }

  // Whether ventana lies above otra in the stacking order of the root's children.
  bool Encima(Window ventana, Window otra) {
    Window raiz, padre, *pHijas = nullptr;
    unsigned nHijas = 0;
    int nVentana = -1, nOtra = -1;
    if (XQueryTree(m_pPantalla, DefaultRootWindow(m_pPantalla), &raiz, &padre, &pHijas, &nHijas)) {
      for (unsigned i = 0; i < nHijas; ++i) {
        if (pHijas[i] == ventana) nVentana = static_cast<int>(i);
        if (pHijas[i] == otra) nOtra = static_cast<int>(i);
      }
      XFree(pHijas);
    }
    return nVentana > nOtra && nOtra >= 0;
  }

  Window Foco() {
    Window foco = 0;
    int nRevert = 0;
    XGetInputFocus(m_pPantalla, &foco, &nRevert);
    return foco;
  }

  // Presses the keys in order, then lets them go in reverse order.
  void Teclea(std::vector<KeySym> teclas) {
    for (KeySym tecla : teclas) {
      XTestFakeKeyEvent(m_pPantalla, XKeysymToKeycode(m_pPantalla, tecla), True, CurrentTime);
    }
    for (auto it = teclas.rbegin(); it != teclas.rend(); ++it) {
      XTestFakeKeyEvent(m_pPantalla, XKeysymToKeycode(m_pPantalla, *it), False, CurrentTime);
    }
    XSync(m_pPantalla, False);
  }

  Window OtraVentana() {
    const Window otra = XCreateSimpleWindow(m_pPantalla, DefaultRootWindow(m_pPantalla), 0, 0, 700,
                                            500, 0, 0, 0x336699);
    XStoreName(m_pPantalla, otra, "juego");
    XMapRaised(m_pPantalla, otra);
    XSync(m_pPantalla, False);
    return otra;
  }

  Display* m_pPantalla = nullptr;
  std::string m_strNombre;

 private:
  QProcess m_Proceso;
};

// The built program, run on that display with a profile and runtime folder of its own.
class CZelmorin {
 public:
  explicit CZelmorin(const CXvfb& xvfb) {
    chmod(m_Runtime.path().toLocal8Bit().constData(), 0700);
    m_Entorno = QProcessEnvironment::systemEnvironment();
    m_Entorno.insert("DISPLAY", QString::fromStdString(xvfb.m_strNombre));
    m_Entorno.insert("QT_QPA_PLATFORM", "xcb");
    m_Entorno.insert("XDG_CONFIG_HOME", m_Perfil.path());
    m_Entorno.insert("XDG_RUNTIME_DIR", m_Runtime.path());
    m_Entorno.insert("LANG", "C");
    m_Entorno.remove("LC_ALL");
    m_Entorno.remove("LC_MESSAGES");
    // The session-bus library keeps a buffer to the end; leaks of our own still count.
    QFile supresiones(m_Perfil.filePath("lsan.supp"));
    if (supresiones.open(QIODevice::WriteOnly)) supresiones.write("leak:libdbus-1.so\n");
    m_Entorno.insert("LSAN_OPTIONS",
                     "suppressions=" + supresiones.fileName() + ":print_suppressions=0");
    m_Programa.setProcessEnvironment(m_Entorno);
  }
  ~CZelmorin() {
    m_Programa.kill();
    m_Programa.waitForFinished(3000);
  }

  bool Inicia() {
    m_Programa.start(ZELMORIN_PROGRAMA, {});
    return m_Programa.waitForStarted(10000);
  }

  // zelmorin --command ID from another process: its exit code and what it wrote.
  int Orden(const QString& strId, QString& strSalida) {
    QProcess orden;
    orden.setProcessEnvironment(m_Entorno);
    orden.start(ZELMORIN_PROGRAMA, {"--command", strId});
    if (!orden.waitForFinished(10000)) return -1;
    strSalida = orden.readAllStandardOutput() + orden.readAllStandardError();
    return orden.exitCode();
  }

  // Ends the program as a window manager would close its window; its exit code.
  int Cierra(Display* pPantalla, Window ventana) {
    XEvent evento{};
    evento.xclient.type = ClientMessage;
    evento.xclient.window = ventana;
    evento.xclient.message_type = XInternAtom(pPantalla, "WM_PROTOCOLS", False);
    evento.xclient.format = 32;
    evento.xclient.data.l[0] = static_cast<long>(XInternAtom(pPantalla, "WM_DELETE_WINDOW", False));
    XSendEvent(pPantalla, ventana, False, NoEventMask, &evento);
    XSync(pPantalla, False);
    if (ventana != m_Principal && m_Principal != 0) return 0;
    if (!m_Programa.waitForFinished(15000)) return -1;
    m_strErrores = m_Programa.readAllStandardError();
    return m_Programa.exitCode();
  }

  QString m_strErrores;
  QTemporaryDir m_Runtime;
  Window m_Principal = 0;  // Cierra waits for the program only when closing this one

 private:
  QTemporaryDir m_Perfil;
  QProcessEnvironment m_Entorno;
  QProcess m_Programa;
};

TEST(HotkeyX11, CtrlShiftGTraeLaVentanaPrincipalDelanteDeOtroPrograma) {
  CXvfb xvfb;
  std::string strPorQue;
  if (!xvfb.Inicia(strPorQue)) GTEST_SKIP() << strPorQue;
  ASSERT_TRUE(xvfb.TieneRecord());
  CZelmorin zelmorin(xvfb);
  ASSERT_TRUE(zelmorin.Inicia());
  Window principal = 0;
  ASSERT_TRUE(Espera([&] { return (principal = xvfb.VentanaConTitulo("Zelmorin 1.0")) != 0; }));

  // The game's window opens over it and takes the focus.
  const Window juego = xvfb.OtraVentana();
  XSetInputFocus(xvfb.m_pPantalla, juego, RevertToParent, CurrentTime);
  XSync(xvfb.m_pPantalla, False);
  ASSERT_TRUE(Espera([&] { return xvfb.Encima(juego, principal); }));

  // Other keys and an incomplete combination change nothing.
  xvfb.Teclea({XK_Control_L, XK_g});
  xvfb.Teclea({XK_Shift_L, XK_g});
  QThread::msleep(300);
  EXPECT_TRUE(xvfb.Encima(juego, principal));
  EXPECT_EQ(xvfb.Foco(), juego);

  xvfb.Teclea({XK_Control_L, XK_Shift_L, XK_g});
  EXPECT_TRUE(Espera([&] { return xvfb.Encima(principal, juego); }, 5000));
  EXPECT_TRUE(Espera([&] { return xvfb.Foco() == principal; }, 5000));

  EXPECT_EQ(zelmorin.Cierra(xvfb.m_pPantalla, principal), 0) << zelmorin.m_strErrores.toStdString();
  EXPECT_FALSE(zelmorin.m_strErrores.contains("Error")) << zelmorin.m_strErrores.toStdString();
  EXPECT_FALSE(zelmorin.m_strErrores.contains("Sanitizer")) << zelmorin.m_strErrores.toStdString();
}

TEST(HotkeyX11, OrdenDeOtroProcesoAbreLaListaDeProcesos) {
  CXvfb xvfb;
  std::string strPorQue;
  if (!xvfb.Inicia(strPorQue)) GTEST_SKIP() << strPorQue;
  CZelmorin zelmorin(xvfb);
  QString strSalida;
  EXPECT_EQ(zelmorin.Orden("1000", strSalida), 1);
  EXPECT_TRUE(strSalida.contains("no Zelmorin window")) << strSalida.toStdString();

  ASSERT_TRUE(zelmorin.Inicia());
  Window principal = 0;
  ASSERT_TRUE(Espera([&] { return (principal = xvfb.VentanaConTitulo("Zelmorin 1.0")) != 0; }));
  zelmorin.m_Principal = principal;
  EXPECT_EQ(zelmorin.Orden("1000", strSalida), 0) << strSalida.toStdString();
  Window lista = 0;
  ASSERT_TRUE(Espera([&] { return (lista = xvfb.VentanaConTitulo("Process List")) != 0; }));
  // An unknown id goes through and is ignored there; a malformed one is refused here.
  EXPECT_EQ(zelmorin.Orden("4242", strSalida), 0);
  EXPECT_NE(zelmorin.Orden("12ab", strSalida), 0);

  // Closing the list, then the window: the program ends cleanly and its socket goes with it.
  zelmorin.Cierra(xvfb.m_pPantalla, lista);
  ASSERT_TRUE(Espera([&] { return xvfb.VentanaConTitulo("Process List") == 0; }));
  EXPECT_EQ(zelmorin.Cierra(xvfb.m_pPantalla, principal), 0) << zelmorin.m_strErrores.toStdString();
  EXPECT_FALSE(zelmorin.m_strErrores.contains("Sanitizer")) << zelmorin.m_strErrores.toStdString();
  EXPECT_TRUE(QDir(zelmorin.m_Runtime.path()).entryList(QDir::System | QDir::Files).isEmpty());
  EXPECT_EQ(zelmorin.Orden("1000", strSalida), 1);
}

// The listener itself: each key press and release of any client reaches the procedure with
// its virtual-key code and flags, and removing it returns although no key comes any more.
std::atomic<int> g_nEventos{0};
std::vector<std::pair<std::uintptr_t, std::intptr_t>> g_Eventos;
std::intptr_t Anota(int nCodigo, std::uintptr_t wParam, std::intptr_t lParam) {
  if (nCodigo == 0 && g_nEventos < 64) {
    g_Eventos.emplace_back(wParam, lParam);
    ++g_nEventos;
  }
  return 0;
}

TEST(HotkeyX11, ElOyenteEntregaCadaTeclaConSuCodigoVirtual) {
  CXvfb xvfb;
  std::string strPorQue;
  if (!xvfb.Inicia(strPorQue)) GTEST_SKIP() << strPorQue;
  CServiciosGanchoLinux servicios(ZELMORIN_CARPETA_KEY, xvfb.m_strNombre);
  HMODULE hModulo = servicios.CargaBiblioteca();
  ASSERT_NE(hModulo, nullptr);
  g_Eventos.clear();
  g_nEventos = 0;
  const HHOOK hGancho = servicios.InstalaGancho(&Anota, hModulo);
  ASSERT_NE(hGancho, 0u);
  xvfb.Teclea({XK_Shift_L, XK_g});
  ASSERT_TRUE(Espera([] { return g_nEventos >= 4; }, 5000));
  EXPECT_TRUE(servicios.QuitaGancho(hGancho));
  EXPECT_FALSE(servicios.QuitaGancho(hGancho));
  EXPECT_TRUE(servicios.LiberaBiblioteca(hModulo));

  ASSERT_EQ(g_Eventos.size(), 4u);
  const std::uintptr_t vks[] = {0x10, 'G', 'G', 0x10};
  const bool sueltas[] = {false, false, true, true};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_Eventos[i].first, vks[i]);
    EXPECT_EQ((g_Eventos[i].second >> 31) & 1, sueltas[i] ? 1 : 0);
    EXPECT_EQ(g_Eventos[i].second & 0xFFFF, 1);
  }
}

TEST(HotkeyX11, SinLaExtensionRecordNoHayGancho) {
  CXvfb xvfb;
  std::string strPorQue;
  if (!xvfb.Inicia(strPorQue, {"-extension", "RECORD"})) GTEST_SKIP() << strPorQue;
  ASSERT_FALSE(xvfb.TieneRecord());
  CServiciosGanchoLinux servicios(ZELMORIN_CARPETA_KEY, xvfb.m_strNombre);
  HMODULE hModulo = servicios.CargaBiblioteca();
  ASSERT_NE(hModulo, nullptr);
  EXPECT_EQ(servicios.InstalaGancho(&Anota, hModulo), 0u);
  EXPECT_TRUE(servicios.LiberaBiblioteca(hModulo));
}

}  // namespace
