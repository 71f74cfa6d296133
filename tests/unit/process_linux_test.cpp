#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "process/services_linux.h"
#include "process/tramos.h"

namespace {

TEST(NombreDeModulo, Regla) {
  struct Caso {
    const char* pszComm;
    bool bExe;
    const char* pszNombre;
  } casos[] = {
      {"bash", true, "bash"},
      {"GAME.EXE", true, "GAME"},
      {"Doom95.Exe", true, "Doom95"},
      {"my game.exe", true, "mygame"},
      {"zmpractice", true, "zmpracti"},
      {"a.exe.exe", true, "a.exe"},
      {"verylongname.exe", true, "verylong"},
      {".exe", true, ""},
      {"exe", true, "exe"},
      {"kworker/0:1", false, ""},
      {"bash", false, ""},
  };
  for (const auto& c : casos)
    EXPECT_EQ(NombreDeModulo(c.pszComm, c.bExe), c.pszNombre) << c.pszComm;
}

TEST(InterpretaMapas, ProteccionesYRecorte) {
  const char* pszMapas =
      "00010000-00011000 r--p 00000000 08:01 1234   /usr/bin/game\n"
      "00011000-00013000 r-xp 00001000 08:01 1234   /usr/bin/game\n"
      "00013000-00014000 rw-p 00000000 00:00 0\n"
      "00014000-00015000 ---p 00000000 00:00 0\n"
      "00015000-00016000 rwxp 00000000 00:00 0\n"
      "00016000-00017000 rw-s 00000000 00:05 99     /dev/shm/x\n"
      "00017000-00018000 --xp 00000000 00:00 0\n"
      "00018000-00019000 garbage line\n"
      "fffff000-100001000 rw-p 00000000 00:00 0\n"
      "7f0000000000-7f0000001000 r--p 00000000 00:00 0\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0 [vsyscall]\n";
  const auto tramos = InterpretaMapas(pszMapas);
  struct Esperado {
    std::uint64_t qwInicio, qwFin;
    DWORD dwProteccion, dwTipo;
  } esperados[] = {
      {0x10000, 0x11000, PAGE_READONLY, MEM_PRIVATE},
      {0x11000, 0x13000, PAGE_EXECUTE_READ, MEM_PRIVATE},
      {0x13000, 0x14000, PAGE_READWRITE, MEM_PRIVATE},
      {0x14000, 0x15000, PAGE_NOACCESS, MEM_PRIVATE},
      {0x15000, 0x16000, PAGE_EXECUTE_READWRITE, MEM_PRIVATE},
      {0x16000, 0x17000, PAGE_READWRITE, MEM_MAPPED},
      {0x17000, 0x18000, PAGE_EXECUTE, MEM_PRIVATE},
      {0xFFFFF000, 0x100000000, PAGE_READWRITE, MEM_PRIVATE},
  };
  ASSERT_EQ(tramos.size(), std::size(esperados));
  for (std::size_t i = 0; i < tramos.size(); ++i) {
    EXPECT_EQ(tramos[i].qwInicio, esperados[i].qwInicio) << i;
    EXPECT_EQ(tramos[i].qwFin, esperados[i].qwFin) << i;
    EXPECT_EQ(tramos[i].dwEstado, MEM_COMMIT) << i;
    EXPECT_EQ(tramos[i].dwProteccion, esperados[i].dwProteccion) << i;
    EXPECT_EQ(tramos[i].dwTipo, esperados[i].dwTipo) << i;
  }
}

// Which ranges a read, a write of the process's own and a write through the memory file
// may reach: every byte in mappings that allow it, one after another without a hole.
TEST(RangoAccesible, CadaByteEnUnaProyeccionQueLoPermite) {
  const auto tramos = InterpretaMapas(
      "00010000-00011000 r--p 00000000 00:00 0\n"
      "00011000-00012000 rw-p 00000000 00:00 0\n"
      "00012000-00013000 ---p 00000000 00:00 0\n"
      "00014000-00015000 rw-p 00000000 00:00 0\n"
      "00015000-00016000 --xp 00000000 00:00 0\n"
      "fffff000-100000000 rw-p 00000000 00:00 0\n");
  const struct {
    DWORD dwDireccion;
    std::size_t nBytes;
    bool bLectura, bEscritura, bForzada;
  } casos[] = {
      {0x10000, 4, true, false, true},       // read-only
      {0x10FFE, 4, true, false, true},       // read-only into read-write
      {0x11000, 4, true, true, true},        // read-write
      {0x11FFE, 4, false, false, false},     // into the page without access
      {0x12000, 1, false, false, false},     // without access
      {0x13000, 4, false, false, false},     // a hole
      {0x13FFE, 4, false, false, false},     // from a hole into read-write
      {0x14FFE, 4, false, false, true},      // into execute-only
      {0x15000, 4, false, false, true},      // execute-only
      {0xFFFFFFFC, 4, true, true, true},     // the last bytes of the view
      {0xFFFFFFFE, 4, false, false, false},  // past the view
      {0x13000, 0, true, true, true},        // nothing to reach
  };
  for (const auto& c : casos) {
    EXPECT_EQ(RangoAccesible(tramos, c.dwDireccion, c.nBytes, Acceso::Lectura), c.bLectura)
        << std::hex << c.dwDireccion;
    EXPECT_EQ(RangoAccesible(tramos, c.dwDireccion, c.nBytes, Acceso::Escritura), c.bEscritura)
        << std::hex << c.dwDireccion;
    EXPECT_EQ(RangoAccesible(tramos, c.dwDireccion, c.nBytes, Acceso::EscrituraForzada), c.bForzada)
        << std::hex << c.dwDireccion;
  }
}

// The 64-bit view: every mapping below 2^63, none clipped; the kernel's pages and device
// memory marked as such, shared memory not.
TEST(InterpretaMapas, VistaDe64Bits) {
  const char* pszMapas =
      "00013000-00014000 rw-p 00000000 00:00 0\n"
      "00016000-00017000 rw-s 00000000 00:05 99     /dev/shm/x\n"
      "00017000-00018000 rw-s 00000000 00:01 5      /dev/zero (deleted)\n"
      "00018000-00019000 rw-s 00000000 00:05 7      /dev/dri/card0\n"
      "00019000-0001a000 garbage line\n"
      "fffff000-100001000 rw-p 00000000 00:00 0\n"
      "7f0000000000-7f0000001000 r--p 00000000 00:00 0\n"
      "7ffd00000000-7ffd00004000 r--p 00000000 00:00 0 [vvar]\n"
      "7ffd00004000-7ffd00006000 r-xp 00000000 00:00 0 [vdso]\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0 [vsyscall]\n";
  const auto tramos = InterpretaMapas64(pszMapas);
  struct Esperado {
    std::uint64_t qwInicio, qwFin;
    DWORD dwProteccion, dwTipo;
  } esperados[] = {
      {0x13000, 0x14000, PAGE_READWRITE, MEM_PRIVATE},
      {0x16000, 0x17000, PAGE_READWRITE, MEM_MAPPED},
      {0x17000, 0x18000, PAGE_READWRITE, MEM_MAPPED},
      {0x18000, 0x19000, PAGE_READWRITE, MEM_DISPOSITIVO},
      {0xFFFFF000, 0x100001000, PAGE_READWRITE, MEM_PRIVATE},
      {0x7F0000000000, 0x7F0000001000, PAGE_READONLY, MEM_PRIVATE},
      {0x7FFD00000000, 0x7FFD00004000, PAGE_READONLY, MEM_DISPOSITIVO},
      {0x7FFD00004000, 0x7FFD00006000, PAGE_EXECUTE_READ, MEM_PRIVATE},
  };
  ASSERT_EQ(tramos.size(), std::size(esperados));
  for (std::size_t i = 0; i < tramos.size(); ++i) {
    EXPECT_EQ(tramos[i].qwInicio, esperados[i].qwInicio) << i;
    EXPECT_EQ(tramos[i].qwFin, esperados[i].qwFin) << i;
    EXPECT_EQ(tramos[i].dwEstado, MEM_COMMIT) << i;
    EXPECT_EQ(tramos[i].dwProteccion, esperados[i].dwProteccion) << i;
    EXPECT_EQ(tramos[i].dwTipo, esperados[i].dwTipo) << i;
  }
  // The gap behind the last mapping reaches the end of the view, and nothing lies past it.
  MEMORY_BASIC_INFORMATION64 info;
  ASSERT_EQ(ConsultaTramos64(tramos, 0x7FFD00006000, FIN_VISTA64, &info), sizeof info);
  EXPECT_EQ(info.State, MEM_FREE);
  EXPECT_EQ(info.BaseAddress + info.RegionSize, FIN_VISTA64);
  EXPECT_EQ(ConsultaTramos64(tramos, FIN_VISTA64, FIN_VISTA64, &info), 0u);
  ASSERT_EQ(ConsultaTramos64(tramos, 0x100000000, FIN_VISTA64, &info), sizeof info);
  EXPECT_EQ(info.BaseAddress, 0xFFFFF000u);
  EXPECT_EQ(info.RegionSize, 0x2000u);
  // Reaching ranges goes by the same mappings: across 4 GiB, and not past the view's end.
  EXPECT_TRUE(RangoAccesible(tramos, 0xFFFFFFFE, 4, Acceso::Escritura));
  EXPECT_FALSE(RangoAccesible(tramos, 0x100000FFE, 4, Acceso::Lectura));
  EXPECT_TRUE(RangoAccesible(tramos, 0x7F0000000FFC, 4, Acceso::Lectura));
  EXPECT_FALSE(RangoAccesible(tramos, 0x7F0000000FFC, 4, Acceso::Escritura));
  EXPECT_FALSE(RangoAccesible(tramos, ~QWORD{0} - 1, 4, Acceso::Lectura));
}

TEST(InterpretaMapas, MapaVacioEsUnSoloHueco) {
  EXPECT_TRUE(InterpretaMapas("").empty());
  // A process with nothing below 4 GiB: the last page is a region of its own so that
  // every size fits 32 bits and a walk still reaches the end.
  const auto tramos = InterpretaMapas("55d0c0000000-55d0c0001000 r--p 00000000 00:00 0\n");
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(ConsultaTramos(tramos, 0x12345678, &info), sizeof info);
  EXPECT_EQ(info.State, MEM_FREE);
  EXPECT_EQ(info.BaseAddress, 0u);
  EXPECT_EQ(info.RegionSize, 0xFFFFF000u);
}

}  // namespace

// Which mappings count for the page map, and the gaps between the touched pages.
TEST(PaginasIntocadas, SoloMemoriaAnonimaPrivadaLegible) {
  const std::vector<Mapeo> mapeos = InterpretaMapeos(
      "10000-20000 rw-p 00000000 00:00 0 \n"
      "20000-30000 rw-p 00000000 00:00 0 [heap]\n"
      "30000-40000 rw-p 00001000 08:01 77 /usr/lib/juego.so\n"
      "40000-50000 rw-s 00000000 00:01 9 /dev/shm/compartida\n"
      "50000-60000 rw-s 00000000 00:01 9 /dev/zero (deleted)\n"
      "60000-70000 ---p 00000000 00:00 0 \n"
      "70000-80000 rw-p 00000000 00:00 0 [anon:pila de hilos]\n"
      "80000-90000 r--p 00000000 00:00 0 [vvar]\n"
      "90000-a0000 rw-p 00000000 00:00 0 [stack]\n");
  std::vector<std::pair<QWORD, QWORD>> pedidas;
  const LectorTocadas lector = [&](QWORD a, QWORD b, std::vector<TramoPaginas>& t) {
    pedidas.emplace_back(a, b);
    if (a == 0x10000) t.push_back({0x11000, 0x13000});  // two pages touched
    if (a == 0x20000) t.push_back({0x20000, 0x30000});  // all touched
    return true;
  };
  std::vector<TramoPaginas> v;
  ASSERT_TRUE(IntocadasDeMapeos(mapeos, 0x10000, 0x9f000, lector, v));
  const std::vector<std::pair<QWORD, QWORD>> esperadas = {
      {0x10000, 0x11000}, {0x13000, 0x20000}, {0x70000, 0x80000}, {0x90000, 0x9f000}};
  std::vector<std::pair<QWORD, QWORD>> halladas;
  for (const TramoPaginas& t : v) halladas.emplace_back(t.qwInicio, t.qwFin);
  EXPECT_EQ(halladas, esperadas);
  EXPECT_EQ(pedidas.size(), 4u);  // the file, shared, no-access and kernel pages: not asked
  // A page map that cannot be read leaves nothing.
  v.clear();
  EXPECT_FALSE(IntocadasDeMapeos(
      mapeos, 0, 0x100000, [](QWORD, QWORD, std::vector<TramoPaginas>&) { return false; }, v));
  EXPECT_TRUE(v.empty());
}

// On a real process: the pages written are touched, the others not; asking gives the
// process no new pages.
TEST(PaginasIntocadas, ProcesoPropio) {
  constexpr std::size_t kPaginas = 64;
  constexpr std::size_t P = kTamPagina;
  auto* p = static_cast<BYTE*>(
      ::mmap(nullptr, kPaginas * P, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(p, MAP_FAILED);
  p[3 * P + 5] = 1;
  p[10 * P] = 2;
  const auto dwPropio = static_cast<DWORD>(::getpid());
  ServiciosLinux().FijaVista(dwPropio, Vista::Bits64);
  auto proceso = ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, dwPropio);
  ASSERT_TRUE(proceso);
  const auto q = reinterpret_cast<QWORD>(p);
  std::vector<TramoPaginas> v;
  ASSERT_TRUE(proceso->PaginasIntocadas(q, q + kPaginas * P, v));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].qwInicio, q);
  EXPECT_EQ(v[0].qwFin, q + 3 * P);
  EXPECT_EQ(v[1].qwInicio, q + 4 * P);
  EXPECT_EQ(v[1].qwFin, q + 10 * P);
  EXPECT_EQ(v[2].qwInicio, q + 11 * P);
  EXPECT_EQ(v[2].qwFin, q + kPaginas * P);
  unsigned char residentes[kPaginas];
  ASSERT_EQ(::mincore(p, kPaginas * P, residentes), 0);
  int nResidentes = 0;
  for (unsigned char r : residentes) nResidentes += r & 1;
  EXPECT_EQ(nResidentes, 2);
  ::munmap(p, kPaginas * P);
}

// One reader of the page map serves the touched and the clean pages: each keeps the
// entries of its own bits, joins neighbours, and fails on a map cut short.
TEST(MapaDePaginas, TocadasYLimpiasPorSusBits) {
  const std::uint64_t entradas[] = {
      kBitPresente,                           // touched, clean
      kBitIntercambiada,                      // touched, clean
      kBitPresente | kBitSucia,               // touched, written
      kBitPresente | kBitArchivoOCompartida,  // touched, a file's
      0,                                      // never touched
      kBitSucia,                              // not there
      kBitIntercambiada | kBitSucia | 1,      // touched, written
      kBitPresente | 0x1234,                  // touched, clean
  };
  char ruta[] = "/tmp/zm_mapa_paginas_XXXXXX";
  const int fd = ::mkstemp(ruta);
  ASSERT_GE(fd, 0);
  ::unlink(ruta);
  ASSERT_EQ(::write(fd, entradas, sizeof entradas), static_cast<ssize_t>(sizeof entradas));
  const auto Tramos = [](const std::vector<TramoPaginas>& v) {
    std::vector<std::pair<QWORD, QWORD>> t;
    for (const TramoPaginas& x : v) t.emplace_back(x.qwInicio / kTamPagina, x.qwFin / kTamPagina);
    return t;
  };
  constexpr QWORD P = kTamPagina;
  struct Caso {
    bool (*pLee)(int, QWORD, QWORD, std::vector<TramoPaginas>&);
    QWORD qwDesde, qwHasta;
    std::vector<std::pair<QWORD, QWORD>> esperados;  // in pages
  } casos[] = {
      {LeeTocadas, 0, 8 * P, {{0, 4}, {6, 8}}},
      {LeeLimpias, 0, 8 * P, {{0, 2}, {7, 8}}},
      {LeeTocadas, 3 * P, 7 * P, {{3, 4}, {6, 7}}},
      {LeeLimpias, 1 * P, 3 * P, {{1, 2}}},
  };
  for (const Caso& c : casos) {
    std::vector<TramoPaginas> v;
    ASSERT_TRUE(c.pLee(fd, c.qwDesde, c.qwHasta, v));
    EXPECT_EQ(Tramos(v), c.esperados) << c.qwDesde << "-" << c.qwHasta;
  }
  // Past the end of the map: a failure, not pages that are missing.
  for (auto pLee : {LeeTocadas, LeeLimpias}) {
    std::vector<TramoPaginas> v;
    EXPECT_FALSE(pLee(fd, 0, 9 * P, v));
  }
  ::close(fd);
}
