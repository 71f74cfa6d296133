#include "pointers/grafo.h"
#include "pointers/punteros.h"

void CGrafoPunteros::Ordena() {}
std::size_t CGrafoPunteros::Bytes() const { return 0; }

CResultadosPunteros::CResultadosPunteros() = default;
CResultadosPunteros::~CResultadosPunteros() = default;
CResultadosPunteros::CResultadosPunteros(CResultadosPunteros&&) noexcept = default;
CResultadosPunteros& CResultadosPunteros::operator=(CResultadosPunteros&&) noexcept = default;

void CResultadosPunteros::Vacia() { m_pGrafo.reset(); }
std::uint64_t CResultadosPunteros::GetCuenta() const { return m_pGrafo ? m_pGrafo->qwCadenas : 0; }
bool CResultadosPunteros::Saturada() const { return m_pGrafo && m_pGrafo->bSaturada; }
std::size_t CResultadosPunteros::GetNodos() const { return 0; }
std::size_t CResultadosPunteros::GetBytes() const { return 0; }
const AjustesPunteros& CResultadosPunteros::GetAjustes() const {
  static const AjustesPunteros vacios;
  return m_pGrafo ? m_pGrafo->ajustes : vacios;
}
const std::vector<ModuloPunteros>& CResultadosPunteros::GetModulos() const {
  static const std::vector<ModuloPunteros> vacios;
  return m_pGrafo ? m_pGrafo->modulos : vacios;
}
bool CResultadosPunteros::Cadena(std::uint64_t, CadenaPunteros&) const { return false; }
std::vector<CadenaPunteros> CResultadosPunteros::Pagina(std::uint64_t, std::size_t) const {
  return {};
}
void CResultadosPunteros::ResuelvePagina(CProceso&, const std::vector<Modulo>&, std::uint64_t,
                                         std::size_t, int,
                                         std::vector<ResolucionCadena>& resoluciones) const {
  resoluciones.clear();
}
ResultadoPunteros CResultadosPunteros::Reescanea(CProceso&, const std::vector<Modulo>&,
                                                 const PeticionReescaneo&,
                                                 const ProgresoPunteros&) {
  return {};
}
