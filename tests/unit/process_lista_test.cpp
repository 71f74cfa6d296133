/*
 * Checks the text form of a process list in both directions: an id and a name become a line,
 * hidden names are left out, and a line is taken apart again. LineasDeProcesos gives the lines
 * that result from the filter and the format together, while InterpretaLinea reads back an id and
 * a name.
 */
#include <gtest/gtest.h>

#include "process/lista_procesos.h"

namespace {

// The id takes eight upper-case hexadecimal digits, padded with zeros, then one blank and the
// name.
TEST(ListaProcesos, FormatoDeLinea) {
  const struct {
    DWORD dwProceso;
    const char* pszNombre;
    const char* pszLinea;
  } casos[] = {
      {0xFFFB1C4D, "WINOLDAP", "FFFB1C4D WINOLDAP"},
      {0x1A, "bash", "0000001A bash"},
      {0, "x", "00000000 x"},
  };
  for (const auto& c : casos) EXPECT_EQ(FormateaProceso(c.dwProceso, c.pszNombre), c.pszLinea);
}

// A name is hidden when it occurs anywhere inside the string of hidden names, not when it equals
// an entry. An empty name occurs in any string, even an empty one, while "bash" does not occur in
// "" and stays visible.
TEST(ListaProcesos, FiltroExactoPorSubcadena) {
  const std::string strVacia;
  const struct {
    const char* pszNombre;
    const std::string& strOcultos;
    bool bOculto;
  } casos[] = {
      {"Explorer", kProcesosOcultos, true},
      {"EXPLORER", kProcesosOcultos, false},  // case counts
      {"Point", kProcesosOcultos, true},      // part of Point32
      {"KERNEL", kProcesosOcultos, true},     // part of KERNEL32
      {"Zelmorin", kProcesosOcultos, true},
      {"zelmorin", kProcesosOcultos, false},
      {"32", kProcesosOcultos, true},
      {"Sage Poi", kProcesosOcultos, true},  // across the blank between two names
      {"zmpracti", kProcesosOcultos, false},
      {"", kProcesosOcultos, true},  // no name: never listed
      {"bash", strVacia, false},     // empty list hides every named process
      {"", strVacia, true},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(ProcesoOculto(c.pszNombre, c.strOcultos), c.bOculto)
        << '"' << c.pszNombre << "\" in \"" << c.strOcultos << '"';
  }
}

TEST(ListaProcesos, LineasEnElOrdenDeLaInstantanea) {
  const std::vector<EntradaProceso> procesos = {
      {0x300, "zmpracti"}, {0x10, "Explorer"}, {0x20, "EXPLORER"}, {0x5, ""},
      {0x400, "Point"},    {0x1, "bash"},      {0x2, "KERNEL"},
  };
  // Input order is kept, with no sorting by id or name: 0x300 comes before 0x20 and 0x1.
  EXPECT_EQ(LineasDeProcesos(procesos, kProcesosOcultos),
            (std::vector<std::string>{"00000300 zmpracti", "00000020 EXPLORER", "00000001 bash"}));
  // With nothing to hide, only the nameless 0x5 drops out.
  EXPECT_EQ(LineasDeProcesos(procesos, ""),
            (std::vector<std::string>{"00000300 zmpracti", "00000010 Explorer", "00000020 EXPLORER",
                                      "00000400 Point", "00000001 bash", "00000002 KERNEL"}));
  EXPECT_TRUE(LineasDeProcesos({}, "").empty());
}

TEST(ListaProcesos, LecturaDeUnaLinea) {
  const struct {
    const char* pszLinea;
    DWORD dwProceso;
    const char* pszNombre;
  } casos[] = {
      {"FFFB1C4D WINOLDAP", 0xFFFB1C4D, "WINOLDAP"},
      {"0000001A bash", 0x1A, "bash"},
      {"  1a \t x y", 0x1A, "x"},  // blanks skipped, one word only
      {"00000010", 0x10, ""},      // no word
      {"00000010   ", 0x10, ""},
      {"ff,nombre", 0xFF, ",nombre"},  // the word starts where the number stops
  };
  for (const auto& c : casos) {
    // Start values that no case expects, so success has to overwrite both, the name even with an
    // empty string.
    DWORD dwProceso = 7;
    std::string strNombre = "antes";
    ASSERT_TRUE(InterpretaLinea(c.pszLinea, dwProceso, strNombre)) << c.pszLinea;
    EXPECT_EQ(dwProceso, c.dwProceso) << c.pszLinea;
    EXPECT_EQ(strNombre, c.pszNombre) << c.pszLinea;
  }

  // No number: nothing is read.
  for (const char* pszLinea : {"", "   ", "zz 12", "-"}) {
    DWORD dwProceso = 7;
    std::string strNombre = "antes";
    EXPECT_FALSE(InterpretaLinea(pszLinea, dwProceso, strNombre)) << '"' << pszLinea << '"';
    EXPECT_EQ(dwProceso, 7u);
    EXPECT_EQ(strNombre, "antes");
  }
}

}  // namespace
