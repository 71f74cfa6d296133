#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/types.h"

// Text import files: one address per line, written as "%08X\t%c\t%[^\n]" writes it (eight
// hexadecimal digits, a tab, the type code, a tab, the description). Lines are read the way
// that format reads them: blanks before the address skipped, at most 8 characters of address
// counting a sign and a "0x" prefix, any run of blanks (or none) between the fields, one
// type character, and the rest of the line (at least one character, inner and trailing
// blanks kept) as the description.

inline constexpr std::size_t kMaxDescripcion = 255;  // characters a description keeps

// One line that gave all three fields.
struct LineaImportada {
  int nLinea = 0;  // 1-based line number in the file
  DWORD dwDireccion = 0;
  char cTipo = '4';            // one of 1 2 4 8 f d
  std::string strDescripcion;  // UTF-8, at most kMaxDescripcion characters
};

struct ResultadoImportacion {
  std::vector<LineaImportada> m_Lineas;  // in file order
  int m_nOmitidas = 0;                   // lines with text that gave no record
  int m_nPrimeraOmitida = 0;             // line number of the first of them, 0 if none
  std::string m_strPrimeraOmitida;       // its text (UTF-8)
  int m_nCortadas = 0;                   // descriptions cut to kMaxDescripcion characters
  bool m_bUtf8 = true;                   // false: the file was read as Windows-1252
};

// Fields of one line (without its line end). False when a field is missing, the address
// has no digit, or the type code is none of the six.
// strDescripcion gets the raw bytes of the description, uncut.
bool AnalizaLineaTexto(const std::string& strLinea, DWORD& dwDireccion, char& cTipo,
                       std::string& strDescripcion);

// Reads a whole import file already in memory. The file is UTF-8 when it is valid UTF-8
// throughout (a leading byte order mark is dropped); otherwise every byte is read as
// Windows-1252. Lines end at LF; a CR before it (or at the end of the last line) is dropped.
// Blank lines are ignored; other lines that give no record are counted as skipped.
ResultadoImportacion AnalizaTextoImportado(const std::string& strDatos);

bool EsUtf8Valido(const std::string& str);

enum class ErrorTexto { Ninguno, Apertura, Lectura };

// Reads a regular file whole into strDatos. Anything else (missing, a folder, a device,
// no access) is Apertura; a read that fails after opening is Lectura.
ErrorTexto LeeArchivoTexto(const std::string& strRuta, std::string& strDatos);

// Message 114 filled in: "%s" gets the description and "%08X" the address, in one pass, so
// a description that holds such sequences is shown as it stands.
std::string FormateaDuplicada(const std::string& strPlantilla, const std::string& strDescripcion,
                              DWORD dwDireccion);
