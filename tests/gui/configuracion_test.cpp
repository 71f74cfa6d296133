#include "files/configuracion.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>

#include "app/main_window.h"

namespace {

// A profile folder of the test's own, with the file holding the given text (none if null).
class Perfil : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Carpeta.isValid());
    const char* pszViejo = std::getenv("XDG_CONFIG_HOME");
    m_strViejo = pszViejo ? pszViejo : "";
    setenv("XDG_CONFIG_HOME", m_Carpeta.path().toLocal8Bit().constData(), 1);
  }
  void TearDown() override { setenv("XDG_CONFIG_HOME", m_strViejo.c_str(), 1); }

  void Escribe(const char* pszTexto) {
    QFile archivo(m_Carpeta.filePath(QStringLiteral("Zelmorin.ini")));
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly | QIODevice::Truncate));
    archivo.write(pszTexto);
  }

  QTemporaryDir m_Carpeta;
  std::string m_strViejo;
};

TEST_F(Perfil, RutaEnLaCarpetaDeConfiguracion) {
  EXPECT_EQ(QString::fromStdString(RutaPerfil()),
            m_Carpeta.filePath(QStringLiteral("Zelmorin.ini")));
}

TEST_F(Perfil, SinArchivoDaLosValoresPorDefecto) {
  const Configuracion configuracion = LeeConfiguracion();
  EXPECT_EQ(configuracion.nTiempo, 250);
  EXPECT_EQ(configuracion.nMaxDirecciones, 50);
  EXPECT_EQ(configuracion.nModoBusqueda, 0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(RutaPerfil())));  // reading creates nothing
}

TEST_F(Perfil, EnterosLeidosComoFormatoD) {
  struct Caso {
    const char* pszTexto;
    int nEsperado;
  };
  const Caso casos[] = {
      {"200", 200},   {"  -7", -7}, {"+15", 15},
      {"300ms", 300}, {"abc", 50},  {"", 50},
      {" ", 50},      {"-", 50},    {"99999999999", 2147483647},
  };
  for (const Caso& caso : casos) {
    Escribe((std::string("[Configuracion]\nMaxDirecciones=") + caso.pszTexto + "\n").c_str());
    EXPECT_EQ(LeePerfilEntero("Configuracion", "MaxDirecciones", 50), caso.nEsperado)
        << '"' << caso.pszTexto << '"';
  }
}

TEST_F(Perfil, ClaveDeOtraSeccionNoCuenta) {
  Escribe("[Otra]\nTiempo=40\n[Configuracion]\nModoBusqueda=3\n");
  const Configuracion configuracion = LeeConfiguracion();
  EXPECT_EQ(configuracion.nTiempo, 250);
  EXPECT_EQ(configuracion.nModoBusqueda, 3);
}

TEST_F(Perfil, TextosComoLosEscribioElUsuario) {
  struct Caso {
    const char* pszArchivo;
    const char* pszEsperado;
  };
  const Caso casos[] = {
      {"[Configuracion]\nProcesos=KERNEL32 Explorer, Sage;x\n", "KERNEL32 Explorer, Sage;x"},
      {"[Configuracion]\r\nProcesos =  Uno Dos  \r\n", "Uno Dos"},
      {"[configuracion]\nPROCESOS=Mayusculas\n", "Mayusculas"},
      {"[Configuracion]\nProcesos=\"Entre comillas\"\n", "Entre comillas"},
      {"[Configuracion]\nProcesos=C:\\juegos\\a.exe @x\n", "C:\\juegos\\a.exe @x"},
      {"[Configuracion]\nProcesos=\n", ""},  // present but empty
      {"[Configuracion]\n;Procesos=comentario\n", "por defecto"},
      {"[Otra]\nProcesos=de otra seccion\n", "por defecto"},
      {"[Configuracion]\nProcesos=primera\nProcesos=segunda\n", "primera"},
  };
  for (const Caso& caso : casos) {
    Escribe(caso.pszArchivo);
    EXPECT_EQ(LeePerfilTexto("Configuracion", "Procesos", "por defecto"), caso.pszEsperado)
        << caso.pszArchivo;
  }
}

// Writing a key changes its line only: comments, other keys and sections stay as they were.
TEST_F(Perfil, EscribirCambiaSoloSuLinea) {
  struct Caso {
    const char* pszAntes;  // null: no file
    const char* pszDespues;
  };
  const Caso casos[] = {
      {nullptr, "[Configuracion]\nTiempo=75\n"},
      {"; mio\n[Otra]\nA=1\n", "; mio\n[Otra]\nA=1\n\n[Configuracion]\nTiempo=75\n"},
      {"[Configuracion]\nProcesos=A;B, C\n\n[Otra]\nx=y\n",
       "[Configuracion]\nProcesos=A;B, C\nTiempo=75\n\n[Otra]\nx=y\n"},
      {"[configuracion]\n tiempo = 300 \nMaxDirecciones=9\n",
       "[configuracion]\nTiempo=75\nMaxDirecciones=9\n"},
  };
  for (const Caso& caso : casos) {
    QFile::remove(m_Carpeta.filePath(QStringLiteral("Zelmorin.ini")));
    if (caso.pszAntes != nullptr) Escribe(caso.pszAntes);
    ASSERT_TRUE(EscribePerfilEntero("Configuracion", "Tiempo", 75));
    QFile archivo(m_Carpeta.filePath(QStringLiteral("Zelmorin.ini")));
    ASSERT_TRUE(archivo.open(QIODevice::ReadOnly));
    EXPECT_EQ(archivo.readAll().toStdString(), caso.pszDespues);
    EXPECT_EQ(LeePerfilEntero("Configuracion", "Tiempo", 250), 75);
  }
}

TEST_F(Perfil, EscribirEnUnaCarpetaImposibleFalla) {
  Escribe("[Configuracion]\nTiempo=40\n");
  // The profile path names a folder: nothing can be written over it.
  QFile::remove(m_Carpeta.filePath(QStringLiteral("Zelmorin.ini")));
  ASSERT_TRUE(QDir(m_Carpeta.path()).mkdir(QStringLiteral("Zelmorin.ini")));
  EXPECT_FALSE(EscribePerfilEntero("Configuracion", "Tiempo", 75));
  EXPECT_FALSE(QFile::exists(m_Carpeta.filePath(QStringLiteral("Zelmorin.ini.nuevo"))));
}

TEST_F(Perfil, LaVentanaArrancaConLosAjustesDelPerfil) {
  Escribe("[Configuracion]\nTiempo=120\nMaxDirecciones=200\nModoBusqueda=2\n");
  CZelmorinDlg dlg;
  EXPECT_EQ(dlg.m_nTiempo, 120);
  EXPECT_EQ(dlg.m_nMaxDirecciones, 200);
  EXPECT_EQ(dlg.m_nModoBusqueda, 2);
}

// Timer 103 runs with the period read (at least 10 ms; a negative one is not started),
// 104 with 500 ms.
TEST_F(Perfil, PeriodoDelTemporizador103) {
  struct Caso {
    const char* pszTiempo;
    int nPeriodo;
  };
  const Caso casos[] = {{"120", 120}, {"10", 10}, {"0", 10}, {"-5", -1}, {"x", 250}};
  for (const Caso& caso : casos) {
    Escribe((std::string("[Configuracion]\nTiempo=") + caso.pszTiempo + "\n").c_str());
    CZelmorinDlg dlg;
    QList<int> periodos;
    for (const auto& info : QAbstractEventDispatcher::instance()->registeredTimers(&dlg)) {
      periodos << info.interval;
    }
    std::sort(periodos.begin(), periodos.end());
    const QList<int> esperados =
        caso.nPeriodo < 0 ? QList<int>{500}
                          : QList<int>{std::min(caso.nPeriodo, 500), std::max(caso.nPeriodo, 500)};
    EXPECT_EQ(periodos, esperados) << caso.pszTiempo;
    EXPECT_EQ(dlg.TemporizadorActivo(103), caso.nPeriodo >= 0);
  }
}

TEST_F(Perfil, LaVentanaSinPerfilUsaLosValoresPorDefecto) {
  CZelmorinDlg dlg;
  EXPECT_EQ(dlg.m_nTiempo, 250);
  EXPECT_EQ(dlg.m_nMaxDirecciones, 50);
  EXPECT_EQ(dlg.m_nModoBusqueda, 0);
}

}  // namespace
