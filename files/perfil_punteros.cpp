#include "files/perfil_punteros.h"

#include <cctype>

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
  perfil.bNegativos = nNegativos == 1;
  const int nAlineacion = LeePerfilEntero(kSeccion, "Alineacion", defecto.nAlineacion);
  if (AlineacionValida(nAlineacion)) perfil.nAlineacion = nAlineacion;
  perfil.bSoloPrincipal = LeePerfilEntero(kSeccion, "Origen", 0) == 1;
  const char cTipo = TipoDeIndice(LeePerfilEntero(kSeccion, "Tipo", IndiceDeTipo(defecto.cTipo)));
  if (cTipo != '\0') perfil.cTipo = cTipo;
  return perfil;
}

bool GuardaPerfilPunteros(const PerfilPunteros& perfil, std::string& strError) {
  const struct {
    const char* pszClave;
    int nValor;
  } claves[] = {
      {"Profundidad", perfil.nProfundidad},
      {"Desplazamiento", static_cast<int>(perfil.nDesplazamiento)},
      {"Negativos", perfil.bNegativos ? 1 : 0},
      {"Alineacion", perfil.nAlineacion},
      {"Origen", perfil.bSoloPrincipal ? 1 : 0},
      {"Tipo", IndiceDeTipo(perfil.cTipo)},
  };
  for (const auto& clave : claves)
    if (!EscribePerfilEntero(kSeccion, clave.pszClave, clave.nValor, strError)) return false;
  return true;
}

bool LeeDesplazamientoMaximo(const std::string& strTexto, std::int64_t& nDesplazamiento) {
  std::string str = Recorta(strTexto);
  if (str.size() > 2 && str[0] == '0' && (str[1] == 'x' || str[1] == 'X')) str.erase(0, 2);
  if (str.empty() || str.size() > 8) return false;
  std::int64_t n = 0;
  for (char c : str) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    const int nDigito = std::isdigit(static_cast<unsigned char>(c))
                            ? c - '0'
                            : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    n = n * 16 + nDigito;
  }
  if (n > kDesplazamientoMaximo) return false;
  nDesplazamiento = n;
  return true;
}
