// The forms of the value field and the tests of a candidate's bytes against them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model/valor.h"
#include "search/comparacion.h"
#include "search/intervalo.h"
#include "search/prueba.h"

namespace {

// Copies the value's own representation, so the deduced type decides the length: Bytes(100) is an
// int and gives 4 bytes, which is why the 2 and 8 byte rows name std::int16_t or std::int64_t.
// With bInvertir the whole value is turned round as "Reverse Bytes" expects it in memory: on a
// little-endian machine Bytes(0x0100, true) is 00 00 01 00.
template <class T>
std::vector<BYTE> Bytes(T v, bool bInvertir = false) {
  std::vector<BYTE> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  if (bInvertir) InvierteBytes(b.data(), static_cast<int>(b.size()));
  return b;
}

// The ends of an interval, as Criterio::valor keeps them.
template <class T>
std::vector<BYTE> Extremos(T desde, T hasta) {
  // The vector starts as zeros, and this matters for float ends: each fills 4 bytes of its 8-byte
  // half, so bytes 4 to 7 and 12 to 15 stay 0. The range tests compare the whole buffer, padding
  // included.
  std::vector<BYTE> b(16);
  std::memcpy(b.data(), &desde, sizeof desde);
  // The upper end sits at offset 8 whatever the size of T.
  std::memcpy(b.data() + 8, &hasta, sizeof hasta);
  return b;
}

// Runs each text through InterpretaForma and checks both the form it returns and what it leaves in
// the buffer. The same digits depend on nBase: "-=10" with base 1 must store 0x10, while "+=5"
// with base 0 is read as decimal.
TEST(Forma, TextosYSuSentido) {
  const struct Caso {
    const char* pszTexto;
    char cTipo;
    int nBase;
    Forma eForma;
    // The length of this vector is also the number of bytes compared. {12, 0xAA} for "12abc" thus
    // proves that a 1-byte number writes one byte and leaves the next alone, and a lone 0xAA that
    // the first byte was not touched.
    std::vector<BYTE> valor;  // first bytes of the buffer afterwards (it starts at AA..)
  } casos[] = {
      {"?", '4', 0, Forma::Desconocido, {0xAA}},
      {"  =  ", '4', 0, Forma::SinCambio, {0xAA}},
      {"!=", '4', 0, Forma::Cambiado, {0xAA}},
      {">", '2', 0, Forma::Mayor, {0xAA}},
      {"<", 'd', 0, Forma::Menor, {0xAA}},
      {"+=5", '4', 0, Forma::MasN, {5, 0, 0, 0}},
      {"-=10", '4', 1, Forma::MenosN, {0x10, 0, 0, 0}},
      // On floats N keeps the differences that round to it: from the smallest double not
      // below 1.45 (the nearest lies below it).
      {"+= 1.5", 'f', 0, Forma::MasN, Bytes(std::nextafter(1.45, 2.0))},
      // Numbers as before: a sign is part of the number, text after it is ignored.
      {"-5", '4', 0, Forma::Numero, {0xFB, 0xFF, 0xFF, 0xFF}},
      {"+5", '4', 0, Forma::Numero, {5, 0, 0, 0}},
      {"12abc", '1', 0, Forma::Numero, {12, 0xAA}},
      // Neither: the buffer keeps what it held.
      {"", '4', 0, Forma::Ninguna, {0xAA}},
      {"abc", '4', 0, Forma::Ninguna, {0xAA}},
      {"+=", '4', 0, Forma::Ninguna, {0xAA}},
      {"-=x", '4', 0, Forma::Ninguna, {0xAA}},
      {"==", '4', 0, Forma::Ninguna, {0xAA}},
      {"? 3", '4', 0, Forma::Ninguna, {0xAA}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszTexto);
    BYTE buffer[kTamanoBuffer];
    // A known filling makes a stray write visible; with an uninitialised buffer the rows that
    // expect 0xAA would prove nothing.
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(InterpretaForma(caso.pszTexto, caso.cTipo, caso.nBase, buffer), caso.eForma);
    // Only the row's own prefix is compared. For "+= 1.5" that is the lower end alone, 8 bytes as
    // a double; the upper ends of float steps are checked in RangosYRedondeosConSusExtremos.
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + caso.valor.size()), caso.valor);
  }
}

// Each comparison on each type, with the bytes as they lie in memory (reversed where
// "Reverse Bytes" is on).
TEST(Criterio, CadaComparacionEnCadaTipo) {
  // The rows pin down how each type is read. 0x7F to 0x80 is a rise from 127 to 128 because 1 byte
  // is unsigned, while 1 to -1 in 2 bytes is a fall, though the same bits read unsigned would rise
  // to 65535. Steps on integers wrap in the width of the type: 0xFE + 5 is 0x103, kept as 0x03.
  // Changed looks at bytes and not values, so 0.0f and -0.0f differ although they compare equal.
  const struct Caso {
    const char* pszNombre;
    Forma eForma;
    char cTipo;
    bool bInvertir;
    // antes and ahora are as they lie in memory, so reversed rows reverse them; n is never
    // reversed, since it holds the operand as typed. For float and double steps n holds two double
    // ends instead of one number: 2.0 - 1.5 = 0.5 lies in 0.45 to 0.55 and passes, while 10.0 -
    // 7.6 = 2.4 falls short of 2.45.
    std::vector<BYTE> antes, ahora, n;
    bool bCumple;
  } casos[] = {
      {"1 byte is unsigned", Forma::Mayor, '1', false, {0x7F}, {0x80}, {}, true},
      {"1 byte decreased", Forma::Menor, '1', false, {0x80}, {0x7F}, {}, true},
      {"2 bytes are signed",
       Forma::Mayor,
       '2',
       false,
       Bytes<std::int16_t>(1),
       Bytes<std::int16_t>(-1),
       {},
       false},
      {"2 bytes decreased",
       Forma::Menor,
       '2',
       false,
       Bytes<std::int16_t>(1),
       Bytes<std::int16_t>(-1),
       {},
       true},
      {"4 bytes increased", Forma::Mayor, '4', false, Bytes(100), Bytes(101), {}, true},
      {"4 bytes equal is no increase", Forma::Mayor, '4', false, Bytes(100), Bytes(100), {}, false},
      {"4 bytes reversed",
       Forma::Mayor,
       '4',
       true,
       Bytes(0x00FF, true),
       Bytes(0x0100, true),
       {},
       true},
      {"4 bytes reversed read straight would fall",
       Forma::Menor,
       '4',
       true,
       Bytes(0x00FF, true),
       Bytes(0x0100, true),
       {},
       false},
      {"8 bytes signed",
       Forma::Menor,
       '8',
       false,
       Bytes<std::int64_t>(0),
       Bytes<std::int64_t>(-1),
       {},
       true},
      {"float increased", Forma::Mayor, 'f', false, Bytes(1.5f), Bytes(2.0f), {}, true},
      {"float NaN is not larger",
       Forma::Mayor,
       'f',
       false,
       Bytes(1.0f),
       Bytes(std::numeric_limits<float>::quiet_NaN()),
       {},
       false},
      {"double decreased", Forma::Menor, 'd', false, Bytes(0.0), Bytes(-0.5), {}, true},
      {"unchanged", Forma::SinCambio, '4', false, Bytes(7), Bytes(7), {}, true},
      {"unchanged sees every byte",
       Forma::SinCambio,
       '4',
       false,
       Bytes(7),
       Bytes(0x01000007),
       {},
       false},
      {"changed",
       Forma::Cambiado,
       '2',
       false,
       Bytes<std::int16_t>(7),
       Bytes<std::int16_t>(8),
       {},
       true},
      {"float -0 changed from 0", Forma::Cambiado, 'f', false, Bytes(0.0f), Bytes(-0.0f), {}, true},
      {"increased by N", Forma::MasN, '4', false, Bytes(100), Bytes(105), Bytes(5), true},
      {"increased by another N", Forma::MasN, '4', false, Bytes(100), Bytes(104), Bytes(5), false},
      {"increased by N wraps", Forma::MasN, '1', false, {0xFE}, {0x03}, {5}, true},
      {"decreased by N", Forma::MenosN, '2', false, Bytes<std::int16_t>(3), Bytes<std::int16_t>(-2),
       Bytes<std::int16_t>(5), true},
      {"decreased by N reversed", Forma::MenosN, '4', true, Bytes(1000, true), Bytes(990, true),
       Bytes(10), true},
      {"8 bytes increased by N", Forma::MasN, '8', false, Bytes<std::int64_t>(1),
       Bytes<std::int64_t>(std::int64_t{1} << 40 | 1), Bytes<std::int64_t>(std::int64_t{1} << 40),
       true},
      {"float increased by N", Forma::MasN, 'f', false, Bytes(1.5f), Bytes(2.0f),
       Extremos(0.45, 0.55), true},
      {"double decreased by N", Forma::MenosN, 'd', false, Bytes(10.0), Bytes(7.5),
       Extremos(2.45, 2.55), true},
      {"double decreased by less", Forma::MenosN, 'd', false, Bytes(10.0), Bytes(7.6),
       Extremos(2.45, 2.55), false},
      {"float step from NaN", Forma::MasN, 'f', false,
       Bytes(std::numeric_limits<float>::quiet_NaN()), Bytes(2.0f), Extremos(-1e300, 1e300), false},
      {"float step to infinity", Forma::MasN, 'f', false, Bytes(1.0f),
       Bytes(std::numeric_limits<float>::infinity()), Extremos(-1e300, 1e300), false},
      {"a value", Forma::Numero, '4', false, {}, Bytes(42), Bytes(42), true},
      {"a value reversed", Forma::Numero, '4', true, {}, Bytes(42, true), Bytes(42), true},
      {"another value",
       Forma::Numero,
       '2',
       false,
       {},
       Bytes<std::int16_t>(41),
       Bytes<std::int16_t>(42),
       false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    // A new Criterio for each row, so no operand is carried over from the row before.
    Criterio c;
    c.eForma = caso.eForma;
    c.cTipo = caso.cTipo;
    c.nTamano = TamanoDeTipo(caso.cTipo);
    c.bInvertir = caso.bInvertir;
    // Forms without an operand leave n empty, and an empty vector may return a null data(), which
    // memcpy must not be given even for a length of 0.
    if (!caso.n.empty()) std::memcpy(c.valor, caso.n.data(), caso.n.size());
    // Comes after form, type, size, reversal and operand are all set, and before the first Cumple;
    // keep this order when adding a field.
    c.Prepara();
    // Cumple receives bare pointers with no length, so a row whose bytes do not match its type has
    // to stop here. Only ahora is checked: a new row must give antes the same size itself.
    ASSERT_EQ(caso.ahora.size(), static_cast<std::size_t>(c.nTamano));
    // A row without antes passes nullptr, which pins down that comparing with a typed value needs
    // no previous bytes.
    EXPECT_EQ(c.Cumple(caso.antes.empty() ? nullptr : caso.antes.data(), caso.ahora.data()),
              caso.bCumple);
  }
}

}  // namespace

namespace {

// Finite limits that typed ends are brought back to: 1e99 is too large for a float, so "0..1e99"
// must keep this value as its upper end and not infinity.
constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr double kDoubleMax = std::numeric_limits<double>::max();

// Ranges and rounding: what each text keeps, as the two ends Criterio::valor takes, and
// what is refused.
TEST(Forma, RangosYRedondeosConSusExtremos) {
  using L = std::int64_t;
  // Integer ends are kept as 64-bit numbers even for 1 and 2 byte types, hence Extremos<L>; float
  // and double ends keep their own type, except in steps, whose ends are doubles for both. The
  // width of "~" follows the last digit typed and its exponent: in "~1e3" that digit is worth
  // 1000, so half of it gives 500 up to just below 1500, and "~0.10" has a last digit worth 0.01,
  // which gives 0.095 to 0.105.
  const struct Caso {
    const char* pszTexto;
    char cTipo;
    int nBase;
    Forma eForma;
    // Left empty for refused texts, whose buffer is checked against the filling instead.
    std::vector<BYTE> extremos;  // the buffer's 16 bytes afterwards, when a form
  } casos[] = {
      {"10..20", '4', 0, Forma::Rango, Extremos<L>(10, 20)},
      {" -10 .. -5 ", '2', 0, Forma::Rango, Extremos<L>(-10, -5)},
      {"A..1F", '4', 1, Forma::Rango, Extremos<L>(10, 31)},
      {"0..FF", '1', 1, Forma::Rango, Extremos<L>(0, 255)},
      {"200..255", '1', 0, Forma::Rango, Extremos<L>(200, 255)},
      {"7..7", '8', 0, Forma::Rango, Extremos<L>(7, 7)},
      {"1.5..2.5", 'f', 0, Forma::Rango, Extremos(1.5f, 2.5f)},
      {"1.5..2.5", 'd', 1, Forma::Rango, Extremos(1.5, 2.5)},  // decimal, as any float
      // Infinite ends stand for the largest finite values: infinities are never inside.
      {"-1e999..1e999", 'd', 0, Forma::Rango, Extremos(-kDoubleMax, kDoubleMax)},
      {"0..1e99", 'f', 0, Forma::Rango, Extremos(0.0f, kFloatMax)},
      // A > B as the type reads them: 1 byte is unsigned, 2 bytes signed.
      {"20..10", '4', 0, Forma::RangoInvertido, {}},
      {"-1..5", '1', 0, Forma::RangoInvertido, {}},
      {"0..FFFF", '2', 1, Forma::RangoInvertido, {}},
      {"2.5..1.5", 'd', 0, Forma::RangoInvertido, {}},
      // Half a unit of the last digit typed on each side; the upper half excluded.
      {"~87", 'f', 0, Forma::Aproximado, Extremos(86.5f, std::nextafter(87.5f, 0.0f))},
      {"~87.25", 'f', 0, Forma::Aproximado,
       Extremos(11435377.0f / 131072, 11436687.0f / 131072)},  // floats by 2^-17 there
      {"~87.25", 'd', 0, Forma::Aproximado, Extremos(0x1.5cfae147ae148p+6, 0x1.5d051eb851eb8p+6)},
      {"~-87", 'f', 0, Forma::Aproximado, Extremos(std::nextafter(-87.5f, 0.0f), -86.5f)},
      {"~0", 'd', 0, Forma::Aproximado,
       Extremos(-std::nextafter(0.5, 0.0), std::nextafter(0.5, 0.0))},
      {"~8.7e1", 'd', 0, Forma::Aproximado, Extremos(86.5, std::nextafter(87.5, 0.0))},
      {"~1e3", 'f', 0, Forma::Aproximado, Extremos(500.0f, std::nextafter(1500.0f, 0.0f))},
      {"~0.10", 'd', 0, Forma::Aproximado, Extremos(0x1.851eb851eb852p-4, 0x1.ae147ae147ae1p-4)},
      {" ~ 87", 'f', 1, Forma::Aproximado, Extremos(86.5f, std::nextafter(87.5f, 0.0f))},
      {"~87", '4', 0, Forma::AproximadoEntero, {}},
      {"~1F", '1', 1, Forma::AproximadoEntero, {}},
      // Steps on floats: the differences that round to N, as doubles.
      {"+=1", 'f', 0, Forma::MasN, Extremos(0.5, std::nextafter(1.5, 0.0))},
      {"-=0.5", 'd', 0, Forma::MenosN,
       Extremos(0x1.ccccccccccccdp-2, std::nextafter(0x1.199999999999ap-1, 0.0))},
      // Neither.
      {"..5", '4', 0, Forma::Ninguna, {}},
      {"5..", '4', 0, Forma::Ninguna, {}},
      {"..", '4', 0, Forma::Ninguna, {}},
      {"1..2..3", '4', 0, Forma::Ninguna, {}},
      {"a..5", '4', 0, Forma::Ninguna, {}},
      {"~", 'f', 0, Forma::Ninguna, {}},
      {"~x", 'd', 0, Forma::Ninguna, {}},
      {"~x", '4', 0, Forma::Ninguna, {}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszTexto);
    BYTE buffer[kTamanoBuffer];
    std::memset(buffer, 0xAA, sizeof buffer);
    // Stops the test on a wrong form, because the branch below is chosen by the expected form and
    // would then compare the buffer with the wrong thing.
    ASSERT_EQ(InterpretaForma(caso.pszTexto, caso.cTipo, caso.nBase, buffer), caso.eForma);
    // Tells accepted forms from refused ones. RangoInvertido and AproximadoEntero count as refused
    // along with Ninguna: they say why the text was turned down, and the buffer must still hold
    // all its 0xAA bytes.
    if (EsForma(caso.eForma))
      EXPECT_EQ(std::vector<BYTE>(buffer, buffer + kTamanoBuffer), caso.extremos);
    else
      EXPECT_EQ(std::vector<BYTE>(buffer, buffer + kTamanoBuffer),
                std::vector<BYTE>(kTamanoBuffer, 0xAA));
  }
}

// Texts through to the test of the bytes in memory: Criterio, the comparisons' fast test
// and the interval's 64 windows at a time (vector and plain) agree on each.
TEST(Criterio, RangosYRedondeosSobreLosBytes) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The texts are parsed here too, so a row fails if either the parsing or the comparison is
  // wrong. Reversal must apply to the bytes and not to the ends: for "10..20" reversed, 15 stored
  // reversed passes, but 15 stored straight is read as 0x0F000000, far above 20. In steps the
  // difference is what counts: 10.0 to 11.5 gives 1.5, just outside "+=1", and infinity minus
  // infinity is NaN, which lies in no interval.
  const struct Caso {
    const char* pszTexto;
    char cTipo;
    int nBase;
    bool bInvertir;
    // antes is filled only for "+=" and "-=", the forms here that compare with a previous value.
    std::vector<BYTE> antes, ahora;  // in memory
    bool bCumple;
  } casos[] = {
      {"10..20", '4', 0, false, {}, Bytes(10), true},
      {"10..20", '4', 0, false, {}, Bytes(20), true},
      {"10..20", '4', 0, false, {}, Bytes(9), false},
      {"10..20", '4', 0, false, {}, Bytes(21), false},
      {"10..20", '4', 0, false, {}, Bytes(-15), false},
      {"10..20", '4', 0, true, {}, Bytes(15, true), true},
      {"10..20", '4', 0, true, {}, Bytes(15), false},
      {"-10..-5", '2', 0, false, {}, Bytes<std::int16_t>(-7), true},
      {"-10..-5", '2', 0, true, {}, Bytes<std::int16_t>(-7, true), true},
      {"-10..-5", '2', 0, false, {}, Bytes<std::int16_t>(5), false},
      {"200..255", '1', 0, false, {}, {0xC8}, true},
      {"200..255", '1', 0, false, {}, {0x7F}, false},
      {"0..FF", '1', 1, false, {}, {0xFF}, true},
      {"-5..5", '8', 0, false, {}, Bytes<std::int64_t>(-5), true},
      {"-5..5", '8', 0, true, {}, Bytes<std::int64_t>(5, true), true},
      {"-5..5", '8', 0, false, {}, Bytes(std::numeric_limits<std::int64_t>::min()), false},
      {"1.5..2.5", 'f', 0, false, {}, Bytes(2.5f), true},
      {"1.5..2.5", 'f', 0, false, {}, Bytes(std::nextafter(2.5f, 3.0f)), false},
      {"1.5..2.5", 'f', 0, true, {}, Bytes(2.0f, true), true},
      {"1.5..2.5", 'f', 0, false, {}, Bytes(kNaN), false},
      {"-1e999..1e999", 'f', 0, false, {}, Bytes(kInf), false},
      {"-1e999..1e999", 'f', 0, false, {}, Bytes(-kInf), false},
      {"-1e999..1e999", 'f', 0, false, {}, Bytes(kFloatMax), true},
      {"1.5..2.5", 'd', 0, true, {}, Bytes(2.0, true), true},
      {"1.5..2.5", 'd', 0, false, {}, Bytes(1.0), false},
      {"~87", 'f', 0, false, {}, Bytes(86.99f), true},
      {"~87", 'f', 0, false, {}, Bytes(86.5f), true},
      {"~87", 'f', 0, false, {}, Bytes(std::nextafter(86.5f, 0.0f)), false},
      {"~87", 'f', 0, false, {}, Bytes(87.5f), false},
      {"~87", 'f', 0, true, {}, Bytes(87.4f, true), true},
      {"~87", 'f', 0, false, {}, Bytes(kNaN), false},
      {"~87", 'd', 0, false, {}, Bytes(static_cast<double>(kInf)), false},
      {"~-87", 'f', 0, false, {}, Bytes(-87.5f), false},
      {"~-87", 'f', 0, false, {}, Bytes(-86.5f), true},
      {"~87.25", 'f', 0, false, {}, Bytes(87.245f), true},  // the float lies above 87.245
      // The float nearest 87.255 lies below it; the next one is out.
      {"~87.25", 'f', 0, false, {}, Bytes(87.255f), true},
      {"~87.25", 'f', 0, false, {}, Bytes(std::nextafter(87.255f, 88.0f)), false},
      // The double nearest 87.255 lies just below it, so it rounds to 87.25.
      {"~87.25", 'd', 0, false, {}, Bytes(87.255), true},
      {"~87.25", 'd', 0, true, {}, Bytes(87.2449, true), false},
      {"~0", 'd', 0, false, {}, Bytes(-0.4), true},
      {"~0", 'd', 0, false, {}, Bytes(-0.0), true},
      {"~0", 'd', 0, false, {}, Bytes(-0.5), false},
      {"~0", 'd', 0, false, {}, Bytes(0.5), false},
      {"+=1", 'f', 0, false, Bytes(10.0f), Bytes(11.4f), true},
      {"+=1", 'f', 0, false, Bytes(10.0f), Bytes(10.5f), true},
      {"+=1", 'f', 0, false, Bytes(10.0f), Bytes(11.5f), false},
      {"+=1", 'f', 0, false, Bytes(10.0f), Bytes(10.49f), false},
      {"+=1", 'f', 0, true, Bytes(10.0f, true), Bytes(11.0f, true), true},
      {"+=1", 'f', 0, false, Bytes(kInf), Bytes(kInf), false},
      {"-=0.5", 'd', 0, false, Bytes(10.0), Bytes(9.5), true},
      {"-=0.5", 'd', 0, false, Bytes(10.0), Bytes(9.56), false},
      {"+=-2", 'd', 0, false, Bytes(5.0), Bytes(3.0), true},
      {"+=2", 'd', 0, false, Bytes(5.0), Bytes(7.0), true},
  };
  for (const Caso& caso : casos) {
    // Many rows share text, type and reversal, so the row's index, taken from its address in the
    // array, is what identifies a failing one.
    SCOPED_TRACE(std::string(caso.pszTexto) + " type " + caso.cTipo +
                 (caso.bInvertir ? " reversed" : "") + " case " + std::to_string(&caso - casos));
    Criterio c;
    c.cTipo = caso.cTipo;
    c.nTamano = TamanoDeTipo(caso.cTipo);
    c.bInvertir = caso.bInvertir;
    // Writes the ends straight into the criterion's own buffer, so it has to run before Prepara.
    c.eForma = InterpretaForma(caso.pszTexto, caso.cTipo, caso.nBase, c.valor);
    ASSERT_TRUE(EsForma(c.eForma));
    c.Prepara();
    ASSERT_EQ(caso.ahora.size(), static_cast<std::size_t>(c.nTamano));
    EXPECT_EQ(c.Cumple(caso.antes.empty() ? nullptr : caso.antes.data(), caso.ahora.data()),
              caso.bCumple);
    // The checks below are given no previous bytes, so steps, which need them, end here.
    if (!EsIntervalo(c.eForma)) continue;
    const Prueba prueba(c);
    // The rest of the row uses prueba.intervalo, so it stops unless Prueba chose the interval as
    // its fast test.
    ASSERT_EQ(prueba.eRapida, Prueba::Rapida::Intervalo);
    // Carga8 is given eight bytes whatever the type; a 1, 2 or 4 byte value goes first and zeros
    // follow, instead of reading beyond the row's vector.
    BYTE ocho[8] = {};
    std::memcpy(ocho, caso.ahora.data(), caso.ahora.size());
    // The 0 stands where the previous value would go; a range or a rounding must give its answer
    // without it.
    EXPECT_EQ(prueba.Cumple(0, Carga8(ocho)), caso.bCumple);
    // The bytes at window 13 of 64, the others bytes that no interval here keeps.
    BYTE ventanas[64 + 8 + 8];
    // Windows start at offsets 0 to 63 and overlap, so an 8-byte value in the last one reaches
    // offset 70, still inside the 80 bytes.
    std::memset(ventanas, 0x7F, sizeof ventanas);
    // Offset 13 is no multiple of 2, 4 or 8, so values wider than a byte are tested unaligned.
    // Windows that partly overlap the value see mixed bytes, and their bits are not checked.
    std::memcpy(ventanas + 13, caso.ahora.data(), caso.ahora.size());
    for (bool bEscalar : {false, true}) {
      // Set before MascaraIntervalo is asked for its function, so that each pass obtains the one
      // for its mode.
      LimitaIntervaloAEscalar(bEscalar);
      const std::uint64_t bits = MascaraIntervalo(prueba.intervalo)(ventanas, prueba.intervalo);
      // Bit n of the mask answers for the window starting at byte n, so the value's answer is bit
      // 13. EXPECT rather than ASSERT lets the loop finish and reach the reset after it.
      EXPECT_EQ((bits >> 13) & 1, std::uint64_t{caso.bCumple}) << "plain " << bEscalar;
    }
    // The last pass leaves the plain mode on and the setting belongs to no object here, so without
    // this reset the next row's checks and later tests would begin with it.
    LimitaIntervaloAEscalar(false);
  }
}

}  // namespace
