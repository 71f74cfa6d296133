#pragma once

#include <cstdint>
#include <string>

// The pointer scan's settings as the profile keeps them, in section "Punteros" of
// Zelmorin.ini (keys Profundidad, Desplazamiento, Negativos, Alineacion, Origen and Tipo,
// all decimal integers). Only these keys are written; every other line stays as it is.

inline constexpr int kProfundidadMinima = 1;
inline constexpr int kProfundidadMaxima = 8;
inline constexpr std::int64_t kDesplazamientoMaximo = 0x7FFFFFFF;

struct PerfilPunteros {
  int nProfundidad = 4;                   // deepest chain, in pointer reads
  std::int64_t nDesplazamiento = 0x1000;  // largest offset of a step, 0 .. kDesplazamientoMaximo
  bool bNegativos = false;                // offsets down to -nDesplazamiento too
  int nAlineacion = 0;                    // 1, 2, 4 or 8; 0: the target's pointer size
  bool bSoloPrincipal = false;            // chains start in the main program only
  char cTipo = '4';                       // the type the results show values in
  bool operator==(const PerfilPunteros&) const = default;
};

// The settings of the profile; a key that is missing, holds no number or lies outside its
// range (a hand-edited profile) keeps its default.
PerfilPunteros LeePerfilPunteros();

// Writes the settings; false, with an English message, when the profile could not be
// written (what was written before the failure stays).
bool GuardaPerfilPunteros(const PerfilPunteros& perfil, std::string& strError);

// Reads the largest offset as typed: hexadecimal digits (an optional 0x, blanks around),
// 0 .. kDesplazamientoMaximo; false for anything else.
bool LeeDesplazamientoMaximo(const std::string& strTexto, std::int64_t& nDesplazamiento);
