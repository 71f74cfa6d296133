// The engine's two calls: each checks the request, prepares the store and picks the way
// the search runs (motor.h).
#include "search/busqueda.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "model/valor.h"
#include "search/lecturas.h"
#include "search/motor.h"
#include "search/patron_largo.h"
#include "search/recorrido.h"

namespace {

// The one value that candidates with the previous bytes qwPrevio must now hold to pass the
// criterion, when there is one: a number, "unchanged", and integer steps by N. Bytes in
// memory order; comparing reversed memory with the value equals comparing memory with the
// reversed value.
bool PatronUnico(const Criterio& criterio, std::uint64_t qwPrevio, std::uint64_t& qwPatron) {
  const int n = criterio.nTamano;
  const std::size_t nBytes = static_cast<std::size_t>(n);
  const bool bEntero = criterio.cTipo != 'f' && criterio.cTipo != 'd';
  BYTE b[8] = {};
  switch (criterio.eForma) {
    case Forma::Numero:
      std::memcpy(b, criterio.valor, nBytes);
      if (criterio.bInvertir) InvierteBytes(b, n);
      break;
    case Forma::SinCambio:
      std::memcpy(b, &qwPrevio, nBytes);
      break;
    case Forma::MasN:
    case Forma::MenosN: {
      if (!bEntero) return false;
      std::memcpy(b, &qwPrevio, nBytes);
      if (criterio.bInvertir) InvierteBytes(b, n);
      std::uint64_t a = 0, d = 0;
      std::memcpy(&a, b, nBytes);
      std::memcpy(&d, criterio.valor, nBytes);
      a = criterio.eForma == Forma::MasN ? a + d : a - d;
      std::memcpy(b, &a, nBytes);
      if (criterio.bInvertir) InvierteBytes(b, n);
      break;
    }
    default:
      return false;
  }
  qwPatron = 0;
  std::memcpy(&qwPatron, b, nBytes);
  return true;
}

}  // namespace

std::unique_ptr<CLecturaConMapa> LectorDeCandidatas(CProceso& proceso,
                                                    const CEncontradas& encontradas,
                                                    std::size_t nBytes) {
  const QWORD qwFinVista = FinDeVista(proceso.GetVista());
  QWORD qwDesde = 0, qwHasta = 0;  // an empty span asks for no map
  if (!encontradas.IsEmpty()) {
    if (encontradas.TieneSegmentos()) {
      // Segments lie in address order; the last window's bytes end the last one.
      const CEncontradas::Segmento& ultimo =
          encontradas.GetSegmento(encontradas.GetNumSegmentos() - 1);
      qwDesde = encontradas.GetSegmento(0).qwBase;
      qwHasta = ultimo.qwBase + ultimo.nVentanas + nBytes - 1;
    } else if (encontradas.EsAscendente()) {
      qwDesde = encontradas.GetDireccion(0);
      qwHasta = encontradas.GetDireccion(encontradas.GetCuenta() - 1) + nBytes;
    } else {
      qwHasta = qwFinVista;
    }
  }
  return std::make_unique<CLecturaConMapa>(proceso, std::min(qwDesde, qwFinVista),
                                           std::min(qwHasta, qwFinVista));
}

RangoBusqueda RangoDeModo(int nModoBusqueda, const std::string& strProceso) {
  constexpr RangoBusqueda kWin32{0x00400000, 0x7FFFFFFF};
  constexpr RangoBusqueda kMsDos{0x80000000, 0xBFFFFFFF};
  switch (nModoBusqueda) {
    case 1:
      return kWin32;
    case 2:
      return kMsDos;
    case 3:
      return {0x00000000, 0xFFFFFFFF, Alcance::Todo};
    default: {
      RangoBusqueda rango = strProceso == "WINOLDAP" ? kMsDos : kWin32;
      rango.eAlcance = Alcance::Escribible;
      return rango;
    }
  }
}

std::size_t PresupuestoPorDefecto() {
  const long nPaginas = ::sysconf(_SC_PHYS_PAGES);
  const long nPagina = ::sysconf(_SC_PAGESIZE);
  if (nPaginas <= 0 || nPagina <= 0) return std::size_t{1} << 30;
  return static_cast<std::size_t>(nPaginas) / 2 * static_cast<std::size_t>(nPagina);
}

ResultadoBusqueda PrimeraBusqueda(CProceso& proceso, const PeticionBusqueda& peticion,
                                  CEncontradas& encontradas, const ProgresoPrimera& progreso) {
  const Criterio& criterio = peticion.criterio;
  encontradas.Reinicia(criterio.cTipo, criterio.bInvertir);
  if (EsTipoLargo(criterio.cTipo)) {
    // Texts and bytes: a pattern only, of the length given.
    if (criterio.eForma != Forma::Numero || !criterio.pLargo ||
        criterio.pLargo->Tamano() != static_cast<std::size_t>(criterio.nTamano) ||
        criterio.nTamano < 1 || criterio.nTamano > kMaxLargo)
      return {};
  } else if (criterio.nTamano < 1 || criterio.nTamano > 8) {
    return {};
  }
  ResultadoBusqueda resultado;
  switch (criterio.eForma) {
    case Forma::Numero:
    case Forma::Rango:
    case Forma::Aproximado:
      resultado = BuscaValor(proceso, peticion, encontradas, progreso);
      break;
    case Forma::Desconocido:
      resultado = CopiaMemoria(proceso, peticion, encontradas, progreso);
      break;
    default:
      return {};
  }
  if (EsTipoLargo(criterio.cTipo) && resultado.eEstado != EstadoBusqueda::NoCabe &&
      !GuardaPreviosLargos(proceso, *criterio.pLargo, encontradas, peticion.nPresupuesto)) {
    resultado.eEstado = EstadoBusqueda::SinMemoria;
    resultado.qwParada = CRecorrido::Primera(proceso.GetVista(), peticion.rango);
    resultado.nCandidatos = 0;
  }
  if (peticion.pCancelar && peticion.pCancelar->load()) {
    encontradas.BorraTodas();
    resultado = {};
    resultado.eEstado = EstadoBusqueda::Cancelada;
  }
  return resultado;
}

ResultadoBusqueda SiguienteBusqueda(CProceso& proceso, const PeticionBusqueda& peticion,
                                    CEncontradas& encontradas, const ProgresoSiguiente& progreso,
                                    CEncontradas* pAnterior) {
  if (pAnterior) pAnterior->BorraTodas();
  const Criterio& criterio = peticion.criterio;
  if (EsTipoLargo(encontradas.GetTipo()) || EsTipoLargo(criterio.cTipo))
    return SiguienteLarga(proceso, peticion, encontradas, progreso, pAnterior);
  const int n = criterio.nTamano;
  if (n < 1 || n > 8) {
    encontradas.BorraTodas();
    return {};
  }
  // Arrays with one previous value for all, asked for one value: in place, far faster.
  std::uint64_t qwPatron;
  const bool bEnSitio = !encontradas.TieneSegmentos() && encontradas.PrevioUnico() &&
                        !encontradas.TieneSeries() &&
                        PatronUnico(criterio, encontradas.GetPrevio(), qwPatron);
  // Filtering in place changes the store as it goes: a copy stands by. The list's
  // comparison leaves it alone until it ends, the copy's builds a new store beside it.
  const bool bSegmentos = encontradas.TieneSegmentos();
  CEncontradas antes;
  const bool bCabe = encontradas.GetBytes() <= peticion.nPresupuesto;
  // Over the budget no copy is made for filtering in place, which then runs to its end. The
  // comparisons leave the old store alone until they end, so they can always stop.
  const bool bAntes = !bEnSitio || (bCabe && antes.Duplica(encontradas, peticion.pCancelar));
  if (bEnSitio && bCabe && peticion.pCancelar && peticion.pCancelar->load()) {
    // Cancelled while the copy was made (a large one takes a while): nothing changed.
    ResultadoBusqueda resultado;
    resultado.eEstado = EstadoBusqueda::Cancelada;
    resultado.nCandidatos = encontradas.GetCuenta();
    return resultado;
  }
  // Reads with the page map over the candidates' pages: candidates in pages never written
  // are zeros without a read. A list's candidates in pages not written since it was read
  // keep their values without a read (MarcasLista).
  std::unique_ptr<CLecturaConMapa> pLector;
  MarcasLista marcas;
  try {
    pLector = bSegmentos ? LectorDeCandidatas(proceso, encontradas, static_cast<std::size_t>(n))
                         : PreparaLista(proceso, encontradas, static_cast<std::size_t>(n), marcas);
  } catch (const std::bad_alloc&) {
    ResultadoBusqueda resultado;
    resultado.eEstado = EstadoBusqueda::SinMemoria;
    resultado.nCandidatos = encontradas.GetCuenta();
    return resultado;
  }
  CParada parada(*pLector, peticion.pCancelar, true, bAntes);
  ResultadoBusqueda resultado;
  const std::size_t nTotal = encontradas.GetCuenta();
  bool bSinMarcas = false;
  const CIntocadas* pFiables = marcas.fiables.empty() ? nullptr : &marcas.fiables;
  if (bEnSitio) {
    resultado = FiltraEnSitio(*pLector, qwPatron, n, peticion.nHilos, encontradas, progreso, parada,
                              pFiables);
  } else {
    Criterio c = criterio;
    c.Prepara();
    const bool bCompleta = bSegmentos ? ComparaCopia(*pLector, c, encontradas, progreso,
                                                     peticion.nHilos, parada, antes, bSinMarcas)
                                      : ComparaLista(*pLector, c, encontradas, progreso,
                                                     peticion.nHilos, parada, &antes, pFiables);
    if (!bCompleta) resultado.eEstado = EstadoBusqueda::SinMemoria;
  }
  if (parada.Motivo() != EstadoBusqueda::Completa) {
    if (bEnSitio) encontradas = std::move(antes);
    resultado = {};
    resultado.bSinMapaPaginas = pLector->SinMapa();
    resultado.eEstado = parada.Motivo();
    resultado.nCandidatos = encontradas.GetCuenta();
    resultado.bTerminado = resultado.eEstado == EstadoBusqueda::Terminado || proceso.Termino();
    return resultado;
  }
  if (!bSegmentos) {
    // Values that may be left unread after running out of memory: no marks for them.
    if (resultado.eEstado == EstadoBusqueda::Completa)
      GuardaMarcasLista(marcas, encontradas);
    else
      encontradas.SetLimpieza(0);
    bSinMarcas = marcas.bSinMarcas;
  }
  if (!bEnSitio) {
    encontradas.CopiaALista(static_cast<std::size_t>(n));
    resultado.nCandidatos = encontradas.GetCuenta();
    if (progreso) progreso(nTotal, resultado.nCandidatos);
  }
  resultado.bTerminado = proceso.Termino();
  resultado.bSinMapaPaginas = pLector->SinMapa();
  resultado.bSinMarcasLimpias = bSinMarcas;
  const bool bGuarda = bSegmentos
                           ? bCabe && resultado.eEstado == EstadoBusqueda::Completa
                           : (bEnSitio ? bAntes : resultado.eEstado == EstadoBusqueda::Completa);
  if (pAnterior && bGuarda) {
    *pAnterior = std::move(antes);
    resultado.bAnterior = true;
  }
  return resultado;
}
