/*
 * Turns processes into lines of text and a line back into its id and name. LineasDeProcesos
 * filters with ProcesoOculto and writes with FormateaProceso, whose format InterpretaLinea can
 * read.
 */
#include "process/lista_procesos.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "model/texto.h"

std::string FormateaProceso(DWORD dwProceso, const std::string& strNombre) {
  // Eight digits and the closing zero, enough for any DWORD: 4660 gives "00001234".
  char szIdentificador[9];
  std::snprintf(szIdentificador, sizeof szIdentificador, "%08X", static_cast<unsigned>(dwProceso));
  return std::string(szIdentificador) + ' ' + strNombre;
}

bool ProcesoOculto(const std::string& strNombre, const std::string& strOcultos) {
  // A part of a listed name is enough: "Point" is hidden by "Point32".
  return strOcultos.find(strNombre) != std::string::npos;
}

std::vector<std::string> LineasDeProcesos(const std::vector<EntradaProceso>& procesos,
                                          const std::string& strOcultos) {
  std::vector<std::string> lineas;
  for (const EntradaProceso& proceso : procesos) {
    if (!ProcesoOculto(proceso.strNombre, strOcultos))
      lineas.push_back(FormateaProceso(proceso.th32ProcessID, proceso.strNombre));
  }
  return lineas;
}

bool InterpretaLinea(const std::string& strLinea, DWORD& dwProceso, std::string& strNombre) {
  // strtoul with base 16 reads what "%x" reads: blanks, a sign, an optional 0x, digits.
  const char* pszInicio = strLinea.c_str();
  char* pszFin = nullptr;
  const unsigned long nValor = std::strtoul(pszInicio, &pszFin, 16);
  // No digits were read, so it leaves before either output is written.
  if (pszFin == pszInicio) return false;

  std::size_t i = static_cast<std::size_t>(pszFin - pszInicio);
  while (i < strLinea.size() && EsBlanco(strLinea[i])) ++i;
  std::size_t nFin = i;
  while (nFin < strLinea.size() && !EsBlanco(strLinea[nFin])) ++nFin;

  dwProceso = static_cast<DWORD>(nValor);
  // From "00001234 juego.exe" this takes "juego.exe"; at the end of the line the length is 0 and
  // the name empty.
  strNombre = strLinea.substr(i, nFin - i);
  return true;
}
