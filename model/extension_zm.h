#pragma once

// The block after the counted records of a .zm file: what a record holds beyond the
// fields of the old format (layout in model/archivo_zm.h).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/bytes_zm.h"
#include "model/direccion.h"
#include "model/forma_direccion.h"
#include "model/types.h"

constexpr DWORD kBanderaInvertir = 1;  // flags field: reverse bytes

// An address that does not fit the record's old 32-bit field.
bool EsAncha(const CDireccion& d);

// False for a record the extension could not give back as it is: a form whose text does
// not read back to the same form (Save refuses such a table rather than lose the row).
bool CabeEnExtension(const CDireccion& d);

// The extension for the records that need one; empty when none does.
std::vector<BYTE> EscribeExtension(const CDirecciones& lista);

// One entry as read: the fields present for the record of index nIndice.
struct EntradaExtension {
  std::size_t nIndice = 0;
  std::optional<QWORD> qwDireccion;
  std::optional<DWORD> dwBanderas;
  std::optional<FormaDireccion> forma;
  QWORD qwTamanoModulo = 0;
  // A field of a known tag held something wrong (a form that does not read, a number of
  // another length): the record cannot be given back; strForma has the form's text if any.
  bool bIlegible = false;
  std::string strForma;
};

enum class FinExtension { Ninguna, Leida, Danada };

// Reads the extension, if the data at the cursor holds one, for nRegistros records just
// read. Ninguna leaves the cursor where it was; Danada when its layout or checksum is
// wrong. A wrong field inside a sound layout only marks its entry bIlegible.
FinExtension LeeExtension(LectorZm& lector, std::size_t nRegistros,
                          std::vector<EntradaExtension>& entradas);
