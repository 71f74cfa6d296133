#include <cstring>
#include <vector>

#include "model/direccion.h"
#include "model/texto_bytes.h"
#include "model/valor.h"
#include "process/services.h"

// Each operation opens the process for itself and closes it when the handle goes out of
// scope; a record never keeps a handle.

BOOL CDireccion::LeeValor(DWORD dwProceso, BYTE* pDestino) {
  // A row whose form does not resolve has no address to read.
  if (dwProceso == 0 || !m_bResuelta) return FALSE;
  auto proceso = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, dwProceso);
  if (!proceso) return FALSE;
  const int nTamano = GetTamano();
  bool bLeido = false;
  try {
    bLeido = proceso->ReadProcessMemory(m_dwDireccion, pDestino, nTamano);
  } catch (...) {
    bLeido = false;
  }
  proceso.reset();
  if (!bLeido) return FALSE;
  if (m_bInvertir && !EsTipoLargo(m_cTipo)) InvierteBytes(pDestino, nTamano);
  return TRUE;
}

BOOL CDireccion::EscribeValor(DWORD dwProceso, const BYTE* pOrigen) {
  if (dwProceso == 0 || !m_bResuelta) return FALSE;
  auto proceso = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, dwProceso);
  if (!proceso) return FALSE;
  const int nTamano = GetTamano();
  const BYTE* pBytes = pOrigen;
  if (m_bInvertir && nTamano > 0 && !EsTipoLargo(m_cTipo)) {
    std::memcpy(m_Auxiliar, pOrigen, nTamano);
    InvierteBytes(m_Auxiliar, nTamano);
    pBytes = m_Auxiliar;
  }
  // The outcome is not reported: a write that does not land shows on the next refresh.
  try {
    if (GetEscrituraGuardada()) {
      // Only where the target itself may write: a chain may lead into code or read-only
      // data.
      m_bNoEscribible = !::EscribiblePorElObjetivo(*proceso, m_dwDireccion, nTamano);
      if (m_bNoEscribible) return FALSE;
      proceso->WriteProcessMemory(m_dwDireccion, pBytes, nTamano);
    } else {
      EscribeConPaginaEscribible(*proceso, m_dwDireccion, pBytes, nTamano);
    }
  } catch (...) {
  }
  return TRUE;
}

bool CDireccion::EscribiblePorElObjetivo(DWORD dwProceso) {
  if (dwProceso == 0 || !m_bResuelta) return false;
  auto proceso = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, dwProceso);
  if (!proceso) return false;
  try {
    m_bNoEscribible = !::EscribiblePorElObjetivo(*proceso, m_dwDireccion, GetTamano());
  } catch (...) {
    return false;
  }
  return !m_bNoEscribible;
}

BOOL CDireccion::EscribeValorCongelado(DWORD dwProceso) {
  if (!m_pValorCongelado && GetTamano() > 0) return FALSE;
  return EscribeValor(dwProceso, m_pValorCongelado);
}

std::string CDireccion::GetValorTexto(DWORD dwProceso) {
  if (EsTipoLargo(m_cTipo)) {
    std::vector<BYTE> largo(static_cast<std::size_t>(GetTamano()) + 1);
    if (GetTamano() <= 0 || !LeeValor(dwProceso, largo.data())) return {};
    return FormateaLargo(largo.data(), static_cast<std::size_t>(GetTamano()), m_cTipo);
  }
  BYTE valor[kTamanoBuffer] = {};
  if (!LeeValor(dwProceso, valor)) return {};
  return FormateaValor(valor, m_cTipo);
}

BOOL CDireccion::SetValorTexto(DWORD dwProceso, const std::string& strTexto, int nBase) {
  if (EsTipoLargo(m_cTipo)) {
    // Not longer than the row; a shorter value is padded with zero bytes.
    PatronLargo patron;
    const auto n = static_cast<std::size_t>(GetTamano());
    if (n == 0 || LeeLargo(strTexto, m_cTipo, false, false, patron) != ErrorLargo::Ninguno ||
        patron.Tamano() > n)
      return FALSE;
    patron.bytes.resize(n, 0);
    if (m_bCongelado) {
      if (!m_pValorCongelado) return FALSE;
      std::memcpy(m_pValorCongelado, patron.bytes.data(), n);
      return TRUE;
    }
    return EscribeValor(dwProceso, patron.bytes.data());
  }
  BYTE valor[kTamanoBuffer] = {};
  // A text without a number neither writes nor holds anything.
  if (!InterpretaValor(strTexto, m_cTipo, nBase, valor)) return FALSE;
  if (m_bCongelado) {
    if (!m_pValorCongelado && GetTamano() > 0) return FALSE;
    if (GetTamano() > 0) std::memcpy(m_pValorCongelado, valor, GetTamano());
    return TRUE;
  }
  return EscribeValor(dwProceso, valor);
}
