#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "files/filtro_dialogo.h"
#include "files/importa_texto.h"

namespace {

// One line taken only as it was written: an address of at most 16 digits, one type
// character and a description, each ended by blanks.
TEST(LineaTexto, CamposComoSeEscribieron) {
  struct Caso {
    std::string strLinea;
    bool bValida;
    QWORD qwDireccion;
    char cTipo;
    std::string strDescripcion;
  };
  const Caso casos[] = {
      {"0045A3F0\t4\tLives", true, 0x0045A3F0, '4', "Lives"},
      {"0045a3f0 4 Lives", true, 0x0045A3F0, '4', "Lives"},
      {"45A3F0\tf\tSpeed", true, 0x0045A3F0, 'f', "Speed"},
      {"  \t00400000\t8\tBig", true, 0x00400000, '8', "Big"},
      {"00400000\t1\t  \tPlayer 1\tlives  ", true, 0x00400000, '1', "Player 1\tlives  "},
      {"00400000\td\tA\rB", true, 0x00400000, 'd', "A\rB"},  // the file's reader ends lines at CR
      {"0x45A3F0\t2\tPrefixed", true, 0x0045A3F0, '2', "Prefixed"},
      {"0x0045A3F0\t4\tEight digits", true, 0x0045A3F0, '4', "Eight digits"},
      {"-1\t1\tNegative", true, 0xFFFFFFFF, '1', "Negative"},
      {"+0045A3F0\t1\tSigned", true, 0x0045A3F0, '1', "Signed"},
      {"FFFFFFFF\t4\t%s %08X", true, 0xFFFFFFFF, '4', "%s %08X"},
      // Missing fields
      {"", false, 0, 0, ""},
      {"0045A3F0", false, 0, 0, ""},
      {"0045A3F0\t4", false, 0, 0, ""},
      {"0045A3F0\t4\t", false, 0, 0, ""},
      {"0045A3F0\t4\t \t ", false, 0, 0, ""},
      {"Lives\t4\t0045A3F0", false, 0, 0, ""},
      {"0x\t4\tNo digits", false, 0, 0, ""},
      {"-\t4\tNo digits", false, 0, 0, ""},
      // Type codes outside the six
      {"0045A3F0\tx\tLives", false, 0, 0, ""},
      {"0045A3F0\tF\tUpper", false, 0, 0, ""},
      {"0045A3F0\t3\tThree", false, 0, 0, ""},
      // Addresses past 8 digits are read whole, as 64-bit addresses
      {"7F0012341234\t4\tScore", true, 0x7F0012341234, '4', "Score"},
      {"0x00007f0012341234 8 Prefixed", true, 0x7F0012341234, '8', "Prefixed"},
      {"FFFFFFFFFFFFFFFF\td\tTop", true, 0xFFFFFFFFFFFFFFFF, 'd', "Top"},
      {"100000004\t4\tLives", true, 0x100000004, '4', "Lives"},  // not 10000000, "4 Lives"
      {"12345678d\tf\tSpeed", true, 0x12345678D, 'f', "Speed"},  // not a double at 12345678
      {"000045A3F0\t4\tTen digits", true, 0x0045A3F0, '4', "Ten digits"},
      {"10000000000000000\t4\tSeventeen digits", false, 0, 0, ""},
      {"00000000000000000\t4\tSeventeen zeros", false, 0, 0, ""},
      {"-100000000\t4\tWide and signed", false, 0, 0, ""},
      // Fields that formatted input would split or run together: never read another way
      {"004000004\tX", false, 0, 0, ""},
      {"0045A3F04 Lives", false, 0, 0, ""},
      {"0045A3F0x4 Lives", false, 0, 0, ""},
      {"00400000\t2Gold", false, 0, 0, ""},  // the type is one character
      {"0045A3F0\tfloat\tSpeed", false, 0, 0, ""},
      {"00400000\t4\tNul\0after", false, 0, 0, ""},  // a null byte would cut the line
  };
  for (const Caso& caso : casos) {
    std::string strLinea = caso.strLinea;
    if (strLinea.starts_with("00400000\t4\tNul"))
      strLinea = std::string("00400000\t4\tNul\0after", 20);
    FormaDireccion forma;
    forma.qwBase = 0x12345678;
    char cTipo = 'z';
    std::string strDescripcion = "old";
    ASSERT_EQ(AnalizaLineaTexto(strLinea, forma, cTipo, strDescripcion), caso.bValida)
        << caso.strLinea;
    if (caso.bValida) {
      EXPECT_TRUE(forma.EsAbsoluta()) << caso.strLinea;
      EXPECT_EQ(forma.qwBase, caso.qwDireccion) << caso.strLinea;
      EXPECT_EQ(cTipo, caso.cTipo) << caso.strLinea;
      EXPECT_EQ(strDescripcion, caso.strDescripcion) << caso.strLinea;
    } else {
      // A refused line leaves the caller's fields alone.
      EXPECT_EQ(forma.qwBase, 0x12345678u);
      EXPECT_EQ(strDescripcion, "old");
    }
  }
}

// Module-relative and chain forms in the address field. With tabs the field is all the text
// before the first tab, so a module name may hold blanks; with blanks it ends at the first
// blank, so such a name is refused there, never read as a shorter one.
TEST(LineaTexto, FormasDeLaDireccion) {
  struct Caso {
    std::string strLinea;
    const char* pszForma;  // null: refused
    char cTipo;
    std::string strDescripcion;
  };
  const Caso casos[] = {
      {"game.exe+1A2B8\t4\tScore", "game.exe+1A2B8", '4', "Score"},
      {"game.exe+1a2b8 4 Score", "game.exe+1A2B8", '4', "Score"},
      {"[[game.exe+1A2B8]+10]+24\t4\tHealth", "[[game.exe+1A2B8]+10]+24", '4', "Health"},
      {"  [[ninvaders+8928]-8] d Time left", "[[ninvaders+8928]-8]", 'd', "Time left"},
      {"[7F0012341234]+8\t8\tHeap", "[7F0012341234]+8", '8', "Heap"},
      {"libstdc++.so.6+10\t1\tFlag", "libstdc++.so.6+10", '1', "Flag"},
      {"libfoo.so#2+10 2 Second copy", "libfoo.so#2+10", '2', "Second copy"},
      // Names with blanks, in the layout with tabs.
      {"My Game.exe+1A2B8\t4\tScore", "My Game.exe+1A2B8", '4', "Score"},
      {"Game 4 Ever.exe+10\t4\tLives", "Game 4 Ever.exe+10", '4', "Lives"},
      {"[[Worms 2 Armageddon.exe+10]+8]\tf \tWind", "[[Worms 2 Armageddon.exe+10]+8]", 'f', "Wind"},
      {"Game+1 4 Ever.exe+10 \t\t4\tLives", "Game+1 4 Ever.exe+10", '4', "Lives"},
      // ... and not in the layout with blanks.
      {"My Game.exe+1A2B8 4 Score", nullptr, 0, ""},
      {"Game 4 Ever.exe+10 4 Lives", nullptr, 0, ""},
      // A description with tabs after a line laid out with blanks stays whole.
      {"game.exe+10 4 Player\t1", "game.exe+10", '4', "Player\t1"},
      {"00400000 4 Player 1\t2\tlives", "00400000", '4', "Player 1\t2\tlives"},
      // Forms that do not read.
      {"[game.exe+10\t4\tOpen", nullptr, 0, ""},
      {"game.exe+\t4\tNo offset", nullptr, 0, ""},
      {"game.exe+10000000000000000\t4\tToo wide", nullptr, 0, ""},
      {"[[[[[[[[[[[[[[[[[game.exe+1]]]]]]]]]]]]]]]]]\t4\tToo deep", nullptr, 0, ""},
      {"game.exe+10\tq\tBad type", nullptr, 0, ""},
      // A form before the tab that does not read is never split at its blanks into an
      // absolute address, a type and the rest.
      {"Cafe 2 Tycoon.exe+0x1A2B8\t4\tMoney", nullptr, 0, ""},
      {"Dead 8 Rising.exe+10000000000000000\t4\tAmmo", nullptr, 0, ""},
      {"Bad 1 " + std::string(260, 'n') + ".exe+10\t4\tLong", nullptr, 0, ""},
      {"Bad 1 [x.exe+10\t4\tOpen", nullptr, 0, ""},
      // Names written with escapes, as the table shows them.
      {"Game \\x5BGOG\\x5D.exe+10\t4\tGold", "Game \\x5BGOG\\x5D.exe+10", '4', "Gold"},
      {"[trail\\x20+8]+4\t4\tTrail", "[trail\\x20+8]+4", '4', "Trail"},
      {"x\\x232+10 4 Real", "x\\x232+10", '4', "Real"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.strLinea);
    FormaDireccion forma;
    char cTipo = 'z';
    std::string strDescripcion = "old";
    ASSERT_EQ(AnalizaLineaTexto(caso.strLinea, forma, cTipo, strDescripcion),
              caso.pszForma != nullptr);
    if (caso.pszForma == nullptr) continue;
    EXPECT_EQ(TextoDeForma(forma), caso.pszForma);
    EXPECT_EQ(cTipo, caso.cTipo);
    EXPECT_EQ(strDescripcion, caso.strDescripcion);
  }
}

TEST(TextoImportado, LineasFinalesYRetornos) {
  const ResultadoImportacion r =
      AnalizaTextoImportado("0045A3F0\t4\tLives\r\n00400000\t1\tGold  \r\n00400010\t2\tLast");
  ASSERT_EQ(r.m_Lineas.size(), 3u);
  EXPECT_EQ(r.m_Lineas[0].strDescripcion, "Lives");
  EXPECT_EQ(r.m_Lineas[1].strDescripcion, "Gold  ");
  EXPECT_EQ(r.m_Lineas[2].strDescripcion, "Last");
  EXPECT_EQ(r.m_Lineas[2].nLinea, 3);
  EXPECT_EQ(r.m_nOmitidas, 0);
  EXPECT_TRUE(AnalizaTextoImportado("").m_Lineas.empty());
  EXPECT_EQ(AnalizaTextoImportado("00400000\t1\tCR at the end\r").m_Lineas.at(0).strDescripcion,
            "CR at the end");
}

// A CR alone ends a line too (old Mac files): each line is a record of its own, and lines
// that cannot be read as written are all counted, the first one quoted.
TEST(TextoImportado, RetornoSoloTerminaLaLineaYLoMalLeidoSeCuenta) {
  const ResultadoImportacion r = AnalizaTextoImportado(
      "0045A3F0\t4\tLives\r10000000000000004\t4\tLives\r\r12345678d\tfX\r\n0045A3F4\t2\tLast\r"
      "0045A3F8\t4Gold\n");
  ASSERT_EQ(r.m_Lineas.size(), 2u);
  EXPECT_EQ(r.m_Lineas[0].strDescripcion, "Lives");
  EXPECT_EQ(r.m_Lineas[1].forma.qwBase, 0x0045A3F4u);
  EXPECT_EQ(r.m_Lineas[1].strDescripcion, "Last");
  EXPECT_EQ(r.m_Lineas[1].nLinea, 5);
  EXPECT_EQ(r.m_nOmitidas, 3);
  EXPECT_EQ(r.m_nPrimeraOmitida, 2);
  EXPECT_EQ(r.m_strPrimeraOmitida, "10000000000000004\t4\tLives");
}

// A skipped line is quoted by its first kMaxCita characters only, however long it is.
TEST(TextoImportado, CitaDeLaLineaOmitidaEsCorta) {
  std::string strEnie;
  for (int i = 0; i < 150; ++i) strEnie += "\xC3\xB1";
  const struct {
    const char* pszNombre;
    std::string strLinea;
    std::string strCita;
  } casos[] = {
      {"4 MiB", std::string(4 << 20, 'x'), std::string(kMaxCita, 'x') + "..."},
      {"UTF-8", strEnie, strEnie.substr(0, 2 * kMaxCita) + "..."},
      {"1252", std::string(150, '\xF1'), strEnie.substr(0, 2 * kMaxCita) + "..."},
      {"just fits", std::string(kMaxCita, 'y'), std::string(kMaxCita, 'y')},
  };
  for (const auto& caso : casos) {
    const ResultadoImportacion r = AnalizaTextoImportado("0045A3F0\t4\tLives\n" + caso.strLinea);
    EXPECT_EQ(r.m_nPrimeraOmitida, 2) << caso.pszNombre;
    EXPECT_EQ(r.m_strPrimeraOmitida, caso.strCita) << caso.pszNombre;
  }
}

// Reading stops past the most lines asked for, and says so.
TEST(TextoImportado, MasLineasQueElLimite) {
  const std::string strTres = "00400000\t4\tA\nbad\n00400004\t4\tB\n00400008\t4\tC\n";
  const ResultadoImportacion r = AnalizaTextoImportado(strTres, 2);
  EXPECT_TRUE(r.m_bExcede);
  EXPECT_EQ(r.m_Lineas.size(), 2u);
  EXPECT_FALSE(AnalizaTextoImportado(strTres, 3).m_bExcede);
  EXPECT_EQ(AnalizaTextoImportado(strTres, 3).m_Lineas.size(), 3u);
}

// A line that gives no record is skipped and counted; it never takes the fields of the
// line before it. Blank lines carry nothing and are passed over without a count.
TEST(TextoImportado, LineasIncompletasSeOmitenSinHeredar) {
  const ResultadoImportacion r = AnalizaTextoImportado(
      "\n00400000\t1\tGold\n\n   \t\n00400000\n00400004\t4\n00400008\tq\tBad type\n"
      "00400008\t4\tAmmo\n");
  ASSERT_EQ(r.m_Lineas.size(), 2u);
  EXPECT_EQ(r.m_Lineas[0].forma.qwBase, 0x00400000u);
  EXPECT_EQ(r.m_Lineas[0].nLinea, 2);
  EXPECT_EQ(r.m_Lineas[1].forma.qwBase, 0x00400008u);
  EXPECT_EQ(r.m_Lineas[1].strDescripcion, "Ammo");
  EXPECT_EQ(r.m_nOmitidas, 3);
  EXPECT_EQ(r.m_nPrimeraOmitida, 5);
  EXPECT_EQ(r.m_strPrimeraOmitida, "00400000");
}

// Duplicates are the caller's to refuse: every good line comes back, in file order.
TEST(TextoImportado, DuplicadasSeDevuelvenEnOrden) {
  const ResultadoImportacion r = AnalizaTextoImportado("00400000\t1\tFirst\n00400000\t4\tSecond\n");
  ASSERT_EQ(r.m_Lineas.size(), 2u);
  EXPECT_EQ(r.m_Lineas[0].strDescripcion, "First");
  EXPECT_EQ(r.m_Lineas[1].strDescripcion, "Second");
}

// UTF-8 when the whole file is valid UTF-8 (a byte order mark is dropped); otherwise every
// byte is Windows-1252, for the whole file.
TEST(TextoImportado, CodificacionDelArchivo) {
  struct Caso {
    const char* pszNombre;
    std::string strDatos;
    bool bUtf8;
    std::string strDescripcion;  // of the first line, UTF-8
  };
  const Caso casos[] = {
      {"ascii", "00400000\t4\tLives", true, "Lives"},
      {"utf8",
       "00400000\t4\tEspa\xC3\xB1"
       "a",
       true,
       "Espa\xC3\xB1"
       "a"},
      {"bom",
       "\xEF\xBB\xBF"
       "00400000\t4\tEspa\xC3\xB1"
       "a",
       true,
       "Espa\xC3\xB1"
       "a"},
      {"1252",
       "00400000\t4\tEspa\xF1"
       "a \x80",
       false,
       "Espa\xC3\xB1"
       "a \xE2\x82\xAC"},
      {"bom then 1252",
       "\xEF\xBB\xBF"
       "00400000\t4\t\xF1",
       false, "\xC3\xB1"},
      {"mixed", "00400000\t4\t\xC3\xB1\n00400004\t4\t\xF1\n", false, "\xC3\x83\xC2\xB1"},
  };
  for (const Caso& caso : casos) {
    const ResultadoImportacion r = AnalizaTextoImportado(caso.strDatos);
    EXPECT_EQ(r.m_bUtf8, caso.bUtf8) << caso.pszNombre;
    ASSERT_FALSE(r.m_Lineas.empty()) << caso.pszNombre;
    EXPECT_EQ(r.m_Lineas[0].strDescripcion, caso.strDescripcion) << caso.pszNombre;
  }
}

// A Windows-1252 file's module names are read as its descriptions are; an escaped byte
// stays the byte it names.
TEST(TextoImportado, NombresDeModuloEnWindows1252) {
  const ResultadoImportacion r =
      AnalizaTextoImportado("caf\xE9.exe+10\t4\tCaf\xE9\n[caf\\xE9.exe+8]\t4\tRaw\n");
  EXPECT_FALSE(r.m_bUtf8);
  ASSERT_EQ(r.m_Lineas.size(), 2u);
  EXPECT_EQ(r.m_Lineas[0].forma.strModulo, "caf\xC3\xA9.exe");
  EXPECT_EQ(r.m_Lineas[0].strDescripcion, "Caf\xC3\xA9");
  EXPECT_EQ(r.m_Lineas[1].forma.strModulo, "caf\xE9.exe");
}

// UTF-16 text is refused once, whole, not as one skipped line after another.
TEST(TextoImportado, Utf16SeRechazaEntero) {
  const auto Utf16 = [](std::string_view str, bool bGrande) {
    std::string s;
    for (char c : str) {
      if (bGrande) s += '\0';
      s += c;
      if (!bGrande) s += '\0';
    }
    return s;
  };
  const std::string strTexto = "0045A3F0\t4\tLives\r\n0045A3F4\tf\tSpeed\r\n";
  for (const std::string& strDatos :
       {"\xFF\xFE" + Utf16(strTexto, false), "\xFE\xFF" + Utf16(strTexto, true),
        Utf16(strTexto, false), Utf16(strTexto, true)}) {
    const ResultadoImportacion r = AnalizaTextoImportado(strDatos);
    EXPECT_TRUE(r.m_bUtf16);
    EXPECT_TRUE(r.m_Lineas.empty());
    EXPECT_EQ(r.m_nOmitidas, 0);
  }
  EXPECT_FALSE(AnalizaTextoImportado(strTexto).m_bUtf16);
}

TEST(TextoImportado, DescripcionesLargasSeCortanA255Caracteres) {
  std::string strEnie;
  for (int i = 0; i < 300; ++i) strEnie += "\xC3\xB1";
  const ResultadoImportacion r =
      AnalizaTextoImportado("00400000\t4\t" + std::string(300, 'a') + "\n00400004\t4\t" + strEnie +
                            "\n00400008\t4\t" + std::string(255, 'b') + "\n");
  ASSERT_EQ(r.m_Lineas.size(), 3u);
  EXPECT_EQ(r.m_Lineas[0].strDescripcion, std::string(255, 'a'));
  EXPECT_EQ(r.m_Lineas[1].strDescripcion, strEnie.substr(0, 510));  // whole characters
  EXPECT_EQ(r.m_Lineas[2].strDescripcion, std::string(255, 'b'));
  EXPECT_EQ(r.m_nCortadas, 2);
}

TEST(TextoImportado, Utf8Valido) {
  struct Caso {
    std::string str;
    bool bValido;
  };
  const Caso casos[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xB1", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x8E\xAE", true},
      {"\xC3", false},              // cut short at the end
      {"\xE2\x82", false},          // cut short at the end
      {"\xC0\x80", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80", false},
      {"\xF1"
       "a",
       false},
  };
  for (const Caso& caso : casos) EXPECT_EQ(EsUtf8Valido(caso.str), caso.bValido) << caso.str;
}

TEST(TextoImportado, MensajeDeDuplicadaEnUnaPasada) {
  const std::string strPlantilla = "Address already exists\n\\\"%s %08X\\\"";
  const auto Absoluta = [](QWORD q) {
    FormaDireccion forma;
    forma.qwBase = q;
    return forma;
  };
  EXPECT_EQ(FormateaDuplicada(strPlantilla, "Lives", Absoluta(0x45A3F0)),
            "Address already exists\n\\\"Lives 0045A3F0\\\"");
  EXPECT_EQ(FormateaDuplicada(strPlantilla, "%08X %s 100%", Absoluta(0xFFFFFFFF)),
            "Address already exists\n\\\"%08X %s 100% FFFFFFFF\\\"");
  EXPECT_EQ(FormateaDuplicada(strPlantilla, "Score", Absoluta(0x7F0012341234)),
            "Address already exists\n\\\"Score 7F0012341234\\\"");
  EXPECT_EQ(FormateaDuplicada(strPlantilla, "Score", *LeeForma("[[game.exe+1A2B8]+10]+24")),
            "Address already exists\n\\\"Score [[game.exe+1A2B8]+10]+24\\\"");
}

class ArchivoTexto : public ::testing::Test {
 protected:
  void SetUp() override {
    char szPlantilla[] = "/tmp/zm_importa_XXXXXX";
    ASSERT_NE(::mkdtemp(szPlantilla), nullptr);
    m_strCarpeta = szPlantilla;
  }
  void TearDown() override { std::system(("rm -rf '" + m_strCarpeta + "'").c_str()); }
  std::string m_strCarpeta;
};

TEST_F(ArchivoTexto, SoloFicherosRegulares) {
  const std::string strTexto = m_strCarpeta + "/tabla.txt";
  std::ofstream(strTexto, std::ios::binary) << std::string("00400000\t4\tA\0B\r\n", 16);
  const std::string strFifo = m_strCarpeta + "/fifo";
  ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);

  std::string strDatos = "old";
  ASSERT_EQ(LeeArchivoTexto(strTexto, strDatos), ErrorTexto::Ninguno);
  EXPECT_EQ(strDatos, std::string("00400000\t4\tA\0B\r\n", 16));
  struct Caso {
    std::string strRuta;
  };
  const Caso fallos[] = {{m_strCarpeta + "/missing.txt"}, {m_strCarpeta}, {strFifo}, {""}};
  for (const Caso& caso : fallos) {
    EXPECT_EQ(LeeArchivoTexto(caso.strRuta, strDatos), ErrorTexto::Apertura) << caso.strRuta;
    EXPECT_TRUE(strDatos.empty());
  }
  // A file larger than the limit is not read.
  EXPECT_EQ(LeeArchivoTexto(strTexto, strDatos, 15), ErrorTexto::Grande);
  EXPECT_TRUE(strDatos.empty());
  EXPECT_EQ(LeeArchivoTexto(strTexto, strDatos, 16), ErrorTexto::Ninguno);
}

TEST(FiltroDialogo, DeLaTablaDeCadenasAlDialogo) {
  struct Caso {
    const char* pszFiltro;
    const char* pszDialogo;
  };
  const Caso casos[] = {
      {"Zelmorin Files (*.zm)|*.zm||", "Zelmorin Files (*.zm)"},
      {"Ficheros Zelmorin (*.zm)|*.zm||", "Ficheros Zelmorin (*.zm)"},
      {"Text|*.txt;*.log|All files|*.*||", "Text (*.txt *.log);;All files (*.*)"},
      {"", ""},
  };
  for (const Caso& caso : casos) EXPECT_EQ(FiltroDialogo(caso.pszFiltro), caso.pszDialogo);
}

}  // namespace
