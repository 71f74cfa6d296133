// The command port of the main window: what reaches the handlers, and what never does.
#include "app/puerto_comandos.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_window.h"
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
  std::vector<int> m_Ids;
  CPuertoComandos m_Puerto{[this](int nId) { m_Ids.push_back(nId); }};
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
  CPuertoComandos puerto([&dlg](int nId) { dlg.EjecutaComando(nId); });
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
    auto pSobrante = Envia("1034\n");
    EXPECT_TRUE(Cerrado(*pSobrante));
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

}  // namespace
