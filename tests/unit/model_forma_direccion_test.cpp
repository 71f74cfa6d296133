#include <gtest/gtest.h>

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
      {"Steam Game.exe#2+10", {"Steam Game.exe#2", 0x10, {}}, nullptr},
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

}  // namespace
