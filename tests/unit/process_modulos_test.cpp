#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "process/modulos.h"
#include "process/sim_services.h"

namespace {

// A native game, a library mapped twice under one name, a Wine executable and the heap.
constexpr char kMapas[] =
    "55f840e2d000-55f840e2f000 r--p 00000000 08:01 1001 /usr/games/ninvaders\n"
    "55f840e2f000-55f840e33000 r-xp 00002000 08:01 1001 /usr/games/ninvaders\n"
    "55f840e33000-55f840e34000 r--p 00006000 08:01 1001 /usr/games/ninvaders\n"
    "55f840e35000-55f840e36000 rw-p 00007000 08:01 1001 /usr/games/ninvaders\n"
    "55f840e36000-55f840e38000 rw-p 00000000 00:00 0 \n"
    "55f841000000-55f841021000 rw-p 00000000 00:00 0 [heap]\n"
    "00400000-00401000 r--p 00000000 08:01 2002 /home/u/.wine/drive_c/Game/game.exe\n"
    "00401000-00420000 r-xp 00001000 08:01 2002 /home/u/.wine/drive_c/Game/game.exe\n"
    "00420000-00430000 rw-p 00000000 00:00 0 \n"
    "00430000-00431000 rw-p 00030000 08:01 2002 /home/u/.wine/drive_c/Game/game.exe\n"
    "7f0000000000-7f0000001000 r--p 00000000 08:01 3003 /usr/lib/libfoo.so\n"
    "7f0000001000-7f0000003000 rw-p 00001000 08:01 3003 /usr/lib/libfoo.so\n"
    "7f0000100000-7f0000101000 r--p 00000000 08:01 4004 /opt/other/libfoo.so\n"
    "7f0000101000-7f0000102000 rw-p 00000000 00:00 0 \n";

TEST(Modulos, ImagenesNombresYBusqueda) {
  std::vector<Mapeo> mapeos = InterpretaMapeos(kMapas);
  std::sort(mapeos.begin(), mapeos.end(),
            [](const Mapeo& a, const Mapeo& b) { return a.qwInicio < b.qwInicio; });
  const std::vector<Modulo> modulos = ModulosDeMapeos(mapeos);
  struct Esperado {
    const char* nombre;
    QWORD qwBase, qwTamano;
  };
  const Esperado esperados[] = {
      // Anonymous memory between two mappings of the file belongs to it, as does the
      // anonymous mapping right after the last one (its zeroed data); the heap does not.
      {"game.exe", 0x400000, 0x31000},
      {"ninvaders", 0x55f840e2d000, 0xB000},
      {"libfoo.so", 0x7f0000000000, 0x3000},
      {"libfoo.so#2", 0x7f0000100000, 0x2000},
  };
  ASSERT_EQ(modulos.size(), std::size(esperados));
  for (std::size_t i = 0; i < modulos.size(); ++i) {
    EXPECT_EQ(modulos[i].strNombre, esperados[i].nombre);
    EXPECT_EQ(modulos[i].qwBase, esperados[i].qwBase) << esperados[i].nombre;
    EXPECT_EQ(modulos[i].qwTamano, esperados[i].qwTamano) << esperados[i].nombre;
  }
  EXPECT_EQ(BuscaModulo(modulos, "GAME.EXE"), &modulos[0]);
  EXPECT_EQ(BuscaModulo(modulos, "libfoo.so#2"), &modulos[3]);
  EXPECT_EQ(BuscaModulo(modulos, "libbar.so"), nullptr);
  EXPECT_EQ(ModuloDe(modulos, 0x55f840e37ff8), &modulos[1]);  // in the zeroed data
  EXPECT_EQ(ModuloDe(modulos, 0x55f841000010), nullptr);      // in the heap
}

constexpr DWORD PID = 0x42;

TEST(Modulos, ResuelveCadenasNivelANivelEnLotes) {
  CServiciosSimulados sim;
  sim.AnadeProceso(PID, "JUEGO");
  sim.AnadeRegion(PID, 0x400000, 0x10000);
  sim.AnadeRegion(PID, 0x800000, 0x10000);
  // game.exe+100 holds 00800000; 00800010 holds 00800200; a null pointer at game.exe+200.
  sim.EscribeDato<DWORD>(PID, 0x400100, 0x800000);
  sim.EscribeDato<DWORD>(PID, 0x800010, 0x800200);
  sim.EscribeDato<std::uint64_t>(PID, 0x400300, 0x800000);
  const std::vector<Modulo> modulos = {{"game.exe", 0x400000, 0x10000}};
  struct Caso {
    const char* forma;
    int nPuntero;
    FalloForma eFallo;
    QWORD qwDireccion;
  };
  const Caso casos[] = {
      {"game.exe+10", 4, FalloForma::Ninguno, 0x400010},
      {"00123456", 4, FalloForma::Ninguno, 0x123456},
      {"[game.exe+100]+24", 4, FalloForma::Ninguno, 0x800024},
      {"[[game.exe+100]+10]-8", 4, FalloForma::Ninguno, 0x8001F8},
      {"[game.exe+300]+4", 8, FalloForma::Ninguno, 0x800004},
      {"[00400100]-900000", 4, FalloForma::Ninguno, 0xFFF00000},  // 32-bit wrap
      {"[game.exe+200]+4", 4, FalloForma::PunteroNulo, 0},
      {"[[game.exe+100]+20]+4", 4, FalloForma::PunteroNulo, 0},
      {"[[game.exe+100]+10000]+4", 4, FalloForma::PunteroIlegible, 0},
      {"[other.dll+0]", 4, FalloForma::SinModulo, 0},
      // A step past the top of the view leaves the row unresolved instead of wrapping.
      {"game.exe+FFFFFFFFFFFFF000", 8, FalloForma::FueraDeVista, 0},
      {"game.exe+7FFFFFC00000", 8, FalloForma::FueraDeVista, 0},
      {"[game.exe+300]+7FFFFFFFFFFFFFFF", 8, FalloForma::FueraDeVista, 0},
      {"[game.exe+300]+7FFFFF800000", 8, FalloForma::FueraDeVista, 0},
      {"[game.exe+300]+7FFFFF7FFFFF", 8, FalloForma::Ninguno, 0x7FFFFFFFFFFF},
      {"[game.exe+300]-900000", 8, FalloForma::FueraDeVista, 0},
      {"[game.exe+300]-800000", 8, FalloForma::Ninguno, 0},
  };
  std::vector<FormaDireccion> formas;
  for (const Caso& c : casos) formas.push_back(*LeeForma(c.forma));
  for (int nPuntero : {4, 8}) {
    std::vector<const FormaDireccion*> punteros;
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < formas.size(); ++i)
      if (casos[i].nPuntero == nPuntero || !formas[i].EsCadena()) {
        punteros.push_back(&formas[i]);
        indices.push_back(i);
      }
    auto h = sim.OpenProcess(PROCESS_ALL_ACCESS, 0, PID);
    sim.ReiniciaContadores();
    std::vector<Resolucion> resultados;
    ResuelveFormas(*h, modulos, nPuntero, punteros, resultados);
    ASSERT_EQ(resultados.size(), punteros.size());
    for (std::size_t k = 0; k < indices.size(); ++k) {
      const Caso& c = casos[indices[k]];
      EXPECT_EQ(resultados[k].eFallo, c.eFallo) << c.forma;
      if (c.eFallo == FalloForma::Ninguno) EXPECT_EQ(resultados[k].qwDireccion, c.qwDireccion);
    }
    // One batch per level, whatever the number of rows.
    EXPECT_LE(sim.GetContadores().nLotes, 2);
    EXPECT_EQ(sim.GetContadores().nLecturas, 0);
  }
}

// Two files mapped alternately 30,001 times each and a third once: every later module of a
// name is numbered, and the map is built in time linear in the mappings (counting names
// anew for each module took seconds at this size).
TEST(Modulos, NumeraMuchosModulosEnTiempoLineal) {
  constexpr std::size_t kVeces = 30001;
  std::vector<Mapeo> mapeos;
  QWORD q = 0x10000000;
  const auto Anade = [&](const char* ruta, QWORD qwInodo) {
    Mapeo m;
    m.qwInicio = q;
    m.qwFin = q + 0x1000;
    m.bLectura = true;
    m.qwInodo = qwInodo;
    m.strRuta = ruta;
    mapeos.push_back(m);
    q += 0x2000;
  };
  for (std::size_t i = 0; i < kVeces; ++i) {
    Anade("/g/a.so", 1);
    Anade("/g/b.so", 2);
  }
  Anade("/g/c.so", 3);
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<Modulo> modulos = ModulosDeMapeos(mapeos);
  const auto dt = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(modulos.size(), 2 * kVeces + 1);
  EXPECT_EQ(modulos[0].strNombre, "a.so");
  EXPECT_EQ(modulos[3].strNombre, "b.so#2");
  EXPECT_EQ(modulos[2 * kVeces - 2].strNombre, "a.so#" + std::to_string(kVeces));
  EXPECT_EQ(modulos[2 * kVeces].strNombre, "c.so");
  EXPECT_LT(dt, std::chrono::seconds(3));
}

}  // namespace
