#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/types.h"
#include "pointers/punteros.h"

// The file of pointer-scan results (.zmp): the modules by name with their sizes, the
// settings of the scan and the graph of levels with each chain's count of scans survived,
// versioned and checksummed. docs/pointer-file.md gives the layout.

inline constexpr const char* kExtensionZmp = ".zmp";

enum class FalloZmp {
  Ninguno,
  NoAbre,      // the file is not there, not a regular file, or cannot be read
  Ajeno,       // not a results file (another magic)
  Nueva,       // written by a newer version of the format
  Danado,      // truncated, a checksum that does not match, or parts that do not agree
  SinMemoria,  // the results do not fit in memory
  NoEscribe,   // the file could not be written (the old one is as it was)
};

// The file's bytes for the results.
std::vector<BYTE> EscribeZmp(const CResultadosPunteros& resultados);
// Reads a file's bytes into resultados; on any failure resultados is unchanged.
FalloZmp LeeZmp(const BYTE* pDatos, std::size_t nDatos, CResultadosPunteros& resultados);

// Writes the results to the file at strRuta (replaced whole or not at all).
FalloZmp GuardaZmp(const std::string& strRuta, const CResultadosPunteros& resultados);
// Reads the file at strRuta; on any failure resultados is unchanged.
FalloZmp CargaZmp(const std::string& strRuta, CResultadosPunteros& resultados);
