#pragma once

#include <cstddef>

#include "model/types.h"

// CRC-32 of the IEEE polynomial (reflected), continued from crc (0 to start).
DWORD Crc32(DWORD crc, const BYTE* p, std::size_t n);
