/*
 * Runs the simulated process services through the calls a real target would get: queries, single
 * and batched reads and writes, protection changes, snapshots and opens. Each test first builds a
 * target on the CServiciosSimulados object from regions and injected failures, then works through
 * the handle that OpenProcess returns. Regions and failures belong to the simulator, so a failure
 * added or a process removed after opening still shows through the handle, whereas the view is
 * fixed at opening and has to be set before it. Results are checked from the handle, from the
 * simulator's own Lee and from its counters, which tell batches from single calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "process/sim_services.h"

namespace {

constexpr DWORD PID = 0x1234;

// 0x10000-0x12000 read-write, 0x12000-0x13000 read-only, 0x20000-0x21000 no access,
// 0x30000-0x40000 reserved.
class SimuladoTest : public ::testing::Test {
 protected:
  // The first two regions adjoin at 0x12000 so that an access can cross from one protection to
  // another without meeting a gap. Free gaps remain at 0x13000-0x20000 and 0x21000-0x30000, and
  // above 0x40000.
  void SetUp() override {
    sim.AnadeProceso(PID, "JUEGO");
    sim.AnadeRegion(PID, 0x10000, 0x2000);
    sim.AnadeRegion(PID, 0x12000, 0x1000, MEM_COMMIT, PAGE_READONLY);
    sim.AnadeRegion(PID, 0x20000, 0x1000, MEM_COMMIT, PAGE_NOACCESS);
    sim.AnadeRegion(PID, 0x30000, 0x10000, MEM_RESERVE, PAGE_NOACCESS);
  }
  CServiciosSimulados sim;
};

// A query at any address of a region or gap describes the whole of it, from its own base rather
// than from the address asked for. The gap at 0x13000 ends where the next region starts, so its
// size is 0x20000 - 0x13000 = 0xD000. The last gap runs from 0x40000 to the end of the 32-bit
// space: 0x40000 + 0xFFFC0000 = 0x100000000. Adjacent regions with different protections are
// reported apart.
TEST_F(SimuladoTest, ConsultaDaRegionesYHuecos) {
  struct Caso {
    DWORD dwDireccion, dwBase, dwTamano, dwEstado, dwProteccion;
  } casos[] = {
      {0x0, 0x0, 0x10000, MEM_FREE, PAGE_NOACCESS},
      {0x11FFF, 0x10000, 0x2000, MEM_COMMIT, PAGE_READWRITE},
      {0x12000, 0x12000, 0x1000, MEM_COMMIT, PAGE_READONLY},
      {0x13000, 0x13000, 0xD000, MEM_FREE, PAGE_NOACCESS},
      {0x20800, 0x20000, 0x1000, MEM_COMMIT, PAGE_NOACCESS},
      {0x3FFFF, 0x30000, 0x10000, MEM_RESERVE, PAGE_NOACCESS},
      {0xFFFFFFFF, 0x40000, 0xFFFC0000, MEM_FREE, PAGE_NOACCESS},
  };
  auto h = sim.OpenProcess(PROCESS_ALL_ACCESS, 0, PID);
  ASSERT_TRUE(h);
  for (const auto& c : casos) {
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(h->VirtualQueryEx(c.dwDireccion, &info), sizeof info) << std::hex << c.dwDireccion;
    EXPECT_EQ(info.BaseAddress, c.dwBase) << std::hex << c.dwDireccion;
    EXPECT_EQ(info.RegionSize, c.dwTamano) << std::hex << c.dwDireccion;
    EXPECT_EQ(info.State, c.dwEstado) << std::hex << c.dwDireccion;
    EXPECT_EQ(info.Protect, c.dwProteccion) << std::hex << c.dwDireccion;
  }
}

// With no regions at all, one free block would be 0x100000000 bytes long, which wraps to 0 in the
// 32-bit RegionSize. The gap is therefore reported in two parts, 0xFFFFF000 bytes from 0 and the
// last page of 0x1000, so a scan that adds the size to the base keeps moving forward.
TEST(Simulado, VistaVaciaSeParteAntesDeLaUltimaPagina) {
  CServiciosSimulados sim;
  sim.AnadeProceso(1, "VACIO");
  auto h = sim.OpenProcess(PROCESS_ALL_ACCESS, 0, 1);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(h->VirtualQueryEx(0x1000, &info), sizeof info);
  EXPECT_EQ(info.BaseAddress, 0u);
  EXPECT_EQ(info.RegionSize, 0xFFFFF000u);
  ASSERT_EQ(h->VirtualQueryEx(0xFFFFFFFF, &info), sizeof info);
  EXPECT_EQ(info.BaseAddress, 0xFFFFF000u);
  EXPECT_EQ(info.RegionSize, 0x1000u);
}

// A read succeeds only when each of its bytes lies in committed, readable memory outside the
// failing range; one bad byte fails the whole read.
TEST_F(SimuladoTest, LecturasSiguenLasReglas) {
  const BYTE datos[] = {1, 2, 3, 4};
  ASSERT_TRUE(sim.Escribe(PID, 0x11FFE, datos, 4));  // straddles two committed regions
  // The end of the failing range is exclusive: bytes 0x10100 to 0x10103 fail. Four bytes from
  // 0x100FC end at 0x100FF and pass, while four from 0x100FD reach 0x10100 and fail.
  sim.FallaLectura(PID, 0x10100, 0x10104);
  struct Caso {
    DWORD dwDireccion;
    std::size_t nBytes;
    bool bOk;
  } casos[] = {
      {0x11FFE, 4, true},     // across adjacent readable regions
      {0x12FFC, 4, true},     // last bytes of the read-only region
      {0x12FFE, 4, false},    // runs into a gap
      {0x0FFFF, 2, false},    // starts in a gap
      {0x100FC, 4, true},     // ends right before the failing range
      {0x100FD, 4, false},    // touches its first byte
      {0x10103, 1, false},    // inside it
      {0x10104, 4, true},     // right after it
      {0x20000, 1, false},    // no access
      {0x30000, 1, false},    // reserved
      {0xFFFFFFFF, 2, false}  // past 4 GiB
  };
  auto h = sim.OpenProcess(0x430, 0, PID);
  for (const auto& c : casos) {
    BYTE buf[8] = {};
    EXPECT_EQ(h->ReadProcessMemory(c.dwDireccion, buf, c.nBytes), c.bOk)
        << std::hex << c.dwDireccion;
  }
  BYTE buf[4];
  ASSERT_TRUE(h->ReadProcessMemory(0x11FFE, buf, 4));
  EXPECT_EQ(std::memcmp(buf, datos, 4), 0);
  // Eleven table cases plus the read just above make 12, so failed reads are counted as well.
  EXPECT_EQ(sim.GetContadores().nLecturas, 12);
}

TEST_F(SimuladoTest, LeeVariosDaUnResultadoPorSolicitud) {
  sim.EscribeDato<DWORD>(PID, 0x10010, 0xAABBCCDD);
  sim.FallaLectura(PID, 0x10020, 0x10021);
  BYTE a[4], b[4], c[4], d[1];
  // Each bOk starts as the opposite of the expected result, so a request that the batch skipped
  // would be caught. The second covers 0x1001E-0x10021 and touches the failing byte 0x10020; the
  // fourth shows that failures in the middle do not stop the rest.
  SolicitudLectura s[] = {
      {0x10010, a, 4, false}, {0x1001E, b, 4, true}, {0x20000, c, 4, true}, {0x12000, d, 1, false}};
  auto h = sim.OpenProcess(0x430, 0, PID);
  h->LeeVarios(s, 4);
  EXPECT_TRUE(s[0].bOk);
  EXPECT_FALSE(s[1].bOk);
  EXPECT_FALSE(s[2].bOk);
  EXPECT_TRUE(s[3].bOk);
  DWORD v;
  std::memcpy(&v, a, 4);
  EXPECT_EQ(v, 0xAABBCCDDu);
  // The batch counts once, and its four requests do not count as single reads.
  EXPECT_EQ(sim.GetContadores().nLotes, 1);
  EXPECT_EQ(sim.GetContadores().nLecturas, 0);
}

TEST_F(SimuladoTest, EscriturasLleganTambienASoloLectura) {
  auto h = sim.OpenProcess(PROCESS_ALL_ACCESS, 0, PID);
  const DWORD v = 77;
  EXPECT_TRUE(h->WriteProcessMemory(0x12000, &v, 4));
  // The DWORD 77 is stored with its low byte first. Lee looks at the target's memory directly,
  // which is how the check at 0x20010 below can see that nothing was written to a region the
  // handle cannot access.
  EXPECT_EQ(sim.Lee(PID, 0x12000, 4), (std::vector<BYTE>{77, 0, 0, 0}));
  EXPECT_FALSE(h->WriteProcessMemory(0x12FFE, &v, 4));  // into a gap: nothing lands
  EXPECT_EQ(sim.Lee(PID, 0x12FFE, 2), (std::vector<BYTE>{0, 0}));
  EXPECT_FALSE(h->WriteProcessMemory(0x30000, &v, 4));  // reserved
  EXPECT_FALSE(h->WriteProcessMemory(0x20010, &v, 4));  // committed without access
  EXPECT_EQ(sim.Lee(PID, 0x20010, 4), (std::vector<BYTE>{0, 0, 0, 0}));
  sim.FallaEscritura(PID, 0x10000, 0x10001);
  EXPECT_FALSE(h->WriteProcessMemory(0x10000, &v, 4));
  // The protection change reports success and hands back the old value, yet the query afterwards
  // still finds the region read-only. Code tested against the simulator cannot count on seeing a
  // new protection.
  DWORD dwAntigua = 0;
  EXPECT_TRUE(h->VirtualProtectEx(0x12000, 0x1000, PAGE_READWRITE, &dwAntigua));
  EXPECT_EQ(dwAntigua, PAGE_READONLY);
  MEMORY_BASIC_INFORMATION info;
  h->VirtualQueryEx(0x12000, &info);
  EXPECT_EQ(info.Protect, PAGE_READONLY);  // nothing changed
}

// A batch of writes gives each request what a write of its own gives, in one call.
TEST_F(SimuladoTest, EscribeVariosDaUnResultadoPorSolicitud) {
  sim.FallaEscritura(PID, 0x10020, 0x10021);
  const DWORD v = 0x01020304;
  // As with batched reads, bOk starts opposite to the expected value. The zero-byte request
  // succeeds even though its address has no access, because there is no byte to refuse.
  SolicitudEscritura s[] = {
      {0x10010, &v, 4, false},  // read-write
      {0x12000, &v, 4, false},  // read-only
      {0x1001E, &v, 4, true},   // touches the failing byte
      {0x12FFE, &v, 4, true},   // runs into a gap
      {0x30000, &v, 4, true},   // reserved
      {0x20000, &v, 0, false},  // nothing to write
      {0x20010, &v, 4, true},   // without access
  };
  const bool esperados[] = {true, true, false, false, false, true, false};
  auto h = sim.OpenProcess(PROCESS_ALL_ACCESS, 0, PID);
  h->EscribeVarios(s, std::size(s));
  for (std::size_t i = 0; i < std::size(s); ++i) EXPECT_EQ(s[i].bOk, esperados[i]) << i;
  EXPECT_EQ(sim.Lee(PID, 0x10010, 4), (std::vector<BYTE>{4, 3, 2, 1}));
  EXPECT_EQ(sim.Lee(PID, 0x12000, 4), (std::vector<BYTE>{4, 3, 2, 1}));
  // Both failed requests began on writable bytes, or at least on committed ones, and those bytes
  // are still zero: a request lands whole or not at all.
  EXPECT_EQ(sim.Lee(PID, 0x1001E, 2), (std::vector<BYTE>{0, 0}));
  EXPECT_EQ(sim.Lee(PID, 0x12FFE, 2), (std::vector<BYTE>{0, 0}));
  EXPECT_EQ(sim.GetContadores().nLotesEscritura, 1);
  EXPECT_EQ(sim.GetContadores().nEscrituras, 0);

  // The handle outlives the process, and a batch sent through it must clear bOk, not leave the old
  // true in place.
  sim.Desaparece(PID);
  SolicitudEscritura t{0x10010, &v, 4, true};
  h->EscribeVarios(&t, 1);
  EXPECT_FALSE(t.bOk);
}

// A vanished process turns every operation on an open handle into a failure, while the handle
// itself stays a valid object that still has to be released.
TEST_F(SimuladoTest, ProcesoQueDesapareceFallaEnTodo) {
  auto h = sim.OpenProcess(PROCESS_ALL_ACCESS, 0, PID);
  ASSERT_TRUE(h);
  EXPECT_EQ(sim.GetHandlesAbiertos(), 1);
  sim.Desaparece(PID);
  BYTE b[4] = {};
  MEMORY_BASIC_INFORMATION info;
  DWORD dw;
  EXPECT_EQ(h->VirtualQueryEx(0x10000, &info), 0u);
  EXPECT_FALSE(h->ReadProcessMemory(0x10000, b, 4));
  EXPECT_FALSE(h->WriteProcessMemory(0x10000, b, 4));
  EXPECT_FALSE(h->VirtualProtectEx(0x10000, 0x1000, PAGE_READWRITE, &dw));
  SolicitudLectura s{0x10000, b, 4, true};
  h->LeeVarios(&s, 1);
  EXPECT_FALSE(s.bOk);
  EXPECT_FALSE(sim.OpenProcess(PROCESS_ALL_ACCESS, 0, PID));
  std::vector<EntradaProceso> lista;
  // An empty list is a successful snapshot, unlike the failed one that FallaInstantanea brings
  // about, which returns false.
  EXPECT_TRUE(sim.CreaInstantanea(lista));
  EXPECT_TRUE(lista.empty());
  // The refused open above added nothing to the count, so releasing this one handle brings it from
  // 1 to 0.
  h.reset();
  EXPECT_EQ(sim.GetHandlesAbiertos(), 0);
}

// A process that denies access is still listed in the snapshot; only opening it fails. The list
// shows 7 before 0x1234 although 7 was added later.
TEST_F(SimuladoTest, InstantaneaYAperturas) {
  sim.AnadeProceso(7, "OTRO");
  sim.DeniegaAcceso(7);
  std::vector<EntradaProceso> lista;
  ASSERT_TRUE(sim.CreaInstantanea(lista));
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].th32ProcessID, 7u);
  EXPECT_EQ(lista[0].strNombre, "OTRO");
  EXPECT_EQ(lista[1].th32ProcessID, PID);
  EXPECT_FALSE(sim.OpenProcess(PROCESS_ALL_ACCESS, 0, 7));
  EXPECT_FALSE(sim.OpenProcess(PROCESS_ALL_ACCESS, 0, 99));
  EXPECT_TRUE(sim.OpenProcess(0x430, 0, PID));
  EXPECT_EQ(sim.GetUltimoAcceso(), 0x430u);
  // The two refused opens count along with the successful one.
  EXPECT_EQ(sim.GetContadores().nAperturas, 3);
  sim.FallaInstantanea();
  EXPECT_FALSE(sim.CreaInstantanea(lista));
}

}  // namespace

namespace {

// A target with memory below, across and above 4 GiB, seen in each view: the 32-bit view
// is the one of a target with nothing above 4 GiB (regions clipped there, reads and writes
// stopping there); the 64-bit view has every region whole. The 28-byte query is the 32-bit
// view's in both.
TEST(Simulado, LasDosVistas) {
  CServiciosSimulados sim;
  sim.AnadeProceso(PID, "JUEGO");
  sim.AnadeRegion(PID, 0x10000, 0x1000);
  sim.AnadeRegion(PID, 0xFFFFF000, 0x2000);  // across 4 GiB
  sim.AnadeRegion(PID, 0x500000000, 0x1000, MEM_COMMIT, PAGE_READONLY);
  sim.AnadeRegion(PID, 0x600000000, 0x1000, MEM_COMMIT, PAGE_READWRITE, MEM_DISPOSITIVO);
  // The region across 4 GiB shows the difference between the views: the 32-bit one sees
  // 0x100000000 - 0xFFFFF000 = 0x1000 bytes of it, the 64-bit one all 0x2000. Free gaps have type
  // 0, and the last gap ends at FIN_VISTA64.
  struct Consulta {
    QWORD qwDireccion;
    bool b64;
    std::size_t nResultado;  // 0: past the view
    QWORD qwBase, qwTamano;
    DWORD dwEstado, dwTipo;
  } consultas[] = {
      {0x10000, false, 48, 0x10000, 0x1000, MEM_COMMIT, MEM_PRIVATE},
      {0x10000, true, 48, 0x10000, 0x1000, MEM_COMMIT, MEM_PRIVATE},
      {0xFFFFFFFF, false, 48, 0xFFFFF000, 0x1000, MEM_COMMIT, MEM_PRIVATE},
      {0xFFFFFFFF, true, 48, 0xFFFFF000, 0x2000, MEM_COMMIT, MEM_PRIVATE},
      {0x100000000, false, 0, 0, 0, 0, 0},
      {0x100000800, true, 48, 0xFFFFF000, 0x2000, MEM_COMMIT, MEM_PRIVATE},
      {0x100001000, true, 48, 0x100001000, 0x500000000 - 0x100001000, MEM_FREE, 0},
      {0x600000FFF, true, 48, 0x600000000, 0x1000, MEM_COMMIT, MEM_DISPOSITIVO},
      {0x600001000, true, 48, 0x600001000, FIN_VISTA64 - 0x600001000, MEM_FREE, 0},
      {FIN_VISTA64, true, 0, 0, 0, 0, 0},
      {~QWORD{0}, true, 0, 0, 0, 0, 0},
  };
  for (const auto& c : consultas) {
    SCOPED_TRACE(testing::Message() << std::hex << c.qwDireccion << (c.b64 ? " 64" : " 32"));
    sim.SetVista(PID, c.b64 ? Vista::Bits64 : Vista::Bits32);
    auto h = sim.OpenProcess(PROCESS_ALL_ACCESS, 0, PID);
    EXPECT_EQ(h->GetVista(), c.b64 ? Vista::Bits64 : Vista::Bits32);
    MEMORY_BASIC_INFORMATION64 info{};
    ASSERT_EQ(h->VirtualQueryEx64(c.qwDireccion, &info), c.nResultado);
    // A query past the end of the view returns 0, so there are no fields to compare.
    if (c.nResultado == 0) continue;
    EXPECT_EQ(info.BaseAddress, c.qwBase);
    EXPECT_EQ(info.RegionSize, c.qwTamano);
    EXPECT_EQ(info.State, c.dwEstado);
    EXPECT_EQ(info.Type, c.dwTipo);
    MEMORY_BASIC_INFORMATION info32{};
    // The 28-byte query takes a 32-bit address, so it is tried only below FIN_VISTA, where the
    // cast loses nothing.
    if (c.qwDireccion < FIN_VISTA) {
      ASSERT_EQ(h->VirtualQueryEx(static_cast<DWORD>(c.qwDireccion), &info32), 28u);
      EXPECT_EQ(info32.BaseAddress, std::min<QWORD>(c.qwBase, 0xFFFFFFFF));
    }
  }

  const BYTE cuatro[4] = {1, 2, 3, 4};
  // An access may end exactly at the view's limit: 0xFFFFFFFC + 4 = 0x100000000 passes in the
  // 32-bit view, while 0xFFFFFFFE + 4 goes two bytes beyond and fails there.
  struct Acceso {
    QWORD qwDireccion;
    std::size_t nBytes;
    bool bOk32, bOk64;
  } accesos[] = {
      {0xFFFFFFFC, 4, true, true},     // the last bytes of the 32-bit view
      {0xFFFFFFFE, 4, false, true},    // across 4 GiB
      {0x100000000, 4, false, true},   // above
      {0x500000000, 4, false, true},   // read-only (writes land too)
      {0x600000000, 4, false, true},   // device memory is memory to the simulation
      {0x500001000, 4, false, false},  // a gap
      {FIN_VISTA64 - 2, 4, false, false},
  };
  for (const auto& a : accesos) {
    SCOPED_TRACE(testing::Message() << std::hex << a.qwDireccion);
    for (bool b64 : {false, true}) {
      sim.SetVista(PID, b64 ? Vista::Bits64 : Vista::Bits32);
      auto h = sim.OpenProcess(PROCESS_ALL_ACCESS, 0, PID);
      BYTE buf[8] = {};
      EXPECT_EQ(h->WriteProcessMemory(a.qwDireccion, cuatro, a.nBytes), b64 ? a.bOk64 : a.bOk32);
      EXPECT_EQ(h->ReadProcessMemory(a.qwDireccion, buf, a.nBytes), b64 ? a.bOk64 : a.bOk32);
      SolicitudLectura s{a.qwDireccion, buf, a.nBytes, false};
      h->LeeVarios(&s, 1);
      EXPECT_EQ(s.bOk, b64 ? a.bOk64 : a.bOk32);
      DWORD dwAntigua = 0;
      // The protection call agrees with reads and writes except in one case: in the 32-bit view it
      // succeeds at 0xFFFFFFFE, although a 4-byte access from there fails.
      EXPECT_EQ(h->VirtualProtectEx(a.qwDireccion, 4, PAGE_READWRITE, &dwAntigua),
                (b64 ? a.bOk64 : a.bOk32) || (!b64 && a.qwDireccion == 0xFFFFFFFE));
    }
  }
  // A handle keeps the view it was opened with.
  sim.SetVista(PID, Vista::Bits32);
  auto h = sim.OpenProcess(PROCESS_ALL_ACCESS, 0, PID);
  sim.SetVista(PID, Vista::Bits64);
  BYTE b;
  EXPECT_EQ(h->GetVista(), Vista::Bits32);
  EXPECT_FALSE(h->ReadProcessMemory(0x100000000, &b, 1));
  // This region would end 0x1000 bytes past the end of the 64-bit view, so adding it throws.
  EXPECT_THROW(sim.AnadeRegion(PID, FIN_VISTA64 - 0x1000, 0x2000), std::invalid_argument);
}

}  // namespace
