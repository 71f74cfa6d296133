#pragma once

#include <cstddef>
#include <vector>

#include "model/types.h"

// Candidates of the current search. They share their type code, reverse flag and empty
// description, so only their addresses are kept, in the order they were found.
class CEncontradas {
 public:
  void Anade(DWORD dwDireccion) { m_Direcciones.push_back(dwDireccion); }
  int GetCount() const { return static_cast<int>(m_Direcciones.size()); }
  bool IsEmpty() const { return m_Direcciones.empty(); }
  DWORD GetDireccion(std::size_t i) const { return m_Direcciones[i]; }
  void BorraTodas() { std::vector<DWORD>().swap(m_Direcciones); }

  char m_cTipo = '4';
  BOOL m_bInvertir = 0;

 private:
  std::vector<DWORD> m_Direcciones;
};
