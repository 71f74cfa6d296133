// The pass that collects a target's pointers, against every word read one by one: dense
// memory where pointers into several pieces, pointers into no writable memory and numbers
// mix, with a page that cannot be read; then looked up by ranges of values once sorted.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "pointers/memoria_punteros.h"
#include "pointers_comun.h"

namespace {

constexpr QWORD kHeap = 0x10000000, kTamHeap = 0x100000;
constexpr QWORD kOtra = 0x20000000, kTamOtra = 0x40000;
constexpr QWORD kSoloLectura = 0x30000000, kPila = 0x7000000, kTam = 0x10000;
constexpr QWORD kIlegible = kHeap + 0x40000;  // a page whose reads fail

struct CasoPasada {
  const char* pNombre;
  Vista eVista;
  int nAlineacion;  // 0: the pointer size
  bool bSoloLargos;
  int nHilos;
  std::uint64_t qwLibres = UINT64_MAX;  // budget left for sorting (0: in place)
};

class PunterosPasada : public ::testing::TestWithParam<CasoPasada> {};

// Words of the given size at every alignment step: pointers into either heap, into the
// stack (they count), into read-only memory or just past a heap's end (they do not), and
// small numbers.
void Llena(ObjetivoPunteros& o, QWORD qwInicio, QWORD qwTamano, std::mt19937_64& azar) {
  const QWORD n = static_cast<QWORD>(o.nBytes);
  for (QWORD q = qwInicio; q + n <= qwInicio + qwTamano; q += n) {
    QWORD v;
    switch (azar() % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        v = kHeap + azar() % kTamHeap;
        break;
      case 4:
      case 5:
        v = kOtra + azar() % kTamOtra;
        break;
      case 6:
        v = kPila + azar() % kTam;
        break;
      case 7:
        v = azar() % 2 ? kSoloLectura + azar() % kTam : kHeap + kTamHeap;
        break;
      default:
        v = azar() % 1000;
    }
    o.Puntero(q, v);
  }
}

TEST_P(PunterosPasada, RecogeCadaPunteroUnaVezYLosOrdenaPorValor) {
  const CasoPasada& c = GetParam();
  ObjetivoPunteros o(c.eVista);
  o.Modulo3("game", "/juego/game", 0x400000);
  o.Zona(kHeap, kTamHeap, true, "[heap]");
  o.Zona(kOtra, kTamOtra, true);
  o.Zona(kSoloLectura, kTam, false, "/datos");
  o.Zona(kPila, kTam, true, "[stack]");
  std::mt19937_64 azar(25);
  Llena(o, kHeap, kTamHeap, azar);
  Llena(o, kOtra, kTamOtra, azar);
  Llena(o, kPila, kTam, azar);
  // Words that straddle it (at an alignment below the pointer size) are lost with it.
  o.sim.FallaLectura(ObjetivoPunteros::kPid, kIlegible, kIlegible + 0x1000);
  auto proceso = o.Abre();
  ASSERT_TRUE(proceso);

  AjustesPunteros a;
  a.nBytesPuntero = o.nBytes;
  a.nAlineacion = c.nAlineacion;
  // Every aligned word that reads whole, out of the stack, whose value is writable.
  std::vector<std::pair<QWORD, QWORD>> esperados;  // value, address
  const QWORD qwAl = static_cast<QWORD>(a.Alineacion()), n = static_cast<QWORD>(o.nBytes);
  auto Escribible = [&](QWORD v) {
    return (v >= kHeap && v < kHeap + kTamHeap) || (v >= kOtra && v < kOtra + kTamOtra) ||
           (v >= kPila && v < kPila + kTam) || (v >= 0x401000 && v < 0x403000);
  };
  for (const Mapeo& m : o.mapeos) {
    if (!m.bEscritura || m.strRuta == "[stack]") continue;
    for (QWORD q = m.qwInicio; q + n <= m.qwFin; q += qwAl) {
      QWORD v = 0;
      if (proceso->ReadProcessMemory(q, &v, static_cast<std::size_t>(n)) && Escribible(v))
        esperados.emplace_back(v, q);
    }
  }
  std::sort(esperados.begin(), esperados.end());
  ASSERT_GT(esperados.size(), 50000u);

  CMemoriaPunteros::s_bSoloLargos = c.bSoloLargos;
  CMemoriaPunteros memoria;
  memoria.Prepara(*proceso, o.modulos, o.mapeos, a);
  EXPECT_EQ(memoria.Compacta(), !c.bSoloLargos);
  CPunteros punteros;
  const ResultadoPasada r =
      punteros.Recoge(*proceso, memoria, a, c.nHilos, PresupuestoPorDefecto(), nullptr, nullptr);
  CMemoriaPunteros::s_bSoloLargos = false;
  ASSERT_EQ(r.eEstado, EstadoPunteros::Completa);
  EXPECT_EQ(r.qwPunteros, esperados.size());
  punteros.Ordena(c.nHilos, c.qwLibres);

  auto Entre = [&](QWORD qwDesde, QWORD qwHasta) {
    std::vector<std::pair<QWORD, QWORD>> v;
    punteros.ParaValores(qwDesde, qwHasta, [&](const PunteroRecogido& p) {
      v.emplace_back(p.qwValor, p.qwDireccion);
    });
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(Entre(0, UINT64_MAX), esperados);
  // Look-ups find exactly the values in range only when every block is in order.
  for (int i = 0; i < 40; ++i) {
    const QWORD qwDesde = kHeap + azar() % kTamHeap;
    const QWORD qwHasta = qwDesde + azar() % 0x2000;
    std::vector<std::pair<QWORD, QWORD>> en;
    for (const auto& e : esperados)
      if (e.first >= qwDesde && e.first <= qwHasta) en.push_back(e);
    ASSERT_EQ(Entre(qwDesde, qwHasta), en) << std::hex << qwDesde << " " << qwHasta;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, PunterosPasada,
    ::testing::Values(CasoPasada{"Vista64", Vista::Bits64, 0, false, 2},
                      CasoPasada{"Vista64UnHilo", Vista::Bits64, 0, false, 1},
                      CasoPasada{"Vista64Alineacion4", Vista::Bits64, 4, false, 2},
                      CasoPasada{"Vista64Largos", Vista::Bits64, 0, true, 2},
                      CasoPasada{"Vista64EnSitio", Vista::Bits64, 0, false, 2, 0},
                      CasoPasada{"Vista64LargosEnSitio", Vista::Bits64, 0, true, 2, 0},
                      CasoPasada{"Vista32", Vista::Bits32, 0, false, 2},
                      CasoPasada{"Vista32Alineacion2", Vista::Bits32, 2, false, 2}),
    [](const ::testing::TestParamInfo<CasoPasada>& i) { return std::string(i.param.pNombre); });

}  // namespace
