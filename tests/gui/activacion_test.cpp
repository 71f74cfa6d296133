// The main window on a real X server: when another program's window takes the activation,
// it steps behind every other window. Starts its own Xvfb; skipped when there is none.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <string>
#include <vector>

// Xlib last: its macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class ServidorX {
 public:
  ~ServidorX() {
    if (m_pPantalla != nullptr) XCloseDisplay(m_pPantalla);
    for (QProcess* p : {&m_Programa, &m_Xvfb}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(3000);
      }
    }
  }

  // Starts Xvfb; false (with the reason in strError) when it cannot.
  bool Inicia(std::string& strError) {
    const QString strXvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (strXvfb.isEmpty()) {
      strError = "Xvfb not installed";
      return false;
    }
    m_Xvfb.start(strXvfb, {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    QElapsedTimer reloj;
    reloj.start();
    QByteArray numero;
    while (!numero.contains('\n') && reloj.elapsed() < 10000) {
      m_Xvfb.waitForReadyRead(200);
      numero += m_Xvfb.readAllStandardOutput();
    }
    if (!numero.contains('\n')) {
      strError = "Xvfb did not start";
      return false;
    }
    m_strPantalla = ":" + numero.trimmed().toStdString();
    m_pPantalla = XOpenDisplay(m_strPantalla.c_str());
    if (m_pPantalla == nullptr) strError = "cannot open " + m_strPantalla;
    return m_pPantalla != nullptr;
  }

  bool LanzaZelmorin(const QString& strPerfil) {
    const QString strPrograma = QDir(QCoreApplication::applicationDirPath())
                                    .absoluteFilePath(QStringLiteral("../zelmorin"));
    if (!QFile::exists(strPrograma)) return false;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert("DISPLAY", QString::fromStdString(m_strPantalla));
    entorno.insert("QT_QPA_PLATFORM", "xcb");
    entorno.insert("XDG_CONFIG_HOME", strPerfil);
    entorno.insert("LANG", "C");
    // The session-bus library keeps a buffer to the end; leaks of our own still count.
    const QString strSupresiones = QDir(strPerfil).filePath(QStringLiteral("lsan.supp"));
    QFile supresiones(strSupresiones);
    if (!supresiones.open(QIODevice::WriteOnly)) return false;
    supresiones.write("leak:libdbus-1.so\n");
    supresiones.close();
    entorno.insert("LSAN_OPTIONS",
                   QStringLiteral("suppressions=%1:print_suppressions=0").arg(strSupresiones));
    entorno.remove("LC_ALL");
    entorno.remove("LC_MESSAGES");
    m_Programa.setProcessEnvironment(entorno);
    m_Programa.start(strPrograma, {});
    return m_Programa.waitForStarted(10000);
  }

  // Asks the window to close as a window manager does; the program's exit code, or -1.
  int CierraYEspera(Window ventana) {
    XEvent evento{};
    evento.xclient.type = ClientMessage;
    evento.xclient.window = ventana;
    evento.xclient.message_type = XInternAtom(m_pPantalla, "WM_PROTOCOLS", False);
    evento.xclient.format = 32;
    evento.xclient.data.l[0] =
        static_cast<long>(XInternAtom(m_pPantalla, "WM_DELETE_WINDOW", False));
    evento.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_pPantalla, ventana, False, NoEventMask, &evento);
    XSync(m_pPantalla, False);
    if (!m_Programa.waitForFinished(15000)) return -1;
    m_strSalida = m_Programa.readAllStandardError().toStdString();
    return m_Programa.exitStatus() == QProcess::NormalExit ? m_Programa.exitCode() : -1;
  }

  std::string m_strSalida;

  // Children of the root window, bottom first.
  std::vector<Window> Pila() {
    Window raiz, padre;
    Window* pHijas = nullptr;
    unsigned nHijas = 0;
    std::vector<Window> pila;
    if (XQueryTree(m_pPantalla, DefaultRootWindow(m_pPantalla), &raiz, &padre, &pHijas, &nHijas)) {
      pila.assign(pHijas, pHijas + nHijas);
      XFree(pHijas);
    }
    return pila;
  }

  Window BuscaVisible(const char* pszTitulo) {
    for (Window ventana : Pila()) {
      XWindowAttributes atributos;
      if (!XGetWindowAttributes(m_pPantalla, ventana, &atributos) ||
          atributos.map_state != IsViewable) {
        continue;
      }
      XTextProperty texto;
      if (XGetWMName(m_pPantalla, ventana, &texto) && texto.value != nullptr) {
        const std::string strNombre(reinterpret_cast<char*>(texto.value), texto.nitems);
        XFree(texto.value);
        if (strNombre == pszTitulo) return ventana;
      }
    }
    return 0;
  }

  int Posicion(Window ventana) {
    const std::vector<Window> pila = Pila();
    for (std::size_t i = 0; i < pila.size(); ++i) {
      if (pila[i] == ventana) return static_cast<int>(i);
    }
    return -1;
  }

  Display* m_pPantalla = nullptr;

 private:
  QProcess m_Xvfb;
  QProcess m_Programa;
  std::string m_strPantalla;
};

template <class F>
bool Espera(F condicion, int nMilisegundos = 10000) {
  QElapsedTimer reloj;
  reloj.start();
  while (!condicion()) {
    if (reloj.elapsed() > nMilisegundos) return false;
    QThread::msleep(50);
  }
  return true;
}

TEST(Activacion, OtroProgramaActivadoMandaLaVentanaAlFondo) {
  ServidorX servidor;
  std::string strError;
  if (!servidor.Inicia(strError)) GTEST_SKIP() << strError;
  Display* pPantalla = servidor.m_pPantalla;

  // Another program's window, mapped first so that Zelmorin's opens above it.
  const Window otra =
      XCreateSimpleWindow(pPantalla, DefaultRootWindow(pPantalla), 0, 0, 300, 300, 0, 0, 0xFFFFFF);
  XStoreName(pPantalla, otra, "otro programa");
  XMapWindow(pPantalla, otra);
  XSync(pPantalla, False);

  QTemporaryDir perfil;
  ASSERT_TRUE(servidor.LanzaZelmorin(perfil.path())) << "zelmorin not built next to the tests";
  Window zelmorin = 0;
  ASSERT_TRUE(Espera([&] { return (zelmorin = servidor.BuscaVisible("Zelmorin 1.0")) != 0; }));
  ASSERT_GT(servidor.Posicion(zelmorin), servidor.Posicion(otra));

  // Zelmorin active; then the other window takes the focus without being raised.
  XSetInputFocus(pPantalla, zelmorin, RevertToParent, CurrentTime);
  XSync(pPantalla, False);
  QThread::msleep(500);
  EXPECT_GT(servidor.Posicion(zelmorin), servidor.Posicion(otra));
  XSetInputFocus(pPantalla, otra, RevertToParent, CurrentTime);
  XSync(pPantalla, False);
  EXPECT_TRUE(Espera([&] { return servidor.Posicion(zelmorin) < servidor.Posicion(otra); }, 5000));
}

}  // namespace

namespace {

TEST(Activacion, CerrarLaVentanaTerminaElPrograma) {
  ServidorX servidor;
  std::string strError;
  if (!servidor.Inicia(strError)) GTEST_SKIP() << strError;
  QTemporaryDir perfil;
  ASSERT_TRUE(servidor.LanzaZelmorin(perfil.path())) << "zelmorin not built next to the tests";
  Window zelmorin = 0;
  ASSERT_TRUE(Espera([&] { return (zelmorin = servidor.BuscaVisible("Zelmorin 1.0")) != 0; }));
  EXPECT_EQ(servidor.CierraYEspera(zelmorin), 0) << servidor.m_strSalida;
  EXPECT_EQ(servidor.m_strSalida.find("Sanitizer"), std::string::npos) << servidor.m_strSalida;
}

}  // namespace
