#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/direccion.h"
#include "model/types.h"

// Outcome of reading or writing an address-list (.zm) file.
enum class ErrorZm {
  Ninguno,     // success
  Apertura,    // the file could not be opened or created
  Lectura,     // reading the opened file failed
  Escritura,   // writing or replacing the file failed; the old file is untouched
  Truncado,    // the data ends before the counted records are complete
  Etiqueta,    // a record does not start with the expected tag
  Clase,       // the class description names another class
  Esquema,     // the class description has a schema number other than 0
  Extension,   // every counted record was read, but the extension after them is damaged
  Tipo,        // a record's type code is none of the six (1 2 4 8 f d)
  Memoria,     // memory ran out while reading
  Demasiados,  // the file counts more records than the reader was to take; none is read
  Fila,        // a row the file cannot hold (CabeEnExtension); nothing was written
};

// The most bytes of a description Load keeps; the rest is passed over and counted.
inline constexpr std::size_t kMaxDescripcionZm = 65536;

// A record read but left out of the list: its form does not read, or the damaged extension
// held its address.
struct RegistroPerdido {
  std::uint32_t nRegistro = 0;  // from 1
  std::string strDescripcion;   // UTF-8
  std::string strForma;         // the form's text as the file holds it, when it had one
};

struct ResultadoLectura {
  ErrorZm m_eError = ErrorZm::Ninguno;
  int m_nRegistros = 0;         // records appended to the list (all complete ones)
  std::size_t m_nBytes = 0;     // bytes consumed; bytes after the last record are not read
  std::uint32_t m_nCuenta = 0;  // records the file says it holds
  BYTE m_cTipo = 0;             // the unknown type code of a Tipo error
  std::string m_strMensaje;     // English text of the error; empty on success
  std::vector<RegistroPerdido> m_Perdidos;  // in file order; not counted in m_nRegistros
  int m_nCortadas = 0;                      // descriptions cut to kMaxDescripcionZm bytes
  bool Correcto() const { return m_eError == ErrorZm::Ninguno; }
};

// Byte-exact form of a CDirecciones list: a record count, the class description
// "CDireccion" (schema 0) before the first record, the tag 8001 hex before each later
// one, then address, type code, description, frozen flag and, when frozen, the held value.
// Descriptions are UTF-8 in memory and Windows-1252 in the file.
//
// What that form cannot hold (an address above 4 GiB, the reverse-bytes flag) goes in an
// extension after the counted records, written only when some record needs it, so that a
// table of unreversed rows below 4 GiB is written exactly as before. Readers that stop
// after the counted records pass over it. Layout, little-endian:
//   "ZMEX"            magic
//   word 1            version
//   dword N           number of entries
//   N entries         record index (dword, from 0, ascending), field count (byte), then
//                     each field: tag (byte), length (word), that many bytes
//   dword             CRC-32 (IEEE) of every byte from the magic to the last entry
// Fields: tag 1, the 8-byte address (the record's own address field then holds 0);
// tag 2, a dword of flags (bit 0: reverse bytes); tag 3, the address's form as text
// ("game.exe+1A2B8", "[[game.exe+1A2B8]+10]+24"; the record's own address field then
// holds 0); tag 4, the 8-byte size of the
// form's module when the record was saved. Fields of unknown tags are skipped.
// A record whose entry holds a wrong field is left out (m_Perdidos) and the others are
// read; when the extension's layout or checksum is wrong, nothing of it is applied and the
// records whose own address field holds 0 (whose address it held) are left out.
// Descriptions past kMaxDescripcionZm bytes are cut (m_nCortadas) without reading the rest
// into memory.
class LectorZm;
enum class FinExtension;

class CArchivoZm {
 public:
  static std::vector<BYTE> Escribe(const CDirecciones& lista);

  // Appends the records of the data to destino (which is not emptied first). On an error
  // the records read completely stay appended and the one being read is dropped.
  // Never allocates more than the remaining data could hold; running out of memory ends the
  // reading with a Memoria error. A record with an unknown type code is damage (Tipo): its
  // value could be neither shown nor written.
  // A file that counts more than nMaximo records is refused before any is read.
  static ResultadoLectura Lee(const BYTE* pDatos, std::size_t nDatos, CDirecciones& destino,
                              std::uint32_t nMaximo = UINT32_MAX);

  // The first row the file cannot hold (CabeEnExtension) with its 0-based index, or null.
  static const CDireccion* PrimeraQueNoCabe(const CDirecciones& lista, int& nIndice);

  // Refuses (Fila, with strError naming it) a list that holds a row the file cannot hold.
  // Writes the list to a temporary file in the same folder, flushes it to disk and renames
  // it over strRuta, so a failure leaves any previous file as it was. A link is followed to
  // the regular file it names, whose owner and mode are kept; anything but a regular file
  // (a folder, FIFO, device, link to nothing) is refused. Errors are returned, not thrown.
  static ErrorZm GuardaFichero(const std::string& strRuta, const CDirecciones& lista,
                               std::string& strError);
  // Reads a regular file as far as its records go and appends them to destino as Lee does;
  // anything else is refused without blocking. Running out of memory is a Memoria error.
  static ResultadoLectura CargaFichero(const std::string& strRuta, CDirecciones& destino,
                                       std::uint32_t nMaximo = UINT32_MAX);

  // Windows-1252 <-> UTF-8. Characters outside the code page become '?', as do bytes of
  // invalid UTF-8. The five bytes the code page leaves undefined (81 8D 8F 90 9D) read as
  // U+0081, U+008D, U+008F, U+0090, U+009D and are written back as the same bytes, so
  // every description read from a file is written back unchanged.
  static std::string AnsiDeUtf8(const std::string& strUtf8);
  static std::string Utf8DeAnsi(const std::string& strAnsi);

 private:
  // Reads the records; running out of memory ends the reading like any other error.
  static ResultadoLectura LeeDe(LectorZm& lector, CDirecciones& destino, std::uint32_t nMaximo);
  static ResultadoLectura LeeRegistros(LectorZm& lector, CDirecciones& destino,
                                       std::uint32_t nMaximo);
  // Reads the extension, if the data after the records holds one, into the records just
  // read; Danada when it is damaged (then nothing of it is applied). The records it cannot
  // give back are left out of destino and named in r.
  static FinExtension AplicaExtension(LectorZm& lector, const std::vector<CDireccion*>& registros,
                                      CDirecciones& destino, ResultadoLectura& r);
};
