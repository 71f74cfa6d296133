/*
 * Splits the filter at each '|' into alternating descriptions and patterns, then joins each pair
 * into one entry, with blanks instead of ';' between patterns.
 */
#include "files/filtro_dialogo.h"

#include <vector>

std::string FiltroDialogo(const std::string& strFiltro) {
  std::vector<std::string> partes;
  std::string strParte;
  for (char c : strFiltro) {
    if (c == '|') {
      partes.push_back(strParte);
      strParte.clear();
    } else {
      strParte += c;
    }
  }
  partes.push_back(strParte);

  std::string strResultado;
  // Parts are taken in pairs: "Texto|*.txt||" splits into "Texto", "*.txt" and two empty parts,
  // giving "Texto (*.txt)". A last part without a partner is left out.
  for (std::size_t i = 0; i + 1 < partes.size(); i += 2) {
    const std::string& strDescripcion = partes[i];
    std::string strPatrones = partes[i + 1];
    if (strDescripcion.empty() && strPatrones.empty()) break;  // the closing "||"
    for (char& c : strPatrones) {
      if (c == ';') c = ' ';
    }
    std::string strEntrada = strDescripcion;
    if (strDescripcion.find('(' + strPatrones + ')') == std::string::npos) {
      if (!strEntrada.empty()) strEntrada += ' ';
      strEntrada += '(' + strPatrones + ')';
    }
    if (!strResultado.empty()) strResultado += ";;";
    strResultado += strEntrada;
  }
  return strResultado;
}
