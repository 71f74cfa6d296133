// The command port of the main window: what reaches the handlers, and what never does.
#include "app/puerto_comandos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "files/configuracion_dlg.h"
#include "gui/entorno.h"
#include "table/lista_direcciones_gui.h"

namespace {

// The client side sees the server close the connection.
bool Cerrado(QLocalSocket& cliente) {
  return Espera(
      [&] {
        if (cliente.state() != QLocalSocket::UnconnectedState) cliente.waitForDisconnected(10);
        return cliente.state() == QLocalSocket::UnconnectedState;
      },
      5000);
}

// The lines a client has been answered so far, without their newlines; waits up to
// nMilisegundos for nLineas of them.
QList<QByteArray> Respuestas(QLocalSocket& cliente, qsizetype nLineas, int nMilisegundos = 5000) {
  QByteArray datos;
  Espera(
      [&] {
        datos += cliente.readAll();
        return datos.count('\n') >= nLineas;
      },
      nMilisegundos);
  QList<QByteArray> lineas = datos.split('\n');
  lineas.removeLast();  // after the last newline
  return lineas;
}

// A client on a plain non-blocking socket: unlike a socket object, it keeps what it was sent
// when the port closes the connection, and never blocks.
class CClienteCrudo {
 public:
  explicit CClienteCrudo(const std::string& strRuta) {
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    std::strncpy(direccion.sun_path, strRuta.c_str(), sizeof direccion.sun_path - 1);
    m_bConectado = connect(m_fd, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) == 0;
  }
  ~CClienteCrudo() { Cierra(); }
  void Cierra() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }
  // Bytes of datos the socket took (it may take part, or none once the port has gone).
  std::size_t Envia(std::string_view datos) {
    const ssize_t n = send(m_fd, datos.data(), datos.size(), MSG_NOSIGNAL);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  // Reads what waits; true once the port has closed the connection.
  bool Lee() {
    char aTrozo[65536];
    ssize_t n = 0;
    while ((n = recv(m_fd, aTrozo, sizeof aTrozo, 0)) > 0)
      m_strRecibido.append(aTrozo, static_cast<std::size_t>(n));
    if (n == 0) m_bFin = true;
    return m_bFin;
  }
  std::size_t Respuestas() const {
    return static_cast<std::size_t>(std::count(m_strRecibido.begin(), m_strRecibido.end(), '\n'));
  }

  bool m_bConectado = false;
  bool m_bFin = false;
  std::string m_strRecibido;

 private:
  int m_fd = -1;
};

class PuertoComandos : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strRuta = m_Carpeta.filePath(QStringLiteral("zelmorin-1.sock")).toStdString();
    ASSERT_TRUE(m_Puerto.Abre(m_strRuta));
  }

  // A client of this process that sends strDatos and stays connected.
  std::unique_ptr<QLocalSocket> Envia(const QByteArray& datos) {
    auto pCliente = std::make_unique<QLocalSocket>();
    pCliente->connectToServer(QString::fromStdString(m_strRuta));
    EXPECT_TRUE(pCliente->waitForConnected(2000));
    if (!datos.isEmpty()) {
      pCliente->write(datos);
      pCliente->waitForBytesWritten(2000);
    }
    return pCliente;
  }

  QTemporaryDir m_Carpeta;
  std::string m_strRuta;
  std::vector<int> m_Ids;  // every identifier handed on, whatever the answer
  // The stand-in window's answer to an identifier; none: it gives no answer.
  std::function<std::optional<RespuestaComando>(int)> m_fnRespuesta = [](int) {
    return RespuestaComando::Ejecutada;
  };
  CPuertoComandos m_Puerto{[this](int nId, const AvisoComando& fnAviso) {
    m_Ids.push_back(nId);
    if (const auto eRespuesta = m_fnRespuesta(nId)) fnAviso(*eRespuesta);
  }};
};

TEST_F(PuertoComandos, SoloLasLineasConUnNumeroLleganAlManejador) {
  const std::string strLarga(100000, '7');
  const struct {
    const char* pszNombre;
    QByteArray datos;
    std::vector<int> ids;
  } casos[] = {
      {"one", "1045\n", {1045}},
      {"blanks and CRLF", "  1034 \r\n", {1034}},
      {"several in one write", "1010\n1011\n", {1010, 1011}},
      {"garbage around", "abc\n-5\n+7\n0x10\n10 34\n\n1035\n", {1035}},
      {"unknown ids still reach the window", "4242\n0\n", {4242, 0}},
      {"no newline yet", "1034", {}},
      {"over-long line, then a good one", QByteArray::fromStdString(strLarga) + "\n1000\n", {1000}},
      {"bytes that are not text", QByteArray("\x00\xff\x31\n1036\n", 9), {1036}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    m_Ids.clear();
    auto pCliente = Envia(caso.datos);
    Espera([&] { return m_Ids.size() >= caso.ids.size(); }, 5000);
    Procesa(100);
    EXPECT_EQ(m_Ids, caso.ids);
  }
}

TEST_F(PuertoComandos, UnaOrdenEjecutaSuManejadorEnLaVentana) {
  CZelmorinDlg dlg;
  CPuertoComandos puerto(
      [&dlg](int nId, const AvisoComando& fnAviso) { dlg.EjecutaComando(nId, fnAviso); });
  const std::string strRuta = m_Carpeta.filePath(QStringLiteral("zelmorin-2.sock")).toStdString();
  ASSERT_TRUE(puerto.Abre(strRuta));
  dlg.m_Validas.AddTail(new CDireccion(0x1000, '4', "vidas", 0));
  ASSERT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 0);
  QLocalSocket cliente;
  cliente.connectToServer(QString::fromStdString(strRuta));
  ASSERT_TRUE(cliente.waitForConnected(2000));
  cliente.write("9999\n1034\n");  // an unknown id first, then rebuild the table
  cliente.waitForBytesWritten(2000);
  EXPECT_TRUE(Espera([&] { return dlg.m_ListaValidas->topLevelItemCount() == 1; }, 5000));
}

TEST_F(PuertoComandos, UnClienteMudoNoDetieneNadaYSeVaTrasLaEspera) {
  m_Puerto.m_nEsperaMaxima = 1000;
  auto pMudo = Envia({});
  auto pLento = Envia("10");  // half a line
  auto pOtro = Envia("1034\n");
  EXPECT_TRUE(Espera([&] { return !m_Ids.empty(); }, 5000));
  EXPECT_EQ(m_Ids, std::vector<int>{1034});
  EXPECT_EQ(pMudo->state(), QLocalSocket::ConnectedState);
  EXPECT_TRUE(Cerrado(*pMudo));
  EXPECT_TRUE(Cerrado(*pLento));
  EXPECT_EQ(m_Ids, std::vector<int>{1034});
}

TEST_F(PuertoComandos, DemasiadosClientesALaVezNoPasanHastaQueSeVan) {
  m_Puerto.m_nEsperaMaxima = 300;
  // Twice: the places are free again whether the clients leave or are dropped for silence.
  for (const bool bSeVan : {true, false}) {
    SCOPED_TRACE(bSeVan ? "clients leave" : "clients dropped");
    m_Ids.clear();
    std::vector<std::unique_ptr<QLocalSocket>> clientes;
    for (int i = 0; i < CPuertoComandos::kClientesMaximos; ++i) clientes.push_back(Envia({}));
    Procesa(100);
    CClienteCrudo sobrante(m_strRuta);
    sobrante.Envia("1034\n");
    EXPECT_TRUE(Espera([&] { return sobrante.Lee(); }, 5000));
    EXPECT_EQ(sobrante.m_strRecibido, "full\n");
    if (bSeVan) clientes.clear();
    for (auto& pCliente : clientes) EXPECT_TRUE(Cerrado(*pCliente));
    Procesa(50);
    auto pLuego = Envia("1035\n");
    EXPECT_TRUE(Espera([&] { return !m_Ids.empty(); }, 5000));
    EXPECT_EQ(m_Ids, std::vector<int>{1035});
  }
}

// A child process, as user nUid when not -1, connects with a plain socket and sends a line.
// Whether the connection itself was made.
bool EnviaDesde(const std::string& strRuta, int nUid) {
  const pid_t nHijo = fork();
  if (nHijo == 0) {
    if (nUid >= 0 &&
        (setgid(static_cast<gid_t>(nUid)) != 0 || setuid(static_cast<uid_t>(nUid)) != 0)) {
      _exit(3);
    }
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    std::strncpy(direccion.sun_path, strRuta.c_str(), sizeof direccion.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0) _exit(1);
    const ssize_t nEscritos = write(fd, "1034\n", 5);
    usleep(300000);
    _exit(nEscritos == 5 ? 0 : 2);
  }
  for (int i = 0; i < 100; ++i) {
    int nEstado = 0;
    if (waitpid(nHijo, &nEstado, WNOHANG) == nHijo) {
      return WIFEXITED(nEstado) && WEXITSTATUS(nEstado) == 0;
    }
    Procesa(10);
  }
  return false;
}

TEST_F(PuertoComandos, LaConexionDeOtroUsuarioSeRechaza) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Open the folder and the socket to everybody: only the credentials keep others out.
  chmod(m_Carpeta.path().toLocal8Bit().constData(), 0777);
  chmod(m_strRuta.c_str(), 0777);
  ASSERT_TRUE(EnviaDesde(m_strRuta, 65534));
  Procesa(150);
  EXPECT_TRUE(m_Ids.empty());
  // The same from this user goes through.
  ASSERT_TRUE(EnviaDesde(m_strRuta, -1));
  Espera([&] { return !m_Ids.empty(); }, 5000);
  EXPECT_EQ(m_Ids, std::vector<int>{1034});
}

// Every line gets one answer line: what the window said, or why the port did not hand it on.
TEST_F(PuertoComandos, CadaLineaTieneSuRespuesta) {
  m_fnRespuesta = [](int nId) -> std::optional<RespuestaComando> {
    if (nId == 7) return RespuestaComando::Desconocida;
    if (nId == 1038) return RespuestaComando::Ocupada;
    if (nId == 5) return std::nullopt;
    return RespuestaComando::Ejecutada;
  };
  const QByteArray larga(1000, '1');
  const struct {
    const char* pszNombre;
    QByteArray datos;
    QList<QByteArray> respuestas;
  } casos[] = {
      {"runs", "1045\n", {"ok 1045"}},
      {"blanks and CRLF", "  1034 \r\n", {"ok 1034"}},
      {"no number", "abc\n\n-5\n0x10\n", {"invalid", "invalid", "invalid", "invalid"}},
      {"over-long line, then a good one", larga + "\n1000\n", {"invalid", "ok 1000"}},
      {"unknown to the window", "7\n", {"unknown 7"}},
      {"window busy", "1038\n1045\n", {"busy 1038", "ok 1045"}},
      {"the window gave no answer", "5\n", {"busy 5"}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    auto pCliente = Envia(caso.datos);
    EXPECT_EQ(Respuestas(*pCliente, caso.respuestas.size()), caso.respuestas);
  }
}

// The deadline is for a whole line: bytes that end no line give no more time, and each line
// sent in time is served however long the connection lasts.
TEST_F(PuertoComandos, UnPlazoPorLineaYNoPorByte) {
  m_Puerto.m_nEsperaMaxima = 1500;
  CClienteCrudo goteo(m_strRuta), lineas(m_strRuta);
  ASSERT_TRUE(goteo.m_bConectado && lineas.m_bConectado);
  goteo.Envia("1");
  lineas.Envia("1034\n");
  int nPasos = 0;
  QTimer reloj;
  QObject::connect(&reloj, &QTimer::timeout, [&] {
    goteo.Envia("1");
    if (++nPasos % 2 == 0) lineas.Envia("1034\n");
  });
  reloj.start(200);  // a byte every 200 ms, a line every 400 ms
  QElapsedTimer tiempo;
  tiempo.start();
  EXPECT_TRUE(Espera([&] { return goteo.Lee(); }, 6000));
  EXPECT_LT(tiempo.elapsed(), 4000);
  EXPECT_EQ(goteo.m_strRecibido, "timeout\n");
  EXPECT_TRUE(Espera(
      [&] {
        lineas.Lee();
        return lineas.Respuestas() >= 8;
      },
      10000));
  EXPECT_FALSE(lineas.m_bFin);
  EXPECT_EQ(std::count(m_Ids.begin(), m_Ids.end(), 1034), static_cast<long>(m_Ids.size()));
}

// Eight clients that drip bytes hold every place for a while only: zelmorin --command sent
// meanwhile runs once one is dropped, and says so.
TEST_F(PuertoComandos, ClientesLentosNoImpidenUnaOrden) {
  m_Puerto.m_nEsperaMaxima = 1000;
  std::vector<std::unique_ptr<CClienteCrudo>> lentos;
  for (int i = 0; i < CPuertoComandos::kClientesMaximos; ++i) {
    lentos.push_back(std::make_unique<CClienteCrudo>(m_strRuta));
    lentos.back()->Envia("1");
  }
  QTimer reloj;
  QObject::connect(&reloj, &QTimer::timeout, [&] {
    for (auto& pLento : lentos) pLento->Envia("1");
  });
  reloj.start(200);
  Procesa(100);
  const char* pszAntes = std::getenv("XDG_RUNTIME_DIR");
  const std::string strAntes = pszAntes ? pszAntes : "";
  setenv("XDG_RUNTIME_DIR", m_Carpeta.path().toLocal8Bit().constData(), 1);
  std::atomic<bool> bHecho = false;
  int nCodigo = -1;
  std::string strError;
  std::thread envio([&] {
    nCodigo = EnviaComando(1034, strError, 5000);
    bHecho = true;
  });
  Espera([&] { return bHecho.load(); }, 15000);
  envio.join();
  if (pszAntes != nullptr) {
    setenv("XDG_RUNTIME_DIR", strAntes.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  EXPECT_EQ(nCodigo, 0) << strError;
  EXPECT_EQ(m_Ids, std::vector<int>{1034});
}

// A client that sends far more lines than it reads answers is served one line at a time:
// what it sends waits in its own socket instead of piling up in the window.
TEST_F(PuertoComandos, LasLineasDeUnClienteEsperanSuTurno) {
  m_Puerto.m_nEsperaMaxima = 10000;
  CClienteCrudo cliente(m_strRuta);
  ASSERT_TRUE(cliente.m_bConectado);
  // Lines of 32 bytes: blanks before the number are allowed.
  const std::string strLinea = std::string(28, ' ') + "1034\n";
  constexpr int kLineas = 20000;
  std::string strTodo;
  for (int i = 0; i < kLineas; ++i) strTodo += strLinea;
  std::size_t nEnviados = 0;
  const auto EnviaLoQueQuepa = [&] {
    while (nEnviados < strTodo.size()) {
      const std::size_t n = cliente.Envia(std::string_view(strTodo).substr(nEnviados));
      if (n == 0) break;
      nEnviados += n;
    }
  };
  // No answer read: the sender soon has to wait.
  for (int i = 0; i < 20; ++i) {
    EnviaLoQueQuepa();
    Procesa(50);
  }
  EXPECT_LT(nEnviados, strTodo.size());
  EXPECT_LT(m_Ids.size(), static_cast<std::size_t>(kLineas / 2));
  // Reading the answers lets the rest through, each line answered once.
  Espera(
      [&] {
        EnviaLoQueQuepa();
        cliente.Lee();
        return cliente.Respuestas() >= static_cast<std::size_t>(kLineas);
      },
      60000);
  EXPECT_EQ(cliente.Respuestas(), static_cast<std::size_t>(kLineas));
  EXPECT_EQ(m_Ids.size(), static_cast<std::size_t>(kLineas));
}

// A burst of Config commands opens one dialog: while it is open, the window refuses the
// others and every sender is told. Afterwards commands run again.
TEST_F(PuertoComandos, UnaRafagaAbreUnSoloDialogo) {
  CZelmorinDlg dlg;
  CPuertoComandos puerto(
      [&dlg](int nId, const AvisoComando& fnAviso) { dlg.EjecutaComando(nId, fnAviso); });
  const std::string strRuta = m_Carpeta.filePath(QStringLiteral("zelmorin-2.sock")).toStdString();
  ASSERT_TRUE(puerto.Abre(strRuta));
  constexpr int kOrdenes = 300;
  QLocalSocket cliente;
  cliente.connectToServer(QString::fromStdString(strRuta));
  ASSERT_TRUE(cliente.waitForConnected(2000));
  QByteArray rafaga;
  for (int i = 0; i < kOrdenes; ++i) rafaga += "1038\n";
  cliente.write(rafaga);
  cliente.waitForBytesWritten(2000);

  // From inside the dialogs' loops: once every line has its answer (or after a while),
  // count the settings dialogs, then close whatever modal window is open.
  QByteArray respuestas;
  int nDialogos = -1;
  QElapsedTimer tiempo;
  tiempo.start();
  QTimer reloj;
  QObject::connect(&reloj, &QTimer::timeout, [&] {
    respuestas += cliente.readAll();
    if (respuestas.count('\n') < kOrdenes && tiempo.elapsed() < 10000) return;
    if (nDialogos < 0) nDialogos = static_cast<int>(dlg.findChildren<CConfiguracionDlg*>().size());
    if (QWidget* pModal = QApplication::activeModalWidget(); pModal != nullptr && pModal != &dlg)
      pModal->close();
  });
  reloj.start(20);
  ASSERT_TRUE(Espera(
      [&] {
        return nDialogos >= 0 && dlg.findChildren<CConfiguracionDlg*>().isEmpty() &&
               QApplication::activeModalWidget() == nullptr;
      },
      30000));
  reloj.stop();
  EXPECT_EQ(nDialogos, 1);
  QList<QByteArray> lineas = respuestas.split('\n');
  lineas.removeLast();
  ASSERT_EQ(lineas.size(), kOrdenes);
  EXPECT_EQ(lineas.front(), "ok 1038");
  EXPECT_EQ(lineas.count("busy 1038"), kOrdenes - 1);

  cliente.write("1034\n");
  EXPECT_EQ(Respuestas(cliente, 1), QList<QByteArray>{"ok 1034"});
}

// A script may write its lines and close at once, reading no answer: every line still runs.
TEST_F(PuertoComandos, UnGuionQueEscribeYSeVa) {
  CClienteCrudo guion(m_strRuta);
  ASSERT_TRUE(guion.m_bConectado);
  constexpr int kLineas = 2000;
  std::string strLineas;
  for (int i = 0; i < kLineas; ++i) strLineas += i % 2 == 0 ? "1034\n" : "1010\n";
  ASSERT_EQ(guion.Envia(strLineas), strLineas.size());
  guion.Cierra();
  Espera([&] { return m_Ids.size() >= static_cast<std::size_t>(kLineas); }, 30000);
  ASSERT_EQ(m_Ids.size(), static_cast<std::size_t>(kLineas));
  EXPECT_EQ(m_Ids.front(), 1034);
  EXPECT_EQ(m_Ids.back(), 1010);
}

}  // namespace
