// The settings of a pointer scan.
#include <string_view>

#include "pointers/punteros.h"
#include "process/vista.h"

// The alignment must be a power of two because CMemoriaPunteros::Prepara turns it into a bit
// count. LeeCuerpo also relies on this check to bound the depth and offsets read from a file.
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
    const std::string_view strBase = std::string_view(s).substr(0, s.find('#'));
    // The name is returned with its '#' suffix. A bare ".exe" does not count, hence the length
    // test.
    if (strBase.size() > 4 && AcabaSinCaso(strBase, ".exe")) return s;
  }
  for (const Modulo& m : modulos)
    if (!strEjecutable.empty() && m.strNombre == strEjecutable) return m.strNombre;
  return modulos.empty() ? std::string() : modulos.front().strNombre;
}
