#include "search/busqueda.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "model/texto.h"
#include "model/valor.h"
#include "process/tramos.h"
#include "search/patron.h"

namespace {

constexpr std::size_t kTamBuffer = 65536;     // a chunk is kTamBuffer - n + 1 bytes
constexpr std::size_t kTrozosPorLectura = 4;  // chunks read at once while reads succeed

// Runs f(0) .. f(nHilos - 1), f(0) on this thread; where no thread can be started, the
// remaining parts run here one after another.
template <class F>
void EnHilos(int nHilos, F f) {
  std::vector<std::thread> hilos;
  int t = 1;
  try {
    for (; t < nHilos; ++t) hilos.emplace_back(f, t);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  f(0);
  for (auto& h : hilos) h.join();
  for (; t < nHilos; ++t) f(t);
}

int HilosValidos(int nHilos) { return std::clamp(nHilos, 1, 16); }

// A first search starts from an empty store of its type and byte order.
void Empieza(CEncontradas& encontradas, char cTipo, BOOL bInvertir) {
  encontradas.BorraTodas();
  encontradas.m_cTipo = cTipo;
  encontradas.m_bInvertir = bInvertir;
}

// ---------------------------------------------------------------------------------------
// First search

struct Region {
  std::uint64_t qwInicio;
  std::uint64_t qwTamano;
  bool bEscanea;
  int nProgreso;
  std::uint64_t qwTrozo0, qwTrozo1;  // global chunk numbers [0, 1) of this region
  int nDueno;                        // thread that reports it
};

struct ParteHilo {
  CEncontradas encontradas;
  std::vector<std::pair<std::size_t, std::size_t>> avisos;  // region, count after it
  bool bCompleta = true;
  std::uint64_t qwParada = 0;
  std::uint64_t qwInicio = 0;  // address of the first chunk of the part
};

class CBuscador {
 public:
  CBuscador(CProceso& proceso, const BYTE* pPatron, int n, std::vector<Region>& regiones,
            std::atomic<bool>& bParar)
      : m_Proceso(proceso),
        m_pPatron(pPatron),
        m_n(n),
        m_nTrozo(kTamBuffer - n + 1),
        m_Regiones(regiones),
        m_bParar(bParar) {}

  // Scans global chunks [qwDesde, qwHasta) into parte; t's regions are reported.
  // Memory running out (also inside the process services) stops the scan where it was.
  void Ejecuta(int t, std::uint64_t qwDesde, std::uint64_t qwHasta, ParteHilo& parte,
               const ProgresoPrimera* pProgreso) {
    for (const Region& reg : m_Regiones)
      if (reg.qwTrozo0 <= qwDesde && qwDesde < reg.qwTrozo1)
        m_qwHecho = reg.qwInicio + (qwDesde - reg.qwTrozo0) * m_nTrozo;
    parte.qwInicio = m_qwHecho;
    try {
      EjecutaPartes(t, qwDesde, qwHasta, parte, pProgreso);
    } catch (const std::bad_alloc&) {
      Para(parte, m_qwHecho);
    }
  }

 private:
  void EjecutaPartes(int t, std::uint64_t qwDesde, std::uint64_t qwHasta, ParteHilo& parte,
                     const ProgresoPrimera* pProgreso) {
    const std::size_t nBuffer = m_n - 1 + kTrozosPorLectura * m_nTrozo + kHolguraPatron + 8;
    m_Buffer.reset(new (std::nothrow) BYTE[nBuffer]);
    CEscritor salida(parte.encontradas);
    for (std::size_t r = 0; r < m_Regiones.size(); ++r) {
      const Region& reg = m_Regiones[r];
      if (reg.bEscanea) {
        const std::uint64_t g0 = std::max(reg.qwTrozo0, qwDesde);
        const std::uint64_t g1 = std::min(reg.qwTrozo1, qwHasta);
        if (g0 < g1) {
          m_qwHecho = reg.qwInicio + (g0 - reg.qwTrozo0) * m_nTrozo;
          if (!EscaneaRegion(reg, g0 - reg.qwTrozo0, g1 - reg.qwTrozo0, salida, parte)) return;
          m_qwHecho =
              std::min(reg.qwInicio + (g1 - reg.qwTrozo0) * m_nTrozo, reg.qwInicio + reg.qwTamano);
        }
      }
      if (reg.nDueno == t) {
        salida.Cierra();
        const std::size_t nCuenta = parte.encontradas.GetCuenta();
        parte.avisos.emplace_back(r, nCuenta);
        if (pProgreso && *pProgreso) (*pProgreso)(reg.nProgreso, nCuenta);
      }
    }
  }

  bool Para(ParteHilo& parte, std::uint64_t qwDireccion) {
    parte.bCompleta = false;
    parte.qwParada = qwDireccion;
    m_bParar = true;
    return false;
  }

  // Chunks [j0, j1) of one region. False when the scan stopped.
  bool EscaneaRegion(const Region& reg, std::uint64_t j0, std::uint64_t j1, CEscritor& salida,
                     ParteHilo& parte) {
    const std::size_t nArrastre = static_cast<std::size_t>(m_n - 1);
    BYTE* const pBuf = m_Buffer.get();
    const std::uint64_t qwFinRegion = reg.qwInicio + reg.qwTamano;
    if (!pBuf) return Para(parte, reg.qwInicio + j0 * m_nTrozo);
    bool bArrastre = false;  // the first n - 1 bytes of the buffer came from this region
    if (j0 > 0) {
      // Starting mid-region: the chunk before decides what carries over.
      const std::uint64_t qw = reg.qwInicio + (j0 - 1) * m_nTrozo;
      bArrastre = m_Proceso.ReadProcessMemory(static_cast<DWORD>(qw), pBuf + nArrastre, m_nTrozo);
      if (bArrastre) std::memmove(pBuf, pBuf + m_nTrozo, nArrastre);
    }
    for (std::uint64_t j = j0; j < j1;) {
      const std::uint64_t qw = reg.qwInicio + j * m_nTrozo;
      m_qwHecho = bArrastre ? qw - nArrastre : qw;
      if (m_bParar.load(std::memory_order_relaxed)) return Para(parte, m_qwHecho);
      const std::uint64_t nTrozos = std::min<std::uint64_t>(kTrozosPorLectura, j1 - j);
      const std::size_t nLeer =
          static_cast<std::size_t>(std::min(nTrozos * m_nTrozo, qwFinRegion - qw));
      if (nTrozos > 1 &&
          m_Proceso.ReadProcessMemory(static_cast<DWORD>(qw), pBuf + nArrastre, nLeer)) {
        if (!Compara(qw, nLeer, bArrastre, salida, parte)) return false;
        bArrastre = true;
      } else {
        // One chunk at a time, as the chunks are defined.
        for (std::uint64_t k = 0; k < nTrozos; ++k) {
          const std::uint64_t q = qw + k * m_nTrozo;
          const std::size_t nTrozo =
              static_cast<std::size_t>(std::min<std::uint64_t>(m_nTrozo, qwFinRegion - q));
          m_qwHecho = bArrastre ? q - nArrastre : q;
          if (m_Proceso.ReadProcessMemory(static_cast<DWORD>(q), pBuf + nArrastre, nTrozo)) {
            if (!Compara(q, nTrozo, bArrastre, salida, parte)) return false;
            bArrastre = true;
          } else {
            bArrastre = false;
          }
        }
      }
      j += nTrozos;
    }
    return true;
  }

  // The buffer holds n - 1 carried bytes then nLeidos bytes read at qw.
  bool Compara(std::uint64_t qw, std::size_t nLeidos, bool bArrastre, CEscritor& salida,
               ParteHilo& parte) {
    const std::size_t nArrastre = static_cast<std::size_t>(m_n - 1);
    BYTE* const pBuf = m_Buffer.get();
    const std::size_t iIni = bArrastre ? 0 : nArrastre;
    const std::uint64_t qwBase = qw - nArrastre;
    if (iIni < nLeidos) {
      const std::size_t r = BuscaPatron(pBuf, iIni, nLeidos, m_pPatron, m_n, qwBase, salida);
      if (r != nLeidos) return Para(parte, qwBase + r);
    }
    if (nArrastre) std::memmove(pBuf, pBuf + nLeidos, nArrastre);
    return true;
  }

  CProceso& m_Proceso;
  const BYTE* m_pPatron;
  int m_n;
  std::size_t m_nTrozo;
  std::vector<Region>& m_Regiones;
  std::atomic<bool>& m_bParar;
  std::unique_ptr<BYTE[]> m_Buffer;
  std::uint64_t m_qwHecho = 0;  // every candidate below it is stored
};

// ---------------------------------------------------------------------------------------
// Next search

constexpr std::size_t kMaxTramo = 256 << 10;   // bytes of one read covering candidates
constexpr std::uint64_t kHueco = 2048;         // largest gap read through
constexpr std::size_t kBytesLote = 512 << 10;  // bytes read per batch
constexpr std::size_t kTramosLote = 1024;      // reads per batch
constexpr std::size_t kMinPorHilo = 4096;      // fewer candidates: no helper threads

struct Tramo {
  std::size_t i0, i1;  // candidates [i0, i1) of the block
  std::uint64_t qwInicio;
  std::size_t nBytes;
  std::size_t nDesplazamiento;  // where in the buffer
  bool bOk;
};

// Survivors of candidates [i0, i1) of one block, written from i0 on.
struct Tarea {
  std::size_t nBloque, i0, i1;
  std::size_t nQuedan = 0;
  std::size_t nSinComprobar = 0;  // of nQuedan, the last ones, not checked (memory ran out)
};

struct Comun {
  CProceso& proceso;
  std::uint64_t qwPatron, qwMascara;
  std::size_t n;
  std::mutex lotes;  // LeeVarios is not called on two threads at once
  std::atomic<std::size_t> nHechos{0}, nQuedan{0};
};

// Reads of n bytes at single addresses, in batches through LeeVarios (which runs on one
// thread at a time: under lotes). Each read lands in 8 bytes zeroed first.
class CSueltas {
 public:
  static constexpr std::size_t kLote = 1024;

  // Throws std::bad_alloc.
  CSueltas(CProceso& proceso, std::mutex& lotes, std::size_t n)
      : m_Proceso(proceso), m_Lotes(lotes), m_n(n), m_Leidos(kLote) {
    m_Solicitudes.reserve(kLote);
  }

  // Adds the read of dw; true when the batch is full (Lee then).
  bool Anade(DWORD dw) {
    const std::size_t k = m_Solicitudes.size();
    m_Leidos[k] = 0;
    m_Solicitudes.push_back({dw, &m_Leidos[k], m_n, false});
    return m_Solicitudes.size() == kLote;
  }

  // Reads the batch, then f(k, dw, pBytes) for each in order (pBytes null when it could
  // not be read, else 8 bytes); empties it.
  template <class F>
  void Lee(F f) {
    if (m_Solicitudes.empty()) return;
    {
      std::lock_guard<std::mutex> cerrojo(m_Lotes);
      m_Proceso.LeeVarios(m_Solicitudes.data(), m_Solicitudes.size());
    }
    for (std::size_t k = 0; k < m_Solicitudes.size(); ++k)
      f(k, m_Solicitudes[k].dwDireccion,
        m_Solicitudes[k].bOk ? reinterpret_cast<const BYTE*>(&m_Leidos[k]) : nullptr);
    m_Solicitudes.clear();
  }

 private:
  CProceso& m_Proceso;
  std::mutex& m_Lotes;
  const std::size_t m_n;
  std::vector<std::uint64_t> m_Leidos;
  std::vector<SolicitudLectura> m_Solicitudes;
};

// End of the run of candidates from i that one read covers: each at most kHueco bytes
// after the one before, none beyond qwLimite. Time in proportion to the run found, in any
// order of addresses.
std::size_t FinDeTramo(const DWORD* p, std::size_t i, std::size_t iFin, std::uint64_t qwLimite) {
  // Fast way for dense runs: the bound by binary search, then the gaps 64 at a time (a
  // 64-bit difference also catches a smaller address, and none wraps past 4 GiB).
  const std::size_t h = static_cast<std::size_t>(
      std::upper_bound(p + i + 1, p + std::min(iFin, i + kMaxTramo), qwLimite,
                       [](std::uint64_t q, DWORD dw) { return q < dw; }) -
      p);
  std::size_t c = i + 1;
  for (; c < h; c += 64) {
    DWORD dwMal = 0;
    for (std::size_t j = c; j < std::min(h, c + 64); ++j)
      dwMal |= (std::uint64_t{p[j]} - p[j - 1] > kHueco);
    if (dwMal) break;
  }
  if (h > i + 1 && c >= h && p[h - 1] <= qwLimite) return h;
  std::size_t j = i + 1;
  while (j < iFin && std::uint64_t{p[j]} - p[j - 1] <= kHueco && p[j] <= qwLimite) ++j;
  return j;
}

// End of the run of candidates from i that one read covers, for addresses in ascending
// order: all up to qwLimite when they are kHueco bytes apart or closer on average,
// else as FinDeTramo.
std::size_t FinDeTramoAscendente(const DWORD* p, std::size_t i, std::size_t iFin,
                                 std::uint64_t qwLimite) {
  const DWORD* pFin = p + std::min(iFin, i + kMaxTramo);
  const std::size_t h =
      static_cast<std::size_t>(std::upper_bound(p + i + 1, pFin, qwLimite,
                                                [](std::uint64_t q, DWORD dw) { return q < dw; }) -
                               p);
  if (h > i + 1 && p[h - 1] <= qwLimite && p[h - 1] > p[i] &&
      std::uint64_t{p[h - 1]} - p[i] <= (h - 1 - i) * kHueco)
    return h;
  return FinDeTramo(p, i, iFin, qwLimite);
}

class CFiltro {
 public:
  explicit CFiltro(Comun& c) : m_C(c) {}

  bool Prepara() {
    m_Buffer.reset(new (std::nothrow) BYTE[kBytesLote + kMaxTramo + 16]);
    try {
      m_Tramos.reserve(kTramosLote);
      m_Solicitudes.reserve(kTramosLote);
      m_Sueltas = std::make_unique<CSueltas>(m_C.proceso, m_C.lotes, m_C.n);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return m_Buffer != nullptr;
  }

  // False when memory ran out (also inside the process services): the candidates not
  // checked then are kept behind the survivors.
  bool Filtra(CEncontradas& e, Tarea& tarea, int t, const ProgresoSiguiente* pProgreso) {
    DWORD* const p = e.GetBloque(tarea.nBloque);
    m_bAscendente = e.EsAscendente();
    std::size_t w = tarea.i0;
    m_iHecho = tarea.i0;
    try {
      Filtra(p, tarea, w, t, pProgreso);
      return true;
    } catch (const std::bad_alloc&) {
      if (w != m_iHecho) std::memmove(p + w, p + m_iHecho, (tarea.i1 - m_iHecho) * sizeof(DWORD));
      tarea.nQuedan = w - tarea.i0 + (tarea.i1 - m_iHecho);
      tarea.nSinComprobar = tarea.i1 - m_iHecho;
      return false;
    }
  }

 private:
  void Filtra(DWORD* p, Tarea& tarea, std::size_t& w, int t, const ProgresoSiguiente* pProgreso) {
    std::size_t i = tarea.i0;
    while (i < tarea.i1) {
      // Gather reads that cover runs of nearby candidates.
      m_Tramos.clear();
      std::size_t nBytes = 0;
      const std::size_t iLote = i;
      while (i < tarea.i1 && m_Tramos.size() < kTramosLote) {
        const std::uint64_t qwInicio = p[i];
        const std::uint64_t qwLimite = qwInicio + kMaxTramo - m_C.n;
        const std::size_t j = m_bAscendente ? FinDeTramoAscendente(p, i, tarea.i1, qwLimite)
                                            : FinDeTramo(p, i, tarea.i1, qwLimite);
        const std::size_t nTramo = static_cast<std::size_t>(p[j - 1] + m_C.n - qwInicio);
        if (nBytes + nTramo > kBytesLote && !m_Tramos.empty()) break;
        m_Tramos.push_back({i, j, qwInicio, nTramo, nBytes, false});
        nBytes += nTramo;
        i = j;
      }
      Lee();
      for (const Tramo& tr : m_Tramos) {
        if (tr.bOk)
          Compara(p, tr.i0, tr.i1, m_Buffer.get() + tr.nDesplazamiento,
                  static_cast<DWORD>(tr.qwInicio), tr.nBytes, w);
        else if (tr.i1 - tr.i0 > 1)
          PorPartes(p, tr, w);
        m_iHecho = tr.i1;
      }
      m_C.nHechos += i - iLote;
      const std::size_t nAntes = tarea.nQuedan;
      tarea.nQuedan = w - tarea.i0;
      m_C.nQuedan += tarea.nQuedan - nAntes;
      if (t == 0 && pProgreso && *pProgreso) (*pProgreso)(m_C.nHechos.load(), m_C.nQuedan.load());
    }
  }

  // Candidates [k0, k1), read as nBytes at dwInicio into pDatos, are checked; those kept are
  // written from w on. An address outside the bytes read is never looked up beyond them.
  void Compara(DWORD* p, std::size_t k0, std::size_t k1, const BYTE* pDatos, DWORD dwInicio,
               std::size_t nBytes, std::size_t& w) const {
    const std::uint64_t qwPatron = m_C.qwPatron, qwMascara = m_C.qwMascara;
    const DWORD dwUltimo = static_cast<DWORD>(nBytes - m_C.n);
    std::size_t k = k0;
    if (w == k) {
      // Nothing dropped yet: the ones kept stay where they are, unwritten.
      for (; k < k1; ++k) {
        __builtin_prefetch(p + k + 256);  // the hardware alone falls behind here
        std::uint64_t v;
        std::memcpy(&v, pDatos + std::min(p[k] - dwInicio, dwUltimo), sizeof v);
        if ((v ^ qwPatron) & qwMascara) break;
      }
      w = k;
    }
    // Branch-free: every candidate is written, and kept by moving on.
    for (; k < k1; ++k) {
      __builtin_prefetch(p + k + 256);
      const DWORD dw = p[k];
      std::uint64_t v;
      std::memcpy(&v, pDatos + std::min(dw - dwInicio, dwUltimo), sizeof v);
      p[w] = dw;
      w += ((v ^ qwPatron) & qwMascara) == 0;
    }
  }

  // A read covering several candidates failed: reads that skip every gap wider than
  // kHueco, and candidates one by one where those fail too.
  void PorPartes(DWORD* p, const Tramo& tr, std::size_t& w) {
    for (std::size_t i = tr.i0; i < tr.i1;) {
      const std::size_t j = FinDeTramo(p, i, tr.i1, tr.qwInicio + tr.nBytes - m_C.n);
      const std::uint64_t qwInicio = p[i];
      const std::size_t nTramo = static_cast<std::size_t>(p[j - 1] + m_C.n - qwInicio);
      BYTE* pDatos = m_Buffer.get() + tr.nDesplazamiento + (qwInicio - tr.qwInicio);
      if (j - i > 1 && (i > tr.i0 || j < tr.i1) &&
          m_C.proceso.ReadProcessMemory(static_cast<DWORD>(qwInicio), pDatos, nTramo))
        Compara(p, i, j, pDatos, static_cast<DWORD>(qwInicio), nTramo, w);
      else
        UnoAUno(p, {i, j, qwInicio, nTramo, 0, false}, w);
      m_iHecho = j;
      i = j;
    }
  }

  bool Igual(const BYTE* pDatos) const {
    std::uint64_t v;
    std::memcpy(&v, pDatos, sizeof v);
    return ((v ^ m_C.qwPatron) & m_C.qwMascara) == 0;
  }

  // Reads with several candidates go straight to the target (they may run on several
  // threads); single ones go together in one batch.
  void Lee() {
    m_Solicitudes.clear();
    for (Tramo& tr : m_Tramos) {
      BYTE* pDestino = m_Buffer.get() + tr.nDesplazamiento;
      if (tr.i1 - tr.i0 > 1)
        tr.bOk =
            m_C.proceso.ReadProcessMemory(static_cast<DWORD>(tr.qwInicio), pDestino, tr.nBytes);
      else
        m_Solicitudes.push_back({static_cast<DWORD>(tr.qwInicio), pDestino, tr.nBytes, false});
    }
    if (m_Solicitudes.empty()) return;
    {
      std::lock_guard<std::mutex> cerrojo(m_C.lotes);
      m_C.proceso.LeeVarios(m_Solicitudes.data(), m_Solicitudes.size());
    }
    std::size_t s = 0;
    for (Tramo& tr : m_Tramos)
      if (tr.i1 - tr.i0 == 1) tr.bOk = m_Solicitudes[s++].bOk;
  }

  // A read covering several candidates failed: each one on its own.
  void UnoAUno(DWORD* p, const Tramo& tr, std::size_t& w) {
    for (std::size_t k0 = tr.i0; k0 < tr.i1; k0 += CSueltas::kLote) {
      const std::size_t k1 = std::min(tr.i1, k0 + CSueltas::kLote);
      for (std::size_t k = k0; k < k1; ++k) m_Sueltas->Anade(p[k]);
      m_Sueltas->Lee([&](std::size_t, DWORD dw, const BYTE* pLeido) {
        if (pLeido && Igual(pLeido)) p[w++] = dw;
      });
      m_iHecho = k1;
    }
  }

  Comun& m_C;
  std::unique_ptr<BYTE[]> m_Buffer;
  std::unique_ptr<CSueltas> m_Sueltas;  // candidates read on their own
  std::vector<Tramo> m_Tramos;
  std::vector<SolicitudLectura> m_Solicitudes;
  std::size_t m_iHecho = 0;  // first candidate of the task not checked yet
  bool m_bAscendente = false;
};

}  // namespace

RangoBusqueda RangoDeModo(int nModoBusqueda, const std::string& strProceso) {
  constexpr RangoBusqueda kWin32{0x00400000, 0x7FFFFFFF};
  constexpr RangoBusqueda kMsDos{0x80000000, 0xBFFFFFFF};
  switch (nModoBusqueda) {
    case 1:
      return kWin32;
    case 2:
      return kMsDos;
    case 3:
      return {0x00000000, 0xFFFFFFFF};
    default:
      return strProceso == "WINOLDAP" ? kMsDos : kWin32;
  }
}

std::size_t PresupuestoPorDefecto() {
  const long nPaginas = ::sysconf(_SC_PHYS_PAGES);
  const long nPagina = ::sysconf(_SC_PAGESIZE);
  if (nPaginas <= 0 || nPagina <= 0) return std::size_t{1} << 30;
  return static_cast<std::size_t>(nPaginas) / 2 * static_cast<std::size_t>(nPagina);
}

ResultadoBusqueda PrimeraBusqueda(CProceso& proceso, const ParametrosPrimera& parametros,
                                  CEncontradas& encontradas, const ProgresoPrimera& progreso) {
  Empieza(encontradas, parametros.cTipo, parametros.bInvertir);
  ResultadoBusqueda resultado;
  const int n = parametros.nTamano;
  if (n < 1 || n > 8 || !parametros.pValor) return resultado;

  BYTE patron[8] = {};
  std::memcpy(patron, parametros.pValor, static_cast<std::size_t>(n));
  if (parametros.bInvertir) InvierteBytes(patron, n);
  std::memcpy(&encontradas.m_qwPrevio, patron, sizeof patron);

  // The walk: every region from the first address while its start is not above the last
  // start address. 64-bit arithmetic, so the walk ends at 4 GiB.
  const std::uint64_t nTrozo = kTamBuffer - static_cast<std::size_t>(n) + 1;
  std::vector<Region> regiones;
  std::vector<std::uint64_t> cortes;
  std::vector<ParteHilo> partes;
  int nHilos = 1;
  try {
    std::uint64_t qwTrozos = 0;
    for (std::uint64_t qw = parametros.rango.dwPrimera; qw <= parametros.rango.dwUltimoInicio;) {
      MEMORY_BASIC_INFORMATION info;
      if (proceso.VirtualQueryEx(static_cast<DWORD>(qw), &info) != sizeof info) break;
      // The region runs from here to its end (a first address inside a mapping starts
      // the scan there).
      const std::uint64_t qwFin =
          std::min<std::uint64_t>(std::uint64_t{info.BaseAddress} + info.RegionSize, FIN_VISTA);
      if (qwFin <= qw) break;
      Region r;
      r.qwInicio = qw;
      r.qwTamano = qwFin - qw;
      r.bEscanea = !(info.State & MEM_FREE) && !(info.Protect & PAGE_NOACCESS);
      r.nProgreso = static_cast<int>(static_cast<double>(qw) * 100.0 / 4294967296.0);
      r.qwTrozo0 = qwTrozos;
      if (r.bEscanea) qwTrozos += (r.qwTamano + nTrozo - 1) / nTrozo;
      r.qwTrozo1 = qwTrozos;
      regiones.push_back(r);
      qw = qwFin;
    }

    // Equal shares of chunks; each region is reported by the thread that ends it.
    nHilos = HilosValidos(parametros.nHilos);
    if (qwTrozos < static_cast<std::uint64_t>(nHilos)) nHilos = 1;
    cortes.resize(static_cast<std::size_t>(nHilos) + 1);
    for (int t = 0; t <= nHilos; ++t)
      cortes[static_cast<std::size_t>(t)] =
          qwTrozos * static_cast<std::uint64_t>(t) / static_cast<std::uint64_t>(nHilos);
    auto HiloDe = [&](std::uint64_t qwTrozo) {
      int t = 0;
      while (t + 1 < nHilos && cortes[static_cast<std::size_t>(t) + 1] <= qwTrozo) ++t;
      return t;
    };
    for (Region& r : regiones) {
      const bool bTieneTrozos = r.qwTrozo1 > r.qwTrozo0;
      r.nDueno =
          bTieneTrozos ? HiloDe(r.qwTrozo1 - 1) : (r.qwTrozo0 > 0 ? HiloDe(r.qwTrozo0 - 1) : 0);
    }

    partes.resize(static_cast<std::size_t>(nHilos));
  } catch (const std::bad_alloc&) {
    // Nothing was scanned yet.
    resultado.eEstado = EstadoBusqueda::SinMemoria;
    resultado.dwParada = parametros.rango.dwPrimera;
    return resultado;
  }

  std::atomic<std::size_t> presupuesto{
      std::min(parametros.nPresupuesto, std::size_t{INT_MAX} * sizeof(DWORD))};
  for (ParteHilo& parte : partes) {
    parte.encontradas.SetPresupuesto(&presupuesto);
    parte.encontradas.SetSeries(true);
  }
  std::atomic<bool> bParar{false};
  EnHilos(nHilos, [&](int t) {
    CBuscador buscador(proceso, patron, n, regiones, bParar);
    const std::size_t i = static_cast<std::size_t>(t);
    buscador.Ejecuta(t, cortes[i], cortes[i + 1], partes[i], t == 0 ? &progreso : nullptr);
    partes[i].encontradas.ComprimeUltimo();
  });

  // Join in address order up to the first part that did not finish; the rest is dropped,
  // so what is kept is every candidate below the stopping point.
  std::size_t nPrevios = partes[0].encontradas.GetCuenta();
  bool bSeguir = partes[0].bCompleta;
  for (std::size_t t = 1; t < partes.size() && bSeguir; ++t) {
    for (const auto& [r, nCuenta] : partes[t].avisos)
      if (progreso) progreso(regiones[r].nProgreso, nPrevios + nCuenta);
    nPrevios += partes[t].encontradas.GetCuenta();
    bSeguir = partes[t].bCompleta;
  }
  for (std::size_t t = 0; t < partes.size(); ++t) {
    partes[t].encontradas.SetPresupuesto(nullptr);
    if (!encontradas.Concatena(std::move(partes[t].encontradas))) {
      resultado.eEstado = EstadoBusqueda::SinMemoria;
      resultado.dwParada = static_cast<DWORD>(partes[t].qwInicio);
      break;
    }
    if (!partes[t].bCompleta) {
      resultado.eEstado = EstadoBusqueda::SinMemoria;
      resultado.dwParada = static_cast<DWORD>(partes[t].qwParada);
      break;
    }
  }
  resultado.nCandidatos = encontradas.GetCuenta();
  return resultado;
}

namespace {

// Keeps the array candidates whose n bytes in memory equal qwPatron (memory order), in
// place, as SiguienteBusqueda describes.
ResultadoBusqueda FiltraEnSitio(CProceso& proceso, std::uint64_t qwPatron, int n, int nHilosPedidos,
                                CEncontradas& encontradas, const ProgresoSiguiente& progreso) {
  ResultadoBusqueda resultado;
  Comun comun{proceso, qwPatron, 0, static_cast<std::size_t>(n), {}, {}, {}};
  comun.qwMascara = MascaraBytes(n);
  // Arrays only, filtered in place: equal shares of candidates, cut into per-block tasks.
  const std::size_t nTotal = encontradas.GetCuenta();
  int nHilos = HilosValidos(nHilosPedidos);
  if (nTotal < kMinPorHilo * static_cast<std::size_t>(nHilos)) nHilos = 1;
  std::vector<std::vector<Tarea>> tareas;
  std::vector<std::unique_ptr<CFiltro>> filtros;
  std::vector<std::size_t> llenos;
  // Everything is allocated before the first candidate changes: without it nothing does.
  try {
    tareas.resize(static_cast<std::size_t>(nHilos));
    const std::size_t nH = static_cast<std::size_t>(nHilos);
    std::size_t nInicio = 0, t = 0;
    for (std::size_t b = 0; b < encontradas.GetNumBloques(); ++b) {
      const std::size_t nCuenta = encontradas.GetCuentaBloque(b);
      std::size_t i = 0;
      while (i < nCuenta) {
        // Thread t takes candidates [t * nTotal / nH, (t + 1) * nTotal / nH).
        while ((t + 1) * nTotal / nH <= nInicio + i) ++t;
        const std::size_t gFin = (t + 1) * nTotal / nH;
        const std::size_t i1 = std::min(nCuenta, gFin - nInicio);
        tareas[t].push_back({b, i, i1});
        i = i1;
      }
      nInicio += nCuenta;
    }
    for (int t = 0; t < nHilos; ++t) {
      filtros.push_back(std::make_unique<CFiltro>(comun));
      if (!filtros.back()->Prepara()) throw std::bad_alloc();
    }
    llenos.resize(encontradas.GetNumBloques());
  } catch (const std::bad_alloc&) {
    resultado.eEstado = EstadoBusqueda::SinMemoria;
    resultado.nCandidatos = nTotal;
    return resultado;
  }
  // Once memory runs out, the tasks not done yet keep all their candidates.
  std::atomic<bool> bParar{false};
  EnHilos(nHilos, [&](int t) {
    const std::size_t i = static_cast<std::size_t>(t);
    for (Tarea& tarea : tareas[i]) {
      if (bParar.load(std::memory_order_relaxed))
        tarea.nQuedan = tarea.nSinComprobar = tarea.i1 - tarea.i0;
      else if (!filtros[i]->Filtra(encontradas, tarea, t, t == 0 ? &progreso : nullptr))
        bParar = true;
    }
  });
  if (bParar) resultado.eEstado = EstadoBusqueda::SinMemoria;

  // Close the gaps that the tasks of one block left between their survivors.
  for (std::size_t b = 0; b < llenos.size(); ++b) {
    DWORD* p = encontradas.GetBloque(b);
    std::size_t w = 0;
    for (const auto& lista : tareas)
      for (const Tarea& tarea : lista)
        if (tarea.nBloque == b) {
          if (w != tarea.i0) std::memmove(p + w, p + tarea.i0, tarea.nQuedan * sizeof(DWORD));
          w += tarea.nQuedan;
        }
    llenos[b] = w;
  }
  for (std::size_t b = 0; b < llenos.size(); ++b) encontradas.AjustaBloque(b, llenos[b]);
  encontradas.Compacta();
  if (bParar && encontradas.m_qwPrevio != comun.qwPatron) {
    // Survivors have the value now; those not checked keep their previous bytes. Without
    // memory for that, all keep the old ones, right at least for those not checked.
    try {
      std::vector<std::uint64_t> previos;
      previos.reserve(encontradas.GetCuenta());
      for (std::size_t b = 0; b < llenos.size(); ++b)
        for (const auto& lista : tareas)
          for (const Tarea& tarea : lista)
            if (tarea.nBloque == b) {
              previos.insert(previos.end(), tarea.nQuedan - tarea.nSinComprobar, comun.qwPatron);
              previos.insert(previos.end(), tarea.nSinComprobar, encontradas.m_qwPrevio);
            }
      encontradas.m_Previos = std::move(previos);
    } catch (const std::bad_alloc&) {
    }
  } else {
    encontradas.m_qwPrevio = comun.qwPatron;
  }
  resultado.nCandidatos = encontradas.GetCuenta();
  if (progreso) progreso(nTotal, resultado.nCandidatos);
  return resultado;
}

}  // namespace

ResultadoBusqueda SiguienteBusqueda(CProceso& proceso, const ParametrosSiguiente& parametros,
                                    CEncontradas& encontradas, const ProgresoSiguiente& progreso) {
  ResultadoBusqueda resultado;
  const int n = parametros.nTamano;
  if (n < 1 || n > 8 || !parametros.pValor) {
    encontradas.BorraTodas();
    return resultado;
  }
  // Runs, or previous values of their own: survivors go into a new store.
  if (!encontradas.m_Segmentos.empty() || !encontradas.m_Previos.empty() ||
      encontradas.TieneSeries()) {
    Criterio criterio;
    criterio.cTipo = encontradas.m_cTipo;
    criterio.nTamano = n;
    criterio.bInvertir = parametros.bInvertir;
    std::memcpy(criterio.valor, parametros.pValor, static_cast<std::size_t>(n));
    return SiguienteComparada(proceso, criterio, encontradas, progreso, parametros.nHilos);
  }
  // Comparing reversed memory with the value equals comparing memory with the reversed
  // value.
  BYTE patron[8] = {};
  std::memcpy(patron, parametros.pValor, static_cast<std::size_t>(n));
  if (parametros.bInvertir) InvierteBytes(patron, n);
  std::uint64_t qwPatron;
  std::memcpy(&qwPatron, patron, sizeof patron);
  return FiltraEnSitio(proceso, qwPatron, n, parametros.nHilos, encontradas, progreso);
}

// ---------------------------------------------------------------------------------------
// Unknown start value and comparisons

namespace {

constexpr std::size_t kVentanasSegmento = std::size_t{16} << 20;
constexpr std::size_t kPieza = 4096;  // reads after a failed whole read: one page each

// Reads nBytes at dwBase into pDestino; the byte ranges that could not be read go to
// fallos. The whole at once, else piece by piece.
void LeeTramo(CProceso& proceso, DWORD dwBase, std::size_t nBytes, BYTE* pDestino,
              std::vector<std::pair<std::size_t, std::size_t>>& fallos) {
  fallos.clear();
  if (proceso.ReadProcessMemory(dwBase, pDestino, nBytes)) return;
  for (std::size_t o = 0; o < nBytes; o += kPieza) {
    const std::size_t k = std::min(kPieza, nBytes - o);
    if (!proceso.ReadProcessMemory(static_cast<DWORD>(dwBase + o), pDestino + o, k)) {
      if (!fallos.empty() && fallos.back().second == o)
        fallos.back().second = o + k;
      else
        fallos.emplace_back(o, o + k);
    }
  }
}

void QuitaBit(std::vector<std::uint64_t>& bits, std::size_t i) {
  bits[i / 64] &= ~(std::uint64_t{1} << (i % 64));
}

// Windows of n bytes that touch a failed byte range stop being candidates.
void QuitaFallos(CEncontradas::Segmento& s, int n,
                 const std::vector<std::pair<std::size_t, std::size_t>>& fallos) {
  for (const auto& [a, b] : fallos) {
    const std::size_t i0 = a + 1 >= static_cast<std::size_t>(n) ? a + 1 - n : 0;
    const std::size_t i1 = std::min(b, s.nVentanas);
    for (std::size_t i = i0; i < i1; ++i) QuitaBit(s.bits, i);
  }
}

void TodosLosBits(CEncontradas::Segmento& s) {
  if (!s.bits.empty()) return;
  s.bits.assign((s.nVentanas + 63) / 64, ~std::uint64_t{0});
  if (s.nVentanas % 64) s.bits.back() = (std::uint64_t{1} << (s.nVentanas % 64)) - 1;
}

}  // namespace

ResultadoBusqueda PrimeraDesconocida(CProceso& proceso, const ParametrosDesconocida& parametros,
                                     CEncontradas& encontradas, const ProgresoPrimera& progreso) {
  Empieza(encontradas, parametros.cTipo, parametros.bInvertir);
  ResultadoBusqueda resultado;
  const int n = parametros.nTamano;
  if (n < 1 || n > 8) return resultado;
  const std::size_t nArrastre = static_cast<std::size_t>(n - 1);

  // The walk and the budget first, on this thread: which segments there will be.
  struct RegionCopia {
    int nProgreso;
    std::size_t s1;  // segments [previous region's s1, s1) are this region's
  };
  std::vector<RegionCopia> regiones;
  std::vector<CEncontradas::Segmento>& segmentos = encontradas.m_Segmentos;
  std::uint64_t qw = parametros.rango.dwPrimera;
  try {
    std::size_t nQueda = parametros.nPresupuesto;
    while (qw <= parametros.rango.dwUltimoInicio && resultado.eEstado == EstadoBusqueda::Completa) {
      MEMORY_BASIC_INFORMATION info;
      if (proceso.VirtualQueryEx(static_cast<DWORD>(qw), &info) != sizeof info) break;
      const std::uint64_t qwFin =
          std::min<std::uint64_t>(std::uint64_t{info.BaseAddress} + info.RegionSize, FIN_VISTA);
      if (qwFin <= qw) break;
      const bool bEscanea = !(info.State & MEM_FREE) && !(info.Protect & PAGE_NOACCESS);
      const int nProgreso = static_cast<int>(static_cast<double>(qw) * 100.0 / 4294967296.0);
      if (bEscanea && qwFin - qw > nArrastre) {
        const std::uint64_t qwVentanas = qwFin - qw - nArrastre;
        for (std::uint64_t o = 0; o < qwVentanas; o += kVentanasSegmento) {
          const DWORD dwBase = static_cast<DWORD>(qw + o);
          const std::size_t nVentanas =
              static_cast<std::size_t>(std::min<std::uint64_t>(kVentanasSegmento, qwVentanas - o));
          const std::size_t nBytes = nVentanas + nArrastre;
          if (nBytes > nQueda) {
            resultado.eEstado = EstadoBusqueda::SinMemoria;
            resultado.dwParada = dwBase;
            break;
          }
          nQueda -= nBytes;
          CEncontradas::Segmento s;
          s.dwBase = dwBase;
          s.nVentanas = nVentanas;
          segmentos.push_back(std::move(s));
        }
      }
      if (resultado.eEstado == EstadoBusqueda::Completa)
        regiones.push_back({nProgreso, segmentos.size()});
      qw = qwFin;
    }
  } catch (const std::bad_alloc&) {
    // Nothing was read yet: the walk stops at the region it was in.
    resultado.eEstado = EstadoBusqueda::SinMemoria;
    resultado.dwParada = static_cast<DWORD>(qw);
    while (!segmentos.empty() && segmentos.back().dwBase >= qw) segmentos.pop_back();
  }

  // Each thread takes the next segment, maps its copy and reads straight into it. A
  // segment whose copy cannot be had fails; those from the first failed one on are dropped.
  const std::size_t nSegmentos = segmentos.size();
  std::unique_ptr<std::atomic<int>[]> estados(new (std::nothrow) std::atomic<int>[nSegmentos]);
  if (!estados && nSegmentos > 0) {
    encontradas.BorraTodas();
    resultado.eEstado = EstadoBusqueda::SinMemoria;
    resultado.dwParada = parametros.rango.dwPrimera;
    return resultado;
  }
  constexpr int kPendiente = 0, kHecho = 1, kFallido = 2;
  for (std::size_t i = 0; i < nSegmentos; ++i) estados[i].store(kPendiente);
  std::atomic<std::size_t> siguiente{0};
  std::atomic<bool> bParar{false};
  std::size_t nInformadas = 0, nCuenta = 0, iCuenta = 0;
  // Reports, in order, the regions whose segments are all done (thread 0 only).
  auto Informa = [&] {
    for (; nInformadas < regiones.size(); ++nInformadas) {
      for (; iCuenta < regiones[nInformadas].s1; ++iCuenta) {
        if (estados[iCuenta].load(std::memory_order_acquire) != kHecho) return;
        nCuenta += segmentos[iCuenta].nCuenta;
      }
      if (progreso) progreso(regiones[nInformadas].nProgreso, nCuenta);
    }
  };
  const int nHilos = nSegmentos > 1 ? HilosValidos(parametros.nHilos) : 1;
  EnHilos(nHilos, [&](int t) {
    std::vector<std::pair<std::size_t, std::size_t>> fallos;
    for (;;) {
      if (t == 0) Informa();
      if (bParar.load(std::memory_order_relaxed)) break;
      const std::size_t i = siguiente.fetch_add(1);
      if (i >= nSegmentos) break;
      CEncontradas::Segmento& s = segmentos[i];
      try {
        s.datos.resize(s.nVentanas + nArrastre);
        LeeTramo(proceso, s.dwBase, s.datos.size(), s.datos.data(), fallos);
        if (!fallos.empty()) {
          TodosLosBits(s);
          QuitaFallos(s, n, fallos);
        }
        s.nCuenta = s.bits.empty() ? s.nVentanas : 0;
        for (std::uint64_t q : s.bits)
          s.nCuenta += static_cast<std::size_t>(__builtin_popcountll(q));
        estados[i].store(kHecho, std::memory_order_release);
      } catch (const std::bad_alloc&) {
        Copia().swap(s.datos);
        std::vector<std::uint64_t>().swap(s.bits);
        s.nVentanas = 0;
        estados[i].store(kFallido, std::memory_order_release);
        bParar = true;
      }
    }
  });
  std::size_t nBuenos = 0;
  while (nBuenos < nSegmentos && estados[nBuenos].load() == kHecho) ++nBuenos;
  if (nBuenos < nSegmentos) {
    resultado.eEstado = EstadoBusqueda::SinMemoria;
    resultado.dwParada = segmentos[nBuenos].dwBase;
    segmentos.resize(nBuenos);
  }
  Informa();
  encontradas.RecuentaSegmentos();
  resultado.nCandidatos = encontradas.GetCuenta();
  return resultado;
}

namespace {

// Windows of a segment compared a piece at a time: the piece's memory is read anew into a
// small buffer, compared with the copy, and written over the copy where it differs.
constexpr std::size_t kVentanasPieza = std::size_t{256} << 10;  // a multiple of 64
static_assert(kVentanasSegmento % kVentanasPieza == 0);

// A criterion's test on bytes loaded 8 at a time (in memory order, only the first n
// count), inline where the form allows: a value, unchanged or changed bytes, and the
// integer comparisons. Other forms (floating point steps and order) go to Criterio.
struct Prueba {
  enum class Rapida { Ninguna, Valor, Bytes, Entero };

  explicit Prueba(const Criterio& criterio)
      : eForma(criterio.eForma),
        n(static_cast<std::size_t>(criterio.nTamano)),
        bInvertir(criterio.bInvertir != 0) {
    BYTE b[8] = {};
    std::memcpy(b, criterio.valor, n);
    if (bInvertir && eForma == Forma::Numero) InvierteBytes(b, static_cast<int>(n));
    std::memcpy(&qwPatron, b, sizeof b);
    qwMascara = MascaraBytes(n);
    // N added in the type's width; "decreased by N" adds its negative.
    std::memcpy(&qwDelta, criterio.valor, n);
    if (eForma == Forma::MenosN) qwDelta = 0 - qwDelta;
    const bool bEntero =
        criterio.cTipo != 'f' && criterio.cTipo != 'd' && (n == 1 || n == 2 || n == 4 || n == 8);
    switch (eForma) {
      case Forma::Numero:
        eRapida = Rapida::Valor;
        break;
      case Forma::SinCambio:
      case Forma::Cambiado:
        eRapida = Rapida::Bytes;
        break;
      case Forma::Mayor:
      case Forma::Menor:
      case Forma::MasN:
      case Forma::MenosN:
        eRapida = bEntero ? Rapida::Entero : Rapida::Ninguna;
        break;
      default:
        eRapida = Rapida::Ninguna;
    }
  }

  // The integer, as "increased" and the others compare it: 1 byte unsigned, 2, 4 and 8
  // signed, bytes reversed first when asked.
  std::int64_t Entero(std::uint64_t v) const {
    v &= qwMascara;
    if (bInvertir) v = __builtin_bswap64(v) >> (64 - 8 * n);
    if (n == 1) return static_cast<std::int64_t>(v);
    const unsigned nDesplaza = static_cast<unsigned>(64 - 8 * n);
    return static_cast<std::int64_t>(v << nDesplaza) >> nDesplaza;
  }

  // Only where eRapida is not Ninguna.
  bool Cumple(std::uint64_t qwAntes, std::uint64_t qwAhora) const {
    switch (eRapida) {
      case Rapida::Valor:
        return ((qwAhora ^ qwPatron) & qwMascara) == 0;
      case Rapida::Bytes:
        return (((qwAntes ^ qwAhora) & qwMascara) == 0) == (eForma == Forma::SinCambio);
      default: {
        const std::int64_t x = Entero(qwAntes), y = Entero(qwAhora);
        if (eForma == Forma::Mayor) return y > x;
        if (eForma == Forma::Menor) return y < x;
        const std::uint64_t qwSuma = static_cast<std::uint64_t>(x) + qwDelta;
        return ((qwSuma ^ static_cast<std::uint64_t>(y)) & qwMascara) == 0;
      }
    }
  }

  Forma eForma;
  std::size_t n;
  bool bInvertir;
  Rapida eRapida = Rapida::Ninguna;
  std::uint64_t qwPatron = 0;  // Numero: the value as it lies in memory
  std::uint64_t qwMascara = 0;
  std::uint64_t qwDelta = 0;  // steps by N
};

inline std::uint64_t Carga8(const BYTE* p) {
  std::uint64_t q;
  std::memcpy(&q, p, sizeof q);
  return q;
}

class CComparador {
 public:
  CComparador(CProceso& proceso, const Criterio& criterio, std::mutex& lotes)
      : m_Proceso(proceso),
        m_Criterio(criterio),
        m_n(static_cast<std::size_t>(criterio.nTamano)),
        m_Lotes(lotes),
        // Forms decided by whether the bytes changed at all: windows whose bytes are the
        // same stay for "unchanged" and go for the rest (a value equal to itself is
        // neither larger nor smaller, a NaN included).
        m_bBytes(criterio.eForma == Forma::SinCambio || criterio.eForma == Forma::Cambiado ||
                 criterio.eForma == Forma::Mayor || criterio.eForma == Forma::Menor),
        m_P(criterio) {}

  // Allocates what a segment needs, a spare bit array included; throws std::bad_alloc.
  void Prepara() {
    if (m_Repuesto.empty()) m_Repuesto.resize(kVentanasSegmento / 64);
    m_Nuevos.resize(kVentanasPieza + 8);
    m_Fallos.reserve(kVentanasPieza / kPieza + 2);
    m_Fuera.resize(kVentanasPieza / 64);
    m_Decididos.resize(kVentanasPieza / 64);
    m_Ventanas.reserve(CSueltas::kLote);
    if (!m_Sueltas) m_Sueltas = std::make_unique<CSueltas>(m_Proceso, m_Lotes, m_n);
  }

  // Compares every piece of s (after Prepara). When memory runs out inside the process
  // services, std::bad_alloc leaves the pieces done with their outcome and the others
  // with their candidates and bytes.
  void Compara(CEncontradas::Segmento& s) {
    m_nFueraAlPrincipio = 0;
    m_bCola = false;
    try {
      for (std::size_t i0 = 0; i0 < s.nVentanas; i0 += kVentanasPieza) Pieza(s, i0);
    } catch (const std::bad_alloc&) {
      if (m_nFueraAlPrincipio > 0) Materializa(s);
      if (m_bCola) std::memcpy(s.datos.data() + m_iCola, m_Cola, m_n - 1);
      throw;
    }
    if (s.bits.empty() && m_nFueraAlPrincipio == s.nVentanas) {
      s.nVentanas = 0;  // no windows left: dropped by the recount
    } else if (m_nFueraAlPrincipio > 0) {
      Materializa(s);
    }
  }

 private:
  // Windows [i0, i0 + kVentanasPieza) of s.
  void Pieza(CEncontradas::Segmento& s, std::size_t i0) {
    const std::size_t nVentanas = std::min(kVentanasPieza, s.nVentanas - i0);
    const std::size_t nPalabras = (nVentanas + 63) / 64;
    const std::size_t nBytes = nVentanas + m_n - 1;
    m_nBytes = nBytes;
    m_nAntes = s.datos.size() - i0;
    const bool bUltima = i0 + nVentanas == s.nVentanas;
    BYTE* const pAhora = m_Nuevos.data();
    const BYTE* const pAntes = s.datos.data() + i0;
    LeeTramo(m_Proceso, static_cast<DWORD>(s.dwBase + i0), nBytes, pAhora, m_Fallos);

    // Candidates of the piece, a word of 64 windows at a time.
    auto Candidatas = [&](std::size_t w) -> std::uint64_t {
      const std::size_t g = i0 / 64 + w;
      std::uint64_t q = s.bits.empty() ? ~std::uint64_t{0} : s.bits[g];
      if (w + 1 == nPalabras && nVentanas % 64) q &= (std::uint64_t{1} << (nVentanas % 64)) - 1;
      return q;
    };
    std::fill_n(m_Fuera.begin(), nPalabras, 0);
    bool bIguales = false;
    if (m_Fallos.empty()) {
      bIguales = m_bBytes && std::memcmp(pAntes, pAhora, nBytes) == 0;
      if (bIguales) {
        // Nothing changed: every window stays, or every one goes.
        if (m_Criterio.eForma != Forma::SinCambio)
          for (std::size_t w = 0; w < nPalabras; ++w) m_Fuera[w] = Candidatas(w);
      } else {
        for (std::size_t w = 0; w < nPalabras; ++w)
          m_Fuera[w] = Decide(w, Candidatas(w), pAntes, pAhora);
      }
    } else {
      // Windows touching bytes that could not be read: each is read on its own and decided
      // here, so that only those that cannot be read themselves are dropped.
      std::fill_n(m_Decididos.begin(), nPalabras, 0);
      UnaAUna(s.dwBase + i0, nVentanas, Candidatas, pAntes, pAhora);
      for (std::size_t w = 0; w < nPalabras; ++w)
        m_Fuera[w] |= Decide(w, Candidatas(w) & ~m_Decididos[w], pAntes, pAhora);
    }

    bool bQuedan = false;
    for (std::size_t w = 0; w < nPalabras && !bQuedan; ++w)
      bQuedan = (Candidatas(w) & ~m_Fuera[w]) != 0;
    Aplica(s, i0, nVentanas);
    // The copy takes the new bytes; the last n - 1 bytes of a piece are the next piece's.
    // With no window left here, only the first n - 1 bytes matter (to windows before).
    if (!bIguales) {
      BYTE* const pCopia = s.datos.data() + i0;
      std::memcpy(pCopia, pAhora,
                  bQuedan ? (bUltima ? nBytes : nVentanas) : std::min(m_n - 1, nBytes));
    }
    // Should the next piece fail, its first n - 1 bytes still go in for windows here.
    m_bCola = bQuedan && !bUltima && !bIguales && m_n > 1;
    if (m_bCola) {
      std::memcpy(m_Cola, pAhora + nVentanas, m_n - 1);
      m_iCola = i0 + nVentanas;
    }
  }

  // Windows of word w (candidates q) that fail the test.
  std::uint64_t Decide(std::size_t w, std::uint64_t q, const BYTE* pAntes, const BYTE* pAhora) {
    if (!q) return 0;
    const std::size_t b0 = w * 64;
    // Fast way: when none of the bytes of these 64 windows changed, all stay or all go.
    if (m_bBytes &&
        std::memcmp(pAntes + b0, pAhora + b0, std::min(64 + m_n - 1, m_nBytes - b0)) == 0)
      return m_Criterio.eForma == Forma::SinCambio ? 0 : q;
    // 8 bytes are loaded at each window: the new bytes have room behind them, the copy
    // only before its last word.
    const bool bAntes8 = b0 + 64 + 7 <= m_nAntes;
    const BYTE* a = pAntes + b0;
    const BYTE* h = pAhora + b0;
    switch (m_P.eRapida) {
      case Prueba::Rapida::Valor:
        return q & ~PalabraValor(h);
      case Prueba::Rapida::Bytes:
        if (bAntes8) {
          const std::uint64_t iguales = PalabraIguales(a, h);
          return q & (m_Criterio.eForma == Forma::SinCambio ? ~iguales : iguales);
        }
        break;
      case Prueba::Rapida::Entero:
        if (bAntes8) return q & ~PalabraEnteros(a, h);
        break;
      case Prueba::Rapida::Ninguna:
        break;
    }
    std::uint64_t f = 0;
    while (q) {
      const unsigned k = static_cast<unsigned>(__builtin_ctzll(q));
      q &= q - 1;
      if (!m_Criterio.Cumple(a + k, h + k)) f |= std::uint64_t{1} << k;
    }
    return f;
  }

  // Windows of 64 whose bytes now equal the value.
  std::uint64_t PalabraValor(const BYTE* h) const {
    const BYTE b0 = static_cast<BYTE>(m_P.qwPatron), b1 = static_cast<BYTE>(m_P.qwPatron >> 8);
    std::uint64_t bits = 0;
    if (m_n == 1) {
      for (unsigned k = 0; k < 64; ++k) bits |= std::uint64_t{h[k] == b0} << k;
      return bits;
    }
    // Most words hold no place where the first two bytes match.
    unsigned bAlguna = 0;
    for (unsigned k = 0; k < 64; ++k) bAlguna |= (h[k] == b0) & (h[k + 1] == b1);
    if (!bAlguna) return 0;
    for (unsigned k = 0; k < 64; ++k)
      bits |= std::uint64_t{((Carga8(h + k) ^ m_P.qwPatron) & m_P.qwMascara) == 0} << k;
    return bits;
  }

  // Windows of 64 whose n bytes did not change.
  std::uint64_t PalabraIguales(const BYTE* a, const BYTE* h) const {
    std::uint64_t bits = 0;
    for (unsigned k = 0; k < 64; ++k)
      bits |= std::uint64_t{((Carga8(a + k) ^ Carga8(h + k)) & m_P.qwMascara) == 0} << k;
    return bits;
  }

  // Windows of 64 that pass an integer comparison.
  std::uint64_t PalabraEnteros(const BYTE* a, const BYTE* h) const {
    std::uint64_t bits = 0;
    for (unsigned k = 0; k < 64; ++k)
      bits |= std::uint64_t{m_P.Cumple(Carga8(a + k), Carga8(h + k))} << k;
    return bits;
  }

  template <class F>
  void UnaAUna(DWORD dwBase, std::size_t nVentanas, const F& candidatas, const BYTE* pAntes,
               BYTE* pAhora) {
    auto Procesa = [&] {
      m_Sueltas->Lee([&](std::size_t k, DWORD, const BYTE* pLeido) {
        const std::size_t i = m_Ventanas[k];
        m_Decididos[i / 64] |= std::uint64_t{1} << (i % 64);
        if (pLeido && m_Criterio.Cumple(pAntes + i, pLeido))
          std::memcpy(pAhora + i, pLeido, m_n);
        else
          m_Fuera[i / 64] |= std::uint64_t{1} << (i % 64);
      });
      m_Ventanas.clear();
    };
    for (const auto& [a, b] : m_Fallos) {
      const std::size_t i1 = std::min(b, nVentanas);
      for (std::size_t i = a + 1 >= m_n ? a + 1 - m_n : 0; i < i1; ++i) {
        if ((m_Decididos[i / 64] >> (i % 64) & 1) || !(candidatas(i / 64) >> (i % 64) & 1))
          continue;
        m_Ventanas.push_back(i);
        if (m_Sueltas->Anade(static_cast<DWORD>(dwBase + i))) Procesa();
      }
    }
    Procesa();
  }

  // Takes the windows in m_Fuera out of s. While every window from the segment's start has
  // gone, no bit array is made; it is made (and may throw) before anything changes.
  void Aplica(CEncontradas::Segmento& s, std::size_t i0, std::size_t nVentanas) {
    const std::size_t nPalabras = (nVentanas + 63) / 64;
    if (s.bits.empty()) {
      bool bNinguna = true, bTodas = true;
      for (std::size_t w = 0; w < nPalabras; ++w) {
        const std::uint64_t todas = w + 1 == nPalabras && nVentanas % 64
                                        ? (std::uint64_t{1} << (nVentanas % 64)) - 1
                                        : ~std::uint64_t{0};
        bNinguna &= m_Fuera[w] == 0;
        bTodas &= m_Fuera[w] == todas;
      }
      if (bNinguna) return;
      if (bTodas && m_nFueraAlPrincipio == i0) {
        m_nFueraAlPrincipio = i0 + nVentanas;
        return;
      }
      Materializa(s);
    }
    for (std::size_t w = 0; w < nPalabras; ++w) s.bits[i0 / 64 + w] &= ~m_Fuera[w];
  }

  // Gives s its bit array from the spare, so that nothing throws here.
  void Materializa(CEncontradas::Segmento& s) {
    if (s.bits.empty()) {
      s.bits.swap(m_Repuesto);
      s.bits.assign((s.nVentanas + 63) / 64, ~std::uint64_t{0});
      if (s.nVentanas % 64) s.bits.back() = (std::uint64_t{1} << (s.nVentanas % 64)) - 1;
    }
    for (std::size_t i = 0; i < m_nFueraAlPrincipio; i += 64) s.bits[i / 64] = 0;
    m_nFueraAlPrincipio = 0;
  }

  CProceso& m_Proceso;
  const Criterio& m_Criterio;
  const std::size_t m_n;
  std::mutex& m_Lotes;  // LeeVarios is not called on two threads at once
  const bool m_bBytes;
  const Prueba m_P;
  std::size_t m_nFueraAlPrincipio = 0;  // windows [0, this) of the segment have gone
  std::size_t m_nBytes = 0;             // bytes of the piece
  std::size_t m_nAntes = 0;             // bytes of the copy from the piece's start
  BYTE m_Cola[8] = {};                  // the last piece's bytes past its windows
  std::size_t m_iCola = 0;              // where they go in the copy
  bool m_bCola = false;

  Bytes m_Nuevos;                      // the piece's bytes now
  std::vector<std::uint64_t> m_Fuera;  // windows of the piece that go
  std::vector<std::uint64_t> m_Decididos;
  std::vector<std::uint64_t> m_Repuesto;  // a segment's bit array, made in advance
  std::vector<std::pair<std::size_t, std::size_t>> m_Fallos;
  std::unique_ptr<CSueltas> m_Sueltas;
  std::vector<std::size_t> m_Ventanas;  // of the reads in m_Sueltas
};

// Segments: the threads take them one by one. Returns false when memory ran out; the
// segments (and pieces) not done keep their candidates.
bool ComparaSegmentos(CProceso& proceso, const Criterio& criterio, CEncontradas& encontradas,
                      const ProgresoSiguiente& progreso, int nHilos) {
  std::vector<CEncontradas::Segmento>& segmentos = encontradas.m_Segmentos;
  std::atomic<std::size_t> siguiente{0}, nHechos{0}, nQuedan{0};
  std::atomic<bool> bParar{false};
  std::mutex lotes;
  if (segmentos.size() < 2) nHilos = 1;
  EnHilos(HilosValidos(nHilos), [&](int t) {
    CComparador comparador(proceso, criterio, lotes);
    for (;;) {
      if (bParar.load(std::memory_order_relaxed)) break;
      const std::size_t iSegmento = siguiente.fetch_add(1);
      if (iSegmento >= segmentos.size()) break;
      CEncontradas::Segmento& s = segmentos[iSegmento];
      const std::size_t nAntes = s.nCuenta;
      bool bCompleto = true;
      try {
        comparador.Prepara();  // a new spare when the last one was used
        comparador.Compara(s);
      } catch (const std::bad_alloc&) {
        bCompleto = false;
      }
      s.nCuenta = s.bits.empty() ? s.nVentanas : 0;
      for (std::uint64_t q : s.bits) s.nCuenta += static_cast<std::size_t>(__builtin_popcountll(q));
      if (s.nCuenta == 0) {
        // Its memory goes back here, on the threads, rather than in the recount.
        Copia().swap(s.datos);
        std::vector<std::uint64_t>().swap(s.bits);
        s.nVentanas = 0;
      }
      nHechos += nAntes;
      nQuedan += s.nCuenta;
      if (t == 0 && progreso) progreso(nHechos.load(), nQuedan.load());
      if (!bCompleto) {
        bParar = true;
        break;
      }
    }
  });
  encontradas.RecuentaSegmentos();
  return !bParar.load();
}

// A copy whose candidates have become few gives way to their addresses and previous bytes
// (about 12 bytes each) once those take at most an eighth of its memory; when memory runs
// out on the way, the copy stays.
void SegmentosALista(CEncontradas& encontradas, std::size_t n) {
  std::size_t nBytes = 0;
  for (const CEncontradas::Segmento& s : encontradas.m_Segmentos)
    nBytes += s.datos.capacity() + s.bits.capacity() * sizeof(std::uint64_t);
  const std::size_t nCuenta = encontradas.GetCuenta();
  if (nCuenta > nBytes / 8 / 16) return;
  try {
    CEncontradas lista;
    lista.m_cTipo = encontradas.m_cTipo;
    lista.m_bInvertir = encontradas.m_bInvertir;
    lista.m_Previos.reserve(nCuenta);
    for (const CEncontradas::Segmento& s : encontradas.m_Segmentos)
      for (std::size_t i = 0; i < s.nVentanas; ++i) {
        if (!s.bits.empty() && !s.bits[i / 64]) {
          i |= 63;  // a word with no candidate
          continue;
        }
        if (!s.Es(i)) continue;
        if (!lista.Anade(static_cast<DWORD>(s.dwBase + i))) return;
        std::uint64_t q = 0;
        std::memcpy(&q, s.datos.data() + i, n);
        lista.m_Previos.push_back(q);
      }
    // One value for all: the store of a search for a value.
    const auto& v = lista.m_Previos;
    if (!v.empty() && std::all_of(v.begin(), v.end(), [&](std::uint64_t q) { return q == v[0]; })) {
      lista.m_qwPrevio = v[0];
      std::vector<std::uint64_t>().swap(lista.m_Previos);
    }
    encontradas = std::move(lista);
  } catch (const std::bad_alloc&) {
  }
}

// Address lists (arrays and runs): survivors and their bytes now go into a new store, so
// that running out of memory leaves the old one as it was. The threads take shares of
// the blocks and join their parts in order.

constexpr std::size_t kPiezaSerie = 256 << 10;  // bytes of one read along a run

// One thread's survivors and their bytes now (in memory order, above n bytes zero).
struct ParteComparada {
  CEncontradas encontradas;
  bool bUniforme = true;  // every survivor's bytes are qwValor; else previos has them
  std::uint64_t qwValor = 0;
  std::vector<std::uint64_t> previos;
};

class CComparadorLista {
 public:
  CComparadorLista(CProceso& proceso, const Criterio& criterio, const CEncontradas& origen,
                   ParteComparada& parte, std::mutex& lotes)
      : m_Proceso(proceso),
        m_Criterio(criterio),
        m_Origen(origen),
        m_Parte(parte),
        m_n(static_cast<std::size_t>(criterio.nTamano)),
        m_bPrevioUnico(origen.m_Previos.empty()),
        m_P(criterio),
        m_Sueltas(proceso, lotes, m_n) {
    m_Parte.encontradas.SetSeries(true);
    m_Buffer.resize(std::max(kPiezaSerie, kMaxTramo) + 16);
    m_Indices.reserve(CSueltas::kLote);
  }

  // Blocks [b0, b1) of the origin. Throws std::bad_alloc when memory runs out; bParar
  // set elsewhere ends the work early (the result is then not used).
  template <class FAvance>
  void Ejecuta(std::size_t b0, std::size_t b1, const std::atomic<bool>& bParar, FAvance avance) {
    for (std::size_t b = b0; b < b1 && !bParar.load(std::memory_order_relaxed); ++b) {
      std::size_t g = m_Origen.GetInicioBloque(b);
      m_Origen.RecorreBloque(
          b,
          [&](DWORD dwInicio, std::uint32_t nPaso, std::size_t nCuenta) {
            Serie(dwInicio, nPaso, nCuenta, g, avance);
            g += nCuenta;
          },
          [&](const DWORD* p, std::size_t nCuenta) { Lista(p, nCuenta, g, avance); });
    }
  }

 private:
  std::uint64_t Previo(std::size_t g) const {
    return m_bPrevioUnico ? m_Origen.m_qwPrevio : m_Origen.m_Previos[g];
  }
  // pAhora: 8 bytes may be loaded there.
  bool Cumple(std::size_t g, const BYTE* pAhora) const {
    const std::uint64_t qwAntes = Previo(g);
    if (m_P.eRapida != Prueba::Rapida::Ninguna) return m_P.Cumple(qwAntes, Carga8(pAhora));
    return m_Criterio.Cumple(reinterpret_cast<const BYTE*>(&qwAntes), pAhora);
  }
  std::uint64_t Valor(const BYTE* p) const {
    std::uint64_t q = 0;
    std::memcpy(&q, p, m_n);
    return q;
  }

  // nCuenta survivors, all with the bytes qwValor.
  void Valores(std::size_t nCuenta, std::uint64_t qwValor) {
    const std::size_t nAntes = m_Parte.encontradas.GetCuenta();
    if (m_Parte.bUniforme && (nAntes == 0 || qwValor == m_Parte.qwValor)) {
      m_Parte.qwValor = qwValor;
      return;
    }
    if (m_Parte.bUniforme) {
      m_Parte.previos.assign(nAntes, m_Parte.qwValor);
      m_Parte.bUniforme = false;
    }
    m_Parte.previos.insert(m_Parte.previos.end(), nCuenta, qwValor);
  }

  void Guarda(DWORD dw, std::uint64_t qwValor) {
    Valores(1, qwValor);
    if (!m_Parte.encontradas.Anade(dw)) throw std::bad_alloc();
  }

  // Addresses dwInicio + k * nPaso, k < nCuenta, all with the bytes qwValor.
  void GuardaSerie(DWORD dwInicio, std::uint32_t nPaso, std::size_t nCuenta,
                   std::uint64_t qwValor) {
    Valores(nCuenta, qwValor);
    CEncontradas& e = m_Parte.encontradas;
    if (nPaso == 1 && e.EsAscendente()) {
      if (e.AnadeSerie(dwInicio, nCuenta) != nCuenta) throw std::bad_alloc();
      return;
    }
    for (std::size_t k = 0; k < nCuenta; ++k)
      if (!e.Anade(static_cast<DWORD>(dwInicio + k * nPaso))) throw std::bad_alloc();
  }

  // A run, a read of at most kPiezaSerie bytes at a time. g: index of its first address.
  template <class FAvance>
  void Serie(DWORD dwInicio, std::uint32_t nPaso, std::size_t nCuenta, std::size_t g,
             FAvance& avance) {
    // A step of 0 (one address many times) reads its n bytes once.
    const std::size_t nPorLectura =
        nPaso == 0 ? nCuenta : (nPaso > kPiezaSerie - m_n ? 1 : (kPiezaSerie - m_n) / nPaso + 1);
    BYTE* const pBuf = m_Buffer.data();
    for (std::size_t k = 0; k < nCuenta;) {
      const std::size_t m = std::min(nCuenta - k, nPorLectura);
      const DWORD dw0 = static_cast<DWORD>(dwInicio + k * nPaso);
      const std::size_t nBytes = (m - 1) * nPaso + m_n;
      const std::size_t nAntes = m_Parte.encontradas.GetCuenta();
      if (!m_Proceso.ReadProcessMemory(dw0, pBuf, nBytes)) {
        for (std::size_t j = 0; j < m; ++j) {
          UnaMas(static_cast<DWORD>(dw0 + j * nPaso), g + k + j);
          if (m_Indices.size() == CSueltas::kLote) UnaAUna();
        }
        UnaAUna();
      } else if (m_bPrevioUnico && std::memcmp(pBuf, pBuf + 1, nBytes - 1) == 0) {
        // Every byte the same and one previous value for all: one decision for all.
        if (Cumple(g + k, pBuf)) GuardaSerie(dw0, nPaso, m, Valor(pBuf));
      } else {
        for (std::size_t j = 0; j < m; ++j) {
          const BYTE* q = pBuf + j * nPaso;
          if (Cumple(g + k + j, q)) Guarda(static_cast<DWORD>(dw0 + j * nPaso), Valor(q));
        }
      }
      k += m;
      avance(m, m_Parte.encontradas.GetCuenta() - nAntes);
    }
  }

  // An array: reads that cover nearby addresses, as the next search for a value makes.
  template <class FAvance>
  void Lista(const DWORD* p, std::size_t nCuenta, std::size_t g, FAvance& avance) {
    const bool bAscendente = m_Origen.EsAscendente();
    BYTE* const pBuf = m_Buffer.data();
    for (std::size_t i = 0; i < nCuenta;) {
      const std::uint64_t qwInicio = p[i];
      const std::uint64_t qwLimite = qwInicio + kMaxTramo - m_n;
      const std::size_t j = bAscendente ? FinDeTramoAscendente(p, i, nCuenta, qwLimite)
                                        : FinDeTramo(p, i, nCuenta, qwLimite);
      const std::size_t nBytes = static_cast<std::size_t>(p[j - 1] + m_n - qwInicio);
      const std::size_t nAntes = m_Parte.encontradas.GetCuenta();
      if (j - i == 1) {
        UnaMas(p[i], g + i);
        if (m_Indices.size() == CSueltas::kLote) UnaAUna();
      } else if (!m_Proceso.ReadProcessMemory(static_cast<DWORD>(qwInicio), pBuf, nBytes)) {
        for (std::size_t k = i; k < j; ++k) {
          UnaMas(p[k], g + k);
          if (m_Indices.size() == CSueltas::kLote) UnaAUna();
        }
      } else {
        UnaAUna();  // those before, in order
        const std::size_t nUltimo = nBytes - m_n;
        if (m_bPrevioUnico && bAscendente && std::memcmp(pBuf, pBuf + 1, nBytes - 1) == 0) {
          if (Cumple(g + i, pBuf)) {
            Valores(j - i, Valor(pBuf));
            AnadeLista(p + i, j - i);
          }
        } else {
          for (std::size_t k = i; k < j; ++k) {
            const BYTE* q =
                pBuf + std::min<std::size_t>(p[k] - static_cast<DWORD>(qwInicio), nUltimo);
            if (Cumple(g + k, q)) Guarda(p[k], Valor(q));
          }
        }
      }
      avance(j - i, m_Parte.encontradas.GetCuenta() - nAntes);
      i = j;
    }
    const std::size_t nAntes = m_Parte.encontradas.GetCuenta();
    UnaAUna();
    avance(0, m_Parte.encontradas.GetCuenta() - nAntes);
  }

  // Ascending addresses above the last one stored.
  void AnadeLista(const DWORD* p, std::size_t n) {
    CEncontradas& e = m_Parte.encontradas;
    if (e.GetCuenta() > 0 && e.GetDireccion(e.GetCuenta() - 1) >= p[0]) {
      for (std::size_t k = 0; k < n; ++k)
        if (!e.Anade(p[k])) throw std::bad_alloc();
      return;
    }
    for (std::size_t k = 0; k < n;) {
      std::size_t nLibres = 0;
      DWORD* q = e.Reserva(nLibres);
      if (!q) throw std::bad_alloc();
      const std::size_t m = std::min(nLibres, n - k);
      std::memcpy(q, p + k, m * sizeof(DWORD));
      e.Confirma(m);
      k += m;
    }
  }

  // Candidates read one by one, in a batch.
  void UnaMas(DWORD dw, std::size_t g) {
    m_Sueltas.Anade(dw);
    m_Indices.push_back(g);
  }
  void UnaAUna() {
    m_Sueltas.Lee([&](std::size_t k, DWORD dw, const BYTE* pLeido) {
      if (pLeido && Cumple(m_Indices[k], pLeido)) Guarda(dw, Carga8(pLeido));
    });
    m_Indices.clear();
  }

  CProceso& m_Proceso;
  const Criterio& m_Criterio;
  const CEncontradas& m_Origen;
  ParteComparada& m_Parte;
  const std::size_t m_n;
  const bool m_bPrevioUnico;
  const Prueba m_P;
  Bytes m_Buffer;
  CSueltas m_Sueltas;
  std::vector<std::size_t> m_Indices;  // of the reads in m_Sueltas
};

bool ComparaDirecciones(CProceso& proceso, const Criterio& criterio, CEncontradas& encontradas,
                        const ProgresoSiguiente& progreso, int nHilos) {
  const std::size_t nTotal = encontradas.GetCuenta();
  const std::size_t nBloques = encontradas.GetNumBloques();
  if (nTotal < kMinPorHilo * 2 || nBloques < 2) nHilos = 1;
  nHilos =
      std::min<int>(HilosValidos(nHilos), static_cast<int>(std::max<std::size_t>(nBloques, 1)));
  std::atomic<std::size_t> nHechos{0}, nQuedan{0};
  std::atomic<bool> bParar{false};
  std::mutex lotes;
  std::vector<ParteComparada> partes;
  std::vector<std::size_t> cortes;  // thread t takes blocks [cortes[t], cortes[t + 1])
  try {
    partes.resize(static_cast<std::size_t>(nHilos));
    cortes.push_back(0);
    for (int t = 1; t < nHilos; ++t) {
      const std::size_t nDesde =
          nTotal * static_cast<std::size_t>(t) / static_cast<std::size_t>(nHilos);
      std::size_t b = cortes.back();
      while (b < nBloques && encontradas.GetInicioBloque(b) < nDesde) ++b;
      cortes.push_back(b);
    }
    cortes.push_back(nBloques);
  } catch (const std::bad_alloc&) {
    return false;
  }
  EnHilos(nHilos, [&](int t) {
    const std::size_t i = static_cast<std::size_t>(t);
    try {
      CComparadorLista comparador(proceso, criterio, encontradas, partes[i], lotes);
      comparador.Ejecuta(cortes[i], cortes[i + 1], bParar,
                         [&](std::size_t nVistas, std::size_t nGuardadas) {
                           nHechos += nVistas;
                           nQuedan += nGuardadas;
                           if (t == 0 && progreso) progreso(nHechos.load(), nQuedan.load());
                         });
    } catch (const std::bad_alloc&) {
      bParar = true;
    }
  });
  if (bParar) return false;

  // Join the parts in order; one value for all when every part has the same one.
  try {
    CEncontradas nueva;
    nueva.m_cTipo = encontradas.m_cTipo;
    nueva.m_bInvertir = encontradas.m_bInvertir;
    bool bUniforme = true, bAlguna = false;
    std::uint64_t qwValor = 0;
    std::size_t nSupervivientes = 0;
    for (const ParteComparada& parte : partes) {
      nSupervivientes += parte.encontradas.GetCuenta();
      if (parte.encontradas.IsEmpty()) continue;
      if (!parte.bUniforme || (bAlguna && parte.qwValor != qwValor)) bUniforme = false;
      qwValor = parte.qwValor;
      bAlguna = true;
    }
    if (bUniforme) {
      nueva.m_qwPrevio = bAlguna ? qwValor : encontradas.m_qwPrevio;
    } else {
      nueva.m_Previos.reserve(nSupervivientes);
      for (const ParteComparada& parte : partes) {
        if (parte.bUniforme)
          nueva.m_Previos.insert(nueva.m_Previos.end(), parte.encontradas.GetCuenta(),
                                 parte.qwValor);
        else
          nueva.m_Previos.insert(nueva.m_Previos.end(), parte.previos.begin(), parte.previos.end());
      }
    }
    for (ParteComparada& parte : partes)
      if (!nueva.Concatena(std::move(parte.encontradas))) return false;
    encontradas = std::move(nueva);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

ResultadoBusqueda SiguienteComparada(CProceso& proceso, const Criterio& criterio,
                                     CEncontradas& encontradas, const ProgresoSiguiente& progreso,
                                     int nHilos) {
  ResultadoBusqueda resultado;
  const int n = criterio.nTamano;
  if (n < 1 || n > 8) {
    encontradas.BorraTodas();
    return resultado;
  }
  Criterio c = criterio;
  c.Prepara();
  // Arrays with one previous value for all: "unchanged" and integer steps by N ask for one
  // value, which an array filters in place far faster.
  const bool bEntero = criterio.cTipo != 'f' && criterio.cTipo != 'd';
  if (encontradas.m_Segmentos.empty() && encontradas.m_Previos.empty() &&
      !encontradas.TieneSeries() &&
      (criterio.eForma == Forma::SinCambio ||
       (bEntero && (criterio.eForma == Forma::MasN || criterio.eForma == Forma::MenosN)))) {
    const std::size_t nBytes = static_cast<std::size_t>(n);
    BYTE b[8] = {};
    std::memcpy(b, &encontradas.m_qwPrevio, nBytes);
    if (criterio.eForma != Forma::SinCambio) {
      if (criterio.bInvertir) InvierteBytes(b, n);
      std::uint64_t a = 0, d = 0;
      std::memcpy(&a, b, nBytes);
      std::memcpy(&d, criterio.valor, nBytes);
      a = criterio.eForma == Forma::MasN ? a + d : a - d;
      std::memcpy(b, &a, nBytes);
      if (criterio.bInvertir) InvierteBytes(b, n);
    }
    std::uint64_t qwPatron = 0;
    std::memcpy(&qwPatron, b, nBytes);
    return FiltraEnSitio(proceso, qwPatron, n, nHilos, encontradas, progreso);
  }
  const std::size_t nTotal = encontradas.GetCuenta();
  const bool bCompleta = encontradas.m_Segmentos.empty()
                             ? ComparaDirecciones(proceso, c, encontradas, progreso, nHilos)
                             : ComparaSegmentos(proceso, c, encontradas, progreso, nHilos);
  if (!bCompleta) resultado.eEstado = EstadoBusqueda::SinMemoria;
  if (!encontradas.m_Segmentos.empty()) SegmentosALista(encontradas, static_cast<std::size_t>(n));
  resultado.nCandidatos = encontradas.GetCuenta();
  if (progreso) progreso(nTotal, resultado.nCandidatos);
  return resultado;
}
