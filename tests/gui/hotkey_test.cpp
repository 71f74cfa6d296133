// Binding of the hot key by the main window: the order of the steps, the message of each
// failure, and the real Key library found (or not) beside the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "gui/gancho_falso.h"

namespace {

// Closes every message box that opens while it lives and keeps its text.
class CCajas {
 public:
  CCajas() {
    m_Reloj.setInterval(10);
    QObject::connect(&m_Reloj, &QTimer::timeout, [this] {
      if (auto* pCaja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        m_Textos << pCaja->text();
        EXPECT_EQ(pCaja->windowTitle(), "Zelmorin");
        EXPECT_EQ(pCaja->icon(), QMessageBox::NoIcon);
        pCaja->button(QMessageBox::Ok)->click();
      }
    });
    m_Reloj.start();
  }
  QStringList m_Textos;

 private:
  QTimer m_Reloj;
};

// Puts hook services in place for one test and the quiet ones back after it.
class CConServicios {
 public:
  explicit CConServicios(IServiciosGancho& servicios) : m_Anterior(ServiciosGancho()) {
    FijaServiciosGancho(&servicios);
  }
  ~CConServicios() { FijaServiciosGancho(&m_Anterior); }

 private:
  IServiciosGancho& m_Anterior;
};

TEST(Hotkey, CadaPasoFallidoTieneSuMensajeYDejaElRestoSinHacer) {
  const struct {
    const char* pszFalla;
    const char* pszAlIniciar;  // message at start-up, "" for none
    const char* pszAlCerrar;   // message at shut-down
    QStringList llamadas;      // every call of the window's life, in order
  } casos[] = {
      {"",
       "",
       "",
       {"carga", "busca KeyboardProc", "busca InicializaDLL", "instala", "quita 77", "libera"}},
      {"carga", "Error LoadLibrary", "", {"carga"}},
      {"KeyboardProc",
       "Error GetProcAddress",
       "",
       {"carga", "busca KeyboardProc", "busca InicializaDLL"}},
      {"InicializaDLL",
       "Error GetProcAddress",
       "",
       {"carga", "busca KeyboardProc", "busca InicializaDLL"}},
      {"instala",
       "Error SetWindowsHookEx",
       "",
       {"carga", "busca KeyboardProc", "busca InicializaDLL", "instala"}},
      {"quita",
       "",
       "Error UnhookWindowsHookEx",
       {"carga", "busca KeyboardProc", "busca InicializaDLL", "instala", "quita 77"}},
      {"libera",
       "",
       "Error FreeLibrary",
       {"carga", "busca KeyboardProc", "busca InicializaDLL", "instala", "quita 77", "libera"}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszFalla);
    CServiciosGanchoFalso servicios;
    servicios.m_strFalla = caso.pszFalla;
    CConServicios con(servicios);
    CServiciosGanchoFalso::s_Inicializaciones.clear();
    CCajas cajas;
    std::optional<std::uint32_t> nVentana;
    {
      CZelmorinDlg dlg;
      nVentana = static_cast<std::uint32_t>(dlg.winId());
      EXPECT_EQ(cajas.m_Textos.join('|'), caso.pszAlIniciar);
      const bool bInstalado = *caso.pszAlIniciar == '\0';
      EXPECT_EQ(dlg.m_hHook, bInstalado ? CServiciosGanchoFalso::kGancho : 0u);
      // A library that was loaded stays loaded after a failed installation.
      EXPECT_EQ(dlg.m_hKeyDll != nullptr, std::string(caso.pszFalla) != "carga");
      if (bInstalado) {
        // Once, after the hook exists, with its handle and the main window.
        ASSERT_EQ(CServiciosGanchoFalso::s_Inicializaciones.size(), 1u);
        EXPECT_EQ(CServiciosGanchoFalso::s_Inicializaciones[0].first,
                  CServiciosGanchoFalso::kGancho);
        EXPECT_EQ(CServiciosGanchoFalso::s_Inicializaciones[0].second, *nVentana);
      } else {
        EXPECT_TRUE(CServiciosGanchoFalso::s_Inicializaciones.empty());
      }
      cajas.m_Textos.clear();
      dlg.reject();  // shut-down; the destructor runs it once more
    }
    EXPECT_EQ(cajas.m_Textos.join('|'), caso.pszAlCerrar);
    QStringList llamadas;
    for (const auto& strLlamada : servicios.m_Llamadas)
      llamadas << QString::fromStdString(strLlamada);
    EXPECT_EQ(llamadas, caso.llamadas);
  }
}

TEST(Hotkey, ElGanchoSeQuitaAntesDePararLosTemporizadores) {
  CServiciosGanchoFalso servicios;
  CConServicios con(servicios);
  CZelmorinDlg dlg;
  int nQuitas = 0;
  servicios.m_fnAlQuitar = [&] {
    ++nQuitas;
    EXPECT_TRUE(dlg.TemporizadorActivo(103));
    EXPECT_TRUE(dlg.TemporizadorActivo(104));
  };
  EXPECT_TRUE(dlg.DesinstalaHook());
  EXPECT_EQ(nQuitas, 1);
  // A second shut-down finds nothing left to remove.
  EXPECT_TRUE(dlg.DesinstalaHook());
  EXPECT_EQ(nQuitas, 1);
}

// The Linux services, with Key.so taken from a folder of the test's choosing.
class HotkeyLinux : public ::testing::Test {
 protected:
  QString Mensajes(CServiciosGanchoLinux& servicios) {
    CConServicios con(servicios);
    CCajas cajas;
    CZelmorinDlg dlg;
    EXPECT_EQ(dlg.m_hHook, 0u);
    return cajas.m_Textos.join('|');
  }
  bool Copia(const char* pszBiblioteca) {
    return QFile::copy(pszBiblioteca, m_Carpeta.filePath(QStringLiteral("Key.so")));
  }
  std::string Carpeta() const { return m_Carpeta.path().toStdString(); }
  QTemporaryDir m_Carpeta;
};

TEST_F(HotkeyLinux, SinBibliotecaEnLaCarpetaDelPrograma) {
  // The current folder holds one, and it is not looked at.
  ASSERT_TRUE(Copia(ZELMORIN_KEY));
  QTemporaryDir vacia;
  CServiciosGanchoLinux servicios(vacia.path().toStdString());
  const QString strAntes = QDir::currentPath();
  QDir::setCurrent(m_Carpeta.path());
  EXPECT_EQ(Mensajes(servicios),
            "Error LoadLibrary\n" + vacia.filePath("Key.so") + " does not exist.");
  QDir::setCurrent(strAntes);
  // A relative folder is not a place to load from either.
  CServiciosGanchoLinux relativa(".");
  EXPECT_EQ(Mensajes(relativa), "Error LoadLibrary");
}

// Key.so is loaded only when it is a regular file of root or of this user that no one else
// may write; anything else is said, never loaded, and never blocks the start-up.
TEST_F(HotkeyLinux, SoloSeCargaUnaBibliotecaSegura) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const struct {
    const char* pszNombre;
    std::function<bool(const QString&)> prepara;  // makes Key.so at that path
    const char* pszMotivo;                        // "" when it loads
  } casos[] = {
      {"own, written by its owner only",
       [](const QString& r) { return QFile::copy(ZELMORIN_KEY_INCOMPLETA, r); }, ""},
      {"writable by others",
       [](const QString& r) {
         return QFile::copy(ZELMORIN_KEY_INCOMPLETA, r) && ::chmod(qPrintable(r), 0666) == 0;
       },
       " may be changed by other users; it is loaded only when no one but its owner may write it "
       "(chmod go-w)."},
      {"writable by the group",
       [](const QString& r) {
         return QFile::copy(ZELMORIN_KEY_INCOMPLETA, r) && ::chmod(qPrintable(r), 0664) == 0;
       },
       " may be changed by other users; it is loaded only when no one but its owner may write it "
       "(chmod go-w)."},
      {"another user's",
       [](const QString& r) {
         return QFile::copy(ZELMORIN_KEY_INCOMPLETA, r) && ::chmod(qPrintable(r), 0644) == 0 &&
                ::chown(qPrintable(r), 65534, 65534) == 0;
       },
       " belongs to another user; only a library of root or of your own user is loaded."},
      {"a FIFO", [](const QString& r) { return ::mkfifo(qPrintable(r), 0600) == 0; },
       " is not a regular file."},
      {"a folder", [](const QString& r) { return QDir().mkdir(r); }, " is not a regular file."},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    QTemporaryDir carpeta;
    const QString strRuta = carpeta.filePath(QStringLiteral("Key.so"));
    ASSERT_TRUE(caso.prepara(strRuta));
    unsetenv("ZELMORIN_KEY_CARGADA");
    CServiciosGanchoLinux servicios(carpeta.path().toStdString());
    const bool bCarga = *caso.pszMotivo == '\0';
    EXPECT_EQ(Mensajes(servicios), bCarga ? QStringLiteral("Error GetProcAddress")
                                          : "Error LoadLibrary\n" + strRuta + caso.pszMotivo);
    EXPECT_EQ(std::getenv("ZELMORIN_KEY_CARGADA") != nullptr, bCarga);
  }
}

TEST_F(HotkeyLinux, BibliotecaSinInicializaDLL) {
  ASSERT_TRUE(Copia(ZELMORIN_KEY_INCOMPLETA));
  CServiciosGanchoLinux servicios(Carpeta());
  EXPECT_EQ(Mensajes(servicios), "Error GetProcAddress");
}

TEST_F(HotkeyLinux, SinPantalla) {
  ASSERT_TRUE(Copia(ZELMORIN_KEY));
  const char* pszPantalla = std::getenv("DISPLAY");
  const std::string strPantalla = pszPantalla != nullptr ? pszPantalla : "";
  unsetenv("DISPLAY");
  CServiciosGanchoLinux servicios(Carpeta());
  EXPECT_EQ(Mensajes(servicios), "Error SetWindowsHookEx");
  // A display that does not answer is no better.
  CServiciosGanchoLinux muda(Carpeta(), "unix:7654");
  EXPECT_EQ(Mensajes(muda), "Error SetWindowsHookEx");
  if (pszPantalla != nullptr) setenv("DISPLAY", strPantalla.c_str(), 1);
}

}  // namespace
