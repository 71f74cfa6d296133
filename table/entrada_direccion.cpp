/*
 * Reads typed addresses and offsets, checks that an offset keeps a row in range, and moves the
 * row. Numbers go first to the 32-bit readers; only what those find out of range goes on to
 * LeeNumero, and only for a 64-bit view. CabeDesplazamiento has to come before
 * AplicaDesplazamiento, which has no range check of its own. ResuelveDireccionTecleada adds a live
 * lookup: it puts a typed form in a temporary record and resolves that against the process.
 */
#include "table/entrada_direccion.h"

#include <limits>
#include <memory>
#include <vector>

#include "model/texto.h"
#include "process/modulos.h"
#include "process/objetivo.h"
#include "process/services.h"
#include "table/resolutor.h"
#include "table/tabla.h"

namespace {

constexpr QWORD kTope64 = 0x7FFFFFFFFFFFull;

// A number as formatted input reads it: blanks skipped, a sign, for hexadecimal a "0x"
// before a digit, then the digits; the rest of the text ignored.
struct Numero {
  bool bDigitos = false;
  bool bNegativo = false;
  bool bDesborde = false;  // past 64 bits
  QWORD qwMagnitud = 0;
};

// Base 0 is decimal and any other value hexadecimal. "-0x1F" in base 1 gives bNegativo and a
// magnitude of 31, as the sign is kept apart from the digits.
Numero LeeNumero(const std::string& str, int nBase) {
  const int nRaiz = nBase == 0 ? 10 : 16;
  Numero n;
  std::size_t i = 0;
  while (i < str.size() && EsBlanco(str[i])) ++i;
  if (i < str.size() && (str[i] == '+' || str[i] == '-')) n.bNegativo = str[i++] == '-';
  // Without a digit behind the "0x", as in "0xg", the text reads as the number 0 and stops at the
  // x.
  if (nRaiz == 16 && i + 2 < str.size() && str[i] == '0' &&
      (str[i + 1] == 'x' || str[i + 1] == 'X') && ValorHex(str[i + 2]) >= 0)
    i += 2;
  for (; i < str.size(); ++i) {
    const int d = ValorHex(str[i]);
    if (d < 0 || d >= nRaiz) break;
    n.bDigitos = true;
    // Tested before multiplying, since afterwards the value has already wrapped. The scan goes on
    // with the flag set, so qwMagnitud means nothing once bDesborde is true.
    if (n.qwMagnitud >
        (std::numeric_limits<QWORD>::max() - static_cast<QWORD>(d)) / static_cast<QWORD>(nRaiz))
      n.bDesborde = true;
    n.qwMagnitud = n.qwMagnitud * static_cast<QWORD>(nRaiz) + static_cast<QWORD>(d);
  }
  return n;
}

bool PareceForma(const std::string& str) { return str.find_first_of("[]+") != std::string::npos; }

// a + n within [0, qwTope], without wrapping.
bool SumaDentro(QWORD a, std::int64_t n, QWORD qwTope) {
  // Must come first: with a above the top, qwTope - a would wrap to a huge number.
  if (a > qwTope) return false;
  if (n >= 0) return static_cast<QWORD>(n) <= qwTope - a;
  // Unsigned negation yields the magnitude even for the most negative n, where -n would overflow.
  // With n = -4, a = 3 fails and a = 4 lands on 0.
  return 0 - static_cast<QWORD>(n) <= a;
}

}  // namespace

QWORD TopeDeVista(Vista eVista) { return eVista == Vista::Bits32 ? 0xFFFFFFFFull : kTope64; }

int LeeDireccionManual(const std::string& strTexto, int nBase, Vista eVista,
                       FormaDireccion& forma) {
  const int nFuera = eVista == Vista::Bits32 ? 152 : 310;
  // An absolute reading is dropped here, because a plain number must be read in nBase further
  // down.
  if (std::optional<FormaDireccion> leida = LeeForma(strTexto); leida && !leida->EsAbsoluta()) {
    // A module's offset past the top can only carry the address past it too.
    if (leida->qwBase > TopeDeVista(eVista)) return nFuera;
    forma = std::move(*leida);
    return 0;
  }
  std::uint32_t dw = 0;
  switch (LeeNumero32(strTexto, nBase, dw)) {
    case Lectura::Correcta:
      forma = FormaDireccion{};
      forma.qwBase = dw;
      return 0;
    case Lectura::SinNumero:
      return PareceForma(strTexto) ? 311 : 151;
    case Lectura::FueraDeRango:
      break;
  }
  if (eVista == Vista::Bits32) return nFuera;
  const Numero n = LeeNumero(strTexto, nBase);
  // Hexadecimal 100000000 passes here as 2^32; 800000000000 is one past the top and gets 310.
  if (n.bNegativo || n.bDesborde || n.qwMagnitud > kTope64) return nFuera;
  forma = FormaDireccion{};
  forma.qwBase = n.qwMagnitud;
  return 0;
}

int LeeDesplazamientoManual(const std::string& strTexto, int nBase, Vista eVista,
                            std::int64_t& nOffset) {
  std::int32_t n32 = 0;
  switch (LeeDesplazamiento(strTexto, nBase, n32)) {
    case Lectura::Correcta:
      nOffset = n32;
      return 0;
    case Lectura::SinNumero:
      return 151;
    case Lectura::FueraDeRango:
      break;
  }
  if (eVista == Vista::Bits32) return 152;
  const Numero n = LeeNumero(strTexto, nBase);
  constexpr QWORD kMinimo = QWORD{1} << 63;  // magnitude of the most negative offset
  if (n.bDesborde) return 312;
  // Decimal and negative text must fit the signed range, -2^63 included. Unsigned hexadecimal
  // skips this, so FFFFFFFFFFFFFFFC ends as -4 below.
  if (nBase == 0 || n.bNegativo) {
    if (n.qwMagnitud > (n.bNegativo ? kMinimo : kMinimo - 1)) return 312;
    nOffset = static_cast<std::int64_t>(n.bNegativo ? 0 - n.qwMagnitud : n.qwMagnitud);
    return 0;
  }
  // Hexadecimal past 8 digits: the 64-bit two's complement.
  nOffset = static_cast<std::int64_t>(n.qwMagnitud);
  return 0;
}

FilaDesplazable FilaDe(const CDireccion& direccion) {
  FilaDesplazable fila;
  fila.qwDireccion = direccion.GetDireccion();
  fila.bResuelta = direccion.GetResuelta();
  if (const FormaDireccion* pForma = direccion.GetForma()) fila.forma = *pForma;
  return fila;
}

std::string TextoDeFila(const FilaDesplazable& fila) {
  return fila.forma ? TextoDeForma(*fila.forma) : TextoDireccion(fila.qwDireccion);
}

bool CabeDesplazamiento(const FilaDesplazable& fila, std::int64_t nOffset, Vista eVista) {
  const QWORD qwTope = TopeDeVista(eVista);
  // An unresolved row has no address to test, so just its form is checked.
  if (fila.bResuelta && !SumaDentro(fila.qwDireccion, nOffset, qwTope)) return false;
  if (!fila.forma) return true;
  if (fila.forma->EsCadena()) {
    std::int64_t nUltimo = 0;
    // Moving a chain changes its last jump alone, so its base is not tested; the one limit is
    // signed overflow. back() needs at least one jump.
    return !__builtin_add_overflow(fila.forma->saltos.back(), nOffset, &nUltimo);
  }
  return SumaDentro(fila.forma->qwBase, nOffset, qwTope);
}

void AplicaDesplazamiento(CDireccion& direccion, std::int64_t nOffset) {
  if (direccion.GetForma() != nullptr) {
    direccion.Desplaza(nOffset);
    return;
  }
  FormaDireccion absoluta;
  // The cast turns -4 into 2^64 - 4, and the wrapping sum then subtracts: hexadecimal 1000 becomes
  // FFC.
  absoluta.qwBase = direccion.GetDireccion() + static_cast<QWORD>(nOffset);
  direccion.SetForma(absoluta);
}

DireccionTecleada ResuelveDireccionTecleada(DWORD dwProceso, const std::string& strTexto) {
  DireccionTecleada resultado;
  FormaDireccion forma;
  resultado.nCadena = LeeDireccionManual(strTexto, 1, VistaDelObjetivo(dwProceso), forma);
  if (resultado.nCadena != 0) {
    resultado.strArgumento = strTexto;
    return resultado;
  }
  if (forma.EsAbsoluta()) {
    resultado.qwDireccion = forma.qwBase;
    return resultado;
  }
  // Default for what follows: it stands when the process cannot be opened, when no state comes
  // back and for failures the switch does not list.
  resultado.nCadena = 335;
  std::unique_ptr<CProceso> pProceso =
      dwProceso == 0 ? nullptr : Servicios().OpenProcess(PROCESS_VM_READ, FALSE, dwProceso);
  if (!pProceso) return resultado;
  CDireccion registro(0, '4', "", 0);
  registro.SetForma(forma);
  CResolutor resolutor;
  std::vector<EstadoForma> estados;
  resolutor.Resuelve(*pProceso, dwProceso, {&registro}, estados);
  if (registro.GetResuelta()) {
    resultado.nCadena = 0;
    resultado.qwDireccion = registro.GetDireccion();
    return resultado;
  }
  switch (estados.empty() ? FalloForma::Ninguno : estados.front().eFallo) {
    case FalloForma::SinModulo:
      resultado.nCadena = 331;
      resultado.strArgumento = forma.strModulo;
      break;
    case FalloForma::PunteroIlegible:
    case FalloForma::PunteroNulo:
      resultado.nCadena = estados.front().eFallo == FalloForma::PunteroNulo ? 333 : 332;
      resultado.strArgumento = TextoDireccion(estados.front().qwDireccion);
      break;
    case FalloForma::FueraDeVista:
      resultado.nCadena = 460;
      break;
    default:
      break;
  }
  return resultado;
}
