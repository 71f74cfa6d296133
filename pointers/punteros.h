#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/forma_direccion.h"
#include "model/types.h"
#include "process/mapas.h"
#include "process/modulos.h"
#include "process/services.h"
#include "search/busqueda.h"

// The pointer scan: finds the chains of pointers that lead from a module's static data to
// an address, keeps them compactly, and narrows them down by rescans. No windows here: the
// window runs these calls on a worker thread and shows states and numbers.
//
// Words used below:
// - Writable memory: the regions of the search's walk (search/recorrido.h) that are
//   readable and lie in a writable mapping of the list given (device memory left out),
//   clipped to the handle's view.
// - Stacks: mappings named "[stack]" or "[stack:N]". Pointers may point into them, but no
//   chain reads a pointer stored there.
// - Static data: writable memory inside a module's image (Modulo::Contiene), its zeroed
//   data included. With AjustesPunteros::bSoloPrincipal only the main program's module.
// - A pointer: an aligned word of the pointer size in writable memory (stacks left out)
//   whose value, in the target's byte order, lies in writable memory.
// - A chain: a base pointer in static data, then hops: each step reads the pointer at the
//   address reached and adds an offset in range; the last step lands exactly on the
//   target address. Every pointer before the base's is outside static data (a chain ends
//   at the first static address met), and no address appears twice among the addresses it
//   reads and the one it ends on.

inline constexpr int kMaxProfundidad = 8;
// The largest offset a step may take (the setting is checked against it).
inline constexpr QWORD kMaxDesplazamiento = 0x7FFFFFFF;

// What a scan looks for. Kept with the results and in their file.
struct AjustesPunteros {
  QWORD qwDestino = 0;                 // the address the chains end on, absolute
  int nProfundidad = 4;                // the deepest chain: 1 .. kMaxProfundidad pointer reads
  QWORD qwMaxDesplazamiento = 0x1000;  // offsets 0 .. this, or -this .. this with bNegativos
  bool bNegativos = false;
  int nBytesPuntero = 8;  // 4 (32-bit view) or 8: BytesDePuntero of the view
  int nAlineacion = 0;    // 1, 2, 4 or 8 and at most the pointer size; 0: the pointer size
  // Chains start only in the static data of the module named strPrincipal (as modules are
  // named, "name#2" included); see NombrePrincipal.
  bool bSoloPrincipal = false;
  std::string strPrincipal;

  // The alignment in force (nAlineacion, or the pointer size for 0).
  int Alineacion() const { return nAlineacion == 0 ? nBytesPuntero : nAlineacion; }
  // Within the limits above.
  bool Validos() const;
  bool operator==(const AjustesPunteros&) const = default;
};

// The main program among the modules, for bSoloPrincipal: the first module whose name ends
// in ".exe" (any case; Wine's games), else the one named as strEjecutable (the last part
// of the program's path, /proc/PID/exe), else the first module; empty when there is none.
std::string NombrePrincipal(const std::vector<Modulo>& modulos, const std::string& strEjecutable);

enum class EstadoPunteros {
  Completa,
  // Memory that the walk gave became unreadable during the pass (unmapped): the results
  // are kept, but chains through that memory may be missing.
  Desmapeada,
  // A scan refused before any level was built: the pointers the pass found need
  // qwNecesarios bytes and the budget gives qwDisponibles (the pass goes on counting once
  // the budget is passed, so the figure is exact). The results are as they were.
  NoCabe,
  // Memory (the budget or an allocation) ran out while the chains were built: with
  // nNivelesHechos > 0 the results hold the chains up to that depth, nothing deeper; with 0
  // the results are as they were.
  SinMemoria,
  // Stopped on the caller's request: the results are as they were.
  Cancelada,
  // The target ended: the results are as they were.
  Terminado,
  // The settings or the request are outside their limits: nothing was done.
  Invalida,
};

struct ResultadoPunteros {
  EstadoPunteros eEstado = EstadoPunteros::Completa;
  QWORD qwNecesarios = 0;        // NoCabe
  QWORD qwDisponibles = 0;       // NoCabe
  std::uint64_t qwPunteros = 0;  // pointers the pass collected (a scan)
  std::uint64_t qwCadenas = 0;   // chains in the results now (saturates at UINT64_MAX)
  std::uint64_t qwAntes = 0;     // a rescan: chains before it
  int nNivelesHechos = 0;        // SinMemoria: the depth the results reach
  bool Guardados() const {
    return eEstado == EstadoPunteros::Completa || eEstado == EstadoPunteros::Desmapeada ||
           (eEstado == EstadoPunteros::SinMemoria && nNivelesHechos > 0);
  }
};

// Progress of a scan or rescan, on the caller's thread: nNivel 0 is the pass over memory,
// 1.. the level of the chains being built or resolved; nProgreso 0..99 of the whole call;
// qwCuenta the pointers collected (pass) or the chains found or kept so far.
struct AvancePunteros {
  int nNivel = 0;
  int nProgreso = 0;
  std::uint64_t qwCuenta = 0;
};
using ProgresoPunteros = std::function<void(const AvancePunteros&)>;

struct PeticionPunteros {
  AjustesPunteros ajustes;
  int nHilos = 2;  // threads of the pass (as a first search's)
  // Bytes the pointers and the results may take (the search's budget).
  std::size_t nPresupuesto = PresupuestoPorDefecto();
  // Set from another thread to stop; looked at between reads and between levels.
  const std::atomic<bool>* pCancelar = nullptr;
};

// A chain as the list shows it.
struct CadenaPunteros {
  FormaDireccion forma;     // strModulo, offset in it, one offset per pointer read
  int nSupervivencias = 0;  // scans and rescans it has survived (the scan counts as 1)
};

// Where a chain lands now.
struct ResolucionCadena {
  bool bResuelta = false;  // every pointer was read and its module is there
  QWORD qwDireccion = 0;   // the address reached
  bool bLeido = false;     // the value's bytes were read
  BYTE valor[8] = {};      // nBytesValor bytes at qwDireccion, as in memory
};

// What a rescan keeps: the chains that land on qwDireccion, or (bPorValor) whose end holds
// the value: the first TamanoDeTipo(cTipo) bytes of valor (model/valor.h), reversed in
// memory when bInvertir.
struct CriterioReescaneo {
  bool bPorValor = false;
  QWORD qwDireccion = 0;
  char cTipo = '4';
  BYTE valor[8] = {};
  bool bInvertir = false;
};

struct PeticionReescaneo {
  CriterioReescaneo criterio;
  std::size_t nPresupuesto = PresupuestoPorDefecto();
  const std::atomic<bool>* pCancelar = nullptr;
};

// A module as the results name it: by name ("name#2" for the second of a name) and the
// size its image had at the scan.
struct ModuloPunteros {
  std::string strNombre;
  QWORD qwTamano = 0;
  bool operator==(const ModuloPunteros&) const = default;
};

class CGrafoPunteros;  // internal: the levels

// The results of a scan: a graph of levels, each node once with its offsets, never one
// record per chain. Chains are numbered in the list's order: by the scans survived (most
// first), then by depth (shortest first), then by the smaller offsets: the base's offset
// in its module, its module (in GetModulos order), then each step's offset from the first
// read to the last (by magnitude, a positive one before its negative).
//
// Index access never makes the chains: each node knows how many chains run from it to the
// target, and chain i is found by a descent from the bases that skips whole subtrees by
// those counts (a binary search over the prefix sums at each level), so any page of the
// list costs its rows x the depth x log(fan-out), with millions of chains or billions.
//
// Not thread-safe: one thread at a time (the window's, or the worker's while it runs).
class CResultadosPunteros {
 public:
  CResultadosPunteros();
  ~CResultadosPunteros();
  CResultadosPunteros(CResultadosPunteros&&) noexcept;
  CResultadosPunteros& operator=(CResultadosPunteros&&) noexcept;

  bool Vacio() const { return GetCuenta() == 0; }
  void Vacia();
  // Chains in the results (UINT64_MAX when more: see Saturada).
  std::uint64_t GetCuenta() const;
  bool Saturada() const;
  std::size_t GetNodos() const;  // nodes of the graph, the target's left out
  std::size_t GetBytes() const;  // memory the results take
  // The settings of the scan (qwDestino: the address of the last scan or rescan by address).
  const AjustesPunteros& GetAjustes() const;
  // The modules the bases name, in the order they were first met.
  const std::vector<ModuloPunteros>& GetModulos() const;

  // Chain i of the list's order, 0 <= i < GetCuenta(); false past the end.
  bool Cadena(std::uint64_t i, CadenaPunteros& cadena) const;
  // Chains [qwDesde, qwDesde + n) at once (cut at the end): the page of a virtual list.
  std::vector<CadenaPunteros> Pagina(std::uint64_t qwDesde, std::size_t n) const;

  // Where chains [qwDesde, qwDesde + n) land now in the target (module bases by name from
  // modulos), reading pointers level by level in one batch each, and nBytesValor (1..8)
  // bytes at each end. resoluciones gets one entry per chain.
  void ResuelvePagina(CProceso& proceso, const std::vector<Modulo>& modulos, std::uint64_t qwDesde,
                      std::size_t n, int nBytesValor,
                      std::vector<ResolucionCadena>& resoluciones) const;

  // Keeps the chains that satisfy the criterion now and drops the others; each kept chain
  // survived one more. Reads only the pointers the chains pass through, one batch per
  // level, module bases by name from modulos. Cancelled or the target ended: unchanged.
  ResultadoPunteros Reescanea(CProceso& proceso, const std::vector<Modulo>& modulos,
                              const PeticionReescaneo& peticion,
                              const ProgresoPunteros& progreso = nullptr);

 private:
  friend class CGrafoPunteros;
  friend ResultadoPunteros EscaneaPunteros(CProceso&, const std::vector<Modulo>&,
                                           const std::vector<Mapeo>&, const PeticionPunteros&,
                                           CResultadosPunteros&, const ProgresoPunteros&);
  friend struct AccesoZmp;
  std::unique_ptr<CGrafoPunteros> m_pGrafo;
};

// The scan. modulos: the target's modules (ModulosDeMapeos of mapeos, or a test's);
// mapeos: its mappings (which memory is writable, where the stacks are). Runs on the
// caller's thread, helper threads for the pass. On a result that Guardados(), resultados
// holds the new results; otherwise it is unchanged. Never throws for the target's doing:
// a target that ends is Terminado.
ResultadoPunteros EscaneaPunteros(CProceso& proceso, const std::vector<Modulo>& modulos,
                                  const std::vector<Mapeo>& mapeos,
                                  const PeticionPunteros& peticion, CResultadosPunteros& resultados,
                                  const ProgresoPunteros& progreso = nullptr);
