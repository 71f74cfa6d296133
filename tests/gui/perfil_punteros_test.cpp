// The pointer scan's settings in the profile: defaults, a round trip that leaves the lines
// of other sections byte for byte, hand-edited values out of range, a profile that is no
// file, and the largest offset as typed.
#include "files/perfil_punteros.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstring>

#include "files/configuracion.h"
#include "gui/entorno.h"

namespace {

// Gives each test a profile of its own in a temporary folder, so no test sees the lines another
// one wrote.
class PerfilPunterosTest : public ::testing::Test {
 protected:
  // A failed assertion in SetUp keeps the test body from running, so nothing is written when the
  // folder could not be made.
  void SetUp() override { ASSERT_TRUE(m_Perfil.m_Carpeta.isValid()); }
  std::string Contenido() {
    QFile archivo(QString::fromStdString(RutaPerfil()));
    // A marker instead of an empty string, so an unreadable file is not mistaken for an empty one.
    // The file is opened without text mode, which keeps the CRLF endings visible to the
    // comparison.
    if (!archivo.open(QIODevice::ReadOnly)) return "(unreadable)";
    return archivo.readAll().toStdString();
  }
  CPerfilPropio m_Perfil;
};

TEST_F(PerfilPunterosTest, SinArchivoDaLosValoresPorDefecto) {
  EXPECT_EQ(LeePerfilPunteros(), PerfilPunteros{});
  const PerfilPunteros defecto;
  EXPECT_EQ(defecto.nProfundidad, 4);
  EXPECT_EQ(defecto.nDesplazamiento, 0x1000);
  EXPECT_FALSE(defecto.bNegativos);
  EXPECT_EQ(defecto.nAlineacion, 0);  // the pointer size
  EXPECT_FALSE(defecto.bSoloPrincipal);
  // Reading must not create the profile as a side effect.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(RutaPerfil())));
}

TEST_F(PerfilPunterosTest, GuardadoSeLeeIgualYDejaLasOtrasLineas) {
  const char* pszAntes =
      "; my settings\r\n[Configuracion]\r\nTiempo=100 ; fast\r\nProcesos=a;b, c\\d\r\n";
  ASSERT_TRUE(m_Perfil.Escribe(pszAntes));
  // Sits at the upper end for the offset, 0x7FFFFFFF, written in decimal as 2147483647. The type
  // is stored as a number rather than its letter: 'd' becomes 5 here and '1' becomes 0 below.
  const PerfilPunteros perfil{7, 0x7FFFFFFF, true, 2, true, 'd'};
  std::string strError;
  ASSERT_TRUE(GuardaPerfilPunteros(perfil, strError)) << strError;
  EXPECT_EQ(LeePerfilPunteros(), perfil);
  EXPECT_EQ(Contenido(), std::string(pszAntes) +
                             "\r\n[Punteros]\r\nProfundidad=7\r\nDesplazamiento=2147483647\r\n"
                             "Negativos=1\r\nAlineacion=2\r\nOrigen=1\r\nTipo=5\r\n");
  EXPECT_EQ(LeeConfiguracion().nTiempo, 100);

  // Saved again with other values: only the values change.
  const PerfilPunteros otro{1, 0, false, 8, false, '1'};
  ASSERT_TRUE(GuardaPerfilPunteros(otro, strError)) << strError;
  EXPECT_EQ(LeePerfilPunteros(), otro);
  // The section is rewritten in place; a second [Punteros] block or a moved line would break this
  // comparison.
  EXPECT_EQ(Contenido(), std::string(pszAntes) +
                             "\r\n[Punteros]\r\nProfundidad=1\r\nDesplazamiento=0\r\n"
                             "Negativos=0\r\nAlineacion=8\r\nOrigen=0\r\nTipo=0\r\n");
}

TEST_F(PerfilPunterosTest, ValoresFueraDeRangoDanLosDeDefecto) {
  // Each value is wrong by itself, so every field has to fall back separately. Depth is tried on
  // both sides, 0 and 9, and type likewise with -1 and 6; the others mix bad numbers, text and an
  // empty value.
  const char* kCasos[] = {
      "[Punteros]\nProfundidad=0\nDesplazamiento=-1\nNegativos=2\nAlineacion=3\nOrigen=x\nTipo=6\n",
      "[Punteros]\nProfundidad=9\nDesplazamiento=abc\nNegativos=\nAlineacion=16\nOrigen=-1\n"
      "Tipo=-1\n",
  };
  for (const char* pszCaso : kCasos) {
    ASSERT_TRUE(m_Perfil.Escribe(pszCaso));
    EXPECT_EQ(LeePerfilPunteros(), PerfilPunteros{}) << pszCaso;
  }
}

TEST_F(PerfilPunterosTest, PerfilQueNoEsArchivoNoSeEscribe) {
  // A folder with the profile's name makes the path exist without being a file that can be
  // written.
  ASSERT_TRUE(QDir(m_Perfil.m_Carpeta.path()).mkdir(QStringLiteral("Zelmorin.ini")));
  std::string strError;
  EXPECT_FALSE(GuardaPerfilPunteros(PerfilPunteros{}, strError));
  EXPECT_NE(strError.find("not a regular file"), std::string::npos) << strError;
}

// Digits are hexadecimal with or without 0x, and blanks around them are allowed but not between
// them. 7FFFFFFF is the largest value taken, so 80000000, one more, is refused.
TEST(DesplazamientoMaximo, TextoHexadecimal) {
  const struct {
    const char* pszTexto;
    bool bLeido;
    std::int64_t nEsperado;
  } kCasos[] = {
      {"1000", true, 0x1000}, {" 0x7FFFFFFF ", true, 0x7FFFFFFF},
      {"0", true, 0},         {"ff", true, 0xFF},
      {"80000000", false, 0}, {"", false, 0},
      {"0x", false, 0},       {"-10", false, 0},
      {"10g", false, 0},      {"100000000", false, 0},
      {"1 0", false, 0},
  };
  for (const auto& caso : kCasos) {
    // Starts at a value no row expects, so a success that leaves n unset is noticed.
    std::int64_t n = -1;
    EXPECT_EQ(LeeDesplazamientoMaximo(caso.pszTexto, n), caso.bLeido) << caso.pszTexto;
    if (caso.bLeido) EXPECT_EQ(n, caso.nEsperado) << caso.pszTexto;
  }
}

}  // namespace
