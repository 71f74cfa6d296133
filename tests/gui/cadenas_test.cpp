/*
 * Checks the text table in both languages, the choice of language from the environment, and the
 * test for a usable display made before Qt starts. The environment tests share one pattern: a
 * CEntorno made inside the loop sets the variables of one case and puts the old ones back before
 * the next. CCompositor gives the reachability test a real socket to find, so no graphical session
 * is needed.
 */
#include "resources/cadenas.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "app/pantalla.h"

namespace {

TEST(Cadenas, TextosEnAmbosIdiomas) {
  struct Caso {
    int nId;
    const char* pszIngles;
    const char* pszEspanol;
  };
  // Texts are UTF-8 bytes. A hexadecimal escape takes in every hexadecimal digit that follows, so
  // the literal of 130 is cut after \xB1: joined to "adir", the a and the d would become part of
  // the escape.
  const Caso casos[] = {
      {101, "About Zelmorin", "Acerca de Zelmorin"},
      {102, "None", "Ninguno"},
      {110, "Addresses : %d", "Direcciones : %d"},
      {111, "Address already exists", "La direccion ya existe."},
      {113, "Delete existing addresses?", "\xC2\xBFQuieres eliminar las direcciones existentes?"},
      {114, "Address already exists\n\\\"%s %08X\\\"", "Direccion ya existente\n\\\"%s %08X\\\""},
      {130, "Add to valid addresses",
       "A\xC3\xB1"
       "adir a la lista de direcciones validas las direcciones seleccionades"},
      {133, "Did you know...?", "Informacion muy interesante"},
      {134, "Zelmorin 1.0", "Zelmorin 1.0"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nId);
    EXPECT_EQ(CargaCadena(caso.nId, Idioma::Ingles), caso.pszIngles);
    EXPECT_EQ(CargaCadena(caso.nId, Idioma::Espanol), caso.pszEspanol);
  }
}

TEST(Cadenas, TablaCompletaYHuecos) {
  for (int nId = 101; nId <= 134; ++nId) {
    // The numbers 117, 119 and 122 have no text in either language. They give an empty string,
    // just as 100 and 135 do on both sides of the table.
    const bool bHueco = nId == 117 || nId == 119 || nId == 122;
    SCOPED_TRACE(nId);
    EXPECT_EQ(CargaCadena(nId, Idioma::Ingles).empty(), bHueco);
    EXPECT_EQ(CargaCadena(nId, Idioma::Espanol).empty(), bHueco);
  }
  EXPECT_EQ(CargaCadena(100, Idioma::Ingles), "");
  EXPECT_EQ(CargaCadena(135, Idioma::Espanol), "");
}

TEST(Cadenas, CargaCadenaSigueAlIdiomaActual) {
  // The call with a number alone uses the language set last. English is set at the end, so the
  // tests that run later in this process find it.
  FijaIdioma(Idioma::Espanol);
  EXPECT_EQ(IdiomaActual(), Idioma::Espanol);
  EXPECT_EQ(CargaCadena(105), "Valor");
  FijaIdioma(Idioma::Ingles);
  EXPECT_EQ(CargaCadena(105), "Value");
}

// Sets or unsets environment variables for one scope and puts the old values back.
class CEntorno {
 public:
  void Fija(const char* pszNombre, std::optional<std::string> valor) {
    // The old value is saved the first time a name is set here. A second call for the same name
    // must not replace it, or the destructor would put back a test value. An empty optional
    // records that the variable was not set.
    if (!m_Guardadas.contains(pszNombre)) {
      const char* pszViejo = std::getenv(pszNombre);
      m_Guardadas[pszNombre] =
          pszViejo ? std::optional<std::string>(pszViejo) : std::optional<std::string>();
    }
    Pon(pszNombre, valor);
  }
  ~CEntorno() {
    for (const auto& [strNombre, valor] : m_Guardadas) Pon(strNombre.c_str(), valor);
  }

 private:
  // An empty string and no value are different states: the first leaves the variable set but
  // empty, the second removes it. The 1 makes setenv replace an existing value.
  static void Pon(const char* pszNombre, const std::optional<std::string>& valor) {
    if (valor) {
      setenv(pszNombre, valor->c_str(), 1);
    } else {
      unsetenv(pszNombre);
    }
  }
  std::map<std::string, std::optional<std::string>> m_Guardadas;
};

TEST(Cadenas, IdiomaDelEntorno) {
  using V = std::optional<std::string>;
  struct Caso {
    V lcAll, lcMessages, lang;
    Idioma esperado;
  };
  // The order is LC_ALL, LC_MESSAGES, LANG. With "C", "es_ES", "es_ES" the first is not empty and
  // decides for English; with "", "", "es" the first two are passed over and LANG gives Spanish.
  const Caso casos[] = {
      {{}, {}, {}, Idioma::Ingles},
      {{}, {}, V("es_ES.UTF-8"), Idioma::Espanol},
      {{}, {}, V("en_US.UTF-8"), Idioma::Ingles},
      {{}, V("es_AR"), V("en_US"), Idioma::Espanol},
      {V("C"), V("es_ES"), V("es_ES"), Idioma::Ingles},  // the first one set decides
      {V(""), V(""), V("es"), Idioma::Espanol},          // empty ones are skipped
      {V("es_MX"), {}, V("en_GB"), Idioma::Espanol},
      {{}, {}, V("ES_es"), Idioma::Ingles},  // lower case only
  };
  for (const Caso& caso : casos) {
    CEntorno entorno;
    entorno.Fija("LC_ALL", caso.lcAll);
    entorno.Fija("LC_MESSAGES", caso.lcMessages);
    entorno.Fija("LANG", caso.lang);
    EXPECT_EQ(IdiomaDelEntorno(), caso.esperado)
        << caso.lcAll.value_or("-") << " " << caso.lcMessages.value_or("-") << " "
        << caso.lang.value_or("-");
  }
}

TEST(Arranque, HayPantalla) {
  using V = std::optional<std::string>;
  struct Caso {
    V plataforma, display, wayland;
    bool bEsperado;
  };
  // One variable with text is enough here, whichever of the three it is, while three empty strings
  // count the same as three missing ones. Whether something answers at that display is the matter
  // of PantallaAlcanzable.
  const Caso casos[] = {
      {{}, {}, {}, false},     {V(""), V(""), V(""), false},   {V("offscreen"), {}, {}, true},
      {{}, V(":0"), {}, true}, {{}, {}, V("wayland-0"), true},
  };
  for (const Caso& caso : casos) {
    CEntorno entorno;
    entorno.Fija("QT_QPA_PLATFORM", caso.plataforma);
    entorno.Fija("DISPLAY", caso.display);
    entorno.Fija("WAYLAND_DISPLAY", caso.wayland);
    EXPECT_EQ(HayPantalla(), caso.bEsperado);
  }
  EXPECT_NE(MensajeSinPantalla().find("xvfb-run -a"), std::string::npos);
}

// A listening Unix socket standing for a compositor.
class CCompositor {
 public:
  explicit CCompositor(const std::string& strRuta) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed structure and the copy of one byte less than the field keep the path terminated,
    // as strncpy adds no final zero when it fills its limit.
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    std::strncpy(direccion.sun_path, strRuta.c_str(), sizeof direccion.sun_path - 1);
    // The steps stop at the first that fails, and Escucha() then tells the test. Nobody accepts
    // connections: the kernel completes them while the queue of 4 has room, which is enough for a
    // client to connect.
    m_bEscucha =
        m_fd >= 0 &&
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) == 0 &&
        ::listen(m_fd, 4) == 0;
  }
  ~CCompositor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Escucha() const { return m_bEscucha; }

 private:
  int m_fd = -1;
  bool m_bEscucha = false;
};

// The platform Qt would use must be reachable, else the plain message is printed instead of
// letting Qt abort.
TEST(Arranque, PantallaAlcanzable) {
  // Declared before the compositor, so it is destroyed after it: the socket is closed before its
  // folder is removed.
  QTemporaryDir carpeta;
  ASSERT_TRUE(carpeta.isValid());
  const std::string strCarpeta = carpeta.path().toStdString();
  CCompositor compositor(strCarpeta + "/wayland-vivo");
  ASSERT_TRUE(compositor.Escucha());

  using V = std::optional<std::string>;
  struct Caso {
    V plataforma, display, wayland, runtime;
    const char* pszArgumento;  // after -platform, or null
    bool bEsperado;
  };
  const V runtime(strCarpeta);
  // A list of platforms passes when one entry is usable: "xcb;wayland" succeeds through the live
  // socket although DISPLAY is missing. A full path in WAYLAND_DISPLAY needs no runtime folder.
  // The -platform argument beats the variable: "offscreen" in the variable with "xcb" as argument
  // fails, since there is no X display.
  const Caso casos[] = {
      {{}, {}, {}, runtime, nullptr, false},
      {V(""), V(""), V(""), runtime, nullptr, false},
      {{}, {}, V("wayland-falta"), runtime, nullptr, false},
      {{}, {}, V("wayland-vivo"), runtime, nullptr, true},
      {{}, {}, V("wayland-vivo"), {}, nullptr, false},  // no folder to look in
      {{}, {}, V(strCarpeta + "/wayland-vivo"), {}, nullptr, true},
      {V("wayland"), {}, V("wayland-falta"), runtime, nullptr, false},
      {V("wayland-egl"), {}, V("wayland-vivo"), runtime, nullptr, true},
      {V("xcb"), {}, V("wayland-vivo"), runtime, nullptr, false},
      {V("xcb"), V(":98765"), {}, runtime, nullptr, false},
      {{}, V(":98765"), {}, runtime, nullptr, false},
      {V("wayland;xcb"), V(":98765"), V("wayland-falta"), runtime, nullptr, false},
      {V("xcb;wayland"), {}, V("wayland-vivo"), runtime, nullptr, true},
      {V("xcb;offscreen"), {}, {}, runtime, nullptr, true},
      {V("offscreen"), {}, {}, {}, nullptr, true},
      {V("minimal"), {}, {}, {}, nullptr, true},
      {V("vnc:size=800x600"), {}, {}, {}, nullptr, true},
      {V("xcb"), {}, {}, runtime, "offscreen", true},
      {V("offscreen"), {}, {}, runtime, "xcb", false},
  };
  for (const Caso& caso : casos) {
    CEntorno entorno;
    entorno.Fija("QT_QPA_PLATFORM", caso.plataforma);
    entorno.Fija("DISPLAY", caso.display);
    entorno.Fija("WAYLAND_DISPLAY", caso.wayland);
    entorno.Fija("XDG_RUNTIME_DIR", caso.runtime);
    // These two are removed as well, so that the session the tests run in cannot influence a case.
    entorno.Fija("WAYLAND_SOCKET", {});
    entorno.Fija("XDG_SESSION_TYPE", {});
    // argv needs writable characters, hence strings instead of literals. They must live until the
    // call returns.
    std::string strPrograma = "zelmorin", strOpcion = "-platform",
                strValor = caso.pszArgumento ? caso.pszArgumento : "";
    char* argv[] = {strPrograma.data(), strOpcion.data(), strValor.data(), nullptr};
    // With a count of 1 the option and its value are still in the array but lie beyond the
    // arguments the function may read.
    EXPECT_EQ(PantallaAlcanzable(caso.pszArgumento ? 3 : 1, argv), caso.bEsperado)
        << caso.plataforma.value_or("-") << " " << caso.display.value_or("-") << " "
        << caso.wayland.value_or("-") << " " << caso.runtime.value_or("-") << " "
        << (caso.pszArgumento ? caso.pszArgumento : "-");
  }
}

}  // namespace
