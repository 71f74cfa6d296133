// The memory of a pointer scan and the pass that collects its pointers: the search's walk
// of the regions, its threads and its reads, as a first search makes them.
#include "pointers/memoria_punteros.h"

#include <cstring>
#include <deque>
#include <memory>
#include <new>

#include "search/hilos.h"
#include "search/lecturas.h"
#include "search/recorrido.h"

bool EsPila(const Mapeo& m) { return m.strRuta == "[stack]" || m.strRuta.starts_with("[stack:"); }

void CMemoriaPunteros::Prepara(CProceso& proceso, const std::vector<Modulo>& modulos,
                               const std::vector<Mapeo>& mapeos, const AjustesPunteros& ajustes) {
  const QWORD qwFinVista = FinDeVista(proceso.GetVista());
  std::vector<const Mapeo*> escribibles;
  for (const Mapeo& m : mapeos)
    if (m.bEscritura && m.bLectura && !EsMemoriaDeDispositivo(m) && m.qwInicio < qwFinVista &&
        m.qwInicio < m.qwFin)
      escribibles.push_back(&m);
  std::sort(escribibles.begin(), escribibles.end(),
            [](const Mapeo* a, const Mapeo* b) { return a->qwInicio < b->qwInicio; });

  m_Escribible.clear();
  m_Recorrer.clear();
  m_Estatico.clear();
  CRecorrido recorrido(proceso, RangoBusqueda{0, qwFinVista - 1, Alcance::Escribible});
  RegionRecorrida region;
  std::size_t j = 0;
  while (recorrido.Siguiente(region)) {
    if (!region.bEscanea) continue;
    while (j < escribibles.size() && escribibles[j]->qwFin <= region.qwInicio) ++j;
    for (std::size_t k = j; k < escribibles.size() && escribibles[k]->qwInicio < region.qwFin;
         ++k) {
      const QWORD qwInicio = std::max(region.qwInicio, escribibles[k]->qwInicio);
      const QWORD qwFin = std::min({region.qwFin, escribibles[k]->qwFin, qwFinVista});
      if (qwInicio >= qwFin) continue;
      m_Escribible.push_back({qwInicio, qwFin});
      if (EsPila(*escribibles[k])) continue;
      // Pages the target never wrote hold zeros, never a pointer: the pass passes them over.
      const CIntocadas* pIntocadas = recorrido.Intocadas();
      if (!pIntocadas) {
        m_Recorrer.push_back({qwInicio, qwFin});
        continue;
      }
      pIntocadas->Piezas(qwInicio, static_cast<std::size_t>(qwFin - qwInicio),
                         [this](QWORD qwDesde, QWORD qwHasta, bool bIntocada) {
                           if (!bIntocada) m_Recorrer.push_back({qwDesde, qwHasta});
                         });
    }
  }
  // Values are looked up in merged pieces.
  std::vector<TramoMemoria> unidos;
  for (const TramoMemoria& t : m_Escribible) {
    if (!unidos.empty() && unidos.back().qwFin >= t.qwInicio)
      unidos.back().qwFin = std::max(unidos.back().qwFin, t.qwFin);
    else
      unidos.push_back(t);
  }
  m_Escribible = std::move(unidos);
  m_qwMinimo = m_Escribible.empty() ? 0 : m_Escribible.front().qwInicio;
  m_qwAmplitud = m_Escribible.empty() ? 0 : m_Escribible.back().qwFin - m_qwMinimo;

  // Compact numbers.
  m_qwAlineacion = static_cast<QWORD>(ajustes.Alineacion());
  m_nBitsAlineacion = 0;
  while ((QWORD{1} << m_nBitsAlineacion) < m_qwAlineacion) ++m_nBitsAlineacion;
  m_PrefijosEscribible.clear();
  m_PrefijosRecorrer.clear();
  QWORD qwTotal = 0;
  for (const TramoMemoria& t : m_Escribible) {
    m_PrefijosEscribible.push_back(qwTotal);
    qwTotal += t.qwFin - t.qwInicio;
  }
  QWORD qwPalabras = 0;
  for (std::size_t i = 0; i < m_Recorrer.size(); ++i) {
    m_PrefijosRecorrer.push_back(qwPalabras);
    const QWORD a = PrimeraPalabra(i);
    qwPalabras += a < m_Recorrer[i].qwFin
                      ? (m_Recorrer[i].qwFin - a + m_qwAlineacion - 1) / m_qwAlineacion
                      : 0;
  }
  m_bCompacta = !s_bSoloLargos && qwTotal <= UINT32_MAX && qwPalabras <= UINT32_MAX;

  // Static data: the pieces read that lie in a module's image.
  for (const TramoMemoria& t : m_Recorrer)
    for (std::size_t i = 0; i < modulos.size(); ++i) {
      const Modulo& m = modulos[i];
      if (ajustes.bSoloPrincipal && m.strNombre != ajustes.strPrincipal) continue;
      const QWORD qwFinModulo =
          m.qwTamano > UINT64_MAX - m.qwBase ? UINT64_MAX : m.qwBase + m.qwTamano;
      const QWORD qwInicio = std::max(t.qwInicio, m.qwBase);
      const QWORD qwFin = std::min(t.qwFin, qwFinModulo);
      if (qwInicio < qwFin) m_Estatico.push_back({qwInicio, qwFin, i});
    }
  std::sort(m_Estatico.begin(), m_Estatico.end(),
            [](const TramoEstatico& a, const TramoEstatico& b) { return a.qwInicio < b.qwInicio; });
}

bool CMemoriaPunteros::RangoCompacto(QWORD qwDesde, QWORD qwHasta, std::uint32_t& nDesde,
                                     std::uint32_t& nHasta) const {
  // The first piece that ends past qwDesde, the last that starts by qwHasta.
  const auto i = std::upper_bound(m_Escribible.begin(), m_Escribible.end(), qwDesde,
                                  [](QWORD x, const TramoMemoria& t) { return x < t.qwFin; });
  if (i == m_Escribible.end()) return false;
  auto j = std::upper_bound(m_Escribible.begin(), m_Escribible.end(), qwHasta,
                            [](QWORD x, const TramoMemoria& t) { return x < t.qwInicio; });
  if (j == m_Escribible.begin()) return false;
  --j;
  const QWORD a = std::max(qwDesde, i->qwInicio);
  const QWORD b = std::min(qwHasta, j->qwFin - 1);
  if (j < i || a > b) return false;
  nDesde = NumeroValor(a, static_cast<std::size_t>(i - m_Escribible.begin()));
  nHasta = NumeroValor(b, static_cast<std::size_t>(j - m_Escribible.begin()));
  return true;
}

namespace {

constexpr QWORD kTamTrozo = 256 * 1024;
constexpr QWORD kPagina = 4096;
// A thread keeps its pointers in blocks that are filled and never moved: the first of
// kBloque pointers, each next one twice as big up to kBloqueMayor.
constexpr std::size_t kBloque = 4096;
constexpr std::size_t kBloqueMayor = std::size_t{1} << 22;
constexpr std::size_t kConcesion = 256;  // pointers a thread takes from the budget at once
constexpr std::size_t kFallosAnotados = 16;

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
    }
    BYTE* const pBuf = m_pBuffer.get();
    const std::size_t nLeer = static_cast<std::size_t>(
        std::min(t.qwFin + static_cast<QWORD>(m_nBytes) - 1, t.qwFinTramo) - t.qwInicio);
    if (m_Proceso.ReadProcessMemory(t.qwInicio, pBuf, nLeer)) {
      Busca(pBuf, t.qwInicio, t.qwInicio, t.qwFin, t.qwFinTramo);
      return true;
    }
    if (m_Proceso.Termino()) {
      m_nParada = static_cast<int>(EstadoPunteros::Terminado);
      return false;
    }
    if (m_Fallos.size() < kFallosAnotados) m_Fallos.push_back(t.qwInicio);
    // A page at a time, and a word at a time in a page that cannot be read.
    for (QWORD q = t.qwInicio; q < t.qwFin;) {
      const QWORD qwSiguiente = std::min((q & ~(kPagina - 1)) + kPagina, t.qwFin);
      const std::size_t n = static_cast<std::size_t>(
          std::min(qwSiguiente + static_cast<QWORD>(m_nBytes) - 1, t.qwFinTramo) - q);
      if (m_Proceso.ReadProcessMemory(q, pBuf, n)) {
        Busca(pBuf, q, q, qwSiguiente, t.qwFinTramo);
      } else {
        for (QWORD a = Redondea(q, m_qwAlineacion);
             a < qwSiguiente && a + static_cast<QWORD>(m_nBytes) <= t.qwFinTramo;
             a += m_qwAlineacion) {
          BYTE palabra[8];
          if (m_Proceso.ReadProcessMemory(a, palabra, static_cast<std::size_t>(m_nBytes)))
            Busca(palabra, a, a, a + 1, a + static_cast<QWORD>(m_nBytes));
        }
      }
      q = qwSiguiente;
    }
    return true;
  }

  std::uint64_t Cuenta() const { return m_qwCuenta; }
  const std::vector<QWORD>& Fallos() const { return m_Fallos; }

 private:
  // The words starting in [qwDesde, qwHasta) and ending by qwFinTramo, from bytes read at
  // qwBuf.
  void Busca(const BYTE* pBuf, QWORD qwBuf, QWORD qwDesde, QWORD qwHasta, QWORD qwFinTramo) {
    const QWORD qwN = static_cast<QWORD>(m_nBytes);
    QWORD a = Redondea(qwDesde, m_qwAlineacion);
    const QWORD qwUltimo = std::min(qwHasta, qwFinTramo >= qwN ? qwFinTramo - qwN + 1 : 0);
    if (m_nBytes == 8)
      BuscaPalabras<std::uint64_t>(pBuf, qwBuf, a, qwUltimo);
    else
      BuscaPalabras<std::uint32_t>(pBuf, qwBuf, a, qwUltimo);
  }

  // Most words are no pointers (outside every writable address) or point into the piece the
  // last pointer pointed into: both are told with one comparison kept in registers.
  template <class T>
  void BuscaPalabras(const BYTE* pBuf, QWORD qwBuf, QWORD a, QWORD qwUltimo) {
    const QWORD qwMinimo = m_Memoria.Minimo(), qwAmplitud = m_Memoria.Amplitud();
    QWORD qwPieza = 0, qwLargo = 0;
    if (m_nUltimo < m_Memoria.Escribibles().size()) {
      qwPieza = m_Memoria.Escribibles()[m_nUltimo].qwInicio;
      qwLargo = m_Memoria.Escribibles()[m_nUltimo].qwFin - qwPieza;
    }
    for (; a < qwUltimo; a += m_qwAlineacion) {
      T t;
      std::memcpy(&t, pBuf + (a - qwBuf), sizeof t);
      const QWORD v = t;
      if (v - qwPieza < qwLargo) {
        Anade(v, a);
      } else if (v - qwMinimo < qwAmplitud && m_Memoria.Escribible(v, m_nUltimo)) {
        qwPieza = m_Memoria.Escribibles()[m_nUltimo].qwInicio;
        qwLargo = m_Memoria.Escribibles()[m_nUltimo].qwFin - qwPieza;
        Anade(v, a);
      }
    }
  }

  // The budget is taken kConcesion pointers at a time, so that a pass is refused exactly
  // when the sum over the threads of their pointers' bytes, rounded up to whole grants,
  // passes it (BytesNecesarios).
  void Anade(QWORD v, QWORD a) {
    ++m_qwCuenta;
    if (m_bNoCabe.load(std::memory_order_relaxed)) return;
    if (m_nConcedidos == 0) {
      const std::uint64_t qwGrant = kConcesion * BytesDePuntero(m_Memoria);
      if (m_qwReservados.fetch_add(qwGrant) + qwGrant > m_qwPresupuesto) {
        m_bNoCabe = true;
        return;
      }
      m_nConcedidos = kConcesion;
    }
    --m_nConcedidos;
    if (m_bCompacta) {
      if (m_pCompacto == nullptr || m_pCompacto->size() == m_pCompacto->capacity()) {
        const std::size_t n =
            m_pCompacto ? std::min(kBloqueMayor, m_pCompacto->capacity() * 2) : kBloque;
        m_Compactos.emplace_back();
        m_Compactos.back().reserve(n);
        m_pCompacto = &m_Compactos.back();
      }
      m_pCompacto->push_back(
          {m_Memoria.NumeroValor(v, m_nUltimo), m_Memoria.NumeroDireccion(a, m_nTramo)});
      return;
    }
    if (m_pBloque == nullptr || m_pBloque->size() == m_pBloque->capacity()) {
      const std::size_t n = m_pBloque ? std::min(kBloqueMayor, m_pBloque->capacity() * 2) : kBloque;
      m_Bloques.emplace_back();
      m_Bloques.back().reserve(n);
      m_pBloque = &m_Bloques.back();
    }
    m_pBloque->push_back({v, a});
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

void CPunteros::Ordena(int nHilos) {
  nHilos = HilosValidos(nHilos);
  const std::size_t n = static_cast<std::size_t>(nHilos);
  EnHilos(nHilos, [&](int t) {
    for (std::size_t i = static_cast<std::size_t>(t); i < m_Compactos.size(); i += n)
      std::sort(m_Compactos[i].begin(), m_Compactos[i].end(),
                [](const PunteroCompacto& a, const PunteroCompacto& b) {
                  return a.nValor != b.nValor ? a.nValor < b.nValor : a.nDireccion < b.nDireccion;
                });
    for (std::size_t i = static_cast<std::size_t>(t); i < m_Partes.size(); i += n)
      std::sort(m_Partes[i].begin(), m_Partes[i].end(),
                [](const PunteroRecogido& a, const PunteroRecogido& b) {
                  return a.qwValor != b.qwValor ? a.qwValor < b.qwValor
                                                : a.qwDireccion < b.qwDireccion;
                });
  });
}
