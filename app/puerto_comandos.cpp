#include "app/puerto_comandos.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

CPuertoComandos::CPuertoComandos(std::function<void(int)> fnComando)
    : m_fnComando(std::move(fnComando)) {}

CPuertoComandos::~CPuertoComandos() {
  if (m_pServidor != nullptr) m_pServidor->close();  // removes the socket file
  m_pServidor.reset();
}

bool CPuertoComandos::Abre(const std::string& strRuta) {
  // The name carries our process id: a file of that name was left by a process gone.
  QLocalServer::removeServer(QString::fromStdString(strRuta));
  m_pServidor = std::make_unique<QLocalServer>();
  m_pServidor->setSocketOptions(QLocalServer::UserAccessOption);
  m_pServidor->setMaxPendingConnections(kClientesMaximos);
  if (!m_pServidor->listen(QString::fromStdString(strRuta))) {
    m_pServidor.reset();
    return false;
  }
  m_strRuta = strRuta;
  QObject::connect(m_pServidor.get(), &QLocalServer::newConnection, m_pServidor.get(),
                   [this] { Acepta(); });
  return true;
}

void CPuertoComandos::Acepta() {
  while (QLocalSocket* pCliente = m_pServidor->nextPendingConnection()) {
    const auto nUid = UidDelPar(static_cast<int>(pCliente->socketDescriptor()));
    const auto nClientes = m_pServidor->findChildren<QLocalSocket*>().size();
    if (!nUid || *nUid != geteuid() || nClientes > kClientesMaximos) {
      pCliente->abort();
      pCliente->deleteLater();
      continue;
    }
    // A client that stays silent too long is dropped; each line it sends gives it more time.
    auto* pReloj = new QTimer(pCliente);
    pReloj->setSingleShot(true);
    QObject::connect(pReloj, &QTimer::timeout, pCliente, [pCliente] {
      pCliente->abort();
      pCliente->deleteLater();
    });
    QObject::connect(pCliente, &QLocalSocket::disconnected, pCliente, &QObject::deleteLater);
    QObject::connect(pCliente, &QLocalSocket::readyRead, pCliente, [this, pCliente, pReloj] {
      pReloj->start(m_nEsperaMaxima);
      Lee(pCliente);
    });
    pReloj->start(m_nEsperaMaxima);
    if (pCliente->bytesAvailable() > 0) Lee(pCliente);
  }
}

void CPuertoComandos::Lee(QLocalSocket* pCliente) {
  // Property "descarta": the rest of an over-long line is being skipped.
  bool bDescarta = pCliente->property("descarta").toBool();
  QByteArray pendiente = pCliente->property("pendiente").toByteArray();
  char aTrozo[256];
  qint64 nLeidos = 0;
  while ((nLeidos = pCliente->read(aTrozo, sizeof aTrozo)) > 0) {
    for (qint64 i = 0; i < nLeidos; ++i) {
      const char c = aTrozo[i];
      if (c == '\n') {
        if (!bDescarta) {
          if (const auto nId = LeeIdComando(std::string_view(
                  pendiente.constData(), static_cast<std::size_t>(pendiente.size())))) {
            // Run from the event loop: a command may open a modal window.
            const int nComando = *nId;
            QTimer::singleShot(0, m_pServidor.get(), [this, nComando] { m_fnComando(nComando); });
          }
        }
        pendiente.clear();
        bDescarta = false;
      } else if (!bDescarta) {
        if (pendiente.size() >= kLargoMaximo) {
          pendiente.clear();
          bDescarta = true;
        } else {
          pendiente.append(c);
        }
      }
    }
  }
  pCliente->setProperty("descarta", bDescarta);
  pCliente->setProperty("pendiente", pendiente);
}

int EnviaComando(int nId, std::string& strError) {
  std::string strCarpeta = CarpetaDePuertos(strError);
  if (strCarpeta.empty()) return 1;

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

  const std::string strLinea = std::to_string(nId) + "\n";
  for (const Candidato& candidato : candidatos) {
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    if (candidato.strRuta.size() >= sizeof direccion.sun_path) continue;
    std::memcpy(direccion.sun_path, candidato.strRuta.c_str(), candidato.strRuta.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) != 0) {
      close(fd);
      // Left by a window whose process is gone: nobody will answer there again.
      if (kill(candidato.nPid, 0) != 0 && errno == ESRCH) unlink(candidato.strRuta.c_str());
      continue;
    }
    const bool bEnviado = send(fd, strLinea.data(), strLinea.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(strLinea.size());
    close(fd);
    if (bEnviado) return 0;
  }
  strError = CargaCadena(193);
  return 1;
}
