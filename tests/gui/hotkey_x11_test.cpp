// The hot key and the command port on a real X server that the test starts: the program's
// listener, the Key library beside it, and zelmorin --command from another process.
#include <gtest/gtest.h>

#include <QDir>
#include <QThread>
#include <atomic>
#include <string>
#include <vector>

#include "gui/servidor_x.h"
#include "hotkey/gancho.h"

// Xlib last: its macros clash with the names above.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The test's own Xvfb, with a keyboard to type on and a game's window to open.
class CXvfbConTeclado : public CXvfb {
 public:
  bool TieneRecord() {
    int nOpcode, nEvento, nError;
    return XQueryExtension(m_pPantalla, "RECORD", &nOpcode, &nEvento, &nError);
  }

  // Presses the keys in order, then lets them go in reverse order.
  void Teclea(std::vector<KeySym> teclas) {
    for (KeySym tecla : teclas) {
      XTestFakeKeyEvent(m_pPantalla, XKeysymToKeycode(m_pPantalla, tecla), True, CurrentTime);
    }
    for (auto it = teclas.rbegin(); it != teclas.rend(); ++it) {
      XTestFakeKeyEvent(m_pPantalla, XKeysymToKeycode(m_pPantalla, *it), False, CurrentTime);
    }
    XSync(m_pPantalla, False);
  }

  Window OtraVentana() {
    const Window otra = XCreateSimpleWindow(m_pPantalla, DefaultRootWindow(m_pPantalla), 0, 0, 700,
                                            500, 0, 0, 0x336699);
    XStoreName(m_pPantalla, otra, "juego");
    XMapRaised(m_pPantalla, otra);
    XSync(m_pPantalla, False);
    return otra;
  }
};

TEST(HotkeyX11, CtrlShiftGTraeLaVentanaPrincipalDelanteDeOtroPrograma) {
  CXvfbConTeclado xvfb;
  std::string strPorQue;
  if (!xvfb.Inicia(strPorQue)) GTEST_SKIP() << strPorQue;
  ASSERT_TRUE(xvfb.TieneRecord());
  CZelmorin zelmorin(xvfb);
  ASSERT_TRUE(zelmorin.Inicia());
  Window principal = 0;
  ASSERT_TRUE(Espera([&] { return (principal = xvfb.VentanaConTitulo("Zelmorin 1.0")) != 0; }));

  // The game's window opens over it and takes the focus.
  const Window juego = xvfb.OtraVentana();
  XSetInputFocus(xvfb.m_pPantalla, juego, RevertToParent, CurrentTime);
  XSync(xvfb.m_pPantalla, False);
  ASSERT_TRUE(Espera([&] { return xvfb.Encima(juego, principal); }));

  // Other keys and an incomplete combination change nothing.
  xvfb.Teclea({XK_Control_L, XK_g});
  xvfb.Teclea({XK_Shift_L, XK_g});
  QThread::msleep(300);
  EXPECT_TRUE(xvfb.Encima(juego, principal));
  EXPECT_EQ(xvfb.Foco(), juego);

  xvfb.Teclea({XK_Control_L, XK_Shift_L, XK_g});
  EXPECT_TRUE(Espera([&] { return xvfb.Encima(principal, juego); }, 5000));
  EXPECT_TRUE(Espera([&] { return xvfb.Foco() == principal; }, 5000));

  EXPECT_EQ(zelmorin.Cierra(xvfb.m_pPantalla, principal), 0) << zelmorin.m_strErrores.toStdString();
  EXPECT_FALSE(zelmorin.m_strErrores.contains("Error")) << zelmorin.m_strErrores.toStdString();
  EXPECT_FALSE(zelmorin.m_strErrores.contains("Sanitizer")) << zelmorin.m_strErrores.toStdString();
}

TEST(HotkeyX11, OrdenDeOtroProcesoAbreLaListaDeProcesos) {
  CXvfb xvfb;
  std::string strPorQue;
  if (!xvfb.Inicia(strPorQue)) GTEST_SKIP() << strPorQue;
  CZelmorin zelmorin(xvfb);
  QString strSalida;
  EXPECT_EQ(zelmorin.Orden("1000", strSalida), 1);
  EXPECT_TRUE(strSalida.contains("no Zelmorin window")) << strSalida.toStdString();

  ASSERT_TRUE(zelmorin.Inicia());
  Window principal = 0;
  ASSERT_TRUE(Espera([&] { return (principal = xvfb.VentanaConTitulo("Zelmorin 1.0")) != 0; }));
  zelmorin.m_Principal = principal;
  EXPECT_EQ(zelmorin.Orden("1000", strSalida), 0) << strSalida.toStdString();
  Window lista = 0;
  ASSERT_TRUE(Espera([&] { return (lista = xvfb.VentanaConTitulo("Process List")) != 0; }));
  // While the list is open every command is refused and opens nothing; unknown ids are told
  // apart, and a malformed one is refused here. The exit code says which.
  const struct {
    const char* pszId;
    int nCodigo;
    const char* pszTexto;
  } casos[] = {
      {"1000", 3, "zelmorin: the window is busy"},
      {"1038", 3, "zelmorin: the window is busy"},
      {"4242", 4, "zelmorin: the window has no command 4242\n"},
      {"0", 4, "zelmorin: the window has no command 0\n"},
      {"999999999", 4, "zelmorin: the window has no command 999999999\n"},
      {"12ab", 2, "not '12ab'"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszId);
    EXPECT_EQ(zelmorin.Orden(caso.pszId, strSalida), caso.nCodigo) << strSalida.toStdString();
    EXPECT_TRUE(strSalida.contains(caso.pszTexto)) << strSalida.toStdString();
  }
  EXPECT_EQ(xvfb.VentanaConTitulo("Configuration"), 0u);

  // Closing the list, then the window: the program ends cleanly and its socket goes with it.
  zelmorin.Cierra(xvfb.m_pPantalla, lista);
  ASSERT_TRUE(Espera([&] { return xvfb.VentanaConTitulo("Process List") == 0; }));
  EXPECT_EQ(zelmorin.Orden("1034", strSalida), 0) << strSalida.toStdString();
  EXPECT_EQ(zelmorin.Cierra(xvfb.m_pPantalla, principal), 0) << zelmorin.m_strErrores.toStdString();
  EXPECT_FALSE(zelmorin.m_strErrores.contains("Sanitizer")) << zelmorin.m_strErrores.toStdString();
  EXPECT_TRUE(QDir(zelmorin.m_Runtime.path()).entryList(QDir::System | QDir::Files).isEmpty());
  EXPECT_EQ(zelmorin.Orden("1000", strSalida), 1);
}

// The listener itself: each key press and release of any client reaches the procedure with
// its virtual-key code and flags, and removing it returns although no key comes any more.
std::atomic<int> g_nEventos{0};
std::vector<std::pair<std::uintptr_t, std::intptr_t>> g_Eventos;
std::intptr_t Anota(int nCodigo, std::uintptr_t wParam, std::intptr_t lParam) {
  if (nCodigo == 0 && g_nEventos < 64) {
    g_Eventos.emplace_back(wParam, lParam);
    ++g_nEventos;
  }
  return 0;
}

TEST(HotkeyX11, ElOyenteEntregaCadaTeclaConSuCodigoVirtual) {
  CXvfbConTeclado xvfb;
  std::string strPorQue;
  if (!xvfb.Inicia(strPorQue)) GTEST_SKIP() << strPorQue;
  CServiciosGanchoLinux servicios(ZELMORIN_CARPETA_KEY, xvfb.m_strNombre);
  HMODULE hModulo = servicios.CargaBiblioteca();
  ASSERT_NE(hModulo, nullptr);
  g_Eventos.clear();
  g_nEventos = 0;
  const HHOOK hGancho = servicios.InstalaGancho(&Anota, hModulo);
  ASSERT_NE(hGancho, 0u);
  xvfb.Teclea({XK_Shift_L, XK_g});
  ASSERT_TRUE(Espera([] { return g_nEventos >= 4; }, 5000));
  EXPECT_TRUE(servicios.QuitaGancho(hGancho));
  EXPECT_FALSE(servicios.QuitaGancho(hGancho));
  EXPECT_TRUE(servicios.LiberaBiblioteca(hModulo));

  ASSERT_EQ(g_Eventos.size(), 4u);
  const std::uintptr_t vks[] = {0x10, 'G', 'G', 0x10};
  const bool sueltas[] = {false, false, true, true};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_Eventos[i].first, vks[i]);
    EXPECT_EQ((g_Eventos[i].second >> 31) & 1, sueltas[i] ? 1 : 0);
    EXPECT_EQ(g_Eventos[i].second & 0xFFFF, 1);
  }
}

TEST(HotkeyX11, SinLaExtensionRecordNoHayGancho) {
  CXvfbConTeclado xvfb;
  std::string strPorQue;
  if (!xvfb.Inicia(strPorQue, {"-extension", "RECORD"})) GTEST_SKIP() << strPorQue;
  ASSERT_FALSE(xvfb.TieneRecord());
  CServiciosGanchoLinux servicios(ZELMORIN_CARPETA_KEY, xvfb.m_strNombre);
  HMODULE hModulo = servicios.CargaBiblioteca();
  ASSERT_NE(hModulo, nullptr);
  EXPECT_EQ(servicios.InstalaGancho(&Anota, hModulo), 0u);
  EXPECT_TRUE(servicios.LiberaBiblioteca(hModulo));
}

}  // namespace
