// Comparisons over an address list (arrays and runs): survivors and their bytes now go
// into a new store, so that running out of memory leaves the old one as it was. The
// threads take shares of the blocks and join their parts in order.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "search/hilos.h"
#include "search/lecturas.h"
#include "search/motor.h"
#include "search/prueba.h"

namespace {

constexpr std::size_t kMaxLecturaSerie = 256 << 10;  // bytes of one read along a run

// Thrown when the search must stop: the list stays as it was.
struct Detenida {};

// One thread's survivors and their bytes now (in memory order, above n bytes zero).
struct ParteComparada {
  CEncontradas encontradas;
  bool bUniforme = true;  // every survivor's bytes are qwValor; else previos has them
  std::uint64_t qwValor = 0;
  CPrevios previos;
};

// Compares the blocks one thread takes; its survivors go to its part.
class CComparadorLista {
 public:
  CComparadorLista(CProceso& proceso, const Criterio& criterio, const CEncontradas& origen,
                   ParteComparada& parte, std::mutex& lotes, CParada& parada,
                   const CIntocadas* pFiables)
      : m_Proceso(proceso),
        m_pFiables(pFiables && !pFiables->empty() && origen.EsAscendente() ? pFiables : nullptr),
        m_Parada(parada),
        m_Criterio(criterio),
        m_Origen(origen),
        m_Parte(parte),
        m_n(static_cast<std::size_t>(criterio.nTamano)),
        m_bPrevioUnico(origen.PrevioUnico()),
        m_qwPrevio(origen.GetPrevio()),
        m_P(criterio),
        m_Sueltas(proceso, lotes, m_n) {
    m_Parte.encontradas.SetSeries(true);
    m_Parte.previos = CPrevios(CPrevios::AnchoDe(m_n));
    m_Buffer.resize(std::max(kMaxLecturaSerie, kMaxLectura) + 16);
    m_Indices.reserve(CSueltas::kLote);
  }

  // Blocks [b0, b1) of the origin. Throws std::bad_alloc when memory runs out; bParar
  // set elsewhere ends the work early (the result is then not used).
  template <class FAvance>
  void Ejecuta(std::size_t b0, std::size_t b1, const std::atomic<bool>& bParar, FAvance avance) {
    for (std::size_t b = b0; b < b1 && !bParar.load(std::memory_order_relaxed); ++b) {
      std::size_t g = m_Origen.GetInicioBloque(b);
      const QWORD qwBase = m_Origen.GetBaseBloque(b);
      m_Origen.RecorreBloque(
          b,
          [&](DWORD dwInicio, std::uint32_t nPaso, std::size_t nCuenta) {
            Serie(qwBase, dwInicio, nPaso, nCuenta, g, avance);
            g += nCuenta;
          },
          [&](const DWORD* p, std::size_t nCuenta) { Lista(qwBase, p, nCuenta, g, avance); });
    }
  }

 private:
  std::uint64_t Previo(std::size_t g) const {
    return m_bPrevioUnico ? m_qwPrevio : m_Origen.GetPrevio(g);
  }
  // pAhora: 8 bytes may be loaded there.
  bool Cumple(std::size_t g, const BYTE* pAhora) const {
    const std::uint64_t qwAntes = Previo(g);
    if (m_P.eRapida != Prueba::Rapida::Ninguna) return m_P.Cumple(qwAntes, Carga8(pAhora));
    return m_Criterio.Cumple(reinterpret_cast<const BYTE*>(&qwAntes), pAhora);
  }
  // Candidates kept without a read (nBytes of memory) notice an ended target as their reads
  // would: at the first ones, then once per kMaxLectura bytes.
  void Comprueba(std::uint64_t nBytes) {
    if (m_qwSinComprobar < kMaxLectura) {
      m_qwSinComprobar += nBytes;
      return;
    }
    m_qwSinComprobar = nBytes;
    if (m_Parada.Debe(true)) throw Detenida{};
  }
  // Candidate g holds its previous value: whether it passes, then kept with it.
  void Conserva(QWORD qw, std::size_t g) {
    const std::uint64_t q = Previo(g);
    if (Cumple(g, reinterpret_cast<const BYTE*>(&q))) Guarda(qw, q);
  }
  // How far from qw (its n bytes) candidates keep their values (true, up to the end
  // qwHasta of their pages) or are read (false, their bytes ending by qwHasta).
  bool Fiable(QWORD qw, QWORD& qwHasta) const {
    if (!m_pFiables) {
      qwHasta = ~QWORD{0};
      return false;
    }
    return m_pFiables->Localiza(qw, m_n, qwHasta);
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
      m_Parte.previos.Repite(nAntes, m_Parte.qwValor);
      m_Parte.bUniforme = false;
    }
    m_Parte.previos.Repite(nCuenta, qwValor);
  }

  void Guarda(QWORD qw, std::uint64_t qwValor) {
    Valores(1, qwValor);
    if (!m_Parte.encontradas.Anade(qw)) throw std::bad_alloc();
  }

  // Addresses qwInicio + k * nPaso, k < nCuenta, all with the bytes qwValor.
  void GuardaSerie(QWORD qwInicio, std::uint32_t nPaso, std::size_t nCuenta,
                   std::uint64_t qwValor) {
    Valores(nCuenta, qwValor);
    CEncontradas& e = m_Parte.encontradas;
    if (nPaso == 1 && e.EsAscendente()) {
      if (e.AnadeSerie(qwInicio, nCuenta) != nCuenta) throw std::bad_alloc();
      return;
    }
    for (std::size_t k = 0; k < nCuenta; ++k)
      if (!e.Anade(qwInicio + k * nPaso)) throw std::bad_alloc();
  }

  // A run of offsets in the zone from qwBase, a read of at most kMaxLecturaSerie bytes at a
  // time, none wrapping past the zone's end as the offsets may. g: index of its first
  // address.
  template <class FAvance>
  void Serie(QWORD qwBase, DWORD dwInicio, std::uint32_t nPaso, std::size_t nCuenta, std::size_t g,
             FAvance& avance) {
    // A step of 0 (one address many times) reads its n bytes once.
    const std::size_t nPorLectura =
        nPaso == 0 ? nCuenta
                   : (nPaso > kMaxLecturaSerie - m_n ? 1 : (kMaxLecturaSerie - m_n) / nPaso + 1);
    BYTE* const pBuf = m_Buffer.data();
    for (std::size_t k = 0; k < nCuenta;) {
      // The offset of address k, modulo 2^32 as the run was made.
      const DWORD dw0 = static_cast<DWORD>(dwInicio + k * nPaso);
      std::size_t m = std::min(nCuenta - k, nPorLectura);
      if (nPaso > 0) m = std::min<std::size_t>(m, (QWORD{0xFFFFFFFF} - dw0) / nPaso + 1);
      const QWORD qw0 = qwBase + dw0;
      QWORD qwHasta;
      const bool bFiable = Fiable(qw0, qwHasta);
      // Addresses of the run whose bytes end by qwHasta (at least the first when read).
      const std::size_t nHasta =
          nPaso == 0 ? m
                     : (qwHasta - qw0 >= m_n ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                   (qwHasta - qw0 - m_n) / nPaso + 1, m))
                                             : 1);
      if (bFiable) {
        m = nHasta;
        Comprueba(nPaso == 0 ? m_n : (m - 1) * nPaso + m_n);
        const std::size_t nAntes = m_Parte.encontradas.GetCuenta();
        if (m_bPrevioUnico) {
          const std::uint64_t q = m_qwPrevio;
          if (Cumple(g + k, reinterpret_cast<const BYTE*>(&q))) GuardaSerie(qw0, nPaso, m, q);
        } else {
          for (std::size_t j = 0; j < m; ++j) Conserva(qw0 + j * nPaso, g + k + j);
        }
        k += m;
        avance(m, m_Parte.encontradas.GetCuenta() - nAntes);
        continue;
      }
      m = nHasta;
      const std::size_t nBytes = (m - 1) * nPaso + m_n;
      const std::size_t nAntes = m_Parte.encontradas.GetCuenta();
      const bool bLeida = m_Proceso.ReadProcessMemory(qw0, pBuf, nBytes);
      if (m_Parada.Debe(!bLeida)) throw Detenida{};
      if (!bLeida) {
        for (std::size_t j = 0; j < m; ++j) {
          UnaMas(qw0 + j * nPaso, g + k + j);
          if (m_Indices.size() == CSueltas::kLote) UnaAUna();
        }
        UnaAUna();
      } else if (m_bPrevioUnico && std::memcmp(pBuf, pBuf + 1, nBytes - 1) == 0) {
        // Every byte the same and one previous value for all: one decision for all.
        if (Cumple(g + k, pBuf)) GuardaSerie(qw0, nPaso, m, Valor(pBuf));
      } else {
        for (std::size_t j = 0; j < m; ++j) {
          const BYTE* q = pBuf + j * nPaso;
          if (Cumple(g + k + j, q)) Guarda(qw0 + j * nPaso, Valor(q));
        }
      }
      k += m;
      avance(m, m_Parte.encontradas.GetCuenta() - nAntes);
    }
  }

  // An array of offsets in the zone from qwBase: reads that cover nearby addresses, as the
  // next search for a value makes.
  template <class FAvance>
  void Lista(QWORD qwBase, const DWORD* p, std::size_t nCuenta, std::size_t g, FAvance& avance) {
    const bool bAscendente = m_Origen.EsAscendente();
    BYTE* const pBuf = m_Buffer.data();
    for (std::size_t i = 0; i < nCuenta;) {
      const std::uint64_t qwInicio = p[i];
      std::uint64_t qwLimite = qwInicio + kMaxLectura - m_n;
      QWORD qwHasta;
      const bool bFiable = Fiable(qwBase + qwInicio, qwHasta);
      const std::uint64_t qwTope = qwHasta - qwBase >= m_n ? qwHasta - qwBase - m_n : 0;
      if (bFiable) {
        // Candidates whose pages were not written since: their previous values, in order
        // after those waiting for single reads.
        const std::size_t j = static_cast<std::size_t>(
            std::upper_bound(p + i, p + nCuenta, qwTope,
                             [](std::uint64_t q, DWORD dw) { return q < dw; }) -
            p);
        UnaAUna();
        Comprueba(p[j - 1] + m_n - qwInicio);
        const std::size_t nAntes = m_Parte.encontradas.GetCuenta();
        if (m_bPrevioUnico) {
          const std::uint64_t q = m_qwPrevio;
          if (Cumple(g + i, reinterpret_cast<const BYTE*>(&q))) {
            Valores(j - i, q);
            AnadeLista(qwBase, p + i, j - i);
          }
        } else {
          for (std::size_t k = i; k < j; ++k) Conserva(qwBase + p[k], g + k);
        }
        avance(j - i, m_Parte.encontradas.GetCuenta() - nAntes);
        i = j;
        continue;
      }
      qwLimite = std::min(qwLimite, qwTope);
      const std::size_t j = bAscendente ? FinDeLecturaAscendente(p, i, nCuenta, qwLimite)
                                        : FinDeLectura(p, i, nCuenta, qwLimite);
      const std::size_t nBytes = static_cast<std::size_t>(p[j - 1] + m_n - qwInicio);
      const std::size_t nAntes = m_Parte.encontradas.GetCuenta();
      if (j - i == 1) {
        UnaMas(qwBase + p[i], g + i);
        if (m_Indices.size() == CSueltas::kLote) UnaAUna();
      } else if (!Lee(qwBase + qwInicio, pBuf, nBytes)) {
        for (std::size_t k = i; k < j; ++k) {
          UnaMas(qwBase + p[k], g + k);
          if (m_Indices.size() == CSueltas::kLote) UnaAUna();
        }
      } else {
        UnaAUna();  // those before, in order
        const std::size_t nUltimo = nBytes - m_n;
        if (m_bPrevioUnico && bAscendente && std::memcmp(pBuf, pBuf + 1, nBytes - 1) == 0) {
          if (Cumple(g + i, pBuf)) {
            Valores(j - i, Valor(pBuf));
            AnadeLista(qwBase, p + i, j - i);
          }
        } else {
          for (std::size_t k = i; k < j; ++k) {
            const BYTE* q = pBuf + std::min<std::size_t>(p[k] - p[i], nUltimo);
            if (Cumple(g + k, q)) Guarda(qwBase + p[k], Valor(q));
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

  // Ascending offsets in the zone from qwBase, above the last address stored.
  void AnadeLista(QWORD qwBase, const DWORD* p, std::size_t n) {
    CEncontradas& e = m_Parte.encontradas;
    if (e.GetCuenta() > 0 && e.GetDireccion(e.GetCuenta() - 1) >= qwBase + p[0]) {
      for (std::size_t k = 0; k < n; ++k)
        if (!e.Anade(qwBase + p[k])) throw std::bad_alloc();
      return;
    }
    for (std::size_t k = 0; k < n;) {
      std::size_t nLibres = 0;
      DWORD* q = e.Reserva(ZonaDe(qwBase), nLibres);
      if (!q) throw std::bad_alloc();
      const std::size_t m = std::min(nLibres, n - k);
      std::memcpy(q, p + k, m * sizeof(DWORD));
      e.Ocupa(m);
      k += m;
    }
  }

  // A read of several candidates; throws Detenida when the search must stop.
  bool Lee(QWORD qw, BYTE* pBuf, std::size_t nBytes) {
    const bool bLeida = m_Proceso.ReadProcessMemory(qw, pBuf, nBytes);
    if (m_Parada.Debe(!bLeida)) throw Detenida{};
    return bLeida;
  }

  // Candidates read one by one, in a batch.
  void UnaMas(QWORD qw, std::size_t g) {
    m_Sueltas.Anade(qw);
    m_Indices.push_back(g);
  }
  void UnaAUna() {
    bool bFallo = false;
    m_Sueltas.Lee([&](std::size_t k, QWORD qw, const BYTE* pLeido) {
      bFallo |= pLeido == nullptr;
      if (pLeido && Cumple(m_Indices[k], pLeido)) Guarda(qw, Carga8(pLeido));
    });
    m_Indices.clear();
    if (m_Parada.Debe(bFallo)) throw Detenida{};
  }

  CProceso& m_Proceso;
  const CIntocadas* const m_pFiables;  // pages whose candidates keep their values; null: none
  std::uint64_t m_qwSinComprobar = kMaxLectura;  // bytes kept since the target was last asked
  CParada& m_Parada;
  const Criterio& m_Criterio;
  const CEncontradas& m_Origen;
  ParteComparada& m_Parte;
  const std::size_t m_n;
  const bool m_bPrevioUnico;
  const std::uint64_t m_qwPrevio;  // for all, when m_bPrevioUnico
  const Prueba m_P;
  Bytes m_Buffer;
  CSueltas m_Sueltas;
  std::vector<std::size_t> m_Indices;  // of the reads in m_Sueltas
};

}  // namespace

bool ComparaLista(CProceso& proceso, const Criterio& criterio, CEncontradas& encontradas,
                  const ProgresoSiguiente& progreso, int nHilos, CParada& parada,
                  CEncontradas* pAnterior, const CIntocadas* pFiables) {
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
      CComparadorLista comparador(proceso, criterio, encontradas, partes[i], lotes, parada,
                                  pFiables);
      comparador.Ejecuta(cortes[i], cortes[i + 1], bParar,
                         [&](std::size_t nVistas, std::size_t nGuardadas) {
                           nHechos += nVistas;
                           nQuedan += nGuardadas;
                           if (t == 0 && progreso) progreso(nHechos.load(), nQuedan.load());
                         });
    } catch (const std::bad_alloc&) {
      bParar = true;
    } catch (const Detenida&) {
      bParar = true;
    }
  });
  if (parada.Motivo() != EstadoBusqueda::Completa) return true;  // the list as it was
  if (bParar) return false;

  // Join the parts in order; one value for all when every part has the same one.
  try {
    CEncontradas nueva;
    nueva.Reinicia(encontradas.GetTipo(), encontradas.GetInvertir());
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
    CPrevios previos(CPrevios::AnchoDe(static_cast<std::size_t>(criterio.nTamano)));
    if (!bUniforme) {
      previos.reserve(nSupervivientes);
      for (const ParteComparada& parte : partes) {
        if (parte.bUniforme)
          previos.Repite(parte.encontradas.GetCuenta(), parte.qwValor);
        else
          previos.Anade(parte.previos);
      }
    }
    for (ParteComparada& parte : partes)
      if (!nueva.Concatena(std::move(parte.encontradas))) return false;
    if (bUniforme)
      nueva.SetPrevio(bAlguna ? qwValor : encontradas.GetPrevio());
    else
      nueva.SetPrevios(std::move(previos));
    if (pAnterior) *pAnterior = std::move(encontradas);
    encontradas = std::move(nueva);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
