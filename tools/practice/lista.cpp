// The list of heap objects behind the practice target's value "cadena".
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "practica.h"

namespace {

// A list of heap objects whose second node holds the value "cadena". The nodes and random
// allocations between them are made in a random order in every run, so the value's address
// and the allocation that holds it change while the offsets of the chain stay.
struct NodoLista {
  std::uint64_t qwId;     // 0x00
  std::uint64_t qwClase;  // 0x08
  NodoLista* pSiguiente;  // 0x10
  char nombre[16];        // 0x18
  std::int32_t nValor;    // 0x28
  std::int32_t nRelleno;  // 0x2C
};
static_assert(offsetof(NodoLista, pSiguiente) == 0x10 && offsetof(NodoLista, nValor) == 0x28);

NodoLista* volatile g_pLista = nullptr;
constexpr std::size_t kNodosLista = 4;
// The other blocks, in a random order: pointers near the value that lead to it in one run
// only, as a game's many other objects do.
constexpr std::size_t kMaxRellenos = 24;
void* volatile g_apBloques[kNodosLista * kMaxRellenos] = {};

}  // namespace

// The program reaches "cadena" through the list, as a game reaches its objects, and keeps
// no pointer to the value itself.
std::uintptr_t DireccionCadena() {
  return reinterpret_cast<std::uintptr_t>(&g_pLista->pSiguiente->nValor);
}

bool CreaLista() {
  std::mt19937_64 azar(std::random_device{}());
  std::vector<NodoLista*> nodos;
  std::vector<void*> bloques;
  for (std::size_t i = 0; i < kNodosLista; ++i) {
    // Blocks of other sizes before each node, never freed: they move the nodes apart.
    const std::size_t nRelleno = azar() % kMaxRellenos;
    for (std::size_t k = 0; k < nRelleno; ++k) {
      bloques.push_back(std::malloc(16 + azar() % 2000));
      if (!bloques.back()) return false;
    }
    auto* pNodo = static_cast<NodoLista*>(std::calloc(1, sizeof(NodoLista)));
    if (!pNodo) return false;
    pNodo->qwId = i + 1;
    std::snprintf(pNodo->nombre, sizeof pNodo->nombre, "nodo%zu", i + 1);
    nodos.push_back(pNodo);
  }
  std::shuffle(bloques.begin(), bloques.end(), azar);
  for (std::size_t i = 0; i < bloques.size(); ++i) g_apBloques[i] = bloques[i];
  std::shuffle(nodos.begin(), nodos.end(), azar);
  for (std::size_t i = 0; i + 1 < nodos.size(); ++i) nodos[i]->pSiguiente = nodos[i + 1];
  g_pLista = nodos.front();
  return true;
}

void DescribeLista(std::uintptr_t baseModulo) {
  std::printf("chain cadena %" PRIXPTR " %zX %zX\n",
              reinterpret_cast<std::uintptr_t>(&g_pLista) - baseModulo,
              offsetof(NodoLista, pSiguiente), offsetof(NodoLista, nValor));
}
