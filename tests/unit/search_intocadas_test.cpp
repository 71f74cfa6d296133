#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/texto_bytes.h"
#include "search/busqueda.h"
#include "search/lecturas.h"
#include "search/motor.h"
#include "unit/search_comun.h"

// Searches with the page map (untouched pages taken as zeros without a read) against the
// same searches reading every page, address for address, over targets with every kind of
// page.

namespace {

constexpr DWORD kPid = 31;
constexpr QWORD kDatos = 0x00400000;    // 64 pages of every kind
constexpr QWORD kReserva = 0x00800000;  // 128 pages never written
constexpr QWORD kCerrada = 0x00A00000;  // no access, never written
constexpr QWORD kMovida = 0x00C00000;   // 16 pages the game unmaps and maps again
constexpr QWORD kAlta = 0x140000000;    // above 4 GiB: the 64-bit view only
constexpr QWORD P = kTamPagina;

// The same target in both: data pages, untouched ones, and the kinds read every time.
void Monta(CServiciosSimulados& sim, Vista eVista) {
  sim.AnadeProceso(kPid, "juego");
  sim.SetVista(kPid, eVista);
  sim.AnadeRegion(kPid, kDatos, 64 * P);
  sim.AnadeRegion(kPid, kReserva, 128 * P);
  sim.AnadeRegion(kPid, kCerrada, 16 * P, MEM_COMMIT, PAGE_NOACCESS);
  sim.AnadeRegion(kPid, kAlta, 32 * P);
  // Present data: some values, some zeros, a 1 at a page's last byte before an untouched page.
  for (QWORD q = kDatos; q < kDatos + 10 * P; q += 52) sim.EscribeDato<DWORD>(kPid, q, 7);
  for (QWORD q = kDatos + 100; q < kDatos + 10 * P; q += 300) sim.EscribeDato<DWORD>(kPid, q, 1);
  sim.Escribe(kPid, kDatos + 10 * P - 1, {1});
  // Swapped out, file pages not read yet and shared memory keep bytes of their own.
  for (QWORD q = kDatos + 20 * P; q < kDatos + 35 * P; q += 96) sim.EscribeDato<DWORD>(kPid, q, 7);
  sim.FijaPaginas(kPid, kDatos + 10 * P, kDatos + 20 * P, EstadoPagina::Intocada);
  sim.FijaPaginas(kPid, kDatos + 20 * P, kDatos + 25 * P, EstadoPagina::Intercambiada);
  sim.FijaPaginas(kPid, kDatos + 25 * P, kDatos + 30 * P, EstadoPagina::Archivo);
  sim.FijaPaginas(kPid, kDatos + 30 * P, kDatos + 35 * P, EstadoPagina::Compartida);
  sim.FijaPaginas(kPid, kDatos + 35 * P, kDatos + 64 * P, EstadoPagina::Intocada);
  sim.FijaPaginas(kPid, kReserva, kReserva + 128 * P, EstadoPagina::Intocada);
  sim.FijaPaginas(kPid, kCerrada, kCerrada + 16 * P, EstadoPagina::Intocada);
  sim.AnadeRegion(kPid, kMovida, 16 * P);
  for (QWORD q = kMovida; q < kMovida + 8 * P; q += 64) sim.EscribeDato<DWORD>(kPid, q, 7);
  sim.FijaPaginas(kPid, kMovida + 8 * P, kMovida + 16 * P, EstadoPagina::Intocada);
  sim.EscribeDato<DWORD>(kPid, kAlta + 8, 7);
  sim.FijaPaginas(kPid, kAlta + P, kAlta + 32 * P, EstadoPagina::Intocada);
}

// What happens between two searches, done the same on both targets.
using Cambio = std::function<void(CServiciosSimulados&)>;

struct Paso {
  std::string strTexto;  // "?" or a value or form; kDeshacer: Undo the last next search
  Cambio cambio;         // before this search; may be null
};
const char* const kDeshacer = "undo";

struct Caso {
  const char* pszNombre;
  char cTipo;
  std::vector<Paso> pasos;  // the first search, then next searches
  bool bInvertir = false;   // values stored byte-reversed
};

// The criterion of a step: a form, else a value of the type (texts and bytes with "??").
Criterio CriterioDePaso(const std::string& strTexto, char cTipo, bool bInvertir) {
  if (!EsTipoLargo(cTipo)) return CriterioDe(strTexto, cTipo, bInvertir);
  Criterio c;
  c.cTipo = cTipo;
  c.eForma = InterpretaForma(strTexto, cTipo, 0, nullptr);
  if (c.eForma == Forma::SinCambio || c.eForma == Forma::Cambiado) return c;
  auto pPatron = std::make_shared<PatronLargo>();
  EXPECT_EQ(LeeLargo(strTexto, cTipo, false, true, *pPatron), ErrorLargo::Ninguno) << strTexto;
  c.eForma = Forma::Numero;
  c.nTamano = static_cast<int>(pPatron->Tamano());
  c.pLargo = std::move(pPatron);
  return c;
}

void EscribeEnIntocadas(CServiciosSimulados& sim) {
  // An untouched page gets a value; another gets its first byte; shared memory is written by
  // another process; a swapped page changes.
  sim.EscribeDato<DWORD>(kPid, kReserva + 40 * P + 12, 7);
  sim.Escribe(kPid, kDatos + 12 * P, {3});
  sim.EscribeDato<DWORD>(kPid, kDatos + 31 * P + 4, 7);
  sim.EscribeDato<DWORD>(kPid, kDatos + 21 * P, 9);
  sim.EscribeDato<DWORD>(kPid, kAlta + 5 * P, 7);
}

void BorraDatos(CServiciosSimulados& sim) {
  // Values back to zero in present pages, and a page of data zeroed by the game.
  sim.EscribeDato<DWORD>(kPid, kDatos + 52, 0);
  sim.Escribe(kPid, kDatos + 3 * P, std::vector<BYTE>(P, 0));
}

// The moving region is mapped again with fresh pages: some written, the rest never.
void VuelveAMapear(CServiciosSimulados& sim) {
  sim.AnadeRegion(kPid, kMovida, 16 * P);
  sim.FijaPaginas(kPid, kMovida, kMovida + 16 * P, EstadoPagina::Intocada);
  sim.EscribeDato<DWORD>(kPid, kMovida + 12 * P + 64, 7);
}

void Desmapea(CServiciosSimulados& sim) { sim.QuitaRegion(kPid, kMovida); }

// Unmapped, then mapped again.
void Remapea(CServiciosSimulados& sim) {
  Desmapea(sim);
  VuelveAMapear(sim);
}

const Caso kCasos[] = {
    {"ValorNoCero", '4', {{"7", nullptr}, {"7", EscribeEnIntocadas}, {"=", BorraDatos}}},
    {"ValorCero", '4', {{"0", nullptr}, {"0", EscribeEnIntocadas}, {"!=", BorraDatos}}},
    {"UnoEnElBorde", '4', {{"1", nullptr}, {"=", EscribeEnIntocadas}}},
    {"ByteCero", '1', {{"0", nullptr}, {"0", EscribeEnIntocadas}}},
    {"IntervaloConCero", '4', {{"0..2", nullptr}, {"=", EscribeEnIntocadas}, {">", BorraDatos}}},
    {"IntervaloSinCero", '2', {{"5..9", nullptr}, {"!=", EscribeEnIntocadas}}},
    {"Desconocido", '4', {{"?", nullptr}, {"=", EscribeEnIntocadas}, {"!=", BorraDatos}}},
    {"DesconocidoByte", '1', {{"?", nullptr}, {"!=", EscribeEnIntocadas}, {"<", BorraDatos}}},
    {"DesconocidoValor", '4', {{"?", nullptr}, {"7", EscribeEnIntocadas}, {"=", nullptr}}},
    {"Remapeada", '4', {{"?", nullptr}, {"=", Remapea}, {"0", Desmapea}}},
    {"RemapeadaValor", '4', {{"7", nullptr}, {"7", Remapea}, {"=", Desmapea}}},
    {"RemapeadaCero", '4', {{"0", nullptr}, {"=", Remapea}}},
    // Texts and bytes: their next searches and the bytes a pattern with free bytes keeps
    // after the first one read candidates in untouched pages too.
    {"BytesCero", kTipoBytes, {{"00 00 00", nullptr}, {"00 00 00", EscribeEnIntocadas}}},
    {"BytesLibres",
     kTipoBytes,
     {{"00 ?? 00", nullptr}, {"!=", EscribeEnIntocadas}, {"=", BorraDatos}}},
    {"BytesSinCero",
     kTipoBytes,
     {{"07 00", nullptr}, {"=", EscribeEnIntocadas}, {"07 00", Remapea}}},
    {"TextoCero", kTipoTexto8, {{"\\0\\0", nullptr}, {"=", EscribeEnIntocadas}}},
    // The unknown start's copy (pages of zeros kept as marks) in every width and form.
    {"DesconocidoDos", '2', {{"?", nullptr}, {">", EscribeEnIntocadas}, {"<", BorraDatos}}},
    {"DesconocidoOcho", '8', {{"?", nullptr}, {"!=", BorraDatos}, {"=", EscribeEnIntocadas}}},
    {"DesconocidoFloat", 'f', {{"?", nullptr}, {">", EscribeEnIntocadas}, {"<", BorraDatos}}},
    {"DesconocidoDouble", 'd', {{"?", nullptr}, {"!=", EscribeEnIntocadas}, {"=", BorraDatos}}},
    {"DesconocidoInvertido",
     '4',
     {{"?", nullptr}, {">", EscribeEnIntocadas}, {"<", BorraDatos}},
     true},
    {"DesconocidoPorN", '4', {{"?", nullptr}, {"+=7", EscribeEnIntocadas}, {"-=7", BorraDatos}}},
    {"DesconocidoIntervalo", '4', {{"?", nullptr}, {"5..9", EscribeEnIntocadas}}},
    {"DesconocidoDeshacer",
     '4',
     {{"?", nullptr},
      {"=", nullptr},
      {"!=", EscribeEnIntocadas},
      {kDeshacer, nullptr},
      {"!=", BorraDatos}}},
    {"DesconocidoRemapeado",
     '1',
     {{"?", nullptr}, {"!=", Remapea}, {"=", Desmapea}, {"!=", VuelveAMapear}}},
};

class Intocadas : public testing::TestWithParam<std::tuple<Caso, Vista>> {
 protected:
  void TearDown() override {
    ApagaMapaDePaginas(false);
    ApagaMarcasLimpias(false);
  }

  // The addresses after each step, with the page map and the clean marks on or off; the
  // pages reads made the target commit go to nTraidas.
  std::vector<std::vector<QWORD>> Ejecuta(bool bMapa, std::uint64_t& nTraidas) {
    const auto& [caso, eVista] = GetParam();
    ApagaMapaDePaginas(!bMapa);
    ApagaMarcasLimpias(!bMapa);
    CServiciosSimulados sim;
    Monta(sim, eVista);
    auto p = AbreCerrado(sim, kPid);
    CEncontradas e, anterior;
    std::vector<std::vector<QWORD>> pasos;
    for (std::size_t i = 0; i < caso.pasos.size(); ++i) {
      const Paso& paso = caso.pasos[i];
      if (paso.cambio) paso.cambio(sim);
      if (paso.strTexto == kDeshacer) {
        e = std::move(anterior);
        pasos.push_back(Direcciones(e));
        continue;
      }
      PeticionBusqueda pet = Pide(CriterioDePaso(paso.strTexto, caso.cTipo, caso.bInvertir));
      pet.rango = {kDatos, 0x7FFFFFFF};
      if (eVista == Vista::Bits64) pet.rango.eAlcance = Alcance::Escribible;
      const ResultadoBusqueda r =
          i == 0 ? PrimeraBusqueda(*p, pet, e) : SiguienteBusqueda(*p, pet, e, nullptr, &anterior);
      EXPECT_EQ(r.eEstado, EstadoBusqueda::Completa) << "step " << i;
      EXPECT_FALSE(r.bSinMapaPaginas);
      pasos.push_back(Direcciones(e));
    }
    nTraidas = sim.GetPaginasTraidas(kPid);
    return pasos;
  }
};

TEST_P(Intocadas, ComoLeyendoTodo) {
  std::uint64_t nSinMapa = 0, nConMapa = 0;
  const auto todo = Ejecuta(false, nSinMapa);
  const auto conMapa = Ejecuta(true, nConMapa);
  ASSERT_EQ(todo.size(), conMapa.size());
  EXPECT_FALSE(todo[0].empty());
  for (std::size_t i = 0; i < todo.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    EXPECT_EQ(conMapa[i], todo[i]);
  }
  // Reading everything made the target commit its untouched pages; the map, none.
  EXPECT_GT(nSinMapa, 0u);
  EXPECT_EQ(nConMapa, 0u);
}

INSTANTIATE_TEST_SUITE_P(Casos, Intocadas,
                         testing::Combine(testing::ValuesIn(kCasos),
                                          testing::Values(Vista::Bits32, Vista::Bits64)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).pszNombre) +
                                  (std::get<1>(info.param) == Vista::Bits32 ? "32" : "64");
                         });

// Where the page map cannot be read, every page is read as before and the search says so.
TEST(IntocadasSinMapa, LeeTodoYLoDice) {
  CServiciosSimulados sim;
  Monta(sim, Vista::Bits32);
  sim.SinMapaDePaginas(kPid);
  auto p = AbreCerrado(sim, kPid);
  CEncontradas e;
  PeticionBusqueda pet = Pide(CriterioDe("7", '4'));
  pet.rango = {kDatos, 0x7FFFFFFF};
  const ResultadoBusqueda r = PrimeraBusqueda(*p, pet, e);
  EXPECT_TRUE(r.bSinMapaPaginas);
  EXPECT_GT(r.nCandidatos, 0u);
  EXPECT_GT(sim.GetPaginasTraidas(kPid), 0u);
  EXPECT_TRUE(SiguienteBusqueda(*p, Pide(CriterioDe("7", '4')), e).bSinMapaPaginas);
}

// A target that ends during a next search is noticed also where every candidate lies in
// untouched pages, which are never read: the search ends as it does reading them
// (Terminado with the candidates it had, for an address list).
TEST(IntocadasSinMapa, ObjetivoQueTerminaDuranteLaSiguiente) {
  for (const char* pszPrimera : {"0", "?"}) {
    SCOPED_TRACE(pszPrimera);
    EstadoBusqueda eEstados[2];
    std::vector<QWORD> despues[2];
    for (bool bMapa : {false, true}) {
      // Reading everything: no map and no marks.
      ApagaMapaDePaginas(!bMapa);
      ApagaMarcasLimpias(!bMapa);
      CServiciosSimulados sim;
      Monta(sim, Vista::Bits32);
      auto p = AbreCerrado(sim, kPid);
      CEncontradas e;
      PeticionBusqueda pet = Pide(CriterioDe(pszPrimera, '4'), 1);
      pet.rango = {kReserva, kReserva};
      ASSERT_EQ(PrimeraBusqueda(*p, pet, e).eEstado, EstadoBusqueda::Completa);
      bool bTerminado = false;
      eEstados[bMapa] =
          SiguienteBusqueda(*p, Pide(CriterioDe("0", '4'), 1), e, [&](std::size_t, std::size_t) {
            if (!bTerminado) sim.Termina(kPid);
            bTerminado = true;
          }).eEstado;
      ASSERT_TRUE(bTerminado);
      despues[bMapa] = Direcciones(e);
    }
    ApagaMapaDePaginas(false);
    ApagaMarcasLimpias(false);
    EXPECT_EQ(eEstados[1], eEstados[0]);
    EXPECT_EQ(despues[1], despues[0]);
    if (pszPrimera[0] == '0') EXPECT_EQ(eEstados[1], EstadoBusqueda::Terminado);
  }
}

// Notes the stretches the page map is asked for.
class CProcesoAnotado : public CProcesoCerrado {
 public:
  using CProcesoCerrado::CProcesoCerrado;
  bool PaginasIntocadas(QWORD a, QWORD b, std::vector<TramoPaginas>& v) override {
    pedidos.push_back({a, b});
    return CProcesoCerrado::PaginasIntocadas(a, b, v);
  }
  std::vector<TramoPaginas> pedidos;
};

struct CasoTramo {
  const char* pszNombre;
  // Makes the store of the first search (by searching or by hand) on p.
  std::function<void(CProceso& p, CEncontradas& e)> prepara;
  const char* pszSiguiente;
  // The stretch the next search asks the map for, from the store before it; {0, 0}: none.
  std::function<TramoPaginas(const std::vector<QWORD>& antes, Vista eVista)> tramo;
};

void Busca(CProceso& p, const char* pszTexto, QWORD qwDesde, QWORD qwHasta, CEncontradas& e) {
  PeticionBusqueda pet = Pide(CriterioDe(pszTexto, '4'));
  pet.rango = {qwDesde, qwHasta};
  ASSERT_EQ(PrimeraBusqueda(p, pet, e).eEstado, EstadoBusqueda::Completa);
}

// n addresses in the reserve, one in each of its pages and round again 8 bytes on,
// ascending or descending.
void AMano(CEncontradas& e, std::size_t n, bool bDescendentes) {
  e.Reinicia('4', FALSE);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = bDescendentes ? n - 1 - i : i;
    e.Anade(kReserva + (k % 128) * P + k / 128 * 8);
  }
  e.SetPrevio(0);
}

QWORD Pagina(QWORD qw) { return qw / P * P; }
QWORD FinDePagina(QWORD qw) { return (qw + P - 1) / P * P; }

const CasoTramo kTramos[] = {
    // The list of a first search: from the page of its first candidate to that of its last.
    {"Lista", [](CProceso& p, CEncontradas& e) { Busca(p, "7", kDatos, kDatos, e); }, "7",
     [](const std::vector<QWORD>& a, Vista) {
       return TramoPaginas{Pagina(a.front()), FinDePagina(a.back() + 4)};
     }},
    // Zeros in the reserve and in data pages, kept as runs.
    {"Series", [](CProceso& p, CEncontradas& e) { Busca(p, "0", kDatos, kReserva, e); }, "=",
     [](const std::vector<QWORD>& a, Vista) {
       return TramoPaginas{Pagina(a.front()), FinDePagina(a.back() + 4)};
     }},
    // A copy of one region: its pages.
    {"Copia",
     [](CProceso& p, CEncontradas& e) {
       PeticionBusqueda pet = PideDesconocido('4', 4);
       pet.rango = {kDatos, kDatos};
       ASSERT_EQ(PrimeraBusqueda(p, pet, e).eEstado, EstadoBusqueda::Completa);
     },
     "=",
     [](const std::vector<QWORD>&, Vista) {
       return TramoPaginas{kDatos, kDatos + 64 * P};
     }},
    // Addresses not in ascending order: the whole view.
    {"Desordenadas", [](CProceso&, CEncontradas& e) { AMano(e, 300, true); }, "0",
     [](const std::vector<QWORD>&, Vista v) {
       return TramoPaginas{0, FinDeVista(v)};
     }},
    // A few candidates: the pages they span, the one of a single candidate.
    {"Pocas", [](CProceso&, CEncontradas& e) { AMano(e, 64, false); }, "0",
     [](const std::vector<QWORD>&, Vista) {
       return TramoPaginas{kReserva, kReserva + 64 * P};
     }},
    {"Una", [](CProceso& p, CEncontradas& e) { Busca(p, "7", kAlta, kAlta, e); }, "7",
     [](const std::vector<QWORD>&, Vista) {
       return TramoPaginas{kAlta, kAlta + P};
     }},
};

// A next search asks the page map over its candidates' pages only (a copy's again after it
// clears the marks), and finds what it finds reading every page, without making the target
// commit a page.
TEST(IntocadasTramo, SoloSobreLasCandidatas) {
  for (const CasoTramo& caso : kTramos) {
    for (Vista eVista : {Vista::Bits32, Vista::Bits64}) {
      SCOPED_TRACE(std::string(caso.pszNombre) + (eVista == Vista::Bits32 ? " 32" : " 64"));
      // The 32-bit view does not reach the high region.
      if (eVista == Vista::Bits32 && std::string(caso.pszNombre) == "Una") continue;
      std::vector<QWORD> despues[2];
      for (bool bMapa : {false, true}) {
        ApagaMapaDePaginas(!bMapa);
        CServiciosSimulados sim;
        Monta(sim, eVista);
        CProcesoAnotado p(sim.OpenProcess(PROCESS_ALL_ACCESS, 0, kPid));
        CEncontradas e;
        caso.prepara(p, e);
        ASSERT_FALSE(e.IsEmpty());
        const std::vector<QWORD> antes = Direcciones(e);
        const std::uint64_t nAntes = sim.GetPaginasTraidas(kPid);
        p.pedidos.clear();
        ASSERT_EQ(SiguienteBusqueda(p, Pide(CriterioDe(caso.pszSiguiente, '4')), e).eEstado,
                  EstadoBusqueda::Completa);
        despues[bMapa] = Direcciones(e);
        if (!bMapa) continue;
        const TramoPaginas t = caso.tramo(antes, eVista);
        // Once, and once more over a copy after its clear of the marks.
        ASSERT_GE(p.pedidos.size(), 1u);
        ASSERT_LE(p.pedidos.size(), 2u);
        for (const TramoPaginas& pedido : p.pedidos) {
          EXPECT_EQ(pedido.qwInicio, t.qwInicio);
          EXPECT_EQ(pedido.qwFin, t.qwFin);
        }
        // The target committed no page because of the next search.
        EXPECT_EQ(sim.GetPaginasTraidas(kPid), nAntes);
      }
      ApagaMapaDePaginas(false);
      EXPECT_EQ(despues[1], despues[0]);
    }
  }
}

// An unknown start in the 64-bit view is taken whole or refused before anything is read;
// pages never touched take no bytes of the copy, so they do not count against the budget.
TEST(IntocadasSinMapa, DesconocidaSoloCuentaLoTocado) {
  for (bool bMapa : {false, true}) {
    ApagaMapaDePaginas(!bMapa);
    CServiciosSimulados sim;
    Monta(sim, Vista::Bits64);
    auto p = AbreCerrado(sim, kPid);
    CEncontradas e;
    PeticionBusqueda pet = PideDesconocido('4', 4);
    pet.rango = {0, 0, Alcance::Escribible};
    // Less than the writable memory (240 pages), more than what was touched (about 60).
    pet.nPresupuesto = 100 * P;
    const ResultadoBusqueda r = PrimeraBusqueda(*p, pet, e);
    EXPECT_EQ(r.eEstado, bMapa ? EstadoBusqueda::Completa : EstadoBusqueda::NoCabe) << bMapa;
    if (bMapa) EXPECT_LE(e.GetBytes(), pet.nPresupuesto);
  }
  ApagaMapaDePaginas(false);
}

// Clean marks on the simulated target (this machine's kernel keeps none): next searches
// over a copy or an address list read only the pages written since the clear before the
// last reads, and give what reading everything gives.

// A step of a run with clean marks on or off.
struct PasoMarcas {
  const char* pszForma;
  Cambio antes;    // before the search
  Cambio durante;  // at its first read (one thread; with two, after the search); may be null
  // With marks: between reading the marks and clearing them, so that it leaves no mark (after
  // the search when it clears none); reading everything: before the next search. May be null.
  Cambio perdida = nullptr;
};

// Every candidate and its previous value (0 for a copy's).
std::vector<std::pair<QWORD, std::uint64_t>> ConPrevios(const CEncontradas& e) {
  std::vector<std::pair<QWORD, std::uint64_t>> r;
  e.ParaCada([&](QWORD qw) { r.emplace_back(qw, e.TieneSegmentos() ? 0 : e.GetPrevio(r.size())); });
  return r;
}

class MarcasLimpias : public testing::Test {
 protected:
  void TearDown() override { ApagaMarcasLimpias(false); }

  struct Ejecucion {
    std::vector<std::vector<std::pair<QWORD, std::uint64_t>>> pasos;  // after each step
    std::vector<std::uint64_t> leidos;                                // bytes each read
    int nPerdidas = 0;  // writes that landed between reading the marks and clearing them
  };
  // The first search, then the steps, with marks on or off.
  Ejecucion Ejecuta(bool bMarcas, const char* pszPrimera, char cTipo, int nHilos,
                    const std::vector<PasoMarcas>& pasos) {
    ApagaMarcasLimpias(!bMarcas);
    CServiciosSimulados sim;
    Monta(sim, Vista::Bits32);
    auto p = AbreCerrado(sim, kPid);
    CEncontradas e;
    PeticionBusqueda pet = Pide(CriterioDe(pszPrimera, cTipo), nHilos);
    pet.rango = {kDatos, 0x7FFFFFFF};
    EXPECT_EQ(PrimeraBusqueda(*p, pet, e).eEstado, EstadoBusqueda::Completa);
    Ejecucion r;
    Cambio pendiente;
    for (const PasoMarcas& paso : pasos) {
      if (pendiente) pendiente(sim);
      pendiente = nullptr;
      if (paso.antes) paso.antes(sim);
      bool bPerdida = false;
      if (paso.perdida && bMarcas)
        sim.AlLimpiarMarcas([&sim, &bPerdida, f = paso.perdida] {
          if (!bPerdida) f(sim);
          bPerdida = true;
        });
      Cambio despues;
      if (paso.durante && nHilos == 1)
        sim.AlLeer([&sim, f = paso.durante](int k) {
          if (k == 1) f(sim);
        });
      else
        despues = paso.durante;
      sim.ReiniciaContadores();
      const ResultadoBusqueda res =
          SiguienteBusqueda(*p, Pide(CriterioDe(paso.pszForma, cTipo), nHilos), e);
      sim.AlLeer(nullptr);
      sim.AlLimpiarMarcas(nullptr);
      r.nPerdidas += bPerdida;
      if (paso.perdida && !bPerdida) pendiente = paso.perdida;
      if (despues) despues(sim);
      EXPECT_EQ(res.eEstado, EstadoBusqueda::Completa);
      EXPECT_FALSE(res.bSinMarcasLimpias);
      r.leidos.push_back(sim.GetContadores().qwBytesLeidos);
      r.pasos.push_back(ConPrevios(e));
    }
    return r;
  }

  // Both ways, compared address for address and value for value.
  void Compara(const char* pszPrimera, char cTipo, int nHilos, const std::vector<PasoMarcas>& pasos,
               Ejecucion& todo, Ejecucion& marcas) {
    todo = Ejecuta(false, pszPrimera, cTipo, nHilos, pasos);
    marcas = Ejecuta(true, pszPrimera, cTipo, nHilos, pasos);
    ASSERT_EQ(todo.pasos.size(), marcas.pasos.size());
    for (std::size_t i = 0; i < todo.pasos.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i << " " << pasos[i].pszForma);
      EXPECT_EQ(marcas.pasos[i].size(), todo.pasos[i].size());
      EXPECT_TRUE(marcas.pasos[i] == todo.pasos[i]);
    }
  }
};

TEST_F(MarcasLimpias, ComoLeyendoTodo) {
  const auto EscribeEnDatos = [](CServiciosSimulados& sim) {
    sim.EscribeDato<DWORD>(kPid, kDatos + 2 * P + 8, 99);
  };
  const auto EscribeOtra = [](CServiciosSimulados& sim) {
    sim.EscribeDato<DWORD>(kPid, kDatos + 5 * P + 40, 98);
  };
  const auto EscribeSiete = [](CServiciosSimulados& sim) {
    sim.Escribe(kPid, kDatos + 7 * P + 20, {1, 2, 3, 4});
  };
  const auto EscribeSieteOtraVez = [](CServiciosSimulados& sim) {
    sim.Escribe(kPid, kDatos + 7 * P + 20, {5, 6, 7, 8});
  };
  const std::vector<PasoMarcas> pasos = {
      {"=", EscribeEnDatos, nullptr},    // one page written
      {"=", EscribeSiete, EscribeOtra},  // written before, and during this search's reads
      // Page 7 was read last time and is clean: taken without a read, while a write lands
      // between reading the marks and clearing them and leaves no mark.
      {"=", nullptr, nullptr, EscribeSieteOtraVez},
      {"=", nullptr, nullptr},              // page 7 was not read last time: read now
      {"!=", EscribeEnIntocadas, nullptr},  // untouched, swapped and shared pages
      {"=", Remapea, nullptr},              // a new mapping: all of it changed
      {"!=", Desmapea, nullptr},            // a gone mapping drops its candidates
      {"=", BorraDatos, nullptr},           // data turned to zeros
  };
  Ejecucion todo, marcas;
  Compara("?", '4', 1, pasos, todo, marcas);
  // The first Next reads the page written and the pages the marks do not cover (untouched,
  // file, shared): far less than everything.
  EXPECT_LT(marcas.leidos[0] * 2, todo.leidos[0]) << marcas.leidos[0] << " of " << todo.leidos[0];
  EXPECT_EQ(marcas.nPerdidas, 1);
  // The page written during a read is read by the next search; the write that left no
  // mark is read by the search after the one that took its page without a read.
  std::vector<QWORD> tras;
  for (const auto& [qw, v] : marcas.pasos[3]) tras.push_back(qw);
  EXPECT_EQ(std::count(tras.begin(), tras.end(), kDatos + 5 * P + 40), 0);
  EXPECT_EQ(std::count(tras.begin(), tras.end(), kDatos + 7 * P + 20), 0);
}

// Changes for the lists' steps. Monta's data: 7 every 52 bytes in pages 0 to 9, 1 every 300
// bytes from 100, 7 every 96 bytes in pages 20 to 34 (swapped, file and shared pages).
void SubeYBaja(CServiciosSimulados& sim) {
  sim.EscribeDato<DWORD>(kPid, kDatos + 52 * 3, 8);       // page 0
  sim.EscribeDato<DWORD>(kPid, kDatos + 52 * 200, 6);     // page 2
  sim.EscribeDato<DWORD>(kPid, kDatos + 20 * P + 96, 9);  // a swapped page
  sim.EscribeDato<DWORD>(kPid, kDatos + 52 * 5 + 8, 3);   // zeros
}
// Writes the same bytes again at page k: written, unchanged.
void Toca(CServiciosSimulados& sim, QWORD k) {
  const QWORD qw = kDatos + k * P + 2048;
  sim.Escribe(kPid, qw, sim.Lee(kPid, qw, 64));
}
void TocaCinco(CServiciosSimulados& sim) { Toca(sim, 5); }
void CambiaPaginaCinco(CServiciosSimulados& sim) {
  sim.EscribeDato<DWORD>(kPid, kDatos + 52 * 400, 5);  // page 5
}
void CambiaPaginaUno(CServiciosSimulados& sim) {
  sim.EscribeDato<DWORD>(kPid, kDatos + 52 * 100, 11);  // page 1
  sim.EscribeDato<DWORD>(kPid, kDatos + 1 * P + 1000, 2);
}
// Most data pages (all but page 1) written, unchanged.
void TocaCasiTodas(CServiciosSimulados& sim) {
  for (QWORD k : {0, 2, 3, 4, 5, 6, 7, 8, 9, 22, 23, 40}) Toca(sim, k);
}
// Every kind of step, marks kept and marks lost.
std::vector<PasoMarcas> PasosDeLista(const char* pszA, const char* pszB) {
  return {
      {pszA, SubeYBaja, nullptr},
      // A write at the first read, in a page read then: read again next time.
      {pszB, TocaCinco, CambiaPaginaCinco},
      // Most pages written: the marks are cleared, and a write lands on a clean page between
      // reading them and the clear; the next step reads that page.
      {pszA, TocaCasiTodas, nullptr, CambiaPaginaUno},
      {pszB, nullptr, nullptr},
      {pszA, EscribeEnIntocadas, nullptr},
      {pszB, Remapea, nullptr},
      {pszA, Desmapea, SubeYBaja},
      {pszB, BorraDatos, nullptr},
  };
}

struct CasoMarcasLista {
  const char* pszNombre;
  const char* pszPrimera;
  char cTipo;
  const char* pszA;  // the steps' forms, alternately
  const char* pszB;
  bool bAhorra;  // the first Next reads less with marks (many candidates, close together)
  // The list is still long when most pages are written: the marks are cleared and a write
  // is lost on a page whose candidates stay without a read. Forms that drop unchanged
  // candidates leave few before that.
  bool bPierde;
};

const CasoMarcasLista kListas[] = {
    {"Exacta", "7", '4', "7", "7", true, true},  // in place
    {"SinCambio", "7", '4', "=", "=", true, true},
    {"Cambiado", "7", '4', "!=", "=", true, false},
    {"SubeBaja", "0..20", '4', ">", "<", true, false},
    {"MasN", "7", '4', "+=1", "-=1", true, false},
    {"MasCero", "7", '4', "+=0", "=", true, true},
    {"Intervalo", "0..20", '4', "5..9", "+=0", true, true},
    {"ValorTrasIntervalo", "0..20", '4', "7", "=", true, true},
    {"Ceros", "0", '4', "=", "0", true, true},  // runs
    {"CerosCambian", "0", '4', "!=", "=", true, false},
    {"Byte", "0..9", '1', "=", "0..9", true, true},
    {"ByteCambia", "0..9", '1', "<", "!=", true, false},
    {"Dos", "7", '2', "=", "+=0", true, true},
    {"Real", "0..1", 'f', "=", "0..1", true, true},
    {"RealSube", "0..1", 'f', ">", "=", true, false},
    {"Doble", "0..1", 'd', "0..1", "=", true, true},
    {"DobleCambia", "0..1", 'd', "!=", "<", true, false},
    {"DeUnaCopia", "?", '4', "7", "=", false, true},  // the copy turns into a list
};

class MarcasEnListas : public MarcasLimpias,
                       public testing::WithParamInterface<std::tuple<CasoMarcasLista, int>> {};

TEST_P(MarcasEnListas, ComoLeyendoTodo) {
  const auto& [caso, nHilos] = GetParam();
  Ejecucion todo, marcas;
  Compara(caso.pszPrimera, caso.cTipo, nHilos, PasosDeLista(caso.pszA, caso.pszB), todo, marcas);
  EXPECT_FALSE(todo.pasos[0].empty());
  if (caso.bAhorra)
    EXPECT_LT(marcas.leidos[0] * 2, todo.leidos[0]) << marcas.leidos[0] << " of " << todo.leidos[0];
  EXPECT_EQ(marcas.nPerdidas, caso.bPierde ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Casos, MarcasEnListas,
                         testing::Combine(testing::ValuesIn(kListas), testing::Values(1, 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).pszNombre) +
                                  std::to_string(std::get<1>(info.param));
                         });

// Runs fin once the marks were read.
class CProcesoQueTermina : public CProcesoCerrado {
 public:
  CProcesoQueTermina(std::unique_ptr<CProceso> p, std::function<void()> fin)
      : CProcesoCerrado(std::move(p)), m_Fin(std::move(fin)) {}
  bool PaginasLimpias(QWORD a, QWORD b, std::vector<TramoPaginas>& v) override {
    const bool bOk = CProcesoCerrado::PaginasLimpias(a, b, v);
    m_Fin();
    return bOk;
  }

 private:
  std::function<void()> m_Fin;
};

// A target that ends after the marks were read is noticed by a next search whose
// candidates all keep their values without a read, as reading them notices it: the list
// stays as it was.
TEST_F(MarcasLimpias, ObjetivoQueTerminoSinLeer) {
  for (const char* pszForma : {"=", "!=", "7"}) {
    SCOPED_TRACE(pszForma);
    EstadoBusqueda eEstados[2];
    std::vector<QWORD> despues[2];
    for (bool bMarcas : {false, true}) {
      ApagaMarcasLimpias(!bMarcas);
      CServiciosSimulados sim;
      Monta(sim, Vista::Bits32);
      bool bFin = false;
      CProcesoQueTermina p(sim.OpenProcess(PROCESS_ALL_ACCESS, 0, kPid), [&] {
        if (bFin) sim.Termina(kPid);
      });
      // Every 4 bytes of the first two data pages (private, present), read after a clear;
      // "7" filters them in place.
      ASSERT_TRUE(p.LimpiaMarcas());
      CEncontradas e;
      e.Reinicia('4', FALSE);
      std::vector<std::uint64_t> previos;
      for (QWORD qw = kDatos; qw < kDatos + 2 * P; qw += 4) {
        e.Anade(qw);
        DWORD dw = 0;
        p.ReadProcessMemory(qw, &dw, 4);
        previos.push_back(dw);
      }
      if (pszForma[0] == '7')
        e.SetPrevio(7);
      else
        e.SetPrevios(previos);
      e.SetLimpieza(p.GetLimpieza());
      const std::vector<QWORD> antes = Direcciones(e);
      // Reading everything, it ends before the search.
      bFin = true;
      if (!bMarcas) sim.Termina(kPid);
      eEstados[bMarcas] = SiguienteBusqueda(p, Pide(CriterioDe(pszForma, '4'), 1), e).eEstado;
      despues[bMarcas] = Direcciones(e);
      EXPECT_EQ(despues[bMarcas], antes);
    }
    ApagaMarcasLimpias(false);
    EXPECT_EQ(eEstados[1], EstadoBusqueda::Terminado);
    EXPECT_EQ(eEstados[1], eEstados[0]);
  }
}

// A page the target first writes after the page map was read but before the marks were
// cleared is not held as zeros for ever: written at the unknown start's clear, or at the
// clear of the next search over its copy, its value is found by the search after.
TEST_F(MarcasLimpias, IntocadaEscritaAlLimpiar) {
  const QWORD qwX = kDatos + 12 * P + 16;  // an untouched page
  for (const bool bEnLaSiguiente : {false, true}) {
    SCOPED_TRACE(bEnLaSiguiente ? "at the next search's clear" : "at the first search's clear");
    CServiciosSimulados sim;
    Monta(sim, Vista::Bits32);
    auto p = AbreCerrado(sim, kPid);
    bool bEscrito = false;
    const auto Escribe = [&] {
      if (!bEscrito) sim.EscribeDato<DWORD>(kPid, qwX, 5);
      bEscrito = true;
    };
    if (!bEnLaSiguiente) sim.AlLimpiarMarcas(Escribe);
    CEncontradas e;
    PeticionBusqueda pet = PideDesconocido('4', 4, 0, 1);
    pet.rango = {kDatos, 0x7FFFFFFF};
    ASSERT_EQ(PrimeraBusqueda(*p, pet, e).eEstado, EstadoBusqueda::Completa);
    if (bEnLaSiguiente) {
      sim.AlLimpiarMarcas(Escribe);
      // 0 and 5 are both inside: the window stays whichever value the search saw.
      ASSERT_EQ(SiguienteBusqueda(*p, Pide(CriterioDe("0..10", '4'), 1), e).eEstado,
                EstadoBusqueda::Completa);
    }
    sim.AlLimpiarMarcas(nullptr);
    ASSERT_TRUE(bEscrito);
    ASSERT_EQ(SiguienteBusqueda(*p, Pide(CriterioDe("5", '4'), 1), e).eEstado,
              EstadoBusqueda::Completa);
    const std::vector<QWORD> v = Direcciones(e);
    EXPECT_NE(std::find(v.begin(), v.end(), qwX), v.end());
  }
}

// Where the system keeps no marks, next searches read everything and say so.
TEST_F(MarcasLimpias, SinMarcasLeeTodoYLoDice) {
  CServiciosSimulados sim;
  Monta(sim, Vista::Bits32);
  sim.SinMarcasLimpias(kPid);
  auto p = AbreCerrado(sim, kPid);
  CEncontradas e;
  PeticionBusqueda pet = PideDesconocido('4', 4);
  pet.rango = {kDatos, 0x7FFFFFFF};
  EXPECT_TRUE(PrimeraBusqueda(*p, pet, e).bSinMarcasLimpias);
  sim.EscribeDato<DWORD>(kPid, kDatos + 8, 5);
  const ResultadoBusqueda r = SiguienteBusqueda(*p, Pide(CriterioDe("!=", '4')), e);
  EXPECT_TRUE(r.bSinMarcasLimpias);
  // Only the byte at 8 changed: the four windows over it.
  EXPECT_EQ(Direcciones(e), (std::vector<QWORD>{kDatos + 5, kDatos + 6, kDatos + 7, kDatos + 8}));
}

// Reads through the map: the untouched pieces of a read are zeros and are not read; a
// batch passes the other requests on as they came.
TEST(LecturaConMapa, PiezasYLotes) {
  CServiciosSimulados sim;
  Monta(sim, Vista::Bits32);
  auto p = AbreCerrado(sim, kPid);
  CLecturaConMapa lector(*p, 0, FIN_VISTA);
  ASSERT_FALSE(lector.SinMapa());
  EXPECT_TRUE(lector.Intocadas().Cubre(kReserva, 128 * P));
  EXPECT_FALSE(lector.Intocadas().Cubre(kDatos + 9 * P, 2 * P));
  // No-access pages are never given as zeros: their reads fail as before.
  EXPECT_FALSE(lector.Intocadas().Cubre(kCerrada, 1));
  std::vector<BYTE> b(3 * P, 0xEE);
  ASSERT_TRUE(lector.ReadProcessMemory(kDatos + 9 * P, b.data(), b.size()));
  EXPECT_EQ(b, sim.Lee(kPid, kDatos + 9 * P, b.size()));
  EXPECT_EQ(lector.GetBytesSinLeer(), 2 * P);
  EXPECT_FALSE(lector.ReadProcessMemory(kCerrada, b.data(), 4));
  DWORD d[3] = {1, 1, 1};
  SolicitudLectura s[3] = {
      {kDatos, &d[0], 4, false}, {kReserva + 8, &d[1], 4, false}, {kCerrada, &d[2], 4, true}};
  lector.LeeVarios(s, 3);
  EXPECT_TRUE(s[0].bOk);
  EXPECT_EQ(d[0], 7u);
  EXPECT_TRUE(s[1].bOk);
  EXPECT_EQ(d[1], 0u);
  EXPECT_FALSE(s[2].bOk);
  EXPECT_EQ(sim.GetPaginasTraidas(kPid), 0u);
}

}  // namespace
