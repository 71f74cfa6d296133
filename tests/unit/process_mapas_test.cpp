/*
 * Feeds text in the form of /proc/<pid>/maps to InterpretaMapeos and checks the mappings it
 * returns, then checks which of them RegionesAutomaticas64 picks. The input is literal text, so no
 * running process is needed and addresses anywhere in 64 bits can be tried. Results are compared
 * by position, which makes the order of the lines part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process/mapas.h"

namespace {

// Every field of each kind of line the kernel writes, at addresses of the whole 64-bit
// space; malformed lines are passed over.
TEST(InterpretaMapeos, CamposDeCadaClaseDeLinea) {
  // The malformed lines each break one thing: no permissions, an end below the start, a letter
  // other than p or s, no inode, a blank for the dash, a 0x prefix, a character stuck to the
  // inode, and addresses wider than 64 bits. The empty line is passed over too.
  const char* pszMapas =
      "00400000-00401000 r--p 00000000 fe:00 247134                     /usr/games/game\n"
      "fffff000-100001000 rw-p 00000000 00:00 0 \n"
      "500000000-500001000 ---p 00000000 00:00 0\n"
      "55d0c0000000-55d0c0002000 rw-p 0000a000 fe:00 77    /home/a b/My Game (x86)/run me\n"
      "55d0c1000000-55d0c1021000 rw-p 00000000 00:00 0                          [heap]\n"
      "7f0000000000-7f0000001000 rw-s 00000000 00:01 2050   /dev/zero (deleted)\n"
      "7f0000001000-7f0000002000 r-xp 00123000 103:0a 99  /usr/lib/libgame.so (deleted)\n"
      "7f0000002000-7f0000003000 rw-p 00000000 00:00 0    [anon:game heap]\n"
      "7f0000003000-7f0000004000 rw-s 00000000 00:01 7    /memfd:ram (deleted)\n"
      "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0                          [stack]\n"
      "7ffd00100000-7ffd00104000 r--p 00000000 00:00 0                          [vvar]\n"
      "7ffd00104000-7ffd00106000 r-xp 00000000 00:00 0                          [vdso]\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n"
      // Not the form of a line:
      "00018000-00019000 garbage line\n"
      "00020000-00010000 rw-p 00000000 00:00 0\n"
      "00030000-00031000 rw-q 00000000 00:00 0\n"
      "00040000-00041000 rw-p 00000000 00:00\n"
      "00050000 00051000 rw-p 00000000 00:00 0\n"
      "0x60000-0x61000 rw-p 00000000 00:00 0\n"
      "00070000-00071000 rw-p 00000000 00:00 0x\n"
      "1ffffffffffffffff-1ffffffffffffffff0 rw-p 00000000 00:00 0\n"
      "\n";
  struct Esperado {
    std::uint64_t qwInicio, qwFin;
    const char* pszPermisos;
    // Read as hexadecimal without a prefix: 0000a000 is 0xa000.
    std::uint64_t qwDesplazamiento;
    // Device numbers are hexadecimal too, so 103:0a gives 0x103 and 0xa.
    DWORD dwMayor, dwMenor;
    // Unlike the other numbers of the line, the inode is decimal: 247134 stays 247134.
    std::uint64_t qwInodo;
    // The rest of the line after the padding, with its inner blanks, as in "/home/a b/My Game
    // (x86)/run me". A final " (deleted)" is cut from a file's path and kept as bBorrado.
    const char* pszRuta;
    bool bBorrado;
    // What follows the last slash, so "/memfd:ram" gives "memfd:ram". Mappings without a path and
    // names in brackets give an empty string.
    const char* pszArchivo;
  } esperados[] = {
      {0x400000, 0x401000, "r--p", 0, 0xfe, 0, 247134, "/usr/games/game", false, "game"},
      {0xFFFFF000, 0x100001000, "rw-p", 0, 0, 0, 0, "", false, ""},
      {0x500000000, 0x500001000, "---p", 0, 0, 0, 0, "", false, ""},
      {0x55d0c0000000, 0x55d0c0002000, "rw-p", 0xa000, 0xfe, 0, 77,
       "/home/a b/My Game (x86)/run me", false, "run me"},
      {0x55d0c1000000, 0x55d0c1021000, "rw-p", 0, 0, 0, 0, "[heap]", false, ""},
      {0x7f0000000000, 0x7f0000001000, "rw-s", 0, 0, 1, 2050, "/dev/zero", true, "zero"},
      {0x7f0000001000, 0x7f0000002000, "r-xp", 0x123000, 0x103, 0xa, 99, "/usr/lib/libgame.so",
       true, "libgame.so"},
      {0x7f0000002000, 0x7f0000003000, "rw-p", 0, 0, 0, 0, "[anon:game heap]", false, ""},
      {0x7f0000003000, 0x7f0000004000, "rw-s", 0, 0, 1, 7, "/memfd:ram", true, "memfd:ram"},
      {0x7ffd00000000, 0x7ffd00021000, "rw-p", 0, 0, 0, 0, "[stack]", false, ""},
      {0x7ffd00100000, 0x7ffd00104000, "r--p", 0, 0, 0, 0, "[vvar]", false, ""},
      {0x7ffd00104000, 0x7ffd00106000, "r-xp", 0, 0, 0, 0, "[vdso]", false, ""},
      {0xffffffffff600000, 0xffffffffff601000, "--xp", 0, 0, 0, 0, "[vsyscall]", false, ""},
  };
  const std::vector<Mapeo> mapeos = InterpretaMapeos(pszMapas);
  // Has to stop the test: the loop uses the same index for both lists and would run past the end
  // of esperados if a malformed line got in.
  ASSERT_EQ(mapeos.size(), std::size(esperados));
  for (std::size_t i = 0; i < mapeos.size(); ++i) {
    const Mapeo& m = mapeos[i];
    const Esperado& e = esperados[i];
    SCOPED_TRACE(e.pszRuta);
    EXPECT_EQ(m.qwInicio, e.qwInicio);
    EXPECT_EQ(m.qwFin, e.qwFin);
    // Puts the four flags back into the kernel's notation, so that one comparison covers them all.
    // The last place is s or p, never a dash.
    const std::string permisos = {m.bLectura ? 'r' : '-', m.bEscritura ? 'w' : '-',
                                  m.bEjecucion ? 'x' : '-', m.bCompartido ? 's' : 'p'};
    EXPECT_EQ(permisos, e.pszPermisos);
    EXPECT_EQ(m.qwDesplazamiento, e.qwDesplazamiento);
    EXPECT_EQ(m.dwMayor, e.dwMayor);
    EXPECT_EQ(m.dwMenor, e.dwMenor);
    EXPECT_EQ(m.qwInodo, e.qwInodo);
    EXPECT_EQ(m.strRuta, e.pszRuta);
    EXPECT_EQ(m.bBorrado, e.bBorrado);
    EXPECT_EQ(m.NombreDeArchivo(), e.pszArchivo);
  }
}

TEST(InterpretaMapeos, TextoSinFinDeLineaNiLineas) {
  EXPECT_TRUE(InterpretaMapeos("").empty());
  EXPECT_TRUE(InterpretaMapeos("\n\n").empty());
  // The last line counts even without a newline at its end.
  const auto mapeos = InterpretaMapeos("10000-11000 rw-p 00000000 00:00 0    /x (deleted)");
  ASSERT_EQ(mapeos.size(), 1u);
  EXPECT_EQ(mapeos[0].strRuta, "/x");
  EXPECT_TRUE(mapeos[0].bBorrado);
  // A name in brackets is not a file, even when it ends like a deleted one.
  const auto nombre = InterpretaMapeos("10000-11000 rw-p 00000000 00:00 0 [anon:a (deleted)]");
  ASSERT_EQ(nombre.size(), 1u);
  // The suffix stays part of the name here, since only a file's path loses it.
  EXPECT_EQ(nombre[0].strRuta, "[anon:a (deleted)]");
  EXPECT_FALSE(nombre[0].bBorrado);
}

// Automatic in the 64-bit view: readable and writable mappings at any address; not
// read-only, inaccessible, write-only, kernel pages or device memory.
TEST(RegionesAutomaticas64, SoloMemoriaEscribibleDelPrograma) {
  // Permissions alone do not decide. The vvar and vsyscall lines carry rw-p here and are still
  // left out, as are the rw-s mappings of /dev/dri and /dev/snd. Shared memory under /dev/zero,
  // /dev/shm and memfd is taken although it is shared, and so is a private writable mapping of the
  // game's own file.
  const char* pszMapas =
      "00400000-00401000 r--p 00000000 fe:00 5   /usr/games/game\n"                 // no
      "00401000-00402000 r-xp 00001000 fe:00 5   /usr/games/game\n"                 // no
      "00402000-00403000 rw-p 00002000 fe:00 5   /usr/games/game\n"                 // yes
      "00403000-00404000 rw-p 00000000 00:00 0\n"                                   // yes
      "fffff000-100001000 rw-p 00000000 00:00 0\n"                                  // yes
      "500000000-500001000 ---p 00000000 00:00 0\n"                                 // no
      "500001000-500002000 -w-p 00000000 00:00 0\n"                                 // no
      "500002000-500003000 rwxp 00000000 00:00 0\n"                                 // yes
      "55d0c1000000-55d0c1021000 rw-p 00000000 00:00 0   [heap]\n"                  // yes
      "7f0000000000-7f0000001000 rw-s 00000000 00:01 2050   /dev/zero (deleted)\n"  // yes
      "7f0000001000-7f0000002000 rw-s 00000000 00:01 9   /dev/shm/emu-ram\n"        // yes
      "7f0000002000-7f0000003000 rw-s 00000000 00:05 9   /dev/dri/renderD128\n"     // no
      "7f0000003000-7f0000004000 rw-s 10000000 00:05 9   /dev/snd/pcmC0D0p\n"       // no
      "7f0000004000-7f0000005000 rw-s 00000000 00:01 7   /memfd:ram (deleted)\n"    // yes
      "7f0000005000-7f0000006000 r--s 00000000 fe:00 3   /usr/share/game.dat\n"     // no
      "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0   [stack]\n"                 // yes
      "7ffd00100000-7ffd00104000 rw-p 00000000 00:00 0   [vvar]\n"                  // no
      "7ffd00104000-7ffd00105000 rw-p 00000000 00:00 0   [vvar_vclock]\n"           // no
      "ffffffffff600000-ffffffffff601000 rw-p 00000000 00:00 0   [vsyscall]\n";     // no
  // The start is enough to identify a mapping, as no two lines of the text share one.
  std::vector<std::uint64_t> inicios;
  for (const Mapeo& m : RegionesAutomaticas64(InterpretaMapeos(pszMapas)))
    inicios.push_back(m.qwInicio);
  // Same order as the text. 0x402000 and 0x403000 touch each other but remain two regions, so
  // neighbours are not joined.
  const std::vector<std::uint64_t> esperados = {
      0x402000,       0x403000,       0xFFFFF000,     0x500002000,    0x55d0c1000000,
      0x7f0000000000, 0x7f0000001000, 0x7f0000004000, 0x7ffd00000000,
  };
  EXPECT_EQ(inicios, esperados);
}

}  // namespace
