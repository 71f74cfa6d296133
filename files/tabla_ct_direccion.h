#pragma once

// Addresses of .CT entries, for the reader (tabla_ct.cpp): module names in quotes,
// user-defined symbols, address texts and the offsets of pointer steps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "files/tabla_ct.h"
#include "model/forma_direccion.h"
#include "model/texto.h"
#include "model/types.h"

// How deep symbols may be defined by other symbols.
inline constexpr int kMaxNivelSimbolos = 8;

// An address as far as it was read: a form, or why there is none.
struct DireccionLeida {
  std::optional<FormaDireccion> forma;
  MotivoOmitidaCt eMotivo = MotivoOmitidaCt::Direccion;
};

inline DireccionLeida DireccionFallida(MotivoOmitidaCt e) { return {std::nullopt, e}; }

class CSimbolos;

// Reads an address text: terms joined by + and -, each a hex number, a module name
// ("name" in quotes, or a bare name with a dot), a symbol, or [address] (the pointer read
// there). At most one term is not a number, and it is added. A text that starts with + or
// - is relative to pPadre, the parent entry's address.
class CLectorDireccion {
 public:
  CLectorDireccion(std::string_view s, CSimbolos* pSimbolos, int nNivelSimbolo)
      : m_s(s), m_pSimbolos(pSimbolos), m_nNivelSimbolo(nNivelSimbolo) {}

  DireccionLeida Lee(const DireccionLeida* pPadre);

 private:
  struct Valor {
    std::optional<FormaDireccion> base;
    __int128 nSuma = 0;
  };

  bool Suma(Valor& v, int nCorchetes, bool bOperadorPrimero);
  bool Termino(Valor& v, bool bMenos, int nCorchetes);
  bool Cierra(const Valor& v, FormaDireccion& forma);
  void SaltaBlancos() {
    while (m_i < m_s.size() && EsBlanco(m_s[m_i])) ++m_i;
  }
  bool Fallo(MotivoOmitidaCt e) {
    m_eMotivo = e;
    return false;
  }
  // The bare token from m_i up to an operator, bracket, quote or the end, without blanks.
  std::string_view Ficha(std::size_t& nFin) const {
    std::size_t k = m_i;
    while (k < m_s.size() && m_s[k] != '+' && m_s[k] != '-' && m_s[k] != '[' && m_s[k] != ']' &&
           m_s[k] != '"')
      ++k;
    nFin = k;
    return SinBlancos(m_s.substr(m_i, k - m_i));
  }

  std::string_view m_s;
  std::size_t m_i = 0;
  CSimbolos* m_pSimbolos;
  int m_nNivelSimbolo;
  MotivoOmitidaCt m_eMotivo = MotivoOmitidaCt::Direccion;
};

// The table's user-defined symbols, each read once when first named.
class CSimbolos {
 public:
  void Define(const std::string& strNombre, std::string strDireccion);
  bool Definido(std::string_view strNombre) const;
  // The address a symbol names; Simbolo when nothing defines it usably (undefined,
  // defined through itself, or deeper than kMaxNivelSimbolos symbols).
  DireccionLeida Resuelve(std::string_view strNombre, int nNivel);

 private:
  std::unordered_map<std::string, std::string> m_Textos;
  std::unordered_map<std::string, DireccionLeida> m_Leidos;
  std::unordered_map<std::string, bool> m_EnCurso;
};

// One offset of a pointer step: hex, or - and hex; 16 digits are taken as two's
// complement.
std::optional<std::int64_t> LeeOffsetCt(std::string_view s);
