/*
 * Turns forms into addresses through a cached module list and stores the outcome in the records.
 * Resuelve gathers the records that have a form, resolves them as one batch, and repeats those
 * with a missing module if the mappings may have changed. LeeModulos ties the cache to one process
 * id, so another id forces a new read.
 */
#include "table/resolutor.h"

#include "process/objetivo.h"

bool OtroTamanoDeModulo(const CDireccion& direccion, const EstadoForma& estado) {
  return direccion.GetTamanoModulo() != 0 && estado.qwTamanoModulo != 0 &&
         direccion.GetTamanoModulo() != estado.qwTamanoModulo;
}

CResolutor::CResolutor()
    : m_Fuente([](DWORD dwProceso, std::vector<Modulo>& modulos, int& nBytes) {
        if (!ModulosDelObjetivo(dwProceso, modulos)) return false;
        nBytes = BytesDePuntero(VistaDelObjetivo(dwProceso));
        return true;
      }),
      m_Firma(FirmaDeMapas) {}

bool CResolutor::MapasCambiados(DWORD dwProceso) {
  std::uint64_t qwFirma = 0;
  // With no signature to compare, the answer is yes: that costs a read of the modules but cannot
  // hide a new one.
  if (!m_bFirma || !m_Firma || !m_Firma(dwProceso, qwFirma)) return true;
  return qwFirma != m_qwFirma;
}

void CResolutor::LeeModulos(DWORD dwProceso) {
  // Taken before the map: a change between the two shows at the next look.
  m_bFirma = m_Firma && m_Firma(dwProceso, m_qwFirma);
  // Set even when the read below fails, so the next call does not take the same process as new.
  m_dwProceso = dwProceso;
  m_Modulos.clear();
  int nBytes = 8;
  if (m_Fuente && m_Fuente(dwProceso, m_Modulos, nBytes)) m_nBytesPuntero = nBytes == 4 ? 4 : 8;
}

void CResolutor::Resuelve(CProceso& proceso, DWORD dwProceso,
                          const std::vector<CDireccion*>& registros,
                          std::vector<EstadoForma>& estados) {
  estados.assign(registros.size(), {});
  m_Formas.clear();
  m_Indices.clear();
  for (std::size_t i = 0; i < registros.size(); ++i) {
    if (const FormaDireccion* pForma = registros[i]->GetForma()) {
      m_Formas.push_back(pForma);
      m_Indices.push_back(i);
    }
  }
  if (m_Formas.empty()) return;
  const bool bRecien = dwProceso != m_dwProceso;  // modules read just now
  if (bRecien) LeeModulos(dwProceso);
  try {
    ResuelveFormas(proceso, m_Modulos, m_nBytesPuntero, m_Formas, m_Resultados);
    m_Faltan.clear();
    m_IndicesFaltan.clear();
    for (std::size_t k = 0; k < m_Resultados.size(); ++k) {
      if (m_Resultados[k].eFallo != FalloForma::SinModulo) continue;
      m_Faltan.push_back(m_Formas[k]);
      // k indexes m_Formas, not registros: with forms at records 1 and 2 and the second one's
      // module missing, m_Indices is {1, 2} and m_IndicesFaltan is {1}.
      m_IndicesFaltan.push_back(k);
    }
    if (!m_Faltan.empty() && !bRecien && MapasCambiados(dwProceso)) {
      // A module may have been loaded since the modules were read: those forms again.
      LeeModulos(dwProceso);
      ResuelveFormas(proceso, m_Modulos, m_nBytesPuntero, m_Faltan, m_ResultadosFaltan);
      for (std::size_t j = 0; j < m_Faltan.size(); ++j)
        m_Resultados[m_IndicesFaltan[j]] = m_ResultadosFaltan[j];
    }
  } catch (...) {
    // A throw may leave partial results, so each form is marked unreadable and the loop below
    // still finds one result per form.
    m_Resultados.assign(m_Formas.size(), {FalloForma::PunteroIlegible, 0});
  }
  for (std::size_t k = 0; k < m_Formas.size(); ++k) {
    CDireccion& d = *registros[m_Indices[k]];
    EstadoForma& e = estados[m_Indices[k]];
    const Resolucion& r = m_Resultados[k];
    e.eFallo = r.eFallo;
    e.qwDireccion = r.qwDireccion;
    if (!m_Formas[k]->strModulo.empty()) {
      if (const Modulo* pModulo = BuscaModulo(m_Modulos, m_Formas[k]->strModulo)) {
        e.qwTamanoModulo = pModulo->qwTamano;
        // Only an unknown size is filled in; overwriting a saved one would hide the difference
        // OtroTamanoDeModulo looks for.
        if (d.GetTamanoModulo() == 0) d.SetTamanoModulo(pModulo->qwTamano);
      }
    }
    if (r.Resuelta())
      d.SetResuelta(r.qwDireccion);
    else
      d.SetNoResuelta();
  }
}
