#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/types.h"

// Allocator whose resize leaves new bytes uninitialised (they are read into at once).
template <class T>
struct CSinIniciar : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = CSinIniciar<U>;
  };
  CSinIniciar() = default;
  template <class U>
  CSinIniciar(const CSinIniciar<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using Bytes = std::vector<BYTE, CSinIniciar<BYTE>>;

// Allocator for large copies of memory: pieces of 1 MiB or more are mapped on their own
// and faulted in at once, far cheaper than page by page on first touch; when the system
// cannot provide their pages, allocating throws std::bad_alloc. Elements are not
// initialised.
void* MapeaBytes(std::size_t nBytes);
void LiberaBytes(void* p, std::size_t nBytes) noexcept;

template <class T>
struct CMapeado : CSinIniciar<T> {
  template <class U>
  struct rebind {
    using other = CMapeado<U>;
  };
  CMapeado() = default;
  template <class U>
  CMapeado(const CMapeado<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(MapeaBytes(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { LiberaBytes(p, n * sizeof(T)); }
};
using Copia = std::vector<BYTE, CMapeado<BYTE>>;

// Candidates of the current search. They share their type code, reverse flag and empty
// description, so only their addresses are kept, in the order they were found.
//
// Addresses live in blocks of at most kBloque entries (4 bytes each), so growth never
// copies what is already stored. A block may be partly filled (after joining two lists or
// filtering in place); the index of each block's first entry is kept for lookups.
// A store may draw its blocks from a shared byte budget; when the budget or the memory
// runs out, adding fails and nothing is thrown.
//
// With series on, a full block beyond the first kBloquesSinSeries whose addresses form
// few evenly spaced runs is kept as those runs (start, step, count) and its array is
// reused for the next block, so that huge dense results take a few bytes per run rather
// than 4 per address, while smaller ones stay arrays that the next search filters at once.
class CEncontradas {
 public:
  static constexpr std::size_t kBloque = std::size_t{1} << 20;
  static constexpr std::size_t kBloquesSinSeries = 4;

  CEncontradas() = default;
  CEncontradas(const CEncontradas&) = delete;
  CEncontradas& operator=(const CEncontradas&) = delete;
  CEncontradas(CEncontradas&& otra) noexcept;
  CEncontradas& operator=(CEncontradas&& otra) noexcept;
  ~CEncontradas() = default;

  // A stretch of memory whose every window of nTamano bytes from offset 0 to nVentanas - 1
  // may be a candidate: datos holds the bytes at the previous search (nVentanas + nTamano - 1
  // of them), bits the windows still candidates (empty: all of them).
  struct Segmento {
    DWORD dwBase = 0;
    std::size_t nVentanas = 0;
    Copia datos;
    std::vector<std::uint64_t> bits;
    std::size_t nCuenta = 0;
    bool Es(std::size_t i) const { return bits.empty() || (bits[i / 64] >> (i % 64) & 1); }
  };

  // Appends one address; false when no memory is left for it (nothing changes then).
  bool Anade(DWORD dwDireccion);
  // True while every address is above the one before (as searches find them).
  bool EsAscendente() const { return m_bAscendente; }
  int GetCount() const { return static_cast<int>(GetCuenta()); }
  std::size_t GetCuenta() const { return m_nCuenta + m_nEnSegmentos; }
  bool IsEmpty() const { return GetCuenta() == 0; }
  // Address of entry i, 0 <= i < GetCount().
  DWORD GetDireccion(std::size_t i) const;
  void BorraTodas();

  // Previous values. A store holds either addresses or segments. For addresses, each one's
  // bytes at the previous search are m_Previos[i] when that is not empty, else
  // m_qwPrevio for all (after a search for one value); bytes in memory order.
  std::vector<std::uint64_t> m_Previos;
  std::uint64_t m_qwPrevio = 0;
  std::vector<Segmento> m_Segmentos;
  // After segments changed: recounts them and drops those without candidates.
  void RecuentaSegmentos();

  // Bytes held for addresses (allocated block capacity plus the block tables).
  std::size_t GetBytes() const;

  // Calls f(DWORD) for every address in order.
  template <class F>
  void ParaCada(F f) const {
    for (const Bloque& b : m_Bloques) {
      if (b.series.empty()) {
        for (std::uint32_t i = 0; i < b.nCuenta; ++i) f(b.p[i]);
        continue;
      }
      for (const Serie& r : b.series)
        for (std::uint32_t k = 0; k < r.nCuenta; ++k)
          f(static_cast<DWORD>(r.dwInicio + k * r.nPaso));
    }
    for (const Segmento& s : m_Segmentos)
      for (std::size_t i = 0; i < s.nVentanas; ++i)
        if (s.Es(i)) f(static_cast<DWORD>(s.dwBase + i));
  }

  // Block b's addresses in order: fSerie(dwInicio, nPaso, nCuenta) for each run when it is
  // kept as runs, else fLista(p, nCuenta) for its array.
  template <class FS, class FL>
  void RecorreBloque(std::size_t b, FS fSerie, FL fLista) const {
    const Bloque& bloque = m_Bloques[b];
    if (bloque.series.empty()) {
      fLista(static_cast<const DWORD*>(bloque.p.get()), std::size_t{bloque.nCuenta});
      return;
    }
    for (const Serie& r : bloque.series) fSerie(r.dwInicio, r.nPaso, std::size_t{r.nCuenta});
  }
  // Index of block b's first address.
  std::size_t GetInicioBloque(std::size_t b) const { return m_Inicios[b]; }
  // True when some block is kept as runs.
  bool TieneSeries() const;

  // Bulk appending: Reserva returns room for nLibres > 0 addresses behind the last one
  // (a new block when the last is full), or null when no memory is left; Confirma then
  // records that the first n of them were written, which must be ascending and above the
  // last address (Anade takes any order).
  DWORD* Reserva(std::size_t& nLibres);
  void Confirma(std::size_t n);
  // Appends dwInicio, dwInicio + 1, ... (nCuenta addresses): as runs straight away where
  // blocks may be runs, else as addresses. Returns how many were stored (fewer when memory
  // ran out).
  std::size_t AnadeSerie(DWORD dwInicio, std::size_t nCuenta);

  // Blocks are taken from this budget (bytes left, shared by several stores) from now on;
  // null: only the memory itself limits them.
  void SetPresupuesto(std::atomic<std::size_t>* pPresupuesto) { m_pPresupuesto = pPresupuesto; }

  // Moves every address of otra behind the last one here, without copying them; false
  // (both unchanged) when memory ran out.
  bool Concatena(CEncontradas&& otra);

  // Series: on, full blocks are stored as runs where that is far smaller (see above).
  // nSinSeries: blocks that stay arrays before runs may start (tests take fewer).
  void SetSeries(bool bSeries, std::size_t nSinSeries = kBloquesSinSeries) {
    m_bSeries = bSeries;
    m_nBloquesSinSeries = nSinSeries;
  }
  // Stores the last block as runs too when that is far smaller, freeing its array.
  void ComprimeUltimo();

  // Filtering in place: block access for the search engine, on stores of arrays only.
  // Entries of a block keep their positions until AjustaBloque gives the block its new
  // count.
  std::size_t GetNumBloques() const { return m_Bloques.size(); }
  DWORD* GetBloque(std::size_t b) { return m_Bloques[b].p.get(); }
  std::size_t GetCuentaBloque(std::size_t b) const { return m_Bloques[b].nCuenta; }
  void AjustaBloque(std::size_t b, std::size_t nCuenta);
  // After filtering: drops empty blocks and, when the blocks are mostly empty, moves the
  // addresses into fitting blocks (if memory allows).
  void Compacta();

  char m_cTipo = '4';
  BOOL m_bInvertir = 0;

 private:
  // Addresses dwInicio + k * nPaso for k < nCuenta; nAntes entries of the block before it.
  struct Serie {
    DWORD dwInicio;
    std::uint32_t nPaso;
    std::uint32_t nAntes;
    std::uint32_t nCuenta;
  };
  // An array of addresses (p), or, when series is not empty, runs (p null).
  struct Bloque {
    std::unique_ptr<DWORD[]> p;
    std::uint32_t nCuenta = 0;
    std::uint32_t nCapacidad = 0;
    std::uint32_t nProbado = 0;  // count when runs were last found too many
    std::vector<Serie> series;
  };

  static DWORD EnSeries(const Bloque& b, std::size_t k);
  bool Comprime(Bloque& b, std::size_t nPorSerie = 16);
  bool TomaPresupuesto(std::size_t nBytes);
  std::size_t SerieEnUltimo(DWORD dwInicio, std::size_t nCuenta);
  bool NuevoBloque(std::size_t nDeseado);
  // Starts an empty block (for runs) behind the last one; false when memory ran out.
  bool BloqueVacio();
  void DevuelveBloque(const Bloque& b);
  void Reindexa();

  std::vector<Bloque> m_Bloques;
  std::vector<std::size_t> m_Inicios;  // index of each block's first entry
  std::size_t m_nCuenta = 0;
  std::size_t m_nEnSegmentos = 0;
  bool m_bUniforme = true;  // every block but the last full with kBloque entries
  bool m_bSeries = false;
  std::size_t m_nBloquesSinSeries = kBloquesSinSeries;
  bool m_bAscendente = true;
  std::atomic<std::size_t>* m_pPresupuesto = nullptr;
};
