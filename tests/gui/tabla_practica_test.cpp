// The valid-address table against the running practice target, for real: freezing holds a
// value the target keeps changing, typed values land in it, the Value column follows it,
// and a target that ends leaves empty values.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <string>

#include "real/practica.h"
#include "resources/cadenas.h"
#include "search_modales.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"
#include "table/tabla_gui.h"

namespace {

constexpr int kPeriodo = 20;  // ms, for both timers

void PulsaAsincrono(QWidget* pDlg, int nBoton) {
  QTimer::singleShot(0, Control<QPushButton>(pDlg, nBoton), &QPushButton::click);
}

class TablaPractica : public ::testing::Test {
 protected:
  TablaPractica() {
    m_Dlg.m_dwProceso = m_Practica.Pid();
    m_Dlg.m_strProceso = QStringLiteral("zmpracti");
    Control<QLabel>(&m_Dlg, 1001)->setText(m_Dlg.m_strProceso);
    m_Dlg.IniciaTemporizador(103, kPeriodo);
    m_Dlg.IniciaTemporizador(104, kPeriodo);
  }
  CDireccion* Anade(const std::string& strNombre) {
    const CPractica::Variable& v = m_Practica.Var(strNombre);
    auto* p = new CDireccion(v.dwDireccion, v.cTipo, strNombre, v.bInvertida ? 1 : 0);
    m_Dlg.m_Validas.AddTail(p);
    return p;
  }
  int FilaDe(const std::string& strNombre) { return IndiceDeFila(m_Dlg, strNombre); }
  QString Valor(const std::string& strNombre) { return ValorDeFila(m_Dlg, strNombre); }
  void Selecciona(const std::string& strNombre) {
    m_Dlg.m_ListaValidas->clearSelection();
    m_Dlg.m_ListaValidas->topLevelItem(FilaDe(strNombre))->setSelected(true);
  }
  // Waits while timers tick until the target gives the text for the name.
  bool EsperaObjetivo(const std::string& strNombre, const std::string& strValor) {
    return QTest::qWaitFor([&] { return m_Practica.Get(strNombre) == strValor; }, 3000);
  }

  CPractica m_Practica;
  CZelmorinDlg m_Dlg;
};

TEST_F(TablaPractica, CongeladaAguantaMientrasElObjetivoLaCambia) {
  for (const char* pszNombre : {"i4", "rev", "ro", "d"}) Anade(pszNombre);
  m_Dlg.ActualizaValidas();
  for (const char* pszNombre : {"i4", "rev", "ro", "d"}) {
    SCOPED_TRACE(pszNombre);
    const std::string strInicial = m_Practica.Get(pszNombre);
    Selecciona(pszNombre);
    emit m_Dlg.m_ListaValidas->Pulsada(QPoint(4, 4), true);
    ASSERT_TRUE(
        DireccionDeFila(m_Dlg.m_ListaValidas->topLevelItem(FilaDe(pszNombre)))->GetCongelado());

    // The target changes it again and again: the value comes back every time.
    for (const char* pszOtro : {"5", "-6", "7"}) {
      ASSERT_EQ(m_Practica.Set(pszNombre, pszOtro), pszOtro);
      EXPECT_TRUE(EsperaObjetivo(pszNombre, strInicial));
    }

    // Unfrozen, the target's own value stays.
    Selecciona(pszNombre);
    emit m_Dlg.m_ListaValidas->Pulsada(QPoint(4, 4), true);
    m_Practica.Set(pszNombre, "8");
    QTest::qWait(10 * kPeriodo);
    EXPECT_EQ(m_Practica.Get(pszNombre), "8");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Valor(pszNombre) == "8"; }, 3000));
  }
}

TEST_F(TablaPractica, ValoresEscritosLleganAlObjetivo) {
  for (const char* pszNombre : {"i4", "rev", "ro", "i2"}) Anade(pszNombre);
  m_Dlg.ActualizaValidas();

  // Typed into the Value cell.
  for (const auto& par : {std::pair{"i4", "-424242"}, {"rev", "70000"}, {"ro", "99"}}) {
    const char* pszNombre = par.first;
    const char* pszValor = par.second;
    SCOPED_TRACE(pszNombre);
    const QString strTexto = QString::fromLatin1(pszValor);
    int nResultado = 0;
    emit m_Dlg.m_ListaValidas->FinEdicion(FilaDe(pszNombre), 2, &strTexto, &nResultado);
    EXPECT_EQ(nResultado, 1);
    EXPECT_EQ(m_Practica.Get(pszNombre), pszValor);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Valor(pszNombre) == strTexto; }, 3000));
  }
  // 70000 = 0x00011170, kept most significant byte first.
  EXPECT_EQ(m_Practica.Raw("rev"), (std::vector<BYTE>{0x00, 0x01, 0x11, 0x70}));

  // Through the value dialog, opened by a double click.
  for (const auto& par : {std::pair{"i2", "-300"}, {"ro", "123"}}) {
    const char* pszNombre = par.first;
    const char* pszValor = par.second;
    SCOPED_TRACE(pszNombre);
    Selecciona(pszNombre);
    CGuion guion({[pszValor](QWidget* pDlg) {
      Control<QLineEdit>(pDlg, 1006)->setText(QString::fromLatin1(pszValor));
      PulsaAsincrono(pDlg, 1);
    }});
    emit m_Dlg.m_ListaValidas->DobleClic();
    EXPECT_EQ(guion.m_Ventanas, QStringList{kDato});
    EXPECT_EQ(m_Practica.Get(pszNombre), pszValor);
  }
}

// The bytes at an address of the target, read from outside it.
std::vector<BYTE> BytesEn(DWORD dwProceso, QWORD qwDireccion, std::size_t nBytes) {
  std::vector<BYTE> bytes(nBytes);
  auto proceso = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, dwProceso);
  if (!proceso || !proceso->ReadProcessMemory(qwDireccion, bytes.data(), nBytes)) return {};
  return bytes;
}

// A frozen chain whose pointer the target moves into its code or a read-only page shows
// the value there, writes nothing and says why; edits of it are refused; back in writable
// memory it is held again. A module-relative row into the executable's read-only header
// refuses edits too, and the freeze of a row taken from the found list stays out of the
// read-only page, while a typed absolute row still writes there.
TEST_F(TablaPractica, FilasNoTecleadasSoloEscribenDondeEscribeElObjetivo) {
  const CPractica::Puntero& puntero = m_Practica.GetPuntero("heap");
  const QWORD qwBase = m_Practica.BaseModulo();
  auto* pCadena = new CDireccion(0, '4', "Heap", 0);
  pCadena->SetForma({m_Practica.NombreModulo(),
                     puntero.qwDireccion - qwBase,
                     {static_cast<std::int64_t>(puntero.qwDesplazamiento)}});
  m_Dlg.m_Validas.AddTail(pCadena);
  auto* pCabecera = new CDireccion(0, '4', "Header", 0);
  pCabecera->SetForma({m_Practica.NombreModulo(), 0, {}});
  m_Dlg.m_Validas.AddTail(pCabecera);
  auto* pHallada = new CDireccion(m_Practica.Var("ro").qwDireccion, '4', "Found", 0);
  pHallada->SetHallada(true);
  m_Dlg.m_Validas.AddTail(pHallada);
  m_Dlg.ActualizaValidas();
  ASSERT_EQ(Valor("Heap"), "1357924680");
  Selecciona("Heap");
  m_Dlg.ConmutaCongelada();
  ASSERT_TRUE(pCadena->GetCongelado());
  const QString strNoEscribe = QString::fromStdString(CargaCadena(483));

  for (const char* pszDonde : {"code", "ro"}) {
    SCOPED_TRACE(pszDonde);
    const std::string strRespuesta = m_Practica.Orden(std::string("aim ") + pszDonde);
    const std::string strPrefijo = std::string("aim ") + pszDonde + " ";
    ASSERT_EQ(strRespuesta.compare(0, strPrefijo.size(), strPrefijo), 0) << strRespuesta;
    const QWORD qwFin = std::stoull(strRespuesta.substr(strPrefijo.size()), nullptr, 16);
    const std::vector<BYTE> antes = BytesEn(m_Practica.Pid(), qwFin, 8);
    ASSERT_EQ(antes.size(), 8u);
    std::int32_t nAntes = 0;
    std::memcpy(&nAntes, antes.data(), 4);
    // The row shows what lies there now and says why it is not held.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Valor("Heap") == QString::number(nAntes) && pCadena->GetNoEscribible(); },
        3000));
    QTest::qWait(10 * kPeriodo);
    EXPECT_EQ(BytesEn(m_Practica.Pid(), qwFin, 8), antes);
    EXPECT_TRUE(FilaLlamada(m_Dlg, "Heap")->toolTip(1).endsWith(strNoEscribe))
        << FilaLlamada(m_Dlg, "Heap")->toolTip(1).toStdString();
    // Typed into the Value cell: refused with a message, nothing written.
    CGuion guion;
    const QString strTexto = QStringLiteral("5");
    int nResultado = 1;
    emit m_Dlg.m_ListaValidas->FinEdicion(FilaDe("Heap"), 2, &strTexto, &nResultado);
    EXPECT_EQ(nResultado, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !guion.m_Ventanas.isEmpty(); }, 3000));
    EXPECT_EQ(
        guion.m_Ventanas,
        QStringList{
            QStringLiteral("Zelmorin|") +
            QString::fromStdString(CargaCadena(482)).arg(FilaLlamada(m_Dlg, "Heap")->text(1))});
    EXPECT_EQ(BytesEn(m_Practica.Pid(), qwFin, 8), antes);
  }
  // Back in the heap: held again, and the tool tip no longer says it is not.
  ASSERT_EQ(m_Practica.Orden("aim heap").rfind("aim heap ", 0), 0u);
  EXPECT_TRUE(EsperaObjetivo("heap", "1357924680"));
  ASSERT_EQ(m_Practica.Set("heap", "5"), "5");
  EXPECT_TRUE(EsperaObjetivo("heap", "1357924680"));
  EXPECT_FALSE(pCadena->GetNoEscribible());
  EXPECT_FALSE(FilaLlamada(m_Dlg, "Heap")->toolTip(1).contains(strNoEscribe));

  // The executable's header through the value dialog: refused.
  const std::vector<BYTE> cabecera = BytesEn(m_Practica.Pid(), qwBase, 4);
  ASSERT_EQ(cabecera, (std::vector<BYTE>{0x7F, 'E', 'L', 'F'}));
  Selecciona("Header");
  {
    CGuion guion({[](QWidget* pDlg) {
      Control<QLineEdit>(pDlg, 1006)->setText(QStringLiteral("7"));
      PulsaAsincrono(pDlg, 1);
    }});
    emit m_Dlg.m_ListaValidas->DobleClic();
    ASSERT_EQ(guion.m_Ventanas.size(), 2);
    EXPECT_TRUE(guion.m_Ventanas[1].endsWith(
        QString::fromStdString(CargaCadena(482)).arg(FilaLlamada(m_Dlg, "Header")->text(1))));
  }
  EXPECT_EQ(BytesEn(m_Practica.Pid(), qwBase, 4), cabecera);

  // A found row in the read-only page: frozen, the target's own change stays.
  Selecciona("Found");
  m_Dlg.ConmutaCongelada();
  ASSERT_TRUE(pHallada->GetCongelado());
  ASSERT_EQ(m_Practica.Set("ro", "31"), "31");
  EXPECT_TRUE(QTest::qWaitFor([&] { return pHallada->GetNoEscribible(); }, 3000));
  QTest::qWait(10 * kPeriodo);
  EXPECT_EQ(m_Practica.Get("ro"), "31");
  EXPECT_EQ(FilaLlamada(m_Dlg, "Found")->toolTip(1), strNoEscribe);
  // The same address typed by hand is held, as absolute rows always were.
  Selecciona("Found");
  m_Dlg.ConmutaCongelada();
  Anade("ro");
  m_Dlg.ActualizaValidas();
  Selecciona("ro");
  m_Dlg.ConmutaCongelada();
  ASSERT_EQ(m_Practica.Set("ro", "32"), "32");
  EXPECT_TRUE(EsperaObjetivo("ro", "31"));
}

TEST_F(TablaPractica, ObjetivoQueTerminaDejaValoresVacios) {
  for (const char* pszNombre : {"i4", "b1"}) Anade(pszNombre);
  m_Dlg.ActualizaValidas();
  EXPECT_EQ(Valor("i4"), "123456789");
  Selecciona("b1");
  m_Dlg.ConmutaCongelada();
  m_Practica.Set("i4", "11");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Valor("i4") == "11"; }, 3000));

  m_Practica.Termina();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Valor("i4").isEmpty() && Valor("b1").isEmpty(); }, 3000));
  QTest::qWait(5 * kPeriodo);  // ticks go on without a target and nothing fails
  Selecciona("i4");
  EXPECT_EQ(m_Dlg.m_Validas.GetCount(), 2);
}

// The whole cycle a user goes through: find a value, move it to the table, name it, freeze
// it, type a new value; then enter an address by hand, shift it and delete it. With
// ZELMORIN_CAPTURA set to a file name the window is saved there as a picture.
TEST_F(TablaPractica, CicloCompleto) {
  const CPractica::Variable& i4 = m_Practica.Var("i4");
  m_Dlg.m_nModoBusqueda = 0;
  m_Dlg.m_nMaxDirecciones = 1000;
  {
    CGuion guion({CGuion::Dato({"123456789", 2, 0, 0})});
    m_Dlg.OnPrimera();
  }
  m_Practica.Set("i4", "77");
  {
    CGuion guion({CGuion::Dato({"77"})});
    m_Dlg.OnSiguientes();
  }
  ASSERT_EQ(m_Dlg.m_ListaEncontradas->count(), 1);
  m_Dlg.m_ListaEncontradas->item(0)->setSelected(true);
  m_Dlg.OnAnadir();
  ASSERT_EQ(m_Dlg.m_ListaValidas->topLevelItemCount(), 1);
  EXPECT_EQ(m_Dlg.m_ListaValidas->topLevelItem(0)->text(1), Hex8(i4.dwDireccion));

  const QString strNombre = QStringLiteral("Score");
  int nResultado = 0;
  emit m_Dlg.m_ListaValidas->FinEdicion(0, 0, &strNombre, &nResultado);
  m_Dlg.m_ListaValidas->topLevelItem(0)->setSelected(true);
  emit m_Dlg.m_ListaValidas->Pulsada(QPoint(4, 4), true);
  m_Practica.Set("i4", "5");
  EXPECT_TRUE(EsperaObjetivo("i4", "77"));

  const QString strNuevo = QStringLiteral("999999");
  emit m_Dlg.m_ListaValidas->FinEdicion(0, 2, &strNuevo, &nResultado);
  EXPECT_TRUE(EsperaObjetivo("i4", "999999"));
  m_Practica.Set("i4", "5");
  EXPECT_TRUE(EsperaObjetivo("i4", "999999"));

  // Manual entry in hex of an address 100 (hex) bytes past i8, then an offset of -100 (hex)
  // brings it onto i8.
  const CPractica::Variable& i8 = m_Practica.Var("i8");
  m_Dlg.m_ListaValidas->clearSelection();
  {
    CGuion guion({[&](QWidget* pDlg) {
      Control<QLineEdit>(pDlg, 1006)->setText(Hex8(i8.dwDireccion + 0x100));
      Control<QComboBox>(pDlg, 1015)->setCurrentIndex(3);
      PulsaAsincrono(pDlg, 1);
    }});
    m_Dlg.OnManual();
    EXPECT_EQ(guion.m_Ventanas, QStringList{"Address|"});
  }
  ASSERT_EQ(m_Dlg.m_ListaValidas->topLevelItemCount(), 2);
  m_Dlg.m_ListaValidas->topLevelItem(1)->setSelected(true);
  {
    CGuion guion({[](QWidget* pDlg) {
      Control<QLineEdit>(pDlg, 1046)->setText(QStringLiteral("-100"));
      Control<QComboBox>(pDlg, 1019)->setCurrentIndex(1);
      PulsaAsincrono(pDlg, 1);
    }});
    m_Dlg.OnOffset();
  }
  EXPECT_EQ(m_Dlg.m_ListaValidas->topLevelItem(1)->text(1), Hex8(i8.dwDireccion));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Valor("Descripcion") == "-1234567890123"; }, 3000));

  if (const char* pszCaptura = std::getenv("ZELMORIN_CAPTURA")) {
    m_Dlg.show();
    QTest::qWait(3 * kPeriodo);
    EXPECT_TRUE(m_Dlg.grab().save(QString::fromLocal8Bit(pszCaptura)));
  }

  m_Dlg.m_ListaValidas->clearSelection();
  m_Dlg.m_ListaValidas->topLevelItem(1)->setSelected(true);
  m_Dlg.OnBorrar();
  ASSERT_EQ(m_Dlg.m_ListaValidas->topLevelItemCount(), 1);
  EXPECT_EQ(m_Dlg.m_ListaValidas->topLevelItem(0)->text(0), strNombre);
}

}  // namespace
