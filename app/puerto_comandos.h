#pragma once

// The command port: other programs of the same user tell the running main window which
// command to run, one decimal identifier per line, over a local socket in the user's
// runtime folder. Each running window listens on a socket named with its process id.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLocalServer;
class QLocalSocket;

// The folder for the sockets: $XDG_RUNTIME_DIR, or else /tmp/zelmorin-UID, made private
// (0700) when missing. Empty, with the reason in strError, when the folder is not a
// directory of ours closed to others.
std::string CarpetaDePuertos(std::string& strError);

// The socket of the window in process nPid.
std::string RutaDePuerto(const std::string& strCarpeta, pid_t nPid);

// A command identifier from one line (blanks and a trailing CR allowed around the digits).
std::optional<int> LeeIdComando(std::string_view strLinea);

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> UidDelPar(int fd);

class CPuertoComandos {
 public:
  // fnComando runs each identifier received, from the event loop, never from inside a read.
  explicit CPuertoComandos(std::function<void(int)> fnComando);
  ~CPuertoComandos();  // closes the socket and removes its file

  // Starts listening at strRuta (an old socket file of that name is replaced).
  bool Abre(const std::string& strRuta);

  // Limits against clients that misbehave.
  static constexpr int kLargoMaximo = 32;     // bytes of a line, newline excluded
  static constexpr int kClientesMaximos = 8;  // connections at the same time
  int m_nEsperaMaxima = 5000;                 // ms a client may stay silent

 private:
  void Acepta();
  void Lee(QLocalSocket* pCliente);

  std::function<void(int)> m_fnComando;
  std::unique_ptr<QLocalServer> m_pServidor;
  std::string m_strRuta;
};

// Sends one command to the newest running window of this user. 0 on success; otherwise
// the exit code, with the reason in strError.
int EnviaComando(int nId, std::string& strError);
