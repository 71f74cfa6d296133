#pragma once

#include <cstddef>

class CZelmorinDlg;

// Bytes the searches may spend on candidates: the first search's, the copy a next search
// keeps to be put back, and the searches that can be undone. 0 takes the engine's default
// (half the physical memory). Tests lower it to make memory run out.
extern std::size_t g_nPresupuestoCandidatos;

// Connects the found list's context menu (Undo) to the window.
void ConectaEncontradas(CZelmorinDlg* pVentana);
