#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/direccion.h"

// .CT tables: the XML tables of other tools (a CheatTable root holding CheatEntries of
// CheatEntry elements, which nest under group headers). Nothing a table holds is ever run:
// scripts are passed over and counted. The mapping of types and addresses is described in
// docs/ct-tables.md.

// The largest .CT file read.
inline constexpr std::size_t kMaxBytesCt = std::size_t{64} << 20;

enum class ErrorCt {
  Ninguno,
  Apertura,    // the file could not be opened or created, or it is not a regular file
  Lectura,     // reading the opened file failed
  Grande,      // the file holds more than kMaxBytesCt bytes; nothing was read
  NoEsTabla,   // not XML, or well-formed XML whose root is not CheatTable
  Danada,      // an XML error inside a table (m_nLinea)
  Demasiadas,  // the table gives more rows than were asked for at most
  Memoria,     // memory ran out
  Escritura,   // writing or replacing the file failed; the old file is untouched
  Fila,        // a row the format cannot hold; nothing was written
};

// Why an entry of the table gave no row.
enum class MotivoOmitidaCt {
  Script,       // an assembler script entry, or the table's Lua script
  Tipo,         // Custom, Binary, unknown types, or a length the row types cannot hold
  Simbolo,      // its address names a symbol that nothing in the table defines
  Profundidad,  // a pointer chain deeper than kMaxSaltos
  Direccion,    // an address text that does not read
};

struct OmitidaCt {
  MotivoOmitidaCt eMotivo;
  std::string strDescripcion;  // UTF-8, with its groups' prefix; empty for the Lua script
};

struct ResultadoCt {
  ErrorCt m_eError = ErrorCt::Ninguno;
  std::int64_t m_nLinea = 0;          // line of an XML error (Danada)
  std::string m_strDetalle;           // English detail for logs and tests, not a message
  int m_nFilas = 0;                   // rows appended to destino
  std::vector<OmitidaCt> m_Omitidas;  // in file order
  bool Correcto() const { return m_eError == ErrorCt::Ninguno; }
};

// Appends the table's rows to destino, in file order; on any error destino is left exactly
// as it was (and the result names no row nor skipped entry). A table that would give more
// than nMaximo rows is refused (Demasiadas). Every row is loaded unfrozen: loading a table
// never writes to a game by itself.
ResultadoCt LeeTablaCt(const QByteArray& xml, CDirecciones& destino, std::uint32_t nMaximo);

// Reads a regular file (anything else is refused without blocking) as LeeTablaCt does; a
// file of more than kMaxBytesCt bytes is refused (Grande) before it is read.
ResultadoCt CargaTablaCt(const std::string& strRuta, CDirecciones& destino, std::uint32_t nMaximo);

// The rows as a .CT table: one entry per row, frozen rows as active entries with their
// value. Rows the format cannot hold (PrimeraQueNoCabeCt) are written all the same.
QByteArray EscribeTablaCt(const CDirecciones& lista);

// The first row a .CT table cannot hold, with its 0-based index, or null: a byte-reversed
// row of more than one byte, a UTF-16 text of an odd number of bytes, a description that
// XML cannot carry (control characters other than tab and line ends, bytes that are not
// UTF-8).
const CDireccion* PrimeraQueNoCabeCt(const CDirecciones& lista, int& nIndice);

// Replaces the file at strRuta atomically as CArchivoZm::GuardaFichero does (a temporary
// file in the same folder, flushed, renamed; a link is followed, owner and mode are kept).
// Refuses (Fila, naming the row in strError) a list with a row the format cannot hold.
ErrorCt GuardaTablaCt(const std::string& strRuta, const CDirecciones& lista, std::string& strError);

// True when the path names a .CT table by its extension (either case).
bool EsTablaCt(const std::string& strRuta);
