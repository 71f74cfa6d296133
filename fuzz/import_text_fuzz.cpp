// Text import reading on arbitrary bytes: never out of bounds, and every line it gives is a
// record the table can take (one of the six type codes, or a text or bytes type with its
// length; valid UTF-8 of at most 255 characters, at least one character) whose
// module-relative or chain form reads back from the text the table shows for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "files/importa_texto.h"
#include "model/forma_direccion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pDatos, std::size_t nDatos) {
  const std::string strDatos(reinterpret_cast<const char*>(pDatos), nDatos);
  const ResultadoImportacion r = AnalizaTextoImportado(strDatos);
  int nAnterior = 0;
  for (const LineaImportada& linea : r.m_Lineas) {
    // One of the six type codes, or a text or bytes type with a length of 1 to 256.
    const bool bNumerica = std::strchr("1248fd", linea.cTipo) != nullptr && linea.cTipo != '\0';
    const bool bLarga = std::strchr("sux", linea.cTipo) != nullptr && linea.cTipo != '\0';
    if (bNumerica ? linea.nLargo != 0 : !bLarga || linea.nLargo < 1 || linea.nLargo > 256)
      std::abort();
    if (linea.strDescripcion.empty() || !EsUtf8Valido(linea.strDescripcion)) std::abort();
    std::size_t nCaracteres = 0;
    for (char c : linea.strDescripcion)
      nCaracteres += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (nCaracteres > kMaxDescripcion) std::abort();
    if (linea.nLinea <= nAnterior) std::abort();
    if (!linea.forma.EsAbsoluta()) {
      const std::optional<FormaDireccion> releida = LeeForma(TextoDeForma(linea.forma));
      if (!releida || *releida != linea.forma) std::abort();
      if (linea.forma.saltos.size() > kMaxSaltos) std::abort();
    }
    nAnterior = linea.nLinea;
  }
  if ((r.m_nOmitidas == 0) != (r.m_nPrimeraOmitida == 0)) std::abort();
  return 0;
}
