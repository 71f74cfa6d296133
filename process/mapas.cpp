/*
 * Turns the text of /proc/PID/maps into a list of mappings and sorts out which of them are worth
 * reading as program memory. The line parser works from the front: each helper takes what it
 * recognises off the view, and the first mismatch drops the whole line without stopping the rest.
 * The filters then judge a mapping by its permissions and by the name the parser stored.
 */
#include "process/mapas.h"

#include <charconv>
#include <cstdio>

#include "model/archivo_seguro.h"

namespace {

// A hexadecimal or decimal number at the start of the text, taken off it; false when there
// is none or it does not fit 64 bits.
bool TomaNumero(std::string_view& str, std::uint64_t& qw, int nBase) {
  // from_chars skips no blanks and accepts no 0x prefix, so the number must start right at the
  // front. On failure the text stays as it was.
  const auto [ptr, ec] = std::from_chars(str.data(), str.data() + str.size(), qw, nBase);
  if (ec != std::errc()) return false;
  str.remove_prefix(static_cast<std::size_t>(ptr - str.data()));
  return true;
}

bool TomaCaracter(std::string_view& str, char c) {
  if (str.empty() || str.front() != c) return false;
  str.remove_prefix(1);
  return true;
}

// One blank or more; false when there is none.
bool TomaBlancos(std::string_view& str) {
  if (str.empty() || str.front() != ' ') return false;
  while (!str.empty() && str.front() == ' ') str.remove_prefix(1);
  return true;
}

bool InterpretaLinea(std::string_view linea, Mapeo& m) {
  std::uint64_t qwMayor = 0, qwMenor = 0;
  // Rejecting empty and reversed ranges here means qwFin - qwInicio is above zero in each mapping
  // the parser accepts. A false return may leave m half filled, and the caller discards it.
  if (!TomaNumero(linea, m.qwInicio, 16) || !TomaCaracter(linea, '-') ||
      !TomaNumero(linea, m.qwFin, 16) || m.qwFin <= m.qwInicio || !TomaBlancos(linea))
    return false;
  if (linea.size() < 4) return false;
  const std::string_view permisos = linea.substr(0, 4);
  const auto Bandera = [&](std::size_t i, char c) { return permisos[i] == c; };
  // Each letter is accepted only in its own place: "rw-p" passes, "wr-p" does not.
  for (std::size_t i = 0; i < 3; ++i)
    if (!Bandera(i, "rwx"[i]) && !Bandera(i, '-')) return false;
  if (!Bandera(3, 'p') && !Bandera(3, 's')) return false;
  m.bLectura = Bandera(0, 'r');
  m.bEscritura = Bandera(1, 'w');
  m.bEjecucion = Bandera(2, 'x');
  m.bCompartido = Bandera(3, 's');
  linea.remove_prefix(4);
  if (!TomaBlancos(linea) || !TomaNumero(linea, m.qwDesplazamiento, 16) || !TomaBlancos(linea) ||
      !TomaNumero(linea, qwMayor, 16) || !TomaCaracter(linea, ':') ||
      !TomaNumero(linea, qwMenor, 16) || !TomaBlancos(linea) || !TomaNumero(linea, m.qwInodo, 10) ||
      qwMayor > 0xFFFFFFFF || qwMenor > 0xFFFFFFFF)
    return false;
  // Both were read as 64 bits and checked against 0xFFFFFFFF, so the narrowing loses nothing.
  m.dwMayor = static_cast<DWORD>(qwMayor);
  m.dwMenor = static_cast<DWORD>(qwMenor);
  // Anonymous memory ends after the inode (a blank may follow); a name follows blanks.
  if (!linea.empty() && !TomaBlancos(linea)) return false;
  constexpr std::string_view kBorrado = " (deleted)";
  // "/tmp/a (deleted)" becomes "/tmp/a" with bBorrado set. Bracketed names keep their text whole.
  if (linea.size() > kBorrado.size() && linea.front() == '/' && linea.ends_with(kBorrado)) {
    linea.remove_suffix(kBorrado.size());
    m.bBorrado = true;
  }
  m.strRuta = linea;
  return true;
}

}  // namespace

std::string_view Mapeo::NombreDeArchivo() const {
  if (!EsArchivo()) return {};
  // EsArchivo guarantees a slash, so rfind finds one. The view points into strRuta and lasts only
  // as long as that string is unchanged.
  return std::string_view(strRuta).substr(strRuta.rfind('/') + 1);
}

std::vector<Mapeo> InterpretaMapeos(std::string_view strMapas) {
  std::vector<Mapeo> mapeos;
  while (!strMapas.empty()) {
    const std::size_t nFin = strMapas.find('\n');
    std::string_view linea = strMapas.substr(0, nFin);
    // A last line without a newline needs its own case: npos + 1 wraps to 0, nothing would be
    // removed and the loop would not end.
    strMapas.remove_prefix(nFin == std::string_view::npos ? strMapas.size() : nFin + 1);
    Mapeo m;
    if (InterpretaLinea(linea, m)) mapeos.push_back(std::move(m));
  }
  return mapeos;
}

bool LeeMapeos(DWORD dwProceso, std::vector<Mapeo>& mapeos) {
  // Cleared before the read, so a failure leaves an empty list rather than the previous one.
  mapeos.clear();
  char ruta[32];
  std::snprintf(ruta, sizeof ruta, "/proc/%u/maps", static_cast<unsigned>(dwProceso));
  std::string texto;
  if (LeeArchivoRegular(ruta, texto) != EstadoArchivo::Abierto) return false;
  mapeos = InterpretaMapeos(texto);
  return true;
}

bool EsPaginaDelNucleo(const Mapeo& m) {
  return m.strRuta == "[vsyscall]" || m.strRuta == "[vvar]" || m.strRuta.starts_with("[vvar_");
}

bool EsMemoriaDeDispositivo(const Mapeo& m) {
  if (EsPaginaDelNucleo(m)) return true;
  const std::string_view ruta = m.strRuta;
  // The parser has already taken " (deleted)" off, so the exact comparison also matches a
  // /dev/zero mapping that the kernel lists as deleted.
  return ruta.starts_with("/dev/") && !ruta.starts_with("/dev/shm/") && ruta != "/dev/zero";
}

std::vector<Mapeo> RegionesAutomaticas64(const std::vector<Mapeo>& mapeos) {
  std::vector<Mapeo> regiones;
  for (const Mapeo& m : mapeos)
    if (m.bLectura && m.bEscritura && !EsMemoriaDeDispositivo(m)) regiones.push_back(m);
  return regiones;
}
