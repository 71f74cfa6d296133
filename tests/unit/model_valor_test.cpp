/*
 * Checks the conversions between a value's raw bytes and its text, the byte reversal, and the
 * tables that tie type codes to sizes and labels. The two conversions run as parameterized tests:
 * each table row becomes one test, and the fixture body fills a buffer with 0xAA before the call
 * so that stray reads or writes show. Expected bytes are written lowest byte first, or made from a
 * float or double by BytesDe.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model/valor.h"

namespace {

// The overload is picked by the literal: 0.1 gives the 8 bytes of a double, 0.1f the 4 of a float.
// A missing suffix would therefore change the size of the expected value.
std::vector<BYTE> BytesDe(double v) {
  std::vector<BYTE> b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

std::vector<BYTE> BytesDe(float v) {
  std::vector<BYTE> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

struct CasoTexto {
  std::vector<BYTE> bytes;
  char cTipo;
  const char* szTexto;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of CasoTexto; without
// it a failing case would be shown as raw bytes.
void PrintTo(const CasoTexto& c, std::ostream* os) { *os << c.cTipo << " -> " << c.szTexto; }

class FormateaValorTest : public testing::TestWithParam<CasoTexto> {};

TEST_P(FormateaValorTest, MuestraElValor) {
  const CasoTexto& c = GetParam();
  BYTE buf[kTamanoBuffer];
  std::memset(buf, 0xAA, sizeof buf);  // bytes past the value must not matter
  std::memcpy(buf, c.bytes.data(), c.bytes.size());
  EXPECT_EQ(FormateaValor(buf, c.cTipo), c.szTexto);
}

// One byte reads as unsigned (0x80 is 128), while the wider integers are signed: 00 80 is 0x8000,
// shown as -32768. Reals show six significant digits, so 1234567 becomes 1.23457e+06. An unknown
// type gives empty text.
INSTANTIATE_TEST_SUITE_P(
    Tipos, FormateaValorTest,
    testing::Values(
        CasoTexto{{0x80}, '1', "128"}, CasoTexto{{0xFF}, '1', "255"},
        CasoTexto{{0x00, 0x80}, '2', "-32768"}, CasoTexto{{0xFF, 0x01}, '2', "511"},
        CasoTexto{{0xFF, 0xFF, 0xFF, 0xFF}, '4', "-1"},
        CasoTexto{{0x00, 0x00, 0x00, 0x80}, '4', "-2147483648"},
        CasoTexto{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, '8', "-1"},
        CasoTexto{{0, 0, 0, 0, 0, 0, 0, 0x80}, '8', "-9223372036854775808"},
        CasoTexto{{0x00, 0xE4, 0x0B, 0x54, 0x02, 0, 0, 0}, '8', "10000000000"},
        CasoTexto{BytesDe(0.1f), 'f', "0.1"}, CasoTexto{BytesDe(1234567.0f), 'f', "1.23457e+06"},
        CasoTexto{BytesDe(-2.5f), 'f', "-2.5"}, CasoTexto{BytesDe(1.5), 'd', "1.5"},
        CasoTexto{BytesDe(100000.0), 'd', "100000"}, CasoTexto{BytesDe(0.0001), 'd', "0.0001"},
        CasoTexto{BytesDe(0.00001), 'd', "1e-05"}, CasoTexto{BytesDe(1e300), 'd', "1e+300"},
        CasoTexto{BytesDe(HUGE_VAL), 'd', "inf"}, CasoTexto{{0x05}, 'x', ""},
        CasoTexto{{0x05}, '\0', ""}));

// For integer types nBase 0 means decimal and 1 hexadecimal, and other values are refused. Real
// types ignore it.
struct CasoEntrada {
  const char* szTexto;
  char cTipo;
  int nBase;
  bool bConvierte;
  std::vector<BYTE> bytes;  // the value's bytes when converted
};

void PrintTo(const CasoEntrada& c, std::ostream* os) {
  *os << '"' << c.szTexto << "\" " << c.cTipo << " base " << c.nBase;
}

class InterpretaValorTest : public testing::TestWithParam<CasoEntrada> {};

TEST_P(InterpretaValorTest, ConvierteOdejaElBuffer) {
  const CasoEntrada& c = GetParam();
  BYTE buf[kTamanoBuffer];
  std::memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(InterpretaValor(c.szTexto, c.cTipo, c.nBase, buf), c.bConvierte ? 1 : 0);
  // Starting from the same 0xAA fill checks two rules at once: a conversion writes only the bytes
  // of its type, and a failed one leaves the whole buffer as it was.
  std::vector<BYTE> esperado(kTamanoBuffer, 0xAA);
  if (c.bConvierte) std::copy(c.bytes.begin(), c.bytes.end(), esperado.begin());
  EXPECT_EQ(std::vector<BYTE>(buf, buf + kTamanoBuffer), esperado);
}

// All bits set is both -1 and the largest unsigned value, so "-1", "FFFFFFFF" and "4294967295"
// share this result.
const std::vector<BYTE> kMenosUno4 = {0xFF, 0xFF, 0xFF, 0xFF};
const std::vector<BYTE> kMenosUno8(8, 0xFF);

// Reading stops at the first character that is no digit, so "12abc" is 12 and "0x" is 0, but at
// least one digit is required. Values too large for the type keep their low bytes: 300 is 0x12C
// and leaves 2C, and 70000 is 0x11170 and leaves 70 11. A blank may come before the sign but not
// after it.
INSTANTIATE_TEST_SUITE_P(
    Enteros, InterpretaValorTest,
    testing::Values(
        CasoEntrada{"1ff", '2', 1, true, {0xFF, 0x01}},
        CasoEntrada{"0x10", '4', 1, true, {0x10, 0, 0, 0}},
        CasoEntrada{"0XaB", '1', 1, true, {0xAB}}, CasoEntrada{"0x", '4', 1, true, {0, 0, 0, 0}},
        CasoEntrada{"12abc", '4', 0, true, {12, 0, 0, 0}},
        CasoEntrada{" \t 7", '4', 0, true, {7, 0, 0, 0}},
        CasoEntrada{"-5", '2', 0, true, {0xFB, 0xFF}}, CasoEntrada{"+9", '1', 0, true, {9}},
        CasoEntrada{"300", '1', 0, true, {0x2C}}, CasoEntrada{"-1", '1', 0, true, {0xFF}},
        CasoEntrada{"70000", '2', 0, true, {0x70, 0x11}},
        CasoEntrada{"-1", '4', 1, true, kMenosUno4},
        CasoEntrada{"FFFFFFFF", '4', 1, true, kMenosUno4},
        CasoEntrada{"4294967295", '4', 0, true, kMenosUno4},
        CasoEntrada{"4294967296", '4', 0, true, {0, 0, 0, 0}},
        CasoEntrada{"1FFFFFFFF", '4', 1, true, kMenosUno4},
        CasoEntrada{"18446744073709551615", '8', 0, true, kMenosUno8},
        CasoEntrada{"ffffffffffffffff", '8', 1, true, kMenosUno8},
        CasoEntrada{"-9223372036854775808", '8', 0, true, {0, 0, 0, 0, 0, 0, 0, 0x80}},
        CasoEntrada{"10000000000", '8', 0, true, {0x00, 0xE4, 0x0B, 0x54, 0x02, 0, 0, 0}},
        CasoEntrada{"abc", '4', 0, false, {}}, CasoEntrada{"", '4', 0, false, {}},
        CasoEntrada{"   ", '1', 1, false, {}}, CasoEntrada{"-", '2', 0, false, {}},
        CasoEntrada{"- 5", '2', 0, false, {}}, CasoEntrada{"g1", '8', 1, false, {}},
        CasoEntrada{"12", '4', 2, false, {}}, CasoEntrada{"12", '8', -1, false, {}},
        CasoEntrada{"5", 'x', 0, false, {}}));

// The longest valid start of the text counts: "7e+x" is 7, because an exponent without digits is
// dropped. Too large a value becomes infinity, for a float already at -1e39, and too small a one
// becomes 0. The words "inf" and "nan" are refused, although an infinite value is shown as "inf".
// With base 1, "10" is still ten.
INSTANTIATE_TEST_SUITE_P(
    Reales, InterpretaValorTest,
    testing::Values(CasoEntrada{"1.5", 'f', 0, true, {0x00, 0x00, 0xC0, 0x3F}},
                    CasoEntrada{"1.5", 'f', 1, true, {0x00, 0x00, 0xC0, 0x3F}},
                    CasoEntrada{"1.5", 'd', 0, true, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
                    CasoEntrada{"1.5", 'd', 1, true, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
                    CasoEntrada{"1.5", 'd', 9, true, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
                    CasoEntrada{"10", 'f', 1, true, BytesDe(10.0f)},
                    CasoEntrada{"0.1", 'f', 0, true, BytesDe(0.1f)},
                    CasoEntrada{"  -.5x", 'd', 0, true, BytesDe(-0.5)},
                    CasoEntrada{"5.", 'd', 0, true, BytesDe(5.0)},
                    CasoEntrada{"2.5E-1;", 'd', 0, true, BytesDe(0.25)},
                    CasoEntrada{"+1e3", 'f', 0, true, BytesDe(1000.0f)},
                    CasoEntrada{"7e", 'd', 0, true, BytesDe(7.0)},
                    CasoEntrada{"7e+x", 'd', 0, true, BytesDe(7.0)},
                    CasoEntrada{"1e400", 'd', 0, true, BytesDe(HUGE_VAL)},
                    CasoEntrada{"-1e39", 'f', 0, true, BytesDe(-HUGE_VALF)},
                    CasoEntrada{"1e-400", 'd', 0, true, BytesDe(0.0)},
                    CasoEntrada{"0.00000000000000000000000000000000000000000000001", 'f', 0, true,
                                BytesDe(0.0f)},
                    CasoEntrada{".", 'd', 0, false, {}}, CasoEntrada{"e5", 'd', 0, false, {}},
                    CasoEntrada{"-", 'f', 0, false, {}}, CasoEntrada{"inf", 'd', 0, false, {}},
                    CasoEntrada{"nan", 'f', 0, false, {}}));

// An odd count leaves the middle byte in place, counts of 0 and 1 change nothing, and bytes past n
// stay: with n = 4, the 5 in 1 2 3 4 5 does not move.
TEST(InvierteBytes, InvierteSoloLosPrimerosN) {
  struct Caso {
    std::vector<BYTE> antes;
    int n;
    std::vector<BYTE> despues;
  };
  const Caso casos[] = {
      {{1, 2, 3, 4}, 4, {4, 3, 2, 1}},
      {{1, 2, 3}, 3, {3, 2, 1}},
      {{1, 2}, 1, {1, 2}},
      {{1, 2}, 0, {1, 2}},
      {{1, 2, 3, 4, 5}, 4, {4, 3, 2, 1, 5}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 8, {8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const Caso& c : casos) {
    std::vector<BYTE> v = c.antes;
    InvierteBytes(v.data(), c.n);
    EXPECT_EQ(v, c.despues) << "n=" << c.n;
  }
}

TEST(Tipos, SelectorYTamanosEnElMismoOrden) {
  // Sized by kNumTipos, so a type added to the tables needs its entry here too; an omitted one
  // would be expected to have size 0.
  const int tamanos[kNumTipos] = {1, 2, 4, 8, 4, 8};
  const char* textos[kNumTipos] = {"1 Byte",  "2 Bytes",       "4 Bytes",
                                   "8 Bytes", "float (Quake)", "double"};
  // Goes from index to code and back, then on to size and label, so a table in a different order
  // from the others fails here.
  for (int i = 0; i < kNumTipos; ++i) {
    const char c = TipoDeIndice(i);
    EXPECT_EQ(IndiceDeTipo(c), i);
    EXPECT_EQ(TamanoDeTipo(c), tamanos[i]);
    EXPECT_STREQ(g_aTextosTipo[i], textos[i]);
  }
  EXPECT_EQ(std::string(g_aCodigosTipo.begin(), g_aCodigosTipo.end()), "1248fd");
  // Codes are case sensitive: 'F' and 'D' are unknown although 'f' and 'd' are types.
  for (char c : {'x', '3', 'F', 'D', '\0'}) {
    EXPECT_EQ(TamanoDeTipo(c), 0) << c;
    EXPECT_EQ(IndiceDeTipo(c), -1) << c;
  }
  // The indices just outside both ends give '\0', which in turn has size 0 and index -1, so a bad
  // selection stays recognisable through the other lookups.
  EXPECT_EQ(TipoDeIndice(-1), '\0');
  EXPECT_EQ(TipoDeIndice(kNumTipos), '\0');
}

}  // namespace
