// The main window on a real X server: when another program's window takes the activation,
// it steps behind every other window. Starts its own Xvfb; skipped when there is none.
#include <gtest/gtest.h>

#include <QThread>
#include <string>

#include "gui/servidor_x.h"

namespace {

TEST(Activacion, OtroProgramaActivadoMandaLaVentanaAlFondo) {
  CXvfb xvfb;
  std::string strError;
  if (!xvfb.Inicia(strError)) GTEST_SKIP() << strError;
  Display* pPantalla = xvfb.m_pPantalla;

  // Another program's window, mapped first so that Zelmorin's opens above it.
  const Window otra =
      XCreateSimpleWindow(pPantalla, DefaultRootWindow(pPantalla), 0, 0, 300, 300, 0, 0, 0xFFFFFF);
  XStoreName(pPantalla, otra, "otro programa");
  XMapWindow(pPantalla, otra);
  XSync(pPantalla, False);

  CZelmorin programa(xvfb);
  ASSERT_TRUE(programa.Inicia()) << "zelmorin not built next to the tests";
  Window zelmorin = 0;
  ASSERT_TRUE(Espera([&] { return (zelmorin = xvfb.VentanaConTitulo("Zelmorin 1.0")) != 0; }));
  ASSERT_GT(xvfb.Posicion(zelmorin), xvfb.Posicion(otra));

  // Zelmorin active; then the other window takes the focus without being raised.
  XSetInputFocus(pPantalla, zelmorin, RevertToParent, CurrentTime);
  XSync(pPantalla, False);
  QThread::msleep(500);
  EXPECT_GT(xvfb.Posicion(zelmorin), xvfb.Posicion(otra));
  XSetInputFocus(pPantalla, otra, RevertToParent, CurrentTime);
  XSync(pPantalla, False);
  EXPECT_TRUE(Espera([&] { return xvfb.Posicion(zelmorin) < xvfb.Posicion(otra); }, 5000));
}

TEST(Activacion, CerrarLaVentanaTerminaElPrograma) {
  CXvfb xvfb;
  std::string strError;
  if (!xvfb.Inicia(strError)) GTEST_SKIP() << strError;
  CZelmorin programa(xvfb);
  ASSERT_TRUE(programa.Inicia()) << "zelmorin not built next to the tests";
  Window zelmorin = 0;
  ASSERT_TRUE(Espera([&] { return (zelmorin = xvfb.VentanaConTitulo("Zelmorin 1.0")) != 0; }));
  EXPECT_EQ(programa.Cierra(xvfb.m_pPantalla, zelmorin), 0) << programa.m_strErrores.toStdString();
  EXPECT_FALSE(programa.m_strErrores.contains("Sanitizer")) << programa.m_strErrores.toStdString();
}

}  // namespace
