/*
 * Keeps the program's settings in an INI file that may also be edited by hand. Reads split the
 * file into lines, search them for a section and key without regard to case, and turn the text
 * into numbers, with defaults where nothing usable is found. Writes go through
 * EscribePerfilEnteros, which edits the same list of lines in memory, so comments, unknown keys
 * and line endings survive, and then replaces the file in one go. Nothing is cached between calls:
 * each one reads the profile again.
 */
#include "files/configuracion.h"

#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "model/archivo_seguro.h"
#include "model/texto.h"

namespace {

// Compares byte by byte, so "VENTANA" matches "Ventana". The casts matter because tolower is
// undefined for a negative char, which a byte of accented text can be.
bool Iguales(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The profile as read: its lines without their endings, each line's own ending, and
// whether it began with a UTF-8 byte-order mark.
struct Texto {
  // An absent file and an unreadable one both leave the lines empty; only this state tells a
  // writer which of them it may replace.
  EstadoArchivo eEstado = EstadoArchivo::Ausente;
  bool bMarca = false;
  // Runs parallel to finales: both have the same length, and joining each line with its ending
  // gives back the file's text after the mark.
  std::vector<std::string> lineas;
  std::vector<std::string> finales;
};

constexpr char kMarca[] = "\xEF\xBB\xBF";

Texto LeePerfil() {
  Texto texto;
  std::string strDatos;
  texto.eEstado = LeeArchivoRegular(RutaPerfil(), strDatos);
  if (texto.eEstado != EstadoArchivo::Abierto) return texto;
  std::size_t nDesde = 0;
  // The mark has to be skipped, or a section header on the first line would not begin with '[' and
  // would be missed.
  if (strDatos.compare(0, 3, kMarca) == 0) {
    texto.bMarca = true;
    nDesde = 3;
  }
  while (nDesde < strDatos.size()) {
    const std::size_t nSalto = strDatos.find('\n', nDesde);
    std::size_t nFin = nSalto == std::string::npos ? strDatos.size() : nSalto;
    std::string strFinal = nSalto == std::string::npos ? "" : "\n";
    // The first test keeps an empty line from looking back at the byte before it. "X=1\r\n" is
    // stored as "X=1" with the ending "\r\n".
    if (nFin > nDesde && strDatos[nFin - 1] == '\r') {
      --nFin;
      strFinal.insert(0, "\r");
    }
    texto.lineas.push_back(strDatos.substr(nDesde, nFin - nDesde));
    texto.finales.push_back(strFinal);
    // A last line without a newline gets an empty ending; a file that ends in a newline gives no
    // extra empty line.
    nDesde = nSalto == std::string::npos ? strDatos.size() : nSalto + 1;
  }
  return texto;
}

// Drops the state, so a reader sees an absent or unreadable profile as one without keys and falls
// back to its defaults.
std::vector<std::string> LeeLineas() { return LeePerfil().lineas; }

// Name of the section a line opens, or false when it opens none.
bool EsSeccion(const std::string& strLinea, std::string& strNombre) {
  const std::string str = Recorta(strLinea);
  if (str.empty() || str.front() != '[') return false;
  const std::size_t nCierre = str.find(']');
  if (nCierre == std::string::npos) return false;
  // Text after the bracket is ignored: "[ Ventana ] ; note" opens "Ventana".
  strNombre = Recorta(str.substr(1, nCierre - 1));
  return true;
}

// Key and value of a key line; false for comments and lines without '='.
bool EsClave(const std::string& strLinea, std::string& strClave, std::string& strValor) {
  const std::string str = Recorta(strLinea);
  if (str.empty() || str.front() == ';') return false;
  // The first '=' splits the line, so "a=b=c" has the key "a" and the value "b=c". A comment
  // behind the value stays in it.
  const std::size_t nIgual = str.find('=');
  if (nIgual == std::string::npos) return false;
  strClave = Recorta(str.substr(0, nIgual));
  strValor = Recorta(str.substr(nIgual + 1));
  return true;
}

// The value of a key line as a write replaces it: from the first non-blank after '=' to
// the next blank, ';' or '#', so that text after it (a comment) stays.
void Valor(const std::string& strLinea, std::size_t& nDesde, std::size_t& nHasta) {
  // The line must hold an '=', which a line found by Busca does. In "X = 12 ; left" the range is 4
  // to 6, just the "12"; in "X=" it is empty, and the replacement becomes an insertion.
  nDesde = strLinea.find('=') + 1;
  while (nDesde < strLinea.size() && std::isspace(static_cast<unsigned char>(strLinea[nDesde])))
    ++nDesde;
  nHasta = nDesde;
  while (nHasta < strLinea.size() && !std::isspace(static_cast<unsigned char>(strLinea[nHasta])) &&
         strLinea[nHasta] != ';' && strLinea[nHasta] != '#')
    ++nHasta;
}

struct Posicion {
  bool bSeccion = false;
  std::size_t nFinSeccion = 0;  // after the section's last non-blank line
  bool bClave = false;
  // Index of the key's line, meaningful only when bClave is set; an insertion before that line
  // makes it stale.
  std::size_t nClave = 0;
  std::string strValor;
};

// Finds the key and the place where a new one would go in a single pass. For "[Ventana]", "X=5",
// "", "[Otra]", a search for Y in Ventana gives no key and nFinSeccion 2, so Y lands before the
// blank line.
Posicion Busca(const std::vector<std::string>& lineas, const std::string& strSeccion,
               const std::string& strClave) {
  Posicion pos;
  bool bDentro = false;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    std::string strNombre, strClaveLinea, strValor;
    if (EsSeccion(lineas[i], strNombre)) {
      if (pos.bSeccion && bDentro) break;  // the first section of that name counts
      bDentro = Iguales(strNombre, strSeccion);
      if (bDentro) {
        pos.bSeccion = true;
        pos.nFinSeccion = i + 1;
      }
      continue;
    }
    if (!bDentro) continue;
    if (!Recorta(lineas[i]).empty()) pos.nFinSeccion = i + 1;
    // The first matching key wins, but the loop goes on, since the end of the section is still to
    // be found.
    if (!pos.bClave && EsClave(lineas[i], strClaveLinea, strValor) &&
        Iguales(strClaveLinea, strClave)) {
      pos.bClave = true;
      pos.nClave = i;
      pos.strValor = strValor;
    }
  }
  return pos;
}

bool LeeTexto(const std::vector<std::string>& lineas, const std::string& strSeccion,
              const std::string& strClave, std::string& strTexto) {
  const Posicion pos = Busca(lineas, strSeccion, strClave);
  if (!pos.bClave) return false;
  strTexto = pos.strValor;
  // Strips one pair of matching quotes. The size test keeps a lone quote from being taken as both
  // the opening and the closing one.
  if (strTexto.size() >= 2 && (strTexto.front() == '"' || strTexto.front() == '\'') &&
      strTexto.back() == strTexto.front()) {
    strTexto = strTexto.substr(1, strTexto.size() - 2);
  }
  return true;
}

// "%d" on the text: false when no number begins it; values beyond int are cut to its range.
bool InterpretaEntero(const std::string& strTexto, int& nValor) {
  std::size_t i = 0;
  while (i < strTexto.size() && std::isspace(static_cast<unsigned char>(strTexto[i]))) ++i;
  bool bNegativo = false;
  if (i < strTexto.size() && (strTexto[i] == '-' || strTexto[i] == '+')) {
    bNegativo = strTexto[i] == '-';
    ++i;
  }
  if (i >= strTexto.size() || !std::isdigit(static_cast<unsigned char>(strTexto[i]))) return false;
  // One above INT_MAX, the magnitude of INT_MIN, so the most negative int can still be reached.
  constexpr long long kTope = static_cast<long long>(INT_MAX) + 1;
  long long nAcumulado = 0;
  for (; i < strTexto.size() && std::isdigit(static_cast<unsigned char>(strTexto[i])); ++i) {
    // Capping at every digit keeps the sum far inside long long however many digits follow.
    // "-99999999999" stops at 2147483648 and becomes INT_MIN; the same digits without the sign end
    // as INT_MAX.
    nAcumulado = std::min(nAcumulado * 10 + (strTexto[i] - '0'), kTope);
  }
  if (bNegativo) nAcumulado = -nAcumulado;
  nValor = static_cast<int>(std::min<long long>(nAcumulado, INT_MAX));
  // Text after the digits is ignored, which lets "12 ; left" read as 12.
  return true;
}

// An integer key of lines already read; none when it is missing or holds no number.
std::optional<int> EnteroDe(const std::vector<std::string>& lineas, const std::string& strSeccion,
                            const std::string& strClave) {
  std::string strTexto;
  int nValor = 0;
  if (!LeeTexto(lineas, strSeccion, strClave, strTexto) || !InterpretaEntero(strTexto, nValor))
    return std::nullopt;
  return nValor;
}

constexpr char kSeccionVentana[] = "Ventana";
// Indexed in step with the anchos of EstadoVentana, both when reading and when writing; each width
// needs its name here.
constexpr const char* kClavesColumnas[] = {"Columna0", "Columna1", "Columna2"};

// The window's keys in the order they are written, with their values (absent ones left out).
std::vector<std::pair<std::string, int>> ClavesDe(const EstadoVentana& estado) {
  std::vector<std::pair<std::string, int>> claves;
  // Takes an optional so that a value never set gives no pair, and a write then leaves that key in
  // the file as it is.
  const auto Anade = [&claves](const char* pszClave, std::optional<int> nValor) {
    if (nValor) claves.emplace_back(pszClave, *nValor);
  };
  Anade("X", estado.nX);
  Anade("Y", estado.nY);
  Anade("Ancho", estado.nAncho);
  Anade("Alto", estado.nAlto);
  Anade("Maximizada", estado.bMaximizada ? 1 : 0);
  for (std::size_t i = 0; i < estado.anchos.size(); ++i)
    Anade(kClavesColumnas[i], estado.anchos[i]);
  return claves;
}

}  // namespace

// LeePerfil and EscribePerfilEnteros both take the path from here, so reads and writes meet in the
// same file.
std::string RutaPerfil() {
  QString strCarpeta = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (strCarpeta.isEmpty()) strCarpeta = QDir::homePath() + QStringLiteral("/.config");
  return (strCarpeta + QStringLiteral("/Zelmorin.ini")).toStdString();
}

// The default also answers for a key whose text begins with no number, such as "Tiempo=" or
// "Tiempo=abc".
int LeePerfilEntero(const std::string& strSeccion, const std::string& strClave, int nDefecto) {
  std::string strTexto;
  int nValor = 0;
  if (!LeeTexto(LeeLineas(), strSeccion, strClave, strTexto) ||
      !InterpretaEntero(strTexto, nValor)) {
    return nDefecto;
  }
  return nValor;
}

std::string LeePerfilTexto(const std::string& strSeccion, const std::string& strClave,
                           const std::string& strDefecto) {
  std::string strTexto;
  // A key that is present but empty gives empty text, not the default.
  return LeeTexto(LeeLineas(), strSeccion, strClave, strTexto) ? strTexto : strDefecto;
}

bool EscribePerfilEntero(const std::string& strSeccion, const std::string& strClave, int nValor) {
  std::string strError;
  return EscribePerfilEntero(strSeccion, strClave, nValor, strError);
}

bool EscribePerfilEntero(const std::string& strSeccion, const std::string& strClave, int nValor,
                         std::string& strError) {
  return EscribePerfilEnteros(strSeccion, {{strClave, nValor}}, strError);
}

// Writes all the values with one replacement of the file, so they are saved together or not at
// all. An absent profile starts from no lines; one that is not regular or cannot be read is
// refused before anything is written.
bool EscribePerfilEnteros(const std::string& strSeccion,
                          const std::vector<std::pair<std::string, int>>& valores,
                          std::string& strError) {
  Texto texto = LeePerfil();
  const std::string strRuta = RutaPerfil();
  switch (texto.eEstado) {
    case EstadoArchivo::Abierto:
    case EstadoArchivo::Ausente:
      break;
    case EstadoArchivo::NoRegular:
      strError = "The settings were not saved: " + strRuta + " is not a regular file.";
      return false;
    case EstadoArchivo::Ilegible:
      // Writing now would lose every line that could not be read.
      strError = "The settings were not saved: " + strRuta + " cannot be read.";
      return false;
  }

  // New lines end as the file's first line does.
  const std::string strFinal =
      !texto.finales.empty() && !texto.finales.front().empty() ? texto.finales.front() : "\n";
  // Inserts into both lists to keep them parallel. When the line before has no ending, as the last
  // one of a file without a final newline, it gets one first, or the two lines would run together.
  const auto Inserta = [&](std::size_t nPosicion, const std::string& strLinea) {
    if (nPosicion > 0 && texto.finales[nPosicion - 1].empty())
      texto.finales[nPosicion - 1] = strFinal;
    texto.lineas.insert(texto.lineas.begin() + static_cast<std::ptrdiff_t>(nPosicion), strLinea);
    texto.finales.insert(texto.finales.begin() + static_cast<std::ptrdiff_t>(nPosicion), strFinal);
  };

  for (const auto& [strClave, nValor] : valores) {
    const std::string strNumero = std::to_string(nValor);
    // The search is repeated for each value because an insertion moves the lines behind it, and
    // because a section added for the first value must be found by the second.
    const Posicion pos = Busca(texto.lineas, strSeccion, strClave);
    if (pos.bClave) {
      std::string& strLinea = texto.lineas[pos.nClave];
      std::size_t nDesde, nHasta;
      Valor(strLinea, nDesde, nHasta);
      strLinea.replace(nDesde, nHasta - nDesde, strNumero);
    } else if (pos.bSeccion) {
      Inserta(pos.nFinSeccion, strClave + "=" + strNumero);
    } else {
      // A blank line sets the new section off from the text above, unless the file is empty or
      // already ends in one.
      if (!texto.lineas.empty() && !Recorta(texto.lineas.back()).empty())
        Inserta(texto.lineas.size(), "");
      Inserta(texto.lineas.size(), "[" + strSeccion + "]");
      Inserta(texto.lineas.size(), strClave + "=" + strNumero);
    }
  }

  std::string strDatos = texto.bMarca ? kMarca : "";
  for (std::size_t i = 0; i < texto.lineas.size(); ++i)
    strDatos += texto.lineas[i] + texto.finales[i];
  std::error_code error;  // a fresh system may lack the configuration folder
  // A failure here is not reported by itself; the replacement below decides the result and
  // supplies the reason.
  std::filesystem::create_directories(std::filesystem::path(strRuta).parent_path(), error);
  std::string strMotivo;
  if (ReemplazaArchivo(strRuta, strDatos.data(), strDatos.size(), strMotivo) !=
      FinReemplazo::Hecho) {
    strError = "The settings were not saved to " + strRuta + ". " + strMotivo;
    return false;
  }
  strError.clear();
  return true;
}

Configuracion LeeConfiguracion() {
  Configuracion configuracion;
  // The clamp applies to the stored number as well as the default, so a hand-edited value outside
  // the limits is pulled to the nearer one.
  configuracion.nTiempo =
      std::clamp(LeePerfilEntero("Configuracion", "Tiempo", 250), kTiempoMinimo, kTiempoMaximo);
  configuracion.nMaxDirecciones = std::clamp(LeePerfilEntero("Configuracion", "MaxDirecciones", 50),
                                             kMaxDireccionesMinimo, kMaxDireccionesMaximo);
  configuracion.nModoBusqueda = LeePerfilEntero("Configuracion", "ModoBusqueda", 0);
  return configuracion;
}

EstadoVentana LeeEstadoVentana() {
  // One read serves all the keys, so they come from the same state of the file.
  const std::vector<std::string> lineas = LeeLineas();
  EstadoVentana estado;
  estado.nX = EnteroDe(lineas, kSeccionVentana, "X");
  estado.nY = EnteroDe(lineas, kSeccionVentana, "Y");
  estado.nAncho = EnteroDe(lineas, kSeccionVentana, "Ancho");
  estado.nAlto = EnteroDe(lineas, kSeccionVentana, "Alto");
  // Only the number 1 counts as maximized; a missing key or another number means not.
  estado.bMaximizada = EnteroDe(lineas, kSeccionVentana, "Maximizada").value_or(0) == 1;
  for (std::size_t i = 0; i < estado.anchos.size(); ++i)
    estado.anchos[i] = EnteroDe(lineas, kSeccionVentana, kClavesColumnas[i]);
  return estado;
}

bool EscribeEstadoVentana(const EstadoVentana& estado, std::string& strError) {
  const std::vector<std::string> lineas = LeeLineas();
  std::vector<std::pair<std::string, int>> cambiadas;
  for (const auto& [strClave, nValor] : ClavesDe(estado)) {
    // An empty optional differs from every int, so a key that is missing or holds no number is
    // written too.
    if (EnteroDe(lineas, kSeccionVentana, strClave) != nValor)
      cambiadas.emplace_back(strClave, nValor);
  }
  strError.clear();
  // With nothing changed the file is not touched, and this counts as success.
  if (cambiadas.empty()) return true;
  return EscribePerfilEnteros(kSeccionVentana, cambiadas, strError);
}
