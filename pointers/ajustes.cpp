// The settings of a pointer scan.
#include <cctype>

#include "pointers/punteros.h"

bool AjustesPunteros::Validos() const {
  const int a = Alineacion();
  return nProfundidad >= 1 && nProfundidad <= kMaxProfundidad &&
         qwMaxDesplazamiento <= kMaxDesplazamiento && (nBytesPuntero == 4 || nBytesPuntero == 8) &&
         (a == 1 || a == 2 || a == 4 || a == 8) && a <= nBytesPuntero &&
         (!bSoloPrincipal || !strPrincipal.empty());
}

std::string NombrePrincipal(const std::vector<Modulo>& modulos, const std::string& strEjecutable) {
  for (const Modulo& m : modulos) {
    const std::string& s = m.strNombre;
    // "game.exe" or "game.exe#2": the part before a '#'.
    const std::string strBase = s.substr(0, s.find('#'));
    if (strBase.size() > 4) {
      std::string strFin = strBase.substr(strBase.size() - 4);
      for (char& c : strFin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (strFin == ".exe") return s;
    }
  }
  for (const Modulo& m : modulos)
    if (!strEjecutable.empty() && m.strNombre == strEjecutable) return m.strNombre;
  return modulos.empty() ? std::string() : modulos.front().strNombre;
}
