#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/direccion.h"
#include "model/types.h"
#include "process/services.h"
#include "table/resolutor.h"

// Logic of the valid-address table that needs no window: row labels, sort order, the
// batched work of the two timers and the number texts of the table's dialogs.

// Longest description a row's label shows, in characters.
inline constexpr std::size_t kMaxEtiqueta = 255;

// Most rows the table takes from one import or load, counting the rows kept beside them.
inline constexpr int kMaxFilas = 1000000;

// The description cut to at most kMaxEtiqueta characters (UTF-8 sequences stay whole).
std::string EtiquetaDeFila(const std::string& strDescripcion);

// The Address cell of a row: its form ("ninvaders+8928", "[[game.exe+1A2B8]+10]+24"), or
// for an absolute row its address (8 hex digits below 4 GiB, more above).
std::string TextoDeFila(const CDireccion& direccion);

// Order of two records for a column: 1 resolved addresses as unsigned 64-bit numbers, rows
// that do not resolve last; 0 descriptions as unsigned bytes; negative, zero or positive.
// Any other column gives 0.
int CompararValidas(const CDireccion* pA, const CDireccion* pB, int nColumna);

// The bytes LeeValores keeps per record: kTamanoBuffer, or more when a text or bytes row is
// longer (a multiple of kTamanoBuffer).
std::size_t PasoDeValores(const std::vector<CDireccion*>& registros);

// What LeeValores did: whether the process was opened (the result's truth), and the bytes
// per record in its values.
struct LecturaValores {
  bool bAbierto = false;
  std::size_t nPaso = 0;
  explicit operator bool() const { return bAbierto; }
};

// Reads the values of many records with one open of the process and one batched read:
// PasoDeValores bytes per record in valores, in the order the user sees them (reversal
// applied), and leidos[i] non-zero when record i's value arrived. The vectors are resized
// and may be reused from call to call. A record that does not resolve reads nothing. antes,
// when given, runs on the open process before the read (the resolution of forms shares
// the open). False when the process could not be opened.
LecturaValores LeeValores(DWORD dwProceso, const std::vector<CDireccion*>& registros,
                          std::vector<BYTE>& valores, std::vector<unsigned char>& leidos,
                          const std::function<void(CProceso&)>& antes = {});

// Reads the value texts of many records with one open of the process and one batched
// read. textos gets one text per record, empty where the value could not be read (all
// empty when the process cannot be opened). False when the process could not be opened.
bool LeeTextosValores(DWORD dwProceso, const std::vector<CDireccion*>& registros,
                      std::vector<std::string>& textos);

// Writes the held value of every frozen record of the list into the process, with one open
// and one batched read: a record whose bytes in the target already equal its held value is
// not written again. With a resolver, frozen chains (and forms not resolved yet) are
// resolved first in one batch; a record that does not resolve is never written. A record
// whose freeze is guarded (GetCongeladaGuardada) is written only where the target itself
// may write, and its GetNoEscribible says when it was not for that reason. Returns
// how many writes were made (0 when the process cannot be opened or nothing had changed).
int EscribeCongeladasLote(DWORD dwProceso, const CDirecciones& lista,
                          CResolutor* pResolutor = nullptr);

// Reads a typed 32-bit number: nBase 0 decimal (a sign allowed, -2147483648..4294967295),
// 1 hexadecimal (a sign and a 0x prefix allowed, at most 8 significant digits); leading
// blanks skipped, text after the number ignored. Negative numbers give their 32-bit two's
// complement.
enum class Lectura { Correcta, SinNumero, FueraDeRango };
Lectura LeeNumero32(const std::string& strTexto, int nBase, std::uint32_t& dwNumero);

// Reads a typed offset: decimal must fit a signed 32-bit number; hexadecimal up to 8
// digits is taken as 32-bit two's complement (FFFFFFFC is -4).
Lectura LeeDesplazamiento(const std::string& strTexto, int nBase, std::int32_t& nOffset);

// True when adding nOffset to dwDireccion stays within 0..0xFFFFFFFF.
bool DesplazamientoCabe(DWORD dwDireccion, std::int32_t nOffset);
