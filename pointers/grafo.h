#pragma once

#include <cstdint>
#include <vector>

#include "pointers/punteros.h"

// The graph of levels behind CResultadosPunteros (internal to pointers/).
//
// Level 0 holds one node, the target. A node of level k >= 1 stands for a pointer that,
// read and offset, lands on its children of level k - 1 (edges: child, offset). Every
// path from a base down to level 0 is one chain, and every chain is one path: the scan
// splits a node where the addresses below it would forbid different parents (no address
// twice in a chain), so paths need no further check. Nodes from which no base is reached
// are not kept.

struct AristaPunteros {
  std::uint32_t nHijo;           // node of the level below
  std::int32_t nDesplazamiento;  // added to the pointer read
};

struct NivelPunteros {
  // Node n's edges are aristas[inicios[n] .. inicios[n + 1]), sorted in the list's order of
  // offsets; acumuladas[e] is the number of chains through the node's edges before e.
  std::vector<std::uint32_t> inicios{0};
  std::vector<AristaPunteros> aristas;
  std::vector<std::uint64_t> acumuladas;
  std::vector<std::uint64_t> cuentas;  // chains from each node down to the target
  std::size_t Nodos() const { return inicios.size() - 1; }
};

struct BasePunteros {
  std::uint32_t nNivel;  // 1 .. kMaxProfundidad: the depth of its chains
  std::uint32_t nNodo;
  std::uint32_t nModulo;   // index in the results' modules
  QWORD qwDesplazamiento;  // in the module
  std::uint32_t nSupervivencias;
};

class CGrafoPunteros {
 public:
  AjustesPunteros ajustes;
  std::vector<ModuloPunteros> modulos;
  std::vector<NivelPunteros> niveles;    // niveles[0]: the target alone
  std::vector<BasePunteros> bases;       // in the list's order (after Ordena)
  std::vector<std::uint64_t> acumBases;  // chains of the bases before each
  std::uint64_t qwCadenas = 0;
  bool bSaturada = false;

  // Sorts edges and bases into the list's order and counts the chains; drops what no base
  // reaches. Throws std::bad_alloc.
  void Ordena();
  std::size_t Bytes() const;
};

// Adds with saturation at UINT64_MAX.
inline std::uint64_t SumaSatura(std::uint64_t a, std::uint64_t b, bool& bSaturada) {
  if (a > UINT64_MAX - b) {
    bSaturada = true;
    return UINT64_MAX;
  }
  return a + b;
}
