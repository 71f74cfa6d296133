#include "search/lecturas.h"

#include <cstring>

void LeeAnotandoFallos(CProceso& proceso, QWORD qwBase, std::size_t nBytes, BYTE* pDestino,
                       Fallos& fallos) {
  fallos.clear();
  if (proceso.ReadProcessMemory(qwBase, pDestino, nBytes)) return;
  for (std::size_t o = 0; o < nBytes; o += kPagina) {
    const std::size_t k = std::min(kPagina, nBytes - o);
    if (!proceso.ReadProcessMemory(qwBase + o, pDestino + o, k)) {
      if (!fallos.empty() && fallos.back().second == o)
        fallos.back().second = o + k;
      else
        fallos.emplace_back(o, o + k);
    }
  }
}

void LeeAnotandoFallos(CProceso& proceso, QWORD qwBase, std::size_t nBytes, BYTE* pDestino,
                       Fallos& fallos, std::vector<BYTE>& intermedio) {
  if (intermedio.empty()) intermedio.resize(kPiezaIntermedia);
  Fallos pieza;
  fallos.clear();
  for (std::size_t o = 0; o < nBytes; o += kPiezaIntermedia) {
    const std::size_t k = std::min(kPiezaIntermedia, nBytes - o);
    LeeAnotandoFallos(proceso, qwBase + o, k, intermedio.data(), pieza);
    std::memcpy(pDestino + o, intermedio.data(), k);
    for (const auto& [a, b] : pieza) {
      if (!fallos.empty() && fallos.back().second == o + a)
        fallos.back().second = o + b;
      else
        fallos.emplace_back(o + a, o + b);
    }
  }
}

CLecturaConMapa::CLecturaConMapa(CProceso& proceso, QWORD qwDesde, QWORD qwHasta)
    : m_Proceso(proceso) {
  const QWORD qwInicio = qwDesde / kTamPagina * kTamPagina;
  const QWORD qwFin = qwHasta % kTamPagina ? qwHasta - qwHasta % kTamPagina + kTamPagina : qwHasta;
  if (!UsaMapaDePaginas() || qwInicio >= qwFin) return;
  m_qwInicio = qwInicio;
  m_qwFin = qwFin;
  PideMapa();
}

void CLecturaConMapa::PideMapa() {
  std::vector<TramoPaginas> tramos;
  m_bSinMapa = !m_Proceso.PaginasIntocadas(m_qwInicio, m_qwFin, tramos);
  m_Intocadas = CIntocadas(std::move(tramos));
}

bool CLecturaConMapa::LimpiaMarcas() {
  if (!m_Proceso.LimpiaMarcas()) return false;
  if (m_qwInicio < m_qwFin) {
    try {
      PideMapa();
    } catch (const std::bad_alloc&) {
      // Without the new map every page is read: nothing untouched is taken for zeros.
      m_Intocadas = CIntocadas();
      m_bSinMapa = true;
    }
  }
  return true;
}

bool CLecturaConMapa::ReadProcessMemory(QWORD qw, void* pDestino, std::size_t nBytes) {
  if (m_Intocadas.empty() || nBytes == 0) return m_Proceso.ReadProcessMemory(qw, pDestino, nBytes);
  BYTE* const p = static_cast<BYTE*>(pDestino);
  bool bOk = true, bLeida = false;
  m_Intocadas.Piezas(qw, nBytes, [&](QWORD a, QWORD b, bool bIntocada) {
    const auto k = static_cast<std::size_t>(b - a);
    if (bIntocada) {
      std::memset(p + (a - qw), 0, k);
      m_qwSinLeer.fetch_add(k, std::memory_order_relaxed);
    } else if (bOk) {
      bOk = m_Proceso.ReadProcessMemory(a, p + (a - qw), k);
      bLeida = true;
    }
  });
  // Given whole from the map, it reaches no target: one that has ended fails as its read
  // would, so that a search notices the end as before.
  if (!bLeida && m_Proceso.Termino()) return false;
  // A failed read leaves its bytes as the target's read left them; the caller knows.
  return bOk;
}

void CLecturaConMapa::LeeVarios(SolicitudLectura* pSolicitudes, std::size_t nSolicitudes) {
  if (m_Intocadas.empty()) return m_Proceso.LeeVarios(pSolicitudes, nSolicitudes);
  // Requests that touch no untouched page go to the target together, as they came.
  std::vector<SolicitudLectura>& resto = m_Resto;
  std::vector<std::size_t>& indices = m_Indices;
  resto.clear();
  indices.clear();
  bool bDelMapa = false;
  for (std::size_t i = 0; i < nSolicitudes; ++i) {
    SolicitudLectura& s = pSolicitudes[i];
    bool bToca = false;
    if (s.nBytes > 0)
      m_Intocadas.Piezas(s.dwDireccion, s.nBytes, [&](QWORD, QWORD, bool b) { bToca |= b; });
    if (!bToca) {
      resto.push_back(s);
      indices.push_back(i);
    } else if (m_Intocadas.Cubre(s.dwDireccion, s.nBytes)) {
      std::memset(s.pDestino, 0, s.nBytes);
      m_qwSinLeer.fetch_add(s.nBytes, std::memory_order_relaxed);
      s.bOk = bDelMapa = true;
    } else {
      s.bOk = ReadProcessMemory(s.dwDireccion, s.pDestino, s.nBytes);
    }
  }
  // Those given from the map fail once the target has ended, as their reads would.
  if (bDelMapa && m_Proceso.Termino())
    for (std::size_t i = 0; i < nSolicitudes; ++i)
      if (pSolicitudes[i].nBytes > 0 &&
          m_Intocadas.Cubre(pSolicitudes[i].dwDireccion, pSolicitudes[i].nBytes))
        pSolicitudes[i].bOk = false;
  if (resto.empty()) return;
  m_Proceso.LeeVarios(resto.data(), resto.size());
  for (std::size_t k = 0; k < resto.size(); ++k) pSolicitudes[indices[k]].bOk = resto[k].bOk;
}
