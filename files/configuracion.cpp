#include "files/configuracion.h"

#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

std::string Recorta(const std::string& str) {
  std::size_t nDesde = 0;
  std::size_t nHasta = str.size();
  while (nDesde < nHasta && std::isspace(static_cast<unsigned char>(str[nDesde]))) ++nDesde;
  while (nHasta > nDesde && std::isspace(static_cast<unsigned char>(str[nHasta - 1]))) --nHasta;
  return str.substr(nDesde, nHasta - nDesde);
}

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

std::vector<std::string> LeeLineas() {
  std::vector<std::string> lineas;
  std::ifstream archivo(RutaPerfil(), std::ios::binary);
  std::string strLinea;
  while (std::getline(archivo, strLinea)) {
    if (!strLinea.empty() && strLinea.back() == '\r') strLinea.pop_back();
    lineas.push_back(strLinea);
  }
  return lineas;
}

// Name of the section a line opens, or false when it opens none.
bool EsSeccion(const std::string& strLinea, std::string& strNombre) {
  const std::string str = Recorta(strLinea);
  if (str.empty() || str.front() != '[') return false;
  const std::size_t nCierre = str.find(']');
  if (nCierre == std::string::npos) return false;
  strNombre = Recorta(str.substr(1, nCierre - 1));
  return true;
}

// Key and value of a key line; false for comments and lines without '='.
bool EsClave(const std::string& strLinea, std::string& strClave, std::string& strValor) {
  const std::string str = Recorta(strLinea);
  if (str.empty() || str.front() == ';') return false;
  const std::size_t nIgual = str.find('=');
  if (nIgual == std::string::npos) return false;
  strClave = Recorta(str.substr(0, nIgual));
  strValor = Recorta(str.substr(nIgual + 1));
  return true;
}

struct Posicion {
  bool bSeccion = false;
  std::size_t nFinSeccion = 0;  // after the section's last non-blank line
  bool bClave = false;
  std::size_t nClave = 0;
  std::string strValor;
};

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
    if (!pos.bClave && EsClave(lineas[i], strClaveLinea, strValor) &&
        Iguales(strClaveLinea, strClave)) {
      pos.bClave = true;
      pos.nClave = i;
      pos.strValor = strValor;
    }
  }
  return pos;
}

bool LeeTexto(const std::string& strSeccion, const std::string& strClave, std::string& strTexto) {
  const Posicion pos = Busca(LeeLineas(), strSeccion, strClave);
  if (!pos.bClave) return false;
  strTexto = pos.strValor;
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
  constexpr long long kTope = static_cast<long long>(INT_MAX) + 1;
  long long nAcumulado = 0;
  for (; i < strTexto.size() && std::isdigit(static_cast<unsigned char>(strTexto[i])); ++i) {
    nAcumulado = std::min(nAcumulado * 10 + (strTexto[i] - '0'), kTope);
  }
  if (bNegativo) nAcumulado = -nAcumulado;
  nValor = static_cast<int>(std::min<long long>(nAcumulado, INT_MAX));
  return true;
}

}  // namespace

std::string RutaPerfil() {
  QString strCarpeta = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (strCarpeta.isEmpty()) strCarpeta = QDir::homePath() + QStringLiteral("/.config");
  return (strCarpeta + QStringLiteral("/Zelmorin.ini")).toStdString();
}

int LeePerfilEntero(const std::string& strSeccion, const std::string& strClave, int nDefecto) {
  std::string strTexto;
  int nValor = 0;
  if (!LeeTexto(strSeccion, strClave, strTexto) || !InterpretaEntero(strTexto, nValor)) {
    return nDefecto;
  }
  return nValor;
}

std::string LeePerfilTexto(const std::string& strSeccion, const std::string& strClave,
                           const std::string& strDefecto) {
  std::string strTexto;
  return LeeTexto(strSeccion, strClave, strTexto) ? strTexto : strDefecto;
}

bool EscribePerfilEntero(const std::string& strSeccion, const std::string& strClave, int nValor) {
  std::vector<std::string> lineas = LeeLineas();
  const std::string strLinea = strClave + "=" + std::to_string(nValor);
  const Posicion pos = Busca(lineas, strSeccion, strClave);
  if (pos.bClave) {
    lineas[pos.nClave] = strLinea;
  } else if (pos.bSeccion) {
    lineas.insert(lineas.begin() + static_cast<std::ptrdiff_t>(pos.nFinSeccion), strLinea);
  } else {
    if (!lineas.empty() && !Recorta(lineas.back()).empty()) lineas.emplace_back();
    lineas.push_back("[" + strSeccion + "]");
    lineas.push_back(strLinea);
  }

  // Written beside the profile and moved over it, so a failed write leaves the old file.
  const std::filesystem::path ruta(RutaPerfil());
  std::error_code error;
  std::filesystem::create_directories(ruta.parent_path(), error);
  const std::filesystem::path temporal = ruta.string() + ".nuevo";
  {
    std::ofstream archivo(temporal, std::ios::binary | std::ios::trunc);
    for (const std::string& str : lineas) archivo << str << '\n';
    archivo.flush();
    if (!archivo) {
      std::filesystem::remove(temporal, error);
      return false;
    }
  }
  std::filesystem::rename(temporal, ruta, error);
  if (error) {
    std::filesystem::remove(temporal, error);
    return false;
  }
  return true;
}

Configuracion LeeConfiguracion() {
  Configuracion configuracion;
  configuracion.nTiempo = LeePerfilEntero("Configuracion", "Tiempo", 250);
  configuracion.nMaxDirecciones = LeePerfilEntero("Configuracion", "MaxDirecciones", 50);
  configuracion.nModoBusqueda = LeePerfilEntero("Configuracion", "ModoBusqueda", 0);
  return configuracion;
}
