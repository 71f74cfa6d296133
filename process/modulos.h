#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/forma_direccion.h"
#include "model/types.h"
#include "process/mapas.h"
#include "process/services.h"

// Modules of a target: the files mapped into it (executables, shared libraries, and the
// Windows executables and libraries that Wine maps), by which rows name addresses that stay
// true across runs.

struct Modulo {
  // The file's name; the second and later modules of one name, in address order, are
  // "name#2", "name#3", ...
  std::string strNombre;
  QWORD qwBase = 0;    // the lowest address of the file's mappings
  QWORD qwTamano = 0;  // the image: up to the end of the file's last mapping, or of the
                       // anonymous mapping right after it (the rest of its zeroed data)
  bool Contiene(QWORD q) const { return q >= qwBase && q - qwBase < qwTamano; }
};

// The modules of a list of mappings in ascending order. The mappings of one file that
// follow each other, with nothing but anonymous memory between them, make one module.
std::vector<Modulo> ModulosDeMapeos(const std::vector<Mapeo>& mapeos);

// The module of that name: an exact match first, else one that differs only in the case of
// its letters (Windows names); null when there is none.
const Modulo* BuscaModulo(const std::vector<Modulo>& modulos, std::string_view strNombre);

// The module whose image holds the address, or null.
const Modulo* ModuloDe(const std::vector<Modulo>& modulos, QWORD qwDireccion);

// Why a form did not resolve.
// FueraDeVista: a module's base plus its offset, or a 64-bit pointer plus the offset after
// it, passes the top of the view (FFFFFFFF for 4-byte pointers, kTopeVista64 for 8).
enum class FalloForma { Ninguno, SinModulo, PunteroIlegible, PunteroNulo, FueraDeVista };

// The last address of a 64-bit program's user address space.
inline constexpr QWORD kTopeVista64 = 0x7FFFFFFFFFFFull;

struct Resolucion {
  FalloForma eFallo = FalloForma::Ninguno;
  QWORD qwDireccion = 0;  // valid without a failure
  bool Resuelta() const { return eFallo == FalloForma::Ninguno; }
};

// Resolves many forms at once: the base of each, then level by level the pointers of every
// chain that is still alive in one batch of reads (pointers of nBytesPuntero, 4 or 8, in
// the target's order), adding each level's offset (4-byte pointers in 32-bit arithmetic,
// which wraps). A null pointer ends a chain (it points at nothing). resultados gets one
// entry per form.
void ResuelveFormas(CProceso& proceso, const std::vector<Modulo>& modulos, int nBytesPuntero,
                    const std::vector<const FormaDireccion*>& formas,
                    std::vector<Resolucion>& resultados);
