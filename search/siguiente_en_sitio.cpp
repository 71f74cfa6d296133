// The next search over arrays of addresses for one value, in place: threads take equal
// shares of the candidates, cut into tasks within blocks; each gathers reads that cover
// nearby candidates into batches, and moves the survivors down over those dropped.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "model/texto.h"
#include "search/hilos.h"
#include "search/lecturas.h"
#include "search/motor.h"

namespace {

constexpr std::size_t kBytesLote = 512 << 10;  // bytes read per batch
constexpr std::size_t kLecturasLote = 1024;    // reads per batch

// One read covering nearby candidates.
struct Lectura {
  std::size_t i0, i1;      // candidates [i0, i1) of the block
  std::uint64_t qwInicio;  // offset of the first in the block's zone
  std::size_t nBytes;
  std::size_t nDesplazamiento;  // where in the buffer
  bool bOk;
  bool bLimpia;  // not read: the candidates' pages were not written since they were
};

// Survivors of candidates [i0, i1) of one block, written from i0 on.
struct Tarea {
  std::size_t nBloque, i0, i1;
  std::size_t nQuedan = 0;
  std::size_t nSinComprobar = 0;  // of nQuedan, the last ones, not checked (memory ran out)
};

// What the threads share.
struct Comun {
  CProceso& proceso;
  std::uint64_t qwPatron, qwMascara;
  std::size_t n;
  const CIntocadas* pFiables;  // pages whose candidates keep their values; null: none
  bool bSiguen;                // those candidates pass (their value is the pattern)
  std::mutex lotes;            // LeeVarios is not called on two threads at once
  std::atomic<std::size_t> nHechos{0}, nQuedan{0};
  CParada& parada;
};

// Filters one thread's tasks.
class CFiltro {
 public:
  explicit CFiltro(Comun& c) : m_C(c) {}

  // Allocates its buffers; false when memory ran out.
  bool ReservaBuffers() {
    m_Buffer.reset(new (std::nothrow) BYTE[kBytesLote + kMaxLectura + 16]);
    try {
      m_Lecturas.reserve(kLecturasLote);
      m_Solicitudes.reserve(kLecturasLote);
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
    m_qwBase = e.GetBaseBloque(tarea.nBloque);
    m_bAscendente = e.EsAscendente();
    std::size_t w = tarea.i0;
    m_iHecho = tarea.i0;
    try {
      FiltraTarea(p, tarea, w, t, pProgreso);
      return true;
    } catch (const std::bad_alloc&) {
      if (w != m_iHecho) std::memmove(p + w, p + m_iHecho, (tarea.i1 - m_iHecho) * sizeof(DWORD));
      tarea.nQuedan = w - tarea.i0 + (tarea.i1 - m_iHecho);
      tarea.nSinComprobar = tarea.i1 - m_iHecho;
      return false;
    }
  }

 private:
  void FiltraTarea(DWORD* p, Tarea& tarea, std::size_t& w, int t,
                   const ProgresoSiguiente* pProgreso) {
    std::size_t i = tarea.i0;
    while (i < tarea.i1) {
      // Gather reads that cover runs of nearby candidates.
      m_Lecturas.clear();
      std::size_t nBytes = 0;
      const std::size_t iLote = i;
      while (i < tarea.i1 && m_Lecturas.size() < kLecturasLote) {
        const std::uint64_t qwInicio = p[i];
        std::uint64_t qwLimite = qwInicio + kMaxLectura - m_C.n;
        if (m_C.pFiables) {
          // Candidates in pages not written since: decided without a read. The others are
          // read up to the next such page.
          QWORD qwHasta;
          const bool bLimpia = m_C.pFiables->Localiza(m_qwBase + qwInicio, m_C.n, qwHasta);
          const std::uint64_t qwTope = qwHasta - m_qwBase >= m_C.n ? qwHasta - m_qwBase - m_C.n : 0;
          if (bLimpia) {
            const std::size_t j = static_cast<std::size_t>(
                std::upper_bound(p + i, p + tarea.i1, qwTope,
                                 [](std::uint64_t q, DWORD dw) { return q < dw; }) -
                p);
            m_Lecturas.push_back({i, j, qwInicio, 0, nBytes, true, true});
            i = j;
            continue;
          }
          qwLimite = std::min(qwLimite, qwTope);
        }
        const std::size_t j = m_bAscendente ? FinDeLecturaAscendente(p, i, tarea.i1, qwLimite)
                                            : FinDeLectura(p, i, tarea.i1, qwLimite);
        const std::size_t nLectura = static_cast<std::size_t>(p[j - 1] + m_C.n - qwInicio);
        if (nBytes + nLectura > kBytesLote && !m_Lecturas.empty()) break;
        m_Lecturas.push_back({i, j, qwInicio, nLectura, nBytes, false, false});
        nBytes += nLectura;
        i = j;
      }
      Lee();
      const bool bFallo = std::any_of(m_Lecturas.begin(), m_Lecturas.end(),
                                      [](const Lectura& tr) { return !tr.bOk; });
      // Candidates kept without a read notice an ended target as their reads would.
      const bool bLimpias = std::any_of(m_Lecturas.begin(), m_Lecturas.end(),
                                        [](const Lectura& tr) { return tr.bLimpia; });
      if (m_C.parada.Debe(bFallo || bLimpias)) return;  // the caller puts the store back
      for (const Lectura& tr : m_Lecturas) {
        if (tr.bLimpia)
          Conserva(p, tr.i0, tr.i1, w);
        else if (tr.bOk)
          FiltraLeidos(p, tr.i0, tr.i1, m_Buffer.get() + tr.nDesplazamiento, p[tr.i0], tr.nBytes,
                       w);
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

  // Candidates [k0, k1), read as nBytes at offset dwInicio into pDatos, are checked; those
  // kept are written from w on. An address outside the bytes read is never looked up beyond
  // them.
  void FiltraLeidos(DWORD* p, std::size_t k0, std::size_t k1, const BYTE* pDatos, DWORD dwInicio,
                    std::size_t nBytes, std::size_t& w) const {
    const std::uint64_t qwPatron = m_C.qwPatron, qwMascara = m_C.qwMascara;
    const DWORD dwUltimo = static_cast<DWORD>(nBytes - m_C.n);  // a read is at most kMaxLectura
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

  // Candidates [k0, k1) all stay where bSiguen, written from w on, or all go.
  void Conserva(DWORD* p, std::size_t k0, std::size_t k1, std::size_t& w) const {
    if (!m_C.bSiguen) return;
    if (w != k0) std::memmove(p + w, p + k0, (k1 - k0) * sizeof(DWORD));
    w += k1 - k0;
  }

  // A read covering several candidates failed: reads that skip every gap wider than
  // kHueco, and candidates one by one where those fail too.
  void PorPartes(DWORD* p, const Lectura& tr, std::size_t& w) {
    for (std::size_t i = tr.i0; i < tr.i1;) {
      const std::size_t j = FinDeLectura(p, i, tr.i1, tr.qwInicio + tr.nBytes - m_C.n);
      const std::uint64_t qwInicio = p[i];
      const std::size_t nLectura = static_cast<std::size_t>(p[j - 1] + m_C.n - qwInicio);
      BYTE* pDatos = m_Buffer.get() + tr.nDesplazamiento + (qwInicio - tr.qwInicio);
      if (j - i > 1 && (i > tr.i0 || j < tr.i1) &&
          m_C.proceso.ReadProcessMemory(m_qwBase + qwInicio, pDatos, nLectura))
        FiltraLeidos(p, i, j, pDatos, p[i], nLectura, w);
      else
        UnoAUno(p, {i, j, qwInicio, nLectura, 0, false, false}, w);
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
    for (Lectura& tr : m_Lecturas) {
      BYTE* pDestino = m_Buffer.get() + tr.nDesplazamiento;
      if (tr.bLimpia) continue;
      if (tr.i1 - tr.i0 > 1)
        tr.bOk = m_C.proceso.ReadProcessMemory(m_qwBase + tr.qwInicio, pDestino, tr.nBytes);
      else
        m_Solicitudes.push_back({m_qwBase + tr.qwInicio, pDestino, tr.nBytes, false});
    }
    if (m_Solicitudes.empty()) return;
    {
      std::lock_guard<std::mutex> cerrojo(m_C.lotes);
      m_C.proceso.LeeVarios(m_Solicitudes.data(), m_Solicitudes.size());
    }
    std::size_t s = 0;
    for (Lectura& tr : m_Lecturas)
      if (tr.i1 - tr.i0 == 1 && !tr.bLimpia) tr.bOk = m_Solicitudes[s++].bOk;
  }

  // A read covering several candidates failed: each one on its own.
  void UnoAUno(DWORD* p, const Lectura& tr, std::size_t& w) {
    for (std::size_t k0 = tr.i0; k0 < tr.i1; k0 += CSueltas::kLote) {
      const std::size_t k1 = std::min(tr.i1, k0 + CSueltas::kLote);
      for (std::size_t k = k0; k < k1; ++k) m_Sueltas->Anade(m_qwBase + p[k]);
      // w never passes k0 + k: the offset is read before anything is written over it.
      m_Sueltas->Lee([&](std::size_t k, QWORD, const BYTE* pLeido) {
        if (pLeido && Igual(pLeido)) p[w++] = p[k0 + k];
      });
      m_iHecho = k1;
    }
  }

  Comun& m_C;
  std::unique_ptr<BYTE[]> m_Buffer;
  std::unique_ptr<CSueltas> m_Sueltas;  // candidates read on their own
  std::vector<Lectura> m_Lecturas;
  std::vector<SolicitudLectura> m_Solicitudes;
  std::size_t m_iHecho = 0;  // first candidate of the task not checked yet
  QWORD m_qwBase = 0;        // start of the zone of the task's block
  bool m_bAscendente = false;
};

}  // namespace

ResultadoBusqueda FiltraEnSitio(CProceso& proceso, std::uint64_t qwPatron, int n, int nHilosPedidos,
                                CEncontradas& encontradas, const ProgresoSiguiente& progreso,
                                CParada& parada, const CIntocadas* pFiables) {
  ResultadoBusqueda resultado;
  Comun comun{proceso, qwPatron, 0,     static_cast<std::size_t>(n), nullptr, false, {},
              {},      {},       parada};
  comun.qwMascara = MascaraBytes(n);
  if (pFiables && !pFiables->empty() && encontradas.EsAscendente()) {
    comun.pFiables = pFiables;
    comun.bSiguen = ((encontradas.GetPrevio() ^ qwPatron) & comun.qwMascara) == 0;
  }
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
      if (!filtros.back()->ReservaBuffers()) throw std::bad_alloc();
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
      if (parada.Debe()) return;
      if (bParar.load(std::memory_order_relaxed))
        tarea.nQuedan = tarea.nSinComprobar = tarea.i1 - tarea.i0;
      else if (!filtros[i]->Filtra(encontradas, tarea, t, t == 0 ? &progreso : nullptr))
        bParar = true;
    }
  });
  if (parada.Motivo() != EstadoBusqueda::Completa) return resultado;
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
  if (bParar && encontradas.GetPrevio() != comun.qwPatron) {
    // Survivors have the value now; those not checked keep their previous bytes. Without
    // memory for that, all keep the old ones, right at least for those not checked.
    try {
      CPrevios previos(CPrevios::AnchoDe(static_cast<std::size_t>(n)));
      previos.reserve(encontradas.GetCuenta());
      for (std::size_t b = 0; b < llenos.size(); ++b)
        for (const auto& lista : tareas)
          for (const Tarea& tarea : lista)
            if (tarea.nBloque == b) {
              previos.Repite(tarea.nQuedan - tarea.nSinComprobar, comun.qwPatron);
              previos.Repite(tarea.nSinComprobar, encontradas.GetPrevio());
            }
      encontradas.SetPrevios(std::move(previos));
    } catch (const std::bad_alloc&) {
    }
  } else {
    encontradas.SetPrevio(comun.qwPatron);
  }
  resultado.nCandidatos = encontradas.GetCuenta();
  if (progreso) progreso(nTotal, resultado.nCandidatos);
  return resultado;
}
