#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/types.h"
#include "process/mapas.h"
#include "process/services.h"

// Which view a target is seen in. The 32-bit view shows 0 to 0xFFFFFFFF with the range
// modes, texts and file bytes of a 32-bit world; the 64-bit view shows the whole address
// space. The rule, in this order:
//
//  1. The process's executable (/proc/PID/exe) is an ELF file of class 32 (an i386 program,
//     or an x32 one): 32-bit.
//  2. The executable is a user-mode emulator of a 32-bit guest: its file name is "qemu-"
//     followed by one of i386, arm, armeb, cris, hexagon, hppa, m68k, microblaze,
//     microblazeel, mips, mipsel, mipsn32, mipsn32el, nios2, or1k, ppc, riscv32, sh4,
//     sh4eb, sparc, sparc32plus, xtensa, xtensaeb, and nothing more or "-static": 32-bit.
//     (The 64-bit guests x86_64, aarch64, ppc64, mips64, riscv64, s390x, sparc64, alpha,
//     loongarch64 and their variants are not in the list.)
//  3. The executable's file name begins with "wine" (wine, wine64, wine-preloader,
//     wine64-preloader: the loader of Wine and of Proton) and the main Windows program
//     mapped in it is a PE image for the i386 machine (0x14C): 32-bit. Wine maps the first
//     page of each image from its file, at file offset 0, at the image's base; the main
//     program is such a mapping of a file whose name ends in ".exe" (any case) whose first
//     page holds a PE header. When there are several, the one whose file name begins with
//     the process's name (Wine names the process after its program; the name is cut to 15
//     characters) counts, else the lowest one.
//  4. Anything else (also a process whose executable cannot be read): 64-bit.
// (enum Vista: process/services.h)

// Which step of the rule decided.
enum class MotivoVista { Elf32, Emulador32, Wine32, Otro };

struct DecisionVista {
  Vista eVista = Vista::Bits64;
  MotivoVista eMotivo = MotivoVista::Otro;
};

// What the rule looks at in a process.
struct DatosVista {
  std::string strEjecutable;      // target of /proc/PID/exe, " (deleted)" removed
  std::vector<BYTE> cabeceraElf;  // the executable's first bytes; empty when unreadable
  std::string strNombre;          // the process's name (comm), without its line end
  std::vector<Mapeo> mapeos;
};

// Reads up to nBytes of the first page of a mapping into pDestino; returns how many.
using LectorPagina = std::function<std::size_t(const Mapeo&, BYTE* pDestino, std::size_t nBytes)>;

// Whether str ends in sufijo, ASCII letters in either case.
bool AcabaSinCaso(std::string_view str, std::string_view sufijo);

// 32 or 64 for the ELF class of a file's first bytes; 0 when they are not an ELF header.
int ClaseElf(std::span<const BYTE> cabecera);

// Whether an executable's file name is that of a user-mode emulator of a 32-bit guest.
bool EsEmulador32(std::string_view strNombreArchivo);

// The machine field of a PE image's first bytes (0x14C for i386, 0x8664 for x86-64); 0
// when they are not a PE header.
WORD MaquinaPe(std::span<const BYTE> cabecera);

// The rule over what was read; lector gives the first page of a mapping (rule 3).
DecisionVista DecideVista(const DatosVista& datos, const LectorPagina& lector);

// The rule for a running process. The first page of a mapping is read from the process's
// memory, or, when that fails, from the mapped file as the process sees it
// (/proc/PID/root/PATH).
DecisionVista VistaDeProceso(DWORD dwProceso);

// Reads a file's first nBytes (at most) into pDestino; returns how many.
std::size_t LeePrincipioDeArchivo(const std::string& strRuta, BYTE* pDestino, std::size_t nBytes);
