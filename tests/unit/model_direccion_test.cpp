/*
 * Exercises an address record and the list that owns such records, using literal values and no
 * outside process. The record tests cover defaults, copying, shifting, and the switch between a
 * plain numeric address and a textual form such as module plus offset. The list tests share a
 * fixture whose setup rebuilds the same three records before each test, so changes made by one
 * test don't reach another. They check membership and order through concatenated descriptions, and
 * compare pointers where a record's identity matters.
 */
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
  // The buffer has 8 bytes to match the size of type 'd'. The record takes ownership of it, so the
  // test must not delete it.
  original.SetValorCongelado(new BYTE[8]{});
  original.SetCongelado(1);

  CDireccion copia(original);
  EXPECT_EQ(copia.GetDireccion(), 0x00401000u);
  EXPECT_EQ(copia.GetTipo(), 'd');
  EXPECT_EQ(copia.GetTamano(), 8);
  EXPECT_TRUE(copia.GetInvertir());
  // A copy gets this fixed text instead of the source's "Vidas", while address, type, size and the
  // invert flag carry over.
  EXPECT_EQ(copia.GetDescripcion(), "Descripcion");
  EXPECT_FALSE(copia.GetCongelado());
  EXPECT_EQ(copia.GetValorCongelado(), nullptr);
  // The original's held buffer is freed by its own destructor (checked by the leak sanitizer).
}

// The steps accumulate on one record: 2 - 4 wraps to 0xFFFFFFFE, adding 2 wraps back to 0, and
// adding INT32_MIN lands on 0x80000000.
TEST(CDireccion, DesplazaModulo2a32) {
  CDireccion d(2, '4', "", 0);
  d.Desplaza(-4);
  EXPECT_EQ(d.GetDireccion(), 0xFFFFFFFEu);
  d.Desplaza(2);
  EXPECT_EQ(d.GetDireccion(), 0u);
  d.Desplaza(INT32_MIN);
  EXPECT_EQ(d.GetDireccion(), 0x80000000u);
}

TEST(CDireccion, DesplazaLaFormaYLasDireccionesAnchas) {
  struct Caso {
    const char* forma;  // null: absolute at qwDireccion
    QWORD qwDireccion;
    std::int64_t nOffset;
    const char* formaDespues;
    QWORD qwDespues;
  };
  // The first row exceeds 32 bits, so it shifts without wrapping. In the last, only the final
  // offset changes, never the inner ones: 0x24 - 0x30 gives -C, and the resolved address drops
  // equally, from 0x2000 to 0x1FD0.
  const Caso casos[] = {
      {nullptr, 0x500000000ull, -0x10, nullptr, 0x4FFFFFFF0ull},
      {nullptr, 0xFFFFFFF0ull, 0x20, nullptr, 0x10},  // a 32-bit row wraps as before
      {"game.exe+1A2B8", 0x7000001A2B8ull, 8, "game.exe+1A2C0", 0x7000001A2C0ull},
      {"[[game.exe+10]+8]+24", 0x2000, -0x30, "[[game.exe+10]+8]-C", 0x1FD0},
  };
  for (const Caso& c : casos) {
    CDireccion d(c.qwDireccion, '4', "", 0);
    if (c.forma) {
      d.SetForma(*LeeForma(c.forma));
      // Setting a form that names a module leaves the row unresolved, so the numeric address is
      // supplied separately afterwards.
      d.SetResuelta(c.qwDireccion);
    }
    d.Desplaza(c.nOffset);
    EXPECT_EQ(d.GetDireccion(), c.qwDespues) << c.qwDireccion;
    if (c.formaDespues) EXPECT_EQ(TextoDeForma(*d.GetForma()), c.formaDespues);
  }
}

TEST(CDireccion, FormaAbsolutaEsUnaFilaAbsoluta) {
  CDireccion d(0, '4', "", 0);
  d.SetForma(*LeeForma("game.exe+10"));
  EXPECT_FALSE(d.GetResuelta());
  CDireccion copia(d);
  EXPECT_EQ(TextoDeForma(*copia.GetForma()), "game.exe+10");
  // A form that is just a number is not kept: the form becomes null and the row counts as resolved
  // at once, at that address.
  d.SetForma(*LeeForma("7F0012341234"));
  EXPECT_EQ(d.GetForma(), nullptr);
  EXPECT_TRUE(d.GetResuelta());
  EXPECT_EQ(d.GetDireccion(), 0x7F0012341234ull);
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
  // Joins descriptions from head to tail, so one string comparison catches a missing, extra or
  // misplaced record.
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
  // Shares address 20 with "b" but lives on the stack, so removal has to match by pointer;
  // matching by address would drop "b".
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
  // Skips "z", which was already in the destination, leaving the moved records to compare by
  // pointer.
  std::vector<const CDireccion*> despues(std::next(destino.begin()), destino.end());
  EXPECT_EQ(despues, antes);

  // Moving a list onto itself must neither lose nor repeat records.
  destino.TraspasaA(destino);
  EXPECT_EQ(Nombres(destino), "zabc");
}

// Many records at once: those named go (each once, however often named), the others keep
// their order, and a record of another list is left alone.
TEST_F(CDireccionesTest, BorraVariasEnUnaPasada) {
  lista.AddTail(new CDireccion(30, '4', "d", 0));
  lista.AddTail(new CDireccion(40, '4', "e", 0));
  // The cases run in sequence on the same shrinking list, so later rows may name only records that
  // survived earlier ones; these pointers dangle once their record is deleted.
  std::vector<CDireccion*> registros(lista.begin(), lista.end());
  CDireccion ajeno(20, '4', "x", 0);
  const struct {
    std::vector<CDireccion*> borrar;
    const char* pszQuedan;
  } casos[] = {
      {{}, "abcde"},
      {{&ajeno}, "abcde"},
      {{registros[3], registros[1], registros[3]}, "ace"},
      {{registros[0], registros[4]}, "c"},
      {{registros[2]}, ""},
  };
  for (const auto& caso : casos) {
    lista.BorraVarias(caso.borrar);
    EXPECT_EQ(Nombres(lista), caso.pszQuedan);
  }
}

// The tail from a position goes to another list in its order; positions outside the list
// move nothing.
TEST_F(CDireccionesTest, TraspasaColaADesdeUnaPosicion) {
  // With three records, valid positions are 0 to 2, so 3 is the first one past the end.
  for (int nDesde : {-1, 3, 7}) {
    CDirecciones destino;
    lista.TraspasaColaA(nDesde, destino);
    EXPECT_EQ(Nombres(lista), "abc") << nDesde;
    EXPECT_TRUE(destino.IsEmpty()) << nDesde;
  }
  CDirecciones destino;
  destino.AddTail(new CDireccion(5, '1', "z", 0));
  lista.TraspasaColaA(1, destino);
  EXPECT_EQ(Nombres(lista), "a");
  EXPECT_EQ(Nombres(destino), "zbc");
  // Position 0 moves the whole list, appended after the "a" that remained.
  destino.TraspasaColaA(0, lista);
  EXPECT_EQ(Nombres(lista), "azbc");
  EXPECT_TRUE(destino.IsEmpty());
}

}  // namespace
