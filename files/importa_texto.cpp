#include "files/importa_texto.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "model/archivo_seguro.h"
#include "model/archivo_zm.h"
#include "model/texto.h"

namespace {

// Cuts UTF-8 text to at most n characters; true when something was cut.
bool CortaCaracteres(std::string& str, std::size_t n) {
  std::size_t nCaracteres = 0;
  for (std::size_t i = 0; i < str.size(); ++i) {
    if ((static_cast<unsigned char>(str[i]) & 0xC0) == 0x80) continue;
    if (nCaracteres == n) {
      str.resize(i);
      return true;
    }
    ++nCaracteres;
  }
  return false;
}

bool EsLineaEnBlanco(const std::string& str) {
  for (char c : str) {
    if (!EsBlanco(c)) return false;
  }
  return true;
}

}  // namespace

bool AnalizaLineaTexto(const std::string& strLinea, DWORD& dwDireccion, char& cTipo,
                       std::string& strDescripcion) {
  // Formatted input stops at a null character.
  const std::size_t nFin = std::min(strLinea.size(), std::strlen(strLinea.c_str()));
  const char* p = strLinea.data();
  std::size_t i = 0;
  while (i < nFin && EsBlanco(p[i])) ++i;

  // Address: sign, "0x" and digits share a width of 8.
  std::size_t nAncho = 8;
  bool bNegativo = false;
  if (i < nFin && (p[i] == '+' || p[i] == '-')) {
    bNegativo = p[i] == '-';
    ++i;
    --nAncho;
  }
  if (nAncho >= 3 && i + 2 < nFin && p[i] == '0' && (p[i + 1] == 'x' || p[i + 1] == 'X') &&
      ValorHex(p[i + 2]) >= 0) {
    i += 2;
    nAncho -= 2;
  }
  DWORD dwValor = 0;
  std::size_t nCifras = 0;
  while (nCifras < nAncho && i < nFin && ValorHex(p[i]) >= 0) {
    dwValor = (dwValor << 4) | static_cast<DWORD>(ValorHex(p[i]));
    ++i;
    ++nCifras;
  }
  if (nCifras == 0) return false;
  if (bNegativo) dwValor = 0u - dwValor;

  while (i < nFin && EsBlanco(p[i])) ++i;
  if (i >= nFin) return false;
  const char c = p[i++];
  if (std::strchr("1248fd", c) == nullptr) return false;

  while (i < nFin && EsBlanco(p[i])) ++i;
  if (i >= nFin) return false;

  dwDireccion = dwValor;
  cTipo = c;
  strDescripcion.assign(p + i, nFin - i);
  return true;
}

bool EsUtf8Valido(const std::string& str) {
  const auto* p = reinterpret_cast<const unsigned char*>(str.data());
  const std::size_t n = str.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t nSiguen = 0;
    unsigned int nCodigo = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      nSiguen = 1;
      nCodigo = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      nSiguen = 2;
      nCodigo = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      nSiguen = 3;
      nCodigo = c & 0x07;
    } else {
      return false;
    }
    if (i + nSiguen >= n) return false;
    for (std::size_t k = 1; k <= nSiguen; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      nCodigo = (nCodigo << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
    if ((nSiguen == 2 && nCodigo < 0x800) || (nSiguen == 3 && nCodigo < 0x10000) ||
        (nCodigo >= 0xD800 && nCodigo <= 0xDFFF) || nCodigo > 0x10FFFF)
      return false;
    i += nSiguen + 1;
  }
  return true;
}

ResultadoImportacion AnalizaTextoImportado(const std::string& strDatos) {
  ResultadoImportacion r;
  std::string strTexto = strDatos;
  // A byte order mark is dropped; it does not make invalid UTF-8 valid.
  if (strTexto.starts_with("\xEF\xBB\xBF")) strTexto.erase(0, 3);
  r.m_bUtf8 = EsUtf8Valido(strTexto);
  const auto Decodifica = [&r](const std::string& str) {
    return r.m_bUtf8 ? str : CArchivoZm::Utf8DeAnsi(str);
  };

  std::size_t nInicio = 0;
  int nLinea = 0;
  while (nInicio < strTexto.size()) {
    std::size_t nFin = strTexto.find('\n', nInicio);
    const std::size_t nSiguiente = nFin == std::string::npos ? strTexto.size() : nFin + 1;
    if (nFin == std::string::npos) nFin = strTexto.size();
    if (nFin > nInicio && strTexto[nFin - 1] == '\r') --nFin;
    const std::string strLinea = strTexto.substr(nInicio, nFin - nInicio);
    nInicio = nSiguiente;
    ++nLinea;

    LineaImportada linea;
    linea.nLinea = nLinea;
    std::string strDescripcion;
    if (AnalizaLineaTexto(strLinea, linea.dwDireccion, linea.cTipo, strDescripcion)) {
      linea.strDescripcion = Decodifica(strDescripcion);
      if (CortaCaracteres(linea.strDescripcion, kMaxDescripcion)) ++r.m_nCortadas;
      r.m_Lineas.push_back(std::move(linea));
    } else if (!EsLineaEnBlanco(strLinea)) {
      if (r.m_nOmitidas++ == 0) {
        r.m_nPrimeraOmitida = nLinea;
        r.m_strPrimeraOmitida = Decodifica(strLinea);
      }
    }
  }
  return r;
}

ErrorTexto LeeArchivoTexto(const std::string& strRuta, std::string& strDatos) {
  strDatos.clear();
  int fd = -1;
  off_t nTamano = 0;
  if (AbreArchivoRegular(strRuta, fd, nTamano) != EstadoArchivo::Abierto)
    return ErrorTexto::Apertura;
  const bool bLeido = LeeHastaElFin(fd, strDatos, nTamano);
  ::close(fd);
  if (bLeido) return ErrorTexto::Ninguno;
  strDatos.clear();
  return ErrorTexto::Lectura;
}

std::string FormateaDuplicada(const std::string& strPlantilla, const std::string& strDescripcion,
                              DWORD dwDireccion) {
  char szDireccion[16];
  std::snprintf(szDireccion, sizeof szDireccion, "%08X", static_cast<unsigned>(dwDireccion));
  std::string strResultado;
  for (std::size_t i = 0; i < strPlantilla.size();) {
    if (strPlantilla.compare(i, 2, "%s") == 0) {
      strResultado += strDescripcion;
      i += 2;
    } else if (strPlantilla.compare(i, 4, "%08X") == 0) {
      strResultado += szDireccion;
      i += 4;
    } else {
      strResultado += strPlantilla[i++];
    }
  }
  return strResultado;
}
