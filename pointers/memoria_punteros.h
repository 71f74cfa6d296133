#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "pointers/punteros.h"
#include "search/memoria.h"

// The memory a pointer scan looks at, and the pass that collects its pointers (internal to
// pointers/).

struct TramoMemoria {
  QWORD qwInicio;
  QWORD qwFin;  // one past its last byte
};

struct TramoEstatico {
  QWORD qwInicio;
  QWORD qwFin;
  std::size_t nModulo;  // index in the modules given
};

// Writable memory (the walk's regions in writable mappings, clipped to the view), the part
// of it where pointers are read (stacks left out: one piece per region and mapping) and the
// static data where chains start.
class CMemoriaPunteros {
 public:
  // Walks the target's regions (on the caller's thread).
  void Prepara(CProceso& proceso, const std::vector<Modulo>& modulos,
               const std::vector<Mapeo>& mapeos, const AjustesPunteros& ajustes);

  // Whether a pointer's value lies in writable memory. pUltimo: the caller's cache of the
  // piece last found.
  bool Escribible(QWORD q, std::size_t& nUltimo) const {
    if (nUltimo < m_Escribible.size() &&
        q - m_Escribible[nUltimo].qwInicio <
            m_Escribible[nUltimo].qwFin - m_Escribible[nUltimo].qwInicio)
      return true;
    if (q - m_qwMinimo >= m_qwAmplitud) return false;
    auto it = std::upper_bound(m_Escribible.begin(), m_Escribible.end(), q,
                               [](QWORD x, const TramoMemoria& t) { return x < t.qwInicio; });
    if (it == m_Escribible.begin()) return false;
    --it;
    if (q >= it->qwFin) return false;
    nUltimo = static_cast<std::size_t>(it - m_Escribible.begin());
    return true;
  }
  // The piece of static data that holds q, or null.
  const TramoEstatico* Estatico(QWORD q) const {
    auto it = std::upper_bound(m_Estatico.begin(), m_Estatico.end(), q,
                               [](QWORD x, const TramoEstatico& t) { return x < t.qwInicio; });
    if (it == m_Estatico.begin()) return nullptr;
    --it;
    return q < it->qwFin ? &*it : nullptr;
  }
  const std::vector<TramoMemoria>& Recorrer() const { return m_Recorrer; }
  const std::vector<TramoMemoria>& Escribibles() const { return m_Escribible; }
  // Every writable address q has q - Minimo() < Amplitud().
  QWORD Minimo() const { return m_qwMinimo; }
  QWORD Amplitud() const { return m_qwAmplitud; }

  // Compact numbers, when both fit 32 bits (Compacta): a value's place in the writable
  // memory (the bytes of the pieces before its piece nPieza, plus its offset in it), and a
  // pointer's place among the aligned words walked (piece nTramo of Recorrer). Both keep
  // the order of addresses.
  bool Compacta() const { return m_bCompacta; }
  // Tests: the full form even where the compact one fits.
  static inline bool s_bSoloLargos = false;
  std::uint32_t NumeroValor(QWORD v, std::size_t nPieza) const {
    return static_cast<std::uint32_t>(m_PrefijosEscribible[nPieza] +
                                      (v - m_Escribible[nPieza].qwInicio));
  }
  std::uint32_t NumeroDireccion(QWORD a, std::size_t nTramo) const {
    return static_cast<std::uint32_t>(m_PrefijosRecorrer[nTramo] +
                                      ((a - PrimeraPalabra(nTramo)) >> m_nBitsAlineacion));
  }
  // The same as sums that hold in the pass's loop (modulo 2^32): NumeroValor(v, p) is
  // uint32(v) + BaseValor(p), NumeroDireccion(a, t) is uint32(a >> BitsAlineacion()) +
  // BaseDireccion(t) for an aligned a.
  std::uint32_t BaseValor(std::size_t nPieza) const {
    return static_cast<std::uint32_t>(m_PrefijosEscribible[nPieza] - m_Escribible[nPieza].qwInicio);
  }
  std::uint32_t BaseDireccion(std::size_t nTramo) const {
    return static_cast<std::uint32_t>(m_PrefijosRecorrer[nTramo] -
                                      (PrimeraPalabra(nTramo) >> m_nBitsAlineacion));
  }
  int BitsAlineacion() const { return m_nBitsAlineacion; }
  QWORD ValorDe(std::uint32_t n) const {
    const std::size_t i = Pieza(m_PrefijosEscribible, n);
    return m_Escribible[i].qwInicio + (n - m_PrefijosEscribible[i]);
  }
  QWORD DireccionDe(std::uint32_t n) const {
    const std::size_t i = Pieza(m_PrefijosRecorrer, n);
    return PrimeraPalabra(i) + (n - m_PrefijosRecorrer[i]) * m_qwAlineacion;
  }
  // The compact numbers of the writable addresses in [qwDesde, qwHasta]; false when none.
  bool RangoCompacto(QWORD qwDesde, QWORD qwHasta, std::uint32_t& nDesde,
                     std::uint32_t& nHasta) const;

 private:
  std::vector<TramoMemoria> m_Escribible;  // merged where they touch
  std::vector<TramoMemoria> m_Recorrer;
  std::vector<TramoEstatico> m_Estatico;
  QWORD m_qwMinimo = 0, m_qwAmplitud = 0;
  std::vector<QWORD> m_PrefijosEscribible, m_PrefijosRecorrer;
  QWORD m_qwAlineacion = 8;
  int m_nBitsAlineacion = 3;  // log2 of the alignment
  bool m_bCompacta = false;

  QWORD PrimeraPalabra(std::size_t nTramo) const {
    return (m_Recorrer[nTramo].qwInicio + m_qwAlineacion - 1) & ~(m_qwAlineacion - 1);
  }
  static std::size_t Pieza(const std::vector<QWORD>& prefijos, std::uint32_t n) {
    return static_cast<std::size_t>(std::upper_bound(prefijos.begin(), prefijos.end(), QWORD{n}) -
                                    prefijos.begin() - 1);
  }
};

// Whether a mapping is a thread's stack: "[stack]" or "[stack:N]".
bool EsPila(const Mapeo& m);

struct PunteroRecogido {
  QWORD qwValor;
  QWORD qwDireccion;
};

// A pointer by its compact numbers (CMemoriaPunteros::Compacta): half the bytes.
struct PunteroCompacto {
  std::uint32_t nValor;
  std::uint32_t nDireccion;
};

// The pass's blocks: from 2 MiB on in huge pages where the system gives them, faulted in at
// once (a fault per 4 KiB page is what keeping tens of millions of pointers costs most; see
// MapeaBytes). Allocating throws std::bad_alloc.
using BloquePunteros = std::vector<PunteroRecogido, CMapeado<PunteroRecogido>>;
using BloqueCompacto = std::vector<PunteroCompacto, CMapeado<PunteroCompacto>>;

struct ResultadoPasada {
  EstadoPunteros eEstado = EstadoPunteros::Completa;  // or Desmapeada, NoCabe, Cancelada,
                                                      // Terminado
  std::uint64_t qwPunteros = 0;
  // The budget the pointers take: the pass is refused (NoCabe) exactly when it is more.
  std::uint64_t qwBytes = 0;
};

// The pointers of the memory, in blocks (each sorted by value once Ordena ran): a look-up
// searches every block, a few dozen at most.
class CPunteros {
 public:
  // The pass: reads the memory to walk in chunks on nHilos threads. Past the budget it
  // stops keeping pointers but goes on counting them (NoCabe, with the count).
  ResultadoPasada Recoge(CProceso& proceso, const CMemoriaPunteros& memoria,
                         const AjustesPunteros& ajustes, int nHilos, std::uint64_t qwPresupuesto,
                         const std::atomic<bool>* pCancelar, const ProgresoPunteros& progreso);

  // Sorts each block by value (then address), on nHilos threads; with a scratch block per
  // thread (by digits) when qwLibres bytes of the budget hold them, else in place.
  void Ordena(int nHilos, std::uint64_t qwLibres = UINT64_MAX);

  // f(p) for every pointer with qwDesde <= value <= qwHasta, once sorted.
  template <class F>
  void ParaValores(QWORD qwDesde, QWORD qwHasta, F f) const {
    if (m_pMemoria && m_pMemoria->Compacta()) {
      std::uint32_t nDesde, nHasta;
      if (!m_pMemoria->RangoCompacto(qwDesde, qwHasta, nDesde, nHasta)) return;
      for (const BloqueCompacto& parte : m_Compactos) {
        auto it = std::lower_bound(
            parte.begin(), parte.end(), nDesde,
            [](const PunteroCompacto& p, std::uint32_t n) { return p.nValor < n; });
        for (; it != parte.end() && it->nValor <= nHasta; ++it)
          f(PunteroRecogido{m_pMemoria->ValorDe(it->nValor),
                            m_pMemoria->DireccionDe(it->nDireccion)});
      }
      return;
    }
    for (const BloquePunteros& parte : m_Partes) {
      auto it = std::lower_bound(parte.begin(), parte.end(), qwDesde,
                                 [](const PunteroRecogido& p, QWORD q) { return p.qwValor < q; });
      for (; it != parte.end() && it->qwValor <= qwHasta; ++it) f(*it);
    }
  }

 private:
  const CMemoriaPunteros* m_pMemoria = nullptr;
  std::vector<BloquePunteros> m_Partes;
  std::vector<BloqueCompacto> m_Compactos;  // instead, when the memory is Compacta
};
