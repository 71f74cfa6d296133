#pragma once

// The command port: other programs of the same user tell the running main window which
// command to run, one decimal identifier per line, over a local socket in the user's
// runtime folder. Each running window listens on a socket named with its process id.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// What the window answers to a command line. The sender gets one line back per line it
// sent: "ok ID" (the command runs now), "busy ID" (a dialog, a message or a search is
// running: nothing was run), "unknown ID" (no such command), "invalid" (the line is not a
// command identifier). A connection the port will not serve gets "full" (too many clients)
// or "timeout" (a line not ended in time) before it is closed.
enum class RespuestaComando { Ejecutada, Ocupada, Desconocida };

// Called once with the answer, before the command's handler runs: a handler may open a
// modal window, and the sender learns the answer while it is open.
using AvisoComando = std::function<void(RespuestaComando)>;

class CPuertoComandos {
 public:
  // fnComando gets each identifier received, from the event loop, never from inside a read,
  // and calls the notice it is given with its answer (no call counts as busy).
  using FnComando = std::function<void(int nId, const AvisoComando& fnAviso)>;
  explicit CPuertoComandos(FnComando fnComando);
  ~CPuertoComandos();  // closes the socket and removes its file

  // Starts listening at strRuta (an old socket file of that name is replaced).
  bool Abre(const std::string& strRuta);

  // Limits against clients that misbehave. A client's lines are taken one at a time: the
  // next one is read once the previous one has been answered, so at most one line per
  // client waits for the window, and what a fast sender sends waits in its socket. Lines a
  // client sent before it closed its end are still served.
  static constexpr int kLargoMaximo = 32;          // bytes of a line, newline excluded
  static constexpr int kClientesMaximos = 8;       // connections at the same time
  static constexpr int kRespuestasSinLeer = 4096;  // bytes of answers a client may leave
                                                   // unread before its next line waits
  // ms a client has to send each whole line, counted from its connection or from the answer
  // to its previous line (bytes that end no line give no more time).
  int m_nEsperaMaxima = 5000;

 private:
  class CServidor;
  struct Cliente;
  void Acepta(int fd);
  // Takes the client's lines while it may: answers the ones that are no command and hands
  // the first command on to the window.
  void Avanza(std::uint64_t nCliente);
  void Contesta(Cliente& cliente, const std::string& strRespuesta);
  // Sends what answers it can; false when the client no longer takes any.
  static bool EnviaRespuestas(Cliente& cliente);
  // Sends a last answer, if any, and closes the connection.
  void Cierra(std::uint64_t nCliente, const char* pszRespuesta = nullptr);

  FnComando m_fnComando;
  std::map<std::uint64_t, std::unique_ptr<Cliente>> m_Clientes;
  std::uint64_t m_nSiguiente = 0;
  std::unique_ptr<CServidor> m_pServidor;
  std::string m_strRuta;
};

// Exit codes of EnviaComando (and of zelmorin --command) besides 0, the command ran.
inline constexpr int kSinVentana = 1;   // no window got the line, or none answered
inline constexpr int kOcupada = 3;      // the window refused it for now: try again later
inline constexpr int kDesconocida = 4;  // the window has no such command

// Sends one command to the newest running window of this user and waits up to
// nEsperaMaxima ms for its answer. 0 when the command runs; otherwise one of the codes
// above, with the reason in strError.
int EnviaComando(int nId, std::string& strError, int nEsperaMaxima = 10000);
