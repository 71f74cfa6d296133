#include "process/services_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "model/archivo_seguro.h"
#include "process/mapa_paginas_linux.h"
#include "process/mapas.h"
#include "process/memoria64.h"
#include "process/vista.h"

namespace {

// The last clear of the marks of each process (identifier and start) by this program.
std::mutex g_mLimpiezas;
std::map<std::pair<pid_t, std::uint64_t>, std::uint64_t> g_Limpiezas;

// Whole contents of a small /proc file, or nothing when it cannot be read.
std::optional<std::string> LeeArchivo(const char* pszRuta) {
  std::string texto;
  if (LeeArchivoRegular(pszRuta, texto) != EstadoArchivo::Abierto) return std::nullopt;
  return texto;
}

DWORD ProteccionDe(std::string_view permisos) {
  const bool r = permisos[0] == 'r', w = permisos[1] == 'w', x = permisos[2] == 'x';
  if (x) return w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
  if (w) return PAGE_READWRITE;
  return r ? PAGE_READONLY : PAGE_NOACCESS;
}

// "rwxp" with '-' for what is missing and 'p' or 's' at the end.
bool PermisosValidos(std::string_view permisos) {
  return permisos.size() == 4 && (permisos[0] == 'r' || permisos[0] == '-') &&
         (permisos[1] == 'w' || permisos[1] == '-') && (permisos[2] == 'x' || permisos[2] == '-') &&
         (permisos[3] == 'p' || permisos[3] == 's');
}

bool DentroDeVista(QWORD qwDireccion, std::size_t nBytes, Vista eVista) {
  const QWORD qwFin = FinDeVista(eVista);
  return qwDireccion <= qwFin && nBytes <= qwFin - qwDireccion;
}

int AbrePidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Whether the process a pidfd stands for has not been reaped yet (a zombie counts), so that
// its identifier cannot name another process.
bool PidfdVivo(int fdPid) {
  return ::syscall(SYS_pidfd_send_signal, fdPid, 0, nullptr, 0) == 0 || errno == EPERM;
}

// The identity of an open process: a pidfd where the kernel has them, else its start time.
// The memory file, the maps and process_vm_readv all go by the bare identifier; a check of
// the identity after using them proves they reached the process that was opened.
class CProcesoLinux : public CProceso {
 public:
  CProcesoLinux(pid_t pid, int fdMem, bool bEscribible, int fdPid, std::uint64_t qwInicio,
                Vista eVista)
      : m_pid(pid),
        m_fdMem(fdMem),
        m_bEscribible(bEscribible),
        m_fdPid(fdPid),
        m_qwInicio(qwInicio),
        m_eVista(eVista) {}
  ~CProcesoLinux() override {
    ::close(m_fdMem);
    if (m_fdPid >= 0) ::close(m_fdPid);
  }

  bool SigueSiendoElMismo() const {
    return m_fdPid >= 0 ? PidfdVivo(m_fdPid) : InicioDeProceso(m_pid) == m_qwInicio;
  }

  Vista GetVista() const override { return m_eVista; }

  // The memory file reads nothing at all (0, not an error) once the target's memory is gone.
  bool Termino() override {
    char c;
    return ::pread(m_fdMem, &c, 1, 0) == 0 || !SigueSiendoElMismo();
  }

  std::size_t VirtualQueryEx(DWORD dwDireccion, MEMORY_BASIC_INFORMATION* pInfo) override {
    const std::vector<Tramo>* pTramos = Tramos(Vista::Bits32);
    return pTramos ? ConsultaTramos(*pTramos, dwDireccion, pInfo) : 0;
  }

  std::size_t VirtualQueryEx64(QWORD qwDireccion, MEMORY_BASIC_INFORMATION64* pInfo) override {
    if (qwDireccion >= FinDeVista(m_eVista)) return 0;
    if (m_eVista == Vista::Bits32) {
      MEMORY_BASIC_INFORMATION info;
      // Below 4 GiB (checked above): the 28-byte record's regions, exactly.
      if (!VirtualQueryEx(static_cast<DWORD>(qwDireccion), &info)) return 0;
      *pInfo = Ensancha(info);
      return sizeof *pInfo;
    }
    const std::vector<Tramo>* pTramos = Tramos(Vista::Bits64);
    return pTramos ? ConsultaTramos64(*pTramos, qwDireccion, FIN_VISTA64, pInfo) : 0;
  }

  bool ReadProcessMemory(QWORD qwDireccion, void* pDestino, std::size_t nBytes) override {
    if (nBytes == 0) return true;
    if (!DentroDeVista(qwDireccion, nBytes, m_eVista)) return false;
    return LeeMemoria64(m_pid, qwDireccion, pDestino, nBytes) && SigueSiendoElMismo();
  }

  void LeeVarios(SolicitudLectura* pSolicitudes, std::size_t nSolicitudes) override;

  void EscribeVarios(SolicitudEscritura* pSolicitudes, std::size_t nSolicitudes) override;

  bool LimpiaMarcas() override {
    if (!MarcasDisponibles()) return false;
    char ruta[32];
    std::snprintf(ruta, sizeof ruta, "/proc/%d/clear_refs", static_cast<int>(m_pid));
    const int fd = ::open(ruta, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool bOk = ::write(fd, "4", 1) == 1;
    ::close(fd);
    if (!bOk || !SigueSiendoElMismo()) return false;
    const std::uint64_t qw = NumeroDeLimpieza();
    std::lock_guard<std::mutex> cerrojo(g_mLimpiezas);
    g_Limpiezas[{m_pid, m_qwInicio}] = qw;
    return true;
  }

  std::uint64_t GetLimpieza() override {
    std::lock_guard<std::mutex> cerrojo(g_mLimpiezas);
    const auto it = g_Limpiezas.find({m_pid, m_qwInicio});
    return it == g_Limpiezas.end() ? 0 : it->second;
  }

  bool PaginasLimpias(QWORD qwDesde, QWORD qwHasta, std::vector<TramoPaginas>& limpias) override {
    return ConMapaDePaginas(qwDesde, qwHasta, limpias,
                            [&](int fd, const std::vector<Mapeo>& mapeos, QWORD qwFin) {
                              return LimpiasDeMapeos(fd, mapeos, qwDesde, qwFin, limpias);
                            });
  }

  bool PaginasIntocadas(QWORD qwDesde, QWORD qwHasta,
                        std::vector<TramoPaginas>& intocadas) override {
    return ConMapaDePaginas(qwDesde, qwHasta, intocadas,
                            [&](int fd, const std::vector<Mapeo>& mapeos, QWORD qwFin) {
                              return IntocadasDeMapeos(
                                  mapeos, qwDesde, qwFin,
                                  [fd](QWORD a, QWORD b, std::vector<TramoPaginas>& t) {
                                    return LeeTocadas(fd, a, b, t);
                                  },
                                  intocadas);
                            });
  }

  // Through the memory file, which reaches read-only pages too. Only a range that lies
  // whole in mapped pages with some access is written: the file would write the part that
  // lies before a hole, and would force its way into pages the target made inaccessible.
  bool WriteProcessMemory(QWORD qwDireccion, const void* pOrigen, std::size_t nBytes) override {
    if (nBytes == 0) return true;
    if (!m_bEscribible || !DentroDeVista(qwDireccion, nBytes, m_eVista)) return false;
    if (!Cabe(qwDireccion, nBytes, Acceso::EscrituraForzada)) return false;
    return EscribeMemoria64(m_fdMem, qwDireccion, pOrigen, nBytes);
  }

  bool VirtualProtectEx(QWORD qwBase, QWORD, DWORD, DWORD* pAntigua) override {
    MEMORY_BASIC_INFORMATION64 info;
    if (VirtualQueryEx64(qwBase, &info) == 0 || info.State != MEM_COMMIT) return false;
    if (pAntigua) *pAntigua = info.Protect;
    return true;
  }

 private:
  // Whether the map of the view lets the access reach every byte (the range lies in the
  // view); false when the map cannot be read.
  bool Cabe(QWORD qwDireccion, std::size_t nBytes, Acceso acceso) {
    const std::vector<Tramo>* pTramos = Tramos(m_eVista);
    return pTramos != nullptr && DentroDeVista(qwDireccion, nBytes, m_eVista) &&
           RangoAccesible(*pTramos, qwDireccion, nBytes, acceso);
  }

  // Runs leer(fd, mapeos, qwFin) over the page map and the maps as they are now, not the
  // maps the handle read first: a mapping replaced since must not be taken for the old one.
  // What it appended to tramos stays only when it worked and was read from the opened
  // process.
  template <class Lector>
  bool ConMapaDePaginas(QWORD qwDesde, QWORD qwHasta, std::vector<TramoPaginas>& tramos,
                        Lector leer) {
    qwHasta = std::min(qwHasta, FinDeVista(m_eVista));
    if (qwDesde >= qwHasta) return true;
    std::vector<Mapeo> mapeos;
    if (!LeeMapeos(static_cast<DWORD>(m_pid), mapeos)) return false;
    const int fd = AbreMapaDePaginas(m_pid);
    if (fd < 0) return false;
    const std::size_t nAntes = tramos.size();
    const bool bOk = leer(fd, mapeos, qwHasta);
    ::close(fd);
    if (bOk && SigueSiendoElMismo()) return true;
    tramos.resize(nAntes);
    return false;
  }

  // The map of a view, read once on first use; null when it cannot be read.
  const std::vector<Tramo>* Tramos(Vista eVista) {
    if (!m_bMapasLeidos) {
      m_bMapasLeidos = true;
      char ruta[32];
      std::snprintf(ruta, sizeof ruta, "/proc/%d/maps", static_cast<int>(m_pid));
      if (auto texto = LeeArchivo(ruta); texto && !texto->empty() && SigueSiendoElMismo()) {
        m_Texto = std::move(*texto);
        m_bMapasValidos = true;
      }
    }
    if (!m_bMapasValidos) return nullptr;
    const bool b64 = eVista == Vista::Bits64;
    bool& bHechos = b64 ? m_bTramos64 : m_bTramos32;
    std::vector<Tramo>& tramos = b64 ? m_Tramos64 : m_Tramos32;
    if (!bHechos) {
      tramos = b64 ? InterpretaMapas64(m_Texto) : InterpretaMapas(m_Texto);
      bHechos = true;
    }
    return &tramos;
  }

  pid_t m_pid;
  int m_fdMem;
  bool m_bEscribible;
  int m_fdPid;
  std::uint64_t m_qwInicio;
  const Vista m_eVista;
  bool m_bMapasLeidos = false;
  bool m_bMapasValidos = false;
  std::string m_Texto;  // the maps file as first read
  bool m_bTramos32 = false, m_bTramos64 = false;
  std::vector<Tramo> m_Tramos32, m_Tramos64;

  // Moves the requests that lie in the view in batches; the others fail (empty ones
  // succeed). The map tells the batch which pieces cannot be reached; when it cannot be
  // read, every piece is tried.
  template <class Solicitud, class Local>
  void EnLotes(Solicitud* pSolicitudes, std::size_t nSolicitudes, Local local, bool bEscribir);

  CLotes64 m_Lotes;
  std::vector<Trozo64> m_Trozos;
  std::vector<std::size_t> m_Indices;
};

template <class Solicitud, class Local>
void CProcesoLinux::EnLotes(Solicitud* pSolicitudes, std::size_t nSolicitudes, Local local,
                            bool bEscribir) {
  m_Trozos.clear();
  m_Indices.clear();
  for (std::size_t j = 0; j < nSolicitudes; ++j) {
    Solicitud& s = pSolicitudes[j];
    s.bOk = s.nBytes == 0;
    if (s.nBytes == 0 || !DentroDeVista(s.dwDireccion, s.nBytes, m_eVista)) continue;
    m_Trozos.push_back({s.dwDireccion, local(s), s.nBytes, false});
    m_Indices.push_back(j);
  }
  const Acceso acceso = bEscribir ? Acceso::Escritura : Acceso::Lectura;
  const Alcance64 alcance = [this, acceso](std::uint64_t qwDireccion, std::size_t nBytes) {
    return Tramos(m_eVista) == nullptr || Cabe(qwDireccion, nBytes, acceso);
  };
  if (bEscribir)
    m_Lotes.Escribe(m_pid, m_Trozos.data(), m_Trozos.size(), alcance);
  else
    m_Lotes.Lee(m_pid, m_Trozos.data(), m_Trozos.size(), alcance);
  for (std::size_t k = 0; k < m_Trozos.size(); ++k)
    pSolicitudes[m_Indices[k]].bOk = m_Trozos[k].bOk;
}

template <class Solicitud>
void SoloVacias(Solicitud* pSolicitudes, std::size_t nSolicitudes) {
  for (std::size_t j = 0; j < nSolicitudes; ++j) pSolicitudes[j].bOk = pSolicitudes[j].nBytes == 0;
}

void CProcesoLinux::LeeVarios(SolicitudLectura* pSolicitudes, std::size_t nSolicitudes) {
  EnLotes(
      pSolicitudes, nSolicitudes, [](SolicitudLectura& s) { return s.pDestino; }, false);
  // What arrived came from the opened process only if it still holds the identifier.
  if (!SigueSiendoElMismo()) SoloVacias(pSolicitudes, nSolicitudes);
}

void CProcesoLinux::EscribeVarios(SolicitudEscritura* pSolicitudes, std::size_t nSolicitudes) {
  SoloVacias(pSolicitudes, nSolicitudes);
  // process_vm_writev goes by the bare identifier: it is used only while the identifier
  // still names the opened process. The memory file is bound to that process, so the
  // single-write path below is safe either way.
  if (m_bEscribible && SigueSiendoElMismo()) {
    EnLotes(
        pSolicitudes, nSolicitudes,
        [](SolicitudEscritura& s) { return const_cast<void*>(s.pOrigen); }, true);
    // The identifier went to another process meanwhile: nothing counts as written to ours.
    if (!SigueSiendoElMismo()) {
      SoloVacias(pSolicitudes, nSolicitudes);
      return;
    }
  }
  // What did not land (read-only pages, pieces cut short) goes through the memory file,
  // which also reaches pages the process may only read.
  for (std::size_t j = 0; j < nSolicitudes; ++j) {
    SolicitudEscritura& s = pSolicitudes[j];
    if (!s.bOk) s.bOk = WriteProcessMemory(s.dwDireccion, s.pOrigen, s.nBytes);
  }
}

}  // namespace

std::unique_ptr<CProceso> CServiciosLinux::OpenProcess(DWORD, BOOL, DWORD dwProceso) {
  if (dwProceso == 0 || dwProceso > static_cast<DWORD>(INT_MAX)) return nullptr;
  const auto pid = static_cast<pid_t>(dwProceso);
  // First the identity, so that everything opened after it can be checked against it.
  const int fdPid = AbrePidfd(pid);
  if (fdPid < 0 && errno == ESRCH) return nullptr;
  char ruta[32];
  std::snprintf(ruta, sizeof ruta, "/proc/%u/mem", static_cast<unsigned>(dwProceso));
  bool bEscribible = true;
  int fd = ::open(ruta, O_RDWR | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    bEscribible = false;
    fd = ::open(ruta, O_RDONLY | O_CLOEXEC);
  }
  const auto Falla = [&]() -> std::unique_ptr<CProceso> {
    if (fd >= 0) ::close(fd);
    if (fdPid >= 0) ::close(fdPid);
    return nullptr;
  };
  if (fd < 0) return Falla();
  // Without an address space (a kernel thread, a process that has ended but is not yet
  // reaped) the file opens but reads as empty; with one, reading page 0 gives its byte
  // or an I/O error.
  char c;
  if (::pread(fd, &c, 1, 0) == 0) return Falla();
  const std::uint64_t qwInicio = InicioDeProceso(dwProceso);
  if (qwInicio == 0) return Falla();
  {
    std::lock_guard<std::mutex> cerrojo(m_Mutex);
    // Another process holds the number: it started at another time, or the one chosen has
    // been reaped (its successor may have started in the same clock tick).
    const auto it = m_Identidades.find(dwProceso);
    if (it != m_Identidades.end() && (it->second.qwInicio != qwInicio ||
                                      (it->second.fdPid >= 0 && !PidfdVivo(it->second.fdPid))))
      return Falla();
  }
  // Still alive: the memory file and the start time belong to the process of the pidfd.
  if (fdPid >= 0 && !PidfdVivo(fdPid)) return Falla();
  return std::make_unique<CProcesoLinux>(pid, fd, bEscribible, fdPid, qwInicio,
                                         VistaDe(dwProceso, qwInicio));
}

Vista CServiciosLinux::VistaDe(DWORD dwProceso, std::uint64_t qwInicio) {
  {
    std::lock_guard<std::mutex> cerrojo(m_Mutex);
    const auto it = m_Vistas.find(dwProceso);
    if (it != m_Vistas.end() && it->second.first == qwInicio) return it->second.second;
  }
  // Decided once for each process: the rule reads its executable and its maps.
  const Vista eVista = VistaDeProceso(dwProceso).eVista;
  std::lock_guard<std::mutex> cerrojo(m_Mutex);
  m_Vistas[dwProceso] = {qwInicio, eVista};
  return eVista;
}

void CServiciosLinux::FijaVista(DWORD dwProceso, Vista eVista) {
  const std::uint64_t qwInicio = InicioDeProceso(dwProceso);
  std::lock_guard<std::mutex> cerrojo(m_Mutex);
  m_Vistas[dwProceso] = {qwInicio, eVista};
}

bool CServiciosLinux::RecuerdaProceso(DWORD dwProceso) {
  Identidad identidad;
  if (dwProceso != 0 && dwProceso <= static_cast<DWORD>(INT_MAX)) {
    identidad.fdPid = AbrePidfd(static_cast<pid_t>(dwProceso));
    identidad.qwInicio = InicioDeProceso(dwProceso);
    // Both must describe one process: the pidfd's, still alive after the start time was read.
    if (identidad.fdPid >= 0 && !PidfdVivo(identidad.fdPid)) identidad.qwInicio = 0;
  }
  const bool bHay = identidad.qwInicio != 0;
  Recuerda(dwProceso, identidad);
  return bHay;
}

std::uint64_t CServiciosLinux::InicioRecordado(DWORD dwProceso) {
  std::lock_guard<std::mutex> cerrojo(m_Mutex);
  const auto it = m_Identidades.find(dwProceso);
  return it == m_Identidades.end() ? 0 : it->second.qwInicio;
}

void CServiciosLinux::RecuerdaInicio(DWORD dwProceso, std::uint64_t qwInicio) {
  Recuerda(dwProceso, {qwInicio, -1});
}

std::uint64_t CServiciosLinux::LlamadasDeMemoria() { return LlamadasDeMemoria64(); }

void CServiciosLinux::OlvidaProceso(DWORD dwProceso) {
  std::lock_guard<std::mutex> cerrojo(m_Mutex);
  const auto it = m_Identidades.find(dwProceso);
  if (it == m_Identidades.end()) return;
  if (it->second.fdPid >= 0) ::close(it->second.fdPid);
  m_Identidades.erase(it);
}

void CServiciosLinux::Recuerda(DWORD dwProceso, Identidad identidad) {
  std::lock_guard<std::mutex> cerrojo(m_Mutex);
  Identidad& anterior = m_Identidades[dwProceso];
  if (anterior.fdPid >= 0) ::close(anterior.fdPid);
  anterior = identidad;
}

std::uint64_t InicioDeProceso(DWORD dwProceso) {
  if (dwProceso == 0 || dwProceso > static_cast<DWORD>(INT_MAX)) return 0;
  char ruta[32];
  std::snprintf(ruta, sizeof ruta, "/proc/%u/stat", static_cast<unsigned>(dwProceso));
  const auto texto = LeeArchivo(ruta);
  if (!texto) return 0;
  // The name in parentheses may hold anything; the fields follow the last ')'.
  const std::size_t nCierre = texto->rfind(')');
  if (nCierre == std::string::npos) return 0;
  std::string_view resto = std::string_view(*texto).substr(nCierre + 1);
  for (int nCampo = 3; nCampo <= 22; ++nCampo) {
    while (!resto.empty() && resto.front() == ' ') resto.remove_prefix(1);
    const std::size_t nFin = std::min(resto.find(' '), resto.size());
    if (nCampo == 22) {
      std::uint64_t qwInicio = 0;
      const auto [ptr, ec] = std::from_chars(resto.data(), resto.data() + nFin, qwInicio);
      return ec == std::errc() ? qwInicio + 1 : 0;  // never 0, even for a process of tick 0
    }
    resto.remove_prefix(nFin);
  }
  return 0;
}

bool CServiciosLinux::CreaInstantanea(std::vector<EntradaProceso>& procesos) {
  procesos.clear();
  DIR* dir = ::opendir("/proc");
  if (!dir) return false;
  while (const dirent* e = ::readdir(dir)) {
    const char* pszNombre = e->d_name;
    const char* pszFin = pszNombre + std::char_traits<char>::length(pszNombre);
    DWORD dwProceso = 0;
    auto [ptr, ec] = std::from_chars(pszNombre, pszFin, dwProceso);
    if (ec != std::errc() || ptr != pszFin || dwProceso == 0) continue;
    char ruta[48];
    std::snprintf(ruta, sizeof ruta, "/proc/%u/comm", static_cast<unsigned>(dwProceso));
    const auto comm = LeeArchivo(ruta);
    if (!comm) continue;  // ended meanwhile
    std::snprintf(ruta, sizeof ruta, "/proc/%u/exe", static_cast<unsigned>(dwProceso));
    char destino[8];
    const bool bExe = ::readlink(ruta, destino, sizeof destino) >= 0;
    std::string_view strComm = *comm;
    if (!strComm.empty() && strComm.back() == '\n') strComm.remove_suffix(1);
    procesos.push_back({dwProceso, NombreDeModulo(strComm, bExe)});
  }
  ::closedir(dir);
  std::sort(procesos.begin(), procesos.end(), [](const EntradaProceso& a, const EntradaProceso& b) {
    return a.th32ProcessID < b.th32ProcessID;
  });
  return true;
}

CServiciosLinux& ServiciosLinux() {
  static CServiciosLinux servicios;
  return servicios;
}

std::string NombreDeModulo(std::string_view strComm, bool bEjecutableLegible) {
  if (!bEjecutableLegible) return {};
  if (strComm.size() >= 4) {
    std::string_view cola = strComm.substr(strComm.size() - 4);
    const bool bExe = cola[0] == '.' && (cola[1] | 0x20) == 'e' && (cola[2] | 0x20) == 'x' &&
                      (cola[3] | 0x20) == 'e';
    if (bExe) strComm.remove_suffix(4);
  }
  std::string nombre;
  for (char c : strComm) {
    if (c == ' ' || c == '\t') continue;
    if (nombre.size() == 8) break;
    nombre += c;
  }
  return nombre;
}

std::vector<Tramo> InterpretaMapas64(std::string_view strMapas) {
  std::vector<Tramo> tramos;
  for (const Mapeo& m : InterpretaMapeos(strMapas)) {
    if (m.qwInicio >= FIN_VISTA64) break;  // the map is sorted; above lies the kernel's half
    const char permisos[] = {m.bLectura ? 'r' : '-', m.bEscritura ? 'w' : '-',
                             m.bEjecucion ? 'x' : '-'};
    const DWORD dwProteccion = ProteccionDe(std::string_view(permisos, sizeof permisos));
    const DWORD dwTipo = EsMemoriaDeDispositivo(m) ? MEM_DISPOSITIVO
                         : m.bCompartido           ? MEM_MAPPED
                                                   : MEM_PRIVATE;
    tramos.push_back(
        {m.qwInicio, std::min(m.qwFin, FIN_VISTA64), MEM_COMMIT, dwProteccion, dwTipo});
  }
  return tramos;
}

std::vector<Tramo> InterpretaMapas(std::string_view strMapas) {
  std::vector<Tramo> tramos;
  while (!strMapas.empty()) {
    const std::size_t nFin = strMapas.find('\n');
    std::string_view linea = strMapas.substr(0, nFin);
    strMapas.remove_prefix(nFin == std::string_view::npos ? strMapas.size() : nFin + 1);
    // "start-end perms offset dev inode path"
    std::uint64_t qwInicio = 0, qwFin = 0;
    const char* p = linea.data();
    const char* pFin = p + linea.size();
    auto r1 = std::from_chars(p, pFin, qwInicio, 16);
    if (r1.ec != std::errc() || r1.ptr == pFin || *r1.ptr != '-') continue;
    auto r2 = std::from_chars(r1.ptr + 1, pFin, qwFin, 16);
    if (r2.ec != std::errc() || r2.ptr == pFin || *r2.ptr != ' ' || qwFin <= qwInicio) continue;
    std::string_view permisos(r2.ptr + 1, static_cast<std::size_t>(pFin - r2.ptr - 1));
    permisos = permisos.substr(0, 4);
    if (!PermisosValidos(permisos)) continue;
    if (qwInicio >= FIN_VISTA) break;  // the map is sorted
    const DWORD dwTipo = permisos[3] == 's' ? MEM_MAPPED : MEM_PRIVATE;
    tramos.push_back(
        {qwInicio, std::min(qwFin, FIN_VISTA), MEM_COMMIT, ProteccionDe(permisos), dwTipo});
  }
  return tramos;
}
