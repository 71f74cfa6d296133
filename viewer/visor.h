#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/forma_direccion.h"
#include "model/types.h"
#include "process/modulos.h"
#include "process/services.h"
#include "process/vista.h"

// The memory view: the lines of a target's memory around an address, 16 bytes a line, the
// cursor and the selection over them, the refresh of the lines shown with marks on the
// bytes that changed, and the writes of bytes typed over them. No widgets: the window
// (viewer/visor_gui.cpp) draws what this holds and passes the keys on.

inline constexpr int kBytesPorLinea = 16;
// Bytes are read a page at a time: a page that cannot be read is shown as unreadable.
inline constexpr QWORD kPaginaVisor = 0x1000;
// Refreshes a change mark lasts: set at a change, one less at each refresh without one.
inline constexpr int kRefrescosMarca = 3;

enum class ResultadoEscritura {
  Hecha,
  SinAcceso,  // a byte lies in memory that is not mapped or has no access, or past the view
  Fallida,    // the target refused the write (or has ended)
};

// The value under the cursor read as one type, in one byte order.
struct ValorEnCursor {
  char cTipo = '1';
  bool bInvertido = false;           // bytes taken most significant first
  std::optional<std::string> texto;  // nothing when a byte of it is not known
};

class CVisorMemoria {
 public:
  // The view covers [0, qwFin); qwFin a multiple of 16 (the end of the target's view).
  explicit CVisorMemoria(QWORD qwFin);

  QWORD GetFin() const { return m_qwFin; }
  int GetLineas() const { return m_nLineas; }
  // The lines shown (at least 1); the first line stays unless the cursor would leave view.
  void SetLineas(int nLineas);
  QWORD GetInicio() const { return m_qwInicio; }  // address of the first line shown
  QWORD GetFinMostrado() const;                   // one past the last byte shown

  QWORD GetCursor() const { return m_qwCursor; }
  bool EnTexto() const { return m_bEnTexto; }        // the cursor is in the text column
  bool NibbleBajo() const { return m_bNibbleBajo; }  // the next hex digit is the low one
  // The selection: from the anchor to the cursor, both included.
  QWORD GetSeleccionDesde() const;
  QWORD GetSeleccionHasta() const;  // included

  // Navigation. IrA puts the cursor on an address (clamped to the view) and brings its line
  // into view, a third of the way down when it was not shown.
  void IrA(QWORD qwDireccion);
  enum class Tecla {
    Izquierda,
    Derecha,
    Arriba,
    Abajo,
    RePagina,
    AvPagina,
    InicioLinea,
    FinLinea,
    Principio,  // the first address of the view
    Final,      // the last one
  };
  // Moves the cursor; bExtiende keeps the anchor (Shift), otherwise the selection is the
  // cursor alone. The lines shown follow the cursor; a page key scrolls them by a page.
  void Mueve(Tecla eTecla, bool bExtiende = false);
  // The cursor to an address (within the view), the anchor kept: Shift+click, dragging.
  void ExtiendeHasta(QWORD qwDireccion) { Coloca(std::min(qwDireccion, m_qwFin - 1), true); }
  void CambiaColumna() {  // Tab: between the hex and the text column
    m_bEnTexto = !m_bEnTexto;
    m_bNibbleBajo = false;
  }
  void SetEnTexto(bool bEnTexto) {
    m_bEnTexto = bEnTexto;
    m_bNibbleBajo = false;
  }
  // Scrolls the lines shown without moving the cursor (scroll bar, wheel), within the view.
  void SetInicio(QWORD qwInicio);
  void DesplazaLineas(std::int64_t nLineas);

  // The followed address (a row given as a form) moved from its last place to qwNueva: the
  // lines shown, the cursor and the selection move with it. The first call only records it.
  void Sigue(QWORD qwNueva);
  // Nothing is followed from now on (the next Sigue only records its address).
  void DejaDeSeguir() { m_qwSeguida.reset(); }

  // Reads the lines shown (and the bytes of the value under the cursor past them), each
  // page in one request of one batch: a page that fails is unreadable until the next
  // refresh. Null: no target, every byte unreadable. Bytes that differ from the last
  // refresh get a change mark.
  // bEnvejece false (a refresh for a move, not for the clock): marks do not fade.
  void Refresca(CProceso* pProceso, bool bEnvejece = true);

  // What the last refresh (or a write since) knows of an address.
  bool Legible(QWORD qwDireccion) const;
  BYTE Byte(QWORD qwDireccion) const;  // 0 when not known
  int Marca(QWORD qwDireccion) const;  // 0 (none) to kRefrescosMarca (just changed)

  // The bytes at the cursor read as each numeric type, both byte orders for types wider
  // than one byte: 1 Byte, 2 Bytes, 2 reversed, 4, 4 reversed, 8, 8 reversed, float,
  // float reversed, double, double reversed.
  std::vector<ValorEnCursor> ValoresEnCursor() const;

  // Writes bytes as the table writes an absolute row (read-only pages included), but only
  // when every byte lies in the view in mapped memory with access; the bytes known are
  // read again after it, so the view shows what the target holds.
  ResultadoEscritura Escribe(CProceso& proceso, QWORD qwDireccion, const BYTE* pBytes,
                             std::size_t nBytes);
  // A hex digit (0..15) typed over the byte at the cursor: the high or low half of a byte
  // that is known; the cursor goes on only when it was written.
  ResultadoEscritura TecleaHex(CProceso& proceso, int nDigito);
  // Bytes of a character typed in the text column, at the cursor; the cursor goes past them
  // only when they were written.
  ResultadoEscritura TecleaTexto(CProceso& proceso, const std::string& strBytes);

 private:
  void AjustaInicio();  // keeps the cursor's line in view
  QWORD UltimoInicio() const;
  QWORD Alinea(QWORD q) const { return q - q % kBytesPorLinea; }
  void Coloca(QWORD qwCursor, bool bExtiende);
  void OlvidaBytes();
  std::size_t Indice(QWORD q) const { return static_cast<std::size_t>(q - m_qwLeidoDesde); }
  bool Tiene(QWORD q) const { return q >= m_qwLeidoDesde && q < m_qwLeidoHasta; }

  QWORD m_qwFin;
  int m_nLineas = 16;
  QWORD m_qwInicio = 0;
  QWORD m_qwCursor = 0;
  QWORD m_qwAncla = 0;
  bool m_bEnTexto = false;
  bool m_bNibbleBajo = false;
  std::optional<QWORD> m_qwSeguida;

  // The bytes of the last refresh, over [m_qwLeidoDesde, m_qwLeidoHasta).
  QWORD m_qwLeidoDesde = 0;
  QWORD m_qwLeidoHasta = 0;
  std::vector<BYTE> m_Bytes;
  std::vector<BYTE> m_Legibles;
  std::vector<BYTE> m_Marcas;
  // Kept from refresh to refresh.
  std::vector<BYTE> m_BytesNuevos;
  std::vector<BYTE> m_LegiblesNuevos;
  std::vector<BYTE> m_MarcasNuevas;
  std::vector<SolicitudLectura> m_Lecturas;
};

// The form of a table row for an address seen in the view: when the view follows a chain,
// the chain with its last offset moved to the address; otherwise module-relative when the
// address lies in a module, else absolute. pSeguida is the followed form (or null) and
// qwSeguida where it resolved last.
FormaDireccion FormaParaFila(QWORD qwDireccion, const std::vector<Modulo>& modulos,
                             const FormaDireccion* pSeguida, QWORD qwSeguida);

// The address column of a line: the address ("0A000000", wider above 4 GiB) and, when it
// lies in a module, its module-relative form ("game.exe+1A2B0"), else empty.
std::string TextoModuloDeLinea(QWORD qwLinea, const std::vector<Modulo>& modulos);

// Reads an address typed to go to: absolute (hexadecimal), module-relative or a chain, as
// Manual takes them, and resolves it against the target (pProceso may be null: only an
// absolute address goes then). Returns 0 with the form and its address, else the string to
// show: 151, 152, 310 or 311 as Manual's, or 610 when the form does not resolve now.
int LeeDestino(const std::string& strTexto, Vista eVista, CProceso* pProceso,
               const std::vector<Modulo>& modulos, FormaDireccion& forma, QWORD& qwDireccion);
