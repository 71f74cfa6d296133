#include "files/configuracion.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <cctype>
#include <climits>

namespace {

QString Clave(const std::string& strSeccion, const std::string& strClave) {
  return QString::fromStdString(strSeccion) + QLatin1Char('/') + QString::fromStdString(strClave);
}

QString RutaQt() {
  QString strCarpeta = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (strCarpeta.isEmpty()) strCarpeta = QDir::homePath() + QStringLiteral("/.config");
  return strCarpeta + QStringLiteral("/Zelmorin.ini");
}

// The raw text of a key: a value the INI reader split at commas is joined again.
bool LeeTexto(const std::string& strSeccion, const std::string& strClave, QString& strTexto) {
  QSettings perfil(RutaQt(), QSettings::IniFormat);
  const QVariant valor = perfil.value(Clave(strSeccion, strClave));
  if (!valor.isValid()) return false;
  if (valor.typeId() == QMetaType::QStringList) {
    strTexto = valor.toStringList().join(QStringLiteral(", "));
  } else {
    strTexto = valor.toString();
  }
  return true;
}

// "%d" on the text: false when no number begins it.
bool InterpretaEntero(const std::string& strTexto, int& nValor) {
  std::size_t i = 0;
  while (i < strTexto.size() && std::isspace(static_cast<unsigned char>(strTexto[i]))) ++i;
  bool bNegativo = false;
  if (i < strTexto.size() && (strTexto[i] == '-' || strTexto[i] == '+')) {
    bNegativo = strTexto[i] == '-';
    ++i;
  }
  if (i >= strTexto.size() || !std::isdigit(static_cast<unsigned char>(strTexto[i]))) return false;
  long long nAcumulado = 0;
  for (; i < strTexto.size() && std::isdigit(static_cast<unsigned char>(strTexto[i])); ++i) {
    nAcumulado = nAcumulado * 10 + (strTexto[i] - '0');
    if (nAcumulado > static_cast<long long>(INT_MAX) + 1)
      nAcumulado = static_cast<long long>(INT_MAX) + 1;
  }
  if (bNegativo) nAcumulado = -nAcumulado;
  if (nAcumulado > INT_MAX) nAcumulado = INT_MAX;
  nValor = static_cast<int>(nAcumulado);
  return true;
}

}  // namespace

std::string RutaPerfil() { return RutaQt().toStdString(); }

int LeePerfilEntero(const std::string& strSeccion, const std::string& strClave, int nDefecto) {
  QString strTexto;
  int nValor = 0;
  if (!LeeTexto(strSeccion, strClave, strTexto) ||
      !InterpretaEntero(strTexto.toStdString(), nValor)) {
    return nDefecto;
  }
  return nValor;
}

std::string LeePerfilTexto(const std::string& strSeccion, const std::string& strClave,
                           const std::string& strDefecto) {
  QString strTexto;
  if (!LeeTexto(strSeccion, strClave, strTexto)) return strDefecto;
  return strTexto.toStdString();
}

bool EscribePerfilEntero(const std::string& strSeccion, const std::string& strClave, int nValor) {
  QDir().mkpath(QFileInfo(RutaQt()).absolutePath());
  QSettings perfil(RutaQt(), QSettings::IniFormat);
  perfil.setValue(Clave(strSeccion, strClave), QString::number(nValor));
  perfil.sync();
  return perfil.status() == QSettings::NoError;
}

Configuracion LeeConfiguracion() {
  Configuracion configuracion;
  configuracion.nTiempo = LeePerfilEntero("Configuracion", "Tiempo", 250);
  configuracion.nMaxDirecciones = LeePerfilEntero("Configuracion", "MaxDirecciones", 50);
  configuracion.nModoBusqueda = LeePerfilEntero("Configuracion", "ModoBusqueda", 0);
  return configuracion;
}
