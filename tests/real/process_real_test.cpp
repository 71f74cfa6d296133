#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "model/direccion.h"
#include "practica.h"
#include "process/services.h"
#include "process/services_linux.h"

namespace {

class PracticaTest : public ::testing::Test {
 protected:
  std::unique_ptr<CProceso> Abre() {
    return ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, practica.Pid());
  }
  CDireccion Registro(const std::string& nombre) {
    const auto& v = practica.Var(nombre);
    return CDireccion(v.dwDireccion, v.cTipo, nombre, v.bInvertida);
  }
  CPractica practica;
};

TEST_F(PracticaTest, ApareceEnLaInstantaneaConSuNombre) {
  std::vector<EntradaProceso> procesos;
  ASSERT_TRUE(ServiciosLinux().CreaInstantanea(procesos));
  auto it = std::find_if(procesos.begin(), procesos.end(), [&](const EntradaProceso& e) {
    return e.th32ProcessID == practica.Pid();
  });
  ASSERT_NE(it, procesos.end());
  EXPECT_EQ(it->strNombre, "zmpracti");
  EXPECT_TRUE(std::is_sorted(procesos.begin(), procesos.end(), [](const auto& a, const auto& b) {
    return a.th32ProcessID < b.th32ProcessID;
  }));
}

TEST_F(PracticaTest, ConsultaVeLasProtecciones) {
  struct Caso {
    const char* pszRegion;
    DWORD dwProteccion;
  } casos[] = {{"rw", PAGE_READWRITE}, {"ro", PAGE_READONLY}, {"none", PAGE_NOACCESS}};
  auto proceso = Abre();
  ASSERT_TRUE(proceso);
  for (const auto& c : casos) {
    const auto& r = practica.GetRegion(c.pszRegion);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(proceso->VirtualQueryEx(r.dwBase + 0x10, &info), sizeof info);
    EXPECT_EQ(info.BaseAddress, r.dwBase) << c.pszRegion;
    EXPECT_EQ(info.RegionSize, r.dwTamano) << c.pszRegion;
    EXPECT_EQ(info.State, MEM_COMMIT) << c.pszRegion;
    EXPECT_EQ(info.Protect, c.dwProteccion) << c.pszRegion;
  }
  // Nothing is mapped right below the values: a free gap that ends where they begin.
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(proceso->VirtualQueryEx(practica.GetRegion("rw").dwBase - 1, &info), sizeof info);
  EXPECT_EQ(info.State, MEM_FREE);
  EXPECT_EQ(info.BaseAddress + info.RegionSize, practica.GetRegion("rw").dwBase);
  // The whole view is covered: walking region by region reaches 4 GiB exactly.
  std::uint64_t qw = 0;
  int nRegiones = 0;
  while (qw < 0x100000000ull && proceso->VirtualQueryEx(static_cast<DWORD>(qw), &info)) {
    ASSERT_EQ(info.BaseAddress, qw);
    ASSERT_GT(info.RegionSize, 0u);
    qw += info.RegionSize;
    ++nRegiones;
  }
  EXPECT_EQ(qw, 0x100000000ull);
  EXPECT_GE(nRegiones, 4);
}

TEST_F(PracticaTest, LeeCadaTipo) {
  struct Caso {
    const char* pszNombre;
    const char* pszTexto;
  } casos[] = {{"b1", "200"}, {"i2", "-1234"}, {"i4", "123456789"}, {"i8", "-1234567890123"},
               {"f", "1.5"},  {"d", "-2.25"},  {"rev", "300"},      {"ro", "287454020"}};
  for (const auto& c : casos)
    EXPECT_EQ(Registro(c.pszNombre).GetValorTexto(practica.Pid()), c.pszTexto) << c.pszNombre;
}

TEST_F(PracticaTest, EscribeCadaTipo) {
  struct Caso {
    const char* pszNombre;
    const char* pszTexto;
    double dEnDestino;
  } casos[] = {{"b1", "300", 44},        {"i2", "-2", -2},
               {"i4", "-70000", -70000}, {"i8", "1099511627776", 1099511627776.0},
               {"f", "0.25", 0.25},      {"d", "1e100", 1e100},
               {"rev", "70000", 70000},  {"ro", "5", 5}};
  for (const auto& c : casos) {
    EXPECT_TRUE(Registro(c.pszNombre).SetValorTexto(practica.Pid(), c.pszTexto, 0)) << c.pszNombre;
    EXPECT_EQ(std::stod(practica.Get(c.pszNombre)), c.dEnDestino) << c.pszNombre;
  }
  // The reversed value lies most significant byte first; the read-only page stays so.
  EXPECT_EQ(practica.Raw("rev"), (std::vector<BYTE>{0x00, 0x01, 0x11, 0x70}));
  auto proceso = Abre();
  MEMORY_BASIC_INFORMATION info;
  proceso->VirtualQueryEx(practica.Var("ro").dwDireccion, &info);
  EXPECT_EQ(info.Protect, PAGE_READONLY);
}

TEST_F(PracticaTest, EscrituraInvertidaNoTocaLosBytesDelLlamador) {
  CDireccion rev = Registro("rev");
  BYTE valor[4] = {0x2C, 0x01, 0x00, 0x00};  // 300
  EXPECT_TRUE(rev.EscribeValor(practica.Pid(), valor));
  EXPECT_EQ(practica.Raw("rev"), (std::vector<BYTE>{0x00, 0x00, 0x01, 0x2C}));
  EXPECT_EQ(std::vector<BYTE>(valor, valor + 4), (std::vector<BYTE>{0x2C, 0x01, 0x00, 0x00}));
}

TEST_F(PracticaTest, MemoriaSinAccesoNoSeLee) {
  const DWORD dwNada = practica.GetRegion("none").dwBase;
  const DWORD dwHueco = practica.GetRegion("rw").dwBase - 0x100;
  for (DWORD dw : {dwNada, dwHueco, practica.GetRegion("ro").dwBase + 0xFFE}) {
    CDireccion r(dw, '4', "", 0);
    BYTE b[16];
    EXPECT_FALSE(r.LeeValor(practica.Pid(), b)) << std::hex << dw;
    EXPECT_EQ(r.GetValorTexto(practica.Pid()), "") << std::hex << dw;
  }
}

// Many requests, more than one system call can take, with failures scattered among them:
// the batch must give each request what a read of its own gives.
TEST_F(PracticaTest, LeeVariosIgualQueLecturasSueltas) {
  const DWORD rw = practica.GetRegion("rw").dwBase;
  const DWORD ro = practica.GetRegion("ro").dwBase;
  const DWORD nada = practica.GetRegion("none").dwBase;
  struct Modelo {
    DWORD dwDireccion;
    std::size_t nBytes;
  } modelos[] = {
      {rw + 0x30, 4},  {nada + 8, 4},  {rw + 0xFFE, 4},  // across rw and ro: readable
      {ro + 0xFFE, 4},                                   // runs into the no-access page
      {rw - 0x10, 8},  {ro + 0x10, 4}, {0xFFFFFFFE, 4}, {rw + 0x40, 8},
      {rw + 0x10, 0},  {nada, 1},      {rw + 0x20, 2},  {rw - 4, 8},  // gap into rw
  };
  constexpr std::size_t nTotal = 3001;
  std::vector<SolicitudLectura> lote(nTotal), sueltas(nTotal);
  std::vector<BYTE> bufLote(nTotal * 8, 0xEE), bufSueltas(nTotal * 8, 0xEE);
  for (std::size_t i = 0; i < nTotal; ++i) {
    const auto& m = modelos[(i * 7) % std::size(modelos)];
    lote[i] = {m.dwDireccion, &bufLote[i * 8], m.nBytes, true};
    sueltas[i] = {m.dwDireccion, &bufSueltas[i * 8], m.nBytes, false};
  }
  auto proceso = Abre();
  ASSERT_TRUE(proceso);
  proceso->LeeVarios(lote.data(), nTotal);
  std::size_t nBuenas = 0;
  for (std::size_t i = 0; i < nTotal; ++i) {
    auto& s = sueltas[i];
    s.bOk = proceso->ReadProcessMemory(s.dwDireccion, s.pDestino, s.nBytes);
    ASSERT_EQ(lote[i].bOk, s.bOk) << i << " " << std::hex << s.dwDireccion;
    if (s.bOk) {
      ++nBuenas;
      ASSERT_EQ(std::memcmp(lote[i].pDestino, s.pDestino, s.nBytes), 0) << i;
    }
  }
  EXPECT_GT(nBuenas, nTotal / 3);
  EXPECT_LT(nBuenas, nTotal);
}

// Many writes, more than one system call can take, into read-write, read-only, no-access
// and unmapped memory: the batch must give each request what a write of its own gives, and
// reach the read-only page as a single write does.
TEST_F(PracticaTest, EscribeVariosIgualQueEscriturasSueltas) {
  const DWORD rw = practica.GetRegion("rw").dwBase;
  const DWORD ro = practica.GetRegion("ro").dwBase;
  const DWORD nada = practica.GetRegion("none").dwBase;
  const DWORD dwSoloLectura = practica.Var("ro").dwDireccion;
  struct Modelo {
    DWORD dwDireccion;
    std::size_t nBytes;
  } modelos[] = {
      {rw + 0x200, 4}, {dwSoloLectura, 4}, {nada + 8, 4},   {rw + 0xFFE, 4},  // across rw and ro
      {rw - 0x100, 4}, {ro + 0x300, 8},    {rw + 0x210, 0}, {0xFFFFFFFE, 4}, {rw - 4, 8},
  };
  constexpr std::size_t nTotal = 3001;
  std::vector<BYTE> patrones(std::size(modelos) * 8);
  for (std::size_t i = 0; i < patrones.size(); ++i) patrones[i] = static_cast<BYTE>(0x40 + i);
  std::vector<SolicitudEscritura> lote(nTotal);
  for (std::size_t i = 0; i < nTotal; ++i) {
    const std::size_t m = (i * 5) % std::size(modelos);
    lote[i] = {modelos[m].dwDireccion, &patrones[m * 8], modelos[m].nBytes, i % 2 == 0};
  }
  auto proceso = Abre();
  ASSERT_TRUE(proceso);
  proceso->EscribeVarios(lote.data(), nTotal);
  std::size_t nBuenas = 0;
  for (std::size_t i = 0; i < nTotal; ++i) {
    const auto& s = lote[i];
    ASSERT_EQ(s.bOk, proceso->WriteProcessMemory(s.dwDireccion, s.pOrigen, s.nBytes))
        << i << " " << std::hex << s.dwDireccion;
    if (!s.bOk) continue;
    ++nBuenas;
    BYTE leidos[8];
    if (proceso->ReadProcessMemory(s.dwDireccion, leidos, s.nBytes))
      ASSERT_EQ(std::memcmp(leidos, s.pOrigen, s.nBytes), 0) << i;
  }
  EXPECT_GT(nBuenas, nTotal / 3);
  EXPECT_LT(nBuenas, nTotal);
  EXPECT_EQ(practica.Raw("ro"), std::vector<BYTE>(&patrones[8], &patrones[12]));
  MEMORY_BASIC_INFORMATION info;
  proceso->VirtualQueryEx(dwSoloLectura, &info);
  EXPECT_EQ(info.Protect, PAGE_READONLY);
}

TEST_F(PracticaTest, DestinoQueTerminaNoDaValores) {
  CDireccion i4 = Registro("i4");
  ASSERT_EQ(i4.GetValorTexto(practica.Pid()), "123456789");
  auto proceso = Abre();
  ASSERT_TRUE(proceso);

  practica.Mata();  // ended, not yet reaped
  EXPECT_FALSE(Abre());
  EXPECT_EQ(i4.GetValorTexto(practica.Pid()), "");
  practica.Termina();  // reaped: the identifier is gone
  EXPECT_FALSE(Abre());
  BYTE b[16] = {};
  EXPECT_FALSE(i4.LeeValor(practica.Pid(), b));
  EXPECT_EQ(i4.GetValorTexto(practica.Pid()), "");
  EXPECT_FALSE(i4.SetValorTexto(practica.Pid(), "5", 0));
  EXPECT_FALSE(i4.EscribeValor(practica.Pid(), b));

  // A handle opened before the end fails every call.
  MEMORY_BASIC_INFORMATION info;
  DWORD dw;
  EXPECT_FALSE(proceso->ReadProcessMemory(i4.GetDireccion(), b, 4));
  EXPECT_FALSE(proceso->WriteProcessMemory(i4.GetDireccion(), b, 4));
  EXPECT_EQ(proceso->VirtualQueryEx(i4.GetDireccion(), &info), 0u);
  EXPECT_FALSE(proceso->VirtualProtectEx(i4.GetDireccion(), 0x1000, PAGE_READWRITE, &dw));
  SolicitudLectura s{i4.GetDireccion(), b, 4, true};
  proceso->LeeVarios(&s, 1);
  EXPECT_FALSE(s.bOk);
  SolicitudEscritura e{i4.GetDireccion(), b, 4, true};
  proceso->EscribeVarios(&e, 1);
  EXPECT_FALSE(e.bOk);
}

// A remembered identity that the process under the number no longer has: the number was
// taken over by another process. Nothing opens until the user chooses again.
// Forgets a remembered identity when the test ends, so no later test inherits it.
struct Olvida {
  DWORD dwProceso;
  ~Olvida() { ServiciosLinux().OlvidaProceso(dwProceso); }
};

TEST_F(PracticaTest, OtroProcesoConElMismoNumeroNiSeLeeNiSeEscribe) {
  const DWORD dwPid = practica.Pid();
  const Olvida olvida{dwPid};
  CDireccion i4 = Registro("i4");
  ASSERT_TRUE(ServiciosLinux().RecuerdaProceso(dwPid));
  const std::uint64_t qwInicio = ServiciosLinux().InicioRecordado(dwPid);
  EXPECT_NE(qwInicio, 0u);
  EXPECT_EQ(qwInicio, InicioDeProceso(dwPid));
  EXPECT_EQ(i4.GetValorTexto(dwPid), "123456789");

  ServiciosLinux().RecuerdaInicio(dwPid, qwInicio + 1);
  EXPECT_FALSE(Abre());
  EXPECT_EQ(i4.GetValorTexto(dwPid), "");
  EXPECT_FALSE(i4.SetValorTexto(dwPid, "5", 0));
  EXPECT_EQ(practica.Get("i4"), "123456789");

  ASSERT_TRUE(ServiciosLinux().RecuerdaProceso(dwPid));  // chosen again
  EXPECT_EQ(i4.GetValorTexto(dwPid), "123456789");

  ServiciosLinux().RecuerdaInicio(dwPid, qwInicio + 1);
  ServiciosLinux().OlvidaProceso(dwPid);
  EXPECT_EQ(i4.GetValorTexto(dwPid), "123456789");
}

// Starts a practice target under the given number, as the kernel does when it hands a freed
// number out again. Null where that cannot be arranged (it takes root), or when other
// processes keep taking the number first.
std::unique_ptr<CPractica> PracticaConNumero(DWORD dwPid) {
  for (int nIntento = 0; nIntento < 100; ++nIntento) {
    {
      std::ofstream ultimo("/proc/sys/kernel/ns_last_pid");
      if (!(ultimo << dwPid - 1 << std::flush)) return nullptr;
    }
    auto practica = std::make_unique<CPractica>();
    if (practica->Pid() == dwPid) return practica;
  }
  return nullptr;
}

// The chosen process ends and a new one gets its number: neither the table's operations nor
// a handle opened before the end reach the new process.
TEST(ServiciosLinux, NumeroReutilizadoNoLlevaAOtroProceso) {
  auto primera = std::make_unique<CPractica>();
  const DWORD dwPid = primera->Pid();
  const Olvida olvida{dwPid};
  const auto& v = primera->Var("i4");
  CDireccion i4(v.dwDireccion, v.cTipo, "i4", v.bInvertida);
  ASSERT_TRUE(ServiciosLinux().RecuerdaProceso(dwPid));
  auto anterior = ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, dwPid);
  ASSERT_TRUE(anterior);
  primera->Termina();

  auto segunda = PracticaConNumero(dwPid);
  if (!segunda) GTEST_SKIP() << "cannot give a new process the number " << dwPid;
  EXPECT_EQ(i4.GetValorTexto(dwPid), "");
  EXPECT_FALSE(i4.SetValorTexto(dwPid, "5", 0));
  BYTE b[4] = {5, 0, 0, 0};
  EXPECT_FALSE(anterior->ReadProcessMemory(v.dwDireccion, b, 4));
  SolicitudLectura s{v.dwDireccion, b, 4, true};
  anterior->LeeVarios(&s, 1);
  EXPECT_FALSE(s.bOk);
  EXPECT_FALSE(anterior->WriteProcessMemory(v.dwDireccion, b, 4));
  EXPECT_EQ(segunda->Get("i4"), "123456789");

  // Chosen by the user, the new process is read and written as any other.
  ASSERT_TRUE(ServiciosLinux().RecuerdaProceso(dwPid));
  EXPECT_TRUE(i4.SetValorTexto(dwPid, "5", 0));
  EXPECT_EQ(segunda->Get("i4"), "5");
}

TEST(ServiciosLinux, NoAbreLoQueNoExiste) {
  EXPECT_FALSE(ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, 0));
  EXPECT_FALSE(ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, 0x7FFFFFF0));
  EXPECT_FALSE(ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, 0xFFFFFFFF));
}

}  // namespace
