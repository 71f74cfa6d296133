#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "search/encontradas.h"
#include "unit/search_comun.h"

namespace {

constexpr std::size_t B = CEncontradas::kBloque;

// Lookups by index stay right across full and partly filled blocks.
TEST(CEncontradas, IndicesEntreBloques) {
  CEncontradas a, b;
  for (std::size_t i = 0; i < B + 5; ++i) ASSERT_TRUE(a.Anade(static_cast<DWORD>(i)));
  for (std::size_t i = 0; i < 7; ++i) b.Anade(static_cast<DWORD>(0x80000000 + i));
  a.Concatena(std::move(b));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(a.GetCount(), static_cast<int>(B + 12));
  EXPECT_EQ(a.GetDireccion(B - 1), B - 1);
  EXPECT_EQ(a.GetDireccion(B + 4), B + 4);
  EXPECT_EQ(a.GetDireccion(B + 5), 0x80000000u);
  EXPECT_EQ(a.GetDireccion(B + 11), 0x80000006u);
  a.Anade(1);  // behind the partly filled block
  EXPECT_EQ(a.GetDireccion(B + 12), 1u);
  a.BorraTodas();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.GetBytes(), 0u);
}

TEST(CEncontradas, PresupuestoAgotadoNoCambiaNada) {
  std::atomic<std::size_t> presupuesto{3 * sizeof(DWORD)};
  CEncontradas e;
  e.SetPresupuesto(&presupuesto);
  EXPECT_TRUE(e.Anade(1));
  EXPECT_TRUE(e.Anade(2));
  EXPECT_TRUE(e.Anade(3));
  EXPECT_FALSE(e.Anade(4));
  EXPECT_EQ(Direcciones(e), (std::vector<DWORD>{1, 2, 3}));
  e.BorraTodas();  // gives the bytes back
  EXPECT_EQ(presupuesto.load(), 3 * sizeof(DWORD));
}

// Filtering leaves blocks mostly empty: compacting keeps the order and frees the room.
TEST(CEncontradas, CompactaTrasFiltrar) {
  CEncontradas e;
  for (std::size_t i = 0; i < 3 * B; ++i) e.Anade(static_cast<DWORD>(i));
  for (std::size_t b = 0; b < e.GetNumBloques(); ++b) {
    DWORD* p = e.GetBloque(b);
    p[0] = p[B - 1];
    e.AjustaBloque(b, b == 1 ? 0 : 1);
  }
  e.Compacta();
  EXPECT_EQ(Direcciones(e), (std::vector<DWORD>{B - 1, 3 * B - 1}));
  EXPECT_EQ(e.GetDireccion(1), 3 * B - 1);
  EXPECT_LT(e.GetBytes(), 1024u);
}

}  // namespace
