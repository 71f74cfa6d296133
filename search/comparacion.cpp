#include "search/comparacion.h"

#include <cstring>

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

// a + d in the type (integers wrap around in their width).
bool SumaIgual(char cTipo, int n, std::uint64_t a, std::uint64_t d, std::uint64_t c, bool bResta) {
  if (cTipo == 'f') {
    const float r = bResta ? Como<float>(a) - Como<float>(d) : Como<float>(a) + Como<float>(d);
    return r == Como<float>(c);
  }
  if (cTipo == 'd') {
    const double r = bResta ? Como<double>(a) - Como<double>(d) : Como<double>(a) + Como<double>(d);
    return r == Como<double>(c);
  }
  const std::uint64_t m = MascaraBytes(n);
  return ((bResta ? a - d : a + d) & m) == (c & m);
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
    if (pValor) std::memcpy(pValor, n, sizeof n);
    return s[0] == '+' ? Forma::MasN : Forma::MenosN;
  }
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
  const std::uint64_t a = Carga(pAntes, n, bInvertir);
  const std::uint64_t c = Carga(pAhora, n, bInvertir);
  switch (eForma) {
    case Forma::Mayor:
      return Orden(cTipo, n, c, a) == 1;
    case Forma::Menor:
      return Orden(cTipo, n, c, a) == -1;
    case Forma::MasN:
    case Forma::MenosN: {
      std::uint64_t d = 0;
      std::memcpy(&d, valor, static_cast<std::size_t>(n));
      return SumaIgual(cTipo, n, a, d, c, eForma == Forma::MenosN);
    }
    default:
      return false;
  }
}
