// The pass that collects the pointers of a scan's memory, as a first search walks the
// regions (its threads and its reads), and the sort of what it kept.
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "pointers/memoria_punteros.h"
#include "search/hilos.h"
#include "search/lecturas.h"
#include "search/recorrido.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr QWORD kTamTrozo = 256 * 1024;
// A thread keeps its pointers in blocks that are filled and never moved: the first of
// kBloque pointers, the next ones of whole huge pages (MapeaBytes), each twice as big as
// the one before up to kBloqueMayor bytes.
constexpr std::size_t kBloque = 4096;
constexpr std::size_t kBloqueMenor = std::size_t{2} << 20;
constexpr std::size_t kBloqueMayor = std::size_t{32} << 20;
constexpr std::size_t kConcesion = 256;  // pointers a thread takes from the budget at once
constexpr std::size_t kFallosAnotados = 16;
constexpr std::size_t kLote = 1024;  // words tested before their pointers are kept

struct Trozo {
  QWORD qwInicio, qwFin;  // pointers starting here
  QWORD qwFinTramo;       // a pointer lies whole before it
  std::size_t nTramo;     // its piece of CMemoriaPunteros::Recorrer
};

QWORD Redondea(QWORD q, QWORD a) { return (q + a - 1) & ~(a - 1); }

// Bytes of a kept pointer.
std::uint64_t BytesDePuntero(const CMemoriaPunteros& m) {
  return m.Compacta() ? sizeof(PunteroCompacto) : sizeof(PunteroRecogido);
}

// Appends n records to a thread's blocks, starting a new block when the last is full.
template <class B, class R>
void AnadeABloques(std::deque<B>& bloques, B*& pBloque, const R* p, std::size_t n) {
  while (n > 0) {
    if (pBloque == nullptr || pBloque->size() == pBloque->capacity()) {
      std::size_t nNuevo = kBloque;
      if (pBloque != nullptr)
        nNuevo =
            std::clamp(pBloque->capacity() * 2, kBloqueMenor / sizeof(R), kBloqueMayor / sizeof(R));
      bloques.emplace_back();
      bloques.back().reserve(nNuevo);
      pBloque = &bloques.back();
    }
    const std::size_t k = std::min(n, pBloque->capacity() - pBloque->size());
    const std::size_t nAntes = pBloque->size();
    pBloque->resize(nAntes + k);  // not initialised (CSinIniciar)
#if defined(__x86_64__)
    // Straight to memory: the block is read only once the pass ended, and its lines need
    // not be fetched first.
    static_assert(sizeof(R) % 8 == 0);
    auto* pDestino = reinterpret_cast<long long*>(pBloque->data() + nAntes);
    const auto* pOrigen = reinterpret_cast<const char*>(p);
    for (std::size_t i = 0; i < k * sizeof(R) / 8; ++i) {
      long long x;
      std::memcpy(&x, pOrigen + 8 * i, 8);
      _mm_stream_si64(pDestino + i, x);
    }
#else
    std::copy(p, p + k, pBloque->data() + nAntes);
#endif
    p += k;
    n -= k;
  }
}

#if defined(__x86_64__)
// Where the cached piece and the writable span stand for 8-byte words in 8-byte steps.
struct Filtro {
  QWORD qwPieza, qwLargo, qwMinimo, qwAmplitud;
  std::uint32_t dwBaseValor;
};

// The compact records of 8-byte aligned words four at a time, from p on (at most nPalabras
// words, dwPalabra the first one's number), while each is a pointer into the cached piece
// or outside writable memory; the batch gets the pointers' records (and up to three more
// written past them). Returns the words done, a multiple of 4; nAnadidos the records.
__attribute__((target("avx2"))) std::size_t LoteAvx2(const BYTE* p, std::size_t nPalabras,
                                                     const Filtro& f, std::uint32_t dwPalabra,
                                                     PunteroCompacto* pLote,
                                                     std::size_t& nAnadidos) {
  // Each record's two halves picked from the four, in order, for each mask of pointers.
  static const auto kOrden = [] {
    std::array<std::array<std::int32_t, 8>, 16> orden{};
    for (int m = 0; m < 16; ++m) {
      int k = 0;
      for (int j = 0; j < 4; ++j)
        if (m & (1 << j)) {
          orden[static_cast<std::size_t>(m)][static_cast<std::size_t>(k++)] = 2 * j;
          orden[static_cast<std::size_t>(m)][static_cast<std::size_t>(k++)] = 2 * j + 1;
        }
    }
    return orden;
  }();
  const __m256i vSigno = _mm256_set1_epi64x(static_cast<long long>(QWORD{1} << 63));
  const __m256i vPieza = _mm256_set1_epi64x(static_cast<long long>(f.qwPieza));
  const __m256i vLargo =
      _mm256_xor_si256(_mm256_set1_epi64x(static_cast<long long>(f.qwLargo)), vSigno);
  const __m256i vMinimo = _mm256_set1_epi64x(static_cast<long long>(f.qwMinimo));
  const __m256i vAmplitud =
      _mm256_xor_si256(_mm256_set1_epi64x(static_cast<long long>(f.qwAmplitud)), vSigno);
  const __m256i vBase = _mm256_set1_epi64x(static_cast<long long>(f.dwBaseValor));
  __m256i vPalabras =
      _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(QWORD{dwPalabra} << 32)),
                       _mm256_set_epi64x(3LL << 32, 2LL << 32, 1LL << 32, 0));
  const __m256i vCuatro = _mm256_set1_epi64x(4LL << 32);
  std::size_t i = 0, n = 0;
  for (; i + 4 <= nPalabras; i += 4) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * i));
    // Unsigned x < y as signed once the top bits are flipped.
    const __m256i enPieza =
        _mm256_cmpgt_epi64(vLargo, _mm256_xor_si256(_mm256_sub_epi64(w, vPieza), vSigno));
    const __m256i enRango =
        _mm256_cmpgt_epi64(vAmplitud, _mm256_xor_si256(_mm256_sub_epi64(w, vMinimo), vSigno));
    if (!_mm256_testz_si256(_mm256_andnot_si256(enPieza, enRango), enRango)) break;
    const int m = _mm256_movemask_pd(_mm256_castsi256_pd(enPieza));
    const __m256i r = _mm256_blend_epi32(_mm256_add_epi32(w, vBase), vPalabras, 0xAA);
    const __m256i vOrden = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kOrden[static_cast<std::size_t>(m)].data()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pLote + n),
                        _mm256_permutevar8x32_epi32(r, vOrden));
    n += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(m)));
    vPalabras = _mm256_add_epi64(vPalabras, vCuatro);
  }
  nAnadidos = n;
  return i;
}
#endif

// One thread's share of the pass.
class CRecolector {
 public:
  CRecolector(CProceso& proceso, const CMemoriaPunteros& memoria, const AjustesPunteros& ajustes,
              std::atomic<std::uint64_t>& qwReservados, std::uint64_t qwPresupuesto,
              std::atomic<bool>& bNoCabe, std::atomic<int>& nParada,
              std::deque<BloquePunteros>& bloques, std::deque<BloqueCompacto>& compactos)
      : m_Proceso(proceso),
        m_Memoria(memoria),
        m_nBytes(ajustes.nBytesPuntero),
        m_qwAlineacion(static_cast<QWORD>(ajustes.Alineacion())),
        m_qwReservados(qwReservados),
        m_qwPresupuesto(qwPresupuesto),
        m_bNoCabe(bNoCabe),
        m_nParada(nParada),
        m_Bloques(bloques),
        m_Compactos(compactos),
        m_bCompacta(memoria.Compacta()) {}

  // Chunk by chunk; false when the pass must stop.
  bool Trozo(const ::Trozo& t) {
    m_nTramo = t.nTramo;
    if (!m_pBuffer) {
      m_pBuffer.reset(new BYTE[kTamTrozo + 8]);
      if (m_bCompacta)
        m_pLoteCompacto.reset(new PunteroCompacto[kLote + 4]);
      else
        m_pLote.reset(new PunteroRecogido[kLote]);
    }
    BYTE* const pBuf = m_pBuffer.get();
    const QWORD qwFinLeido = std::min(t.qwFin + static_cast<QWORD>(m_nBytes) - 1, t.qwFinTramo);
    LeeAnotandoFallos(m_Proceso, t.qwInicio, static_cast<std::size_t>(qwFinLeido - t.qwInicio),
                      pBuf, m_FallosTrozo);
    if (m_FallosTrozo.empty()) {
      Busca(pBuf, t.qwInicio, t.qwInicio, t.qwFin, t.qwFinTramo);
      return true;
    }
    if (m_Proceso.Termino()) {
      m_nParada = static_cast<int>(EstadoPunteros::Terminado);
      return false;
    }
    if (m_Fallos.size() < kFallosAnotados) m_Fallos.push_back(t.qwInicio + m_FallosTrozo[0].first);
    // The words that lie whole between the pages that could not be read, from the bytes
    // read; each word that touches such a page on its own (a read may fail for less than a
    // page).
    const QWORD qwN = static_cast<QWORD>(m_nBytes);
    QWORD qwDesde = t.qwInicio;
    for (const auto& [a, b] : m_FallosTrozo) {
      const QWORD qwFallo = t.qwInicio + a, qwFinFallo = t.qwInicio + b;
      Busca(pBuf, t.qwInicio, qwDesde, std::min(qwFallo, t.qwFin), qwFallo);
      const QWORD qwPrimera = qwFallo - t.qwInicio >= qwN ? qwFallo - qwN + 1 : t.qwInicio;
      for (QWORD q = Redondea(std::max(qwPrimera, qwDesde), m_qwAlineacion);
           q < std::min(qwFinFallo, t.qwFin) && q + qwN <= qwFinLeido; q += m_qwAlineacion) {
        BYTE palabra[8];
        if (m_Proceso.ReadProcessMemory(q, palabra, static_cast<std::size_t>(qwN)))
          Busca(palabra, q, q, q + 1, q + qwN);
      }
      qwDesde = qwFinFallo;
    }
    if (qwDesde < t.qwFin) Busca(pBuf, t.qwInicio, qwDesde, t.qwFin, qwFinLeido);
    return true;
  }

  std::uint64_t Cuenta() const { return m_qwCuenta; }
  const std::vector<QWORD>& Fallos() const { return m_Fallos; }

 private:
  // The words starting in [qwDesde, qwHasta) and ending by qwFinTramo, from bytes read at
  // qwBuf.
  void Busca(const BYTE* pBuf, QWORD qwBuf, QWORD qwDesde, QWORD qwHasta, QWORD qwFinTramo) {
    const QWORD qwN = static_cast<QWORD>(m_nBytes);
    const QWORD a = Redondea(qwDesde, m_qwAlineacion);
    const QWORD qwUltimo = std::min(qwHasta, qwFinTramo >= qwN ? qwFinTramo - qwN + 1 : 0);
    if (m_nBytes == 8) {
      if (m_bCompacta)
        BuscaPalabras<std::uint64_t>(pBuf, qwBuf, a, qwUltimo, m_pLoteCompacto.get());
      else
        BuscaPalabras<std::uint64_t>(pBuf, qwBuf, a, qwUltimo, m_pLote.get());
    } else {
      if (m_bCompacta)
        BuscaPalabras<std::uint32_t>(pBuf, qwBuf, a, qwUltimo, m_pLoteCompacto.get());
      else
        BuscaPalabras<std::uint32_t>(pBuf, qwBuf, a, qwUltimo, m_pLote.get());
    }
  }

  // A record from a value (and its piece's base) and an address (and its word's number).
  static PunteroCompacto Registro(QWORD v, std::uint32_t dwBase, QWORD, std::uint32_t dwPalabra,
                                  PunteroCompacto*) {
    return {static_cast<std::uint32_t>(v) + dwBase, dwPalabra};
  }
  static PunteroRecogido Registro(QWORD v, std::uint32_t, QWORD a, std::uint32_t,
                                  PunteroRecogido*) {
    return {v, a};
  }

  // Most words are no pointers (outside every writable address) or point into the piece the
  // last pointer pointed into: both are told with comparisons kept in registers, and every
  // word's record is written to the batch, which moves on past it only for a pointer (no
  // branch to guess wrong on memory where pointers and numbers mix).
  template <class T, class R>
  void BuscaPalabras(const BYTE* pBuf, QWORD qwBuf, QWORD a, QWORD qwUltimo, R* pLote) {
    if (a >= qwUltimo) return;
    const QWORD qwAl = m_qwAlineacion;
    const QWORD qwMinimo = m_Memoria.Minimo(), qwAmplitud = m_Memoria.Amplitud();
    QWORD qwPieza = 0, qwLargo = 0;
    std::uint32_t dwBaseValor = 0;
    if (m_nUltimo < m_Memoria.Escribibles().size()) {
      qwPieza = m_Memoria.Escribibles()[m_nUltimo].qwInicio;
      qwLargo = m_Memoria.Escribibles()[m_nUltimo].qwFin - qwPieza;
      if (m_bCompacta) dwBaseValor = m_Memoria.BaseValor(m_nUltimo);
    }
    // The word's compact number: one more for each word.
    std::uint32_t dwPalabra = 0;
    if (m_bCompacta)
      dwPalabra = static_cast<std::uint32_t>(a >> m_Memoria.BitsAlineacion()) +
                  m_Memoria.BaseDireccion(m_nTramo);
    const std::size_t nPalabras = static_cast<std::size_t>((qwUltimo - a + qwAl - 1) / qwAl);
    const BYTE* p = pBuf + (a - qwBuf);
#if defined(__x86_64__)
    static const bool bAvx2 = __builtin_cpu_supports("avx2");
    constexpr bool bVector = sizeof(T) == 8 && std::is_same_v<R, PunteroCompacto>;
    const bool bLoteVector = bVector && bAvx2 && qwAl == 8;
#endif
    for (std::size_t i = 0; i < nPalabras;) {
      const std::size_t nFin = std::min(nPalabras, i + kLote);
      std::size_t n = 0;
      // Words left to the plain loop before the vector one goes on.
      std::size_t nEscalares = 0;
      for (; i < nFin; ++i, p += qwAl, a += qwAl, ++dwPalabra) {
#if defined(__x86_64__)
        if constexpr (bVector) {
          if (bLoteVector && nEscalares == 0) {
            std::size_t nAnadidos = 0;
            const std::size_t k =
                LoteAvx2(p, nFin - i, {qwPieza, qwLargo, qwMinimo, qwAmplitud, dwBaseValor},
                         dwPalabra, pLote + n, nAnadidos);
            n += nAnadidos;
            i += k;
            p += 8 * k;
            a += 8 * k;
            dwPalabra += static_cast<std::uint32_t>(k);
            if (i == nFin) break;
            nEscalares = 4;  // the group that stopped it, or the last few words
          }
          --nEscalares;
        }
#endif
        T t;
        std::memcpy(&t, p, sizeof t);
        const QWORD v = t;
        const bool bEnPieza = v - qwPieza < qwLargo;
        pLote[n] = Registro(v, dwBaseValor, a, dwPalabra, pLote);
        n += bEnPieza;
        if (!bEnPieza & (v - qwMinimo < qwAmplitud) && m_Memoria.Escribible(v, m_nUltimo)) {
          qwPieza = m_Memoria.Escribibles()[m_nUltimo].qwInicio;
          qwLargo = m_Memoria.Escribibles()[m_nUltimo].qwFin - qwPieza;
          if (m_bCompacta) dwBaseValor = m_Memoria.BaseValor(m_nUltimo);
          pLote[n++] = Registro(v, dwBaseValor, a, dwPalabra, pLote);
        }
      }
      Guarda(pLote, n);
    }
  }

  // The budget is taken kConcesion pointers at a time, so that a pass is refused exactly
  // when the sum over the threads of their pointers' bytes, rounded up to whole grants,
  // passes it (BytesNecesarios).
  template <class R>
  void Guarda(const R* pLote, std::size_t n) {
    m_qwCuenta += n;
    if (n == 0 || m_bNoCabe.load(std::memory_order_relaxed)) return;
    if (n > m_nConcedidos) {
      const std::size_t nGrants = (n - m_nConcedidos + kConcesion - 1) / kConcesion;
      const std::uint64_t qwBytes = nGrants * kConcesion * sizeof(R);
      if (m_qwReservados.fetch_add(qwBytes) + qwBytes > m_qwPresupuesto) {
        m_bNoCabe = true;
        return;
      }
      m_nConcedidos += nGrants * kConcesion;
    }
    m_nConcedidos -= n;
    if constexpr (std::is_same_v<R, PunteroCompacto>)
      AnadeABloques(m_Compactos, m_pCompacto, pLote, n);
    else
      AnadeABloques(m_Bloques, m_pBloque, pLote, n);
  }

  CProceso& m_Proceso;
  const CMemoriaPunteros& m_Memoria;
  const int m_nBytes;
  const QWORD m_qwAlineacion;
  std::atomic<std::uint64_t>& m_qwReservados;
  const std::uint64_t m_qwPresupuesto;
  std::atomic<bool>& m_bNoCabe;
  std::atomic<int>& m_nParada;
  std::deque<BloquePunteros>& m_Bloques;
  BloquePunteros* m_pBloque = nullptr;
  std::deque<BloqueCompacto>& m_Compactos;
  BloqueCompacto* m_pCompacto = nullptr;
  const bool m_bCompacta;
  std::size_t m_nTramo = 0;
  std::unique_ptr<BYTE[]> m_pBuffer;
  std::unique_ptr<PunteroCompacto[]> m_pLoteCompacto;
  std::unique_ptr<PunteroRecogido[]> m_pLote;
  ::Fallos m_FallosTrozo;
  std::size_t m_nUltimo = SIZE_MAX;
  std::size_t m_nConcedidos = 0;
  std::uint64_t m_qwCuenta = 0;
  std::vector<QWORD> m_Fallos;
};

}  // namespace

ResultadoPasada CPunteros::Recoge(CProceso& proceso, const CMemoriaPunteros& memoria,
                                  const AjustesPunteros& ajustes, int nHilos,
                                  std::uint64_t qwPresupuesto, const std::atomic<bool>* pCancelar,
                                  const ProgresoPunteros& progreso) {
  ResultadoPasada r;
  std::vector<::Trozo> trozos;
  QWORD qwTotal = 0;
  for (std::size_t nTramo = 0; nTramo < memoria.Recorrer().size(); ++nTramo) {
    const TramoMemoria& t = memoria.Recorrer()[nTramo];
    for (QWORD q = t.qwInicio; q < t.qwFin;) {
      const QWORD qwFin = t.qwFin - q > kTamTrozo ? q + kTamTrozo : t.qwFin;
      trozos.push_back({q, qwFin, t.qwFin, nTramo});
      q = qwFin;
    }
    qwTotal += t.qwFin - t.qwInicio;
  }
  nHilos = HilosValidos(nHilos);
  if (trozos.size() < static_cast<std::size_t>(nHilos)) nHilos = 1;
  const std::size_t nHilosU = static_cast<std::size_t>(nHilos);
  std::vector<std::deque<BloquePunteros>> bloques(nHilosU);
  std::vector<std::deque<BloqueCompacto>> compactos(nHilosU);
  m_pMemoria = &memoria;
  std::vector<std::uint64_t> cuentas(nHilosU, 0);
  std::vector<std::vector<QWORD>> fallos(nHilosU);
  std::atomic<std::uint64_t> qwReservados{0};
  std::atomic<bool> bNoCabe{false};
  std::atomic<int> nParada{static_cast<int>(EstadoPunteros::Completa)};
  std::atomic<std::uint64_t> qwHechos{0};
  EnHilos(nHilos, [&](int t) {
    const std::size_t tu = static_cast<std::size_t>(t);
    CRecolector recolector(proceso, memoria, ajustes, qwReservados, qwPresupuesto, bNoCabe, nParada,
                           bloques[tu], compactos[tu]);
    const std::size_t i0 = trozos.size() * tu / nHilosU;
    const std::size_t i1 = trozos.size() * (tu + 1) / nHilosU;
    try {
      for (std::size_t i = i0; i < i1; ++i) {
        if (nParada.load(std::memory_order_relaxed) != static_cast<int>(EstadoPunteros::Completa))
          break;
        if (pCancelar && pCancelar->load(std::memory_order_relaxed)) {
          nParada = static_cast<int>(EstadoPunteros::Cancelada);
          break;
        }
        if (!recolector.Trozo(trozos[i])) break;
        const std::uint64_t qwAhora = qwHechos += trozos[i].qwFin - trozos[i].qwInicio;
        if (t == 0 && progreso)
          progreso({0,
                    static_cast<int>(static_cast<double>(qwAhora) * 70.0 /
                                     static_cast<double>(std::max<QWORD>(qwTotal, 1))),
                    recolector.Cuenta()});
      }
    } catch (const std::bad_alloc&) {
      int nCompleta = static_cast<int>(EstadoPunteros::Completa);
      nParada.compare_exchange_strong(nCompleta, static_cast<int>(EstadoPunteros::SinMemoria));
    }
#if defined(__x86_64__)
    _mm_sfence();  // the blocks' stores are seen by the threads that read them next
#endif
    cuentas[tu] = recolector.Cuenta();
    fallos[tu] = recolector.Fallos();
  });
  m_Partes.clear();
  m_Compactos.clear();
  for (auto& b : bloques)
    for (auto& v : b) m_Partes.push_back(std::move(v));
  for (auto& b : compactos)
    for (auto& v : b) m_Compactos.push_back(std::move(v));
  bloques.clear();
  compactos.clear();
  for (std::uint64_t c : cuentas) {
    r.qwPunteros += c;
    r.qwBytes += (c + kConcesion - 1) / kConcesion * kConcesion * BytesDePuntero(memoria);
  }
  const EstadoPunteros eParada = static_cast<EstadoPunteros>(nParada.load());
  if (eParada != EstadoPunteros::Completa) {
    m_Partes.clear();
    m_Compactos.clear();
    r.eEstado = eParada;
    return r;
  }
  if (bNoCabe) {
    m_Partes.clear();
    m_Compactos.clear();
    r.eEstado = EstadoPunteros::NoCabe;
    return r;
  }
  // A chunk that could not be read: memory unmapped since the walk, or pages that never
  // could be read (guard pages, pages the kernel refuses).
  for (const auto& f : fallos)
    for (QWORD q : f) {
      MEMORY_BASIC_INFORMATION64 info;
      if (proceso.VirtualQueryEx64(q, &info) != sizeof info || (info.State & MEM_FREE) ||
          (info.Protect & PAGE_NOACCESS)) {
        if (proceso.Termino()) {
          m_Partes.clear();
          m_Compactos.clear();
          r.eEstado = EstadoPunteros::Terminado;
          return r;
        }
        r.eEstado = EstadoPunteros::Desmapeada;
      }
    }
  return r;
}

namespace {

// Sorts v by clave(x), keeping the order of equal keys: a digit at a time from the least
// significant, through aux (left holding v's old bytes). Rounds come in pairs, so the
// result is back in v. Small blocks, or with no room in aux, are sorted in place by menor
// (the key, then the address).
template <class T, class A, class F, class M>
void OrdenaPorDigitos(std::vector<T, A>& v, std::vector<T, A>& aux, F clave, M menor) {
  if (v.size() < 2048 || aux.capacity() < v.size()) {
    std::sort(v.begin(), v.end(), menor);
    return;
  }
  std::uint64_t qwBits = 0;
  for (const T& x : v) qwBits |= clave(x);
  int nBits = 0;
  while (nBits < 64 && qwBits >> nBits != 0) ++nBits;
  if (nBits == 0) return;
  int nRondas = (nBits + 10) / 11;
  if (nRondas % 2 != 0) ++nRondas;
  const int nAncho = (nBits + nRondas - 1) / nRondas;
  const std::size_t nCubos = std::size_t{1} << nAncho;
  const std::uint64_t qwMascara = nCubos - 1;
  aux.resize(v.size());
  std::vector<std::size_t> cuentas(nCubos * static_cast<std::size_t>(nRondas), 0);
  for (const T& x : v) {
    const std::uint64_t k = clave(x);
    for (int r = 0; r < nRondas; ++r)
      ++cuentas[static_cast<std::size_t>(r) * nCubos + ((k >> (r * nAncho)) & qwMascara)];
  }
  T* pDe = v.data();
  T* pA = aux.data();
  for (int r = 0; r < nRondas; ++r) {
    std::size_t* c = &cuentas[static_cast<std::size_t>(r) * nCubos];
    std::size_t nSuma = 0;
    for (std::size_t i = 0; i < nCubos; ++i) nSuma += std::exchange(c[i], nSuma);
    for (std::size_t i = 0; i < v.size(); ++i)
      pA[c[(clave(pDe[i]) >> (r * nAncho)) & qwMascara]++] = pDe[i];
    std::swap(pDe, pA);
  }
}

}  // namespace

void CPunteros::Ordena(int nHilos, std::uint64_t qwLibres) {
  // A block holds one thread's pointers in the order of their addresses, so an order by
  // value that keeps equal values as they came is the order by value, then address.
  const QWORD qwMinimo = m_pMemoria ? m_pMemoria->Minimo() : 0;
  nHilos = HilosValidos(nHilos);
  const std::size_t n = static_cast<std::size_t>(nHilos);
  // One scratch block per thread, as big as its biggest block, when the budget has room.
  std::vector<std::size_t> mayores(n * 2, 0);
  std::uint64_t qwAux = 0;
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t i = t; i < m_Compactos.size(); i += n)
      mayores[2 * t] = std::max(mayores[2 * t], m_Compactos[i].size());
    for (std::size_t i = t; i < m_Partes.size(); i += n)
      mayores[2 * t + 1] = std::max(mayores[2 * t + 1], m_Partes[i].size());
    qwAux +=
        mayores[2 * t] * sizeof(PunteroCompacto) + mayores[2 * t + 1] * sizeof(PunteroRecogido);
  }
  const bool bAux = qwAux <= qwLibres;
  EnHilos(nHilos, [&](int t) {
    const std::size_t tu = static_cast<std::size_t>(t);
    BloqueCompacto auxCompacto;
    BloquePunteros aux;
    try {
      if (bAux) {
        auxCompacto.reserve(mayores[2 * tu]);
        aux.reserve(mayores[2 * tu + 1]);
      }
    } catch (const std::bad_alloc&) {
      // Sorted in place instead.
    }
    for (std::size_t i = tu; i < m_Compactos.size(); i += n)
      OrdenaPorDigitos(
          m_Compactos[i], auxCompacto,
          [](const PunteroCompacto& p) { return std::uint64_t{p.nValor}; },
          [](const PunteroCompacto& a, const PunteroCompacto& b) {
            return a.nValor != b.nValor ? a.nValor < b.nValor : a.nDireccion < b.nDireccion;
          });
    for (std::size_t i = tu; i < m_Partes.size(); i += n)
      OrdenaPorDigitos(
          m_Partes[i], aux, [qwMinimo](const PunteroRecogido& p) { return p.qwValor - qwMinimo; },
          [](const PunteroRecogido& a, const PunteroRecogido& b) {
            return a.qwValor != b.qwValor ? a.qwValor < b.qwValor : a.qwDireccion < b.qwDireccion;
          });
  });
}
