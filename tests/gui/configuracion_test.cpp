/*
 * Checks how settings and window placement are read from and written to Zelmorin.ini, down to the
 * exact bytes. Each test gets its own profile folder from the Perfil fixture, writes a file by
 * hand, calls the reading or writing functions, or opens the main window, and compares the result.
 * Further tests cover what must survive a write: other lines, line endings, links, modes, and
 * things at that path that are not regular files.
 */
#include "files/configuracion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/main_window.h"
#include "gui/entorno.h"

namespace {

// A profile folder of the test's own, with the file holding the given text (none if null).
class Perfil : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works without its folder.
  void SetUp() override { ASSERT_TRUE(m_Perfil.m_Carpeta.isValid()); }

  // ASSERT_TRUE returns from this helper alone: a failed write marks the test as failed, but the
  // test body goes on.
  void Escribe(const char* pszTexto) { ASSERT_TRUE(m_Perfil.Escribe(pszTexto)); }

  CPerfilPropio m_Perfil;
};

// The marker text tells a file that cannot be opened from an empty one, which gives "". The file
// is opened without text translation, so \r\n endings are compared as they are on disk.
std::string Contenido(const QString& strRuta) {
  QFile archivo(strRuta);
  if (!archivo.open(QIODevice::ReadOnly)) return "(unreadable)";
  return archivo.readAll().toStdString();
}

TEST_F(Perfil, RutaEnLaCarpetaDeConfiguracion) {
  EXPECT_EQ(QString::fromStdString(RutaPerfil()),
            m_Perfil.m_Carpeta.filePath(QStringLiteral("Zelmorin.ini")));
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
  // Leading blanks and a sign are accepted and reading stops at the first character that is no
  // digit, so "300ms" gives 300. Without a digit, as in "-" or "abc", the default 50 comes back; a
  // number too large stops at 2147483647.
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
  // The Tiempo of the other section is 40; getting 250 shows that it was not taken for the missing
  // one.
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
  // Section and key names match in either case, blanks around the value and a pair of quotes are
  // dropped, and commas and semicolons inside it stay. Of two equal keys the first wins. A key
  // with nothing after the equals sign gives an empty text, not the default; the default is for a
  // key that is absent or commented out.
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
  // A missing key goes after the last line with text of its section, before the blank line that
  // separates the next one: Tiempo=75 lands under "Procesos=A;B, C". A missing section is added at
  // the end, after a blank line if there is text before it. In "Tiempo=\t# vacio" the value is
  // empty, so 75 goes between the tab and the comment sign.
  const Caso casos[] = {
      {nullptr, "[Configuracion]\nTiempo=75\n"},
      {"; mio\n[Otra]\nA=1\n", "; mio\n[Otra]\nA=1\n\n[Configuracion]\nTiempo=75\n"},
      {"[Configuracion]\nProcesos=A;B, C\n\n[Otra]\nx=y\n",
       "[Configuracion]\nProcesos=A;B, C\nTiempo=75\n\n[Otra]\nx=y\n"},
      {"[configuracion]\n tiempo = 300 \nMaxDirecciones=9\n",
       "[configuracion]\n tiempo = 75 \nMaxDirecciones=9\n"},
      // A byte-order mark hides nothing and stays.
      {"\xEF\xBB\xBF[Configuracion]\nTiempo=120\n", "\xEF\xBB\xBF[Configuracion]\nTiempo=75\n"},
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF[Configuracion]\nTiempo=75\n"},
      // Each line keeps its ending; new lines take the first line's.
      {"[Configuracion]\r\nA=1\r\nTiempo=300\r\n", "[Configuracion]\r\nA=1\r\nTiempo=75\r\n"},
      {"[Configuracion]\r\nA=1\r\n", "[Configuracion]\r\nA=1\r\nTiempo=75\r\n"},
      {"[Configuracion]\nTiempo=1\r\nB=2\n", "[Configuracion]\nTiempo=75\r\nB=2\n"},
      {"[Configuracion]\nA=1", "[Configuracion]\nA=1\nTiempo=75\n"},
      {"[Configuracion]\nTiempo=1", "[Configuracion]\nTiempo=75"},
      // Only the value changes: what follows it on the line stays.
      {"[Configuracion]\nTiempo=300 ; ms\n", "[Configuracion]\nTiempo=75 ; ms\n"},
      {"[Configuracion]\nTiempo = 300;ms\n", "[Configuracion]\nTiempo = 75;ms\n"},
      {"[Configuracion]\nTiempo=\t# vacio\n", "[Configuracion]\nTiempo=\t75# vacio\n"},
      {"[Configuracion]\nTiempo=\n", "[Configuracion]\nTiempo=75\n"},
  };
  for (const Caso& caso : casos) {
    // Each case starts without a file, which the null case needs and which keeps the text of the
    // case before out of this one.
    QFile::remove(m_Perfil.m_Carpeta.filePath(QStringLiteral("Zelmorin.ini")));
    if (caso.pszAntes != nullptr) Escribe(caso.pszAntes);
    ASSERT_TRUE(EscribePerfilEntero("Configuracion", "Tiempo", 75));
    QFile archivo(m_Perfil.m_Carpeta.filePath(QStringLiteral("Zelmorin.ini")));
    ASSERT_TRUE(archivo.open(QIODevice::ReadOnly));
    EXPECT_EQ(archivo.readAll().toStdString(), caso.pszDespues);
    // The default given is 250, so 75 can only come from the file.
    EXPECT_EQ(LeePerfilEntero("Configuracion", "Tiempo", 250), 75);
  }
}

// The window's place goes to a section of its own, after everything else, with the file's
// line endings; the settings' lines stay byte for byte and read as before. The same place
// again leaves the file alone; a changed one changes only its lines.
TEST_F(Perfil, LaVentanaEnSuPropiaSeccion) {
  // The text joins what a rewrite could spoil: a byte-order mark, \r\n endings, a comment after a
  // value and a list with semicolons and commas.
  const char kAntes[] =
      "\xEF\xBB\xBF; a mano\r\n[Configuracion]\r\nTiempo=120 ; ms\r\nProcesos=a;b, c\r\n";
  Escribe(kAntes);
  EstadoVentana estado;
  // Negative on purpose: a window on a screen to the left of the main one has such a position, and
  // it must survive the round trip.
  estado.nX = -40;
  estado.nY = 30;
  estado.nAncho = 1100;
  estado.nAlto = 700;
  estado.anchos = {150, 200, 60};
  std::string strError;
  ASSERT_TRUE(EscribeEstadoVentana(estado, strError)) << strError;
  const QString strRuta = m_Perfil.m_Carpeta.filePath(QStringLiteral("Zelmorin.ini"));
  EXPECT_EQ(Contenido(strRuta),
            std::string(kAntes) +
                "\r\n[Ventana]\r\nX=-40\r\nY=30\r\nAncho=1100\r\nAlto=700\r\n"
                "Maximizada=0\r\nColumna0=150\r\nColumna1=200\r\nColumna2=60\r\n");
  const Configuracion configuracion = LeeConfiguracion();
  EXPECT_EQ(configuracion.nTiempo, 120);
  EXPECT_EQ(configuracion.nMaxDirecciones, 50);
  EXPECT_EQ(LeePerfilTexto("Configuracion", "Procesos", ""), "a;b, c");
  const EstadoVentana leido = LeeEstadoVentana();
  EXPECT_EQ(leido.nX, -40);
  EXPECT_EQ(leido.nY, 30);
  EXPECT_EQ(leido.nAncho, 1100);
  EXPECT_EQ(leido.nAlto, 700);
  EXPECT_FALSE(leido.bMaximizada);
  EXPECT_EQ(leido.anchos, (std::array<std::optional<int>, 3>{150, 200, 60}));

  // Saving by putting a new file in the place of the old one would change the inode number. Equal
  // numbers before and after show that saving an unchanged state did not do so.
  struct stat antes {};
  ASSERT_EQ(::stat(strRuta.toLocal8Bit().constData(), &antes), 0);
  ASSERT_TRUE(EscribeEstadoVentana(estado, strError));
  struct stat despues {};
  ASSERT_EQ(::stat(strRuta.toLocal8Bit().constData(), &despues), 0);
  EXPECT_EQ(despues.st_ino, antes.st_ino);  // not replaced

  // Two values change, Maximizada from 0 to 1 and Columna1 from 200 to 90; the expected text below
  // differs from the first one in those two lines.
  estado.bMaximizada = true;
  estado.anchos[1] = 90;
  ASSERT_TRUE(EscribeEstadoVentana(estado, strError));
  EXPECT_EQ(Contenido(strRuta),
            std::string(kAntes) +
                "\r\n[Ventana]\r\nX=-40\r\nY=30\r\nAncho=1100\r\nAlto=700\r\n"
                "Maximizada=1\r\nColumna0=150\r\nColumna1=90\r\nColumna2=60\r\n");
}

// Hand-edited keys of the window read as the settings' integers do; what holds no number is
// absent, and only 1 maximises.
TEST_F(Perfil, LaVentanaEditadaAMano) {
  // "-1280 ; left screen" gives -1280, "1100px" gives 1100 and the quoted "150" gives 150. Y has
  // no digits, Alto is empty and Columna1 is missing: these three come back without a value
  // instead of as 0, so that they can be told from a real 0. Columna2 is too large and stops at
  // 2147483647.
  Escribe(
      "[ventana]\nx = -1280 ; left screen\nY=abc\nANCHO=1100px\nAlto=\nMaximizada=2\n"
      "Columna0=\"150\"\nColumna2=99999999999\n");
  const EstadoVentana estado = LeeEstadoVentana();
  EXPECT_EQ(estado.nX, -1280);
  EXPECT_EQ(estado.nY, std::nullopt);
  EXPECT_EQ(estado.nAncho, 1100);
  EXPECT_EQ(estado.nAlto, std::nullopt);
  EXPECT_FALSE(estado.bMaximizada);
  EXPECT_EQ(estado.anchos, (std::array<std::optional<int>, 3>{150, std::nullopt, 2147483647}));
}

TEST_F(Perfil, EscribirCreaLaCarpetaDeConfiguracion) {
  // Neither of the two levels exists yet, so the write has to create both.
  const QString strCarpeta = m_Perfil.m_Carpeta.filePath(QStringLiteral("nueva/config"));
  setenv("XDG_CONFIG_HOME", strCarpeta.toLocal8Bit().constData(), 1);
  ASSERT_TRUE(EscribePerfilEntero("Configuracion", "Tiempo", 75));
  EXPECT_EQ(Contenido(strCarpeta + QStringLiteral("/Zelmorin.ini")),
            "[Configuracion]\nTiempo=75\n");
}

TEST_F(Perfil, EscribirEnUnaCarpetaImposibleFalla) {
  Escribe("[Configuracion]\nTiempo=40\n");
  // The profile path names a folder: nothing can be written over it.
  QFile::remove(m_Perfil.m_Carpeta.filePath(QStringLiteral("Zelmorin.ini")));
  // A folder bearing the profile's name makes the write fail even for root, which removing write
  // permission would not do.
  ASSERT_TRUE(QDir(m_Perfil.m_Carpeta.path()).mkdir(QStringLiteral("Zelmorin.ini")));
  EXPECT_FALSE(EscribePerfilEntero("Configuracion", "Tiempo", 75));
  EXPECT_FALSE(QFile::exists(m_Perfil.m_Carpeta.filePath(QStringLiteral("Zelmorin.ini.nuevo"))));
}

// Runs the check as an unprivileged user when the tests run as root, where mode bits do
// not stop reads.
bool SinPrivilegios(const std::function<bool()>& comprueba) {
  if (::geteuid() != 0) return comprueba();
  // Dropping root cannot be undone, so it is done in a child process and the parent keeps its
  // rights for the rest of the tests. What the check records in the child's memory is lost to the
  // parent; its answer travels in the exit code alone.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first: once the user has changed, the process no longer has the right to
    // change its group. Code 2 marks a failure to drop the rights, so that the check never runs as
    // root by mistake.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(comprueba() ? 0 : 1);
  }
  int nEstado = 0;
  // A failed fork, a child ended by a signal and a nonzero exit code all count as a failed check.
  return pid > 0 && ::waitpid(pid, &nEstado, 0) == pid && WIFEXITED(nEstado) &&
         WEXITSTATUS(nEstado) == 0;
}

// A profile that is there but cannot be read must not be replaced by the one key written.
TEST_F(Perfil, PerfilIlegibleNoSeSobrescribe) {
  const char kTexto[] = "[Configuracion]\nTiempo=120\nProcesos=mios\n[Otra]\nx=1\n";
  Escribe(kTexto);
  const QString strRuta = m_Perfil.m_Carpeta.filePath(QStringLiteral("Zelmorin.ini"));
  // Mode 0200 allows writing but not reading, so the refusal has to come from the failed read and
  // not from a lack of write permission.
  ASSERT_EQ(::chmod(strRuta.toLocal8Bit().constData(), 0200), 0);
  // The unprivileged user must be able to enter the folder and create files in it; otherwise the
  // write would fail for that reason and prove nothing about the unreadable profile.
  ASSERT_EQ(::chmod(m_Perfil.m_Carpeta.path().toLocal8Bit().constData(), 0777), 0);
  EXPECT_TRUE(SinPrivilegios([] {
    std::string strError;
    // 250 is the default passed in, while the file says 120: the read falls back without an error,
    // but the write has to refuse and say why.
    return LeePerfilEntero("Configuracion", "Tiempo", 250) == 250 &&
           !EscribePerfilEntero("Configuracion", "Tiempo", 75, strError) &&
           strError.find("cannot be read") != std::string::npos;
  }));
  // Reading is allowed again so that the comparison below also works when the tests do not run as
  // root.
  ASSERT_EQ(::chmod(strRuta.toLocal8Bit().constData(), 0600), 0);
  EXPECT_EQ(Contenido(strRuta), kTexto);
  // Hidden entries are listed too, so a temporary file left by the refused write would show up
  // here.
  EXPECT_EQ(QDir(m_Perfil.m_Carpeta.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("Zelmorin.ini")});
}

// A linked profile is written in the file the link names, which keeps its mode and owner.
TEST_F(Perfil, EscribirAtraviesaElEnlaceYConservaModoYDueno) {
  ASSERT_TRUE(QDir(m_Perfil.m_Carpeta.path()).mkdir(QStringLiteral("datos")));
  const QString strReal = m_Perfil.m_Carpeta.filePath(QStringLiteral("datos/perfil.ini"));
  const QString strEnlace = m_Perfil.m_Carpeta.filePath(QStringLiteral("Zelmorin.ini"));
  {
    QFile archivo(strReal);
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    archivo.write("[Configuracion]\nTiempo=120\n");
  }
  const QByteArray real = strReal.toLocal8Bit();
  ASSERT_EQ(::chmod(real.constData(), 0600), 0);
  const bool bRoot = ::geteuid() == 0;
  // Giving a file to another user takes root, so the owner is checked in that case alone; the mode
  // is checked in both.
  if (bRoot) ASSERT_EQ(::chown(real.constData(), 65534, 65534), 0);
  // The target is relative and is resolved from the folder of the link, not from the current
  // folder of the process.
  ASSERT_EQ(::symlink("datos/perfil.ini", strEnlace.toLocal8Bit().constData()), 0);

  ASSERT_TRUE(EscribePerfilEntero("Configuracion", "Tiempo", 75));
  struct stat st {};
  // lstat looks at the link itself, which must still be a link; the stat below follows it to the
  // real file.
  ASSERT_EQ(::lstat(strEnlace.toLocal8Bit().constData(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(real.constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (bRoot) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_EQ(Contenido(strReal), "[Configuracion]\nTiempo=75\n");
  // No temporary file may stay beside the real one.
  EXPECT_EQ(QDir(m_Perfil.m_Carpeta.filePath(QStringLiteral("datos")))
                .entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("perfil.ini")});
}

// The new contents go to a file of a name no one else uses: a file that happens to bear a
// likely name (another window's, a leftover) is neither written nor moved.
TEST_F(Perfil, ElArchivoNuevoTieneUnNombreUnico) {
  Escribe("[Configuracion]\nTiempo=120\n");
  const QString strAjeno = m_Perfil.m_Carpeta.filePath(QStringLiteral("Zelmorin.ini.nuevo"));
  {
    QFile archivo(strAjeno);
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    archivo.write("ajeno\n");
  }
  ASSERT_TRUE(EscribePerfilEntero("Configuracion", "Tiempo", 75));
  EXPECT_EQ(Contenido(strAjeno), "ajeno\n");
  EXPECT_EQ(Contenido(m_Perfil.m_Carpeta.filePath(QStringLiteral("Zelmorin.ini"))),
            "[Configuracion]\nTiempo=75\n");
}

// Anything but a regular file reads as absent, without blocking, and is never written over.
TEST_F(Perfil, LoQueNoEsUnArchivoNormalSeIgnoraSinSobrescribirlo) {
  const QString strRuta = m_Perfil.m_Carpeta.filePath(QStringLiteral("Zelmorin.ini"));
  const QByteArray ruta = strRuta.toLocal8Bit();
  // crea puts something at the profile's path and tells whether it worked; sigueIgual looks at the
  // same path after the attempt to write and tells whether it is still of that kind.
  struct Caso {
    const char* pszNombre;
    std::function<bool()> crea;
    std::function<bool(const struct stat&)> sigueIgual;
  };
  const Caso casos[] = {
      {"FIFO", [&] { return ::mkfifo(ruta.constData(), 0600) == 0; },
       [](const struct stat& st) { return S_ISFIFO(st.st_mode); }},
      {"folder",
       [&] { return QDir(m_Perfil.m_Carpeta.path()).mkdir(QStringLiteral("Zelmorin.ini")); },
       [](const struct stat& st) { return S_ISDIR(st.st_mode); }},
      {"link to nothing", [&] { return ::symlink("falta.ini", ruta.constData()) == 0; },
       [](const struct stat& st) { return S_ISLNK(st.st_mode); }},
      {"link to a FIFO",
       [&] {
         return ::mkfifo(
                    m_Perfil.m_Carpeta.filePath(QStringLiteral("tubo")).toLocal8Bit().constData(),
                    0600) == 0 &&
                ::symlink("tubo", ruta.constData()) == 0;
       },
       [](const struct stat& st) { return S_ISLNK(st.st_mode); }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    // Clears what the case before left: the first call removes a folder, the second a FIFO or a
    // link. With the name still taken, crea would fail.
    QDir(strRuta).removeRecursively();
    QFile::remove(strRuta);
    QFile::remove(m_Perfil.m_Carpeta.filePath(QStringLiteral("tubo")));
    ASSERT_TRUE(caso.crea());
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a
    // blocking open would hang the test at this line.
    EXPECT_EQ(LeeConfiguracion().nTiempo, 250);
    {
      CZelmorinDlg dlg;  // starts with the defaults
      EXPECT_EQ(dlg.m_nMaxDirecciones, 50);
    }
    std::string strError;
    EXPECT_FALSE(EscribePerfilEntero("Configuracion", "Tiempo", 75, strError));
    EXPECT_FALSE(strError.empty());
    // lstat again, so that the two link cases see the link and not what it names.
    struct stat st {};
    ASSERT_EQ(::lstat(ruta.constData(), &st), 0);
    EXPECT_TRUE(caso.sigueIgual(st));
    // Writing through the dangling link would have created the file it names.
    EXPECT_FALSE(QFile::exists(m_Perfil.m_Carpeta.filePath(QStringLiteral("falta.ini"))));
    // QDir::System is needed for the list to include FIFOs and broken links; without it the entry
    // expected below would be missing in those cases.
    QStringList quedan =
        QDir(m_Perfil.m_Carpeta.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // The pipe is there by right in the last case; in the others this removes nothing.
    quedan.removeOne(QStringLiteral("tubo"));
    EXPECT_EQ(quedan, QStringList{QStringLiteral("Zelmorin.ini")})
        << quedan.join(' ').toStdString();
  }
}

TEST_F(Perfil, LaVentanaArrancaConLosAjustesDelPerfil) {
  Escribe("[Configuracion]\nTiempo=120\nMaxDirecciones=200\nModoBusqueda=2\n");
  // The profile is written before this line because the window's members already hold its values
  // once it is built.
  CZelmorinDlg dlg;
  EXPECT_EQ(dlg.m_nTiempo, 120);
  EXPECT_EQ(dlg.m_nMaxDirecciones, 200);
  EXPECT_EQ(dlg.m_nModoBusqueda, 2);
}

// A hand-edited period or list size outside the dialog's range is brought to its nearest end.
TEST_F(Perfil, ValoresFueraDeRangoSeAcotan) {
  const struct {
    const char* pszTexto;
    int nTiempo;
    int nMaxDirecciones;
  } casos[] = {
      {"120", 120, 120},
      {"10", 10, 10},
      {"0", 10, 1},
      {"1", 10, 1},
      {"-1", 10, 1},
      {"-5", 10, 1},
      {"60000", 60000, 60000},
      {"60001", 60000, 60001},
      {"100000", 60000, 100000},
      {"100001", 60000, 100000},
      {"2147483647", 60000, 100000},
      {"-2147483648", 10, 1},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszTexto);
    Escribe((std::string("[Configuracion]\nTiempo=") + caso.pszTexto +
             "\nMaxDirecciones=" + caso.pszTexto + "\n")
                .c_str());
    const Configuracion configuracion = LeeConfiguracion();
    EXPECT_EQ(configuracion.nTiempo, caso.nTiempo);
    EXPECT_EQ(configuracion.nMaxDirecciones, caso.nMaxDirecciones);
  }
}

// Timer 103 runs with the period read, brought into 10 to 60000 ms, so that frozen values
// loaded later are written back; 104 with 500 ms.
TEST_F(Perfil, PeriodoDelTemporizador103) {
  struct Caso {
    const char* pszTiempo;
    int nPeriodo;
  };
  // "x" holds no number and gives the default 250, whereas "0" is a number and is raised to 10.
  const Caso casos[] = {{"120", 120},          {"10", 10}, {"0", 10}, {"-5", 10}, {"-1", 10},
                        {"2147483647", 60000}, {"x", 250}};
  for (const Caso& caso : casos) {
    Escribe((std::string("[Configuracion]\nTiempo=") + caso.pszTiempo + "\n").c_str());
    CZelmorinDlg dlg;
    QList<int> periodos;
    // The whole list of the window's timers is compared, so a third one, or one missing, fails the
    // test as well.
    for (const auto& info : QAbstractEventDispatcher::instance()->registeredTimers(&dlg)) {
      periodos << info.interval;
    }
    // The list says nothing of which timer is which and its order is not relied on, so both sides
    // are put in ascending order: "120" expects 120 and 500, "2147483647" expects 500 and 60000.
    std::sort(periodos.begin(), periodos.end());
    const QList<int> esperados = {std::min(caso.nPeriodo, 500), std::max(caso.nPeriodo, 500)};
    EXPECT_EQ(periodos, esperados) << caso.pszTiempo;
    EXPECT_EQ(dlg.m_nTiempo, caso.nPeriodo);
    // The periods alone do not tell the number of a timer, so 103 is asked for by name.
    EXPECT_TRUE(dlg.TemporizadorActivo(103));
  }
}

TEST_F(Perfil, LaVentanaSinPerfilUsaLosValoresPorDefecto) {
  // No file was written in this test, so the window has to start from the same defaults that
  // LeeConfiguracion gives without a profile.
  CZelmorinDlg dlg;
  EXPECT_EQ(dlg.m_nTiempo, 250);
  EXPECT_EQ(dlg.m_nMaxDirecciones, 50);
  EXPECT_EQ(dlg.m_nModoBusqueda, 0);
}

}  // namespace
