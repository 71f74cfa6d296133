#include <gtest/gtest.h>

#include <vector>

#include "model/direccion.h"

namespace {

TEST(CDireccion, ConstructorPorDefecto) {
  CDireccion d;
  EXPECT_EQ(d.GetTipo(), '1');
  EXPECT_EQ(d.GetDireccion(), 0u);
  EXPECT_EQ(d.GetDescripcion(), "");
  EXPECT_FALSE(d.GetCongelado());
  EXPECT_FALSE(d.GetInvertir());
  EXPECT_EQ(d.GetValorCongelado(), nullptr);
  EXPECT_EQ(d.GetTamano(), 1);
}

TEST(CDireccion, CopiaNoLlevaCongeladoNiDescripcion) {
  CDireccion original(0x00401000, 'd', "Vidas", 1);
  original.SetValorCongelado(new BYTE[8]{});
  original.SetCongelado(1);

  CDireccion copia(original);
  EXPECT_EQ(copia.GetDireccion(), 0x00401000u);
  EXPECT_EQ(copia.GetTipo(), 'd');
  EXPECT_EQ(copia.GetTamano(), 8);
  EXPECT_TRUE(copia.GetInvertir());
  EXPECT_EQ(copia.GetDescripcion(), "Descripcion");
  EXPECT_FALSE(copia.GetCongelado());
  EXPECT_EQ(copia.GetValorCongelado(), nullptr);
  // The original's held buffer is freed by its own destructor (checked by the leak sanitizer).
}

TEST(CDireccion, DesplazaModulo2a32) {
  CDireccion d(2, '4', "", 0);
  d.Desplaza(-4);
  EXPECT_EQ(d.GetDireccion(), 0xFFFFFFFEu);
  d.Desplaza(2);
  EXPECT_EQ(d.GetDireccion(), 0u);
  d.Desplaza(INT32_MIN);
  EXPECT_EQ(d.GetDireccion(), 0x80000000u);
}

TEST(CDireccion, TipoDesconocidoNoTieneTamano) {
  EXPECT_EQ(CDireccion(0, 'z', "", 0).GetTamano(), 0);
}

// Three records at 10, 20, 10 with names telling them apart.
class CDireccionesTest : public testing::Test {
 protected:
  void SetUp() override {
    for (auto [dw, sz] : {std::pair<DWORD, const char*>{10, "a"}, {20, "b"}, {10, "c"}})
      lista.AddTail(new CDireccion(dw, '4', sz, 0));
  }
  static std::string Nombres(const CDirecciones& l) {
    std::string s;
    for (const CDireccion* p : l) s += p->GetDescripcion();
    return s;
  }
  CDirecciones lista;
};

TEST_F(CDireccionesTest, BuscaDevuelveElPrimeroDesdeLaCabeza) {
  EXPECT_EQ(lista.Busca(10)->GetDescripcion(), "a");
  EXPECT_EQ(lista.Busca(20)->GetDescripcion(), "b");
  EXPECT_EQ(lista.Busca(30), nullptr);
  EXPECT_EQ(CDirecciones().Busca(0), nullptr);
}

TEST_F(CDireccionesTest, BorraElDelMedioConservaElOrden) {
  CDireccion* pPrimero = lista.GetHead();
  lista.Borra(lista.Busca(20));
  EXPECT_EQ(Nombres(lista), "ac");
  EXPECT_EQ(lista.GetHead(), pPrimero);
  EXPECT_EQ(lista.GetCount(), 2);
}

TEST_F(CDireccionesTest, BorraIgnoraUnRegistroAjeno) {
  CDireccion ajeno(20, '4', "x", 0);
  lista.Borra(&ajeno);
  EXPECT_EQ(Nombres(lista), "abc");
}

TEST_F(CDireccionesTest, BorraTodasDejaLaListaVacia) {
  lista.GetHead()->SetValorCongelado(new BYTE[4]{});
  lista.GetHead()->SetCongelado(1);
  lista.BorraTodas();
  EXPECT_TRUE(lista.IsEmpty());
  EXPECT_EQ(lista.GetHead(), nullptr);
  lista.BorraTodas();
  EXPECT_EQ(lista.GetCount(), 0);
}

TEST_F(CDireccionesTest, TraspasaAMueveLosRegistrosSinCopiarlos) {
  std::vector<const CDireccion*> antes(lista.begin(), lista.end());
  CDirecciones destino;
  destino.AddTail(new CDireccion(5, '1', "z", 0));
  lista.TraspasaA(destino);
  EXPECT_TRUE(lista.IsEmpty());
  EXPECT_EQ(Nombres(destino), "zabc");
  std::vector<const CDireccion*> despues(std::next(destino.begin()), destino.end());
  EXPECT_EQ(despues, antes);

  destino.TraspasaA(destino);
  EXPECT_EQ(Nombres(destino), "zabc");
}

}  // namespace
