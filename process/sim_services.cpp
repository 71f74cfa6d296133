/*
 * Stands in for process memory with processes kept in RAM as sorted lists of regions, and counts
 * the calls made on them. Set-up methods build a process, choose its view, page states and
 * failures; OpenProcess then hands out a handle that shares the process's state with the service.
 * Handle reads and writes pass through the view limit and the configured failures, then walk the
 * regions piece by piece, updating page states and written marks on the way. The region list is
 * the source of the two query lists, which are rebuilt after each insertion or removal.
 */
#include "process/sim_services.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "process/tramos.h"

namespace {

// A modifier bit added to a base protection, so it is tested with & and not by equality.
constexpr DWORD PAGE_GUARD = 0x100;

// Page indexes count from the region's start, so they match address pages only when that start is
// aligned; FijaPaginas insists on it. An empty vector stands for a uniform default and costs
// nothing until a page differs.
struct RegionSimulada {
  Tramo tramo;
  std::vector<BYTE> datos;  // empty until first written: all zero
  // One EstadoPagina per page from the region's start; empty while all are present.
  std::vector<BYTE> estados;
  // Clean marks: one per page, 1 once written since the last clear; empty (a mapping
  // made since the last clear): all written.
  std::vector<BYTE> sucias;
};

using Rango = std::pair<std::uint64_t, std::uint64_t>;

// Both ranges are half-open, so neighbours do not touch: a fault on [0x1000, 0x2000) spares a read
// that begins at 0x2000 and hits one of two bytes at 0x1FFF.
bool Toca(const std::vector<Rango>& rangos, std::uint64_t qwInicio, std::uint64_t qwFin) {
  return std::any_of(rangos.begin(), rangos.end(),
                     [&](const Rango& r) { return qwInicio < r.second && r.first < qwFin; });
}

// Appends the page at qwPagina, cut to [qwDesde, qwHasta), to ascending stretches v (joined
// to the last one when they touch).
void AnadePagina(std::vector<TramoPaginas>& v, QWORD qwPagina, QWORD qwDesde, QWORD qwHasta) {
  // With 4096-byte pages, page 0x3000 and qwDesde 0x3800 give [0x3800, 0x4000); a page wholly
  // outside the range gives a >= b and is dropped.
  const QWORD a = std::max<QWORD>(qwPagina, qwDesde);
  const QWORD b = std::min<QWORD>(qwPagina + kTamPagina, qwHasta);
  if (a >= b) return;
  // Looking at the last stretch is enough because callers walk regions and pages in ascending
  // order. Pages 0x1000 and 0x2000 become one stretch; a gap starts another.
  if (!v.empty() && v.back().qwFin == a)
    v.back().qwFin = b;
  else
    v.push_back({a, b});
}

}  // namespace

// Owned jointly by the service's table and the open handles, so a handle can still ask about a
// process that has been replaced or removed; bVivo is how it learns of that.
struct CServiciosSimulados::Proceso {
  std::string strNombre;
  std::vector<RegionSimulada> regiones;  // sorted by start
  std::vector<Tramo> tramos;             // the same, for queries in the 64-bit view
  std::vector<Tramo> tramos32;           // those below 4 GiB, clipped there
  // Copied into a handle when it is opened; a later change reaches new handles only.
  Vista eVista = Vista::Bits32;
  // Half-open ranges. One byte in common makes the whole request fail, not just the part that
  // overlaps.
  std::vector<Rango> fallosLectura;
  std::vector<Rango> fallosEscritura;
  std::atomic<bool> bVivo = true;
  // Looked at when opening; handles already open go on working.
  bool bAccesible = true;
  // Makes PaginasIntocadas fail, while bSinMarcas does the same to LimpiaMarcas and
  // PaginasLimpias, so callers can be run without either facility.
  bool bSinMapa = false;
  bool bSinMarcas = false;
  std::atomic<std::uint64_t> qwLimpieza = 0;  // the last clear of its marks
  std::mutex mEstados;                        // reads from several threads make pages present
  // Pages that reads turned from Intocada to Presente; writes do so without being counted.
  std::atomic<std::uint64_t> qwTraidas = 0;

  // Must follow every change to regiones, or queries would describe a layout that reads and writes
  // no longer use. The order of regiones carries over to both lists.
  void RehaceTramos() {
    tramos.clear();
    tramos32.clear();
    for (const auto& r : regiones) {
      tramos.push_back(r.tramo);
      if (r.tramo.qwInicio < FIN_VISTA) {
        tramos32.push_back(r.tramo);
        // A region [0xFFFF0000, 0x100010000) appears here as [0xFFFF0000, 0x100000000), but keeps
        // its full length in tramos.
        tramos32.back().qwFin = std::min(r.tramo.qwFin, FIN_VISTA);
      }
    }
  }

  // Pages of r that [qwEn, qwEn + n) touches, as indexes of r.estados.
  static std::pair<std::size_t, std::size_t> Paginas(std::uint64_t qwEn, std::uint64_t n) {
    // The end is rounded up so that a partly touched last page counts: with 4096-byte pages,
    // offset 0xFFF and n = 2 give {0, 2}, that is pages 0 and 1.
    return {static_cast<std::size_t>(qwEn / kTamPagina),
            static_cast<std::size_t>((qwEn + n + kTamPagina - 1) / kTamPagina)};
  }
  // A read (bLectura) or a write of [qwEn, qwEn + n) of r changes its pages' states.
  void Marca(RegionSimulada& r, std::uint64_t qwEn, std::uint64_t n, bool bLectura) {
    // No state vector means every page is present, which neither a read nor a write would change.
    if (r.estados.empty() || n == 0) return;
    std::lock_guard<std::mutex> cerrojo(mEstados);
    const auto [p0, p1] = Paginas(qwEn, n);
    for (std::size_t p = p0; p < p1 && p < r.estados.size(); ++p) {
      auto& e = r.estados[p];
      const auto eAntes = static_cast<EstadoPagina>(e);
      // The first access of either kind makes an untouched page present. After that a read leaves
      // states alone, while a write makes a page present unless it is Compartida.
      if (eAntes == EstadoPagina::Intocada) {
        if (bLectura) ++qwTraidas;
        e = static_cast<BYTE>(EstadoPagina::Presente);
      } else if (!bLectura && eAntes != EstadoPagina::Compartida) {
        e = static_cast<BYTE>(EstadoPagina::Presente);
      }
    }
  }

  // Calls f(region, offset in region, offset in buffer, count) for each piece of
  // [qwInicio, qwFin); false when a byte lies in no region.
  template <class F>
  bool Recorre(std::uint64_t qwInicio, std::uint64_t qwFin, F f) {
    // Pieces are visited in address order, and f may already have run on earlier ones when a gap
    // is found. A caller that must not leave partial effects needs a checking pass first, as Pone
    // does. An empty range succeeds without calling f.
    std::uint64_t q = qwInicio;
    while (q < qwFin) {
      // Finds the first region that ends after q; the search relies on regions being sorted and
      // disjoint. For regions [0x1000, 0x2000) and [0x2000, 0x5000), the range [0x1800, 0x2800)
      // yields offsets 0x800 then 0 in the regions, 0 then 0x800 in the buffer, with 0x800 bytes
      // each.
      auto it = std::upper_bound(
          regiones.begin(), regiones.end(), q,
          [](std::uint64_t v, const RegionSimulada& r) { return v < r.tramo.qwFin; });
      // The region found may begin beyond q, which means that q falls in a hole.
      if (it == regiones.end() || it->tramo.qwInicio > q) return false;
      const std::uint64_t qwHasta = std::min(qwFin, it->tramo.qwFin);
      if (!f(*it, q - it->tramo.qwInicio, q - qwInicio, qwHasta - q)) return false;
      q = qwHasta;
    }
    return true;
  }

  // Allocates the whole region at its first write, however small the write; resize fills with
  // zeros, so the bytes around it still read as before.
  static void Asegura(RegionSimulada& r) {
    if (r.datos.empty()) r.datos.resize(r.tramo.qwFin - r.tramo.qwInicio);
  }

  // Within the view ending at qwFinVista.
  bool Copia(QWORD qwDireccion, BYTE* pDestino, std::size_t nBytes, bool bComoLectura,
             QWORD qwFinVista = FIN_VISTA64) {
    // Compared by subtraction because qwDireccion + nBytes could wrap round; the first test keeps
    // the subtraction from going below zero.
    if (qwDireccion > qwFinVista || nBytes > qwFinVista - qwDireccion) return false;
    const std::uint64_t qwInicio = qwDireccion;
    const std::uint64_t qwFin = qwInicio + nBytes;
    if (bComoLectura && Toca(fallosLectura, qwInicio, qwFin)) return false;
    return Recorre(
        qwInicio, qwFin,
        [&](RegionSimulada& r, std::uint64_t qwEn, std::uint64_t qwDesde, std::uint64_t qwCuantos) {
          if (bComoLectura) {
            const DWORD p = r.tramo.dwProteccion;
            // Checked piece by piece, so a refusal in a later region leaves earlier bytes already
            // copied and their pages already marked. The handle's Lee overwrites such a partial
            // result.
            if (r.tramo.dwEstado != MEM_COMMIT || (p & PAGE_NOACCESS) || (p & PAGE_GUARD))
              return false;
            Marca(r, qwEn, qwCuantos, true);
          }
          if (r.datos.empty())
            std::memset(pDestino + qwDesde, 0, qwCuantos);
          else
            std::memcpy(pDestino + qwDesde, r.datos.data() + qwEn, qwCuantos);
          return true;
        });
  }

  // With bComoEscritura false, the configured faults and the protections are skipped, but the
  // bytes must still lie in regions, and the pages are still marked as written.
  bool Pone(QWORD qwDireccion, const BYTE* pOrigen, std::size_t nBytes, bool bComoEscritura,
            QWORD qwFinVista = FIN_VISTA64) {
    if (qwDireccion > qwFinVista || nBytes > qwFinVista - qwDireccion) return false;
    const std::uint64_t qwInicio = qwDireccion;
    const std::uint64_t qwFin = qwInicio + nBytes;
    if (bComoEscritura && Toca(fallosEscritura, qwInicio, qwFin)) return false;
    // Check every piece first so that a failing write changes nothing.
    const bool bCabe = Recorre(qwInicio, qwFin, [&](RegionSimulada& r, auto, auto, auto) {
      return !bComoEscritura ||
             (r.tramo.dwEstado == MEM_COMMIT && !(r.tramo.dwProteccion & PAGE_NOACCESS));
    });
    if (!bCabe) return false;
    // The first pass proved that regions cover the range, and this function refuses nothing, so
    // the second pass runs to its end.
    return Recorre(
        qwInicio, qwFin,
        [&](RegionSimulada& r, std::uint64_t qwEn, std::uint64_t qwDesde, std::uint64_t qwCuantos) {
          Asegura(r);
          std::memcpy(r.datos.data() + qwEn, pOrigen + qwDesde, qwCuantos);
          Marca(r, qwEn, qwCuantos, false);
          // An empty vector already counts every page as written, so there is nothing to set.
          if (!r.sucias.empty()) {
            const auto [p0, p1] = Paginas(qwEn, qwCuantos);
            std::fill(r.sucias.begin() + static_cast<std::ptrdiff_t>(p0),
                      r.sucias.begin() + static_cast<std::ptrdiff_t>(p1), BYTE{1});
          }
          return true;
        });
  }
};

// A handle on a simulated process. It keeps the process alive by shared ownership but holds the
// service by plain reference, so the service must outlive its handles: even the destructor updates
// a counter there.
class CProcesoSimulado : public CProceso {
 public:
  CProcesoSimulado(CServiciosSimulados& servicios,
                   std::shared_ptr<CServiciosSimulados::Proceso> proceso)
      : m_Servicios(servicios), m_Proceso(std::move(proceso)), m_eVista(m_Proceso->eVista) {
    ++m_Servicios.m_nHandlesAbiertos;
  }
  ~CProcesoSimulado() override { --m_Servicios.m_nHandlesAbiertos; }

  Vista GetVista() const override { return m_eVista; }

  // Answers from the clipped list whatever the handle's view, since a DWORD address cannot reach
  // further.
  std::size_t VirtualQueryEx(DWORD dwDireccion, MEMORY_BASIC_INFORMATION* pInfo) override {
    ++m_Servicios.m_Contadores.nConsultas;
    if (!m_Proceso->bVivo) return 0;
    return ConsultaTramos(m_Proceso->tramos32, dwDireccion, pInfo);
  }

  std::size_t VirtualQueryEx64(QWORD qwDireccion, MEMORY_BASIC_INFORMATION64* pInfo) override {
    ++m_Servicios.m_Contadores.nConsultas;
    if (!m_Proceso->bVivo) return 0;
    if (m_eVista == Vista::Bits64)
      return ConsultaTramos64(m_Proceso->tramos, qwDireccion, FIN_VISTA64, pInfo);
    // The 28-byte record's regions, exactly.
    MEMORY_BASIC_INFORMATION info;
    // Must come before the cast: 0x100001000 would be cut to 0x1000 and describe an unrelated
    // region.
    if (qwDireccion >= FIN_VISTA) return 0;
    ConsultaTramos(m_Proceso->tramos32, static_cast<DWORD>(qwDireccion), &info);
    *pInfo = Ensancha(info);
    return sizeof *pInfo;
  }

  bool ReadProcessMemory(QWORD dwDireccion, void* pDestino, std::size_t nBytes) override {
    ++m_Servicios.m_Contadores.nLecturas;
    m_Servicios.AvisaLectura();
    return Lee(dwDireccion, pDestino, nBytes);
  }

  // A batch counts once and announces one read, whatever its size. Requests succeed or fail
  // independently, each through its own bOk.
  void LeeVarios(SolicitudLectura* pSolicitudes, std::size_t nSolicitudes) override {
    ++m_Servicios.m_Contadores.nLotes;
    m_Servicios.AvisaLectura();
    for (std::size_t i = 0; i < nSolicitudes; ++i) {
      SolicitudLectura& s = pSolicitudes[i];
      s.bOk = Lee(s.dwDireccion, s.pDestino, s.nBytes);
    }
  }

  bool WriteProcessMemory(QWORD dwDireccion, const void* pOrigen, std::size_t nBytes) override {
    ++m_Servicios.m_Contadores.nEscrituras;
    return Pone(dwDireccion, pOrigen, nBytes);
  }

  void EscribeVarios(SolicitudEscritura* pSolicitudes, std::size_t nSolicitudes) override {
    ++m_Servicios.m_Contadores.nLotesEscritura;
    for (std::size_t i = 0; i < nSolicitudes; ++i) {
      SolicitudEscritura& s = pSolicitudes[i];
      s.bOk = Pone(s.dwDireccion, s.pOrigen, s.nBytes);
    }
  }

  bool Termino() override { return !m_Proceso->bVivo; }

  // Appends to intocadas without clearing it. Regions with no state vector add nothing, as all
  // their pages are present.
  bool PaginasIntocadas(QWORD qwDesde, QWORD qwHasta,
                        std::vector<TramoPaginas>& intocadas) override {
    ++m_Servicios.m_Contadores.nMapas;
    if (!m_Proceso->bVivo || m_Proceso->bSinMapa) return false;
    qwHasta = std::min(qwHasta, FinDeVista(m_eVista));
    // Reads on other threads may be turning untouched pages into present ones through Marca.
    std::lock_guard<std::mutex> cerrojo(m_Proceso->mEstados);
    for (const RegionSimulada& r : m_Proceso->regiones) {
      const DWORD dwProt = r.tramo.dwProteccion;
      if (r.tramo.dwEstado != MEM_COMMIT || (dwProt & PAGE_NOACCESS) || (dwProt & PAGE_GUARD))
        continue;
      for (std::size_t p = 0; p < r.estados.size(); ++p) {
        if (static_cast<EstadoPagina>(r.estados[p]) != EstadoPagina::Intocada) continue;
        AnadePagina(intocadas, r.tramo.qwInicio + p * kTamPagina, qwDesde, qwHasta);
      }
    }
    return true;
  }

  bool LimpiaMarcas() override {
    if (!m_Proceso->bVivo || m_Proceso->bSinMarcas) return false;
    // Runs before the lock is taken, so the callback may itself read or write this process, which
    // can lock mEstados. Whatever it writes precedes the clear and ends up unmarked.
    if (m_Servicios.m_fnAlLimpiar) m_Servicios.m_fnAlLimpiar();
    std::lock_guard<std::mutex> cerrojo(m_Proceso->mEstados);
    // Also gives marks to regions that had none, moving them from "all written" to "all clean".
    // The count rounds up: 0x1800 bytes need two 4096-byte pages.
    for (RegionSimulada& r : m_Proceso->regiones)
      r.sucias.assign((r.tramo.qwFin - r.tramo.qwInicio + kTamPagina - 1) / kTamPagina, 0);
    ++m_Servicios.m_Contadores.nLimpiezas;
    m_Proceso->qwLimpieza = NumeroDeLimpieza();
    return true;
  }

  std::uint64_t GetLimpieza() override { return m_Proceso->qwLimpieza; }

  // Reports private pages not written since the last clear. A region added after that clear has no
  // marks and contributes nothing, so its pages pass for written.
  bool PaginasLimpias(QWORD qwDesde, QWORD qwHasta, std::vector<TramoPaginas>& limpias) override {
    if (!m_Proceso->bVivo || m_Proceso->bSinMarcas) return false;
    qwHasta = std::min(qwHasta, FinDeVista(m_eVista));
    std::lock_guard<std::mutex> cerrojo(m_Proceso->mEstados);
    for (const RegionSimulada& r : m_Proceso->regiones) {
      if (r.tramo.dwTipo != MEM_PRIVATE) continue;
      for (std::size_t p = 0; p < r.sucias.size(); ++p) {
        const auto e =
            r.estados.empty() ? EstadoPagina::Presente : static_cast<EstadoPagina>(r.estados[p]);
        // Untouched and shared pages are left out even when unmarked.
        if (r.sucias[p] || (e != EstadoPagina::Presente && e != EstadoPagina::Intercambiada))
          continue;
        AnadePagina(limpias, r.tramo.qwInicio + p * kTamPagina, qwDesde, qwHasta);
      }
    }
    return true;
  }

  // Leaves the region's protection as it is: the size and the new protection are ignored. It
  // succeeds when qwBase lies in committed memory of the view and reports the current protection,
  // if pAntigua is given.
  bool VirtualProtectEx(QWORD qwBase, QWORD, DWORD, DWORD* pAntigua) override {
    ++m_Servicios.m_Contadores.nProtecciones;
    if (!m_Proceso->bVivo) return false;
    MEMORY_BASIC_INFORMATION64 info;
    const std::vector<Tramo>& tramos =
        m_eVista == Vista::Bits64 ? m_Proceso->tramos : m_Proceso->tramos32;
    if (!ConsultaTramos64(tramos, qwBase, FinDeVista(m_eVista), &info) || info.State != MEM_COMMIT)
      return false;
    if (pAntigua) *pAntigua = info.Protect;
    return true;
  }

 private:
  bool Pone(QWORD qwDireccion, const void* pOrigen, std::size_t nBytes) {
    // Zero bytes succeed even after the process has ended; Lee does the same.
    if (nBytes == 0) return true;
    if (!m_Proceso->bVivo) return false;
    return m_Proceso->Pone(qwDireccion, static_cast<const BYTE*>(pOrigen), nBytes, true,
                           FinDeVista(m_eVista));
  }

  bool Lee(QWORD qwDireccion, void* pDestino, std::size_t nBytes) {
    if (nBytes == 0) return true;
    // Counts the bytes asked for, including those of reads that then fail.
    m_Servicios.m_Contadores.qwBytesLeidos += nBytes;
    BYTE* p = static_cast<BYTE*>(pDestino);
    if (m_Proceso->bVivo && m_Proceso->Copia(qwDireccion, p, nBytes, true, FinDeVista(m_eVista)))
      return true;
    // Fills the whole buffer, covering pieces copied before the failure, so that a caller using
    // the data of a failed read sees neither old nor half-valid contents.
    if (nBytes) std::memset(p, 0xCD, nBytes);
    return false;
  }

  CServiciosSimulados& m_Servicios;
  std::shared_ptr<CServiciosSimulados::Proceso> m_Proceso;
  const Vista m_eVista;
};

CServiciosSimulados::CServiciosSimulados() = default;
CServiciosSimulados::~CServiciosSimulados() = default;

// Throws rather than returning null, so callers use the result unchecked. The pointer is borrowed
// from the table.
CServiciosSimulados::Proceso* CServiciosSimulados::Busca(DWORD dwProceso) const {
  auto it = m_Procesos.find(dwProceso);
  if (it == m_Procesos.end()) throw std::invalid_argument("no simulated process");
  return it->second.get();
}

void CServiciosSimulados::AnadeProceso(DWORD dwProceso, const std::string& strNombre) {
  auto p = std::make_shared<Proceso>();
  p->strNombre = strNombre;
  auto& sitio = m_Procesos[dwProceso];
  // Handles share the old object, not the table entry, so replacing the entry alone would leave
  // them reading the former process.
  if (sitio) sitio->bVivo = false;  // handles of the old one fail
  sitio = std::move(p);
}

void CServiciosSimulados::AnadeRegion(DWORD dwProceso, QWORD qwBase, std::uint64_t qwTamano,
                                      DWORD dwEstado, DWORD dwProteccion, DWORD dwTipo) {
  Proceso* p = Busca(dwProceso);
  const std::uint64_t qwInicio = qwBase;
  // Written as a subtraction so that a huge size cannot wrap past the limit. A region may end
  // exactly at FIN_VISTA64.
  if (qwTamano == 0 || qwInicio >= FIN_VISTA64 || qwTamano > FIN_VISTA64 - qwInicio)
    throw std::invalid_argument("region outside the address space");
  const std::uint64_t qwFin = qwInicio + qwTamano;
  for (const auto& r : p->regiones)
    if (qwInicio < r.tramo.qwFin && r.tramo.qwInicio < qwFin)
      throw std::invalid_argument("regions overlap");
  if (dwEstado == MEM_FREE) dwTipo = 0;
  RegionSimulada nueva{{qwInicio, qwFin, dwEstado, dwProteccion, dwTipo}, {}, {}, {}};
  // Inserts in order of start, which the binary search in Recorre depends on.
  auto it = std::lower_bound(
      p->regiones.begin(), p->regiones.end(), qwInicio,
      [](const RegionSimulada& r, std::uint64_t q) { return r.tramo.qwInicio < q; });
  p->regiones.insert(it, std::move(nueva));
  p->RehaceTramos();
}

// qwBase must be the exact start of a region, which goes whole with its contents and marks. A
// region added there later starts again as zeros.
void CServiciosSimulados::QuitaRegion(DWORD dwProceso, QWORD qwBase) {
  Proceso* p = Busca(dwProceso);
  const auto it = std::find_if(p->regiones.begin(), p->regiones.end(),
                               [&](const RegionSimulada& r) { return r.tramo.qwInicio == qwBase; });
  if (it == p->regiones.end()) throw std::invalid_argument("no region there");
  p->regiones.erase(it);
  p->RehaceTramos();
}

void CServiciosSimulados::SetVista(DWORD dwProceso, Vista eVista) {
  Busca(dwProceso)->eVista = eVista;
}

// Set-up write that ignores faults, protections and the process's view, and works on an ended
// process too. It returns false, changing nothing, if some byte lies outside the regions.
bool CServiciosSimulados::Escribe(DWORD dwProceso, QWORD qwDireccion, const void* pOrigen,
                                  std::size_t nBytes) {
  return Busca(dwProceso)->Pone(qwDireccion, static_cast<const BYTE*>(pOrigen), nBytes, false);
}

// Inspects memory without touching page states or counters. Bytes in no region, or in one not yet
// written, come back as zero rather than as a failure.
std::vector<BYTE> CServiciosSimulados::Lee(DWORD dwProceso, QWORD qwDireccion,
                                           std::size_t nBytes) const {
  Proceso* p = Busca(dwProceso);
  std::vector<BYTE> bytes(nBytes, 0);
  const std::uint64_t qwInicio = qwDireccion;
  for (const auto& r : p->regiones) {
    if (r.datos.empty()) continue;
    // Intersects the request with the region: 8 bytes from 0x1FFC against [0x2000, 0x3000) copy 4
    // bytes to offset 4 of the result.
    const std::uint64_t qwDesde = std::max(qwInicio, r.tramo.qwInicio);
    const std::uint64_t qwHasta = std::min(qwInicio + nBytes, r.tramo.qwFin);
    if (qwDesde < qwHasta)
      std::memcpy(bytes.data() + (qwDesde - qwInicio),
                  r.datos.data() + (qwDesde - r.tramo.qwInicio), qwHasta - qwDesde);
  }
  return bytes;
}

void CServiciosSimulados::FallaLectura(DWORD dwProceso, QWORD qwDesde, std::uint64_t qwHasta) {
  Busca(dwProceso)->fallosLectura.emplace_back(qwDesde, qwHasta);
}

void CServiciosSimulados::FallaEscritura(DWORD dwProceso, QWORD qwDesde, std::uint64_t qwHasta) {
  Busca(dwProceso)->fallosEscritura.emplace_back(qwDesde, qwHasta);
}

// The entry stays in the table, so snapshots still list the process and set-up calls still find
// it; Desaparece removes it as well.
void CServiciosSimulados::Termina(DWORD dwProceso) { Busca(dwProceso)->bVivo = false; }

// Called before any byte is copied and with no lock held, so the callback can alter memory or end
// the process at a chosen read, and that same read sees the effect.
void CServiciosSimulados::AvisaLectura() {
  const int nLectura = ++m_nLecturasAvisadas;
  if (m_fnAlLeer) m_fnAlLeer(nLectura);
}

// An unknown identifier is accepted silently, unlike in the methods that go through Busca.
void CServiciosSimulados::Desaparece(DWORD dwProceso) {
  auto it = m_Procesos.find(dwProceso);
  if (it == m_Procesos.end()) return;
  it->second->bVivo = false;
  m_Procesos.erase(it);
}

// Sets the state of whole pages. If the range runs into a hole it throws, but pages before the
// hole have already changed.
void CServiciosSimulados::FijaPaginas(DWORD dwProceso, QWORD qwDesde, QWORD qwHasta,
                                      EstadoPagina eEstado) {
  Proceso* p = Busca(dwProceso);
  if (qwDesde % kTamPagina || qwHasta % kTamPagina)
    throw std::invalid_argument("pages not aligned");
  const bool bCubre = p->Recorre(
      qwDesde, qwHasta, [&](RegionSimulada& r, std::uint64_t qwEn, std::uint64_t, std::uint64_t n) {
        if (r.tramo.qwInicio % kTamPagina) throw std::invalid_argument("region not aligned");
        const std::size_t nPaginas = static_cast<std::size_t>(
            (r.tramo.qwFin - r.tramo.qwInicio + kTamPagina - 1) / kTamPagina);
        // Before the first explicit state all pages count as present, so the rest of the region
        // has to be filled in that way.
        if (r.estados.empty())
          r.estados.assign(nPaginas, static_cast<BYTE>(EstadoPagina::Presente));
        const auto [p0, p1] = Proceso::Paginas(qwEn, n);
        for (std::size_t k = p0; k < p1; ++k) r.estados[k] = static_cast<BYTE>(eEstado);
        // An untouched page reads as zeros, so earlier contents must go; without data the region
        // is zero already.
        if (eEstado == EstadoPagina::Intocada && !r.datos.empty())
          std::memset(r.datos.data() + qwEn, 0, static_cast<std::size_t>(n));
        return true;
      });
  if (!bCubre) throw std::invalid_argument("pages outside the regions");
}

// Gives Presente also for an address in no region, because the result of the walk is not used.
EstadoPagina CServiciosSimulados::GetEstadoPagina(DWORD dwProceso, QWORD qwDireccion) const {
  EstadoPagina e = EstadoPagina::Presente;
  Busca(dwProceso)->Recorre(qwDireccion, qwDireccion + 1,
                            [&](RegionSimulada& r, std::uint64_t qwEn, auto, auto) {
                              if (!r.estados.empty())
                                e = static_cast<EstadoPagina>(r.estados[qwEn / kTamPagina]);
                              return true;
                            });
  return e;
}

std::uint64_t CServiciosSimulados::GetPaginasTraidas(DWORD dwProceso) const {
  return Busca(dwProceso)->qwTraidas;
}

void CServiciosSimulados::SinMapaDePaginas(DWORD dwProceso) { Busca(dwProceso)->bSinMapa = true; }

void CServiciosSimulados::SinMarcasLimpias(DWORD dwProceso) { Busca(dwProceso)->bSinMarcas = true; }

void CServiciosSimulados::DeniegaAcceso(DWORD dwProceso) { Busca(dwProceso)->bAccesible = false; }

// The call is counted and its access mask kept even when the opening fails. An unknown, ended or
// denied process gives a null pointer.
std::unique_ptr<CProceso> CServiciosSimulados::OpenProcess(DWORD dwAcceso, BOOL, DWORD dwProceso) {
  ++m_Contadores.nAperturas;
  m_dwUltimoAcceso = dwAcceso;
  auto it = m_Procesos.find(dwProceso);
  if (it == m_Procesos.end() || !it->second->bVivo || !it->second->bAccesible) return nullptr;
  return std::make_unique<CProcesoSimulado>(*this, it->second);
}

// The list is emptied first, so a simulated failure leaves no old entries. Ended and inaccessible
// processes are listed while they remain in the table.
bool CServiciosSimulados::CreaInstantanea(std::vector<EntradaProceso>& procesos) {
  ++m_Contadores.nInstantaneas;
  procesos.clear();
  if (m_bFallaInstantanea) return false;
  for (const auto& [dwProceso, p] : m_Procesos) procesos.push_back({dwProceso, p->strNombre});
  return true;
}
