#include "app/puerto_comandos.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "resources/cadenas.h"

namespace {

constexpr char kPrefijo[] = "zelmorin-";
constexpr char kSufijo[] = ".sock";

// A directory of ours that nobody else may enter or write to.
bool CarpetaPrivada(const std::string& strCarpeta) {
  struct stat datos {};
  if (lstat(strCarpeta.c_str(), &datos) != 0) return false;
  return S_ISDIR(datos.st_mode) && datos.st_uid == geteuid() && (datos.st_mode & 0077) == 0;
}

// Process id in a socket name of ours, 0 when the name is not one.
pid_t PidDelNombre(const char* pszNombre) {
  const std::size_t nPrefijo = sizeof kPrefijo - 1, nSufijo = sizeof kSufijo - 1;
  const std::size_t nLargo = std::strlen(pszNombre);
  if (nLargo <= nPrefijo + nSufijo || std::strncmp(pszNombre, kPrefijo, nPrefijo) != 0 ||
      std::strcmp(pszNombre + nLargo - nSufijo, kSufijo) != 0) {
    return 0;
  }
  const std::string strNumero(pszNombre + nPrefijo, nLargo - nPrefijo - nSufijo);
  if (strNumero.find_first_not_of("0123456789") != std::string::npos || strNumero.size() > 9) {
    return 0;
  }
  return static_cast<pid_t>(std::atol(strNumero.c_str()));
}

std::string TextoRespuesta(RespuestaComando eRespuesta, int nId) {
  switch (eRespuesta) {
    case RespuestaComando::Ejecutada:
      return "ok " + std::to_string(nId);
    case RespuestaComando::Desconocida:
      return "unknown " + std::to_string(nId);
    case RespuestaComando::Ocupada:
      break;
  }
  return "busy " + std::to_string(nId);
}

// Milliseconds as seconds, without decimals when they are whole.
std::string Segundos(int nMilisegundos) {
  char szTexto[32];
  if (nMilisegundos % 1000 == 0) {
    std::snprintf(szTexto, sizeof szTexto, "%d", nMilisegundos / 1000);
  } else {
    std::snprintf(szTexto, sizeof szTexto, "%.1f", nMilisegundos / 1000.0);
  }
  return szTexto;
}

enum class FinPregunta { SinConexion, Respondida, Cerrada, SinRespuesta };

// Sends strLinea to the socket at strRuta and reads the first line of the answer (without
// its newline), all within nEsperaMaxima ms.
FinPregunta Pregunta(const std::string& strRuta, const std::string& strLinea, int nEsperaMaxima,
                     std::string& strRespuesta) {
  sockaddr_un direccion{};
  direccion.sun_family = AF_UNIX;
  if (strRuta.size() >= sizeof direccion.sun_path) return FinPregunta::SinConexion;
  std::memcpy(direccion.sun_path, strRuta.c_str(), strRuta.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return FinPregunta::SinConexion;
  // A window that does not serve its port for a while (a long search) still accepts, but a
  // full queue of connections would block connect: it may wait as long as the answer.
  timeval espera{nEsperaMaxima / 1000, (nEsperaMaxima % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &espera, sizeof espera);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) != 0) {
    const bool bLlena = errno == EAGAIN || errno == EINPROGRESS;
    close(fd);
    return bLlena ? FinPregunta::SinRespuesta : FinPregunta::SinConexion;
  }
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(nEsperaMaxima);
  FinPregunta eResultado = FinPregunta::Cerrada;
  if (send(fd, strLinea.data(), strLinea.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(strLinea.size())) {
    std::string strLeido;
    for (;;) {
      if (const std::size_t n = strLeido.find('\n'); n != std::string::npos) {
        strRespuesta = strLeido.substr(0, n);
        eResultado = FinPregunta::Respondida;
        break;
      }
      const auto nQueda = std::chrono::duration_cast<std::chrono::milliseconds>(
                              fin - std::chrono::steady_clock::now())
                              .count();
      pollfd sondeo{fd, POLLIN, 0};
      const int nListo = nQueda > 0 ? poll(&sondeo, 1, static_cast<int>(nQueda)) : 0;
      if (nListo < 0 && errno == EINTR) continue;
      if (nListo <= 0) {
        eResultado = FinPregunta::SinRespuesta;
        break;
      }
      char aTrozo[64];
      const ssize_t nLeidos = recv(fd, aTrozo, sizeof aTrozo, 0);
      if (nLeidos < 0 && errno == EINTR) continue;
      if (nLeidos <= 0 || strLeido.size() > 256) break;
      strLeido.append(aTrozo, static_cast<std::size_t>(nLeidos));
    }
  }
  close(fd);
  return eResultado;
}

}  // namespace

std::string CarpetaDePuertos(std::string& strError) {
  std::string strCarpeta;
  if (const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
      pszRuntime != nullptr && pszRuntime[0] == '/') {
    strCarpeta = pszRuntime;
  } else {
    strCarpeta = "/tmp/zelmorin-" + std::to_string(geteuid());
    if (mkdir(strCarpeta.c_str(), 0700) != 0 && errno != EEXIST) {
      strError = strCarpeta + ": " + std::strerror(errno);
      return {};
    }
  }
  if (!CarpetaPrivada(strCarpeta)) {
    strError = strCarpeta + ": not a private folder of this user";
    return {};
  }
  return strCarpeta;
}

std::string RutaDePuerto(const std::string& strCarpeta, pid_t nPid) {
  return strCarpeta + "/" + kPrefijo + std::to_string(nPid) + kSufijo;
}

std::optional<int> LeeIdComando(std::string_view strLinea) {
  while (!strLinea.empty() && (strLinea.front() == ' ' || strLinea.front() == '\t')) {
    strLinea.remove_prefix(1);
  }
  while (!strLinea.empty() &&
         (strLinea.back() == ' ' || strLinea.back() == '\t' || strLinea.back() == '\r')) {
    strLinea.remove_suffix(1);
  }
  if (strLinea.empty() || strLinea.size() > 9) return std::nullopt;
  int nId = 0;
  for (char c : strLinea) {
    if (c < '0' || c > '9') return std::nullopt;
    nId = nId * 10 + (c - '0');
  }
  return nId;
}

std::optional<uid_t> UidDelPar(int fd) {
  ucred credencial{};
  socklen_t nLargo = sizeof credencial;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credencial, &nLargo) != 0 ||
      nLargo != sizeof credencial) {
    return std::nullopt;
  }
  return credencial.uid;
}

// The listening socket. Accepted connections are served on their descriptors: a socket
// object would drop what a client sent as soon as an answer to it fails because it has
// closed its end.
class CPuertoComandos::CServidor : public QLocalServer {
 public:
  explicit CServidor(std::function<void(int)> fnAcepta) : m_fnAcepta(std::move(fnAcepta)) {}

 protected:
  void incomingConnection(quintptr nDescriptor) override {
    m_fnAcepta(static_cast<int>(nDescriptor));
  }

 private:
  std::function<void(int)> m_fnAcepta;
};

// What the port keeps of a connected client.
struct CPuertoComandos::Cliente {
  explicit Cliente(int fdCliente)
      : fd(fdCliente),
        lectura(fdCliente, QSocketNotifier::Read),
        escritura(fdCliente, QSocketNotifier::Write) {}
  ~Cliente() {
    lectura.setEnabled(false);
    escritura.setEnabled(false);
    close(fd);
  }

  int fd;
  QSocketNotifier lectura;    // on while the port wants the client's next bytes
  QSocketNotifier escritura;  // on while answers wait for room
  QTimer reloj;               // the deadline of the line being awaited
  QByteArray entrada;         // bytes read, from position nEntrada on not yet looked at
  qsizetype nEntrada = 0;
  QByteArray pendiente;    // the line so far
  QByteArray salida;       // answers not sent yet
  bool bDescarta = false;  // the rest of an over-long line is being skipped
  bool bEnCurso = false;   // a command was handed on and its answer is not given yet
  bool bFin = false;       // the client closed its end: nothing more will come
  bool bSorda = false;     // the client takes no more answers
};

CPuertoComandos::CPuertoComandos(FnComando fnComando) : m_fnComando(std::move(fnComando)) {}

CPuertoComandos::~CPuertoComandos() {
  m_Clientes.clear();
  if (m_pServidor != nullptr) m_pServidor->close();  // removes the socket file
  m_pServidor.reset();
}

bool CPuertoComandos::Abre(const std::string& strRuta) {
  // The name carries our process id: a file of that name was left by a process gone.
  QLocalServer::removeServer(QString::fromStdString(strRuta));
  m_pServidor = std::make_unique<CServidor>([this](int fd) { Acepta(fd); });
  m_pServidor->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_pServidor->listen(QString::fromStdString(strRuta))) {
    m_pServidor.reset();
    return false;
  }
  m_strRuta = strRuta;
  return true;
}

void CPuertoComandos::Acepta(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const auto nUid = UidDelPar(fd);
  if (!nUid || *nUid != geteuid()) {
    close(fd);
    return;
  }
  if (m_Clientes.size() >= static_cast<std::size_t>(kClientesMaximos)) {
    send(fd, "full\n", 5, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
    return;
  }
  const std::uint64_t nCliente = ++m_nSiguiente;
  Cliente& cliente = *(m_Clientes[nCliente] = std::make_unique<Cliente>(fd));
  cliente.escritura.setEnabled(false);
  cliente.reloj.setSingleShot(true);
  QObject::connect(&cliente.reloj, &QTimer::timeout, m_pServidor.get(),
                   [this, nCliente] { Cierra(nCliente, "timeout"); });
  QObject::connect(&cliente.lectura, &QSocketNotifier::activated, m_pServidor.get(),
                   [this, nCliente] { Avanza(nCliente); });
  QObject::connect(&cliente.escritura, &QSocketNotifier::activated, m_pServidor.get(),
                   [this, nCliente] {
                     const auto it = m_Clientes.find(nCliente);
                     if (it == m_Clientes.end()) return;
                     EnviaRespuestas(*it->second);
                     Avanza(nCliente);
                   });
  cliente.reloj.start(m_nEsperaMaxima);
  Avanza(nCliente);
}

void CPuertoComandos::Avanza(std::uint64_t nCliente) {
  const auto it = m_Clientes.find(nCliente);
  if (it == m_Clientes.end()) return;
  Cliente& cliente = *it->second;
  // Nothing more is read while a line waits for the window or for its answers to be taken.
  cliente.lectura.setEnabled(false);
  if (cliente.bEnCurso || cliente.salida.size() > kRespuestasSinLeer) return;
  for (;;) {
    if (cliente.nEntrada == cliente.entrada.size()) {
      cliente.entrada.clear();
      cliente.nEntrada = 0;
      if (cliente.bFin) break;
      char aTrozo[1024];
      const ssize_t nLeidos = recv(cliente.fd, aTrozo, sizeof aTrozo, MSG_DONTWAIT);
      if (nLeidos < 0 && errno == EINTR) continue;
      if (nLeidos <= 0) {
        cliente.bFin = nLeidos == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
      }
      cliente.entrada.append(aTrozo, nLeidos);
    }
    const char c = cliente.entrada[cliente.nEntrada++];
    if (c != '\n') {
      if (cliente.bDescarta) continue;
      if (cliente.pendiente.size() >= kLargoMaximo) {
        cliente.pendiente.clear();
        cliente.bDescarta = true;
      } else {
        cliente.pendiente.append(c);
      }
      continue;
    }
    const QByteArray linea = std::exchange(cliente.pendiente, {});
    const auto nId = std::exchange(cliente.bDescarta, false)
                         ? std::nullopt
                         : LeeIdComando(std::string_view(linea.constData(),
                                                         static_cast<std::size_t>(linea.size())));
    if (!nId) {
      Contesta(cliente, "invalid");
      if (cliente.salida.size() > kRespuestasSinLeer) return;
      continue;
    }
    // Run from the event loop: a command may open a modal window, and its loop serves the
    // client's next lines (the window refuses them while it is open).
    cliente.bEnCurso = true;
    cliente.reloj.stop();
    const int nComando = *nId;
    QTimer::singleShot(0, m_pServidor.get(), [this, nCliente, nComando] {
      if (!m_Clientes.contains(nCliente)) return;
      bool bAvisado = false;
      const AvisoComando fnAviso = [this, nCliente, nComando,
                                    &bAvisado](RespuestaComando eRespuesta) {
        if (std::exchange(bAvisado, true)) return;
        const auto it = m_Clientes.find(nCliente);
        if (it == m_Clientes.end()) return;
        it->second->bEnCurso = false;
        Contesta(*it->second, TextoRespuesta(eRespuesta, nComando));
        // The next line is taken from the event loop, after the handler has begun.
        QTimer::singleShot(0, m_pServidor.get(), [this, nCliente] { Avanza(nCliente); });
      };
      m_fnComando(nComando, fnAviso);
      fnAviso(RespuestaComando::Ocupada);  // no answer given: nothing ran
    });
    return;
  }
  // Every whole line sent has been served: a client that has gone is done with, part of a
  // line included.
  if (cliente.bFin) {
    // Answers that wait for room go first (the deadline still runs).
    if (cliente.salida.isEmpty()) Cierra(nCliente);
    return;
  }
  cliente.lectura.setEnabled(true);
}

bool CPuertoComandos::EnviaRespuestas(Cliente& cliente) {
  while (!cliente.bSorda && !cliente.salida.isEmpty()) {
    const ssize_t nEnviados =
        send(cliente.fd, cliente.salida.constData(),
             static_cast<std::size_t>(cliente.salida.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (nEnviados > 0) {
      cliente.salida.remove(0, nEnviados);
    } else if (nEnviados < 0 && errno == EINTR) {
      continue;
    } else if (nEnviados < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      // Its lines are still served: a script may send and close without reading.
      cliente.bSorda = true;
    }
  }
  if (cliente.bSorda) cliente.salida.clear();
  cliente.escritura.setEnabled(!cliente.salida.isEmpty());
  return !cliente.bSorda;
}

void CPuertoComandos::Contesta(Cliente& cliente, const std::string& strRespuesta) {
  cliente.salida.append(strRespuesta.data(), static_cast<qsizetype>(strRespuesta.size()));
  cliente.salida.append('\n');
  // Sent now: a handler may not return to the event loop soon.
  EnviaRespuestas(cliente);
  // The deadline of the next line begins now.
  cliente.reloj.start(m_nEsperaMaxima);
}

void CPuertoComandos::Cierra(std::uint64_t nCliente, const char* pszRespuesta) {
  const auto it = m_Clientes.find(nCliente);
  if (it == m_Clientes.end()) return;
  Cliente& cliente = *it->second;
  if (pszRespuesta != nullptr) {
    cliente.salida.append(pszRespuesta);
    cliente.salida.append('\n');
  }
  EnviaRespuestas(cliente);
  // Removed from the event loop: this may run inside a signal of the client's own objects.
  cliente.reloj.stop();
  cliente.lectura.setEnabled(false);
  cliente.escritura.setEnabled(false);
  auto pCliente = std::shared_ptr<Cliente>(std::move(it->second));
  m_Clientes.erase(it);
  QTimer::singleShot(0, [pCliente] {});
}

int EnviaComando(int nId, std::string& strError, int nEsperaMaxima) {
  std::string strCarpeta = CarpetaDePuertos(strError);
  if (strCarpeta.empty()) return kSinVentana;

  // Sockets of ours, newest first.
  struct Candidato {
    std::string strRuta;
    pid_t nPid;
    timespec momento;
  };
  std::vector<Candidato> candidatos;
  if (DIR* pCarpeta = opendir(strCarpeta.c_str())) {
    while (const dirent* pEntrada = readdir(pCarpeta)) {
      const pid_t nPid = PidDelNombre(pEntrada->d_name);
      if (nPid <= 0) continue;
      const std::string strRuta = strCarpeta + "/" + pEntrada->d_name;
      struct stat datos {};
      if (lstat(strRuta.c_str(), &datos) != 0 || !S_ISSOCK(datos.st_mode) ||
          datos.st_uid != geteuid()) {
        continue;
      }
      candidatos.push_back({strRuta, nPid, datos.st_mtim});
    }
    closedir(pCarpeta);
  }
  std::sort(candidatos.begin(), candidatos.end(), [](const Candidato& a, const Candidato& b) {
    if (a.momento.tv_sec != b.momento.tv_sec) return a.momento.tv_sec > b.momento.tv_sec;
    return a.momento.tv_nsec > b.momento.tv_nsec;
  });

  const std::string strId = std::to_string(nId);
  for (const Candidato& candidato : candidatos) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(nEsperaMaxima);
    for (;;) {
      std::string strRespuesta;
      const FinPregunta ePregunta =
          Pregunta(candidato.strRuta, strId + "\n", nEsperaMaxima, strRespuesta);
      if (ePregunta == FinPregunta::SinConexion) {
        // Left by a window whose process is gone: nobody will answer there again.
        if (kill(candidato.nPid, 0) != 0 && errno == ESRCH) unlink(candidato.strRuta.c_str());
        break;
      }
      if (ePregunta == FinPregunta::SinRespuesta) {
        strError = CargaCadenaCon(197, Segundos(nEsperaMaxima));
        return kSinVentana;
      }
      if (ePregunta == FinPregunta::Respondida) {
        if (strRespuesta == "ok " + strId) return 0;
        if (strRespuesta == "busy " + strId) {
          strError = CargaCadenaCon(195, strId);
          return kOcupada;
        }
        if (strRespuesta == "unknown " + strId) {
          strError = CargaCadenaCon(196, strId);
          return kDesconocida;
        }
        if (strRespuesta == "full") {
          // Clients that hold the port are dropped within a few seconds: try again meanwhile.
          constexpr auto kPausa = std::chrono::milliseconds(200);
          if (std::chrono::steady_clock::now() + kPausa < fin) {
            std::this_thread::sleep_for(kPausa);
            continue;
          }
          strError = CargaCadenaCon(198, strId);
          return kOcupada;
        }
      }
      strError = CargaCadenaCon(199, strId);
      return kSinVentana;
    }
  }
  strError = CargaCadena(193);
  return kSinVentana;
}
