/*
 * Checks how a process is judged to need the 32-bit or the 64-bit view. Small builders make ELF
 * and PE headers byte by byte, and the three helpers that read the ELF class, the emulator's name
 * and the PE machine are tested alone first. DecideVista is then run on whole cases that combine
 * the executable's first bytes, its path, the process name and the text of a maps file. For those
 * cases the fixture writes real PE files to a temporary folder, and the maps lines must name these
 * same paths because the page reader opens them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process/vista.h"

namespace {

// The class byte follows the four magic bytes, at index 4: 1 is 32-bit and 2 is 64-bit.
std::vector<BYTE> Elf(BYTE cClase) { return {0x7F, 'E', 'L', 'F', cClase, 1, 1, 0, 0, 0, 0, 0}; }

// The first bytes of a PE image: the DOS header with the PE header's offset at 0x3C, the
// signature there and the machine behind it, as far as they fit.
std::vector<BYTE> Pe(WORD wMaquina, std::uint32_t dwDesplazamiento = 0x80,
                     std::size_t nTamano = 0x200) {
  // The buffer stands for the part of the image that was read. Pon drops bytes that fall outside
  // it, which is how cut headers are made: with offset 0xFFC and size 0x1000 the signature fits at
  // 0xFFC, but the machine at 0x1000 is lost.
  std::vector<BYTE> b(nTamano);
  const auto Pon = [&](std::uint64_t i, BYTE c) {
    if (i < b.size()) b[i] = c;
  };
  Pon(0, 'M');
  Pon(1, 'Z');
  for (int i = 0; i < 4; ++i) Pon(0x3C + i, static_cast<BYTE>(dwDesplazamiento >> (8 * i)));
  // The offset is widened before anything is added to it. With 0xFFFFFFFE, adding 4 in 32 bits
  // would wrap to 2 and put the machine inside the DOS header; in 64 bits it gives 0x100000002,
  // which Pon drops.
  const std::uint64_t qwPe = dwDesplazamiento;
  Pon(qwPe, 'P');
  Pon(qwPe + 1, 'E');
  Pon(qwPe + 4, static_cast<BYTE>(wMaquina));
  Pon(qwPe + 5, static_cast<BYTE>(wMaquina >> 8));
  return b;
}

// The result is 0 for anything without a usable class: an unknown class 3, a wrong magic, an empty
// buffer, or the magic alone with the class byte missing.
TEST(Vista, ClaseElf) {
  struct Caso {
    std::vector<BYTE> bytes;
    int nClase;
  } casos[] = {
      {Elf(1), 32},
      {Elf(2), 64},
      {Elf(3), 0},
      {{0x7F, 'E', 'L', 'F'}, 0},
      {{0x7F, 'E', 'L', 'G', 1}, 0},
      {{'#', '!', '/', 'b', 'i', 'n'}, 0},
      {{}, 0},
  };
  for (const auto& c : casos) EXPECT_EQ(ClaseElf(c.bytes), c.nClase) << c.bytes.size();
}

// The name has to be "qemu-", a 32-bit guest architecture and at most one "-static", with nothing
// before or after. Architectures match as a whole, so mips counts and mips64 does not, and a
// system emulator is refused even for i386.
TEST(Vista, EmuladoresDeInvitados32) {
  struct Caso {
    const char* pszNombre;
    bool b32;
  } casos[] = {
      {"qemu-i386", true},
      {"qemu-i386-static", true},
      {"qemu-arm", true},
      {"qemu-armeb-static", true},
      {"qemu-mips", true},
      {"qemu-mipsel", true},
      {"qemu-mipsn32", true},
      {"qemu-ppc", true},
      {"qemu-riscv32", true},
      {"qemu-sparc32plus", true},
      {"qemu-m68k", true},
      {"qemu-sh4eb", true},
      {"qemu-x86_64", false},
      {"qemu-x86_64-static", false},
      {"qemu-aarch64", false},
      {"qemu-mips64", false},
      {"qemu-mips64el", false},
      {"qemu-ppc64le", false},
      {"qemu-riscv64", false},
      {"qemu-sparc64", false},
      {"qemu-s390x", false},
      {"qemu-system-i386", false},
      {"qemu-i386-static2", false},
      {"qemu-i386-", false},
      {"qemu-", false},
      {"i386", false},
      {"xqemu-i386", false},
      {"qemu-i386-static-static", false},
  };
  for (const auto& c : casos) EXPECT_EQ(EsEmulador32(c.pszNombre), c.b32) << c.pszNombre;
}

// The machine is returned only if the signature and the machine field both lie within the bytes
// given; otherwise the result is 0. In the "DOS program" case the 0x40 bytes just hold the offset
// field at 0x3C-0x3F, but not the header at 0x80 that it points to.
TEST(Vista, MaquinaPe) {
  struct Caso {
    const char* pszCaso;
    std::vector<BYTE> bytes;
    WORD wMaquina;
  } casos[] = {
      {"i386", Pe(0x14C), 0x14C},
      {"x86-64", Pe(0x8664), 0x8664},
      {"header far in the page", Pe(0x14C, 0xF00, 0x1000), 0x14C},
      {"header past what was read", Pe(0x14C, 0x1000, 0x1000), 0},
      {"header cut short", Pe(0x14C, 0xFFC, 0x1000), 0},
      {"offset near 4 GiB", Pe(0x14C, 0xFFFFFFFE), 0},
      {"DOS program", Pe(0x14C, 0x80, 0x40), 0},
      {"too short", std::vector<BYTE>{'M', 'Z'}, 0},
      {"ELF", Elf(1), 0},
  };
  for (const auto& c : casos) EXPECT_EQ(MaquinaPe(c.bytes), c.wMaquina) << c.pszCaso;
  // A DOS program: "MZ" without a PE signature where 0x3C points.
  std::vector<BYTE> dos = Pe(0x14C);
  dos[0x80] = 'N';
  EXPECT_EQ(MaquinaPe(dos), 0);
}

// The PE headers of the cases lie in files of a temporary folder, read as the process's
// mapped files would be.
class VistaDecide : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable array. If it fails,
    // the fatal assertion leaves SetUp before Escribe could build paths in the root folder from an
    // empty m_strCarpeta.
    char plantilla[] = "/tmp/zm-vista-XXXXXX";
    ASSERT_NE(::mkdtemp(plantilla), nullptr);
    m_strCarpeta = plantilla;
    Escribe("game32.exe", Pe(0x14C));
    Escribe("GAME32.EXE", Pe(0x14C));
    Escribe("game64.exe", Pe(0x8664));
    Escribe("setup.exe", Pe(0x14C));
    Escribe("readme.exe", {'n', 'o', 't', ' ', 'P', 'E'});
    Escribe("kernel32.dll", Pe(0x14C));
    Escribe("averyverylonggame64.exe", Pe(0x8664));
  }
  void TearDown() override { std::filesystem::remove_all(m_strCarpeta); }

  void Escribe(const std::string& strNombre, const std::vector<BYTE>& bytes) {
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete when Escribe returns.
    std::ofstream(m_strCarpeta + "/" + strNombre, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // A maps line of a file of the folder ("" for anonymous memory).
  std::string Linea(const char* pszRango, const char* pszPermisos, const char* pszDesplazamiento,
                    const std::string& strArchivo) {
    // The fields follow the order of /proc/pid/maps: range, permissions, offset, device, inode and
    // path. Anonymous memory has inode 0 and no path.
    std::string linea = std::string(pszRango) + " " + pszPermisos + " " + pszDesplazamiento;
    if (strArchivo.empty()) return linea + " 00:00 0\n";
    return linea + " fe:00 42                       " + m_strCarpeta + "/" + strArchivo + "\n";
  }

  // Held without a trailing slash; Escribe and Linea both add it, so a maps line names exactly the
  // file that was written.
  std::string m_strCarpeta;
};

// The rows fix the order of the rules. A 32-bit ELF class decides first, even for an emulator or a
// Wine loader; then comes the emulator's name; then, for Wine loaders only, the PE machine of the
// mapped program. Whatever none of these settles gets the 64-bit view with the reason Otro.
TEST_F(VistaDecide, TablaDeCasos) {
  // The anonymous block at 0x7f0000000000 shows that memory far above 4 GiB does not make a Wine
  // process 64-bit when its program is a 32-bit one.
  const std::string wine32 = Linea("00400000-00401000", "r--s", "00000000", "game32.exe") +
                             Linea("00401000-00500000", "rwxp", "00000000", "") +
                             Linea("7b000000-7b001000", "r--s", "00000000", "kernel32.dll") +
                             Linea("7f0000000000-7f0000100000", "rw-p", "00000000", "");
  const std::string wine64 = Linea("140000000-140001000", "r--s", "00000000", "game64.exe") +
                             Linea("140001000-140100000", "rwxp", "00000000", "");
  // A 64-bit game that opened a 32-bit setup program as data: mapped lower, at offset 0.
  const std::string wine64ConDatos =
      Linea("00300000-00301000", "r--p", "00000000", "setup.exe") + wine64;
  const std::string nativo64 =
      Linea("00400000-00401000", "r--p", "00000000", "game64.exe") +  // not a Wine process
      Linea("00601000-00602000", "rw-p", "00001000", "") +
      Linea("7f0000000000-7f0040000000", "rw-p", "00000000", "");
  // Among the .exe files mapped at offset 0, the one that matches the process name wins, otherwise
  // the lowest. With wine64ConDatos, the name "game64.exe" picks the 64-bit program at
  // 0x140000000, while "start.exe" matches nothing and falls back to setup.exe at 0x300000, which
  // is 32-bit. A process name cut to 15 characters still matches: "averyverylongga" finds
  // averyverylonggame64.exe.
  struct Caso {
    const char* pszCaso;
    std::vector<BYTE> elf;
    const char* pszEjecutable;
    const char* pszNombre;
    std::string strMapas;
    Vista eVista;
    MotivoVista eMotivo;
  } casos[] = {
      {"i386 program", Elf(1), "/usr/games/game", "game", "", Vista::Bits32, MotivoVista::Elf32},
      {"x32 program", Elf(1), "/opt/x32/game", "game", "", Vista::Bits32, MotivoVista::Elf32},
      {"native PIE game", Elf(2), "/usr/games/ninvaders", "ninvaders",
       "55d0c0000000-55d0c0001000 rw-p 00000000 fe:00 9   /usr/games/ninvaders\n", Vista::Bits64,
       MotivoVista::Otro},
      {"non-PIE 64-bit game, data below 4 GiB, big allocations near 0x7F...", Elf(2),
       "/usr/games/game", "game", nativo64, Vista::Bits64, MotivoVista::Otro},
      {"DOSBox", Elf(2), "/usr/bin/dosbox", "dosbox", nativo64, Vista::Bits64, MotivoVista::Otro},
      {"qemu-i386 with an i386 game", Elf(2), "/usr/bin/qemu-i386", "game", "", Vista::Bits32,
       MotivoVista::Emulador32},
      {"qemu-arm-static", Elf(2), "/usr/bin/qemu-arm-static", "game", "", Vista::Bits32,
       MotivoVista::Emulador32},
      {"qemu-x86_64", Elf(2), "/usr/bin/qemu-x86_64", "game", "", Vista::Bits64, MotivoVista::Otro},
      {"qemu-system-i386 (a whole machine)", Elf(2), "/usr/bin/qemu-system-i386", "qemu", "",
       Vista::Bits64, MotivoVista::Otro},
      {"qemu-i386 built as a 32-bit program", Elf(1), "/usr/bin/qemu-i386", "game", "",
       Vista::Bits32, MotivoVista::Elf32},
      {"32-bit Wine (an i386 loader)", Elf(1), "/usr/lib/wine/wine", "game32.exe", wine32,
       Vista::Bits32, MotivoVista::Elf32},
      {"Wine hosting a 32-bit program", Elf(2), "/usr/lib/wine/wine64-preloader", "game32.exe",
       wine32, Vista::Bits32, MotivoVista::Wine32},
      {"Proton's loader", Elf(2), "/steam/proton/files/bin/wine-preloader", "game32.exe", wine32,
       Vista::Bits32, MotivoVista::Wine32},
      {"Wine, program name not the process name", Elf(2), "/usr/bin/wine", "other", wine32,
       Vista::Bits32, MotivoVista::Wine32},
      {"Wine, upper-case name", Elf(2), "/usr/bin/wine", "GAME32.EXE",
       Linea("00400000-00401000", "r--s", "00000000", "GAME32.EXE"), Vista::Bits32,
       MotivoVista::Wine32},
      {"Wine hosting a 64-bit program", Elf(2), "/usr/bin/wine64", "game64.exe", wine64,
       Vista::Bits64, MotivoVista::Otro},
      {"Wine, 64-bit program named by the process, 32-bit one mapped lower", Elf(2),
       "/usr/bin/wine64", "game64.exe", wine64ConDatos, Vista::Bits64, MotivoVista::Otro},
      {"Wine, process name cut to 15 characters", Elf(2), "/usr/bin/wine64", "averyverylongga",
       Linea("00300000-00301000", "r--p", "00000000", "setup.exe") +
           Linea("140000000-140001000", "r--s", "00000000", "averyverylonggame64.exe"),
       Vista::Bits64, MotivoVista::Otro},
      {"Wine, no program named by the process: the lowest", Elf(2), "/usr/bin/wine64", "start.exe",
       wine64ConDatos, Vista::Bits32, MotivoVista::Wine32},
      {"Wine, the .exe only at another offset", Elf(2), "/usr/bin/wine", "game32.exe",
       Linea("00401000-00402000", "r-xp", "00001000", "game32.exe"), Vista::Bits64,
       MotivoVista::Otro},
      {"Wine, a .exe that is no PE image", Elf(2), "/usr/bin/wine", "readme.exe",
       Linea("00400000-00401000", "r--p", "00000000", "readme.exe"), Vista::Bits64,
       MotivoVista::Otro},
      {"Wine, a 32-bit DLL but no program", Elf(2), "/usr/bin/wine", "x",
       Linea("7b000000-7b001000", "r--s", "00000000", "kernel32.dll"), Vista::Bits64,
       MotivoVista::Otro},
      {"Wine, the program's file gone", Elf(2), "/usr/bin/wine", "gone.exe",
       Linea("00400000-00401000", "r--s", "00000000", "gone.exe"), Vista::Bits64,
       MotivoVista::Otro},
      {"not Wine, a 32-bit .exe mapped", Elf(2), "/usr/bin/filemanager", "game32.exe", wine32,
       Vista::Bits64, MotivoVista::Otro},
      {"executable unreadable", {}, "", "game", wine32, Vista::Bits64, MotivoVista::Otro},
  };
  // The header comes from the mapped file itself, found by its path. SetUp never writes gone.exe,
  // so in that case there is no header to read and the 64-bit view remains.
  const LectorPagina lector = [](const Mapeo& m, BYTE* p, std::size_t n) {
    return LeePrincipioDeArchivo(m.strRuta, p, n);
  };
  for (const auto& c : casos) {
    DatosVista datos;
    datos.cabeceraElf = c.elf;
    datos.strEjecutable = c.pszEjecutable;
    datos.strNombre = c.pszNombre;
    datos.mapeos = InterpretaMapeos(c.strMapas);
    const DecisionVista d = DecideVista(datos, lector);
    EXPECT_EQ(d.eVista, c.eVista) << c.pszCaso;
    // The view alone would not show which rule decided: a 32-bit build of qemu-i386 gets Bits32
    // from its ELF class and from its name alike, and only the reason tells that the class came
    // first.
    EXPECT_EQ(d.eMotivo, c.eMotivo) << c.pszCaso;
  }
}

}  // namespace
