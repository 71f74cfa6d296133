// The first search for a value: the walk's regions are cut into chunks, threads take equal
// shares of chunks and search them for the pattern, and their parts are joined in address
// order.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "model/valor.h"
#include "search/hilos.h"
#include "search/intervalo.h"
#include "search/motor.h"
#include "search/patron.h"
#include "search/patron_largo.h"
#include "search/recorrido.h"

namespace {

constexpr std::size_t kTamBuffer = 65536;     // a chunk is kTamBuffer - n + 1 bytes
constexpr std::size_t kTrozosPorLectura = 4;  // chunks read at once while reads succeed

// A region of the walk and its chunks.
struct Region {
  std::uint64_t qwInicio;
  std::uint64_t qwTamano;
  bool bEscanea;
  int nProgreso;
  std::uint64_t qwTrozo0, qwTrozo1;  // global chunk numbers [0, 1) of this region
  int nDueno;                        // thread that reports it
};

// One thread's share of the chunks: its candidates, the regions it reported with the count
// then, and where it stopped when memory ran out.
struct ParteHilo {
  CEncontradas encontradas;
  CValores valores;                                         // an interval's: the candidates' values
  std::vector<std::pair<std::size_t, std::size_t>> avisos;  // region, count after it
  bool bCompleta = true;
  std::uint64_t qwParada = 0;
  std::uint64_t qwInicio = 0;  // address of the first chunk of the part
};

// Searches one thread's chunks for the pattern, or for values in an interval.
class CBuscador {
 public:
  CBuscador(CProceso& proceso, const CIntocadas* pIntocadas, const BYTE* pPatron,
            const Intervalo* pIntervalo, int n, std::vector<Region>& regiones,
            std::atomic<bool>& bParar, const std::atomic<bool>* pCancelar,
            const CPatronLargo* pLargo = nullptr)
      : m_Proceso(proceso),
        m_pIntocadas(pIntocadas && !pIntocadas->empty() ? pIntocadas : nullptr),
        m_pCancelar(pCancelar),
        m_pPatron(pPatron),
        m_pIntervalo(pIntervalo),
        m_pLargo(pLargo),
        m_n(n),
        m_nTrozo(kTamBuffer - n + 1),
        m_Regiones(regiones),
        m_bParar(bParar) {
    // Whether a window of zeros is found: then untouched pages are searched as zeros.
    if (pLargo) {
      const std::vector<BYTE> ceros(pLargo->Tamano() + 8, 0);  // Cumple reads whole words
      m_bCeroCoincide = pLargo->Cumple(ceros.data());
    } else {
      const BYTE ceros[16] = {};
      std::uint64_t qwCero = 0;
      m_bCeroCoincide = pIntervalo ? pIntervalo->Cumple(qwCero)
                                   : std::memcmp(pPatron, ceros, static_cast<std::size_t>(n)) == 0;
    }
  }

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
      bArrastre = m_Proceso.ReadProcessMemory(qw, pBuf + nArrastre, m_nTrozo);
      if (bArrastre) std::memmove(pBuf, pBuf + m_nTrozo, nArrastre);
    }
    for (std::uint64_t j = j0; j < j1;) {
      const std::uint64_t qw = reg.qwInicio + j * m_nTrozo;
      m_qwHecho = bArrastre ? qw - nArrastre : qw;
      if (m_bParar.load(std::memory_order_relaxed) ||
          (m_pCancelar && m_pCancelar->load(std::memory_order_relaxed)))
        return Para(parte, m_qwHecho);
      const std::uint64_t nTrozos = std::min<std::uint64_t>(kTrozosPorLectura, j1 - j);
      const std::size_t nLeer =
          static_cast<std::size_t>(std::min(nTrozos * m_nTrozo, qwFinRegion - qw));
      if (!m_bCeroCoincide && m_pIntocadas && m_pIntocadas->Cubre(qw, nLeer)) {
        // Untouched pages: zeros, where the value is not. Only the windows that begin in
        // the bytes carried over reach them.
        std::memset(pBuf + nArrastre, 0, nArrastre + 8);
        if (bArrastre && nArrastre > 0) {
          if (!BuscaEnLeidos(qw, std::min(nLeer, nArrastre), true, salida, parte)) return false;
        } else {
          std::memset(pBuf, 0, nArrastre);
        }
        bArrastre = true;
      } else if (nTrozos > 1 && m_Proceso.ReadProcessMemory(qw, pBuf + nArrastre, nLeer)) {
        if (!BuscaEnLeidos(qw, nLeer, bArrastre, salida, parte)) return false;
        bArrastre = true;
      } else {
        // One chunk at a time, as the chunks are defined.
        for (std::uint64_t k = 0; k < nTrozos; ++k) {
          const std::uint64_t q = qw + k * m_nTrozo;
          const std::size_t nTrozo =
              static_cast<std::size_t>(std::min<std::uint64_t>(m_nTrozo, qwFinRegion - q));
          m_qwHecho = bArrastre ? q - nArrastre : q;
          if (m_Proceso.ReadProcessMemory(q, pBuf + nArrastre, nTrozo)) {
            if (!BuscaEnLeidos(q, nTrozo, bArrastre, salida, parte)) return false;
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

  // The buffer holds n - 1 carried bytes then nLeidos bytes read at qw: the pattern's
  // matches there go to the store, one zone at a time.
  bool BuscaEnLeidos(std::uint64_t qw, std::size_t nLeidos, bool bArrastre, CEscritor& salida,
                     ParteHilo& parte) {
    const std::size_t nArrastre = static_cast<std::size_t>(m_n - 1);
    BYTE* const pBuf = m_Buffer.get();
    const std::uint64_t qwBase = qw - nArrastre;
    for (std::size_t i = bArrastre ? 0 : nArrastre; i < nLeidos;) {
      const std::uint64_t qwDireccion = qwBase + i;
      const std::size_t iFin = static_cast<std::size_t>(
          std::min<std::uint64_t>(nLeidos, BaseDeZona(ZonaDe(qwDireccion)) + FIN_ZONA - qwBase));
      salida.Zona(ZonaDe(qwDireccion));
      const std::size_t r =
          m_pLargo ? BuscaPatronLargo(pBuf, i, iFin, *m_pLargo, qwBase, salida)
          : m_pIntervalo
              ? BuscaIntervalo(pBuf, i, iFin, *m_pIntervalo, qwBase, salida, parte.valores)
              : BuscaPatron(pBuf, i, iFin, m_pPatron, m_n, qwBase, salida);
      if (r != iFin) return Para(parte, qwBase + r);
      i = iFin;
    }
    if (nArrastre) std::memmove(pBuf, pBuf + nLeidos, nArrastre);
    return true;
  }

  CProceso& m_Proceso;
  const CIntocadas* m_pIntocadas;  // pages read as zeros; null when none
  bool m_bCeroCoincide = false;
  const std::atomic<bool>* m_pCancelar;  // the caller's request to stop
  const BYTE* m_pPatron;
  const Intervalo* m_pIntervalo;  // null: the pattern
  const CPatronLargo* m_pLargo;   // a text or byte array: this pattern instead
  int m_n;
  std::size_t m_nTrozo;
  std::vector<Region>& m_Regiones;
  std::atomic<bool>& m_bParar;
  std::unique_ptr<BYTE[]> m_Buffer;
  std::uint64_t m_qwHecho = 0;  // every candidate below it is stored
};

// The values of the candidates joined from the parts become their previous values. When
// memory runs out for them, no candidate is kept.
bool GuardaValores(const std::vector<ParteHilo>& partes, CEncontradas& encontradas) {
  std::size_t nQuedan = encontradas.GetCuenta();
  bool bUniforme = true, bAlguno = false;
  std::uint64_t qwValor = 0;
  for (std::size_t t = 0, nResto = nQuedan; t < partes.size() && nResto > 0; ++t) {
    const CValores& v = partes[t].valores;
    if (v.GetCuenta() == 0) continue;
    if (!v.EsUniforme() || (bAlguno && v.GetValor() != qwValor)) bUniforme = false;
    qwValor = v.GetValor();
    bAlguno = true;
    nResto -= std::min(nResto, v.GetCuenta());
  }
  if (bUniforme) {
    encontradas.SetPrevio(qwValor);
    return true;
  }
  try {
    CPrevios previos(partes[0].valores.GetAncho());
    previos.reserve(nQuedan);
    for (std::size_t t = 0; t < partes.size() && nQuedan > 0; ++t) {
      const std::size_t nAntes = previos.size();
      partes[t].valores.Copia(nQuedan, previos);
      nQuedan -= previos.size() - nAntes;
    }
    encontradas.SetPrevios(std::move(previos));
    return true;
  } catch (const std::bad_alloc&) {
    encontradas.BorraTodas();
    return false;
  }
}

}  // namespace

ResultadoBusqueda BuscaValor(CProceso& proceso, const PeticionBusqueda& peticion,
                             CEncontradas& encontradas, const ProgresoPrimera& progreso) {
  ResultadoBusqueda resultado;
  const Criterio& criterio = peticion.criterio;
  const int n = criterio.nTamano;
  BYTE patron[8] = {};
  // A text or byte array is searched as its own pattern (patron_largo.h).
  std::unique_ptr<CPatronLargo> pLargo;
  if (criterio.pLargo) {
    try {
      pLargo = std::make_unique<CPatronLargo>(*criterio.pLargo);
    } catch (const std::bad_alloc&) {
      resultado.eEstado = EstadoBusqueda::SinMemoria;
      resultado.qwParada = CRecorrido::Primera(proceso.GetVista(), peticion.rango);
      return resultado;
    }
  } else {
    std::memcpy(patron, criterio.valor, static_cast<std::size_t>(n));
  }
  if (criterio.bInvertir && !pLargo) InvierteBytes(patron, n);
  std::uint64_t qwPatron;
  std::memcpy(&qwPatron, patron, sizeof patron);
  encontradas.SetPrevio(qwPatron);
  // Values in an interval: each candidate keeps the value it had.
  const bool bIntervalo = EsIntervalo(criterio.eForma);
  const Intervalo intervalo = bIntervalo ? IntervaloDe(criterio) : Intervalo{};

  // The walk, cut into chunks numbered across its regions.
  const std::uint64_t nTrozo = kTamBuffer - static_cast<std::size_t>(n) + 1;
  std::vector<Region> regiones;
  std::vector<std::uint64_t> cortes;
  std::vector<ParteHilo> partes;
  int nHilos = 1;
  // The marks are cleared before the page map and the memory are read, so that the next
  // search may keep the values of candidates whose pages were not written since. Texts and
  // bytes read their previous values apart: no marks for them.
  std::uint64_t qwLimpieza = 0;
  if (UsaMarcasLimpias() && !pLargo) {
    if (proceso.LimpiaMarcas())
      qwLimpieza = proceso.GetLimpieza();
    else
      resultado.bSinMarcasLimpias = true;
  }
  CRecorrido recorrido(proceso, peticion.rango);
  try {
    std::uint64_t qwTrozos = 0;
    RegionRecorrida rr;
    while (recorrido.Siguiente(rr)) {
      Region r;
      r.qwInicio = rr.qwInicio;
      r.qwTamano = rr.qwFin - rr.qwInicio;
      r.bEscanea = rr.bEscanea;
      r.nProgreso = rr.nProgreso;
      r.qwTrozo0 = qwTrozos;
      if (r.bEscanea) qwTrozos += (r.qwTamano + nTrozo - 1) / nTrozo;
      r.qwTrozo1 = qwTrozos;
      regiones.push_back(r);
    }
    if (recorrido.PorBytes())
      ProgresoPorBytes(regiones, [](const Region& r) { return r.bEscanea ? r.qwTamano : 0; });

    // Equal shares of chunks; each region is reported by the thread that ends it.
    nHilos = HilosValidos(peticion.nHilos);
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
    resultado.qwParada = CRecorrido::Primera(proceso.GetVista(), peticion.rango);
    return resultado;
  }

  std::atomic<std::size_t> presupuesto{
      std::min(peticion.nPresupuesto, std::size_t{INT_MAX} * sizeof(DWORD))};
  for (ParteHilo& parte : partes) {
    parte.encontradas.SetPresupuesto(&presupuesto);
    parte.encontradas.SetSeries(true);
    parte.valores.SetPresupuesto(&presupuesto);
    parte.valores.SetTamano(static_cast<std::size_t>(n));
  }
  std::atomic<bool> bParar{false};
  EnHilos(nHilos, [&](int t) {
    CBuscador buscador(recorrido.Lector(), recorrido.Intocadas(), patron,
                       bIntervalo ? &intervalo : nullptr, n, regiones, bParar, peticion.pCancelar,
                       pLargo.get());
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
      resultado.qwParada = partes[t].qwInicio;
      break;
    }
    if (!partes[t].bCompleta) {
      resultado.eEstado = EstadoBusqueda::SinMemoria;
      resultado.qwParada = partes[t].qwParada;
      break;
    }
  }
  if (bIntervalo && !GuardaValores(partes, encontradas)) {
    resultado.eEstado = EstadoBusqueda::SinMemoria;
    resultado.qwParada = partes[0].qwInicio;
  }
  encontradas.SetLimpieza(qwLimpieza);
  resultado.nCandidatos = encontradas.GetCuenta();
  resultado.bSinMapaPaginas = recorrido.SinMapa();
  return resultado;
}
