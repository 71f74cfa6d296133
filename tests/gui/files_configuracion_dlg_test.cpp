// The settings dialog: its checks, OK applying, "Guardar" storing, and the profile file.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdlib>

#include "entorno.h"
#include "files/configuracion.h"
#include "files/configuracion_dlg.h"
#include "search_modales.h"

namespace {

struct Entrada {
  QString strMax;
  QString strTiempo;
  int nModo = -2;  // -2: as it opened
};

// Fills in the dialog and presses a button later, so that the script can answer the message
// box the button may open.
CGuion::Paso Rellena(Entrada entrada, int nBoton) {
  return [entrada, nBoton](QWidget* pDlg) {
    ASSERT_NE(qobject_cast<CConfiguracionDlg*>(pDlg), nullptr);
    if (!entrada.strMax.isNull()) Control<QLineEdit>(pDlg, 1039)->setText(entrada.strMax);
    if (!entrada.strTiempo.isNull()) Control<QLineEdit>(pDlg, 1040)->setText(entrada.strTiempo);
    if (entrada.nModo != -2) Control<QComboBox>(pDlg, 1053)->setCurrentIndex(entrada.nModo);
    QPushButton* pBoton = Control<QPushButton>(pDlg, nBoton);
    QTimer::singleShot(0, pBoton, [pBoton] { pBoton->click(); });
  };
}

// Reads what the dialog shows and ends it with a button.
CGuion::Paso Lee(QStringList& mostrado, int nBoton) {
  return [&mostrado, nBoton](QWidget* pDlg) {
    mostrado << Control<QLineEdit>(pDlg, 1039)->text() << Control<QLineEdit>(pDlg, 1040)->text()
             << QString::number(Control<QComboBox>(pDlg, 1053)->currentIndex());
    Control<QPushButton>(pDlg, nBoton)->click();
  };
}

class Ajustes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Perfil.m_Carpeta.isValid());
    m_pDlg = std::make_unique<CZelmorinDlg>();
    m_pDlg->m_nMaxDirecciones = 50;
    m_pDlg->m_nTiempo = 250;
    m_pDlg->m_nModoBusqueda = 1;
  }
  void TearDown() override { m_pDlg.reset(); }

  QString Perfil() const { return m_Perfil.m_Carpeta.filePath("Zelmorin.ini"); }
  QByteArray Texto() const {
    QFile archivo(Perfil());
    return archivo.open(QIODevice::ReadOnly) ? archivo.readAll() : QByteArray();
  }
  void Escribe(const QByteArray& texto) {
    QFile archivo(Perfil());
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly | QIODevice::Truncate));
    archivo.write(texto);
  }
  void CompruebaSinCambios() {
    EXPECT_EQ(m_pDlg->m_nMaxDirecciones, 50);
    EXPECT_EQ(m_pDlg->m_nTiempo, 250);
    EXPECT_EQ(m_pDlg->m_nModoBusqueda, 1);
  }
  int Periodo103() {
    // Timer 104 runs at 500 ms; the other one is 103.
    for (const auto& info : QAbstractEventDispatcher::instance()->registeredTimers(m_pDlg.get()))
      if (info.interval != 500) return info.interval;
    return 500;
  }

  CPerfilPropio m_Perfil;
  std::unique_ptr<CZelmorinDlg> m_pDlg;
  QStringList m_Ignorado;
};

// A refused value keeps the dialog open with OK and with "Guardar"; nothing is applied or
// stored, and Cancel afterwards leaves the window's settings alone.
TEST_F(Ajustes, ValoresRechazados) {
  const QString strEntero = "Zelmorin|Please enter an integer.";
  const QString strRango = "Zelmorin|Please enter an integer between 10 and 60000.";
  const QString strLista =
      "Zelmorin|The found-address list shows at most 100000 addresses. Please enter an integer "
      "between 1 and 100000.";
  const struct {
    Entrada entrada;
    QString strMensaje;
  } casos[] = {
      {{"abc", "250"}, strEntero},       {{"", "250"}, strEntero},
      {{"12x", "250"}, strEntero},       {{"99999999999", "250"}, strEntero},
      {{"50", "2.5"}, strEntero},        {{"50", "5"}, strRango},
      {{"50", "9"}, strRango},           {{"50", "60001"}, strRango},
      {{"50", "-100"}, strRango},        {{"0", "250"}, strLista},
      {{"-5", "250"}, strLista},         {{"100001", "250"}, strLista},
      {{"2147483647", "250"}, strLista},
  };
  for (int nBoton : {1, 1042}) {
    for (const auto& caso : casos) {
      SCOPED_TRACE((caso.entrada.strMax + "/" + caso.entrada.strTiempo).toStdString());
      QStringList mostrado;
      CGuion guion({Rellena(caso.entrada, nBoton), CGuion::Acepta(), Lee(mostrado, 2)});
      m_pDlg->OnConfig();
      // The message, then the same dialog still open with what was typed.
      ASSERT_EQ(guion.m_Ventanas.size(), 3);
      EXPECT_EQ(guion.m_Ventanas[1], caso.strMensaje);
      EXPECT_EQ(guion.m_Ventanas[2], "Configuration|");
      EXPECT_EQ(mostrado.mid(0, 2), (QStringList{caso.entrada.strMax, caso.entrada.strTiempo}));
      CompruebaSinCambios();
      EXPECT_FALSE(QFile::exists(Perfil()));
    }
  }
}

// OK applies the three values and restarts timer 103 with the new period at once; values
// at the ends of the range and blanks around a number are taken.
TEST_F(Ajustes, AceptarAplicaYReiniciaElTemporizador) {
  const struct {
    Entrada entrada;
    int nMax, nTiempo, nModo;
  } casos[] = {
      {{" 200 ", "10", 3}, 200, 10, 3},
      {{"100000", "60000", 0}, 100000, 60000, 0},
      {{"1", "250", 1}, 1, 250, 1},
      {{"7", "120", -1}, 7, 120, -1},
  };
  for (const auto& caso : casos) {
    CGuion guion({Rellena(caso.entrada, 1)});
    m_pDlg->OnConfig();
    EXPECT_EQ(guion.m_Ventanas, QStringList{"Configuration|"});
    EXPECT_EQ(m_pDlg->m_nMaxDirecciones, caso.nMax);
    EXPECT_EQ(m_pDlg->m_nTiempo, caso.nTiempo);
    EXPECT_EQ(m_pDlg->m_nModoBusqueda, caso.nModo);
    EXPECT_EQ(Periodo103(), caso.nTiempo);
  }
  EXPECT_FALSE(QFile::exists(Perfil()));  // OK stores nothing
}

// The dialog opens with the window's values; a range mode outside the list selects nothing
// and OK then gives -1.
TEST_F(Ajustes, ModoFueraDeLaLista) {
  m_pDlg->m_nModoBusqueda = 7;
  QStringList mostrado;
  CGuion guion({Lee(mostrado, 1)});
  m_pDlg->OnConfig();
  EXPECT_EQ(mostrado, (QStringList{"50", "250", "-1"}));
  EXPECT_EQ(m_pDlg->m_nModoBusqueda, -1);
}

// "Guardar" rewrites only the lines of its three keys in a hand-edited profile (CR LF and LF
// lines mixed, each keeping its own ending); Cancel then keeps the running values, and the
// next start reads the stored ones.
TEST_F(Ajustes, GuardarYCancelarConUnPerfilEditadoAMano) {
  const QByteArray antes =
      "; my settings, by hand\r\n"
      "[Otra]\n"
      "Tiempo=1\r\n"
      "\r\n"
      "[Configuracion]\r\n"
      "Procesos=KERNEL32, Explorer ;x  \\\\ \"q\"\r\n"
      "Tiempo = 300\r\n"
      "; keep this\n"
      "MaxDirecciones=9\n"
      "ModoBusqueda=0\r\n"
      "Extra=a,b\r\n";
  Escribe(antes);
  // "Guardar" opens nothing when it succeeds: the same step presses Cancel after it.
  CGuion guion({[](QWidget* pDlg) {
    Control<QLineEdit>(pDlg, 1039)->setText("77");
    Control<QLineEdit>(pDlg, 1040)->setText("333");
    Control<QComboBox>(pDlg, 1053)->setCurrentIndex(3);
    Control<QPushButton>(pDlg, 1042)->click();
    EXPECT_TRUE(pDlg->isVisible());
    Control<QPushButton>(pDlg, 2)->click();
  }});
  m_pDlg->OnConfig();
  EXPECT_EQ(guion.m_Ventanas, (QStringList{"Configuration|"}));
  CompruebaSinCambios();
  QByteArray despues = antes;
  despues.replace("Tiempo = 300\r\n", "Tiempo = 333\r\n");  // only the value changes
  despues.replace("MaxDirecciones=9\n", "MaxDirecciones=77\n");
  despues.replace("ModoBusqueda=0\r\n", "ModoBusqueda=3\r\n");
  EXPECT_EQ(Texto().toStdString(), despues.toStdString());

  const Configuracion leida = LeeConfiguracion();
  EXPECT_EQ(leida.nTiempo, 333);
  EXPECT_EQ(leida.nMaxDirecciones, 77);
  EXPECT_EQ(leida.nModoBusqueda, 3);
  CZelmorinDlg otra;
  EXPECT_EQ(otra.m_nTiempo, 333);
}

// A profile that cannot be written says so; the dialog stays open and nothing is applied.
TEST_F(Ajustes, PerfilQueNoSePuedeEscribir) {
  ASSERT_TRUE(QDir(m_Perfil.m_Carpeta.path()).mkdir("Zelmorin.ini"));
  QStringList mostrado;
  CGuion guion({Rellena({"77", "333", 3}, 1042), CGuion::Acepta(), Lee(mostrado, 2)});
  m_pDlg->OnConfig();
  ASSERT_EQ(guion.m_Ventanas.size(), 3);
  EXPECT_EQ(guion.m_Ventanas[1], "Zelmorin|The settings could not be stored in " + Perfil() +
                                     ": the file or its folder cannot be written. The file was "
                                     "left as it was.");
  EXPECT_EQ(mostrado, (QStringList{"77", "333", "3"}));
  CompruebaSinCambios();
}

TEST_F(Ajustes, EnEspanol) {
  const struct {
    Entrada entrada;
    const char* pszMensaje;
  } casos[] = {
      {{"50", "5"}, "Zelmorin|Introduzca un n\xC3\xBAmero entero entre 10 y 60000."},
      {{"0", "250"},
       "Zelmorin|La lista de direcciones encontradas muestra como mucho 100000 direcciones. "
       "Introduzca un n\xC3\xBAmero entero entre 1 y 100000."},
  };
  for (const auto& caso : casos) {
    FijaIdioma(Idioma::Espanol);
    CGuion guion({Rellena(caso.entrada, 1), CGuion::Acepta(), Lee(m_Ignorado, 2)});
    {
      CConfiguracionDlg dlg;
      dlg.m_nTiempo = 250;
      dlg.exec();
    }
    FijaIdioma(Idioma::Ingles);
    ASSERT_EQ(guion.m_Ventanas.size(), 3);
    EXPECT_EQ(guion.m_Ventanas[1], QString::fromUtf8(caso.pszMensaje));
  }
}

}  // namespace
