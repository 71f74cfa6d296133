/*
 * Loads and stores the pointer scan's settings and parses a typed offset. Loading begins with a
 * default record and lets a stored value replace its default once it has passed its own check, so
 * the caller gets a usable record whatever the profile holds. Saving uses the same keys and
 * encodings, so that a saved record reads back.
 */
#include "files/perfil_punteros.h"

#include "files/configuracion.h"
#include "model/texto.h"
#include "model/valor.h"

namespace {

constexpr const char* kSeccion = "Punteros";

bool AlineacionValida(int n) { return n == 0 || n == 1 || n == 2 || n == 4 || n == 8; }

}  // namespace

PerfilPunteros LeePerfilPunteros() {
  PerfilPunteros perfil;
  const PerfilPunteros defecto;
  const int nProfundidad = LeePerfilEntero(kSeccion, "Profundidad", defecto.nProfundidad);
  if (nProfundidad >= kProfundidadMinima && nProfundidad <= kProfundidadMaxima)
    perfil.nProfundidad = nProfundidad;
  // Read as an int: kDesplazamientoMaximo is the largest int.
  const int nDesplazamiento =
      LeePerfilEntero(kSeccion, "Desplazamiento", static_cast<int>(defecto.nDesplazamiento));
  if (nDesplazamiento >= 0) perfil.nDesplazamiento = nDesplazamiento;
  const int nNegativos = LeePerfilEntero(kSeccion, "Negativos", 0);
  // A stored 2 or -1 gives false, like a missing key.
  perfil.bNegativos = nNegativos == 1;
  const int nAlineacion = LeePerfilEntero(kSeccion, "Alineacion", defecto.nAlineacion);
  if (AlineacionValida(nAlineacion)) perfil.nAlineacion = nAlineacion;
  perfil.bSoloPrincipal = LeePerfilEntero(kSeccion, "Origen", 0) == 1;
  // The profile holds the type as an index; '\0' means the index stands for no type.
  const char cTipo = TipoDeIndice(LeePerfilEntero(kSeccion, "Tipo", IndiceDeTipo(defecto.cTipo)));
  if (cTipo != '\0') perfil.cTipo = cTipo;
  return perfil;
}

bool GuardaPerfilPunteros(const PerfilPunteros& perfil, std::string& strError) {
  // One rewrite of the profile for all the keys.
  return EscribePerfilEnteros(kSeccion,
                              {{"Profundidad", perfil.nProfundidad},
                               {"Desplazamiento", static_cast<int>(perfil.nDesplazamiento)},
                               {"Negativos", perfil.bNegativos ? 1 : 0},
                               {"Alineacion", perfil.nAlineacion},
                               {"Origen", perfil.bSoloPrincipal ? 1 : 0},
                               {"Tipo", IndiceDeTipo(perfil.cTipo)}},
                              strError);
}

bool LeeDesplazamientoMaximo(const std::string& strTexto, std::int64_t& nDesplazamiento) {
  std::string str = Recorta(strTexto);
  // The size test leaves "0x" alone uncut, and its x then fails as a digit.
  if (str.size() > 2 && str[0] == '0' && (str[1] == 'x' || str[1] == 'X')) str.erase(0, 2);
  // Eight digits keep n within 0xFFFFFFFF. Leading zeros count, so "000001000" is refused.
  if (str.empty() || str.size() > 8) return false;
  std::int64_t n = 0;
  for (char c : str) {
    const int nDigito = ValorHex(c);
    if (nDigito < 0) return false;
    n = n * 16 + nDigito;
  }
  // FFFFFFFF has few enough digits but ends here.
  if (n > kDesplazamientoMaximo) return false;
  nDesplazamiento = n;
  return true;
}
