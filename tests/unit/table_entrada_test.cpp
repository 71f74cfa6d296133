// What the Address and Offset dialogs accept for 32- and 64-bit targets, the three forms of
// an address, and how offsets move rows of each form.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "model/direccion.h"
#include "model/forma_direccion.h"
#include "table/entrada_direccion.h"

namespace {

constexpr Vista B32 = Vista::Bits32;
constexpr Vista B64 = Vista::Bits64;

std::string Nombre(Vista eVista) { return eVista == B32 ? " 32-bit" : " 64-bit"; }

TEST(EntradaManual, DireccionesYFormasPorVista) {
  const struct {
    const char* pszTexto;
    int nBase;
    Vista eVista;
    int nCadena;           // 0: accepted
    const char* pszForma;  // as the table shows it
  } casos[] = {
      // What a 32-bit target took before reads the same for every target.
      {"1A2", 1, B32, 0, "000001A2"},
      {"418", 0, B32, 0, "000001A2"},
      {"-1", 0, B64, 0, "FFFFFFFF"},
      {"  0x45a3f0 rest", 1, B64, 0, "0045A3F0"},
      {"123456789", 1, B32, 152, nullptr},
      {"4294967296", 0, B32, 152, nullptr},
      // Past 32 bits, a 64-bit target takes its whole user address space.
      {"123456789", 1, B64, 0, "123456789"},
      {"0x7f0012341234", 1, B64, 0, "7F0012341234"},
      {"7FFFFFFFFFFF", 1, B64, 0, "7FFFFFFFFFFF"},
      {"4294967296", 0, B64, 0, "100000000"},
      {"140737488355327", 0, B64, 0, "7FFFFFFFFFFF"},
      {"800000000000", 1, B64, 310, nullptr},
      {"140737488355328", 0, B64, 310, nullptr},
      {"FFFFFFFFFFFFFFFF", 1, B64, 310, nullptr},
      {"10000000000000000", 1, B64, 310, nullptr},
      {"-100000000", 1, B64, 310, nullptr},
      // Module-relative and chain forms, in hexadecimal whatever the base.
      {"game.exe+1A2B8", 1, B32, 0, "game.exe+1A2B8"},
      {"game.exe+1a2b8", 0, B64, 0, "game.exe+1A2B8"},
      {" [[game.exe+1A2B8]+10]+24 ", 1, B64, 0, "[[game.exe+1A2B8]+10]+24"},
      {"[[ninvaders + 8928] - 8]", 1, B64, 0, "[[ninvaders+8928]-8]"},
      {"libstdc++.so.6+10", 1, B64, 0, "libstdc++.so.6+10"},
      {"libfoo.so#2+10", 0, B32, 0, "libfoo.so#2+10"},
      // A name made of hex digits is a module: the text is read as the table shows it.
      {"abc+10", 1, B32, 0, "abc+10"},
      // A chain from an absolute base must start inside the view.
      {"[7F0012341234]+8", 1, B64, 0, "[7F0012341234]+8"},
      {"[7F0012341234]+8", 1, B32, 152, nullptr},
      {"[800000000000]+8", 1, B64, 310, nullptr},
      // A module offset past the view's top is refused as such an address is.
      {"htgt+FFFFFFFFFFFFF000", 1, B64, 310, nullptr},
      {"[htgt+800000000000]+8", 1, B64, 310, nullptr},
      {"htgt+7FFFFFFFFFFF", 1, B64, 0, "htgt+7FFFFFFFFFFF"},
      {"htgt+100000000", 1, B32, 152, nullptr},
      {"htgt+FFFFFFFF", 1, B32, 0, "htgt+FFFFFFFF"},
      // No address at all.
      {"", 1, B64, 151, nullptr},
      {"zz", 1, B32, 151, nullptr},
      {"A0", 0, B64, 151, nullptr},
      {"[game.exe+10", 1, B64, 311, nullptr},
      {"game.exe+", 1, B32, 311, nullptr},
      {"[[game.exe+10]+8", 0, B64, 311, nullptr},
      {"game.exe+10000000000000000", 1, B64, 311, nullptr},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.pszTexto) + " base " + std::to_string(caso.nBase) +
                 Nombre(caso.eVista));
    FormaDireccion forma;
    forma.strModulo = "sin tocar";
    EXPECT_EQ(LeeDireccionManual(caso.pszTexto, caso.nBase, caso.eVista, forma), caso.nCadena);
    if (caso.nCadena == 0)
      EXPECT_EQ(TextoDeForma(forma), caso.pszForma);
    else
      EXPECT_EQ(forma.strModulo, "sin tocar");
  }
}

TEST(EntradaManual, DesplazamientosPorVista) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* pszTexto;
    int nBase;
    Vista eVista;
    int nCadena;
    std::int64_t nOffset;
  } casos[] = {
      {"4", 0, B32, 0, 4},
      {"-10", 1, B32, 0, -16},
      {"FFFFFFFC", 1, B32, 0, -4},
      {"FFFFFFFC", 1, B64, 0, -4},  // 8 hex digits stay a 32-bit two's complement
      {"2147483648", 0, B32, 152, 0},
      {"1FFFFFFFF", 1, B32, 152, 0},
      {"2147483648", 0, B64, 0, 2147483648},
      {"-4294967296", 0, B64, 0, -4294967296},
      {"1FFFFFFFF", 1, B64, 0, 0x1FFFFFFFF},
      {"-100000000", 1, B64, 0, -0x100000000},
      {"FFFFFFFFFFFFFFF0", 1, B64, 0, -16},  // past 8 digits, a 64-bit one
      {"9223372036854775807", 0, B64, 0, kMax},
      {"-9223372036854775808", 0, B64, 0, kMin},
      {"-8000000000000000", 1, B64, 0, kMin},
      {"9223372036854775808", 0, B64, 312, 0},
      {"-8000000000000001", 1, B64, 312, 0},
      {"10000000000000000", 1, B64, 312, 0},
      {"abc", 0, B64, 151, 0},
      {"", 1, B32, 151, 0},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.pszTexto) + " base " + std::to_string(caso.nBase) +
                 Nombre(caso.eVista));
    std::int64_t n = 12345;
    EXPECT_EQ(LeeDesplazamientoManual(caso.pszTexto, caso.nBase, caso.eVista, n), caso.nCadena);
    EXPECT_EQ(n, caso.nCadena == 0 ? caso.nOffset : 12345);
  }
}

// Each form of row, resolved or not, against the ends of each view; an offset that is taken
// moves the address without wrapping at 4 GiB and a form's last offset with it.
TEST(EntradaManual, OffsetsDeCadaFormaDeFila) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* pszForma;  // null: absolute
    QWORD qwDireccion;
    bool bResuelta;
    std::int64_t nOffset;
    Vista eVista;
    bool bCabe;
    const char* pszDespues;  // the form, or the address, after the offset
    QWORD qwDespues;
  } casos[] = {
      {nullptr, 0xFFFFFFF0, true, 0x20, B32, false, nullptr, 0},
      {nullptr, 0xFFFFFFF0, true, 0x20, B64, true, "100000010", 0x100000010},
      {nullptr, 0xFFFFFFF0, true, 0xF, B32, true, "FFFFFFFF", 0xFFFFFFFF},
      {nullptr, 0x10, true, -0x10, B32, true, "00000000", 0},
      {nullptr, 0x10, true, -0x11, B64, false, nullptr, 0},
      {nullptr, 0x7FFFFFFFFFF0, true, 0xF, B64, true, "7FFFFFFFFFFF", 0x7FFFFFFFFFFF},
      {nullptr, 0x7FFFFFFFFFF0, true, 0x10, B64, false, nullptr, 0},
      {nullptr, 0x500000000, true, -0x500000000, B64, true, "00000000", 0},
      // A row of a 64-bit table seen by a 32-bit target is past its view.
      {nullptr, 0x500000000, true, -4, B32, false, nullptr, 0},
      {"game.exe+10", 0x400010, true, -0x10, B32, true, "game.exe+0", 0x400000},
      {"game.exe+10", 0x400010, true, -0x11, B32, false, nullptr, 0},
      {"game.exe+10", 0, false, 0x20, B64, true, "game.exe+30", 0x20},
      {"game.exe+10", 0, false, -0x20, B64, false, nullptr, 0},
      {"ninvaders+8928", 0x55F840E35928, true, 8, B64, true, "ninvaders+8930", 0x55F840E35930},
      {"[[game.exe+10]+8]+24", 0x2000, true, -0x30, B32, true, "[[game.exe+10]+8]-C", 0x1FD0},
      {"[[game.exe+10]+8]+24", 0x20, true, -0x30, B32, false, nullptr, 0},
      // Unresolved, a chain may take any offset its last step can hold.
      {"[game.exe+10]+24", 0, false, -0x100, B64, true, "[game.exe+10]-DC", 0xFFFFFFFFFFFFFF00},
      {"[game.exe+10]+7FFFFFFFFFFFFFFF", 0, false, 1, B64, false, nullptr, 0},
      {"[game.exe+10]+7FFFFFFFFFFFFFFF", 0, false, -kMax, B64, true, "[game.exe+10]", 0x1},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.pszForma ? caso.pszForma : TextoDireccion(caso.qwDireccion)) +
                 " by " + std::to_string(caso.nOffset) + Nombre(caso.eVista));
    CDireccion d(caso.qwDireccion, '4', "", 0);
    if (caso.pszForma) {
      d.SetForma(*LeeForma(caso.pszForma));
      if (caso.bResuelta) d.SetResuelta(caso.qwDireccion);
    }
    const FilaDesplazable fila = FilaDe(d);
    EXPECT_EQ(TextoDeFila(fila), caso.pszForma ? caso.pszForma : TextoDireccion(caso.qwDireccion));
    EXPECT_EQ(CabeDesplazamiento(fila, caso.nOffset, caso.eVista), caso.bCabe);
    if (!caso.bCabe) continue;
    AplicaDesplazamiento(d, caso.nOffset);
    EXPECT_EQ(TextoDeFila(FilaDe(d)), caso.pszDespues);
    if (caso.bResuelta) EXPECT_EQ(d.GetDireccion(), caso.qwDespues);
    EXPECT_EQ(d.GetResuelta(), caso.bResuelta);
  }
}

// A new row is the same as an old one when it has the same form, or when both stand at the
// same resolved address; a row that has not resolved has no address to compare.
TEST(EntradaManual, BuscaLaMismaFila) {
  CDirecciones lista;
  auto* pAbsoluta = new CDireccion(0x400000, '4', "", 0);
  auto* pModulo = new CDireccion(0, '4', "", 0);
  pModulo->SetForma(*LeeForma("game.exe+10"));
  pModulo->SetResuelta(0x400010);
  auto* pCadena = new CDireccion(0, '4', "", 0);
  pCadena->SetForma(*LeeForma("[game.exe+20]+4"));
  for (CDireccion* p : {pAbsoluta, pModulo, pCadena}) lista.AddTail(p);

  const FormaDireccion modulo = *LeeForma("game.exe+10");
  const FormaDireccion cadena = *LeeForma("[game.exe+20]+4");
  const FormaDireccion otra = *LeeForma("game.exe+30");
  const struct {
    const FormaDireccion* pForma;
    bool bResuelta;
    QWORD qwDireccion;
    const CDireccion* pEsperada;
  } casos[] = {
      {nullptr, true, 0x400000, pAbsoluta}, {nullptr, true, 0x400010, pModulo},
      {nullptr, true, 0, nullptr},          {&modulo, false, 0, pModulo},
      {&cadena, false, 0, pCadena},         {&otra, true, 0x400000, pAbsoluta},
      {&otra, true, 0x400030, nullptr},     {&otra, false, 0x400000, nullptr},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pForma ? TextoDeForma(*caso.pForma) : TextoDireccion(caso.qwDireccion));
    EXPECT_EQ(lista.BuscaMisma(caso.pForma, caso.bResuelta, caso.qwDireccion), caso.pEsperada);
  }
}

}  // namespace
