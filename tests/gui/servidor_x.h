#pragma once

// An X server of the test's own and the built program run on it. Tests that use them skip
// when Xvfb cannot be started here.

#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "gui/entorno.h"

// Xlib last: its macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// An Xvfb of the test's own, and a connection to it.
class CXvfb {
 public:
  CXvfb() = default;
  CXvfb(const CXvfb&) = delete;
  CXvfb& operator=(const CXvfb&) = delete;
  ~CXvfb() {
    if (m_pPantalla != nullptr) XCloseDisplay(m_pPantalla);
    if (m_Proceso.state() != QProcess::NotRunning) {
      m_Proceso.kill();
      m_Proceso.waitForFinished(3000);
    }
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
    // The server writes its display number once it accepts connections.
    QByteArray numero;
    Espera([&] {
      m_Proceso.waitForReadyRead(50);
      numero += m_Proceso.readAllStandardOutput();
      return numero.contains('\n');
    });
    if (!numero.contains('\n')) {
      strPorQue = "Xvfb did not start";
      return false;
    }
    m_strNombre = ":" + numero.trimmed().toStdString();
    // Windows come and go while the tree is walked: their errors are no failure here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    m_pPantalla = XOpenDisplay(m_strNombre.c_str());
    if (m_pPantalla == nullptr) strPorQue = "cannot open " + m_strNombre;
    return m_pPantalla != nullptr;
  }

  // Children of the root window, bottom first.
  std::vector<Window> Pila() {
    Window raiz, padre;
    Window* pHijas = nullptr;
    unsigned nHijas = 0;
    std::vector<Window> pila;
    if (XQueryTree(m_pPantalla, DefaultRootWindow(m_pPantalla), &raiz, &padre, &pHijas, &nHijas)) {
      pila.assign(pHijas, pHijas + nHijas);
      if (pHijas != nullptr) XFree(pHijas);
    }
    return pila;
  }

  // The lowest mapped top-level window with that title; 0 when there is none.
  Window VentanaConTitulo(const char* pszTitulo) {
    for (Window ventana : Pila()) {
      XWindowAttributes atributos;
      if (!XGetWindowAttributes(m_pPantalla, ventana, &atributos) ||
          atributos.map_state != IsViewable) {
        continue;
      }
      XTextProperty texto{};
      if (!XGetWMName(m_pPantalla, ventana, &texto) || texto.value == nullptr) continue;
      const std::string strNombre(reinterpret_cast<char*>(texto.value), texto.nitems);
      XFree(texto.value);
      if (strNombre == pszTitulo) return ventana;
    }
    return 0;
  }

  // Place in the stacking order, bottom 0; -1 when it is no top-level window.
  int Posicion(Window ventana) {
    const std::vector<Window> pila = Pila();
    for (std::size_t i = 0; i < pila.size(); ++i) {
      if (pila[i] == ventana) return static_cast<int>(i);
    }
    return -1;
  }

  // Whether ventana lies above otra, both being top-level windows.
  bool Encima(Window ventana, Window otra) {
    const int nOtra = Posicion(otra);
    return nOtra >= 0 && Posicion(ventana) > nOtra;
  }

  Window Foco() {
    Window foco = 0;
    int nRevert = 0;
    XGetInputFocus(m_pPantalla, &foco, &nRevert);
    return foco;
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
  CZelmorin(const CZelmorin&) = delete;
  CZelmorin& operator=(const CZelmorin&) = delete;
  ~CZelmorin() {
    if (m_Programa.state() != QProcess::NotRunning) {
      m_Programa.kill();
      m_Programa.waitForFinished(3000);
    }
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

  // Asks the window to close as a window manager does. Closing the main window (m_Principal,
  // or any window while it is unset) waits for the program: its exit code, or -1 when it
  // hangs or crashes.
  int Cierra(Display* pPantalla, Window ventana) {
    XEvent evento{};
    evento.xclient.type = ClientMessage;
    evento.xclient.window = ventana;
    evento.xclient.message_type = XInternAtom(pPantalla, "WM_PROTOCOLS", False);
    evento.xclient.format = 32;
    evento.xclient.data.l[0] = static_cast<long>(XInternAtom(pPantalla, "WM_DELETE_WINDOW", False));
    evento.xclient.data.l[1] = CurrentTime;
    XSendEvent(pPantalla, ventana, False, NoEventMask, &evento);
    XSync(pPantalla, False);
    if (ventana != m_Principal && m_Principal != 0) return 0;
    if (!m_Programa.waitForFinished(15000)) return -1;
    m_strErrores = m_Programa.readAllStandardError();
    return m_Programa.exitStatus() == QProcess::NormalExit ? m_Programa.exitCode() : -1;
  }

  QString m_strErrores;
  QTemporaryDir m_Runtime;
  Window m_Principal = 0;

 private:
  QTemporaryDir m_Perfil;
  QProcessEnvironment m_Entorno;
  QProcess m_Programa;
};
