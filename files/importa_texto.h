#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/forma_direccion.h"
#include "model/types.h"

// Text import files: one address per line, written as "%08X\t%c\t%[^\n]" writes it (eight
// hexadecimal digits, a tab, the type code, a tab, the description). The address may also be
// module-relative (game.exe+1A2B8) or a pointer chain ([[game.exe+1A2B8]+10]+24), as the
// table shows them. A line is taken only when it reads as written: blanks before the
// address skipped; the address field, read whole and never split into an address and a
// type; a run of blanks; one type character (1 2 4 8 f d) ended by a blank; a run of blanks;
// and the rest of the line (at least one character, inner and trailing blanks kept) as the
// description. A line that holds a null byte is refused. The address field is
//  - in a line laid out with tabs, where the first tab is followed (after blanks) by a type
//    code and a blank, the text before that tab when it reads whole as an address: so a
//    module name may hold blanks (a name holds no tab);
//  - otherwise the text up to the first blank.
// It reads as an address when it is a number (an optional sign, an optional "0x" and 1 to
// 16 hexadecimal digits; a sign only with at most 8, a negative number giving its 32-bit
// two's complement) or one of the two forms. In the layout with tabs, a field before the
// tab that holds '+', '[' or ']' and does not read refuses its line (it is never split at
// its blanks into another record).

inline constexpr std::size_t kMaxDescripcion = 255;  // characters a description keeps
inline constexpr std::size_t kMaxCita = 100;         // characters of a skipped line quoted
// Largest file the import reads.
inline constexpr std::size_t kMaxBytesImportacion = std::size_t{256} << 20;

// One line that gave all three fields.
struct LineaImportada {
  int nLinea = 0;              // 1-based line number in the file
  FormaDireccion forma;        // absolute (the address in forma.qwBase) or a form
  char cTipo = '4';            // one of 1 2 4 8 f d, or s u x
  int nLargo = 0;              // s u x: the length
  std::string strDescripcion;  // UTF-8, at most kMaxDescripcion characters
};

struct ResultadoImportacion {
  std::vector<LineaImportada> m_Lineas;  // in file order
  int m_nOmitidas = 0;                   // lines with text that gave no record
  int m_nPrimeraOmitida = 0;             // line number of the first of them, 0 if none
  std::string m_strPrimeraOmitida;       // its first kMaxCita characters (UTF-8), "..." if cut
  int m_nCortadas = 0;                   // descriptions cut to kMaxDescripcion characters
  bool m_bUtf8 = true;                   // false: the file was read as Windows-1252
  bool m_bExcede = false;                // more lines gave records than were asked for
  bool m_bUtf16 = false;                 // the file is UTF-16 text: nothing was read
};

// Fields of one line (without its line end), as the header above says. False when a field
// is missing or not as written; the fields are then left as they were.
// strDescripcion gets the raw bytes of the description, uncut.
// pnLargo given: the type may also be a text or bytes type with its length, the code and
// 1 to 256 in decimal ("s12" UTF-8 text, "u24" UTF-16 text, "x8" bytes; model/texto_bytes.h),
// ended by a blank; *pnLargo gets the length (0 for the six numeric types). A line that
// reads without it reads the same with it.
bool AnalizaLineaTexto(std::string_view strLinea, FormaDireccion& forma, char& cTipo,
                       std::string& strDescripcion, int* pnLargo = nullptr);

// Reads a whole import file already in memory. The file is UTF-8 when it is valid UTF-8
// throughout (a leading byte order mark is dropped); otherwise every byte of it, module
// names' as descriptions', is read as Windows-1252. UTF-16 text (a byte order mark, or a
// null byte beside the first character) is not read at all (m_bUtf16). A line ends at LF, at CR LF
// or at a CR alone. Blank lines are ignored; other lines that give no record are counted as
// skipped. Reading stops once more than nMaxLineas lines gave records (m_bExcede); those kept are
// then not all. Throws std::bad_alloc.
ResultadoImportacion AnalizaTextoImportado(std::string_view strDatos,
                                           std::size_t nMaxLineas = SIZE_MAX);

bool EsUtf8Valido(std::string_view str);

enum class ErrorTexto { Ninguno, Apertura, Lectura, Grande };

// Reads a regular file whole into strDatos. Anything else (missing, a folder, a device,
// no access) is Apertura; a read that fails after opening is Lectura; a file of more than
// nMaximo bytes is Grande and is not read. Throws std::bad_alloc.
ErrorTexto LeeArchivoTexto(const std::string& strRuta, std::string& strDatos,
                           std::size_t nMaximo = kMaxBytesImportacion);

// Message 114 filled in: "%s" gets the description and "%08X" the address or form as the
// table shows it (an address in 8 digits below 4 GiB, more above), in one pass, so a
// description that holds such sequences is shown as it stands.
std::string FormateaDuplicada(const std::string& strPlantilla, const std::string& strDescripcion,
                              const FormaDireccion& forma);
