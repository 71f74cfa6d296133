// Starts the built program in environments where no window can be shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef ZELMORIN_PROGRAMA
#error "ZELMORIN_PROGRAMA must name the program"
#endif

namespace {

struct Salida {
  int nCodigo = -1;      // exit code, 128 + signal when killed by one, -1 still running
  std::string strTexto;  // standard output and error together
};

// Runs the program with only the given environment; after nMilisegundos it is killed and
// reported as still running.
Salida Ejecuta(const std::vector<std::string>& entorno, int nMilisegundos) {
  Salida salida;
  int tubo[2];
  // O_CLOEXEC closes both original ends in the program; the copies dup2 puts on 1 and 2 lose that
  // flag, so its standard output and error alone keep the pipe open there.
  if (::pipe2(tubo, O_CLOEXEC) != 0) return salida;
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 2);
  std::vector<char*> envp;
  // posix_spawn takes pointers to writable text, so they point into this copy, which must be
  // complete before they are taken and outlive the call.
  std::vector<std::string> copia = entorno;
  for (auto& str : copia) envp.push_back(str.data());
  envp.push_back(nullptr);
  std::string strPrograma = ZELMORIN_PROGRAMA;
  char* argv[] = {strPrograma.data(), nullptr};
  pid_t pid = 0;
  const int r = ::posix_spawn(&pid, strPrograma.c_str(), &acciones, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&acciones);
  ::close(tubo[1]);
  if (r != 0) {
    ::close(tubo[0]);
    return salida;
  }
  const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilisegundos);
  bool bAbierto = true;
  // Reading while waiting keeps the program from blocking on a full pipe. The time left is worked
  // out again on each pass, so steady output can't push the limit back.
  while (bAbierto) {
    const auto quedan = std::chrono::duration_cast<std::chrono::milliseconds>(
                            limite - std::chrono::steady_clock::now())
                            .count();
    if (quedan <= 0) break;
    pollfd p{tubo[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(quedan)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(tubo[0], buf, sizeof buf);
    // A read of 0 means that no process holds the writing end any more.
    if (n <= 0) bAbierto = false;
    if (n > 0) salida.strTexto.append(buf, static_cast<std::size_t>(n));
  }
  ::close(tubo[0]);
  int nEstado = 0;
  // The limit passed with the pipe open. A waitpid of 0 means the program still runs: it is killed
  // and reaped, and nCodigo stays -1. If it had already ended, this call reaps it and its status
  // is used below.
  if (bAbierto && ::waitpid(pid, &nEstado, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &nEstado, 0);
    return salida;
  }
  // The pipe can close slightly before the process ends, so this wait blocks.
  if (bAbierto == false) ::waitpid(pid, &nEstado, 0);
  // An exit with 1 gives 1; an abort (signal 6) gives 134, which is how the test tells the two
  // apart.
  salida.nCodigo = WIFEXITED(nEstado) ? WEXITSTATUS(nEstado) : 128 + WTERMSIG(nEstado);
  return salida;
}

TEST(Arranque, SinPantallaAlcanzableDaElMensajeYNoAborta) {
  char szCarpeta[] = "/tmp/zelmorin_arranque_XXXXXX";
  ASSERT_NE(::mkdtemp(szCarpeta), nullptr);
  const std::string strCarpeta = szCarpeta;
  struct Borra {
    std::string strRuta;
    ~Borra() { std::filesystem::remove_all(strRuta); }
  } borra{strCarpeta};
  // A Wayland socket name is looked up in XDG_RUNTIME_DIR, here a new empty folder, so
  // wayland-falta can't be found.
  const std::vector<std::string> base = {"HOME=" + strCarpeta, "XDG_CONFIG_HOME=" + strCarpeta,
                                         "XDG_RUNTIME_DIR=" + strCarpeta, "LANG=C"};
  const std::vector<std::vector<std::string>> casos = {
      {},
      {"WAYLAND_DISPLAY=wayland-falta"},
      {"WAYLAND_DISPLAY=wayland-falta", "XDG_SESSION_TYPE=wayland"},
      {"QT_QPA_PLATFORM=xcb"},
      {"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-falta"},
      {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-falta"},
      {"DISPLAY=:98765"},
  };
  for (const auto& caso : casos) {
    std::vector<std::string> entorno = base;
    entorno.insert(entorno.end(), caso.begin(), caso.end());
    std::string strCaso;
    for (const auto& str : caso) strCaso += str + " ";
    SCOPED_TRACE(strCaso);
    const Salida salida = Ejecuta(entorno, 20000);
    EXPECT_EQ(salida.nCodigo, 1) << salida.strTexto;
    // rfind from position 0 matches only at the start, so output before the message fails the
    // case.
    EXPECT_EQ(salida.strTexto.rfind("Zelmorin needs a graphical display", 0), 0u)
        << salida.strTexto;
  }

  // A platform that needs no display starts the program.
  std::vector<std::string> entorno = base;
  entorno.push_back("QT_QPA_PLATFORM=offscreen");
  // Success uses up the whole 1500 ms, as the program must still be running then.
  const Salida salida = Ejecuta(entorno, 1500);
  EXPECT_EQ(salida.nCodigo, -1) << salida.strTexto;
  EXPECT_EQ(salida.strTexto.find("graphical display"), std::string::npos) << salida.strTexto;
}

}  // namespace
