/*
 * Decides whether a process is treated as 32-bit or 64-bit. VistaDeProceso gathers the
 * executable's path and first bytes, the process name and the mappings from /proc, and hands them
 * to DecideVista with a function that reads a mapping's first page. DecideVista touches no process
 * itself, so the rule can run on made-up data. Data that cannot be read shows up as empty or short
 * buffers, which the header parsers answer with 0.
 */
#include "process/vista.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "process/memoria64.h"

namespace {

constexpr std::string_view kBorrado = " (deleted)";

// The guests of the user-mode emulator whose addresses are 32-bit.
constexpr std::array<std::string_view, 23> kInvitados32 = {
    "i386",         "arm",  "armeb",  "cris",    "hexagon",     "hppa",   "m68k",     "microblaze",
    "microblazeel", "mips", "mipsel", "mipsn32", "mipsn32el",   "nios2",  "or1k",     "ppc",
    "riscv32",      "sh4",  "sh4eb",  "sparc",   "sparc32plus", "xtensa", "xtensaeb",
};

std::string_view UltimoComponente(std::string_view strRuta) {
  const std::size_t n = strRuta.rfind('/');
  return n == std::string_view::npos ? strRuta : strRuta.substr(n + 1);
}

char Minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EmpiezaSinCaso(std::string_view str, std::string_view prefijo) {
  if (str.size() < prefijo.size()) return false;
  for (std::size_t i = 0; i < prefijo.size(); ++i)
    if (Minuscula(str[i]) != Minuscula(prefijo[i])) return false;
  return true;
}

}  // namespace

// The size test comes first because the subtraction in substr would wrap for a text shorter than
// the suffix.
bool AcabaSinCaso(std::string_view str, std::string_view sufijo) {
  return str.size() >= sufijo.size() &&
         EmpiezaSinCaso(str.substr(str.size() - sufijo.size()), sufijo);
}

namespace {

// Assembles the number byte by byte, so alignment and the machine's byte order do not matter. The
// caller must make sure that i + 3 lies inside b.
std::uint32_t Le32(std::span<const BYTE> b, std::size_t i) {
  return static_cast<std::uint32_t>(b[i]) | static_cast<std::uint32_t>(b[i + 1]) << 8 |
         static_cast<std::uint32_t>(b[i + 2]) << 16 | static_cast<std::uint32_t>(b[i + 3]) << 24;
}

// The main Windows program among the mappings (rule 3), or null.
const Mapeo* ProgramaPrincipal(const DatosVista& datos, const LectorPagina& lector,
                               WORD& wMaquina) {
  const Mapeo* pElegido = nullptr;
  WORD wElegida = 0;
  bool bPorNombre = false;
  std::vector<BYTE> pagina(0x1000);
  for (const Mapeo& m : datos.mapeos) {
    // The cheap tests run before the page is read, so lector is called just for plausible
    // programs.
    if (!m.EsArchivo() || m.qwDesplazamiento != 0 || !AcabaSinCaso(m.NombreDeArchivo(), ".exe"))
      continue;
    const std::size_t n = lector(m, pagina.data(), pagina.size());
    const WORD w = MaquinaPe(std::span<const BYTE>(pagina.data(), std::min(n, pagina.size())));
    if (w == 0) continue;
    const bool bNombre =
        !datos.strNombre.empty() && EmpiezaSinCaso(m.NombreDeArchivo(), datos.strNombre);
    // A name match beats a lower address; between equals the lower start wins. With a.exe at
    // 0x400000 and game.exe at 0x10000000 in a process named "game", game.exe is chosen.
    const bool bMejor = !pElegido || (bNombre && !bPorNombre) ||
                        (bNombre == bPorNombre && m.qwInicio < pElegido->qwInicio);
    if (bMejor) {
      pElegido = &m;
      wElegida = w;
      bPorNombre = bNombre;
    }
  }
  wMaquina = wElegida;
  return pElegido;
}

}  // namespace

int ClaseElf(std::span<const BYTE> cabecera) {
  if (cabecera.size() < 5 || cabecera[0] != 0x7F || cabecera[1] != 'E' || cabecera[2] != 'L' ||
      cabecera[3] != 'F')
    return 0;
  return cabecera[4] == 1 ? 32 : cabecera[4] == 2 ? 64 : 0;
}

bool EsEmulador32(std::string_view strNombreArchivo) {
  std::string_view str = strNombreArchivo;
  if (!str.starts_with("qemu-")) return false;
  str.remove_prefix(5);
  // "qemu-arm-static" is down to "arm" here, which the exact comparison finds; "aarch64" is not
  // found.
  if (str.ends_with("-static")) str.remove_suffix(7);
  return std::find(kInvitados32.begin(), kInvitados32.end(), str) != kInvitados32.end();
}

WORD MaquinaPe(std::span<const BYTE> cabecera) {
  // "MZ", the offset of the PE header at 0x3C, "PE\0\0" there and the machine behind it.
  if (cabecera.size() < 0x40 || cabecera[0] != 'M' || cabecera[1] != 'Z') return 0;
  const std::uint32_t dwPe = Le32(cabecera, 0x3C);
  // Subtracting instead of adding avoids overflow on a huge offset. Six bytes are needed, four of
  // signature and two of machine: in a 0x1000-byte page the last offset that passes is 0xFFA.
  if (dwPe > cabecera.size() || cabecera.size() - dwPe < 6) return 0;
  if (Le32(cabecera, dwPe) != 0x00004550) return 0;
  return static_cast<WORD>(cabecera[dwPe + 4] | cabecera[dwPe + 5] << 8);
}

DecisionVista DecideVista(const DatosVista& datos, const LectorPagina& lector) {
  if (ClaseElf(datos.cabeceraElf) == 32) return {Vista::Bits32, MotivoVista::Elf32};
  const std::string_view strArchivo = UltimoComponente(datos.strEjecutable);
  if (EsEmulador32(strArchivo)) return {Vista::Bits32, MotivoVista::Emulador32};
  if (strArchivo.starts_with("wine")) {
    WORD wMaquina = 0;
    // A null program or another machine falls through to the 64-bit answer.
    if (ProgramaPrincipal(datos, lector, wMaquina) && wMaquina == 0x14C)
      return {Vista::Bits32, MotivoVista::Wine32};
  }
  return {Vista::Bits64, MotivoVista::Otro};
}

std::size_t LeePrincipioDeArchivo(const std::string& strRuta, BYTE* pDestino, std::size_t nBytes) {
  const int fd = ::open(strRuta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t nLeido = 0;
  while (nLeido < nBytes) {
    const ssize_t n = ::pread(fd, pDestino + nLeido, nBytes - nLeido, static_cast<off_t>(nLeido));
    // An interrupted read is repeated at the same offset; an error or the end of the file keeps
    // what was read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    nLeido += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return nLeido;
}

DecisionVista VistaDeProceso(DWORD dwProceso) {
  // Identifiers above INT_MAX would turn negative as pid_t. The empty result is the 64-bit
  // default.
  if (dwProceso == 0 || dwProceso > static_cast<DWORD>(INT_MAX)) return {};
  DatosVista datos;
  char ruta[48];
  std::snprintf(ruta, sizeof ruta, "/proc/%u/exe", static_cast<unsigned>(dwProceso));
  char destino[4096];
  const ssize_t n = ::readlink(ruta, destino, sizeof destino);
  // readlink adds no terminator and cuts long targets silently, so a completely filled buffer
  // counts as cut and the path stays empty.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof destino) {
    datos.strEjecutable.assign(destino, static_cast<std::size_t>(n));
    if (datos.strEjecutable.ends_with(kBorrado))
      datos.strEjecutable.resize(datos.strEjecutable.size() - kBorrado.size());
  }
  // The link opens the very file the process runs, wherever it lies.
  datos.cabeceraElf.resize(16);
  // Shrinks the buffer to the bytes really read, so an unreadable executable leaves it empty and
  // ClaseElf gives 0.
  datos.cabeceraElf.resize(LeePrincipioDeArchivo(ruta, datos.cabeceraElf.data(), 16));
  std::snprintf(ruta, sizeof ruta, "/proc/%u/comm", static_cast<unsigned>(dwProceso));
  BYTE nombre[64];
  const std::size_t nNombre = LeePrincipioDeArchivo(ruta, nombre, sizeof nombre);
  datos.strNombre.assign(reinterpret_cast<const char*>(nombre), nNombre);
  if (!datos.strNombre.empty() && datos.strNombre.back() == '\n') datos.strNombre.pop_back();
  LeeMapeos(dwProceso, datos.mapeos);
  const std::string strRaiz = "/proc/" + std::to_string(dwProceso) + "/root";
  const auto lector = [&](const Mapeo& m, BYTE* pDestino, std::size_t nBytes) -> std::size_t {
    // The length is capped at the mapping's own, so the memory read does not run past its end.
    const std::size_t nPagina =
        static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, m.qwFin - m.qwInicio));
    if (LeeMemoria64(static_cast<pid_t>(dwProceso), m.qwInicio, pDestino, nPagina)) return nPagina;
    return LeePrincipioDeArchivo(strRaiz + m.strRuta, pDestino, nBytes);
  };
  return DecideVista(datos, lector);
}
