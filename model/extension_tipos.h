#pragma once

// The block of a .zm file that holds the text and bytes rows (model/texto_bytes.h). The
// counted records hold only rows of the six numeric types, so that a table without the new
// types is written exactly as before and readers that know only those pass over this
// block, which follows the counted records and their extension. Layout, little-endian:
//   "ZMTV"            magic
//   word 1            version
//   dword N           number of rows
//   N rows            position in the whole table (dword, from 0, ascending), type code
//                     (byte: 's' UTF-8 text, 'u' UTF-16 LE text, 'x' bytes), length (word,
//                     1 to 256), address (qword), form text (word length, then its bytes;
//                     0: an absolute address), module size (qword), description (dword
//                     length, then UTF-8 bytes), frozen (byte 0 or 1, then the held value's
//                     length bytes when 1)
//   dword             CRC-32 (IEEE) of every byte from the magic to the last row
// The text and bytes rows are left out of the counted records and of their extension's
// indexes; the positions here put them back in their places.
#include <cstddef>
#include <vector>

#include "model/bytes_zm.h"
#include "model/direccion.h"
#include "model/types.h"

// The block follows the record extension ("ZMEX", model/extension_zm.h), which a table with
// text or bytes rows always has: ExtensionSinEntradas gives one with no entries.
std::vector<BYTE> ExtensionSinEntradas();

// The block for the list's text and bytes rows; empty when it has none.
std::vector<BYTE> EscribeExtensionTipos(const CDirecciones& lista);

enum class FinTipos { Ninguna, Leida, Danada };

// Reads the block, if the data at the cursor holds one, and inserts its rows into destino
// at their positions counted from nBase (the row destino's first record of this file has).
// Ninguna leaves the cursor where it was; Danada (any byte of it wrong) inserts nothing.
FinTipos LeeExtensionTipos(LectorZm& lector, CDirecciones& destino, std::size_t nBase);
