#include "files/tabla_ct_direccion.h"

#include <cstdio>
#include <utility>

#include "files/tabla_ct_comun.h"
#include "model/archivo_zm.h"
#include "model/texto.h"

namespace {

std::string Minusculas(std::string_view s) {
  std::string str(s);
  for (char& c : str)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return str;
}

// 1 to 16 hex digits.
std::optional<QWORD> Hex(std::string_view s) {
  if (s.empty() || s.size() > 16) return std::nullopt;
  QWORD q = 0;
  for (char c : s) {
    const int d = ValorHex(c);
    if (d < 0) return std::nullopt;
    q = (q << 4) | static_cast<QWORD>(d);
  }
  return q;
}

bool TodoHex(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (ValorHex(c) < 0) return false;
  return true;
}

// The number of a later module after its '#', as the forms write it: from 2, no leading
// zero; 0 for any other text.
unsigned NumeroDeSufijo(std::string_view s) {
  if (s.empty() || s.size() > 9 || s.front() == '0') return 0;
  unsigned n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n >= 2 ? n : 0;
}

}  // namespace

std::string_view SinBlancosCt(std::string_view s) {
  while (!s.empty() && EsBlanco(s.front())) s.remove_prefix(1);
  while (!s.empty() && EsBlanco(s.back())) s.remove_suffix(1);
  return s;
}

std::string HexCt(QWORD q) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(q));
  return buf;
}

// ---- Module names in addresses -----------------------------------------------------------
// A name is written in quotes with the bytes XML or the quotes cannot carry as \xHH, and a
// later module of a name as "name#N", so that every module key the table holds reads back.
// Module names of Windows programs hold no backslash, so reading \xHH back changes none.

std::string NombreModuloCt(std::string_view strClave) {
  const std::size_t nSeparador = strClave.find('\0');
  const std::string_view strNombre = strClave.substr(0, nSeparador);
  std::size_t nAlmohadilla = strNombre.rfind('#');
  if (nAlmohadilla != std::string_view::npos &&
      NumeroDeSufijo(strNombre.substr(nAlmohadilla + 1)) == 0)
    nAlmohadilla = std::string_view::npos;
  std::string str;
  for (std::size_t i = 0; i < strNombre.size();) {
    char32_t c = 0;
    const std::size_t n = DecodificaUtf8(strNombre, i, c);
    const bool bEscapa = n == 0 || c < 0x20 || c == 0x7F || c == '\\' || c == '"' || c == 0xFFFE ||
                         c == 0xFFFF || i == nAlmohadilla;
    if (!bEscapa) {
      str.append(strNombre.substr(i, n));
      i += n;
      continue;
    }
    for (std::size_t k = 0; k < (n == 0 ? 1 : n); ++k) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(strNombre[i + k]));
      str += buf;
    }
    i += n == 0 ? 1 : n;
  }
  if (nSeparador != std::string_view::npos) {
    str += '#';
    str.append(strClave.substr(nSeparador + 1));
  }
  return str;
}

// The module key of a name as a table writes it; nullopt when it names no file.
std::optional<std::string> ClaveDeNombre(std::string_view s) {
  unsigned nNumero = 1;
  if (const std::size_t k = s.rfind('#'); k != std::string_view::npos && k > 0) {
    if (const unsigned n = NumeroDeSufijo(s.substr(k + 1))) {
      nNumero = n;
      s = s.substr(0, k);
    }
  }
  std::string str;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && ValorHex(s[i + 2]) >= 0 &&
        ValorHex(s[i + 3]) >= 0) {
      str += static_cast<char>(ValorHex(s[i + 2]) * 16 + ValorHex(s[i + 3]));
      i += 3;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    str += c;
  }
  if (str.empty() || str.size() > kMaxNombreModulo || str.find('\0') != std::string::npos)
    return std::nullopt;
  return ClaveModulo(str, nNumero);
}

void CSimbolos::Define(const std::string& strNombre, std::string strDireccion) {
  m_Textos.emplace(Minusculas(strNombre), std::move(strDireccion));
}

bool CSimbolos::Definido(std::string_view strNombre) const {
  return m_Textos.count(Minusculas(strNombre)) != 0;
}

DireccionLeida CSimbolos::Resuelve(std::string_view strNombre, int nNivel) {
  const std::string strClave = Minusculas(strNombre);
  if (auto it = m_Leidos.find(strClave); it != m_Leidos.end()) return it->second;
  const auto itTexto = m_Textos.find(strClave);
  if (itTexto == m_Textos.end() || nNivel >= kMaxNivelSimbolos || m_EnCurso.count(strClave) != 0)
    return DireccionFallida(MotivoOmitidaCt::Simbolo);
  m_EnCurso.emplace(strClave, true);
  DireccionLeida d = CLectorDireccion(itTexto->second, this, nNivel + 1).Lee(nullptr);
  m_EnCurso.erase(strClave);
  // A symbol whose own address does not read is a symbol nothing defines usably.
  if (!d.forma && d.eMotivo == MotivoOmitidaCt::Direccion) d.eMotivo = MotivoOmitidaCt::Simbolo;
  m_Leidos.emplace(strClave, d);
  return d;
}

DireccionLeida CLectorDireccion::Lee(const DireccionLeida* pPadre) {
  SaltaBlancos();
  Valor v;
  const bool bRelativa = m_i < m_s.size() && (m_s[m_i] == '+' || m_s[m_i] == '-');
  if (bRelativa) {
    if (pPadre == nullptr) return DireccionFallida(MotivoOmitidaCt::Direccion);
    if (!pPadre->forma) return DireccionFallida(pPadre->eMotivo);
    v.base = *pPadre->forma;
  }
  if (!Suma(v, 0, bRelativa)) return DireccionFallida(m_eMotivo);
  SaltaBlancos();
  if (m_i != m_s.size()) return DireccionFallida(MotivoOmitidaCt::Direccion);
  FormaDireccion forma;
  if (!Cierra(v, forma)) return DireccionFallida(m_eMotivo);
  return {forma, MotivoOmitidaCt::Direccion};
}

bool CLectorDireccion::Suma(Valor& v, int nCorchetes, bool bOperadorPrimero) {
  bool bPrimero = true;
  for (;;) {
    SaltaBlancos();
    bool bMenos = false;
    if (!bPrimero || bOperadorPrimero) {
      if (m_i >= m_s.size() || (m_s[m_i] != '+' && m_s[m_i] != '-')) {
        if (bPrimero) return Fallo(MotivoOmitidaCt::Direccion);
        return true;
      }
      bMenos = m_s[m_i] == '-';
      ++m_i;
      SaltaBlancos();
    }
    bPrimero = false;
    if (!Termino(v, bMenos, nCorchetes)) return false;
  }
}

bool CLectorDireccion::Termino(Valor& v, bool bMenos, int nCorchetes) {
  std::optional<FormaDireccion> base;
  if (m_i >= m_s.size()) return Fallo(MotivoOmitidaCt::Direccion);
  if (m_s[m_i] == '"') {
    const std::size_t nCierre = m_s.find('"', m_i + 1);
    if (nCierre == std::string_view::npos) return Fallo(MotivoOmitidaCt::Direccion);
    const auto strClave = ClaveDeNombre(m_s.substr(m_i + 1, nCierre - m_i - 1));
    if (!strClave) return Fallo(MotivoOmitidaCt::Direccion);
    m_i = nCierre + 1;
    base = FormaDireccion{*strClave, 0, {}};
  } else if (m_s[m_i] == '[') {
    if (nCorchetes >= static_cast<int>(kMaxSaltos)) return Fallo(MotivoOmitidaCt::Profundidad);
    ++m_i;
    Valor interior;
    if (!Suma(interior, nCorchetes + 1, false)) return false;
    SaltaBlancos();
    if (m_i >= m_s.size() || m_s[m_i] != ']') return Fallo(MotivoOmitidaCt::Direccion);
    ++m_i;
    FormaDireccion forma;
    if (!Cierra(interior, forma)) return false;
    if (forma.saltos.size() >= kMaxSaltos) return Fallo(MotivoOmitidaCt::Profundidad);
    forma.saltos.push_back(0);
    base = std::move(forma);
  } else {
    std::size_t nFin = 0;
    const std::string_view strFicha = Ficha(nFin);
    if (TodoHex(strFicha)) {
      const auto q = Hex(strFicha);
      if (!q) return Fallo(MotivoOmitidaCt::Direccion);
      m_i = nFin;
      v.nSuma += bMenos ? -static_cast<__int128>(*q) : static_cast<__int128>(*q);
      return true;
    }
    // A bare name goes on over + and - into names that are no number ("game-win64.exe",
    // "libstdc++.so.6").
    const std::size_t nInicio = m_i;
    std::size_t nHasta = nFin;
    m_i = nFin;
    while (m_i < m_s.size() && (m_s[m_i] == '+' || m_s[m_i] == '-')) {
      const std::size_t nOperador = m_i;
      ++m_i;
      std::size_t nSiguiente = 0;
      const std::string_view strSiguiente = Ficha(nSiguiente);
      const bool bSigueOperador =
          nSiguiente < m_s.size() && (m_s[nSiguiente] == '+' || m_s[nSiguiente] == '-');
      const bool bUne = strSiguiente.empty() ? bSigueOperador : !TodoHex(strSiguiente);
      if (!bUne) {
        m_i = nOperador;
        break;
      }
      nHasta = nSiguiente;
      m_i = nSiguiente;
    }
    m_i = nHasta;
    const std::string_view strNombre = SinBlancosCt(m_s.substr(nInicio, nHasta - nInicio));
    if (strNombre.empty()) return Fallo(MotivoOmitidaCt::Direccion);
    if (m_pSimbolos != nullptr && m_pSimbolos->Definido(strNombre)) {
      DireccionLeida d = m_pSimbolos->Resuelve(strNombre, m_nNivelSimbolo);
      if (!d.forma) return Fallo(d.eMotivo);
      base = std::move(d.forma);
    } else if (strNombre.find('.') != std::string_view::npos) {
      const auto strClave = ClaveDeNombre(strNombre);
      if (!strClave) return Fallo(MotivoOmitidaCt::Direccion);
      base = FormaDireccion{*strClave, 0, {}};
    } else {
      return Fallo(MotivoOmitidaCt::Simbolo);
    }
  }
  if (bMenos || v.base) return Fallo(MotivoOmitidaCt::Direccion);
  v.base = std::move(base);
  return true;
}

bool CLectorDireccion::Cierra(const Valor& v, FormaDireccion& forma) {
  constexpr __int128 kTope = static_cast<__int128>(1) << 64;
  if (!v.base) {
    if (v.nSuma < 0 || v.nSuma >= kTope) return Fallo(MotivoOmitidaCt::Direccion);
    forma = FormaDireccion{{}, static_cast<QWORD>(v.nSuma), {}};
    return true;
  }
  forma = *v.base;
  if (forma.EsCadena()) {
    const __int128 n = static_cast<__int128>(forma.saltos.back()) + v.nSuma;
    if (n < INT64_MIN || n > INT64_MAX) return Fallo(MotivoOmitidaCt::Direccion);
    forma.saltos.back() = static_cast<std::int64_t>(n);
  } else {
    const __int128 n = static_cast<__int128>(forma.qwBase) + v.nSuma;
    if (n < 0 || n >= kTope) return Fallo(MotivoOmitidaCt::Direccion);
    forma.qwBase = static_cast<QWORD>(n);
  }
  return true;
}

std::optional<std::int64_t> LeeOffsetCt(std::string_view s) {
  s = SinBlancosCt(s);
  bool bMenos = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    bMenos = s.front() == '-';
    s = SinBlancosCt(s.substr(1));
  }
  const auto q = Hex(s);
  if (!q) return std::nullopt;
  if (!bMenos) return static_cast<std::int64_t>(*q);
  constexpr QWORD kMax = QWORD{1} << 63;
  if (*q > kMax) return std::nullopt;
  return static_cast<std::int64_t>(0 - *q);
}

std::optional<FormaDireccion> LeeDireccionCt(const std::string& strTexto) {
  DireccionLeida leida = CLectorDireccion(strTexto, nullptr, 0).Lee(nullptr);
  return leida.forma ? std::optional<FormaDireccion>(*leida.forma) : std::nullopt;
}
