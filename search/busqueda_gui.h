#pragma once

#include <cstddef>

// Bytes the first search may spend on candidates; 0 takes the engine's default (half the
// physical memory). Tests lower it to make the search run out.
extern std::size_t g_nPresupuestoCandidatos;
