/*
 * Keeps a window of whole lines over the addresses [0, m_qwFin), with a cursor, a selection anchor
 * and a copy of the bytes last read from a process. Cursor moves go through Coloca, which brings
 * the cursor's line back into view, while SetInicio and DesplazaLineas scroll and leave the cursor
 * behind. Refresca fills the copy, and Legible, Byte, Marca and ValoresEnCursor answer from it
 * without reading the process, so they know nothing until it has run. Typed input passes through
 * Escribe, which rereads what it touched. The free functions at the end turn addresses into
 * address forms and typed text back into an address.
 */
#include "viewer/visor.h"

#include <algorithm>
#include <cstring>

#include "model/valor.h"
#include "process/objetivo.h"
#include "search/lista_encontradas.h"
#include "table/entrada_direccion.h"

namespace {

// q moved by a signed distance, kept within [0, qwFin).
QWORD MueveDentro(QWORD q, std::int64_t nDistancia, QWORD qwFin) {
  if (nDistancia < 0) {
    // Adding 1 before the negation keeps the lowest 64-bit value from overflowing: -1 gives 0 + 1
    // = 1, and the minimum gives 2^63.
    const QWORD qwAtras = static_cast<QWORD>(-(nDistancia + 1)) + 1;
    return q > qwAtras ? q - qwAtras : 0;
  }
  const auto qwAdelante = static_cast<QWORD>(nDistancia);
  // Compares with the room left instead of adding first, so the sum can't wrap; q must be below
  // qwFin. With q 0xF0 and qwFin 0x100, a move of 0xF lands on 0xFF, and so does any longer one.
  return qwAdelante < qwFin - q ? q + qwAdelante : qwFin - 1;
}

}  // namespace

// The end is cut down to whole lines and is at least one line, so m_qwFin - 1 is a valid address
// everywhere below, even when 0 is passed.
CVisorMemoria::CVisorMemoria(QWORD qwFin)
    : m_qwFin(std::max<QWORD>(qwFin - qwFin % kBytesPorLinea, kBytesPorLinea)) {}

void CVisorMemoria::SetLineas(int nLineas) {
  // With no line at all, AjustaInicio would subtract a line from a height of zero and wrap.
  m_nLineas = std::max(nLineas, 1);
  AjustaInicio();
}

// The highest start that still fills the window; 0 when the whole space is shorter than the
// window.
QWORD CVisorMemoria::UltimoInicio() const {
  const QWORD qwMostrados = static_cast<QWORD>(m_nLineas) * kBytesPorLinea;
  return m_qwFin > qwMostrados ? m_qwFin - qwMostrados : 0;
}

// The end is exclusive and stops at m_qwFin.
QWORD CVisorMemoria::GetFinMostrado() const {
  const QWORD qwMostrados = static_cast<QWORD>(m_nLineas) * kBytesPorLinea;
  return qwMostrados < m_qwFin - m_qwInicio ? m_qwInicio + qwMostrados : m_qwFin;
}

// Extending backwards leaves the cursor below the anchor, so the two are put in order here.
QWORD CVisorMemoria::GetSeleccionDesde() const { return std::min(m_qwAncla, m_qwCursor); }
QWORD CVisorMemoria::GetSeleccionHasta() const { return std::max(m_qwAncla, m_qwCursor); }

// Scrolls by the least that shows the cursor's line. With 10 lines shown, a cursor 10 lines below
// the start moves the start down by one, making its line the last one shown.
void CVisorMemoria::AjustaInicio() {
  const QWORD qwLinea = Alinea(m_qwCursor);
  const QWORD qwMostrados = static_cast<QWORD>(m_nLineas) * kBytesPorLinea;
  if (qwLinea < m_qwInicio)
    m_qwInicio = qwLinea;
  else if (qwLinea - m_qwInicio >= qwMostrados)
    m_qwInicio = qwLinea - (qwMostrados - kBytesPorLinea);
  m_qwInicio = std::min(m_qwInicio, UltimoInicio());
}

// Takes the address as it comes, so callers must keep it below m_qwFin. Leaving the anchor in
// place is what extends a selection, and any half-typed byte starts over at its high digit.
void CVisorMemoria::Coloca(QWORD qwCursor, bool bExtiende) {
  m_qwCursor = qwCursor;
  if (!bExtiende) m_qwAncla = qwCursor;
  m_bNibbleBajo = false;
  AjustaInicio();
}

void CVisorMemoria::IrA(QWORD qwDireccion) {
  const QWORD q = std::min(qwDireccion, m_qwFin - 1);
  const QWORD qwLinea = Alinea(q);
  // A target already on screen leaves the window still. Otherwise its line goes a third of the way
  // down, to show what comes before it: with 30 lines, 10 stay above, or fewer near address 0.
  if (qwLinea < m_qwInicio || qwLinea >= GetFinMostrado()) {
    const QWORD qwArriba = static_cast<QWORD>(m_nLineas / 3) * kBytesPorLinea;
    m_qwInicio = std::min(qwLinea > qwArriba ? qwLinea - qwArriba : 0, UltimoInicio());
  }
  Coloca(q, false);
}

void CVisorMemoria::Mueve(Tecla eTecla, bool bExtiende) {
  const QWORD q = m_qwCursor;
  const auto nPagina = static_cast<std::int64_t>(m_nLineas) * kBytesPorLinea;
  QWORD qwNuevo = q;
  switch (eTecla) {
    case Tecla::Izquierda:
      qwNuevo = MueveDentro(q, -1, m_qwFin);
      break;
    case Tecla::Derecha:
      qwNuevo = MueveDentro(q, 1, m_qwFin);
      break;
    case Tecla::Arriba:
      // On the first line the cursor stays put instead of jumping to address 0, which would lose
      // its column; Abajo does the same on the last line.
      if (q >= kBytesPorLinea) qwNuevo = q - kBytesPorLinea;
      break;
    case Tecla::Abajo:
      if (m_qwFin - q > kBytesPorLinea) qwNuevo = q + kBytesPorLinea;
      break;
    case Tecla::RePagina:
      // The page scrolls with the cursor, which keeps its place on the screen.
      qwNuevo = q >= static_cast<QWORD>(nPagina) ? q - nPagina : q % kBytesPorLinea;
      // The start moves before Coloca runs, which then finds the cursor in view and has nothing to
      // scroll.
      m_qwInicio = m_qwInicio >= static_cast<QWORD>(nPagina) ? m_qwInicio - nPagina : 0;
      break;
    case Tecla::AvPagina:
      // With less than a page left, the cursor goes to the last line but keeps its column, as
      // RePagina does on the first line.
      qwNuevo = m_qwFin - q > static_cast<QWORD>(nPagina)
                    ? q + nPagina
                    : m_qwFin - kBytesPorLinea + q % kBytesPorLinea;
      m_qwInicio = std::min(MueveDentro(m_qwInicio, nPagina, m_qwFin), UltimoInicio());
      break;
    case Tecla::InicioLinea:
      qwNuevo = Alinea(q);
      break;
    case Tecla::FinLinea:
      qwNuevo = Alinea(q) + kBytesPorLinea - 1;
      break;
    case Tecla::Principio:
      qwNuevo = 0;
      break;
    case Tecla::Final:
      qwNuevo = m_qwFin - 1;
      break;
  }
  Coloca(qwNuevo, bExtiende);
}

// The cursor may end up out of view; the next Coloca or SetLineas scrolls back to it.
void CVisorMemoria::SetInicio(QWORD qwInicio) {
  m_qwInicio = std::min(Alinea(std::min(qwInicio, m_qwFin - 1)), UltimoInicio());
}

void CVisorMemoria::DesplazaLineas(std::int64_t nLineas) {
  // Past the whole view is as far as it goes; the clamp keeps the product in range.
  const auto nMax = static_cast<std::int64_t>(m_qwFin / kBytesPorLinea);
  nLineas = std::clamp(nLineas, -nMax, nMax);
  m_qwInicio = std::min(MueveDentro(m_qwInicio, nLineas * kBytesPorLinea, m_qwFin), UltimoInicio());
  m_qwInicio = Alinea(m_qwInicio);
}

void CVisorMemoria::Sigue(QWORD qwNueva) {
  // The first address only sets the reference for later calls, and an unchanged one keeps the
  // bytes and their marks.
  if (!m_qwSeguida || *m_qwSeguida == qwNueva) {
    m_qwSeguida = qwNueva;
    return;
  }
  // Addresses below 2^63: the difference fits a signed number.
  const auto nDistancia = static_cast<std::int64_t>(qwNueva - *m_qwSeguida);
  m_qwSeguida = qwNueva;
  const QWORD qwInicio = MueveDentro(m_qwInicio, nDistancia, m_qwFin);
  m_qwAncla = MueveDentro(m_qwAncla, nDistancia, m_qwFin);
  m_qwCursor = MueveDentro(m_qwCursor, nDistancia, m_qwFin);
  // The lines move with it, so the cursor keeps its place on the screen.
  m_qwInicio = std::min(Alinea(qwInicio), UltimoInicio());
  // Rounding the start down to a line can leave the cursor one line too low: a cursor on the last
  // byte shown, moved by 1, enters the next line while the start rounds back to where it was.
  AjustaInicio();
  // What was read belongs to the old place: nothing there counts as changed.
  OlvidaBytes();
}

void CVisorMemoria::OlvidaBytes() {
  m_qwLeidoDesde = m_qwLeidoHasta = 0;
  m_Bytes.clear();
  m_Legibles.clear();
  m_Marcas.clear();
}

// Reads the window into the spare vectors, compares them with the previous read to set the marks,
// then swaps them in. Without a process every byte ends up zero and unreadable.
void CVisorMemoria::Refresca(CProceso* pProceso, bool bEnvejece) {
  const QWORD qwDesde = m_qwInicio;
  QWORD qwHasta = GetFinMostrado();
  // The value under the cursor may take up to 8 bytes past the last line.
  if (m_qwCursor >= qwDesde && m_qwCursor < qwHasta)
    qwHasta = std::max(qwHasta, m_qwCursor + std::min<QWORD>(8, m_qwFin - m_qwCursor));
  const auto n = static_cast<std::size_t>(qwHasta - qwDesde);
  m_BytesNuevos.assign(n, 0);
  m_LegiblesNuevos.assign(n, 0);
  m_MarcasNuevas.assign(n, 0);
  if (pProceso != nullptr) {
    m_Lecturas.clear();
    for (QWORD q = qwDesde; q < qwHasta;) {
      // Each request stops at a page boundary, so a page that can't be read doesn't take its
      // readable neighbours with it.
      const QWORD qwFinPagina = std::min(qwHasta, q - q % kPaginaVisor + kPaginaVisor);
      // The requests point into m_BytesNuevos, which must not be resized until LeeVarios has
      // filled it.
      m_Lecturas.push_back({q, &m_BytesNuevos[static_cast<std::size_t>(q - qwDesde)],
                            static_cast<std::size_t>(qwFinPagina - q), false});
      q = qwFinPagina;
    }
    pProceso->LeeVarios(m_Lecturas.data(), m_Lecturas.size());
    for (const SolicitudLectura& s : m_Lecturas) {
      auto* pLegible = &m_LegiblesNuevos[static_cast<std::size_t>(s.dwDireccion - qwDesde)];
      if (s.bOk)
        std::memset(pLegible, 1, s.nBytes);
      else
        std::memset(s.pDestino, 0, s.nBytes);  // what a failed read left is no byte of it
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const QWORD q = qwDesde + i;
    // Only a byte readable both before and now can count as changed; one just scrolled in or just
    // become readable starts without a mark.
    if (!m_LegiblesNuevos[i] || !Tiene(q) || !m_Legibles[Indice(q)]) continue;
    // A change restarts the mark at kRefrescosMarca. Otherwise it drops by one down to 0, and only
    // when bEnvejece is set, so extra refreshes needn't shorten it.
    const BYTE nAntes = m_Marcas[Indice(q)];
    m_MarcasNuevas[i] = m_BytesNuevos[i] != m_Bytes[Indice(q)]
                            ? kRefrescosMarca
                            : static_cast<BYTE>(nAntes > 0 && bEnvejece ? nAntes - 1 : nAntes);
  }
  // The swap waits until the loop is done, since Tiene and Indice there still refer to the old
  // range. The old vectors become the spare ones of the next call.
  m_Bytes.swap(m_BytesNuevos);
  m_Legibles.swap(m_LegiblesNuevos);
  m_Marcas.swap(m_MarcasNuevas);
  m_qwLeidoDesde = qwDesde;
  m_qwLeidoHasta = qwHasta;
}

bool CVisorMemoria::Legible(QWORD q) const { return Tiene(q) && m_Legibles[Indice(q)] != 0; }

// An unknown byte also gives 0, so a caller that must tell it from a real zero has to ask Legible.
BYTE CVisorMemoria::Byte(QWORD q) const { return Legible(q) ? m_Bytes[Indice(q)] : 0; }

int CVisorMemoria::Marca(QWORD q) const { return Legible(q) ? m_Marcas[Indice(q)] : 0; }

// Gives each type in stored byte order and, when wider than one byte, reversed as well. A value
// with an unknown byte keeps its entry without text, so the list has the same length whatever
// could be read.
std::vector<ValorEnCursor> CVisorMemoria::ValoresEnCursor() const {
  std::vector<ValorEnCursor> valores;
  for (char cTipo : g_aCodigosTipo) {
    const int nTamano = TamanoDeTipo(cTipo);
    BYTE bytes[kTamanoBuffer] = {};
    // A value that would run past m_qwFin is unknown from the start, and the loop below then looks
    // up no byte.
    bool bConocidos = static_cast<QWORD>(nTamano) <= m_qwFin - m_qwCursor;
    for (int i = 0; bConocidos && i < nTamano; ++i) {
      bConocidos = Legible(m_qwCursor + i);
      bytes[i] = Byte(m_qwCursor + i);
    }
    for (bool bInvertido : {false, true}) {
      if (bInvertido && nTamano == 1) continue;
      ValorEnCursor valor{cTipo, bInvertido, std::nullopt};
      if (bConocidos) {
        BYTE copia[kTamanoBuffer];
        std::memcpy(copia, bytes, sizeof copia);
        if (bInvertido) InvierteBytes(copia, nTamano);
        valor.texto = FormateaValor(copia, cTipo);
      }
      valores.push_back(std::move(valor));
    }
  }
  return valores;
}

ResultadoEscritura CVisorMemoria::Escribe(CProceso& proceso, QWORD qwDireccion, const BYTE* pBytes,
                                          std::size_t nBytes) {
  if (nBytes == 0) return ResultadoEscritura::Hecha;
  // Written as a subtraction so that a large nBytes can't wrap the sum and pass.
  if (qwDireccion >= m_qwFin || nBytes > m_qwFin - qwDireccion)
    return ResultadoEscritura::SinAcceso;
  const QWORD qwHasta = qwDireccion + nBytes;
  // Every region the bytes touch must be mapped with some access.
  for (QWORD q = qwDireccion; q < qwHasta;) {
    MEMORY_BASIC_INFORMATION64 info{};
    // A region that is empty or ends at or before q is refused too, as the loop would never
    // advance past it.
    if (proceso.VirtualQueryEx64(q, &info) != sizeof info || info.State != MEM_COMMIT ||
        (info.Protect & PAGE_NOACCESS) != 0 || info.RegionSize == 0 ||
        info.BaseAddress + info.RegionSize <= q)
      return ResultadoEscritura::SinAcceso;
    q = info.BaseAddress + info.RegionSize;
  }
  const bool bEscrito = EscribeConPaginaEscribible(proceso, qwDireccion, pBytes, nBytes);
  // The bytes shown are read again: the view shows what the target holds now.
  const QWORD qwDesde = std::max(qwDireccion, m_qwLeidoDesde);
  const QWORD qwFin = std::min(qwHasta, m_qwLeidoHasta);
  if (qwDesde < qwFin) {
    const auto n = static_cast<std::size_t>(qwFin - qwDesde);
    const bool bLeido = proceso.ReadProcessMemory(qwDesde, &m_Bytes[Indice(qwDesde)], n);
    if (!bLeido) std::memset(&m_Bytes[Indice(qwDesde)], 0, n);
    std::memset(&m_Legibles[Indice(qwDesde)], bLeido ? 1 : 0, n);
  }
  return bEscrito ? ResultadoEscritura::Hecha : ResultadoEscritura::Fallida;
}

ResultadoEscritura CVisorMemoria::TecleaHex(CProceso& proceso, int nDigito) {
  // Half a byte is written over the other half as it is: a byte not known is not written.
  if (!Legible(m_qwCursor) || nDigito < 0 || nDigito > 15) return ResultadoEscritura::SinAcceso;
  const BYTE byAntes = Byte(m_qwCursor);
  // On 0x3C, a first digit A gives 0xAC; a second digit 5 then works on the reread byte and gives
  // 0xA5.
  const auto byNuevo = static_cast<BYTE>(m_bNibbleBajo ? (byAntes & 0xF0) | nDigito
                                                       : (byAntes & 0x0F) | (nDigito << 4));
  const ResultadoEscritura eResultado = Escribe(proceso, m_qwCursor, &byNuevo, 1);
  // After a failure the cursor and the half being typed stay as they were, so the same digit can
  // be tried again.
  if (eResultado != ResultadoEscritura::Hecha) return eResultado;
  if (!m_bNibbleBajo) {
    m_bNibbleBajo = true;
  } else if (m_qwCursor + 1 < m_qwFin) {
    Coloca(m_qwCursor + 1, false);
  } else {
    // The last byte has no next one to move to, so typing starts over at its high digit.
    m_bNibbleBajo = false;
  }
  return eResultado;
}

ResultadoEscritura CVisorMemoria::TecleaTexto(CProceso& proceso, const std::string& strBytes) {
  const ResultadoEscritura eResultado =
      Escribe(proceso, m_qwCursor, reinterpret_cast<const BYTE*>(strBytes.data()), strBytes.size());
  // The cursor lands just after the text, or on the last byte when the text reaches the end. Empty
  // text counts as written but leaves the cursor and a half-typed byte alone.
  if (eResultado == ResultadoEscritura::Hecha && !strBytes.empty())
    Coloca(MueveDentro(m_qwCursor, static_cast<std::int64_t>(strBytes.size()), m_qwFin), false);
  return eResultado;
}

FormaDireccion FormaParaFila(QWORD qwDireccion, const std::vector<Modulo>& modulos,
                             const FormaDireccion* pSeguida, QWORD qwSeguida) {
  if (pSeguida != nullptr && pSeguida->EsCadena()) {
    // A row near a followed chain keeps the chain and changes only its last offset: with 0x5000
    // followed through a last offset of 0x18, the row at 0x4FF8 gets 0x10.
    FormaDireccion forma = *pSeguida;
    // Two's complement arithmetic: the offset moves by the signed distance.
    forma.saltos.back() = static_cast<std::int64_t>(static_cast<QWORD>(forma.saltos.back()) +
                                                    (qwDireccion - qwSeguida));
    return forma;
  }
  // Without a chain, an address inside a module is given relative to it, and any other stays
  // absolute.
  if (const Modulo* pModulo = ModuloDe(modulos, qwDireccion))
    return FormaRelativa(*pModulo, qwDireccion);
  FormaDireccion forma;
  forma.qwBase = qwDireccion;
  return forma;
}

std::string TextoModuloDeLinea(QWORD qwLinea, const std::vector<Modulo>& modulos) {
  const Modulo* pModulo = ModuloDe(modulos, qwLinea);
  return pModulo ? TextoDeForma(FormaRelativa(*pModulo, qwLinea)) : std::string();
}

// Returns 0 on success or an error number; qwDireccion is written only on success, while forma may
// already be filled when resolving fails.
int LeeDestino(const std::string& strTexto, Vista eVista, CProceso* pProceso,
               const std::vector<Modulo>& modulos, FormaDireccion& forma, QWORD& qwDireccion) {
  if (const int nError = LeeDireccionManual(strTexto, 1, eVista, forma); nError != 0) return nError;
  // An absolute address needs no process, so it works even with pProceso null.
  if (forma.EsAbsoluta()) {
    qwDireccion = forma.qwBase;
    return 0;
  }
  if (pProceso == nullptr) return 610;
  std::vector<Resolucion> resultados;
  ResuelveFormas(*pProceso, modulos, BytesDePuntero(eVista), {&forma}, resultados);
  // One form went in, so its result is the first; a chain that can't be followed gives the same
  // error as having no process.
  if (!resultados[0].Resuelta()) return 610;
  qwDireccion = resultados[0].qwDireccion;
  return 0;
}
