// The history of next searches: each level is the store a search replaced, in its own form
// and no bigger; undoing gives back exactly that store; the oldest levels give way first
// when the budget is short.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "search/busqueda.h"
#include "search/historial.h"
#include "unit/search_comun.h"

namespace {

constexpr DWORD kPid = 11;
constexpr DWORD kCeros = 0x00400000;    // 8 MiB of zeros: a search for 0 keeps runs
constexpr DWORD kValores = 0x01000000;  // 1 MiB with a value every 64 bytes
constexpr DWORD kTamCeros = 8 << 20;
constexpr DWORD kTamValores = 1 << 20;

// The candidates summed up: count, and a digest of the addresses in order.
struct Huella {
  std::size_t nCuenta = 0;
  std::uint64_t qwDirecciones = 0;
  bool operator==(const Huella&) const = default;
};
Huella HuellaDe(const CEncontradas& e) {
  Huella h;
  h.nCuenta = e.GetCuenta();
  e.ParaCada([&](QWORD qw) { h.qwDirecciones = h.qwDirecciones * 1000003u + qw; });
  return h;
}

PeticionBusqueda PideForma(Forma eForma, char cTipo, int n, std::uint64_t qwValor = 0) {
  PeticionBusqueda p = PideValor(&qwValor, n, cTipo, 0, 2);
  p.criterio.eForma = eForma;
  return p;
}

class Historial : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Sim.AnadeProceso(kPid, "GAME");
    m_Sim.AnadeRegion(kPid, kCeros, kTamCeros);
    m_Sim.AnadeRegion(kPid, kValores, kTamValores);
    for (DWORD o = 0; o < kTamValores; o += 64)
      m_Sim.EscribeDato(kPid, kValores + o, static_cast<std::uint32_t>(1000 + o % 7));
    m_pProceso = m_Sim.OpenProcess(PROCESS_ALL_ACCESS, 0, kPid);
  }

  // Runs the next searches one after another, keeping each level; then undoes them all,
  // checking each restored store against the one before its search.
  void Recorre(CEncontradas& e, const std::vector<PeticionBusqueda>& siguientes,
               const std::vector<std::function<void()>>& cambios) {
    CHistorial historial;
    std::vector<Huella> antes;
    for (std::size_t i = 0; i < siguientes.size(); ++i) {
      SCOPED_TRACE("search " + std::to_string(i));
      if (cambios[i]) cambios[i]();
      antes.push_back(HuellaDe(e));
      const std::size_t nBytes = e.GetBytes();
      CEncontradas anterior;
      const ResultadoBusqueda r =
          SiguienteBusqueda(*m_pProceso, siguientes[i], e, nullptr, &anterior);
      ASSERT_EQ(r.eEstado, EstadoBusqueda::Completa);
      ASSERT_TRUE(r.bAnterior);
      EXPECT_LE(anterior.GetBytes(), nBytes);
      EXPECT_EQ(HuellaDe(anterior), antes.back());
      BYTE valor[16] = {static_cast<BYTE>(i)};
      EXPECT_EQ(historial.Guarda(std::move(anterior), valor, SIZE_MAX), 0u);
    }
    ASSERT_EQ(historial.GetNiveles(), siguientes.size());
    for (std::size_t i = siguientes.size(); i-- > 0;) {
      BYTE valor[16] = {};
      ASSERT_TRUE(historial.Deshace(e, valor));
      EXPECT_EQ(valor[0], i);
      EXPECT_EQ(HuellaDe(e), antes[i]) << "undoing search " << i;
    }
    BYTE valor[16];
    EXPECT_FALSE(historial.Deshace(e, valor));
  }

  CServiciosSimulados m_Sim;
  std::unique_ptr<CProceso> m_pProceso;
};

// Runs: a search for the byte 0 over 8 MiB keeps runs; "unchanged" keeps runs; a change
// breaks them into an address list.
TEST_F(Historial, RunsYLista) {
  CEncontradas e;
  PeticionBusqueda primera = PideForma(Forma::Numero, '1', 1, 0);
  primera.rango = {kCeros, kCeros};
  primera.nHilos = 1;  // one part, of more blocks than stay arrays
  ASSERT_EQ(PrimeraBusqueda(*m_pProceso, primera, e).eEstado, EstadoBusqueda::Completa);
  ASSERT_TRUE(e.TieneSeries());
  ASSERT_EQ(e.GetCuenta(), kTamCeros);
  const BYTE b = 9;
  Recorre(e,
          {PideForma(Forma::SinCambio, '1', 1), PideForma(Forma::SinCambio, '1', 1),
           PideForma(Forma::Cambiado, '1', 1), PideForma(Forma::Numero, '1', 1, 9)},
          {nullptr, [&] { m_Sim.Escribe(kPid, kCeros + 5000, &b, 1); },
           [&] { m_Sim.Escribe(kPid, kCeros + 7000, &b, 1); }, nullptr});
  EXPECT_TRUE(e.TieneSeries());
}

// A copy (unknown start) narrowed as a copy, then into an address list with previous
// bytes of its own.
TEST_F(Historial, CopiaYLista) {
  CEncontradas e;
  PeticionBusqueda primera = PideForma(Forma::Desconocido, '4', 4);
  primera.rango = {kValores, kValores};
  ASSERT_EQ(PrimeraBusqueda(*m_pProceso, primera, e).eEstado, EstadoBusqueda::Completa);
  ASSERT_TRUE(e.TieneSegmentos());
  auto Sube = [&](DWORD dwDesde) {
    for (DWORD o = dwDesde; o < kTamValores; o += 256)
      m_Sim.EscribeDato(kPid, kValores + o, static_cast<std::uint32_t>(5000));
  };
  Recorre(e,
          {PideForma(Forma::SinCambio, '4', 4), PideForma(Forma::Mayor, '4', 4),
           PideForma(Forma::Numero, '4', 4, 5000), PideForma(Forma::Numero, '4', 4, 5000)},
          {nullptr, [&] { Sube(0); }, nullptr, nullptr});
  EXPECT_TRUE(e.TieneSegmentos());
}

// Memory running out: the oldest levels go first; a level larger than the whole budget is
// not kept, and the older ones go with it.
TEST(HistorialPresupuesto, LosMasAntiguosSeVanPrimero) {
  auto Nivel = [](std::size_t nDirecciones, DWORD dwBase) {
    CEncontradas e, ajustada;
    for (std::size_t i = 0; i < nDirecciones; ++i) e.Anade(dwBase + 8 * i);
    ajustada.Duplica(e);  // arrays cut to what they hold
    return ajustada;
  };
  const std::size_t nUno = Nivel(1000, 0).GetBytes();
  CHistorial h;
  const BYTE valor[16] = {};
  for (DWORD i = 0; i < 3; ++i) EXPECT_EQ(h.Guarda(Nivel(1000, i << 16), valor, 3 * nUno), 0u);
  EXPECT_EQ(h.GetNiveles(), 3u);
  // A fourth pushes the oldest out.
  EXPECT_EQ(h.Guarda(Nivel(1000, 3 << 16), valor, 3 * nUno), 1u);
  EXPECT_EQ(h.GetNiveles(), 3u);
  CEncontradas e;
  BYTE v[16];
  ASSERT_TRUE(h.Deshace(e, v));
  EXPECT_EQ(e.GetDireccion(0), QWORD{3} << 16);
  // Making room for a copy of nUno leaves two levels at most.
  EXPECT_EQ(h.HazSitio(nUno, 2 * nUno), 1u);
  EXPECT_EQ(h.GetNiveles(), 1u);
  // One larger than the budget: nothing is kept.
  EXPECT_EQ(h.Guarda(Nivel(5000, 0), valor, 3 * nUno), 2u);
  EXPECT_TRUE(h.IsEmpty());
  // At most kMaxNiveles, however large the budget.
  for (DWORD i = 0; i < CHistorial::kMaxNiveles + 3; ++i)
    EXPECT_EQ(h.Guarda(Nivel(10, i << 16), valor, SIZE_MAX), 0u);
  EXPECT_EQ(h.GetNiveles(), CHistorial::kMaxNiveles);
  ASSERT_TRUE(h.Deshace(e, v));
  EXPECT_EQ(e.GetDireccion(0), QWORD{CHistorial::kMaxNiveles + 2} << 16);
}

}  // namespace
