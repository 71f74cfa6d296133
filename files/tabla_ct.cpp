#include "files/tabla_ct.h"

#include <unistd.h>

#include <QBuffer>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "files/tabla_ct_comun.h"
#include "model/archivo_seguro.h"
#include "model/archivo_zm.h"
#include "model/forma_direccion.h"
#include "model/texto.h"
#include "model/texto_bytes.h"
#include "model/valor.h"

namespace {

// The most bytes of the groups' prefix a row's description keeps, and of a skipped
// entry's description kept to name it.
constexpr std::size_t kMaxPrefijo = 512;
constexpr std::size_t kMaxDescripcionOmitida = 255;
// How deep symbols may be defined by other symbols.
constexpr int kMaxNivelSimbolos = 8;

// Cuts UTF-8 text to at most n bytes without splitting a character.
void CortaUtf8(std::string& str, std::size_t n) {
  if (str.size() <= n) return;
  while (n > 0 && (static_cast<unsigned char>(str[n]) & 0xC0) == 0x80) --n;
  str.resize(n);
}

std::string Utf8(const QString& s) { return s.toStdString(); }

bool IgualSinMayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto Minuscula = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (Minuscula(a[i]) != Minuscula(b[i])) return false;
  }
  return true;
}

std::string Minusculas(std::string_view s) {
  std::string str(s);
  for (char& c : str)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return str;
}

std::string_view SinBlancos(std::string_view s) {
  while (!s.empty() && EsBlanco(s.front())) s.remove_prefix(1);
  while (!s.empty() && EsBlanco(s.back())) s.remove_suffix(1);
  return s;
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

std::string HexMayusculas(QWORD q) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(q));
  return buf;
}

// Decimal 0 to 100000; -1 for anything else.
int Decimal(std::string_view s) {
  s = SinBlancos(s);
  if (s.empty() || s.size() > 6) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= 100000 ? n : -1;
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

// Whether XML can carry the code point (tab and line ends aside, no control characters).
bool CaracterXml(char32_t c) {
  if (c == '\t' || c == '\n' || c == '\r') return true;
  return c >= 0x20 && c != 0xFFFE && c != 0xFFFF;
}

bool TextoXml(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const std::size_t n = DecodificaUtf8(s, i, c);
    if (n == 0 || !CaracterXml(c)) return false;
    i += n;
  }
  return true;
}

// ---- Module names in addresses -----------------------------------------------------------
// A name is written in quotes with the bytes XML or the quotes cannot carry as \xHH, and a
// later module of a name as "name#N", so that every module key the table holds reads back.
// Module names of Windows programs hold no backslash, so reading \xHH back changes none.

std::string NombreEscapado(std::string_view strClave) {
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

// ---- Addresses ---------------------------------------------------------------------------

// An address as far as it was read: a form, or why there is none.
struct DireccionLeida {
  std::optional<FormaDireccion> forma;
  MotivoOmitidaCt eMotivo = MotivoOmitidaCt::Direccion;
};

DireccionLeida Falla(MotivoOmitidaCt e) { return {std::nullopt, e}; }

class CSimbolos;

// Reads an address text: terms joined by + and -, each a hex number, a module name
// ("name" in quotes, or a bare name with a dot), a symbol, or [address] (the pointer read
// there). At most one term is not a number, and it is added. A text that starts with + or
// - is relative to pPadre, the parent entry's address.
class CLectorDireccion {
 public:
  CLectorDireccion(std::string_view s, CSimbolos* pSimbolos, int nNivelSimbolo)
      : m_s(s), m_pSimbolos(pSimbolos), m_nNivelSimbolo(nNivelSimbolo) {}

  DireccionLeida Lee(const DireccionLeida* pPadre);

 private:
  struct Valor {
    std::optional<FormaDireccion> base;
    __int128 nSuma = 0;
  };

  bool Suma(Valor& v, int nCorchetes, bool bOperadorPrimero);
  bool Termino(Valor& v, bool bMenos, int nCorchetes);
  bool Cierra(const Valor& v, FormaDireccion& forma);
  void SaltaBlancos() {
    while (m_i < m_s.size() && EsBlanco(m_s[m_i])) ++m_i;
  }
  bool Fallo(MotivoOmitidaCt e) {
    m_eMotivo = e;
    return false;
  }
  // The bare token from m_i up to an operator, bracket, quote or the end, without blanks.
  std::string_view Ficha(std::size_t& nFin) const {
    std::size_t k = m_i;
    while (k < m_s.size() && m_s[k] != '+' && m_s[k] != '-' && m_s[k] != '[' && m_s[k] != ']' &&
           m_s[k] != '"')
      ++k;
    nFin = k;
    return SinBlancos(m_s.substr(m_i, k - m_i));
  }

  std::string_view m_s;
  std::size_t m_i = 0;
  CSimbolos* m_pSimbolos;
  int m_nNivelSimbolo;
  MotivoOmitidaCt m_eMotivo = MotivoOmitidaCt::Direccion;
};

// The table's user-defined symbols, each read once when first named.
class CSimbolos {
 public:
  void Define(const std::string& strNombre, std::string strDireccion) {
    m_Textos.emplace(Minusculas(strNombre), std::move(strDireccion));
  }
  bool Definido(std::string_view strNombre) const {
    return m_Textos.count(Minusculas(strNombre)) != 0;
  }
  DireccionLeida Resuelve(std::string_view strNombre, int nNivel) {
    const std::string strClave = Minusculas(strNombre);
    if (auto it = m_Leidos.find(strClave); it != m_Leidos.end()) return it->second;
    const auto itTexto = m_Textos.find(strClave);
    if (itTexto == m_Textos.end() || nNivel >= kMaxNivelSimbolos || m_EnCurso.count(strClave) != 0)
      return Falla(MotivoOmitidaCt::Simbolo);
    m_EnCurso.emplace(strClave, true);
    DireccionLeida d = CLectorDireccion(itTexto->second, this, nNivel + 1).Lee(nullptr);
    m_EnCurso.erase(strClave);
    // A symbol whose own address does not read is a symbol nothing defines usably.
    if (!d.forma && d.eMotivo == MotivoOmitidaCt::Direccion) d.eMotivo = MotivoOmitidaCt::Simbolo;
    m_Leidos.emplace(strClave, d);
    return d;
  }

 private:
  std::unordered_map<std::string, std::string> m_Textos;
  std::unordered_map<std::string, DireccionLeida> m_Leidos;
  std::unordered_map<std::string, bool> m_EnCurso;
};

DireccionLeida CLectorDireccion::Lee(const DireccionLeida* pPadre) {
  SaltaBlancos();
  Valor v;
  const bool bRelativa = m_i < m_s.size() && (m_s[m_i] == '+' || m_s[m_i] == '-');
  if (bRelativa) {
    if (pPadre == nullptr) return Falla(MotivoOmitidaCt::Direccion);
    if (!pPadre->forma) return Falla(pPadre->eMotivo);
    v.base = *pPadre->forma;
  }
  if (!Suma(v, 0, bRelativa)) return Falla(m_eMotivo);
  SaltaBlancos();
  if (m_i != m_s.size()) return Falla(MotivoOmitidaCt::Direccion);
  FormaDireccion forma;
  if (!Cierra(v, forma)) return Falla(m_eMotivo);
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
    const std::string_view strNombre = SinBlancos(m_s.substr(nInicio, nHasta - nInicio));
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

// One offset of a pointer step: hex, or - and hex; 16 digits are taken as two's
// complement.
std::optional<std::int64_t> LeeOffset(std::string_view s) {
  s = SinBlancos(s);
  bool bMenos = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    bMenos = s.front() == '-';
    s = SinBlancos(s.substr(1));
  }
  const auto q = Hex(s);
  if (!q) return std::nullopt;
  if (!bMenos) return static_cast<std::int64_t>(*q);
  constexpr QWORD kMax = QWORD{1} << 63;
  if (*q > kMax) return std::nullopt;
  return static_cast<std::int64_t>(0 - *q);
}

// ---- Reading -----------------------------------------------------------------------------

// One entry while it is read; its children see its address and its prefix.
struct Marco {
  std::string strDescripcion;
  std::string strTipo;
  std::string strDireccion;
  bool bDireccion = false;
  std::vector<std::string> offsets;  // as the file lists them, last step first
  std::size_t nOffsets = 0;          // all of them, also those past kMaxSaltos + 1
  std::string strLargo, strUnicode, strLargoBytes;
  bool bGrupo = false;
  bool bScript = false;
  bool bCerrado = false;
  // For the children, once closed.
  std::shared_ptr<const std::string> pPrefijo;
  DireccionLeida direccion;
  bool bConDireccion = false;
};

enum class Nodo { Tabla, Entradas, Entrada, Offsets };

struct TipoCt {
  enum Clase { Fila, Grupo, Script, Otro } eClase = Otro;
  char cTipo = 0;
  int nLargo = 0;
};

TipoCt TipoDe(const Marco& m) {
  const std::string_view s = SinBlancos(m.strTipo);
  static constexpr struct {
    const char* pTexto;
    char cTipo;
  } kNumericos[] = {{"Byte", '1'},    {"2 Bytes", '2'}, {"4 Bytes", '4'},
                    {"8 Bytes", '8'}, {"Float", 'f'},   {"Double", 'd'}};
  for (const auto& t : kNumericos)
    if (IgualSinMayusculas(s, t.pTexto)) return {TipoCt::Fila, t.cTipo, 0};
  if (IgualSinMayusculas(s, "Auto Assembler Script")) return {TipoCt::Script, 0, 0};
  if (IgualSinMayusculas(s, "String")) {
    const bool bUnicode = SinBlancos(m.strUnicode) == "1";
    const int n = Decimal(m.strLargo);
    const int nBytes = bUnicode ? 2 * n : n;
    if (n < 1 || nBytes > kMaxLargo) return {};
    return {TipoCt::Fila, bUnicode ? kTipoTexto16 : kTipoTexto8, nBytes};
  }
  if (IgualSinMayusculas(s, "Array of byte")) {
    const int n = Decimal(m.strLargoBytes);
    if (n < 1 || n > kMaxLargo) return {};
    return {TipoCt::Fila, kTipoBytes, n};
  }
  return {};
}

std::string SinComillas(std::string str) {
  if (str.size() >= 2 && str.front() == '"' && str.back() == '"')
    return str.substr(1, str.size() - 2);
  return str;
}

class CLectorTabla {
 public:
  CLectorTabla(const QByteArray& xml, std::uint32_t nMaximo) : m_Xml(xml), m_nMaximo(nMaximo) {}
  ResultadoCt Lee(CDirecciones& filas);

 private:
  void LeeSimbolos();
  void Cierra(Marco& m);
  void Omite(MotivoOmitidaCt e, std::string str) {
    CortaUtf8(str, kMaxDescripcionOmitida);
    m_r.m_Omitidas.push_back({e, std::move(str)});
  }
  std::string TextoElemento() {
    return Utf8(m_Lector.readElementText(QXmlStreamReader::IncludeChildElements));
  }

  const QByteArray& m_Xml;
  std::uint32_t m_nMaximo;
  QXmlStreamReader m_Lector;
  CSimbolos m_Simbolos;
  std::vector<Marco> m_Marcos;
  std::vector<Nodo> m_Nodos;
  std::vector<int> m_PadreDeEntradas;  // for each open Entradas node, its entry or -1
  CDirecciones* m_pFilas = nullptr;
  bool m_bDemasiadas = false;
  ResultadoCt m_r;
};

void CLectorTabla::LeeSimbolos() {
  // Symbols may be defined after the entries that name them: one pass over them first.
  QBuffer datos;
  datos.setData(m_Xml);
  datos.open(QIODevice::ReadOnly);
  QXmlStreamReader r(&datos);
  int nNivel = 0;
  bool bEnSimbolos = false;
  while (!r.atEnd()) {
    const auto t = r.readNext();
    if (t == QXmlStreamReader::EndElement) {
      if (nNivel == 2 && bEnSimbolos) bEnSimbolos = false;
      --nNivel;
      continue;
    }
    if (t != QXmlStreamReader::StartElement) continue;
    ++nNivel;
    if (nNivel == 1) continue;  // the root; the main pass checks it
    if (nNivel == 2 && r.name() == u"UserdefinedSymbols") {
      bEnSimbolos = true;
      continue;
    }
    if (nNivel == 3 && bEnSimbolos && r.name() == u"SymbolEntry") {
      std::string strNombre, strDireccion;
      while (r.readNextStartElement()) {
        if (r.name() == u"Name")
          strNombre = Recorta(Utf8(r.readElementText(QXmlStreamReader::IncludeChildElements)));
        else if (r.name() == u"Address")
          strDireccion = Utf8(r.readElementText(QXmlStreamReader::IncludeChildElements));
        else
          r.skipCurrentElement();
      }
      --nNivel;  // readNextStartElement consumed the end of SymbolEntry
      if (!strNombre.empty()) m_Simbolos.Define(strNombre, std::move(strDireccion));
      continue;
    }
    r.skipCurrentElement();
    --nNivel;
  }
}

void CLectorTabla::Cierra(Marco& m) {
  if (m.bCerrado) return;
  m.bCerrado = true;
  const Marco* pPadre = nullptr;
  if (m_PadreDeEntradas.back() >= 0)
    pPadre = &m_Marcos[static_cast<std::size_t>(m_PadreDeEntradas.back())];
  std::string strPropia = SinComillas(m.strDescripcion);
  CortaUtf8(strPropia, kMaxDescripcionZm);
  static const auto kVacio = std::make_shared<const std::string>();
  const std::shared_ptr<const std::string>& pPrefijoPadre = pPadre ? pPadre->pPrefijo : kVacio;
  std::string strCompleta = *pPrefijoPadre;
  if (!strPropia.empty()) {
    if (!strCompleta.empty()) strCompleta += " / ";
    strCompleta += strPropia;
  }
  // The children's prefix, shared while it stops growing.
  if (strPropia.empty() || pPrefijoPadre->size() >= kMaxPrefijo) {
    m.pPrefijo = pPrefijoPadre;
  } else {
    std::string strPrefijo = strCompleta;
    CortaUtf8(strPrefijo, kMaxPrefijo);
    m.pPrefijo = std::make_shared<const std::string>(std::move(strPrefijo));
  }
  CortaUtf8(strCompleta, kMaxDescripcionZm);

  // The address, for this entry and for its children's relative ones.
  const std::string_view strDireccion = SinBlancos(m.strDireccion);
  m.bConDireccion = m.bDireccion && !strDireccion.empty();
  if (m.bConDireccion) {
    const DireccionLeida* pDireccionPadre =
        pPadre && pPadre->bConDireccion ? &pPadre->direccion : nullptr;
    DireccionLeida d = CLectorDireccion(strDireccion, &m_Simbolos, 0).Lee(pDireccionPadre);
    if (d.forma) {
      if (m.nOffsets > kMaxSaltos || d.forma->saltos.size() + m.nOffsets > kMaxSaltos) {
        d = Falla(MotivoOmitidaCt::Profundidad);
      } else {
        for (auto it = m.offsets.rbegin(); it != m.offsets.rend(); ++it) {
          const auto n = LeeOffset(*it);
          if (!n) {
            d = Falla(MotivoOmitidaCt::Direccion);
            break;
          }
          d.forma->saltos.push_back(*n);
        }
      }
    }
    m.direccion = std::move(d);
  } else {
    m.direccion = Falla(MotivoOmitidaCt::Direccion);
  }

  const bool bConTipo = !SinBlancos(m.strTipo).empty();
  const TipoCt tipo = TipoDe(m);
  if (m.bScript || tipo.eClase == TipoCt::Script) {
    Omite(MotivoOmitidaCt::Script, std::move(strCompleta));
    return;
  }
  // A heading: a group header without both a type and an address, or an entry with
  // neither.
  if ((m.bGrupo && !(bConTipo && m.bConDireccion)) || (!bConTipo && !m.bConDireccion)) return;
  if (tipo.eClase != TipoCt::Fila) {
    Omite(MotivoOmitidaCt::Tipo, std::move(strCompleta));
    return;
  }
  if (!m.direccion.forma) {
    Omite(m.direccion.eMotivo, std::move(strCompleta));
    return;
  }
  if (static_cast<std::uint32_t>(m_r.m_nFilas) >= m_nMaximo) {
    m_bDemasiadas = true;
    return;
  }
  auto p = std::make_unique<CDireccion>(0, tipo.cTipo, std::move(strCompleta), FALSE);
  p->SetForma(*m.direccion.forma);
  if (tipo.nLargo > 0) p->SetLargo(tipo.nLargo);
  m_pFilas->AddTail(p.get());
  p.release();
  ++m_r.m_nFilas;
}

ResultadoCt CLectorTabla::Lee(CDirecciones& filas) {
  m_pFilas = &filas;
  if (static_cast<std::size_t>(m_Xml.size()) > kMaxBytesCt) {
    m_r.m_eError = ErrorCt::Grande;
    m_r.m_strDetalle = "The table holds more than 64 MiB.";
    return m_r;
  }
  if (m_Xml.contains("UserdefinedSymbols")) LeeSimbolos();
  // Read through a device: Qt's reader then decodes the data a piece at a time, which is
  // faster and holds less than handing it the whole array.
  QBuffer datos;
  datos.setData(m_Xml);
  datos.open(QIODevice::ReadOnly);
  m_Lector.setDevice(&datos);
  bool bRaiz = false;
  while (!m_Lector.atEnd() && !m_bDemasiadas) {
    const auto t = m_Lector.readNext();
    if (t == QXmlStreamReader::Invalid) break;
    if (t == QXmlStreamReader::EndElement) {
      if (m_Nodos.empty()) continue;
      const Nodo n = m_Nodos.back();
      m_Nodos.pop_back();
      if (n == Nodo::Entrada) {
        Cierra(m_Marcos.back());
        m_Marcos.pop_back();
      } else if (n == Nodo::Entradas) {
        m_PadreDeEntradas.pop_back();
      }
      continue;
    }
    if (t != QXmlStreamReader::StartElement) continue;
    const QStringView strNombre = m_Lector.name();
    if (!bRaiz) {
      bRaiz = true;
      if (strNombre != u"CheatTable") {
        m_r.m_eError = ErrorCt::NoEsTabla;
        m_r.m_strDetalle =
            "The root element is " + Utf8(strNombre.toString()) + ", not CheatTable.";
        return m_r;
      }
      m_Nodos.push_back(Nodo::Tabla);
      continue;
    }
    if (m_Nodos.empty()) {  // a second root; the reader reports it
      m_Lector.skipCurrentElement();
      continue;
    }
    switch (m_Nodos.back()) {
      case Nodo::Tabla:
        if (strNombre == u"CheatEntries") {
          m_Nodos.push_back(Nodo::Entradas);
          m_PadreDeEntradas.push_back(-1);
        } else if (strNombre == u"LuaScript") {
          if (!SinBlancos(TextoElemento()).empty()) Omite(MotivoOmitidaCt::Script, {});
        } else {
          m_Lector.skipCurrentElement();
        }
        break;
      case Nodo::Entradas:
        if (strNombre == u"CheatEntry") {
          m_Nodos.push_back(Nodo::Entrada);
          m_Marcos.emplace_back();
        } else {
          m_Lector.skipCurrentElement();
        }
        break;
      case Nodo::Entrada: {
        Marco& m = m_Marcos.back();
        if (m.bCerrado && strNombre != u"CheatEntries") {
          // What follows the children belongs to an entry already made.
          m_Lector.skipCurrentElement();
        } else if (strNombre == u"Description") {
          m.strDescripcion = TextoElemento();
        } else if (strNombre == u"VariableType") {
          m.strTipo = TextoElemento();
        } else if (strNombre == u"Address") {
          m.strDireccion = TextoElemento();
          m.bDireccion = true;
        } else if (strNombre == u"Length") {
          m.strLargo = TextoElemento();
        } else if (strNombre == u"Unicode") {
          m.strUnicode = TextoElemento();
        } else if (strNombre == u"ByteLength") {
          m.strLargoBytes = TextoElemento();
        } else if (strNombre == u"GroupHeader") {
          m.bGrupo = SinBlancos(TextoElemento()) == "1";
        } else if (strNombre == u"AssemblerScript") {
          m.bScript = true;
          m_Lector.skipCurrentElement();
        } else if (strNombre == u"Offsets") {
          m.offsets.clear();
          m.nOffsets = 0;
          m_Nodos.push_back(Nodo::Offsets);
        } else if (strNombre == u"CheatEntries") {
          Cierra(m);
          m_Nodos.push_back(Nodo::Entradas);
          m_PadreDeEntradas.push_back(static_cast<int>(m_Marcos.size() - 1));
        } else {
          m_Lector.skipCurrentElement();
        }
        break;
      }
      case Nodo::Offsets:
        if (strNombre == u"Offset") {
          Marco& m = m_Marcos.back();
          std::string str = TextoElemento();
          if (++m.nOffsets <= kMaxSaltos + 1) m.offsets.push_back(std::move(str));
        } else {
          m_Lector.skipCurrentElement();
        }
        break;
    }
  }
  if (m_bDemasiadas) {
    m_r.m_eError = ErrorCt::Demasiadas;
    m_r.m_strDetalle = "The table gives more than " + std::to_string(m_nMaximo) + " rows.";
    return m_r;
  }
  if (m_Lector.hasError() || !bRaiz) {
    m_r.m_eError = bRaiz ? ErrorCt::Danada : ErrorCt::NoEsTabla;
    m_r.m_nLinea = m_Lector.lineNumber();
    m_r.m_strDetalle = bRaiz ? "XML error at line " + std::to_string(m_r.m_nLinea) + ": " +
                                   Utf8(m_Lector.errorString())
                             : "The data is not XML.";
    return m_r;
  }
  return m_r;
}

// Reads an open descriptor to its end, but no more than one byte past kMaxBytesCt: a file
// whose size the system does not give, or that grows, is not read on without end.
bool LeeAcotado(int fd, std::string& strDatos, std::size_t nTamano) {
  strDatos.reserve(std::min(nTamano, kMaxBytesCt) + 1);
  char bloque[65536];
  while (strDatos.size() <= kMaxBytesCt) {
    const std::size_t nPide = std::min(sizeof bloque, kMaxBytesCt + 1 - strDatos.size());
    const ssize_t n = ::read(fd, bloque, nPide);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    strDatos.append(bloque, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

ResultadoCt LeeTablaCt(const QByteArray& xml, CDirecciones& destino, std::uint32_t nMaximo) {
  CDirecciones filas;
  ResultadoCt r;
  try {
    CLectorTabla lector(xml, nMaximo);
    r = lector.Lee(filas);
  } catch (const std::bad_alloc&) {
    r = ResultadoCt{};
    r.m_eError = ErrorCt::Memoria;
    r.m_strDetalle = "There is not enough memory.";
    return r;
  }
  if (!r.Correcto()) {
    r.m_nFilas = 0;
    r.m_Omitidas.clear();
    return r;
  }
  filas.TraspasaA(destino);
  return r;
}

ResultadoCt CargaTablaCt(const std::string& strRuta, CDirecciones& destino, std::uint32_t nMaximo) {
  ResultadoCt r;
  int fd = -1;
  off_t nTamano = 0;
  if (const EstadoArchivo eEstado = AbreArchivoRegular(strRuta, fd, nTamano);
      eEstado != EstadoArchivo::Abierto) {
    r.m_eError = ErrorCt::Apertura;
    r.m_strDetalle = DescribeApertura(eEstado, strRuta);
    return r;
  }
  if (static_cast<std::uint64_t>(nTamano) > kMaxBytesCt) {
    ::close(fd);
    r.m_eError = ErrorCt::Grande;
    r.m_strDetalle = "File " + strRuta + " holds more than 64 MiB.";
    return r;
  }
  std::string strDatos;
  bool bLeido = false;
  try {
    bLeido = LeeAcotado(fd, strDatos, static_cast<std::size_t>(nTamano));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    r.m_eError = ErrorCt::Memoria;
    r.m_strDetalle = "Error reading file " + strRuta + "\nThere is not enough memory.";
    return r;
  }
  ::close(fd);
  if (!bLeido) {
    r.m_eError = ErrorCt::Lectura;
    r.m_strDetalle = "Error reading file " + strRuta;
    return r;
  }
  if (strDatos.size() > kMaxBytesCt) {  // it grew while it was read, or its size was not known
    r.m_eError = ErrorCt::Grande;
    r.m_strDetalle = "File " + strRuta + " holds more than 64 MiB.";
    return r;
  }
  return LeeTablaCt(
      QByteArray::fromRawData(strDatos.data(), static_cast<qsizetype>(strDatos.size())), destino,
      nMaximo);
}

// ---- Shared with the writer (tabla_ct_escribe.cpp) ---------------------------------------

std::string NombreModuloCt(std::string_view strClave) { return NombreEscapado(strClave); }

std::string HexCt(QWORD q) { return HexMayusculas(q); }

bool TextoXmlCt(std::string_view s) { return TextoXml(s); }

std::optional<FormaDireccion> LeeDireccionCt(const std::string& strTexto) {
  DireccionLeida leida = CLectorDireccion(strTexto, nullptr, 0).Lee(nullptr);
  return leida.forma ? std::optional<FormaDireccion>(*leida.forma) : std::nullopt;
}

bool EsTablaCt(const std::string& strRuta) {
  return strRuta.size() >= 3 &&
         IgualSinMayusculas(std::string_view(strRuta).substr(strRuta.size() - 3), ".ct");
}
