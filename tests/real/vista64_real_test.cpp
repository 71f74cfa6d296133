// The practice target seen whole: its values above 4 GiB, across 4 GiB, in its own data
// and in its heap, read and written at 64-bit addresses; its mappings, its Automatic
// regions and its view.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "practica.h"
#include "process/mapas.h"
#include "process/memoria64.h"
#include "process/vista.h"

namespace {

// Bytes of the target through /proc/PID/mem; empty when they cannot all be read.
std::vector<BYTE> LeeMem(DWORD dwPid, std::uint64_t qwDireccion, std::size_t nBytes) {
  const std::string ruta = "/proc/" + std::to_string(dwPid) + "/mem";
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<BYTE> bytes(nBytes);
  const ssize_t n =
      fd < 0 ? -1 : ::pread(fd, bytes.data(), nBytes, static_cast<off_t>(qwDireccion));
  if (fd >= 0) ::close(fd);
  if (n != static_cast<ssize_t>(nBytes)) bytes.clear();
  return bytes;
}

std::size_t Tamano(char cTipo) {
  return cTipo == '1' ? 1 : cTipo == '2' ? 2 : cTipo == '4' || cTipo == 'f' ? 4 : 8;
}

// The mapping that holds an address, or null.
const Mapeo* MapeoDe(const std::vector<Mapeo>& mapeos, std::uint64_t qw) {
  for (const Mapeo& m : mapeos)
    if (m.qwInicio <= qw && qw < m.qwFin) return &m;
  return nullptr;
}

TEST(Practica64, EjecutableIndependienteDePosicion) {
  std::vector<BYTE> cabecera(18);
  cabecera.resize(LeePrincipioDeArchivo(ZELMORIN_PRACTICE, cabecera.data(), cabecera.size()));
  ASSERT_EQ(cabecera.size(), 18u);
  EXPECT_EQ(ClaseElf(cabecera), 64);
  EXPECT_EQ(cabecera[16] | cabecera[17] << 8, 3) << "e_type is not ET_DYN";
  CPractica practica;
  EXPECT_EQ(practica.NombreModulo(), std::filesystem::path(ZELMORIN_PRACTICE).filename().string());
  EXPECT_GE(practica.BaseModulo(), 0x100000000u);
}

// get, set and raw of every new value agree with the bytes read from the target's memory;
// the static pointer leads to the heap value.
TEST(Practica64, ValoresNuevosEnLaMemoriaDelDestino) {
  CPractica practica({"--high", "--straddle"});
  struct Caso {
    const char* pszNombre;
    char cTipo;
    bool bInvertida, bSoloLectura;
    const char* pszInicial;
    const char* pszNuevo;
    std::vector<BYTE> nuevos;  // as they lie in memory after the set
  } casos[] = {
      {"h4", '4', false, false, "987654321", "5", {5, 0, 0, 0}},
      {"h8",
       '8',
       false,
       false,
       "1234567890123456789",
       "-2",
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"hd", 'd', false, false, "6.125", "0.5", {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
      {"hrev", '4', true, false, "40000", "258", {0, 0, 1, 2}},
      {"hro", '4', false, true, "1432778632", "9", {9, 0, 0, 0}},
      {"heap", '4', false, false, "1357924680", "258", {2, 1, 0, 0}},
      {"estatico", '4', false, false, "24681357", "7", {7, 0, 0, 0}},
      {"cruce", '4', false, false, "123123123", "16909060", {4, 3, 2, 1}},
  };
  const bool bCruce = practica.TieneRegion("straddle");
  if (!bCruce) ADD_FAILURE() << "0xFFFFF000 was taken: the straddling value is not checked";
  for (const auto& c : casos) {
    SCOPED_TRACE(c.pszNombre);
    if (!bCruce && std::string(c.pszNombre) == "cruce") continue;
    const CPractica::Variable& v = practica.Var(c.pszNombre);
    EXPECT_EQ(v.cTipo, c.cTipo);
    EXPECT_EQ(v.bInvertida, c.bInvertida);
    EXPECT_EQ(v.bSoloLectura, c.bSoloLectura);
    EXPECT_EQ(practica.Get(c.pszNombre), c.pszInicial);
    EXPECT_EQ(LeeMem(practica.Pid(), v.qwDireccion, Tamano(v.cTipo)), practica.Raw(c.pszNombre));
    EXPECT_EQ(practica.Set(c.pszNombre, c.pszNuevo), c.pszNuevo);
    EXPECT_EQ(LeeMem(practica.Pid(), v.qwDireccion, Tamano(v.cTipo)), c.nuevos);
    EXPECT_EQ(practica.Raw(c.pszNombre), c.nuevos);
  }
  const std::uint64_t qwAlto = practica.GetRegion("high").qwBase;
  EXPECT_GE(qwAlto, 0x500000000u);
  EXPECT_EQ(practica.Var("h4").qwDireccion, qwAlto + 0x10);
  EXPECT_EQ(practica.Var("h4").dwDireccion, 0u);  // does not fit 32 bits
  if (bCruce) EXPECT_EQ(practica.Var("cruce").qwDireccion, 0xFFFFFFFEu);

  const CPractica::Puntero& p = practica.GetPuntero("heap");
  EXPECT_NE(p.qwDesplazamiento, 0u);
  const std::vector<BYTE> bytes = LeeMem(practica.Pid(), p.qwDireccion, 8);
  ASSERT_EQ(bytes.size(), 8u);
  std::uint64_t qwApuntada = 0;
  std::memcpy(&qwApuntada, bytes.data(), 8);
  EXPECT_EQ(qwApuntada + p.qwDesplazamiento, practica.Var("heap").qwDireccion);
}

// Where the new values lie: the high pages and the straddling mapping as the target made
// them, the static ones in the executable's image, the heap value in the heap; Automatic
// takes what can be written and leaves the rest.
TEST(Practica64, MapeosYRegionesAutomaticas) {
  CPractica practica({"--high", "--straddle"});
  std::vector<Mapeo> mapeos;
  ASSERT_TRUE(LeeMapeos(practica.Pid(), mapeos));
  ASSERT_TRUE(std::is_sorted(mapeos.begin(), mapeos.end(), [](const Mapeo& a, const Mapeo& b) {
    return a.qwInicio < b.qwInicio;
  }));
  struct Caso {
    const char* pszRegion;
    std::uint64_t qwTamano;
    bool bLectura, bEscritura, bAutomatica;
  } casos[] = {
      {"high", 0x1000, true, true, true},
      {"highro", 0x1000, true, false, false},
      {"highnone", 0x1000, false, false, false},
      {"straddle", 0x2000, true, true, true},
  };
  const std::vector<Mapeo> automaticas = RegionesAutomaticas64(mapeos);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.pszRegion);
    if (!practica.TieneRegion(c.pszRegion)) {
      ADD_FAILURE() << "not mapped";
      continue;
    }
    const std::uint64_t qwBase = practica.GetRegion(c.pszRegion).qwBase;
    const Mapeo* m = MapeoDe(mapeos, qwBase);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->qwInicio, qwBase);
    EXPECT_EQ(m->qwFin, qwBase + c.qwTamano);  // not clipped at 4 GiB
    EXPECT_EQ(m->bLectura, c.bLectura);
    EXPECT_EQ(m->bEscritura, c.bEscritura);
    EXPECT_EQ(MapeoDe(automaticas, qwBase) != nullptr, c.bAutomatica);
  }
  for (const Mapeo& m : automaticas) {
    EXPECT_TRUE(m.bLectura && m.bEscritura) << std::hex << m.qwInicio;
    EXPECT_FALSE(EsPaginaDelNucleo(m)) << m.strRuta;
  }

  // The module: the lowest mapping of the executable's file.
  const std::string strModulo = practica.NombreModulo();
  std::uint64_t qwBase = ~std::uint64_t{0}, qwFinImagen = 0;
  for (std::size_t i = 0; i < mapeos.size(); ++i) {
    if (mapeos[i].NombreDeArchivo() != strModulo) continue;
    qwBase = std::min(qwBase, mapeos[i].qwInicio);
    qwFinImagen = mapeos[i].qwFin;
    // The rest of its zero-initialised data, right behind its last mapping.
    if (i + 1 < mapeos.size() && mapeos[i + 1].qwInicio == qwFinImagen &&
        mapeos[i + 1].strRuta.empty())
      qwFinImagen = mapeos[i + 1].qwFin;
  }
  EXPECT_EQ(practica.BaseModulo(), qwBase);
  const Mapeo* pEstatico = MapeoDe(mapeos, practica.Var("estatico").qwDireccion);
  ASSERT_NE(pEstatico, nullptr);
  EXPECT_EQ(pEstatico->NombreDeArchivo(), strModulo);
  EXPECT_TRUE(pEstatico->bEscritura);
  const std::uint64_t qwPuntero = practica.GetPuntero("heap").qwDireccion;
  EXPECT_TRUE(qwBase <= qwPuntero && qwPuntero + 8 <= qwFinImagen) << std::hex << qwPuntero;
  const Mapeo* pMonton = MapeoDe(mapeos, practica.Var("heap").qwDireccion);
  ASSERT_NE(pMonton, nullptr);
  EXPECT_EQ(pMonton->strRuta, "[heap]");
  for (std::uint64_t qw :
       {practica.Var("estatico").qwDireccion, qwPuntero, practica.Var("heap").qwDireccion})
    EXPECT_NE(MapeoDe(automaticas, qw), nullptr) << std::hex << qw;
}

// The 64-bit helpers under the process services, on the values above and across 4 GiB.
TEST(Practica64, LecturasYEscriturasDe64Bits) {
  CPractica practica({"--high", "--straddle"});
  const pid_t pid = static_cast<pid_t>(practica.Pid());
  const std::uint64_t qwAlto = practica.GetRegion("high").qwBase;
  const std::uint64_t qwRo = practica.GetRegion("highro").qwBase;
  const std::uint64_t qwNada = practica.GetRegion("highnone").qwBase;
  const std::uint64_t qwCruce =
      practica.Var(practica.TieneRegion("straddle") ? "cruce" : "h4").qwDireccion;
  const std::uint64_t qwLejos = std::uint64_t{1} << 63;

  BYTE b[8] = {};
  ASSERT_TRUE(LeeMemoria64(pid, practica.Var("h8").qwDireccion, b, 8));
  EXPECT_EQ(std::vector<BYTE>(b, b + 8), practica.Raw("h8"));
  ASSERT_TRUE(LeeMemoria64(pid, qwCruce, b, 4));
  EXPECT_EQ(std::vector<BYTE>(b, b + 4), LeeMem(practica.Pid(), qwCruce, 4));
  EXPECT_TRUE(LeeMemoria64(pid, qwLejos, b, 0));

  const std::string ruta = "/proc/" + std::to_string(pid) + "/mem";
  const int fd = ::open(ruta.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const BYTE cuatro[4] = {0x15, 0xCD, 0x5B, 0x07};  // 123456789
  EXPECT_TRUE(EscribeMemoria64(fd, practica.Var("h4").qwDireccion, cuatro, 4));
  EXPECT_EQ(practica.Get("h4"), "123456789");
  EXPECT_TRUE(EscribeMemoria64(fd, practica.Var("hro").qwDireccion, cuatro, 4));  // read-only
  EXPECT_EQ(practica.Get("hro"), "123456789");
  EXPECT_FALSE(EscribeMemoria64(fd, qwLejos, cuatro, 4));
  EXPECT_FALSE(EscribeMemoria64(fd, ~std::uint64_t{0} - 1, cuatro, 4));
  ::close(fd);

  // One batch: each piece as alone.
  struct Caso {
    const char* pszCaso;
    std::uint64_t qwDireccion;
    std::size_t nBytes;
    bool bOk;
  } casos[] = {
      {"rw", qwAlto + 0x10, 4, true},
      {"no access", qwNada, 4, false},
      {"rw into read-only", qwRo - 2, 4, true},
      {"read-only into no access", qwNada - 2, 4, false},
      {"across 4 GiB", qwCruce, 4, true},
      {"empty", qwNada, 0, true},
      {"kernel half", qwLejos, 4, false},
      {"wraps", ~std::uint64_t{0} - 1, 4, false},
      {"double", practica.Var("hd").qwDireccion, 8, true},
  };
  std::vector<Trozo64> lote;
  std::vector<BYTE> destino(8 * std::size(casos));
  for (std::size_t i = 0; i < std::size(casos); ++i)
    lote.push_back({casos[i].qwDireccion, &destino[8 * i], casos[i].nBytes, !casos[i].bOk});
  CLotes64 lotes;
  lotes.Lee(pid, lote.data(), lote.size());
  for (std::size_t i = 0; i < std::size(casos); ++i) {
    const auto& c = casos[i];
    SCOPED_TRACE(c.pszCaso);
    EXPECT_EQ(lote[i].bOk, c.bOk);
    BYTE solo[8];
    EXPECT_EQ(LeeMemoria64(pid, c.qwDireccion, solo, c.nBytes), c.bOk);
    if (c.bOk && c.nBytes) {
      EXPECT_EQ(std::memcmp(solo, &destino[8 * i], c.nBytes), 0);
    }
  }

  // A batch of writes: process_vm_writev does not write into read-only pages.
  BYTE h4[4] = {1, 0, 0, 0}, ro[4] = {2, 0, 0, 0}, rev[4] = {0, 0, 0, 3};
  Trozo64 escrituras[] = {
      {practica.Var("h4").qwDireccion, h4, 4, false},
      {practica.Var("hro").qwDireccion, ro, 4, true},
      {qwNada, h4, 4, true},
      {practica.Var("hrev").qwDireccion, rev, 4, false},
  };
  lotes.Escribe(pid, escrituras, std::size(escrituras));
  EXPECT_TRUE(escrituras[0].bOk);
  EXPECT_FALSE(escrituras[1].bOk);
  EXPECT_FALSE(escrituras[2].bOk);
  EXPECT_TRUE(escrituras[3].bOk);
  EXPECT_EQ(practica.Get("h4"), "1");
  EXPECT_EQ(practica.Get("hro"), "123456789");
  EXPECT_EQ(practica.Get("hrev"), "3");
}

TEST(Practica64, VistaDelDestino) {
  CPractica practica({"--high", "--straddle"});
  const DecisionVista d = VistaDeProceso(practica.Pid());
  EXPECT_EQ(d.eVista, Vista::Bits64);
  EXPECT_EQ(d.eMotivo, MotivoVista::Otro);
  EXPECT_EQ(VistaDeProceso(0).eVista, Vista::Bits64);
}

// A 64-bit process named like Wine's loader with a Windows program's header mapped from a
// file that is then deleted: the header is read from the process's memory.
TEST(Practica64, VistaDeUnProcesoDeWine) {
  const std::filesystem::path practica = ZELMORIN_PRACTICE;
  std::string plantilla = (practica.parent_path() / "zm-wine-XXXXXX").string();
  ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
  const std::filesystem::path carpeta = plantilla;
  const std::filesystem::path cargador = carpeta / "wine64-preloader";
  std::filesystem::copy_file(practica, cargador);
  std::filesystem::permissions(cargador, std::filesystem::perms::owner_all);
  struct Caso {
    WORD wMaquina;
    Vista eVista;
    MotivoVista eMotivo;
  } casos[] = {{0x14C, Vista::Bits32, MotivoVista::Wine32},
               {0x8664, Vista::Bits64, MotivoVista::Otro}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.wMaquina);
    std::vector<BYTE> pagina(0x1000);
    pagina[0] = 'M';
    pagina[1] = 'Z';
    pagina[0x3C] = 0x80;
    pagina[0x80] = 'P';
    pagina[0x81] = 'E';
    pagina[0x84] = static_cast<BYTE>(c.wMaquina);
    pagina[0x85] = static_cast<BYTE>(c.wMaquina >> 8);
    const std::filesystem::path programa = carpeta / "game.exe";
    std::ofstream(programa, std::ios::binary)
        .write(reinterpret_cast<const char*>(pagina.data()),
               static_cast<std::streamsize>(pagina.size()));
    CPractica wine(cargador.string(), {"--image", programa.string()});
    std::filesystem::remove(programa);
    const DecisionVista d = VistaDeProceso(wine.Pid());
    EXPECT_EQ(d.eVista, c.eVista);
    EXPECT_EQ(d.eMotivo, c.eMotivo);
  }
  std::filesystem::remove_all(carpeta);
}

}  // namespace
