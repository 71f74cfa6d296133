#pragma once

#include <functional>
#include <vector>

#include "model/direccion.h"
#include "model/types.h"
#include "process/modulos.h"
#include "process/services.h"

// How a row with a form fared at its last resolution.
struct EstadoForma {
  FalloForma eFallo = FalloForma::Ninguno;
  // Resolved: the address. Not resolved: where the chain stopped (the pointer that could
  // not be read or held 0); nothing for a missing module.
  QWORD qwDireccion = 0;
  QWORD qwTamanoModulo = 0;  // size of the module found now; 0 when none was found
};

// True when the row's saved module size is known and differs from the one found now (the
// game was updated); the row still resolves.
bool OtroTamanoDeModulo(const CDireccion& direccion, const EstadoForma& estado);

// Resolves the forms of table rows against the chosen process: keeps its modules and its
// pointer size, read again when another process comes and whenever a form names a module
// that is missing (it may have been loaded since).
class CResolutor {
 public:
  // Fills the modules and the pointer size (4 or 8) of a process; false when its maps
  // cannot be read.
  using Fuente = std::function<bool(DWORD dwProceso, std::vector<Modulo>& modulos, int& nBytes)>;

  CResolutor();  // the process's own maps and view
  explicit CResolutor(Fuente fuente) : m_Fuente(std::move(fuente)) {}

  // The modules are read again at the next resolution.
  void Olvida() { m_dwProceso = 0; }

  // Whether a tick must resolve the row: a chain (its pointers change while the game runs)
  // or a form that has not resolved yet.
  static bool PideResolver(const CDireccion& direccion) {
    const FormaDireccion* pForma = direccion.GetForma();
    return pForma != nullptr && (pForma->EsCadena() || !direccion.GetResuelta());
  }

  // Resolves the records that have a form, in one batch of reads per level of pointers,
  // and stores the address (or that there is none) in each; records without a form are
  // left alone. estados gets one entry per record. A record of unknown module size takes
  // the size of the module found.
  void Resuelve(CProceso& proceso, DWORD dwProceso, const std::vector<CDireccion*>& registros,
                std::vector<EstadoForma>& estados);

 private:
  void LeeModulos(DWORD dwProceso);

  Fuente m_Fuente;
  DWORD m_dwProceso = 0;
  std::vector<Modulo> m_Modulos;
  int m_nBytesPuntero = 8;
  std::vector<const FormaDireccion*> m_Formas;
  std::vector<std::size_t> m_Indices;
  std::vector<Resolucion> m_Resultados;
  std::vector<const FormaDireccion*> m_Faltan;  // forms whose module was missing
  std::vector<std::size_t> m_IndicesFaltan;
  std::vector<Resolucion> m_ResultadosFaltan;
};
