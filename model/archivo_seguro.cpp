/*
 * Opens and reads regular files, and replaces files as a whole. AbreArchivoRegular opens first and
 * then checks the descriptor, LeeHastaElFin drains it, and LeeArchivoRegular joins the two.
 * ReemplazaArchivo fills a temporary file and renames it over the target, so a reader finds either
 * the old contents or the new. The two Describe functions turn the outcomes into messages for the
 * user.
 */
#include "model/archivo_seguro.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so the result can be opened as a
// folder in each case.
std::string Carpeta(const std::string& strRuta) {
  const std::size_t nBarra = strRuta.rfind('/');
  if (nBarra == std::string::npos) return ".";
  if (nBarra == 0) return "/";
  return strRuta.substr(0, nBarra);
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is retried; a result of 0 counts as failure, or the loop could spin forever.
bool EscribeTodo(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t nHecho = ::write(fd, p, n);
    if (nHecho < 0 && errno == EINTR) continue;
    if (nHecho <= 0) return false;
    p += nHecho;
    n -= static_cast<std::size_t>(nHecho);
  }
  return true;
}

mode_t MascaraActual() {
  // The mask can only be read by setting it; put back at once.
  const mode_t nMascara = ::umask(022);
  ::umask(nMascara);
  return nMascara;
}

}  // namespace

EstadoArchivo AbreArchivoRegular(const std::string& strRuta, int& fd, off_t& nTamano) {
  fd = -1;
  nTamano = 0;
  if (strRuta.empty()) return EstadoArchivo::Ausente;
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; both are then turned down by the type check.
  const int nFd = ::open(strRuta.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (nFd < 0) {
    return errno == ENOENT || errno == ENOTDIR ? EstadoArchivo::Ausente : EstadoArchivo::Ilegible;
  }
  struct stat st {};
  // Asked of the descriptor, not the path, so the answer is about the very file that was opened.
  if (::fstat(nFd, &st) != 0) {
    ::close(nFd);
    return EstadoArchivo::Ilegible;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(nFd);
    return EstadoArchivo::NoRegular;
  }
  // Set on success alone: after any other result fd is -1 and there is nothing for the caller to
  // close.
  fd = nFd;
  nTamano = st.st_size;
  return EstadoArchivo::Abierto;
}

bool LeeHastaElFin(int fd, std::string& strDatos, off_t nTamano) {
  // The size is just a hint for the reservation. The loop runs until read gives 0, so a file that
  // grew or shrank since the open is still read to its end.
  if (nTamano > 0) strDatos.reserve(strDatos.size() + static_cast<std::size_t>(nTamano));
  char bloque[65536];
  for (;;) {
    const ssize_t n = ::read(fd, bloque, sizeof bloque);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    strDatos.append(bloque, static_cast<std::size_t>(n));
  }
}

std::string DescribeApertura(EstadoArchivo eEstado, const std::string& strRuta) {
  switch (eEstado) {
    case EstadoArchivo::Abierto:
      return {};
    case EstadoArchivo::NoRegular:
      return "Error opening file " + strRuta + "\nIt is not a regular file.";
    case EstadoArchivo::Ausente:
    case EstadoArchivo::Ilegible:
      break;
  }
  return "Error opening file " + strRuta;
}

EstadoArchivo LeeArchivoRegular(const std::string& strRuta, std::string& strDatos) {
  strDatos.clear();
  int fd = -1;
  off_t nTamano = 0;
  const EstadoArchivo eEstado = AbreArchivoRegular(strRuta, fd, nTamano);
  if (eEstado != EstadoArchivo::Abierto) return eEstado;
  const bool bLeido = LeeHastaElFin(fd, strDatos, nTamano);
  ::close(fd);
  if (bLeido) return EstadoArchivo::Abierto;
  // A partial read is dropped, so strDatos holds data only along with Abierto.
  strDatos.clear();
  return EstadoArchivo::Ilegible;
}

FinReemplazo ReemplazaArchivo(const std::string& strRuta, const void* pDatos, std::size_t nDatos,
                              std::string& strError) {
  strError.clear();
  if (strRuta.empty()) {
    strError = "No file name was given.";
    return FinReemplazo::Rechazado;
  }

  // The file that gets replaced: the one a link names, never the link itself.
  std::string strDestino = strRuta;
  struct stat st {};
  bool bExiste = false;
  char szReal[PATH_MAX];
  // realpath fails with ENOENT both for a free name and for a link to nothing; the lstat below
  // tells them apart, since it succeeds on the link itself.
  if (::realpath(strRuta.c_str(), szReal) != nullptr) {
    strDestino = szReal;
    if (::stat(strDestino.c_str(), &st) != 0) {
      strError = std::string("It cannot be examined: ") + std::strerror(errno) + ".";
      return FinReemplazo::Rechazado;
    }
    bExiste = true;
  } else if (errno != ENOENT) {
    strError = std::string("It cannot be reached: ") + std::strerror(errno) + ".";
    return FinReemplazo::Rechazado;
  } else if (struct stat stEnlace{}; ::lstat(strRuta.c_str(), &stEnlace) == 0) {
    strError = "It is a link to a file that does not exist.";
    return FinReemplazo::NoRegular;
  }
  if (bExiste && !S_ISREG(st.st_mode)) {
    strError = S_ISDIR(st.st_mode) ? "It is a folder." : "It is not a regular file.";
    return FinReemplazo::NoRegular;
  }

  // mkostemp writes the unique letters over the X's, hence a writable copy. The name extends the
  // target's own, which keeps both in one folder: rename cannot cross file systems.
  std::vector<char> plantilla(strDestino.begin(), strDestino.end());
  const char kCola[] = ".XXXXXX";
  plantilla.insert(plantilla.end(), kCola, kCola + sizeof kCola);  // with the final NUL
  const int fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
  if (fd < 0) {
    strError =
        std::string("The new file cannot be created beside it: ") + std::strerror(errno) + ".";
    return FinReemplazo::Rechazado;
  }
  const std::string strTemporal(plantilla.data());

  bool bBien = true;
  if (bExiste) {
    // Whoever owned the old file (e.g. a user whose file root saves) keeps it.
    struct stat stNuevo {};
    // A refused change of owner does not stop the save. It comes before fchmod because chown may
    // clear the set-user-ID and set-group-ID bits.
    if (::fstat(fd, &stNuevo) == 0 && (stNuevo.st_uid != st.st_uid || stNuevo.st_gid != st.st_gid))
      static_cast<void>(::fchown(fd, st.st_uid, st.st_gid));
    bBien = ::fchmod(fd, st.st_mode & 07777) == 0;
  } else {
    // mkostemp creates the file with mode 0600; this gives it the mode of an ordinary new file,
    // 0644 under a mask of 022.
    bBien = ::fchmod(fd, 0666 & ~MascaraActual()) == 0;
  }
  bBien = bBien && EscribeTodo(fd, static_cast<const char*>(pDatos), nDatos);
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  bBien = bBien && ::fsync(fd) == 0;
  // close stands first in the condition so that it runs even after an earlier step failed.
  bBien = ::close(fd) == 0 && bBien;
  if (bBien && ::rename(strTemporal.c_str(), strDestino.c_str()) != 0) bBien = false;
  if (!bBien) {
    // Kept before unlink, which may overwrite errno.
    const int nError = errno;
    ::unlink(strTemporal.c_str());
    strError = std::string("It could not be written: ") + std::strerror(nError) + ".";
    return FinReemplazo::Fallido;
  }
  // The rename itself reaches the disk with the folder.
  const int fdCarpeta = ::open(Carpeta(strDestino).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place, so a folder that cannot be opened or flushed does not change
  // the result.
  if (fdCarpeta >= 0) {
    ::fsync(fdCarpeta);
    ::close(fdCarpeta);
  }
  return FinReemplazo::Hecho;
}

FalloGuardado DescribeReemplazo(FinReemplazo eFin, const std::string& strRuta,
                                const std::string& strMotivo, std::string& strError) {
  switch (eFin) {
    case FinReemplazo::Hecho:
      strError.clear();
      return FalloGuardado::Ninguno;
    case FinReemplazo::NoRegular:
      strError = "Error opening file " + strRuta + "\n" + strMotivo;
      return FalloGuardado::Apertura;
    case FinReemplazo::Rechazado:
      strError = "Error opening file " + strRuta;
      return FalloGuardado::Apertura;
    case FinReemplazo::Fallido:
      break;
  }
  strError = "Error writing file " + strRuta;
  return FalloGuardado::Escritura;
}
