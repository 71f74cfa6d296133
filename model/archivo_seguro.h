#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Reading and replacing files the user names, without following them into anything but a
// regular file: a FIFO, a device or a folder is never read from nor written over.

enum class EstadoArchivo {
  Abierto,    // a regular file, opened
  Ausente,    // nothing at that path
  NoRegular,  // a folder, FIFO, device or socket
  Ilegible,   // there, but it cannot be opened or read
};

// Opens a regular file for reading (a FIFO cannot block the open); on Abierto the
// descriptor and the file's size are returned and the caller closes the descriptor.
EstadoArchivo AbreArchivoRegular(const std::string& strRuta, int& fd, off_t& nTamano);

// The English message of an open that gave no regular file, naming strRuta (empty for
// Abierto).
std::string DescribeApertura(EstadoArchivo eEstado, const std::string& strRuta);

// Reads an open descriptor to its end and appends what it gives to strDatos; false when a
// read fails. nTamano, when known, sizes the buffer once.
bool LeeHastaElFin(int fd, std::string& strDatos, off_t nTamano = 0);

// The whole contents of a regular file; Ilegible also when a read fails after the open.
EstadoArchivo LeeArchivoRegular(const std::string& strRuta, std::string& strDatos);

enum class FinReemplazo {
  Hecho,
  NoRegular,  // a folder, FIFO, device or a link to nothing is there: nothing changed
  Rechazado,  // the new file could not be created: nothing changed
  Fallido,    // writing or renaming failed: the old file is as it was
};

// Replaces the file at strRuta with the bytes, or creates it. A link is followed to the
// regular file it names, whose owner and mode the new contents keep. The bytes go to a
// file of a unique name in the same folder, are flushed to disk and then renamed over the
// old one; the folder is flushed last. strError gets an English reason on failure.
FinReemplazo ReemplazaArchivo(const std::string& strRuta, const void* pDatos, std::size_t nDatos,
                              std::string& strError);

// What a finished replace means to whoever saved: done, the file could not be opened (or is
// no regular file), or writing failed. strError gets the English message naming strRuta
// (emptied when done).
enum class FalloGuardado { Ninguno, Apertura, Escritura };
FalloGuardado DescribeReemplazo(FinReemplazo eFin, const std::string& strRuta,
                                const std::string& strMotivo, std::string& strError);
