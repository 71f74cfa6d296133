#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/types.h"
#include "process/services.h"
#include "search/memoria.h"
#include "search/previos.h"

// A zone: the 4 GiB of the address space from a multiple of 2^32 on. Its number is the
// upper half of an address, the offset in it the lower half.
inline DWORD ZonaDe(QWORD qwDireccion) { return static_cast<DWORD>(qwDireccion >> 32); }
inline DWORD DesplazamientoEnZona(QWORD qwDireccion) {
  return static_cast<DWORD>(qwDireccion & 0xFFFFFFFFu);  // the lower half, kept on purpose
}
inline QWORD BaseDeZona(DWORD dwZona) { return QWORD{dwZona} << 32; }
inline constexpr QWORD FIN_ZONA = 0x100000000ull;  // one past the last offset in a zone

// Frees an array of n offsets of CEncontradas: a big one lies in huge pages where the
// system has them, its pages coming on first touch (see MapeaSinPoblar).
struct LiberaDesplazamientos {
  std::size_t n = 0;
  void operator()(DWORD* p) const noexcept { LiberaBytes(p, n * sizeof(DWORD)); }
};

// Candidates of the current search. They share their type code, reverse flag and empty
// description, so only their addresses are kept, in the order they were found.
//
// A store holds either addresses or segments (a copy of memory), never both; each
// operation says which of the two it works on, and the adding ones refuse the other kind.
//
// Addresses live in blocks of at most kBloque entries, so growth never copies what is
// already stored. A block keeps the addresses of one zone, each as its 32-bit offset there
// (4 bytes each), with the zone's number once; a 32-bit target's blocks are all of zone 0.
// A block may be partly filled (after joining two lists, filtering in place, or where the
// addresses move on to another zone); the index of each block's first entry is kept for
// lookups.
// A store may draw its blocks from a shared byte budget; when the budget or the memory
// runs out, adding fails and nothing is thrown.
//
// With series on, a full block beyond the first kBloquesSinSeries whose addresses form
// few evenly spaced runs is kept as those runs (start, step, count) and its array is
// reused for the next block, so that huge dense results take a few bytes per run rather
// than 4 per address, while smaller ones stay arrays that the next search filters at once.
//
// Not thread-safe: each thread of a search fills a store of its own, except that the
// threads of a comparison over a copy work on distinct segments (GetSegmento).
class CEncontradas {
 public:
  static constexpr std::size_t kBloque = std::size_t{1} << 20;
  static constexpr std::size_t kBloquesSinSeries = 4;
  static constexpr std::size_t kVentanasSegmento = std::size_t{16} << 20;  // at most, each

  CEncontradas() = default;
  CEncontradas(const CEncontradas&) = delete;
  CEncontradas& operator=(const CEncontradas&) = delete;
  CEncontradas(CEncontradas&& otra) noexcept;
  CEncontradas& operator=(CEncontradas&& otra) noexcept;
  ~CEncontradas() = default;

  // Part of a copy of memory: every window of nTamano bytes from offset 0 to nVentanas - 1
  // may be a candidate: datos holds the bytes at the previous search (nVentanas + nTamano - 1
  // of them), bits the windows still candidates (empty: all of them), nCuenta how many.
  struct Segmento {
    QWORD qwBase = 0;
    std::size_t nVentanas = 0;
    Copia datos;
    std::vector<std::uint64_t> bits;
    std::size_t nCuenta = 0;
    bool Es(std::size_t i) const { return bits.empty() || (bits[i / 64] >> (i % 64) & 1); }
    // Gives bits one set bit per window (may throw std::bad_alloc when bits has too little
    // capacity).
    void TodasCandidatas();
    // Counts the windows still candidates into nCuenta.
    void Recuenta();
    // Gives its memory back and leaves no window: the store's recount drops it.
    void Vacia();
  };

  // Empties the store for a new search of values of type cTipo, reversed when bInvertir.
  void Reinicia(char cTipo, BOOL bInvertir);
  char GetTipo() const { return m_cTipo; }
  BOOL GetInvertir() const { return m_bInvertir; }

  // Appends one address; false when no memory is left for it or the store holds segments
  // (nothing changes then).
  bool Anade(QWORD qwDireccion);
  // True while every address is above the one before (as searches find them).
  bool EsAscendente() const { return m_bAscendente; }
  std::size_t GetCuenta() const { return m_nCuenta + m_nEnSegmentos; }
  bool IsEmpty() const { return GetCuenta() == 0; }
  // Address of entry i, 0 <= i < GetCuenta().
  QWORD GetDireccion(std::size_t i) const;
  // Empties the store; the type code and reverse flag stay.
  void BorraTodas();
  // Becomes a copy of otra in its own form (arrays, runs or segments, previous values),
  // arrays cut to what they hold, segments' bytes shared; no budget. False when memory ran
  // out, or when *pParar was set on the way (looked at between blocks and segments); this
  // is then empty.
  bool Duplica(const CEncontradas& otra, const std::atomic<bool>* pParar = nullptr);

  // Previous values, for addresses: each one's bytes at the previous search, in memory
  // order (above the value's size, zero). Either one for all (after a search for one value)
  // or one per address, each in its own width (CPrevios). Segments keep theirs in their
  // copy.
  bool PrevioUnico() const { return m_Previos.empty(); }
  // The value for all (PrevioUnico).
  std::uint64_t GetPrevio() const { return m_qwPrevio; }
  // Address i's value.
  std::uint64_t GetPrevio(std::size_t i) const {
    return m_Previos.empty() ? m_qwPrevio : m_Previos[i];
  }
  // One value for all; drops the values per address. Setting previous values drops the
  // clean marks (SetLimpieza).
  void SetPrevio(std::uint64_t qwPrevio) {
    m_Previos.clear();
    m_qwPrevio = qwPrevio;
    SetLimpieza(0);
  }
  // One value per address, in their order (as many as GetCuenta()).
  void SetPrevios(CPrevios&& previos) {
    m_Previos = std::move(previos);
    SetLimpieza(0);
  }
  // The same from 8 bytes each, kept in the width they need; throws std::bad_alloc.
  void SetPrevios(const std::vector<std::uint64_t>& previos);
  // The same, kept as one value for all when they are all equal; throws std::bad_alloc.
  void TomaPrevios(std::vector<std::uint64_t>&& previos);

  // Clean marks of an address list (CProceso::GetLimpieza): the clear after which every
  // previous value was read, or taken from a list read after it (0: none), and the pages
  // (ascending stretches) whose values were taken without a read: a write between reading
  // the marks and clearing them leaves no mark, so those are read next time.
  void SetLimpieza(std::uint64_t qwLimpieza, std::vector<TramoPaginas> sinLeer = {}) {
    m_qwLimpieza = qwLimpieza;
    m_SinLeer = std::move(sinLeer);
  }
  std::uint64_t GetLimpieza() const { return m_qwLimpieza; }
  const std::vector<TramoPaginas>& GetSinLeer() const { return m_SinLeer; }

  // Long types (texts and byte arrays): each candidate's nLargo bytes at the previous
  // search, or nLargo bytes for all; shared with the stores that duplicate this one.
  void SetLargos(std::shared_ptr<const std::vector<BYTE>> pLargos, std::size_t nLargo) {
    m_pLargos = std::move(pLargos);
    m_nLargo = nLargo;
  }
  const std::vector<BYTE>* GetLargos() const { return m_pLargos.get(); }
  std::size_t GetLargo() const { return m_nLargo; }

  // Segments, in address order.
  bool TieneSegmentos() const { return !m_Segmentos.empty(); }
  std::size_t GetNumSegmentos() const { return m_Segmentos.size(); }
  // Segment i; its windows and bits may be changed, followed by RecuentaSegmentos.
  Segmento& GetSegmento(std::size_t i) { return m_Segmentos[i]; }
  const Segmento& GetSegmento(std::size_t i) const { return m_Segmentos[i]; }
  // Appends a segment of nVentanas windows from qwBase, its copy not made yet, with no
  // candidate counted until RecuentaSegmentos. False when the store holds addresses;
  // throws std::bad_alloc.
  bool AnadeSegmento(QWORD qwBase, std::size_t nVentanas);
  // Becomes an empty store of otra's kind and settings with otra's segments (base and
  // windows only: no bytes, bits or candidates), for a comparison to fill; throws
  // std::bad_alloc.
  void SegmentosVaciosDe(const CEncontradas& otra);
  // Drops the segments from i on.
  void RecortaSegmentos(std::size_t i);
  // After segments changed: recounts them and drops those without candidates.
  void RecuentaSegmentos();
  // A copy whose candidates have become few gives way to their addresses and previous
  // bytes (nTamano of each; about 12 bytes per candidate) once those take at most an eighth
  // of its memory; when memory runs out on the way, the copy stays.
  void CopiaALista(std::size_t nTamano);

  // Bytes held (allocated block capacity plus the block tables, segments' bytes and bits);
  // bytes shared with other stores count for their share.
  std::size_t GetBytes() const;

  // Calls f(QWORD) for every address in order.
  template <class F>
  void ParaCada(F f) const {
    for (const Bloque& b : m_Bloques) {
      const QWORD qwBase = BaseDeZona(b.dwZona);
      if (b.series.empty()) {
        for (std::uint32_t i = 0; i < b.nCuenta; ++i) f(qwBase + b.p[i]);
        continue;
      }
      for (const Serie& r : b.series)
        for (std::uint32_t k = 0; k < r.nCuenta; ++k)
          f(qwBase + static_cast<DWORD>(r.dwInicio + k * r.nPaso));
    }
    for (const Segmento& s : m_Segmentos) {
      if (s.bits.empty()) {
        for (std::size_t i = 0; i < s.nVentanas; ++i) f(s.qwBase + i);
        continue;
      }
      for (std::size_t w = 0; w < s.bits.size(); ++w)
        for (std::uint64_t q = s.bits[w]; q; q &= q - 1)
          f(s.qwBase + w * 64 + static_cast<unsigned>(__builtin_ctzll(q)));
    }
  }

  // Block b's addresses in order, as offsets in its zone (GetBaseBloque): fSerie(dwInicio,
  // nPaso, nCuenta) for each run when it is kept as runs, else fLista(p, nCuenta) for its
  // array. The offsets of a run are dwInicio + k * nPaso taken modulo 2^32 (a run made of
  // descending addresses has a step that wraps).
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
  // The start of block b's zone: its addresses are this plus their offsets.
  QWORD GetBaseBloque(std::size_t b) const { return BaseDeZona(m_Bloques[b].dwZona); }
  // True when some block is kept as runs.
  bool TieneSeries() const;

  // Bulk appending: Reserva returns room for nLibres > 0 offsets in zone dwZona behind the
  // last address (a new block when the last is full or of another zone), or null when no
  // memory is left or the store holds segments; Ocupa then records that the first n of them
  // were written, which must be ascending and above the last address (Anade takes any
  // order).
  DWORD* Reserva(DWORD dwZona, std::size_t& nLibres);
  void Ocupa(std::size_t n);
  // Appends qwInicio, qwInicio + 1, ... (nCuenta addresses): as runs straight away where
  // blocks may be runs, else as addresses; a new block where they reach another zone.
  // Returns how many were stored (fewer when memory ran out).
  std::size_t AnadeSerie(QWORD qwInicio, std::size_t nCuenta);

  // Blocks are taken from this budget (bytes left, shared by several stores) from now on;
  // null: only the memory itself limits them.
  void SetPresupuesto(std::atomic<std::size_t>* pPresupuesto) { m_pPresupuesto = pPresupuesto; }

  // Moves every address of otra behind the last one here, without copying them; false
  // (both unchanged) when memory ran out or either store holds segments. Previous values
  // per address do not move.
  bool Concatena(CEncontradas&& otra);

  // Series: on, full blocks are stored as runs where that is far smaller (see above).
  // nSinSeries: blocks that stay arrays before runs may start (tests take fewer).
  void SetSeries(bool bSeries, std::size_t nSinSeries = kBloquesSinSeries) {
    m_bSeries = bSeries;
    m_nBloquesSinSeries = nSinSeries;
  }
  // Stores the last block as runs too when that is far smaller, freeing its array.
  void ComprimeUltimo();

  // Filtering in place: block access for the search engine, on stores of arrays only. The
  // entries are offsets in the block's zone (GetBaseBloque). Entries of a block keep their
  // positions until AjustaBloque gives the block its new count.
  std::size_t GetNumBloques() const { return m_Bloques.size(); }
  DWORD* GetBloque(std::size_t b) { return m_Bloques[b].p.get(); }
  std::size_t GetCuentaBloque(std::size_t b) const { return m_Bloques[b].nCuenta; }
  void AjustaBloque(std::size_t b, std::size_t nCuenta);
  // After filtering: drops empty blocks and, when the blocks are mostly empty, moves the
  // addresses into fitting blocks (if memory allows).
  void Compacta();

 private:
  // Offsets dwInicio + k * nPaso (modulo 2^32) for k < nCuenta; nAntes entries of the
  // block before it.
  struct Serie {
    DWORD dwInicio;
    std::uint32_t nPaso;
    std::uint32_t nAntes;
    std::uint32_t nCuenta;
  };
  using Desplazamientos = std::unique_ptr<DWORD[], LiberaDesplazamientos>;
  // An array of n (at least 1) offsets, not initialised; null when memory runs out.
  static Desplazamientos NuevosDesplazamientos(std::size_t n) noexcept;

  // An array of offsets (p), or, when series is not empty, runs (p null), in zone dwZona.
  struct Bloque {
    Desplazamientos p;
    std::uint32_t nCuenta = 0;
    std::uint32_t nCapacidad = 0;
    std::uint32_t nProbado = 0;  // count when runs were last found too many
    DWORD dwZona = 0;
    std::vector<Serie> series;
  };

  static DWORD EnSeries(const Bloque& b, std::size_t k);
  bool Comprime(Bloque& b, std::size_t nPorSerie = 16);
  bool TomaPresupuesto(std::size_t nBytes);
  void DevuelvePresupuesto(std::size_t nBytes);
  std::size_t SerieEnUltimo(DWORD dwInicio, std::size_t nCuenta);
  bool NuevoBloque(std::size_t nDeseado, DWORD dwZona);
  // Starts an empty block (for runs) of zone dwZona behind the last one; false when memory
  // ran out.
  bool BloqueVacio(DWORD dwZona);
  // The last block, left for another zone: its array gives way to runs where they are far
  // smaller (series on), else shrinks to what it holds when that frees much (and memory
  // allows).
  void CierraUltimo();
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
  CPrevios m_Previos;            // one per address, or empty
  std::uint64_t m_qwPrevio = 0;  // for all addresses when m_Previos is empty
  std::uint64_t m_qwLimpieza = 0;
  std::vector<TramoPaginas> m_SinLeer;
  std::vector<Segmento> m_Segmentos;
  std::shared_ptr<const std::vector<BYTE>> m_pLargos;  // long types' previous bytes
  std::size_t m_nLargo = 0;
  char m_cTipo = '4';
  BOOL m_bInvertir = 0;
};
