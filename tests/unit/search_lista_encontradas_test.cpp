// The found list's items: the address, and beside it the form relative to the module whose
// image holds it.
#include <gtest/gtest.h>

#include <string>

#include "process/mapas.h"
#include "process/modulos.h"
#include "search/lista_encontradas.h"

namespace {

// A 32-bit Windows game under Wine, a native game, a library twice under one name, the heap.
constexpr char kMapas[] =
    "00400000-00401000 r--p 00000000 08:01 2002 /home/u/.wine/drive_c/Game/game.exe\n"
    "00401000-00420000 r-xp 00001000 08:01 2002 /home/u/.wine/drive_c/Game/game.exe\n"
    "00420000-00430000 rw-p 00000000 00:00 0 \n"
    "00430000-00431000 rw-p 00030000 08:01 2002 /home/u/.wine/drive_c/Game/game.exe\n"
    "55f840e2d000-55f840e2f000 r--p 00000000 08:01 1001 /usr/games/ninvaders\n"
    "55f840e35000-55f840e36000 rw-p 00007000 08:01 1001 /usr/games/ninvaders\n"
    "55f840e36000-55f840e38000 rw-p 00000000 00:00 0 \n"
    "55f841000000-55f841021000 rw-p 00000000 00:00 0 [heap]\n"
    "7f0000000000-7f0000001000 r--p 00000000 08:01 3003 /usr/lib/libfoo.so\n"
    "7f0000100000-7f0000101000 r--p 00000000 08:01 4004 /opt/other/libfoo.so\n";

TEST(ListaEncontradas, DireccionYSuFormaRelativa) {
  const std::vector<Modulo> modulos = ModulosDeMapeos(InterpretaMapeos(kMapas));
  const struct {
    QWORD qwDireccion;
    const char* pszTexto;
  } casos[] = {
      {0x3FFFFC, "003FFFFC"},
      {0x400000, "00400000  game.exe+0"},
      {0x401010, "00401010  game.exe+1010"},  // 8 digits, as a 32-bit target shows them
      {0x430FFF, "00430FFF  game.exe+30FFF"},
      {0x431000, "00431000"},
      {0x55F840E35928, "55F840E35928  ninvaders+8928"},
      {0x55F840E37FFF, "55F840E37FFF  ninvaders+AFFF"},  // its zeroed data
      {0x55F840E38000, "55F840E38000"},
      {0x55F841000010, "55F841000010"},  // the heap is no module
      {0x7F0000100010, "7F0000100010  libfoo.so#2+10"},
      {0xFFFFFFFFFFFFFFF0, "FFFFFFFFFFFFFFF0"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszTexto);
    const Modulo* pModulo = ModuloDeOrdenados(modulos, caso.qwDireccion);
    EXPECT_EQ(pModulo, ModuloDe(modulos, caso.qwDireccion));
    EXPECT_EQ(TextoEncontrada(caso.qwDireccion, pModulo), caso.pszTexto);
  }
  EXPECT_EQ(ModuloDeOrdenados({}, 0x400000), nullptr);
}

}  // namespace
