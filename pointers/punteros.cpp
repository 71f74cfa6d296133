#include "pointers/punteros.h"

#include "pointers/grafo.h"

bool AjustesPunteros::Validos() const { return false; }

std::string NombrePrincipal(const std::vector<Modulo>&, const std::string&) { return {}; }

ResultadoPunteros EscaneaPunteros(CProceso&, const std::vector<Modulo>&, const std::vector<Mapeo>&,
                                  const PeticionPunteros&, CResultadosPunteros&,
                                  const ProgresoPunteros&) {
  ResultadoPunteros r;
  r.eEstado = EstadoPunteros::Invalida;
  return r;
}
