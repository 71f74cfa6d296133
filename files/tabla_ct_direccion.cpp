/*
 * Reads the address texts of .CT tables into forms made of a base and a list of pointer steps. Lee
 * takes a whole text, Suma a run of signed terms and Termino one term, which goes back to Suma for
 * what stands in brackets. They fill a Valor with at most one base and a running sum, and Cierra
 * joins the two. A name defined in CSimbolos has its text read by a further reader on first use,
 * and the outcome is kept for later entries.
 */
#include "files/tabla_ct_direccion.h"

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

bool TodoHex(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (ValorHex(c) < 0) return false;
  return true;
}

}  // namespace

// ---- Module names in addresses -----------------------------------------------------------
// A name is written in quotes with the bytes XML or the quotes cannot carry as \xHH, and a
// later module of a name as "name#N", so that every module key the table holds reads back.
// Module names of Windows programs hold no backslash, so reading \xHH back changes none.

std::string NombreModuloCt(std::string_view strClave) {
  // The backslash is escaped because it opens an escape, the quote because Termino ends the name
  // at the next one.
  return TextoDeClave(strClave, [](char32_t c, bool) {
    return c < 0x20 || c == 0x7F || c == '\\' || c == '"' || c == 0xFFFE || c == 0xFFFF;
  });
}

// Names are stored in lower case, as Definido and Resuelve look them up, so case does not matter.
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
  // m_EnCurso holds the symbols being read further up the call chain. With "uno" as "dos+4" and
  // "dos" as "uno+8", the second request for "uno" ends here instead of recursing without end. The
  // level limit bounds long chains that have no cycle.
  if (itTexto == m_Textos.end() || nNivel >= kMaxNivelSimbolos || m_EnCurso.count(strClave) != 0)
    return DireccionFallida(MotivoOmitidaCt::Simbolo);
  m_EnCurso.emplace(strClave, true);
  // Without a parent, a symbol's text that begins with a sign does not read.
  DireccionLeida d = CLectorDireccion(itTexto->second, this, nNivel + 1).Lee(nullptr);
  m_EnCurso.erase(strClave);
  // A symbol whose own address does not read is a symbol nothing defines usably.
  if (!d.forma && d.eMotivo == MotivoOmitidaCt::Direccion) d.eMotivo = MotivoOmitidaCt::Simbolo;
  // Failures are kept too, so a bad symbol named by many entries is read once.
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
    // The parent's form becomes the base: "+8" under "game.exe+10" gives game.exe+18, in
    // hexadecimal.
    v.base = *pPadre->forma;
  }
  if (!Suma(v, 0, bRelativa)) return DireccionFallida(m_eMotivo);
  SaltaBlancos();
  // Suma stops at the first character that is not a sign, so a stray ']' is caught here.
  if (m_i != m_s.size()) return DireccionFallida(MotivoOmitidaCt::Direccion);
  FormaDireccion forma;
  if (!Cierra(v, forma)) return DireccionFallida(m_eMotivo);
  return {forma, MotivoOmitidaCt::Direccion};
}

// With bOperadorPrimero the first term needs a sign, as in "+8"; otherwise it is read without one
// and added. The character that ends the run is left for the caller, which expects ']' or the end
// of the text.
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
    const auto strClave = ClaveDeTexto(m_s.substr(m_i + 1, nCierre - m_i - 1), {});
    if (!strClave) return Fallo(MotivoOmitidaCt::Direccion);
    m_i = nCierre + 1;
    base = FormaDireccion{*strClave, 0, {}};
  } else if (m_s[m_i] == '[') {
    // Refused before recursing, so a long run of '[' cannot exhaust the stack.
    if (nCorchetes >= static_cast<int>(kMaxSaltos)) return Fallo(MotivoOmitidaCt::Profundidad);
    ++m_i;
    Valor interior;
    if (!Suma(interior, nCorchetes + 1, false)) return false;
    SaltaBlancos();
    if (m_i >= m_s.size() || m_s[m_i] != ']') return Fallo(MotivoOmitidaCt::Direccion);
    ++m_i;
    FormaDireccion forma;
    if (!Cierra(interior, forma)) return false;
    // A symbol inside the brackets can bring steps of its own, which the nesting count does not
    // see.
    if (forma.saltos.size() >= kMaxSaltos) return Fallo(MotivoOmitidaCt::Profundidad);
    // A bracket is one pointer read, and numbers after it go to this new step: "[game.exe+10]+8"
    // gives base game.exe+10 and one step of 8.
    forma.saltos.push_back(0);
    base = std::move(forma);
  } else {
    std::size_t nFin = 0;
    const std::string_view strFicha = Ficha(nFin);
    // Numbers come before names, so a bare "add" is 0xADD even if a symbol has that name.
    if (TodoHex(strFicha)) {
      const auto q = LeeHex64(strFicha);
      if (!q) return Fallo(MotivoOmitidaCt::Direccion);
      m_i = nFin;
      // The wide sum stays exact until Cierra checks it, so "FFFFFFFFFFFFFFFF+1-1" is accepted.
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
      // In "game-win64.exe+1C" the token "win64.exe" is joined and "1C", being hexadecimal, ends
      // the name. The empty token between the two signs of "libstdc++.so.6" is joined because
      // another sign follows it.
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
    // A symbol wins over a module of the same name. Failing that, a dot marks a bare name as a
    // module, so "player" counts as an undefined symbol.
    if (m_pSimbolos != nullptr && m_pSimbolos->Definido(strNombre)) {
      DireccionLeida d = m_pSimbolos->Resuelve(strNombre, m_nNivelSimbolo);
      if (!d.forma) return Fallo(d.eMotivo);
      base = std::move(d.forma);
    } else if (strNombre.find('.') != std::string_view::npos) {
      const auto strClave = ClaveDeTexto(strNombre, {});
      if (!strClave) return Fallo(MotivoOmitidaCt::Direccion);
      base = FormaDireccion{*strClave, 0, {}};
    } else {
      return Fallo(MotivoOmitidaCt::Simbolo);
    }
  }
  // A form has one base and cannot subtract it, so "[10]+[20]" and "8-[10]" fail.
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
  // Numbers beside a chain change its last step, within the signed 64-bit range; without steps
  // they move the base, which must stay in 0 .. 2^64 - 1.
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
  s = SinBlancos(s);
  bool bMenos = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    bMenos = s.front() == '-';
    s = SinBlancos(s.substr(1));
  }
  const auto q = LeeHex64(s);
  if (!q) return std::nullopt;
  // Unsigned text is taken as a 64-bit pattern, so FFFFFFFFFFFFFFF8 means -8.
  if (!bMenos) return static_cast<std::int64_t>(*q);
  constexpr QWORD kMax = QWORD{1} << 63;
  if (*q > kMax) return std::nullopt;
  // Negating as unsigned reaches -8000000000000000, the lowest value, without signed overflow.
  return static_cast<std::int64_t>(0 - *q);
}

std::optional<FormaDireccion> LeeDireccionCt(const std::string& strTexto) {
  DireccionLeida leida = CLectorDireccion(strTexto, nullptr, 0).Lee(nullptr);
  return leida.forma ? std::optional<FormaDireccion>(*leida.forma) : std::nullopt;
}
