#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/forma_direccion.h"

namespace {

TEST(FormaDireccion, TextoDeDirecciones) {
  EXPECT_EQ(TextoDireccion(0), "00000000");
  EXPECT_EQ(TextoDireccion(0x45A3F0), "0045A3F0");
  EXPECT_EQ(TextoDireccion(0xFFFFFFFF), "FFFFFFFF");
  EXPECT_EQ(TextoDireccion(0x100000000ull), "100000000");
  EXPECT_EQ(TextoDireccion(0x55F840E35928ull), "55F840E35928");
  EXPECT_EQ(TextoDireccion(~0ull), "FFFFFFFFFFFFFFFF");
}

TEST(FormaDireccion, LeeYEscribeCadaForma) {
  struct Caso {
    const char* texto;
    FormaDireccion forma;
    const char* mostrado;  // null: as typed
  };
  const Caso casos[] = {
      {"0045A3F0", {"", 0x45A3F0, {}}, nullptr},
      {"45a3f0", {"", 0x45A3F0, {}}, "0045A3F0"},
      {"7F0012341234", {"", 0x7F0012341234ull, {}}, nullptr},
      {"ninvaders+8928", {"ninvaders", 0x8928, {}}, nullptr},
      {"game.exe+1A2B8", {"game.exe", 0x1A2B8, {}}, nullptr},
      {" game.exe + 1a2b8 ", {"game.exe", 0x1A2B8, {}}, "game.exe+1A2B8"},
      {"libstdc++.so.6+1A0", {"libstdc++.so.6", 0x1A0, {}}, nullptr},
      {"Steam Game.exe#2+10", {ClaveModulo("Steam Game.exe", 2), 0x10, {}}, nullptr},
      {"[[game.exe+1A2B8]+10]+24", {"game.exe", 0x1A2B8, {0x10, 0x24}}, nullptr},
      {"[0045A3F0]-8", {"", 0x45A3F0, {-8}}, nullptr},
      {"[ [ 500000000 ] + 0 ] + 4", {"", 0x500000000ull, {0, 4}}, "[[500000000]]+4"},
      {"[game.exe+0]", {"game.exe", 0, {0}}, nullptr},
      {"[1]-8000000000000000", {"", 1, {INT64_MIN}}, "[00000001]-8000000000000000"},
      {"[1]+7FFFFFFFFFFFFFFF", {"", 1, {INT64_MAX}}, "[00000001]+7FFFFFFFFFFFFFFF"},
  };
  for (const Caso& c : casos) {
    const auto forma = LeeForma(c.texto);
    ASSERT_TRUE(forma.has_value()) << c.texto;
    EXPECT_EQ(*forma, c.forma) << c.texto;
    const std::string strMostrado = TextoDeForma(*forma);
    EXPECT_EQ(strMostrado, c.mostrado ? c.mostrado : c.texto);
    EXPECT_EQ(LeeForma(strMostrado), forma) << strMostrado;
  }
}

// Every name a file may have (any byte but '/' and NUL, up to 255 of them), alone or as a
// later module of its name, is written so that it reads back as the same module, with no
// tab (the import's field ends there) and as valid UTF-8 (the window's text).
TEST(FormaDireccion, CualquierNombreDeArchivoVaYVuelve) {
  const std::string strLargo(255, 'n');
  const struct {
    std::string nombre;
    const char* texto;  // null: as the name stands
  } casos[] = {
      {"Game [GOG].exe", "Game \\x5BGOG\\x5D.exe"},
      {"br]ack[et", "br\\x5Dack\\x5Bet"},
      {"tab\there", "tab\\x09here"},
      {"trail ", "trail\\x20"},
      {" lead", "\\x20lead"},
      {"  both  ", "\\x20 both \\x20"},
      {"my+game", nullptr},
      {"a+", nullptr},
      {"+", nullptr},
      {"x#2", "x\\x232"},
      {"x#02", nullptr},
      {"x#1", nullptr},
      {"x#", nullptr},
      {"#2", "\\x232"},
      {"x#2#3", "x#2\\x233"},
      {"back\\slash", "back\\x5Cslash"},
      {"caf\xC3\xA9.exe", nullptr},
      {"caf\xE9.exe", "caf\\xE9.exe"},
      {"cut\xC3", "cut\\xC3"},
      {"new\nline\x7F", "new\\x0Aline\\x7F"},
      {"ABCDEF", nullptr},
      {"a/b", nullptr},  // typed: no file has it, but it reads as it was typed
      {strLargo, nullptr},
  };
  for (const auto& c : casos) {
    for (unsigned nNumero : {1u, 2u, 60003u}) {
      const std::string strClave = ClaveModulo(c.nombre, nNumero);
      SCOPED_TRACE(c.nombre + " " + std::to_string(nNumero));
      for (const FormaDireccion& forma :
           {FormaDireccion{strClave, 0x10, {}}, FormaDireccion{strClave, 0, {-8, 0x24}}}) {
        const std::string strTexto = TextoDeForma(forma);
        const std::string strNombre = c.texto ? c.texto : c.nombre;
        const std::string strModulo =
            nNumero > 1 ? strNombre + "#" + std::to_string(nNumero) : strNombre;
        EXPECT_EQ(TextoDeModulo(strClave), strModulo);
        EXPECT_NE(strTexto.find(strModulo + "+"), std::string::npos) << strTexto;
        EXPECT_EQ(strTexto.find('\t'), std::string::npos);
        const auto leida = LeeForma(strTexto);
        ASSERT_TRUE(leida.has_value()) << strTexto;
        EXPECT_EQ(*leida, forma) << strTexto;
        // As typed with blanks around it.
        EXPECT_EQ(LeeForma(" " + strTexto + " "), forma);
      }
    }
  }
  // A later module's number and an escaped '#' are different modules; a name past 255
  // bytes, or one holding a NUL, is no module's.
  EXPECT_NE(LeeForma("x#2+0")->strModulo, LeeForma("x\\x232+0")->strModulo);
  EXPECT_EQ(LeeForma("x#2+0")->strModulo, ClaveModulo("x", 2));
  EXPECT_EQ(LeeForma("x\\x232+0")->strModulo, "x#2");
  EXPECT_EQ(LeeForma("a\\b+0")->strModulo, "a\\b");  // a backslash of an old table
  EXPECT_FALSE(LeeForma(std::string(256, 'n') + "+0"));
  EXPECT_FALSE(LeeForma("a\\x00b+0"));
  EXPECT_FALSE(LeeForma("a]b+0"));
}

TEST(FormaDireccion, RechazaLoQueNoEsUnaForma) {
  const char* const textos[] = {
      "",
      "   ",
      "xyz",
      "game.exe",
      "game.exe+",
      "+10",
      "game.exe+10g",
      "0x1000",
      "12345678901234567",
      "[game.exe+10",
      "game.exe+10]",
      "[[1]+2",
      "[1]+2]",
      "[1]+",
      "[1]+8000000000000000",
      "[1]*4",
      "[1] 4",
      "ga]me+1",
      "[]",
      "[1]+-2",
      "[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]",  // 17 levels
  };
  for (const char* t : textos) EXPECT_FALSE(LeeForma(t).has_value()) << t;
  EXPECT_TRUE(LeeForma("[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]").has_value());  // 16 levels
  EXPECT_FALSE(LeeForma(std::string(256, 'a') + "+1").has_value());
  EXPECT_TRUE(LeeForma(std::string(255, 'a') + "+1").has_value());
}

// A module name as written, to its key: the forms refuse raw brackets, the .CT tables
// (no characters of their own) take them; both refuse what names no file.
TEST(FormaDireccion, ClaveDeTexto) {
  using namespace std::string_literals;
  struct Caso {
    const char* pszTexto;
    const char* pszProhibidos;
    std::optional<std::string> clave;
  } casos[] = {
      {"game.exe", "[]", "game.exe"},
      {"game.exe#2", "[]", "game.exe\0"s + "2"},
      {"game.exe#1", "[]", "game.exe#1"},  // no later module is number 1
      {"#2", "[]", "#2"},
      {"a\\x5Bb\\x5D.dll", "[]", "a[b].dll"},
      {"a[b].dll", "[]", std::nullopt},
      {"a[b].dll", "", "a[b].dll"},
      {"a\\x00b", "", std::nullopt},
      {"a\tb", "", std::nullopt},
      {"", "", std::nullopt},
      {"\\x41", "", "A"},
      {"\\x4", "", "\\x4"},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(ClaveDeTexto(c.pszTexto, c.pszProhibidos), c.clave)
        << c.pszTexto << " " << c.pszProhibidos;
  EXPECT_TRUE(ClaveDeTexto(std::string(kMaxNombreModulo, 'a'), ""));
  EXPECT_FALSE(ClaveDeTexto(std::string(kMaxNombreModulo + 1, 'a'), ""));
}

}  // namespace
