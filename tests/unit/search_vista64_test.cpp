// The searches in both views of a target: the ranges of the modes, regions above and
// across 4 GiB, candidates in many zones, runs across a zone's end, the copy of an unknown
// value refused before it is taken, and progress by bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "search/busqueda.h"
#include "unit/search_comun.h"

namespace {

constexpr DWORD kPid = 64;
constexpr DWORD kValor = 0x11223344;

struct Region {
  QWORD qwBase;
  QWORD qwTamano;
  DWORD dwProteccion = PAGE_READWRITE;
  DWORD dwTipo = MEM_PRIVATE;
};

// Every kind of place once, with the value in each: below 4 GiB at the edges of the range
// modes, across 4 GiB (at its last two bytes), above 4 GiB read-write, read-only, device
// memory and inaccessible, and in the highest zone of the user's space.
const std::vector<Region> kMapa = {
    {0x00400000, 0x1000},
    {0x7FFFF000, 0x2000},
    {0x80002000, 0x1000},
    {0xFFFFF000, 0x2000},
    {0x500000000, 0x1000},
    {0x500001000, 0x1000, PAGE_READONLY},
    {0x600000000, 0x1000, PAGE_READWRITE, MEM_DISPOSITIVO},
    {0x700000000, 0x1000, PAGE_NOACCESS},
    {0x7FFF00000000, 0x1000},
};
const std::vector<QWORD> kValores = {0x00400010,  0x7FFFF010,    0x80002010,  0xFFFFF010,
                                     0xFFFFFFFE,  0x500000010,   0x500001010, 0x600000010,
                                     0x700000010, 0x7FFF00000020};

void Prepara(CServiciosSimulados& sim, Vista eVista, const std::string& strNombre = "GAME") {
  sim.AnadeProceso(kPid, strNombre);
  sim.SetVista(kPid, eVista);
  for (const Region& r : kMapa)
    sim.AnadeRegion(kPid, r.qwBase, r.qwTamano, MEM_COMMIT, r.dwProteccion, r.dwTipo);
  for (QWORD qw : kValores) ASSERT_TRUE(sim.EscribeDato(kPid, qw, kValor));
}

// What each range mode finds in each view. The 32-bit view is today's: regions clipped at
// 4 GiB (the value across it is not whole there), nothing above.
TEST(Vista64, ModosDeBusquedaEnLasDosVistas) {
  const struct Caso {
    Vista eVista;
    int nModo;
    const char* pszNombre;
    std::vector<QWORD> esperadas;
  } casos[] = {
      {Vista::Bits32, 0, "GAME", {0x00400010, 0x7FFFF010}},
      {Vista::Bits32, 0, "WINOLDAP", {0x80002010}},
      {Vista::Bits32, 1, "GAME", {0x00400010, 0x7FFFF010}},
      {Vista::Bits32, 2, "GAME", {0x80002010}},
      {Vista::Bits32, 3, "GAME", {0x00400010, 0x7FFFF010, 0x80002010, 0xFFFFF010}},
      // Automatic: every writable mapping, anywhere; not read-only, device or inaccessible.
      {Vista::Bits64,
       0,
       "GAME",
       {0x00400010, 0x7FFFF010, 0x80002010, 0xFFFFF010, 0xFFFFFFFE, 0x500000010, 0x7FFF00000020}},
      {Vista::Bits64,
       0,
       "WINOLDAP",
       {0x00400010, 0x7FFFF010, 0x80002010, 0xFFFFF010, 0xFFFFFFFE, 0x500000010, 0x7FFF00000020}},
      {Vista::Bits64, 1, "GAME", {0x00400010, 0x7FFFF010}},
      {Vista::Bits64, 2, "GAME", {0x80002010}},
      // All: every readable mapping of the whole space.
      {Vista::Bits64,
       3,
       "GAME",
       {0x00400010, 0x7FFFF010, 0x80002010, 0xFFFFF010, 0xFFFFFFFE, 0x500000010, 0x500001010,
        0x600000010, 0x7FFF00000020}},
  };
  for (const Caso& c : casos)
    for (int nHilos : {1, 2}) {
      SCOPED_TRACE(testing::Message() << (c.eVista == Vista::Bits32 ? "32" : "64") << "-bit mode "
                                      << c.nModo << " " << c.pszNombre << " threads " << nHilos);
      CServiciosSimulados sim;
      Prepara(sim, c.eVista, c.pszNombre);
      auto p = AbreCerrado(sim, kPid);
      ASSERT_EQ(p->GetVista(), c.eVista);
      PeticionBusqueda par = PideValor(&kValor, 4, '4', 0, nHilos);
      par.rango = RangoDeModo(c.nModo, c.pszNombre);
      CEncontradas e;
      const ResultadoBusqueda r = PrimeraBusqueda(*p, par, e);
      EXPECT_EQ(r.eEstado, EstadoBusqueda::Completa);
      EXPECT_EQ(r.nCandidatos, c.esperadas.size());
      EXPECT_EQ(Direcciones(e), c.esperadas);

      // The next search reads them where they are, across 4 GiB and above it too.
      for (QWORD qw : c.esperadas)
        if (qw == 0xFFFFFFFE || qw == 0x500000010) ASSERT_TRUE(sim.EscribeDato(kPid, qw, 5));
      std::vector<QWORD> quedan;
      for (QWORD qw : c.esperadas)
        if (qw != 0xFFFFFFFE && qw != 0x500000010) quedan.push_back(qw);
      SiguienteBusqueda(*p, par, e);
      EXPECT_EQ(Direcciones(e), quedan);
    }
}

// The same search in both views on a target whose memory all lies below 4 GiB gives the
// same candidates, whatever the range.
TEST(Vista64, BajoCuatroGiBLasVistasCoinciden) {
  for (const RangoBusqueda rango :
       {RangoBusqueda{0x00400000, 0x7FFFFFFF}, RangoBusqueda{0x00000000, 0xFFFFFFFF},
        RangoBusqueda{0x00401000, 0x00401000}}) {
    std::vector<QWORD> halladas[2];
    for (Vista eVista : {Vista::Bits32, Vista::Bits64}) {
      CServiciosSimulados sim;
      sim.AnadeProceso(kPid, "GAME");
      sim.SetVista(kPid, eVista);
      sim.AnadeRegion(kPid, 0x00400000, 0x3000);
      sim.AnadeRegion(kPid, 0x7FFF0000, 0x20000);
      for (QWORD qw : {0x00400003u, 0x00401FFEu, 0x00402000u, 0x7FFF0000u, 0x8000FFFCu})
        ASSERT_TRUE(sim.EscribeDato(kPid, qw, kValor));
      auto p = AbreCerrado(sim, kPid);
      PeticionBusqueda par = PideValor(&kValor);
      par.rango = rango;
      CEncontradas e;
      PrimeraBusqueda(*p, par, e);
      halladas[eVista == Vista::Bits64] = Direcciones(e);
    }
    EXPECT_FALSE(halladas[0].empty());
    EXPECT_EQ(halladas[0], halladas[1]) << std::hex << rango.qwPrimera;
  }
}

// A stretch of one byte from below 4 GiB to above it: stored as runs (blocks of one zone
// each), read back exactly, narrowed by comparisons and by a value.
TEST(Vista64, RachaAtraviesaCuatroGiB) {
  constexpr QWORD kInicio = 0xFFA00000, kTam = 0xC00000;  // 6 MiB on each side
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.SetVista(kPid, Vista::Bits64);
  sim.AnadeRegion(kPid, kInicio, kTam);
  ASSERT_TRUE(sim.Escribe(kPid, kInicio, std::vector<BYTE>(kTam, 7)));
  auto p = AbreCerrado(sim, kPid);
  for (int nHilos : {1, 2}) {
    SCOPED_TRACE(nHilos);
    const BYTE cSiete = 7;
    PeticionBusqueda par = PideValor(&cSiete, 1, '1', 0, nHilos);
    par.rango = {kInicio, kInicio};
    CEncontradas e;
    ASSERT_EQ(PrimeraBusqueda(*p, par, e).eEstado, EstadoBusqueda::Completa);
    ASSERT_EQ(e.GetCuenta(), kTam);
    EXPECT_TRUE(e.TieneSeries());
    // Each thread's part keeps its first blocks as arrays, the rest as runs.
    EXPECT_LT(e.GetBytes(), (CEncontradas::kBloquesSinSeries + 1) * CEncontradas::kBloque * 4 *
                                static_cast<std::size_t>(nHilos));
    std::vector<QWORD> todas(kTam);
    std::iota(todas.begin(), todas.end(), kInicio);
    EXPECT_EQ(Direcciones(e), todas);
    EXPECT_EQ(e.GetDireccion(0x5FFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(e.GetDireccion(0x600000), 0x100000000u);

    par.criterio.eForma = Forma::SinCambio;
    ASSERT_EQ(SiguienteBusqueda(*p, par, e).nCandidatos, kTam);
    for (QWORD qw : {0xFFFFFFFFull, 0x100000000ull, 0x1005FFFFFull})
      ASSERT_TRUE(sim.EscribeDato(kPid, qw, BYTE{9}));
    par.criterio.eForma = Forma::Cambiado;
    SiguienteBusqueda(*p, par, e);
    EXPECT_EQ(Direcciones(e), (std::vector<QWORD>{0xFFFFFFFF, 0x100000000, 0x1005FFFFF}));
    par.criterio.eForma = Forma::Numero;
    const BYTE cNueve = 9;
    std::memcpy(par.criterio.valor, &cNueve, 1);
    SiguienteBusqueda(*p, par, e);
    EXPECT_EQ(e.GetCuenta(), 3u);
    for (QWORD qw : {0xFFFFFFFFull, 0x100000000ull, 0x1005FFFFFull})
      ASSERT_TRUE(sim.EscribeDato(kPid, qw, BYTE{7}));
  }
}

// Candidates in many zones: a small mapping in each, at the start, the middle and the end
// of its zone, with a 4-byte value at each of those places (the last one across into the
// next zone's mapping). Every way of narrowing them keeps each address exact.
TEST(Vista64, CandidatasEnMuchasZonas) {
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.SetVista(kPid, Vista::Bits64);
  std::vector<QWORD> sitios;
  for (DWORD z = 1; z <= 40; ++z) {
    const QWORD qwZona = BaseDeZona(z * 3);
    sim.AnadeRegion(kPid, qwZona, 0x1000);
    sim.AnadeRegion(kPid, qwZona + 0x80000000, 0x1000);
    sim.AnadeRegion(kPid, qwZona + 0xFFFFF000, 0x2000);  // across the zone's end
    for (QWORD qw : {qwZona + 0x10, qwZona + 0x80000ABC, qwZona + 0xFFFFFFFE}) sitios.push_back(qw);
  }
  for (QWORD qw : sitios) ASSERT_TRUE(sim.EscribeDato(kPid, qw, kValor));
  auto p = AbreCerrado(sim, kPid);
  for (int nHilos : {1, 2}) {
    SCOPED_TRACE(nHilos);
    PeticionBusqueda par = PideValor(&kValor, 4, '4', 0, nHilos);
    par.rango = RangoDeModo(0, "GAME");
    CEncontradas e;
    ASSERT_EQ(PrimeraBusqueda(*p, par, e).nCandidatos, sitios.size());
    EXPECT_EQ(Direcciones(e), sitios);
    for (std::size_t i = 0; i < sitios.size(); ++i) ASSERT_EQ(e.GetDireccion(i), sitios[i]);
    // Arrays of one value: filtered in place.
    std::vector<QWORD> quedan;
    for (std::size_t i = 0; i < sitios.size(); ++i)
      if (i % 3 == 2)
        ASSERT_TRUE(sim.EscribeDato(kPid, sitios[i], DWORD{1}));
      else
        quedan.push_back(sitios[i]);
    SiguienteBusqueda(*p, par, e);
    EXPECT_EQ(Direcciones(e), quedan);
    // Compared with their previous bytes: into a new store.
    for (std::size_t i = 0; i < quedan.size(); i += 2)
      ASSERT_TRUE(sim.EscribeDato(kPid, quedan[i], kValor + 1));
    par.criterio.eForma = Forma::Cambiado;
    SiguienteBusqueda(*p, par, e);
    std::vector<QWORD> suben;
    for (std::size_t i = 0; i < quedan.size(); i += 2) suben.push_back(quedan[i]);
    EXPECT_EQ(Direcciones(e), suben);
    for (QWORD qw : sitios) ASSERT_TRUE(sim.EscribeDato(kPid, qw, kValor));
  }

  // An unknown value over all of them: a copy whose segments lie in every zone, narrowed
  // to a list of addresses.
  PeticionBusqueda par = PideDesconocido('4', 4);
  par.rango = RangoDeModo(0, "GAME");
  CEncontradas e;
  ASSERT_EQ(PrimeraBusqueda(*p, par, e).eEstado, EstadoBusqueda::Completa);
  EXPECT_EQ(e.GetCuenta(), 40u * (0x1000 - 3 + 0x1000 - 3 + 0x2000 - 3));
  par.criterio.eForma = Forma::Numero;
  std::memcpy(par.criterio.valor, &kValor, 4);
  SiguienteBusqueda(*p, par, e);
  EXPECT_FALSE(e.TieneSegmentos());
  EXPECT_EQ(Direcciones(e), sitios);
}

// Addresses added one by one in any order of zones: each one kept exactly, and a block
// per change of zone takes only what it holds.
TEST(Vista64, ZonasAlternasEnUnaLista) {
  std::atomic<std::size_t> presupuesto{std::size_t{16} << 20};
  CEncontradas e;
  e.SetPresupuesto(&presupuesto);
  std::vector<QWORD> v;
  for (DWORD i = 0; i < 1000; ++i) v.push_back(BaseDeZona(i % 2 ? 5 : 0x7FFF) + 0xFFFFFFF0 + i % 7);
  for (QWORD qw : v) ASSERT_TRUE(e.Anade(qw));
  EXPECT_EQ(Direcciones(e), v);
  // The last block has room for more, as any store's has.
  EXPECT_LT(e.GetBytes(), v.size() * 128 + CEncontradas::kBloque * sizeof(DWORD));
  for (std::size_t i = 0; i < v.size(); i += 37) EXPECT_EQ(e.GetDireccion(i), v[i]);
  e.BorraTodas();
  EXPECT_EQ(presupuesto.load(), std::size_t{16} << 20);
}

// A run handed over across a zone's end goes into one block per zone, as runs where runs
// are kept and as arrays where they are not.
TEST(Vista64, SerieAtraviesaElFinDeUnaZona) {
  for (std::size_t nSinSeries : {std::size_t{0}, CEncontradas::kBloquesSinSeries}) {
    SCOPED_TRACE(nSinSeries);
    CEncontradas e;
    e.SetSeries(true, nSinSeries);
    ASSERT_TRUE(e.Anade(0x10));
    ASSERT_EQ(e.AnadeSerie(0x2FFFFFF00, 0x300), 0x300u);
    ASSERT_EQ(e.AnadeSerie(0x7FFFFFFFFFE0, 0x40), 0x40u);
    std::vector<QWORD> v{0x10};
    for (QWORD qw = 0x2FFFFFF00; qw < 0x300000200; ++qw) v.push_back(qw);
    for (QWORD qw = 0x7FFFFFFFFFE0; qw < 0x800000000020; ++qw) v.push_back(qw);
    EXPECT_EQ(Direcciones(e), v);
    EXPECT_EQ(e.TieneSeries(), nSinSeries == 0);
    EXPECT_TRUE(e.EsAscendente());
    EXPECT_EQ(e.GetDireccion(256), 0x2FFFFFFFFu);
    EXPECT_EQ(e.GetDireccion(257), 0x300000000u);
    // Compacted after filtering, blocks stay within their zones.
    if (!e.TieneSeries()) {
      for (std::size_t b = 0; b < e.GetNumBloques(); ++b) e.AjustaBloque(b, e.GetCuentaBloque(b));
      e.Compacta();
      EXPECT_EQ(Direcciones(e), v);
    }
  }
}

// "?" in the 64-bit view: a copy larger than the budget is refused before anything is read,
// saying how much it needs and how much there is; the 32-bit view copies what fits.
TEST(Vista64, DesconocidaQueNoCabeNoCopiaNada) {
  for (Vista eVista : {Vista::Bits32, Vista::Bits64}) {
    SCOPED_TRACE(eVista == Vista::Bits32 ? "32" : "64");
    CServiciosSimulados sim;
    sim.AnadeProceso(kPid, "GAME");
    sim.SetVista(kPid, eVista);
    sim.AnadeRegion(kPid, 0x00400000, 0x100000);
    sim.AnadeRegion(kPid, 0x00600000, 0x200000);
    auto p = AbreCerrado(sim, kPid);
    PeticionBusqueda par = PideDesconocido('4', 4);
    par.rango = {0x00400000, 0x7FFFFFFF};
    par.nPresupuesto = 0x180000;
    CEncontradas e;
    e.Anade(0x1234);  // earlier candidates go in any case
    sim.ReiniciaContadores();
    const ResultadoBusqueda r = PrimeraBusqueda(*p, par, e);
    if (eVista == Vista::Bits64) {
      EXPECT_EQ(r.eEstado, EstadoBusqueda::NoCabe);
      EXPECT_EQ(r.qwNecesarios, 0x300000u);
      EXPECT_EQ(r.qwDisponibles, 0x180000u);
      EXPECT_EQ(r.nCandidatos, 0u);
      EXPECT_TRUE(e.IsEmpty());
      EXPECT_EQ(e.GetBytes(), 0u);
      EXPECT_EQ(sim.GetContadores().nLecturas, 0);
      // Exactly the budget is enough.
      par.nPresupuesto = 0x300000;
      EXPECT_EQ(PrimeraBusqueda(*p, par, e).eEstado, EstadoBusqueda::Completa);
      EXPECT_EQ(e.GetCuenta(), 0x300000u - 6);
    } else {
      EXPECT_EQ(r.eEstado, EstadoBusqueda::SinMemoria);
      EXPECT_EQ(r.qwParada, 0x00600000u);
      EXPECT_EQ(e.GetCuenta(), 0x100000u - 3);
    }
  }
}

// The copy of a mapping across 4 GiB holds the windows across it; a value put there is
// found at its address.
TEST(Vista64, CopiaAtraviesaCuatroGiB) {
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.SetVista(kPid, Vista::Bits64);
  sim.AnadeRegion(kPid, 0xFFFF0000, 0x20000);
  auto p = AbreCerrado(sim, kPid);
  PeticionBusqueda par = PideDesconocido('4', 4);
  par.rango = RangoDeModo(0, "GAME");
  CEncontradas e;
  ASSERT_EQ(PrimeraBusqueda(*p, par, e).nCandidatos, 0x20000u - 3);
  EXPECT_EQ(e.GetDireccion(0xFFFE), 0xFFFFFFFEu);
  ASSERT_TRUE(sim.EscribeDato(kPid, 0xFFFFFFFE, kValor));
  par.criterio.eForma = Forma::Cambiado;
  SiguienteBusqueda(*p, par, e);
  // The four bytes changed: every window touching them.
  EXPECT_EQ(Direcciones(e), (std::vector<QWORD>{0xFFFFFFFB, 0xFFFFFFFC, 0xFFFFFFFD, 0xFFFFFFFE,
                                                0xFFFFFFFF, 0x100000000, 0x100000001}));
}

// Progress in the 64-bit view goes by the bytes searched, not by addresses: a small
// mapping far above a large one does not jump the bar to its end.
TEST(Vista64, ProgresoPorBytes) {
  for (bool bDesconocida : {false, true}) {
    SCOPED_TRACE(bDesconocida);
    CServiciosSimulados sim;
    sim.AnadeProceso(kPid, "GAME");
    sim.SetVista(kPid, Vista::Bits64);
    sim.AnadeRegion(kPid, 0x00400000, 0x10000);
    sim.AnadeRegion(kPid, 0x00500000, 0x10000, MEM_COMMIT, PAGE_READONLY);  // skipped
    sim.AnadeRegion(kPid, 0x700000000000, 0x10000);
    sim.AnadeRegion(kPid, 0x7FFF00000000, 0x20000);
    auto p = AbreCerrado(sim, kPid);
    PeticionBusqueda par =
        bDesconocida ? PideDesconocido('1', 1, 0, 1) : PideValor(&kValor, 4, '4', 0, 1);
    par.rango = RangoDeModo(0, "GAME");
    std::vector<int> progresos;
    CEncontradas e;
    PrimeraBusqueda(*p, par, e, [&](int n, std::size_t) { progresos.push_back(n); });
    // The regions of the walk: gap, rw, gap, ro (skipped), gap, rw, gap, rw, and the gap to
    // the end of the view, which stays below 100.
    EXPECT_EQ(progresos, (std::vector<int>{0, 0, 25, 25, 25, 25, 50, 50, 99}));
  }
}

}  // namespace
