// The memory of a pointer scan: what is walked, what holds a static base, and the blocks
// the pointers are kept in.
#include "pointers/memoria_punteros.h"

#include <new>
#include <utility>

#include "search/recorrido.h"

// The second form covers names that carry something after the colon, such as "[stack:123]".
bool EsPila(const Mapeo& m) { return m.strRuta == "[stack]" || m.strRuta.starts_with("[stack:"); }

// Fills the tables in dependent steps: the pieces to look values up in and to walk, then their
// compact numbering, then the static pieces, which are cut from those walked.
void CMemoriaPunteros::Prepara(CProceso& proceso, const std::vector<Modulo>& modulos,
                               const std::vector<Mapeo>& mapeos, const AjustesPunteros& ajustes) {
  const QWORD qwFinVista = FinDeVista(proceso.GetVista());
  // Points into mapeos, so it is of use only during this call.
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
  // j only moves forward, which relies on regions arriving in address order. k starts again from j
  // because one mapping may span several regions.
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
      // A stack piece is already in m_Escribible, so a pointer may lead into it, but it is not
      // walked for pointers of its own.
      if (EsPila(*escribibles[k])) continue;
      // Pages the target never wrote hold zeros, never a pointer: the pass passes them over.
      const CIntocadas* pIntocadas = recorrido.Intocadas();
      // With no record of untouched pages the whole piece is walked.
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
  // Joins pieces that touch or overlap: 0x1000-0x2000 and 0x2000-0x3000 become one. The binary
  // searches in RangoCompacto need the sorted, disjoint result.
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
  // An alignment of 4 gives 2 bits. This is exact only for the powers of two that Validos admits.
  m_nBitsAlineacion = 0;
  while ((QWORD{1} << m_nBitsAlineacion) < m_qwAlineacion) ++m_nBitsAlineacion;
  m_PrefijosEscribible.clear();
  m_PrefijosRecorrer.clear();
  // Each prefix is the number of bytes in the pieces before, so the gaps between pieces use up no
  // numbers.
  QWORD qwTotal = 0;
  for (const TramoMemoria& t : m_Escribible) {
    m_PrefijosEscribible.push_back(qwTotal);
    qwTotal += t.qwFin - t.qwInicio;
  }
  QWORD qwPalabras = 0;
  for (std::size_t i = 0; i < m_Recorrer.size(); ++i) {
    m_PrefijosRecorrer.push_back(qwPalabras);
    const QWORD a = PrimeraPalabra(i);
    // Rounds up to count every aligned start: from 0x1000 to 0x100A with alignment 4, (10 + 3) / 4
    // = 3, for 0x1000, 0x1004 and 0x1008.
    qwPalabras += a < m_Recorrer[i].qwFin
                      ? (m_Recorrer[i].qwFin - a + m_qwAlineacion - 1) / m_qwAlineacion
                      : 0;
  }
  // Both totals must fit in 32 bits; one of them beyond that turns the compact form off.
  m_bCompacta = !s_bSoloLargos && qwTotal <= UINT32_MAX && qwPalabras <= UINT32_MAX;

  // Static data: the pieces read that lie in a module's image.
  for (const TramoMemoria& t : m_Recorrer)
    for (std::size_t i = 0; i < modulos.size(); ++i) {
      const Modulo& m = modulos[i];
      if (ajustes.bSoloPrincipal && m.strNombre != ajustes.strPrincipal) continue;
      // The end saturates, so a module whose base plus size would wrap still gets a valid range.
      const QWORD qwFinModulo =
          m.qwTamano > UINT64_MAX - m.qwBase ? UINT64_MAX : m.qwBase + m.qwTamano;
      const QWORD qwInicio = std::max(t.qwInicio, m.qwBase);
      const QWORD qwFin = std::min(t.qwFin, qwFinModulo);
      if (qwInicio < qwFin) m_Estatico.push_back({qwInicio, qwFin, i});
    }
  // The loops emit by piece and then in module order, which need not be address order.
  std::sort(m_Estatico.begin(), m_Estatico.end(),
            [](const TramoEstatico& a, const TramoEstatico& b) { return a.qwInicio < b.qwInicio; });
}

// Turns an address range with both ends included into compact numbers. Returns false, leaving the
// outputs alone, when no writable piece meets the range.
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
  // Ends that fall in a gap move to the nearest piece inside. With pieces 0x1000-0x2000 and
  // 0x5000-0x6000, the range 0x2800-0x5010 becomes 0x5000-0x5010, while 0x2800-0x3000 leaves j
  // before i and is refused.
  const QWORD a = std::max(qwDesde, i->qwInicio);
  const QWORD b = std::min(qwHasta, j->qwFin - 1);
  if (j < i || a > b) return false;
  nDesde = NumeroValor(a, static_cast<std::size_t>(i - m_Escribible.begin()));
  nHasta = NumeroValor(b, static_cast<std::size_t>(j - m_Escribible.begin()));
  return true;
}
