// The forms of the value field and the tests of a candidate's bytes against them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "model/valor.h"
#include "search/comparacion.h"

namespace {

TEST(Forma, TextosYSuSentido) {
  const struct Caso {
    const char* pszTexto;
    char cTipo;
    int nBase;
    Forma eForma;
    std::vector<BYTE> valor;  // first bytes of the buffer afterwards (it starts at AA..)
  } casos[] = {
      {"?", '4', 0, Forma::Desconocido, {0xAA}},
      {"  =  ", '4', 0, Forma::SinCambio, {0xAA}},
      {"!=", '4', 0, Forma::Cambiado, {0xAA}},
      {">", '2', 0, Forma::Mayor, {0xAA}},
      {"<", 'd', 0, Forma::Menor, {0xAA}},
      {"+=5", '4', 0, Forma::MasN, {5, 0, 0, 0}},
      {"-=10", '4', 1, Forma::MenosN, {0x10, 0, 0, 0}},
      {"+= 1.5", 'f', 0, Forma::MasN, {0, 0, 0xC0, 0x3F}},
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
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(InterpretaForma(caso.pszTexto, caso.cTipo, caso.nBase, buffer), caso.eForma);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + caso.valor.size()), caso.valor);
  }
}

template <class T>
std::vector<BYTE> Bytes(T v, bool bInvertir = false) {
  std::vector<BYTE> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  if (bInvertir) InvierteBytes(b.data(), static_cast<int>(b.size()));
  return b;
}

// Each comparison on each type, with the bytes as they lie in memory (reversed where
// "Reverse Bytes" is on).
TEST(Criterio, CadaComparacionEnCadaTipo) {
  const struct Caso {
    const char* pszNombre;
    Forma eForma;
    char cTipo;
    bool bInvertir;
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
      {"float increased by N", Forma::MasN, 'f', false, Bytes(1.5f), Bytes(2.0f), Bytes(0.5f),
       true},
      {"double decreased by N", Forma::MenosN, 'd', false, Bytes(10.0), Bytes(7.5), Bytes(2.5),
       true},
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
    Criterio c;
    c.eForma = caso.eForma;
    c.cTipo = caso.cTipo;
    c.nTamano = TamanoDeTipo(caso.cTipo);
    c.bInvertir = caso.bInvertir;
    if (!caso.n.empty()) std::memcpy(c.valor, caso.n.data(), caso.n.size());
    c.Prepara();
    ASSERT_EQ(caso.ahora.size(), static_cast<std::size_t>(c.nTamano));
    EXPECT_EQ(c.Cumple(caso.antes.empty() ? nullptr : caso.antes.data(), caso.ahora.data()),
              caso.bCumple);
  }
}

}  // namespace
