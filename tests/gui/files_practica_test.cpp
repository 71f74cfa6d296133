// Import, save and load against the running practice target, for real: the rows show the
// values the target holds.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstring>

#include "model/archivo_zm.h"
#include "real/practica.h"
#include "search_modales.h"
#include "table/lista_direcciones_gui.h"

namespace {

// Pads to eight uppercase digits, the form the address column is compared with below: 0x45A3F0
// gives "0045A3F0".
QString Hex(DWORD dw) { return QStringLiteral("%1").arg(dw, 8, 16, QLatin1Char('0')).toUpper(); }

TEST(ArchivosPractica, ImportarGuardarYCargarMuestranLosValores) {
  CPractica practica;
  QTemporaryDir carpeta;
  const CPractica::Variable& i4 = practica.Var("i4");
  const CPractica::Variable& i2 = practica.Var("i2");
  ASSERT_EQ(practica.Set("i4", "-4321"), "-4321");
  const QString strTexto = carpeta.filePath("juego.txt");
  {
    QFile archivo(strTexto);
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    // Each imported line is address, type character and description, separated by tabs and ended
    // by CR LF. The description comes last here but lands in column 0 of the row.
    archivo.write(QStringLiteral("%1\t4\tLives\r\n%2\t%3\tAmmo\r\n")
                      .arg(Hex(i4.dwDireccion), Hex(i2.dwDireccion), QChar::fromLatin1(i2.cTipo))
                      .toLatin1());
  }

  CZelmorinDlg dlg;
  dlg.m_dwProceso = practica.Pid();
  {
    CGuion guion({CGuion::Elige(strTexto)});
    ASSERT_EQ(dlg.EjecutaComando(1045), RespuestaComando::Ejecutada);
    EXPECT_EQ(guion.m_Ventanas.size(), 1);
  }
  ASSERT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 2);
  EXPECT_EQ(dlg.m_ListaValidas->topLevelItem(0)->text(0), "Lives");
  EXPECT_EQ(dlg.m_ListaValidas->topLevelItem(0)->text(2), "-4321");
  EXPECT_EQ(dlg.m_ListaValidas->topLevelItem(1)->text(2),
            QString::fromStdString(practica.Get("i2")));

  const QString strTabla = carpeta.filePath("juego.zm");
  {
    CGuion guion({CGuion::Elige(strTabla)});
    dlg.OnSalvar();
  }
  // Changed after saving, when the target still held -4321, so a 77 in the reloaded row can only
  // have been read from the running process.
  ASSERT_EQ(practica.Set("i4", "77"), "77");
  {
    // The table still has its two rows, so loading asks first. Yes replaces them, which is why the
    // count below stays 2 instead of becoming 4.
    CGuion guion({CGuion::Elige(strTabla), CGuion::Paso([](QWidget* p) {
                    qobject_cast<QMessageBox*>(p)->button(QMessageBox::Yes)->click();
                  })});
    dlg.OnCargar();
  }
  ASSERT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 2);
  EXPECT_EQ(dlg.m_ListaValidas->topLevelItem(0)->text(1), Hex(i4.dwDireccion));
  EXPECT_EQ(dlg.m_ListaValidas->topLevelItem(0)->text(2), "77");
}

// Frozen records loaded from a file are written into the chosen process by the freeze
// timer (the read-only page included) and held there after.
TEST(ArchivosPractica, CongeladasCargadasLleganAlObjetivo) {
  CPractica practica;
  QTemporaryDir carpeta;
  const QString strTabla = carpeta.filePath("congeladas.zm");
  const struct {
    const char* pszNombre;
    std::int32_t nValor;  // little-endian: the first bytes serve a 2-byte value too
    const char* pszTexto;
  } casos[] = {{"i4", -4321, "-4321"}, {"i2", 4321, "4321"}, {"ro", 99, "99"}};
  {
    CDirecciones lista;
    for (const auto& c : casos) {
      // The target must not hold the value yet, or the wait further down would succeed without any
      // write.
      ASSERT_NE(practica.Get(c.pszNombre), c.pszTexto);
      const CPractica::Variable& v = practica.Var(c.pszNombre);
      auto* p = new CDireccion(v.dwDireccion, v.cTipo, c.pszNombre, v.bInvertida ? 1 : 0);
      auto* pValor = new BYTE[p->GetTamano()];
      // Copies only as many bytes as the record's type takes, which must not exceed the four of
      // nValor. For 4321 (0x10E1) these are E1 10 00 00, and a 2-byte record takes E1 10, still
      // 4321.
      std::memcpy(pValor, &c.nValor, p->GetTamano());
      p->SetValorCongelado(pValor);
      p->SetCongelado(1);
      lista.AddTail(p);
    }
    std::string strError;
    ASSERT_EQ(CArchivoZm::GuardaFichero(strTabla.toStdString(), lista, strError), ErrorZm::Ninguno)
        << strError;
  }

  CZelmorinDlg dlg;
  // Stopped before a process is chosen, so that no tick writes during the load; the restart at 20
  // ms below begins the freezing.
  dlg.ParaTemporizador(103);
  dlg.m_dwProceso = practica.Pid();
  {
    CGuion guion({CGuion::Elige(strTabla)});
    dlg.OnCargar();
    EXPECT_EQ(guion.m_Ventanas.size(), 1);  // the file dialog only: the table was empty
  }
  ASSERT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 3);
  dlg.IniciaTemporizador(103, 20);
  for (const auto& c : casos) {
    // qWaitFor keeps processing events while it polls, which lets the timer tick; a plain sleep
    // would block it. It returns as soon as the value matches and gives up after 3000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return practica.Get(c.pszNombre) == c.pszTexto; }, 3000))
        << c.pszNombre << " holds " << practica.Get(c.pszNombre);
  }
  // The game changes one: a later tick puts the frozen value back.
  ASSERT_EQ(practica.Set("i4", "5"), "5");
  EXPECT_TRUE(QTest::qWaitFor([&] { return practica.Get("i4") == "-4321"; }, 3000));
}

}  // namespace
