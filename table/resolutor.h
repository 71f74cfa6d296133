#pragma once

#include <cstdint>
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
// pointer size, read again when another process comes, and when a form names a module that
// is missing and the mappings' signature has changed since the last read (the module may
// have been loaded since). The signature costs one small read: a row that never resolves
// does not make every tick read the whole map.
class CResolutor {
 public:
  // Fills the modules and the pointer size (4 or 8) of a process; false when its maps
  // cannot be read.
  using Fuente = std::function<bool(DWORD dwProceso, std::vector<Modulo>& modulos, int& nBytes)>;

  // A cheap signature of the process's mappings (see FirmaDeMapas); false when none.
  using Firma = std::function<bool(DWORD dwProceso, std::uint64_t& qwFirma)>;

  CResolutor();  // the process's own maps and view, and the signature of its mappings
  // Without a signature the modules are read again at every resolution that misses one.
  explicit CResolutor(Fuente fuente, Firma firma = {})
      : m_Fuente(std::move(fuente)), m_Firma(std::move(firma)) {}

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
  // Whether the mappings may have changed since the modules were read.
  bool MapasCambiados(DWORD dwProceso);

  Fuente m_Fuente;
  Firma m_Firma;
  bool m_bFirma = false;  // m_qwFirma was taken with the modules
  std::uint64_t m_qwFirma = 0;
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
