#pragma once

// Parts of the practice target kept in files of their own.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// --- The list behind "cadena" (lista.cpp) ---
// Builds the list; false when memory ran out.
bool CreaLista();
// Where "cadena" lies, reached through the list.
std::uintptr_t DireccionCadena();
// The line that names the chain to "cadena", relative to the executable's base.
void DescribeLista(std::uintptr_t baseModulo);

// --- Texts and bytes (largas.cpp) ---
struct Larga {
  const char* nombre;
  char tipo;
  std::uintptr_t direccion;
  std::size_t largo;
};
extern std::vector<Larga> g_largas;
inline constexpr std::size_t kLargoFirma = 8;
// Name n (0 to 3) into "texto" and "textow".
void PoneNombre(std::size_t n);
// The byte pattern into "firma", its two free bytes n and n * 7.
void PoneFirma(unsigned n);
// Answers a command on the texts and bytes; false when the command is not one of them.
bool OrdenDeLarga(const char* orden, const char* nombre, int n);

// --- Regions (regiones.cpp) ---
inline constexpr std::size_t kPagina = 0x1000;
struct Region {
  std::string nombre;
  std::uintptr_t base;
  std::size_t tamano;
};
extern std::vector<Region> g_regiones;
// Maps memory at the first free address of the list; 0 when none is free.
std::uintptr_t MapeaFijo(std::initializer_list<std::uintptr_t> direcciones, std::size_t tamano);
// Maps nTamano bytes read-write that are never touched: no page is committed for them.
// Below 4 GiB when it fits there, so that both views see it.
std::uintptr_t MapeaReserva(std::size_t nTamano);
// "unmap", "map" and "protect" REGION; false when the command is not one of them.
bool OrdenDeRegion(const char* orden, const char* nombre, const char* valor, int n);
// "touch REGION PERCENT"; false when the command is another.
bool OrdenDeToque(const char* orden, const char* nombre, const char* valor, int n);
