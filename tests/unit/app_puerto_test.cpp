// The command line and the sending side of the command port: folders, socket names, the
// choice among running windows, and what the user is told.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/opciones.h"
#include "app/puerto_comandos.h"
#include "resources/cadenas.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class CVariable {
 public:
  CVariable(const char* pszNombre, const char* pszValor) : m_strNombre(pszNombre) {
    if (const char* p = std::getenv(pszNombre)) m_strAntes = p, m_bHabia = true;
    if (pszValor != nullptr) {
      setenv(pszNombre, pszValor, 1);
    } else {
      unsetenv(pszNombre);
    }
  }
  ~CVariable() {
    if (m_bHabia) {
      setenv(m_strNombre.c_str(), m_strAntes.c_str(), 1);
    } else {
      unsetenv(m_strNombre.c_str());
    }
  }

 private:
  std::string m_strNombre, m_strAntes;
  bool m_bHabia = false;
};

// A private folder of the test's own, removed at the end.
class CCarpeta {
 public:
  CCarpeta() {
    char szPlantilla[] = "/tmp/zelmorin-prueba-XXXXXX";
    m_strRuta = mkdtemp(szPlantilla);
  }
  ~CCarpeta() { fs::remove_all(m_strRuta); }
  const std::string& Ruta() const { return m_strRuta; }

 private:
  std::string m_strRuta;
};

// A window's socket at strRuta, served by a thread of its own: each connection's first line
// is kept, and the connection gets the next of the scripted answers (the last one repeats).
// "" answers nothing and closes; "-" answers nothing and keeps the connection open.
class CVentanaFalsa {
 public:
  CVentanaFalsa(const std::string& strRuta, std::vector<std::string> respuestas)
      : m_Respuestas(std::move(respuestas)) {
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    std::strncpy(direccion.sun_path, strRuta.c_str(), sizeof direccion.sun_path - 1);
    bind(m_fd, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion);
    listen(m_fd, 4);
    m_Hilo = std::thread([this] { Sirve(); });
  }
  ~CVentanaFalsa() {
    m_bFin = true;
    m_Hilo.join();
    for (int fd : m_Abiertas) close(fd);
    close(m_fd);
  }
  // The lines received, one per connection.
  std::vector<std::string> Recibidas() {
    std::lock_guard<std::mutex> cerrojo(m_Cerrojo);
    return m_Recibidas;
  }

 private:
  void Sirve() {
    while (!m_bFin) {
      pollfd sondeo{m_fd, POLLIN, 0};
      if (poll(&sondeo, 1, 20) <= 0) continue;
      const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string strLinea;
      char c = 0;
      while (read(fd, &c, 1) == 1 && c != '\n') strLinea += c;
      std::string strRespuesta;
      {
        std::lock_guard<std::mutex> cerrojo(m_Cerrojo);
        m_Recibidas.push_back(strLinea);
        strRespuesta = m_Respuestas[std::min(m_Recibidas.size(), m_Respuestas.size()) - 1];
      }
      if (strRespuesta == "-") {
        m_Abiertas.push_back(fd);
        continue;
      }
      if (!strRespuesta.empty()) {
        strRespuesta += '\n';
        [[maybe_unused]] const ssize_t n = write(fd, strRespuesta.data(), strRespuesta.size());
      }
      close(fd);
    }
  }

  int m_fd = -1;
  std::vector<std::string> m_Respuestas;
  std::vector<std::string> m_Recibidas;
  std::vector<int> m_Abiertas;
  std::mutex m_Cerrojo;
  std::atomic<bool> m_bFin = false;
  std::thread m_Hilo;
};

TEST(LeeIdComando, UnNumeroDecimalPorLinea) {
  const struct {
    const char* pszLinea;
    int nId;  // -1: not a command
  } casos[] = {
      {"1045", 1045},  {"  1034\t", 1034}, {"1010\r", 1010},
      {"0", 0},        {"007", 7},         {"", -1},
      {" ", -1},       {"-1", -1},         {"+1", -1},
      {"0x41", -1},    {"10 34", -1},      {"1e3", -1},
      {"1045abc", -1}, {"9999999999", -1}, {"123456789", 123456789},
  };
  for (const auto& caso : casos) {
    const auto nId = LeeIdComando(caso.pszLinea);
    EXPECT_EQ(nId.value_or(-1), caso.nId) << '"' << caso.pszLinea << '"';
  }
}

TEST(UidDelPar, ElOtroExtremoEsEsteUsuario) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_EQ(UidDelPar(fds[0]), geteuid());
  close(fds[0]);
  close(fds[1]);
  // A pipe carries no credentials.
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(UidDelPar(fds[0]).has_value());
  close(fds[0]);
  close(fds[1]);
}

TEST(CarpetaDePuertos, SoloUnaCarpetaPrivadaDeEsteUsuario) {
  CCarpeta privada;
  std::string strError;
  {
    CVariable runtime("XDG_RUNTIME_DIR", privada.Ruta().c_str());
    EXPECT_EQ(CarpetaDePuertos(strError), privada.Ruta());
    // Open to others: refused, with a reason.
    chmod(privada.Ruta().c_str(), 0755);
    EXPECT_EQ(CarpetaDePuertos(strError), "");
    EXPECT_NE(strError.find(privada.Ruta()), std::string::npos);
    chmod(privada.Ruta().c_str(), 0700);
    // A link to a private folder is not the folder.
    const std::string strEnlace = privada.Ruta() + "-enlace";
    ASSERT_EQ(symlink(privada.Ruta().c_str(), strEnlace.c_str()), 0);
    CVariable enlace("XDG_RUNTIME_DIR", strEnlace.c_str());
    EXPECT_EQ(CarpetaDePuertos(strError), "");
    unlink(strEnlace.c_str());
  }
  // Without a runtime folder: one of our own under /tmp, made private.
  CVariable sin("XDG_RUNTIME_DIR", nullptr);
  const std::string strCarpeta = CarpetaDePuertos(strError);
  EXPECT_EQ(strCarpeta, "/tmp/zelmorin-" + std::to_string(geteuid()));
  struct stat datos {};
  ASSERT_EQ(lstat(strCarpeta.c_str(), &datos), 0);
  EXPECT_EQ(datos.st_mode & 0777, 0700u);
  EXPECT_EQ(RutaDePuerto("/run/user/5", 42), "/run/user/5/zelmorin-42.sock");
}

TEST(EnviaComando, VaALaVentanaMasRecienteQueResponde) {
  CCarpeta carpeta;
  CVariable runtime("XDG_RUNTIME_DIR", carpeta.Ruta().c_str());
  std::string strError;
  EXPECT_EQ(EnviaComando(1045, strError), kSinVentana);
  EXPECT_NE(strError.find("no Zelmorin window"), std::string::npos) << strError;

  // Two windows; the second one started later.
  CVentanaFalsa vieja(RutaDePuerto(carpeta.Ruta(), getpid()), {"ok 1045"});
  usleep(20000);
  CVentanaFalsa nueva(RutaDePuerto(carpeta.Ruta(), getppid()), {"ok 1045"});
  // A socket left by a process that is gone, newest of all, and files that are not ours.
  const pid_t nMuerto = [] {
    const pid_t n = fork();
    if (n == 0) _exit(0);
    waitpid(n, nullptr, 0);
    return n;
  }();
  const std::string strHuerfano = RutaDePuerto(carpeta.Ruta(), nMuerto);
  usleep(20000);  // file times advance by clock ticks: keep the order unambiguous
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    std::strncpy(direccion.sun_path, strHuerfano.c_str(), sizeof direccion.sun_path - 1);
    bind(fd, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion);
    close(fd);
  }
  std::FILE* pOtro = std::fopen((carpeta.Ruta() + "/zelmorin-1.sock").c_str(), "w");
  std::fclose(pOtro);

  EXPECT_EQ(EnviaComando(1045, strError), 0) << strError;
  EXPECT_EQ(nueva.Recibidas(), std::vector<std::string>{"1045"});
  EXPECT_TRUE(vieja.Recibidas().empty());
  EXPECT_FALSE(fs::exists(strHuerfano));
  EXPECT_TRUE(fs::exists(carpeta.Ruta() + "/zelmorin-1.sock"));
}

// The exit code and the message say what became of the command, from the window's answer.
TEST(EnviaComando, DiceQueFueDeLaOrden) {
  const struct {
    const char* pszNombre;
    std::vector<std::string> respuestas;
    int nCodigo;
    const char* pszError;  // part of the message
    std::size_t nConexiones;
  } casos[] = {
      {"ran", {"ok 1038"}, 0, "", 1},
      {"busy", {"busy 1038"}, kOcupada, "the window is busy", 1},
      {"unknown", {"unknown 1038"}, kDesconocida, "the window has no command 1038", 1},
      {"full, then free", {"full", "full", "ok 1038"}, 0, "", 3},
      {"full throughout", {"full"}, kOcupada, "too many other programs", 0},
      {"no answer", {"-"}, kSinVentana, "did not answer within 0.6 s", 1},
      {"closed without an answer", {""}, kSinVentana, "closed the connection", 1},
      {"an answer for another command", {"ok 1000"}, kSinVentana, "closed the connection", 1},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    CCarpeta carpeta;
    CVariable runtime("XDG_RUNTIME_DIR", carpeta.Ruta().c_str());
    CVentanaFalsa ventana(RutaDePuerto(carpeta.Ruta(), getpid()), caso.respuestas);
    std::string strError;
    EXPECT_EQ(EnviaComando(1038, strError, 600), caso.nCodigo);
    EXPECT_NE(strError.find(caso.pszError), std::string::npos) << strError;
    if (caso.nCodigo == 0) EXPECT_EQ(strError, "");
    const auto recibidas = ventana.Recibidas();
    if (caso.nConexiones > 0) EXPECT_EQ(recibidas.size(), caso.nConexiones);
    for (const auto& strLinea : recibidas) EXPECT_EQ(strLinea, "1038");
  }
  // The reasons in Spanish.
  CCarpeta carpeta;
  CVariable runtime("XDG_RUNTIME_DIR", carpeta.Ruta().c_str());
  CVentanaFalsa ventana(RutaDePuerto(carpeta.Ruta(), getpid()), {"unknown 1038", "busy 1038"});
  FijaIdioma(Idioma::Espanol);
  std::string strDesconocida, strOcupada;
  EXPECT_EQ(EnviaComando(1038, strDesconocida, 600), kDesconocida);
  EXPECT_EQ(EnviaComando(1038, strOcupada, 600), kOcupada);
  FijaIdioma(Idioma::Ingles);
  EXPECT_EQ(strDesconocida, "la ventana no tiene ninguna orden 1038");
  EXPECT_EQ(strOcupada.rfind("la ventana esta ocupada", 0), 0u) << strOcupada;
}

// The options run without a display and tell the user what happened.
TEST(TrataOpciones, AyudaVersionYErrores) {
  CCarpeta carpeta;
  CVariable runtime("XDG_RUNTIME_DIR", carpeta.Ruta().c_str());
  CVariable idioma("LC_ALL", "C");
  const struct {
    std::vector<std::string> argumentos;
    int nSalida;
    const char* pszSalida;   // part of what goes to standard output
    const char* pszErrores;  // part of what goes to standard error
  } casos[] = {
      {{}, -1, "", ""},
      {{"--help"}, 0, "Usage: zelmorin", ""},
      {{"-h"}, 0, "--command ID", ""},
      {{"--version"}, 0, "Zelmorin 1.0\n", ""},
      {{"--versio"}, 2, "", "unknown option '--versio'"},
      {{"juego.zm"}, 2, "", "unknown option 'juego.zm'"},
      {{"--command"}, 2, "", "--command needs a command identifier"},
      {{"--command", "abc"}, 2, "", "not 'abc'"},
      {{"--command=-3"}, 2, "", "not '-3'"},
      {{"--command", "1045"}, 1, "", "no Zelmorin window"},
      {{"--command=1045"}, 1, "", "no Zelmorin window"},
  };
  for (const auto& caso : casos) {
    std::vector<char*> argv{const_cast<char*>("zelmorin")};
    for (const auto& strArgumento : caso.argumentos)
      argv.push_back(const_cast<char*>(strArgumento.c_str()));
    char* pszSalida = nullptr;
    char* pszErrores = nullptr;
    std::size_t nSalida = 0, nErrores = 0;
    std::FILE* pSalida = open_memstream(&pszSalida, &nSalida);
    std::FILE* pErrores = open_memstream(&pszErrores, &nErrores);
    const int nCodigo =
        TrataOpciones(static_cast<int>(argv.size()), argv.data(), pSalida, pErrores);
    std::fclose(pSalida);
    std::fclose(pErrores);
    const std::string strSalida(pszSalida), strErrores(pszErrores);
    std::free(pszSalida);
    std::free(pszErrores);
    const std::string strCaso = caso.argumentos.empty() ? "(none)" : caso.argumentos[0];
    EXPECT_EQ(nCodigo, caso.nSalida) << strCaso;
    EXPECT_NE(strSalida.find(caso.pszSalida), std::string::npos) << strCaso << ": " << strSalida;
    EXPECT_NE(strErrores.find(caso.pszErrores), std::string::npos) << strCaso << ": " << strErrores;
    if (*caso.pszSalida == '\0') EXPECT_EQ(strSalida, "") << strCaso;
    if (*caso.pszErrores == '\0') EXPECT_EQ(strErrores, "") << strCaso;
  }
  // The help follows the language of the environment.
  CVariable espanol("LC_ALL", "es_ES.UTF-8");
  char* pszSalida = nullptr;
  std::size_t nSalida = 0;
  std::FILE* pSalida = open_memstream(&pszSalida, &nSalida);
  char* argv[] = {const_cast<char*>("zelmorin"), const_cast<char*>("--help"), nullptr};
  EXPECT_EQ(TrataOpciones(2, argv, pSalida, stderr), 0);
  std::fclose(pSalida);
  EXPECT_EQ(std::string(pszSalida).rfind("Uso: zelmorin", 0), 0u);
  std::free(pszSalida);
  FijaIdioma(Idioma::Ingles);
}

}  // namespace
