#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/disposicion.h"
#include "resources/plantillas.h"

namespace {

struct ControlEnPixeles {
  int nId;
  TipoControl tipo;
  Rectangulo rect;
};

// The main window's controls in pixels as a font of this average width and height places
// them (the logo takes its picture's 125 x 36), and the window's size.
struct VentanaEnPixeles {
  std::vector<ControlEnPixeles> controles;
  int cx = 0;
  int cy = 0;
};

int Escala(int n, int nBase, int nDivisor) { return (n * nBase + nDivisor / 2) / nDivisor; }

VentanaEnPixeles Principal(Idioma idioma, int nAnchoLetra, int nAltoLetra) {
  const Plantilla* pPlantilla = CargaPlantilla(102);
  VentanaEnPixeles ventana;
  if (pPlantilla == nullptr) return ventana;
  ventana.cx = Escala(pPlantilla->cx, nAnchoLetra, 4);
  ventana.cy = Escala(pPlantilla->cy, nAltoLetra, 8);
  for (const ControlPlantilla& control : pPlantilla->controles) {
    const PosicionDlg& pos = control.Posicion(idioma);
    Rectangulo rect{Escala(pos.x, nAnchoLetra, 4), Escala(pos.y, nAltoLetra, 8),
                    Escala(pos.cx, nAnchoLetra, 4), Escala(pos.cy, nAltoLetra, 8)};
    if (control.tipo == TipoControl::Imagen) rect.cx = 125, rect.cy = 36;
    ventana.controles.push_back({control.nId, control.tipo, rect});
  }
  return ventana;
}

const ControlEnPixeles& De(const std::vector<ControlEnPixeles>& controles, int nId) {
  for (const ControlEnPixeles& control : controles)
    if (control.nId == nId) return control;
  static const ControlEnPixeles ninguno{0, TipoControl::Texto, {}};
  ADD_FAILURE() << "no control " << nId;
  return ninguno;
}

std::vector<ControlEnPixeles> Colocados(const VentanaEnPixeles& ventana, int nExtraAncho,
                                        int nExtraAlto) {
  std::vector<ControlEnPixeles> colocados = ventana.controles;
  for (ControlEnPixeles& control : colocados)
    control.rect = Coloca(control.rect, ReglaPrincipal(control.nId), nExtraAncho, nExtraAlto);
  return colocados;
}

bool EsBoton(TipoControl tipo) {
  return tipo == TipoControl::Boton || tipo == TipoControl::BotonDefecto;
}

// The shares of any extra add up to it, none is negative, and a negative extra gives none.
TEST(Parte, LasPartesSumanElExtra) {
  for (int nExtra : {0, 1, 2, 3, 4, 5, 617, 1000, INT_MAX}) {
    SCOPED_TRACE(nExtra);
    int nAnterior = 0;
    for (int k = 0; k <= kPartes; ++k) {
      EXPECT_GE(Parte(nExtra, k), nAnterior);
      nAnterior = Parte(nExtra, k);
    }
    EXPECT_EQ(Parte(nExtra, kPartes), nExtra);
  }
  EXPECT_EQ(Parte(-50, kPartes), 0);
  EXPECT_EQ(Parte(INT_MIN, 1), 0);
  EXPECT_EQ(Parte(900, 1), 300);
}

// The main window in both languages and with small, ordinary and large fonts, grown by
// extras that do and do not divide evenly.
class Crecimiento : public ::testing::TestWithParam<Idioma> {};

const int kLetras[][2] = {{5, 11}, {6, 13}, {12, 26}};
const int kExtras[][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 5}, {617, 395}, {1000, 0}, {0, 1000}};

TEST_P(Crecimiento, SinExtraCadaControlQuedaEnSuSitio) {
  for (const auto& letra : kLetras) {
    const VentanaEnPixeles ventana = Principal(GetParam(), letra[0], letra[1]);
    ASSERT_EQ(ventana.controles.size(), 18u);
    const std::vector<ControlEnPixeles> colocados = Colocados(ventana, 0, 0);
    for (std::size_t i = 0; i < colocados.size(); ++i)
      EXPECT_EQ(colocados[i].rect, ventana.controles[i].rect) << colocados[i].nId;
    // A window narrower than the default (it never is) leaves the controls as they are.
    const std::vector<ControlEnPixeles> menores = Colocados(ventana, -40, -40);
    for (std::size_t i = 0; i < menores.size(); ++i)
      EXPECT_EQ(menores[i].rect, ventana.controles[i].rect) << menores[i].nId;
  }
}

TEST_P(Crecimiento, NingunControlTapaOtroYLosBotonesGuardanTamanoOrdenYBorde) {
  for (const auto& letra : kLetras) {
    const VentanaEnPixeles ventana = Principal(GetParam(), letra[0], letra[1]);
    for (const auto& extra : kExtras) {
      const int dx = extra[0], dy = extra[1];
      SCOPED_TRACE(std::to_string(letra[0]) + "x" + std::to_string(letra[1]) + " font, +" +
                   std::to_string(dx) + " x +" + std::to_string(dy));
      const std::vector<ControlEnPixeles> colocados = Colocados(ventana, dx, dy);
      const Rectangulo marco{0, 0, ventana.cx + dx, ventana.cy + dy};
      for (std::size_t i = 0; i < colocados.size(); ++i) {
        const ControlEnPixeles& antes = ventana.controles[i];
        const ControlEnPixeles& ahora = colocados[i];
        SCOPED_TRACE(ahora.nId);
        EXPECT_TRUE(marco.Contiene(ahora.rect));
        if (EsBoton(ahora.tipo) && ahora.nId != 1030) {
          EXPECT_EQ(ahora.rect.cx, antes.rect.cx);
          EXPECT_EQ(ahora.rect.cy, antes.rect.cy);
          // Offset, Manual and Delete end at the right margin, and so does the bottom row of
          // Load, Save, Config and Exit, which moves as one; Process, First and Next keep to
          // the top left.
          const bool bDerecha = antes.rect.x > ventana.cx / 2 || antes.rect.y > ventana.cy / 2;
          if (bDerecha) {
            EXPECT_EQ(marco.Derecha() - ahora.rect.Derecha(), ventana.cx - antes.rect.Derecha());
          } else {
            EXPECT_EQ(ahora.rect.x, antes.rect.x);
          }
          const bool bAbajo = antes.rect.y > ventana.cy / 2;
          if (bAbajo) {
            EXPECT_EQ(marco.Abajo() - ahora.rect.Abajo(), ventana.cy - antes.rect.Abajo());
          } else {
            EXPECT_EQ(ahora.rect.y, antes.rect.y);
          }
        }
        for (std::size_t j = i + 1; j < colocados.size(); ++j) {
          const ControlEnPixeles& otroAntes = ventana.controles[j];
          const ControlEnPixeles& otro = colocados[j];
          if (antes.rect.Corta(otroAntes.rect)) continue;  // none do today
          EXPECT_FALSE(ahora.rect.Corta(otro.rect)) << "and " << otro.nId;
          // Controls side by side stay in their order, and so do those one above the other.
          const bool bMismaFila =
              antes.rect.y < otroAntes.rect.Abajo() && otroAntes.rect.y < antes.rect.Abajo();
          const bool bMismaColumna =
              antes.rect.x < otroAntes.rect.Derecha() && otroAntes.rect.x < antes.rect.Derecha();
          if (bMismaFila && antes.rect.Derecha() <= otroAntes.rect.x)
            EXPECT_LE(ahora.rect.Derecha(), otro.rect.x) << "and " << otro.nId;
          if (bMismaColumna && antes.rect.Abajo() <= otroAntes.rect.y)
            EXPECT_LE(ahora.rect.Abajo(), otro.rect.y) << "and " << otro.nId;
        }
      }

      // The lists share the new width, one part to three; both take the new height, and
      // the gaps around ">" stay as they are.
      const Rectangulo& lista = De(colocados, 1007).rect;
      const Rectangulo& mayor = De(colocados, 1030).rect;
      const Rectangulo& tabla = De(colocados, 1027).rect;
      const Rectangulo& listaAntes = De(ventana.controles, 1007).rect;
      const Rectangulo& mayorAntes = De(ventana.controles, 1030).rect;
      const Rectangulo& tablaAntes = De(ventana.controles, 1027).rect;
      EXPECT_EQ(lista.cx - listaAntes.cx, dx / 3);
      EXPECT_EQ((lista.cx - listaAntes.cx) + (tabla.cx - tablaAntes.cx), dx);
      EXPECT_EQ(mayor.x - lista.Derecha(), mayorAntes.x - listaAntes.Derecha());
      EXPECT_EQ(tabla.x - mayor.Derecha(), tablaAntes.x - mayorAntes.Derecha());
      for (const Rectangulo* p : {&lista, &mayor, &tabla}) EXPECT_EQ(p->cy, listaAntes.cy + dy);
      EXPECT_EQ(De(colocados, 1024).rect.cx, De(ventana.controles, 1024).rect.cx + dx);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Idiomas, Crecimiento, ::testing::Values(Idioma::Ingles, Idioma::Espanol),
                         [](const ::testing::TestParamInfo<Idioma>& info) {
                           return std::string(info.param == Idioma::Espanol ? "Espanol" : "Ingles");
                         });

// A stored place is used only as far as it fits: size at least the minimum and within a
// screen, position only with the whole area on one screen (screens may lie at negative
// coordinates), and a hand-edited position near the ends of int does not wrap round.
TEST(ValidaGeometria, SoloLoQueCabeEnUnaPantalla) {
  const std::vector<Rectangulo> dos = {{0, 0, 1920, 1050}, {-1280, 0, 1280, 1024}};
  const struct {
    const char* pszCaso;
    Rectangulo guardada;
    std::vector<Rectangulo> pantallas;
    bool bTamano;
    bool bPosicion;
  } casos[] = {
      {"fits", {100, 80, 1100, 700}, dos, true, true},
      {"the minimum itself", {0, 0, 483, 306}, dos, true, true},
      {"whole screen", {0, 0, 1920, 1050}, dos, true, true},
      {"on the left screen", {-1200, 10, 1100, 700}, dos, true, true},
      {"narrower than the minimum", {100, 80, 482, 700}, dos, false, false},
      {"lower than the minimum", {100, 80, 1100, 305}, dos, false, false},
      {"zero and negative", {0, 0, -5, 0}, dos, false, false},
      {"wider than every screen", {0, 0, 1921, 700}, dos, false, false},
      {"taller than every screen", {0, 0, 800, 1051}, dos, false, false},
      {"across both screens", {-100, 0, 1100, 700}, dos, true, false},
      {"past the right end", {900, 0, 1100, 700}, dos, true, false},
      {"far away", {5000, 5000, 1100, 700}, dos, true, false},
      {"above", {10, -20, 1100, 700}, dos, true, false},
      {"near the end of int", {INT_MAX - 10, INT_MAX - 10, 1100, 700}, dos, true, false},
      {"near the start of int", {INT_MIN, INT_MIN, 1100, 700}, dos, true, false},
      {"no screen", {0, 0, 1100, 700}, {}, false, false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszCaso);
    const UsoGeometria uso = ValidaGeometria(caso.guardada, 483, 306, caso.pantallas);
    EXPECT_EQ(uso.bTamano, caso.bTamano);
    EXPECT_EQ(uso.bPosicion, caso.bPosicion);
  }
}

TEST(AnchoColumnaValido, DeUnPixelAlAnchoDeLaPantallaMayor) {
  const std::vector<Rectangulo> pantallas = {{0, 0, 1920, 1050}, {1920, 0, 2560, 1440}};
  const struct {
    int nAncho;
    bool bValido;
  } casos[] = {{1, true},    {184, true},   {2560, true},     {0, false},
               {-80, false}, {2561, false}, {INT_MAX, false}, {INT_MIN, false}};
  for (const auto& caso : casos)
    EXPECT_EQ(AnchoColumnaValido(caso.nAncho, pantallas), caso.bValido) << caso.nAncho;
  EXPECT_FALSE(AnchoColumnaValido(100, {}));
}

}  // namespace
