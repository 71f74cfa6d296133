/*
 * Writes and reads the tagged fields a row carries beyond its fixed record: a wide address, flags,
 * the form's text and the module's size. EscribeExtension makes entries only for rows that need
 * one, keyed by index, after a counted header and before a CRC-32. LeeExtension walks the same
 * layout back into EntradaExtension values. CabeEnExtension has to be asked before writing,
 * because EscribeExtension has no way to report a form that would not read back.
 */
#include "model/extension_zm.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "model/crc32.h"
#include "model/texto_bytes.h"

namespace {

constexpr BYTE kMagiaExtension[4] = {'Z', 'M', 'E', 'X'};
constexpr WORD kVersionExtension = 1;
constexpr BYTE kCampoDireccion = 1;
constexpr BYTE kCampoBanderas = 2;
constexpr BYTE kCampoForma = 3;
constexpr BYTE kCampoTamanoModulo = 4;

}  // namespace

bool EsAncha(const CDireccion& d) { return d.GetDireccion() > 0xFFFFFFFFull; }

// Tests the round trip by doing it: the form is written, read again and compared. A chain of 17
// offsets, for example, is written with 17 brackets, which LeeForma refuses, so the answer is
// false.
bool CabeEnExtension(const CDireccion& d) {
  const FormaDireccion* pForma = d.GetForma();
  if (pForma == nullptr) return true;
  const std::string strForma = TextoDeForma(*pForma);
  return strForma.size() <= 0xFFFF && LeeForma(strForma) == *pForma;
}

std::vector<BYTE> EscribeExtension(const CDirecciones& lista) {
  std::vector<BYTE> v;
  DWORD nEntradas = 0;
  DWORD i = 0;
  for (const CDireccion* p : lista) {
    if (EsTipoLargo(p->GetTipo())) continue;  // in their own block, not counted
    const bool bAncha = EsAncha(*p);
    const FormaDireccion* pForma = p->GetForma();
    if (bAncha || p->GetInvertir() || pForma) {
      // An entry is an index, a field count (byte), then fields of tag (byte), length (word) and
      // data. A row that only reverses its bytes takes 4 + 1 + 3 + 4 = 12 bytes.
      AnadeDword(v, i);
      // Kept as an index, not a pointer, because later appends may reallocate v. The 0 pushed here
      // is replaced once the fields are known.
      const std::size_t nCampos = v.size();
      v.push_back(0);
      if (bAncha) {
        v.push_back(kCampoDireccion);
        AnadeWord(v, 8);
        AnadeQword(v, p->GetDireccion());
      }
      v.push_back(kCampoBanderas);
      AnadeWord(v, 4);
      AnadeDword(v, p->GetInvertir() ? kBanderaInvertir : 0);
      v[nCampos] = static_cast<BYTE>(bAncha ? 2 : 1);
      if (pForma) {
        // A form is at most 16 brackets, a 255-byte name (4 bytes each when escaped), its
        // number and 17 numbers: far below 64 KiB.
        const std::string strForma = TextoDeForma(*pForma);
        v.push_back(kCampoForma);
        AnadeWord(v, static_cast<WORD>(strForma.size()));
        v.insert(v.end(), strForma.begin(), strForma.end());
        ++v[nCampos];
        if (p->GetTamanoModulo() != 0) {
          v.push_back(kCampoTamanoModulo);
          AnadeWord(v, 8);
          AnadeQword(v, p->GetTamanoModulo());
          ++v[nCampos];
        }
      }
      ++nEntradas;
    }
    // Advances for a numeric row with or without an entry: in a list of numeric, text, numeric,
    // the two numeric rows are 0 and 1.
    ++i;
  }
  if (nEntradas == 0) return v;
  std::vector<BYTE> cabecera(kMagiaExtension, kMagiaExtension + 4);
  AnadeWord(cabecera, kVersionExtension);
  AnadeDword(cabecera, nEntradas);
  // The header goes in before the checksum is taken, since the CRC covers it too.
  v.insert(v.begin(), cabecera.begin(), cabecera.end());
  AnadeDword(v, Crc32(0, v.data(), v.size()));
  return v;
}

FinExtension LeeExtension(LectorZm& lector, std::size_t nRegistros,
                          std::vector<EntradaExtension>& entradas) {
  if (lector.Quedan() < 4) return FinExtension::Ninguna;
  const BYTE* pMagia = lector.Bytes(4);
  if (std::memcmp(pMagia, kMagiaExtension, 4) != 0)
    return FinExtension::Ninguna;  // not ours: passed over
  // Reads n bytes into the checksum; null at the end of the data.
  CTomaConCrc Toma(lector, Crc32(0, kMagiaExtension, 4));
  const BYTE* p = Toma(6);
  if (!p || NumeroLE(p, 2) != kVersionExtension) return FinExtension::Danada;
  const QWORD nEntradas = NumeroLE(p + 2, 4);
  // A record has at most one entry, so a larger count is damage. The test also bounds the reserve
  // below.
  if (nEntradas > nRegistros) return FinExtension::Danada;

  entradas.clear();
  entradas.reserve(static_cast<std::size_t>(nEntradas));
  QWORD nSiguiente = 0;  // indexes ascend
  for (QWORD e = 0; e < nEntradas; ++e) {
    if (!(p = Toma(5))) return FinExtension::Danada;
    const QWORD nIndice = NumeroLE(p, 4);
    const int nCampos = p[4];
    // Strictly ascending indexes rule out two entries for one record: after index 3 the next must
    // be at least 4.
    if (nIndice < nSiguiente || nIndice >= nRegistros) return FinExtension::Danada;
    nSiguiente = nIndice + 1;
    EntradaExtension c;
    c.nIndice = static_cast<std::size_t>(nIndice);
    for (int k = 0; k < nCampos; ++k) {
      if (!(p = Toma(3))) return FinExtension::Danada;
      // A tag that no branch below matches is passed over, its data already consumed by its
      // length.
      const BYTE nCampo = p[0];
      const auto nLargo = static_cast<std::size_t>(NumeroLE(p + 1, 2));
      const BYTE* pDato = Toma(nLargo);
      if (!pDato) return FinExtension::Danada;
      // A wrong field costs its record only: the lengths still lead to the next one.
      if (nCampo == kCampoDireccion) {
        if (nLargo == 8)
          c.qwDireccion = NumeroLE(pDato, 8);
        else
          c.bIlegible = true;
      } else if (nCampo == kCampoBanderas) {
        if (nLargo == 4)
          c.dwBanderas = static_cast<DWORD>(NumeroLE(pDato, 4));
        else
          c.bIlegible = true;
      } else if (nCampo == kCampoForma) {
        const std::string_view strTexto(reinterpret_cast<const char*>(pDato), nLargo);
        c.forma = LeeForma(strTexto);
        if (!c.forma) {
          c.bIlegible = true;
          c.strForma = std::string(strTexto.substr(0, 300));
        }
      } else if (nCampo == kCampoTamanoModulo) {
        if (nLargo == 8)
          c.qwTamanoModulo = NumeroLE(pDato, 8);
        else
          c.bIlegible = true;
      }
    }
    entradas.push_back(std::move(c));
  }
  // By now entradas is filled, so its contents count only when the result is Leida.
  DWORD dwCrc = 0;
  if (!lector.Dword(dwCrc) || dwCrc != Toma.Crc()) return FinExtension::Danada;
  return FinExtension::Leida;
}
