#pragma once

#include <cstdint>

// Fixed-width names used throughout: process identifiers are 32-bit,
// flags are 32-bit integers (they are stored as such in files).
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = std::int32_t;
// Target addresses are 64-bit numbers; those of a 32-bit target lie below 4 GiB.
using QWORD = std::uint64_t;

// BOOL results, as the operations report success (guarded against headers defining macros).
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif
