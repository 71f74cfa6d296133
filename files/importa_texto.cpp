#include "files/importa_texto.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "model/archivo_seguro.h"
#include "model/archivo_zm.h"
#include "model/forma_direccion.h"
#include "model/texto.h"
#include "model/texto_bytes.h"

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

bool EsLineaEnBlanco(std::string_view str) {
  for (char c : str) {
    if (!EsBlanco(c)) return false;
  }
  return true;
}

// The first n characters of UTF-8 text, and "..." when there were more.
std::string Cita(std::string_view str, std::size_t n) {
  std::size_t nCaracteres = 0;
  for (std::size_t i = 0; i < str.size(); ++i) {
    if ((static_cast<unsigned char>(str[i]) & 0xC0) == 0x80) continue;
    if (nCaracteres++ == n) return std::string(str.substr(0, i)) + "...";
  }
  return std::string(str);
}

// A whole address field as a number: a sign and at most 8 digits, or up to 16 digits
// without a sign, after an optional "0x"; a negative number gives its 32-bit two's
// complement.
bool LeeNumeroDeCampo(std::string_view campo, QWORD& qwValor) {
  bool bSigno = false, bNegativo = false;
  if (!campo.empty() && (campo.front() == '+' || campo.front() == '-')) {
    bSigno = true;
    bNegativo = campo.front() == '-';
    campo.remove_prefix(1);
  }
  if (campo.size() > 2 && campo[0] == '0' && (campo[1] == 'x' || campo[1] == 'X'))
    campo.remove_prefix(2);
  if (campo.empty() || campo.size() > (bSigno ? 8u : 16u)) return false;
  QWORD q = 0;
  for (char c : campo) {
    const int d = ValorHex(c);
    if (d < 0) return false;
    q = (q << 4) | static_cast<QWORD>(d);
  }
  qwValor = bNegativo ? (0 - q) & 0xFFFFFFFFull : q;
  return true;
}

// A whole address field: a number, or a module-relative or chain form (blanks around its
// parts allowed).
bool LeeCampoDireccion(std::string_view campo, FormaDireccion& forma) {
  QWORD qwValor = 0;
  if (LeeNumeroDeCampo(campo, qwValor)) {
    forma = FormaDireccion{};
    forma.qwBase = qwValor;
    return true;
  }
  std::optional<FormaDireccion> leida = LeeForma(campo);
  if (!leida || leida->EsAbsoluta()) return false;
  forma = std::move(*leida);
  return true;
}

// Length of a text or bytes type field at i ("s12" and a blank after it), with its code and
// length; 0 when there is none.
std::size_t CampoTipoLargo(std::string_view str, std::size_t i, char& cTipo, int& nLargo) {
  if (i >= str.size() || !EsTipoLargo(str[i])) return 0;
  std::size_t j = i + 1;
  int n = 0;
  while (j < str.size() && j - i <= 3 && str[j] >= '0' && str[j] <= '9')
    n = n * 10 + (str[j++] - '0');
  if (j == i + 1 || j - i > 4 || j >= str.size() || !EsBlanco(str[j]) || str[i + 1] == '0' ||
      n < 1 || n > kMaxLargo)
    return 0;
  cTipo = str[i];
  nLargo = n;
  return j - i;
}

}  // namespace

bool AnalizaLineaTexto(std::string_view strLinea, FormaDireccion& forma, char& cTipo,
                       std::string& strDescripcion, int* pnLargo) {
  if (strLinea.find('\0') != std::string_view::npos) return false;
  const char* p = strLinea.data();
  const std::size_t nFin = strLinea.size();
  std::size_t i = 0;
  while (i < nFin && EsBlanco(p[i])) ++i;

  FormaDireccion leida;
  // The layout with tabs: the field before the first tab, when a type code and a blank
  // follow the tab and the field reads whole.
  std::size_t nTras = std::string_view::npos;
  if (const std::size_t nTab = strLinea.find('\t', i); nTab != std::string_view::npos) {
    std::size_t j = nTab;
    while (j < nFin && EsBlanco(p[j])) ++j;
    char cLargo = 0;
    int nLargo = 0;
    const bool bNumerico =
        j + 1 < nFin && std::strchr("1248fd", p[j]) != nullptr && EsBlanco(p[j + 1]);
    const bool bTipo = bNumerico || (pnLargo && CampoTipoLargo(strLinea, j, cLargo, nLargo) > 0);
    if (bTipo) {
      const std::string_view strCampo = strLinea.substr(i, nTab - i);
      if (LeeCampoDireccion(strCampo, leida))
        nTras = nTab;
      else if (bNumerico && strCampo.find_first_of("+[]") != std::string_view::npos)
        return false;  // a form that does not read: never another record at its blanks
      // Before a text or bytes type, such a line was read at its blanks and still is.
    }
  }
  // The layout with blanks: the field up to the first blank.
  if (nTras == std::string_view::npos) {
    std::size_t nCampo = i;
    while (nCampo < nFin && !EsBlanco(p[nCampo])) ++nCampo;
    if (nCampo >= nFin || !LeeCampoDireccion(strLinea.substr(i, nCampo - i), leida)) return false;
    nTras = nCampo;
  }
  i = nTras;

  // Type: one character between blanks, or a text or bytes type and its length ("s12").
  while (i < nFin && EsBlanco(p[i])) ++i;
  char c = 0;
  int nLargo = 0;
  if (const std::size_t n = pnLargo ? CampoTipoLargo(strLinea, i, c, nLargo) : 0; n > 0) {
    i += n;
  } else {
    if (i + 1 >= nFin || !EsBlanco(p[i + 1])) return false;
    c = p[i++];
    if (std::strchr("1248fd", c) == nullptr) return false;
  }

  while (i < nFin && EsBlanco(p[i])) ++i;
  if (i >= nFin) return false;

  forma = std::move(leida);
  cTipo = c;
  if (pnLargo) *pnLargo = nLargo;
  strDescripcion.assign(p + i, nFin - i);
  return true;
}

bool EsUtf8Valido(std::string_view str) {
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

bool EsUtf16(std::string_view str) {
  if (str.starts_with("\xFF\xFE") || str.starts_with("\xFE\xFF")) return true;
  // Without a byte order mark: the first character's other byte is a null.
  return str.size() >= 2 && (str[0] == '\0') != (str[1] == '\0');
}

ResultadoImportacion AnalizaTextoImportado(std::string_view strDatos, std::size_t nMaxLineas) {
  ResultadoImportacion r;
  if (EsUtf16(strDatos)) {
    r.m_bUtf16 = true;
    return r;
  }
  std::string_view strTexto = strDatos;
  // A byte order mark is dropped; it does not make invalid UTF-8 valid.
  if (strTexto.starts_with("\xEF\xBB\xBF")) strTexto.remove_prefix(3);
  r.m_bUtf8 = EsUtf8Valido(strTexto);
  const auto Decodifica = [&r](std::string_view str) {
    return r.m_bUtf8 ? std::string(str) : CArchivoZm::Utf8DeAnsi(std::string(str));
  };

  // Room for every line at once: the vector is not moved as it grows.
  std::size_t nFinales = 0;
  for (std::size_t i = 0; i < strTexto.size(); ++i) {
    if (strTexto[i] == '\n' ||
        (strTexto[i] == '\r' && (i + 1 == strTexto.size() || strTexto[i + 1] != '\n')))
      ++nFinales;
  }
  r.m_Lineas.reserve(std::min(nFinales + 1, nMaxLineas));

  std::size_t nInicio = 0;
  int nLinea = 0;
  std::string strDescripcion;
  std::string strConvertida;
  while (nInicio < strTexto.size()) {
    // LF, CR LF and a CR alone each end a line.
    std::size_t nFin = strTexto.find_first_of("\r\n", nInicio);
    std::size_t nSiguiente = nFin;
    if (nFin == std::string_view::npos) {
      nFin = nSiguiente = strTexto.size();
    } else {
      nSiguiente = nFin + 1;
      if (strTexto[nFin] == '\r' && nSiguiente < strTexto.size() && strTexto[nSiguiente] == '\n')
        ++nSiguiente;
    }
    const std::string_view strLinea = strTexto.substr(nInicio, nFin - nInicio);
    nInicio = nSiguiente;
    ++nLinea;

    LineaImportada linea;
    linea.nLinea = nLinea;
    // A Windows-1252 line is read in UTF-8, module names and description alike.
    if (!r.m_bUtf8) strConvertida = CArchivoZm::Utf8DeAnsi(std::string(strLinea));
    if (AnalizaLineaTexto(r.m_bUtf8 ? strLinea : std::string_view(strConvertida), linea.forma,
                          linea.cTipo, strDescripcion, &linea.nLargo)) {
      if (r.m_Lineas.size() == nMaxLineas) {
        r.m_bExcede = true;
        break;
      }
      linea.strDescripcion = std::move(strDescripcion);
      if (CortaCaracteres(linea.strDescripcion, kMaxDescripcion)) ++r.m_nCortadas;
      r.m_Lineas.push_back(std::move(linea));
    } else if (!EsLineaEnBlanco(strLinea)) {
      if (r.m_nOmitidas++ == 0) {
        r.m_nPrimeraOmitida = nLinea;
        // Only the quoted part is decoded: a line may be megabytes long.
        const std::string_view strCabeza = strLinea.substr(0, 4 * (kMaxCita + 1));
        r.m_strPrimeraOmitida = Cita(Decodifica(strCabeza), kMaxCita);
      }
    }
  }
  return r;
}

ErrorTexto LeeArchivoTexto(const std::string& strRuta, std::string& strDatos, std::size_t nMaximo) {
  strDatos.clear();
  int fd = -1;
  off_t nTamano = 0;
  if (AbreArchivoRegular(strRuta, fd, nTamano) != EstadoArchivo::Abierto)
    return ErrorTexto::Apertura;
  if (static_cast<std::uint64_t>(nTamano) > nMaximo) {
    ::close(fd);
    return ErrorTexto::Grande;
  }
  bool bLeido = false;
  try {
    bLeido = LeeHastaElFin(fd, strDatos, nTamano);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  // A file that grew while it was read.
  if (bLeido && strDatos.size() > nMaximo) {
    strDatos.clear();
    return ErrorTexto::Grande;
  }
  if (bLeido) return ErrorTexto::Ninguno;
  strDatos.clear();
  return ErrorTexto::Lectura;
}

std::string FormateaDuplicada(const std::string& strPlantilla, const std::string& strDescripcion,
                              const FormaDireccion& forma) {
  const std::string strDireccion = TextoDeForma(forma);
  std::string strResultado;
  for (std::size_t i = 0; i < strPlantilla.size();) {
    if (strPlantilla.compare(i, 2, "%s") == 0) {
      strResultado += strDescripcion;
      i += 2;
    } else if (strPlantilla.compare(i, 4, "%08X") == 0) {
      strResultado += strDireccion;
      i += 4;
    } else {
      strResultado += strPlantilla[i++];
    }
  }
  return strResultado;
}
