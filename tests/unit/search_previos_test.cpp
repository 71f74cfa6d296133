// Previous values kept in their own width: what a range finds comes back exact (top bits,
// signs, reversed bytes) to the next searches that compare with it, over enough candidates
// to fill several pieces on each thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/valor.h"
#include "search/busqueda.h"
#include "search/previos.h"
#include "unit/search_comun.h"

namespace {

constexpr DWORD kPid = 23;
constexpr QWORD kBase = 0x00500000;
constexpr std::size_t kValores = 12000;  // of the type, one after the other

struct Caso {
  const char* pszNombre;
  char cTipo;
  bool bInvertir;
  const char* pszRango;
  std::int64_t iDesde;  // the values written cycle from here ...
  int nValores;         // ... through this many
  const char* pszSiguiente;
};

const Caso kCasos[] = {
    {"ByteAlto", '1', false, "250..255", 250, 6, "+=1"},
    {"ByteBajoMenor", '1', false, "0..3", 0, 4, "<"},
    {"ByteCambiado", '1', false, "0..255", 0, 256, "!="},
    {"CortoConSigno", '2', false, "-3..3", -3, 7, ">"},
    {"CortoInvertido", '2', true, "-3..3", -3, 7, "+=1"},
    {"EnteroNegativo", '4', false, "-5..-1", -5, 5, "+=2"},
    {"EnteroInvertido", '4', true, "-5..-1", -5, 5, "="},
    {"LargoNegativo", '8', false, "-2..1", -2, 4, "<"},
    {"Real", 'f', false, "1000..1001", 0, 5, ">"},
    {"Doble", 'd', true, "-1..-0.5", 0, 3, "="},
};

// The k-th value of the case as the n bytes it lies in memory as.
std::vector<BYTE> BytesDe(const Caso& c, std::int64_t k) {
  const std::size_t n = static_cast<std::size_t>(TamanoDeTipo(c.cTipo));
  BYTE b[8] = {};
  if (c.cTipo == 'f') {
    const float f = 1000.0f + static_cast<float>(k % c.nValores) * 0.25f;
    std::memcpy(b, &f, 4);
  } else if (c.cTipo == 'd') {
    const double d = -1.0 + static_cast<double>(k % c.nValores) * 0.25;
    std::memcpy(b, &d, 8);
  } else {
    const std::int64_t v = c.iDesde + k % c.nValores;
    std::memcpy(b, &v, n);
  }
  if (c.bInvertir) InvierteBytes(b, static_cast<int>(n));
  return {b, b + n};
}

// The previous value the store must give for the bytes at p: those n bytes, zeros above.
std::uint64_t Previo(const BYTE* p, std::size_t n) {
  std::uint64_t q = 0;
  std::memcpy(&q, p, n);
  return q;
}

class Previos : public testing::TestWithParam<std::tuple<Caso, int>> {};

TEST_P(Previos, ExactosParaLaSiguiente) {
  const auto& [caso, nHilos] = GetParam();
  const std::size_t n = static_cast<std::size_t>(TamanoDeTipo(caso.cTipo));
  std::vector<BYTE> memoria;
  for (std::size_t k = 0; k < kValores; ++k) {
    const std::vector<BYTE> b = BytesDe(caso, static_cast<std::int64_t>(k));
    memoria.insert(memoria.end(), b.begin(), b.end());
  }
  memoria.resize((memoria.size() + 4095) / 4096 * 4096, 0);  // the region's zeros after them
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, kBase, memoria.size());
  sim.Escribe(kPid, kBase, memoria);
  auto p = AbreCerrado(sim, kPid);

  // Every window tested on its own, and the store's previous value of each.
  auto Comprueba = [&](const CEncontradas& e, const std::vector<QWORD>& esperadas,
                       const std::vector<BYTE>& bytes) {
    ASSERT_EQ(Direcciones(e), esperadas);
    for (std::size_t i = 0; i < esperadas.size(); ++i)
      ASSERT_EQ(e.GetPrevio(i), Previo(bytes.data() + (esperadas[i] - kBase), n)) << i;
  };
  Criterio primera = CriterioDe(caso.pszRango, caso.cTipo, caso.bInvertir);
  ASSERT_TRUE(EsIntervalo(primera.eForma));
  primera.Prepara();
  std::vector<QWORD> halladas;
  for (std::size_t i = 0; i + n <= memoria.size(); ++i)
    if (primera.Cumple(nullptr, memoria.data() + i)) halladas.push_back(kBase + i);
  ASSERT_GT(halladas.size(), kValores / 2);
  PeticionBusqueda pet = Pide(primera, nHilos);
  pet.rango = {kBase, kBase};
  CEncontradas e;
  ASSERT_EQ(PrimeraBusqueda(*p, pet, e).eEstado, EstadoBusqueda::Completa);
  Comprueba(e, halladas, memoria);
  ASSERT_FALSE(e.PrevioUnico());

  // Every third value moves on one or two steps of its cycle (round from its last value to
  // its first).
  std::vector<BYTE> ahora = memoria;
  for (std::size_t k = 0; k < kValores; k += 3) {
    const std::vector<BYTE> b = BytesDe(caso, static_cast<std::int64_t>(k + 1 + k % 2));
    std::memcpy(ahora.data() + k * n, b.data(), n);
  }
  sim.Escribe(kPid, kBase, ahora);
  Criterio siguiente = CriterioDe(caso.pszSiguiente, caso.cTipo, caso.bInvertir);
  siguiente.Prepara();
  std::vector<QWORD> quedan;
  for (QWORD qw : halladas)
    if (siguiente.Cumple(memoria.data() + (qw - kBase), ahora.data() + (qw - kBase)))
      quedan.push_back(qw);
  ASSERT_FALSE(quedan.empty());
  ASSERT_EQ(SiguienteBusqueda(*p, Pide(siguiente, nHilos), e).eEstado, EstadoBusqueda::Completa);
  Comprueba(e, quedan, ahora);
}

INSTANTIATE_TEST_SUITE_P(Casos, Previos,
                         testing::Combine(testing::ValuesIn(kCasos), testing::Values(1, 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).pszNombre) +
                                  std::to_string(std::get<1>(info.param));
                         });

// Values read back as they went in, in the width each list was given or the one that
// holds all of them; joining a wider list widens the narrower one.
TEST(CPrevios, AnchosYUniones) {
  const struct {
    std::vector<std::uint64_t> valores;
    std::size_t nAncho;  // that AnchoDe gives for them
  } casos[] = {
      {{0, 0xFF, 7}, 1},     {{0x1FF, 0}, 2},           {{0xFFFFFFFF, 1}, 4},
      {{0x100000000, 2}, 8}, {{0xFFFFFFFFFFFFFFFF}, 8},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(CPrevios::AnchoDe(c.valores), c.nAncho);
    CPrevios p(c.nAncho);
    for (std::uint64_t q : c.valores) p.push_back(q);
    ASSERT_EQ(p.size(), c.valores.size());
    for (std::size_t i = 0; i < c.valores.size(); ++i) EXPECT_EQ(p[i], c.valores[i]);
    // Onto a list of 1-byte values: those go first, widened.
    CPrevios u(1);
    u.Repite(3, 0xAB);
    u.Anade(p);
    ASSERT_EQ(u.size(), 3 + c.valores.size());
    EXPECT_EQ(u.GetAncho(), c.nAncho);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(u[i], 0xABu);
    for (std::size_t i = 0; i < c.valores.size(); ++i) EXPECT_EQ(u[3 + i], c.valores[i]);
  }
  for (std::size_t n = 1; n <= 8; ++n)
    EXPECT_EQ(CPrevios::AnchoDe(n), n == 1 ? 1u : n == 2 ? 2u : n <= 4 ? 4u : 8u);
}

// A store with previous values per address takes their width in memory, not 8 bytes each.
TEST(CPrevios, UnByteCadaUno) {
  CEncontradas e;
  e.Reinicia('1', FALSE);
  std::vector<std::uint64_t> v;
  for (std::size_t i = 0; i < 100000; ++i) {
    e.Anade(0x1000 + i);
    v.push_back(i % 251);
  }
  const std::size_t nSin = e.GetBytes();
  e.SetPrevios(v);
  EXPECT_LT(e.GetBytes() - nSin, v.size() * 2);
  for (std::size_t i = 0; i < v.size(); i += 997) EXPECT_EQ(e.GetPrevio(i), v[i]);
}

}  // namespace
