/*
 * Writes and reads the block that holds the rows with a length of their own (EsTipoLargo), which
 * begins with the magic ZMTV. The writer stores each such row with its position in the whole list,
 * then adds the header and checksum. The reader builds the rows aside and inserts them only once
 * the checksum agrees, so damage leaves destino unchanged. The other records must already stand in
 * destino from nBase on, because the stored positions count them too.
 */
#include "model/extension_tipos.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "model/crc32.h"
#include "model/forma_direccion.h"
#include "model/texto_bytes.h"

namespace {

constexpr BYTE kMagia[4] = {'Z', 'M', 'T', 'V'};
constexpr WORD kVersion = 1;

}  // namespace

// An extension of zero entries in the ZMEX layout takes 14 bytes: magic 4, version 2, count 4,
// checksum 4.
std::vector<BYTE> ExtensionSinEntradas() {
  std::vector<BYTE> v = {'Z', 'M', 'E', 'X'};
  AnadeWord(v, 1);
  AnadeDword(v, 0);
  AnadeDword(v, Crc32(0, v.data(), v.size()));
  return v;
}

std::vector<BYTE> EscribeExtensionTipos(const CDirecciones& lista) {
  std::vector<BYTE> v;
  DWORD nFilas = 0, i = 0;
  for (const CDireccion* p : lista) {
    // Counts rows of every type, including those skipped below, so that the reader can put each
    // row back between its neighbours.
    const DWORD nPosicion = i++;
    if (!EsTipoLargo(p->GetTipo())) continue;
    const auto n = static_cast<std::size_t>(p->GetTamano());
    AnadeDword(v, nPosicion);
    v.push_back(static_cast<BYTE>(p->GetTipo()));
    AnadeWord(v, static_cast<WORD>(n));
    AnadeQword(v, p->GetDireccion());
    const std::string strForma = p->GetForma() ? TextoDeForma(*p->GetForma()) : std::string();
    AnadeWord(v, static_cast<WORD>(strForma.size()));
    v.insert(v.end(), strForma.begin(), strForma.end());
    AnadeQword(v, p->GetTamanoModulo());
    // The description goes out as the UTF-8 held in memory, without conversion to the code page.
    const std::string strDescripcion = p->GetDescripcion();
    AnadeDword(v, static_cast<DWORD>(strDescripcion.size()));
    v.insert(v.end(), strDescripcion.begin(), strDescripcion.end());
    const bool bCongelado = p->GetCongelado() != 0;
    v.push_back(bCongelado ? 1 : 0);
    if (bCongelado) {
      // A frozen row always holds its value; zeros keep the file readable if not.
      if (const BYTE* pValor = p->GetValorCongelado())
        v.insert(v.end(), pValor, pValor + n);
      else
        v.insert(v.end(), n, 0);
    }
    ++nFilas;
  }
  if (nFilas == 0) return v;
  // The header is built last because the row count is known only after the walk; it must be in
  // front before the checksum is taken, which covers it.
  std::vector<BYTE> cabecera(kMagia, kMagia + 4);
  AnadeWord(cabecera, kVersion);
  AnadeDword(cabecera, nFilas);
  v.insert(v.begin(), cabecera.begin(), cabecera.end());
  AnadeDword(v, Crc32(0, v.data(), v.size()));
  return v;
}

FinTipos LeeExtensionTipos(LectorZm& lector, CDirecciones& destino, std::size_t nBase) {
  if (lector.Quedan() < 4) return FinTipos::Ninguna;
  // When the magic differs, the cursor has already moved past these four bytes.
  if (std::memcmp(lector.Bytes(4), kMagia, 4) != 0) return FinTipos::Ninguna;
  // The magic was taken directly from the cursor, so its bytes are fed into the checksum here.
  CTomaConCrc Toma(lector, Crc32(0, kMagia, 4));
  const BYTE* p = Toma(6);
  if (!p || NumeroLE(p, 2) != kVersion) return FinTipos::Danada;
  const QWORD nFilas = NumeroLE(p + 2, 4);
  // Each row takes at least 30 bytes: a count beyond the data is damage.
  if (nFilas > lector.Quedan() / 30) return FinTipos::Danada;

  // Owns the rows until the end, so each early return frees them.
  std::vector<std::pair<std::size_t, std::unique_ptr<CDireccion>>> filas;
  QWORD nSiguiente = 0;
  for (QWORD f = 0; f < nFilas; ++f) {
    // These 17 bytes, the 12 after the form and the frozen byte make up the 30-byte minimum used
    // above.
    if (!(p = Toma(4 + 1 + 2 + 8 + 2))) return FinTipos::Danada;
    const QWORD nPosicion = NumeroLE(p, 4);
    const char cTipo = static_cast<char>(p[4]);
    const auto n = static_cast<std::size_t>(NumeroLE(p + 5, 2));
    const QWORD qwDireccion = NumeroLE(p + 7, 8);
    const auto nForma = static_cast<std::size_t>(NumeroLE(p + 15, 2));
    // Positions must rise strictly: after 4, nSiguiente is 5, so a second 4 is damage.
    if (nPosicion < nSiguiente || !EsTipoLargo(cTipo) || n < 1 ||
        n > static_cast<std::size_t>(kMaxLargo))
      return FinTipos::Danada;
    nSiguiente = nPosicion + 1;
    auto pFila = std::make_unique<CDireccion>(qwDireccion, cTipo, std::string(), FALSE);
    pFila->SetLargo(static_cast<int>(n));
    if (nForma > 0) {
      if (!(p = Toma(nForma))) return FinTipos::Danada;
      const auto forma = LeeForma(std::string_view(reinterpret_cast<const char*>(p), nForma));
      if (!forma) return FinTipos::Danada;
      pFila->SetForma(*forma);
    }
    if (!(p = Toma(8 + 4))) return FinTipos::Danada;
    pFila->SetTamanoModulo(NumeroLE(p, 8));
    const auto nDescripcion = static_cast<std::size_t>(NumeroLE(p + 8, 4));
    if (nDescripcion > lector.Quedan() || !(p = Toma(nDescripcion))) return FinTipos::Danada;
    pFila->SetDescripcion(std::string(reinterpret_cast<const char*>(p), nDescripcion));
    if (!(p = Toma(1)) || p[0] > 1) return FinTipos::Danada;
    if (p[0] == 1) {
      if (!(p = Toma(n))) return FinTipos::Danada;
      auto pValor = std::make_unique<BYTE[]>(n);
      std::memcpy(pValor.get(), p, n);
      pFila->SetValorCongelado(pValor.release());
      pFila->SetCongelado(TRUE);
    }
    filas.emplace_back(static_cast<std::size_t>(nPosicion), std::move(pFila));
  }
  DWORD dwCrc = 0;
  // Read from the cursor itself, since the stored checksum is not part of the sum.
  if (!lector.Dword(dwCrc) || dwCrc != Toma.Crc()) return FinTipos::Danada;
  // Ascending positions: each lands where it was, the rows after it move down.
  for (auto& [nPosicion, pFila] : filas) destino.Inserta(nBase + nPosicion, pFila.release());
  return FinTipos::Leida;
}
