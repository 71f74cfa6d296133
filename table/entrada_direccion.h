#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/direccion.h"
#include "model/forma_direccion.h"
#include "model/types.h"
#include "process/vista.h"

// What the Address (Manual) and Offset dialogs accept, by the view of the target. A
// 32-bit target keeps the 32-bit rules and texts; a 64-bit target, or none chosen, takes
// every address of the user address space.

// The last address of a view: FFFFFFFF, or 7FFFFFFFFFFF (the top of a 64-bit program's
// user address space).
QWORD TopeDeVista(Vista eVista);

// Reads the Address dialog's text into forma. A module-relative or chain form is read as
// shown in the table, in hexadecimal whatever the base; any other text is a number in the
// base (0 decimal, 1 hexadecimal) as the 32-bit reading takes it, and for a 64-bit view a
// number past 32 bits is read as it stands. Returns 0 when read, else the string to show:
// 151 no number, 311 a form that does not read, 152 past FFFFFFFF for a 32-bit target,
// 310 past the 64-bit top (an address, or a module's offset, past the view's top gets
// 152 or 310 too).
int LeeDireccionManual(const std::string& strTexto, int nBase, Vista eVista, FormaDireccion& forma);

// Reads the Offset dialog's text. The texts the 32-bit reading takes (decimal within a
// signed 32-bit number; hexadecimal up to FFFFFFFF, as a 32-bit two's complement, so
// FFFFFFFC is -4) mean the same for every target; for a 64-bit view decimal goes on to a
// signed 64-bit number and hexadecimal of more than 8 digits is a 64-bit two's complement.
// Returns 0 when read, else the string to show: 151 no number, 152 past 32 bits for a
// 32-bit target, 312 past 64 bits.
int LeeDesplazamientoManual(const std::string& strTexto, int nBase, Vista eVista,
                            std::int64_t& nOffset);

// What the offset check needs of a row, taken before the dialog runs.
struct FilaDesplazable {
  QWORD qwDireccion = 0;
  bool bResuelta = true;
  std::optional<FormaDireccion> forma;
};
FilaDesplazable FilaDe(const CDireccion& direccion);

// The row's address as the messages name it: its form, or its address.
std::string TextoDeFila(const FilaDesplazable& fila);

// True when the offset keeps the row within 0 and the view's top: its address (when it has
// one), the offset within its module and a chain's last offset (which must stay a signed
// 64-bit number).
bool CabeDesplazamiento(const FilaDesplazable& fila, std::int64_t nOffset, Vista eVista);

// Moves a row the check allowed: an absolute row's address in 64-bit arithmetic, a
// module-relative row's offset, a chain's last offset (the resolved address with them).
void AplicaDesplazamiento(CDireccion& direccion, std::int64_t nOffset);
