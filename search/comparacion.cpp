#include "search/comparacion.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "model/texto.h"
#include "model/valor.h"

namespace {

// The value of n bytes in memory order, as a number of the type.
std::uint64_t Carga(const BYTE* p, int n, BOOL bInvertir) {
  BYTE b[8] = {};
  std::memcpy(b, p, static_cast<std::size_t>(n));
  if (bInvertir) InvierteBytes(b, n);
  std::uint64_t q;
  std::memcpy(&q, b, sizeof q);
  return q;
}

std::int64_t ConSigno(std::uint64_t q, int n) {
  switch (n) {
    case 1:
      return static_cast<std::uint8_t>(q);
    case 2:
      return static_cast<std::int16_t>(q);
    case 4:
      return static_cast<std::int32_t>(q);
    default:
      return static_cast<std::int64_t>(q);
  }
}

template <class T>
T Como(std::uint64_t q) {
  T v;
  std::memcpy(&v, &q, sizeof v);
  return v;
}

// -1, 0, 1 as a is below, equal to or above b; 2 when they cannot be ordered (NaN).
int Orden(char cTipo, int n, std::uint64_t a, std::uint64_t b) {
  auto Cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : (x == y ? 0 : 2)); };
  if (cTipo == 'f') return Cmp(Como<float>(a), Como<float>(b));
  if (cTipo == 'd') return Cmp(Como<double>(a), Como<double>(b));
  return Cmp(ConSigno(a, n), ConSigno(b, n));
}

// a + d == c in the integer's width (wrapping around).
bool SumaIgual(int n, std::uint64_t a, std::uint64_t d, std::uint64_t c, bool bResta) {
  const std::uint64_t m = MascaraBytes(n);
  return ((bResta ? a - d : a + d) & m) == (c & m);
}

// A decimal number as typed: digitos x 10^nExponente, digitos without leading zeros ("0"
// for zero). The unit of its last digit is 10^nExponente.
struct Decimal {
  bool bNegativo = false;
  std::string digitos;
  long long nExponente = 0;
};

// Reads a decimal number as formatted input does: blanks, a sign, digits with an optional
// point, an optional exponent (only with digits); what follows is ignored.
bool LeeDecimal(const std::string& s, Decimal& d) {
  std::size_t i = 0;
  while (i < s.size() && EsBlanco(s[i])) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.bNegativo = s[i++] == '-';
  auto EsDigito = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  std::string digitos;
  long long nDecimales = 0;
  for (; EsDigito(i); ++i) digitos += s[i];
  if (i < s.size() && s[i] == '.') {
    for (++i; EsDigito(i); ++i, ++nDecimales) digitos += s[i];
  }
  if (digitos.empty()) return false;
  long long nExp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    bool bMenos = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) bMenos = s[j++] == '-';
    for (; EsDigito(j); ++j)
      if (nExp < 1000000000) nExp = nExp * 10 + (s[j] - '0');
    if (bMenos) nExp = -nExp;
  }
  const std::size_t nCeros = digitos.find_first_not_of('0');
  d.digitos = nCeros == std::string::npos ? "0" : digitos.substr(nCeros);
  d.nExponente = nExp - nDecimales;
  return true;
}

// The smallest value of T not below digitos x 10^nExponente (infinity above the largest).
// The C library reads it in the rounding mode asked for; the text has no point, so the
// user's locale does not matter.
template <class T>
T NoMenorQue(const std::string& digitos, long long nExponente) {
  const std::string s = digitos + "e" + std::to_string(nExponente);
  const int nModo = std::fegetround();
  std::fesetround(FE_UPWARD);
  T v;
  if constexpr (sizeof(T) == sizeof(float))
    v = std::strtof(s.c_str(), nullptr);
  else
    v = std::strtod(s.c_str(), nullptr);
  std::fesetround(nModo);
  return v;
}

// The values of T that round to d at its precision, [desde, hasta] (empty when desde is
// above hasta); see InterpretaForma.
template <class T>
void Redondeo(const Decimal& d, T& desde, T& hasta) {
  constexpr T kInf = std::numeric_limits<T>::infinity();
  // |v| in [(10M - 5), (10M + 5)) x 10^(e - 1); for M = 0 from 0 on.
  std::string arriba = d.digitos + "5";
  std::string abajo = d.digitos;
  const bool bCero = d.digitos == "0";
  if (!bCero) {
    std::size_t k = abajo.size();
    while (abajo[--k] == '0') abajo[k] = '9';
    --abajo[k];
    abajo += "5";
  }
  const T a = bCero ? T{0} : NoMenorQue<T>(abajo, d.nExponente - 1);
  const T b = std::nextafter(NoMenorQue<T>(arriba, d.nExponente - 1), -kInf);
  if (bCero) {
    desde = -b;
    hasta = b;
  } else if (d.bNegativo) {
    desde = -b;
    hasta = -a;
  } else {
    desde = a;
    hasta = b;
  }
}

template <class T>
void GuardaExtremos(T desde, T hasta, BYTE* pValor) {
  std::memset(pValor, 0, kTamanoBuffer);
  std::memcpy(pValor, &desde, sizeof desde);
  std::memcpy(pValor + 8, &hasta, sizeof hasta);
}

// An infinite end of a range as the largest finite value of its sign.
template <class T>
T Finito(T v) {
  if (!std::isinf(v)) return v;
  return v > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest();
}

// "A..B": both read in the type and base; A above B refused.
Forma LeeRango(const std::string& s, std::size_t nPuntos, char cTipo, int nBase, BYTE* pValor) {
  const std::string a = Recorta(s.substr(0, nPuntos));
  const std::string b = Recorta(s.substr(nPuntos + 2));
  if (a.empty() || b.empty() || b.find("..") != std::string::npos) return Forma::Ninguna;
  BYTE va[kTamanoBuffer] = {}, vb[kTamanoBuffer] = {};
  if (!InterpretaValor(a, cTipo, nBase, va) || !InterpretaValor(b, cTipo, nBase, vb))
    return Forma::Ninguna;
  const int n = TamanoDeTipo(cTipo);
  std::uint64_t qa = 0, qb = 0;
  std::memcpy(&qa, va, static_cast<std::size_t>(n));
  std::memcpy(&qb, vb, static_cast<std::size_t>(n));
  if (Orden(cTipo, n, qa, qb) == 1) return Forma::RangoInvertido;
  if (pValor) {
    if (cTipo == 'f') {
      GuardaExtremos(Finito(Como<float>(qa)), Finito(Como<float>(qb)), pValor);
    } else if (cTipo == 'd') {
      GuardaExtremos(Finito(Como<double>(qa)), Finito(Como<double>(qb)), pValor);
    } else {
      GuardaExtremos(ConSigno(qa, n), ConSigno(qb, n), pValor);
    }
  }
  return Forma::Rango;
}

template <class T>
bool Entre(T v, const BYTE* pExtremos) {
  T desde, hasta;
  std::memcpy(&desde, pExtremos, sizeof desde);
  std::memcpy(&hasta, pExtremos + 8, sizeof hasta);
  return desde <= v && v <= hasta;  // false for NaN; the ends are finite
}

// The value q of n bytes (the type cTipo) between the ends at pExtremos.
bool EnIntervalo(char cTipo, int n, std::uint64_t q, const BYTE* pExtremos) {
  if (cTipo == 'f') return Entre(Como<float>(q), pExtremos);
  if (cTipo == 'd') return Entre(Como<double>(q), pExtremos);
  return Entre(ConSigno(q, n), pExtremos);
}

// The difference of a step of a floating-point type, as a double.
double Diferencia(char cTipo, std::uint64_t a, std::uint64_t c, bool bResta) {
  const double x = cTipo == 'f' ? static_cast<double>(Como<float>(a)) : Como<double>(a);
  const double y = cTipo == 'f' ? static_cast<double>(Como<float>(c)) : Como<double>(c);
  return bResta ? x - y : y - x;
}

}  // namespace

Forma InterpretaForma(const std::string& strTexto, char cTipo, int nBase, BYTE* pValor) {
  const std::string s = Recorta(strTexto);
  if (s == "?") return Forma::Desconocido;
  if (s == "=") return Forma::SinCambio;
  if (s == "!=") return Forma::Cambiado;
  if (s == ">") return Forma::Mayor;
  if (s == "<") return Forma::Menor;
  if (s.size() > 2 && (s.compare(0, 2, "+=") == 0 || s.compare(0, 2, "-=") == 0)) {
    BYTE n[kTamanoBuffer] = {};
    if (!InterpretaValor(s.substr(2), cTipo, nBase, n)) return Forma::Ninguna;
    if (cTipo == 'f' || cTipo == 'd') {
      // The difference rounds to N, as ~N.
      Decimal d;
      if (!LeeDecimal(s.substr(2), d)) return Forma::Ninguna;
      double desde, hasta;
      Redondeo(d, desde, hasta);
      GuardaExtremos(desde, hasta, n);
    }
    if (pValor) std::memcpy(pValor, n, sizeof n);
    return s[0] == '+' ? Forma::MasN : Forma::MenosN;
  }
  if (s.size() > 1 && s[0] == '~') {
    BYTE n[kTamanoBuffer] = {};
    if (!InterpretaValor(s.substr(1), cTipo, nBase, n)) return Forma::Ninguna;
    if (cTipo != 'f' && cTipo != 'd') return Forma::AproximadoEntero;
    Decimal d;
    if (!LeeDecimal(s.substr(1), d)) return Forma::Ninguna;
    if (cTipo == 'f') {
      float desde, hasta;
      Redondeo(d, desde, hasta);
      GuardaExtremos(desde, hasta, n);
    } else if (cTipo == 'd') {
      double desde, hasta;
      Redondeo(d, desde, hasta);
      GuardaExtremos(desde, hasta, n);
    }
    if (pValor) std::memcpy(pValor, n, sizeof n);
    return Forma::Aproximado;
  }
  if (const std::size_t nPuntos = s.find(".."); nPuntos != std::string::npos)
    return LeeRango(s, nPuntos, cTipo, nBase, pValor);
  BYTE v[kTamanoBuffer];
  if (pValor) std::memcpy(v, pValor, sizeof v);
  if (!InterpretaValor(strTexto, cTipo, nBase, v)) return Forma::Ninguna;
  if (pValor) std::memcpy(pValor, v, sizeof v);
  return Forma::Numero;
}

void Criterio::Prepara() {
  BYTE b[8] = {};
  std::memcpy(b, valor, static_cast<std::size_t>(nTamano));
  if (bInvertir) InvierteBytes(b, nTamano);
  std::memcpy(&m_qwPatron, b, sizeof b);
  m_qwMascara = MascaraBytes(nTamano);
}

bool Criterio::Cumple(const BYTE* pAntes, const BYTE* pAhora) const {
  const int n = nTamano;
  if (eForma == Forma::Numero) {
    std::uint64_t q = 0;
    std::memcpy(&q, pAhora, static_cast<std::size_t>(n));
    return ((q ^ m_qwPatron) & m_qwMascara) == 0;
  }
  if (eForma == Forma::SinCambio || eForma == Forma::Cambiado)
    return (std::memcmp(pAntes, pAhora, static_cast<std::size_t>(n)) == 0) ==
           (eForma == Forma::SinCambio);
  const std::uint64_t c = Carga(pAhora, n, bInvertir);
  if (EsIntervalo(eForma)) return EnIntervalo(cTipo, n, c, valor);
  const std::uint64_t a = Carga(pAntes, n, bInvertir);
  if (EsPasoReal(eForma, cTipo))
    return Entre(Diferencia(cTipo, a, c, eForma == Forma::MenosN), valor);
  switch (eForma) {
    case Forma::Mayor:
      return Orden(cTipo, n, c, a) == 1;
    case Forma::Menor:
      return Orden(cTipo, n, c, a) == -1;
    case Forma::MasN:
    case Forma::MenosN: {
      std::uint64_t d = 0;
      std::memcpy(&d, valor, static_cast<std::size_t>(n));
      return SumaIgual(n, a, d, c, eForma == Forma::MenosN);
    }
    default:
      return false;
  }
}
