// The found list, ">" and the Manual and Offset commands on simulated targets that stand in
// for a 32-bit Windows game under Wine and for a 64-bit game: module-relative forms beside
// found addresses and kept by ">", the three forms typed into Manual, 64-bit addresses and
// offsets, and the refusals of each view in both languages.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <string>
#include <vector>

#include "process/mapas.h"
#include "process/objetivo.h"
#include "resources/cadenas.h"
#include "search_modales.h"
#include "table/lista_direcciones_gui.h"
#include "table/tabla.h"

namespace {

// game.exe's image covers the simulated region at 0x00400000.
constexpr char kMapas[] =
    "00400000-00410000 r--p 00000000 08:01 7 /juegos/game.exe\n"
    "00410000-00420000 rw-p 00010000 08:01 7 /juegos/game.exe\n"
    "00600000-00601000 rw-p 00000000 00:00 0 [heap]\n";

class CObjetivo {
 public:
  explicit CObjetivo(Vista eVista) {
    m_Objetivo.eVista = eVista;
    m_Objetivo.mapeos = InterpretaMapeos(kMapas);
    InstalaObjetivo(&m_Objetivo);
  }
  ~CObjetivo() { InstalaObjetivo(nullptr); }
  CObjetivo(const CObjetivo&) = delete;
  CObjetivo& operator=(const CObjetivo&) = delete;

 private:
  ObjetivoDePrueba m_Objetivo;
};

class EncontradasEnModulos : public BusquedaSimulada {
 protected:
  EncontradasEnModulos() {
    for (DWORD dw : {0x00400010u, 0x0041FFFCu, 0x00600000u}) Dlg().m_Encontradas.Anade(dw);
  }
  CObjetivo m_Objetivo{Vista::Bits32};
};

// Each item keeps its address and shows the module-relative form beside it; ">" makes rows
// that keep that form, resolved at the listed address, with the module's size. Pressed
// again, every item is already there.
TEST_F(EncontradasEnModulos, MayorQueConservaLaFormaRelativa) {
  Dlg().MuestraEncontradas();
  EXPECT_EQ(Lista(),
            (QStringList{"00400010  game.exe+10", "0041FFFC  game.exe+1FFFC", "00600000"}));
  // The narrow list shows the whole text on hovering an item in a module.
  EXPECT_EQ(Dlg().m_ListaEncontradas->item(0)->toolTip(), "00400010  game.exe+10");
  EXPECT_EQ(Dlg().m_ListaEncontradas->item(2)->toolTip(), "");
  for (int i = 0; i < 3; ++i) Dlg().m_ListaEncontradas->item(i)->setSelected(true);
  EXPECT_TRUE(Ejecuta(&CZelmorinDlg::OnAnadir, {}).isEmpty());

  const struct {
    const char* pszForma;
    QWORD qwDireccion;
    QWORD qwTamanoModulo;
  } esperadas[] = {
      {"game.exe+10", 0x400010, 0x20000},
      {"game.exe+1FFFC", 0x41FFFC, 0x20000},
      {"00600000", 0x600000, 0},
  };
  ASSERT_EQ(Dlg().m_Validas.GetCount(), 3);
  auto it = Dlg().m_Validas.begin();
  for (const auto& e : esperadas) {
    const CDireccion* p = *it++;
    EXPECT_EQ(TextoDeFila(*p), e.pszForma);
    EXPECT_TRUE(p->GetResuelta());
    EXPECT_EQ(p->GetDireccion(), e.qwDireccion);
    EXPECT_EQ(p->GetTamanoModulo(), e.qwTamanoModulo);
  }
  EXPECT_EQ(
      Ejecuta(&CZelmorinDlg::OnAnadir, {CGuion::Acepta(), CGuion::Acepta(), CGuion::Acepta()}),
      QStringList(3, "Zelmorin|Address already exists"));
  EXPECT_EQ(Dlg().m_Validas.GetCount(), 3);
}

// A row already at the address, absolute or of another form, is the same place.
TEST_F(EncontradasEnModulos, DireccionYaEnLaTablaConOtraForma) {
  Dlg().m_Validas.AddTail(new CDireccion(0x0041FFFC, '4', "vieja", 0));
  Dlg().ActualizaValidas();
  Dlg().MuestraEncontradas();
  Dlg().m_ListaEncontradas->item(1)->setSelected(true);
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnAnadir, {CGuion::Acepta()}),
            QStringList{"Zelmorin|Address already exists"});
  EXPECT_EQ(Dlg().m_Validas.GetCount(), 1);
}

// Without a process no module is known: the list shows the addresses alone.
TEST_F(EncontradasEnModulos, SinProcesoSoloDirecciones) {
  Dlg().m_dwProceso = 0;
  Dlg().MuestraEncontradas();
  EXPECT_EQ(Lista(), (QStringList{"00400010", "0041FFFC", "00600000"}));
}

// The table's Manual and Offset commands on a simulated target seen in either view. The
// region at 0x00400000 lies in game.exe's image; at game.exe+10 lies a pointer whose low 4
// bytes point at 0x00400100 and whose 8 bytes at 0x100400100.
class DireccionesPorVista : public EnCadaIdioma<> {
 protected:
  static constexpr DWORD kPid = 0x4D2;

  DireccionesPorVista() {
    m_Sim.AnadeProceso(kPid, "game");
    m_Sim.AnadeRegion(kPid, 0x00400000, 0x1000);
    m_Sim.EscribeDato<std::uint64_t>(kPid, 0x00400010, 0x100400100ull);
    m_Dlg.m_dwProceso = kPid;
    m_Dlg.ParaTemporizador(103);
    m_Dlg.ParaTemporizador(104);
  }

  static CGuion::Paso Texto(int nEdicion, QString strTexto, int nBase, bool bAceptar = true) {
    return [=](QWidget* pDlg) {
      Control<QLineEdit>(pDlg, nEdicion)->setText(strTexto);
      Control<QComboBox>(pDlg, 1019)->setCurrentIndex(nBase);
      QTimer::singleShot(0, Control<QPushButton>(pDlg, bAceptar ? 1 : 2), &QPushButton::click);
    };
  }
  static CGuion::Paso Direccion(QString strTexto, bool bAceptar = true) {
    return Texto(1006, strTexto, 1, bAceptar);
  }
  static CGuion::Paso Offset(QString strTexto, bool bAceptar = true) {
    return Texto(1046, strTexto, 1, bAceptar);
  }
  QStringList Ejecuta(void (CZelmorinDlg::*pComando)(), std::vector<CGuion::Paso> pasos) {
    CGuion guion(std::move(pasos));
    (m_Dlg.*pComando)();
    return guion.m_Ventanas;
  }
  // The form (or address) of every row, and its resolved address or "-".
  QStringList Filas() {
    QStringList filas;
    for (const CDireccion* p : m_Dlg.m_Validas)
      filas << QString::fromStdString(TextoDeFila(*p) + " " +
                                      (p->GetResuelta() ? TextoDireccion(p->GetDireccion()) : "-"));
    return filas;
  }
  void Selecciona(std::initializer_list<int> filas) {
    m_Dlg.m_ListaValidas->clearSelection();
    for (int i : filas) m_Dlg.m_ListaValidas->topLevelItem(i)->setSelected(true);
  }
  QString Mensaje(int nId, const QString& strTexto) {
    QString str = QStringLiteral("Zelmorin|") + Cadena(nId);
    return str.replace(QLatin1String(nId == 153 ? "%08X" : "%s"), strTexto);
  }
  QString Titulo() const { return Espanol() ? "Direccion|" : "Address|"; }

  CServiciosSimulados m_Sim;
  CInstalacionServicios m_Instalacion{m_Sim};
  CZelmorinDlg m_Dlg;
};

TEST_P(DireccionesPorVista, Manual64Bits) {
  CObjetivo objetivo(Vista::Bits64);
  for (const char* pszTexto :
       {"7F0012341234", "game.exe+10", "[game.exe+10]+4", "[[game.exe+10]+8]", "libno.so+10"}) {
    EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnManual, {Direccion(pszTexto)}), QStringList{Titulo()});
  }
  // Forms resolve at once (8-byte pointers); an unknown module stays unresolved.
  EXPECT_EQ(Filas(),
            (QStringList{"7F0012341234 7F0012341234", "game.exe+10 00400010",
                         "[game.exe+10]+4 100400104", "[[game.exe+10]+8] -", "libno.so+10 -"}));
  EXPECT_EQ((*std::next(m_Dlg.m_Validas.begin()))->GetTamanoModulo(), 0x20000u);

  // The selected row's form is offered; the same form again, or the same address, is there.
  Selecciona({1});
  QString strOfrecido;
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnManual, {[&](QWidget* pDlg) {
                                                strOfrecido =
                                                    Control<QLineEdit>(pDlg, 1006)->text();
                                                Direccion(strOfrecido)(pDlg);
                                              },
                                              CGuion::Acepta()}),
            (QStringList{Titulo(), QStringLiteral("Zelmorin|") + Cadena(111)}));
  EXPECT_EQ(strOfrecido, "game.exe+10");
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnManual, {Direccion("7f0012341234"), CGuion::Acepta()}),
            (QStringList{Titulo(), QStringLiteral("Zelmorin|") + Cadena(111)}));

  // Refusals keep the dialog open.
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnManual,
                    {Direccion("800000000000"), CGuion::Acepta(), Direccion("[game.exe+10"),
                     CGuion::Acepta(), Direccion("", false)}),
            (QStringList{Titulo(), Mensaje(310, "800000000000"), Titulo(),
                         Mensaje(311, "[game.exe+10"), Titulo()}));
  EXPECT_EQ(m_Dlg.m_Validas.GetCount(), 5);
}

TEST_P(DireccionesPorVista, Manual32Bits) {
  CObjetivo objetivo(Vista::Bits32);
  for (const char* pszTexto : {"game.exe+10", "[game.exe+10]+4"})
    EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnManual, {Direccion(pszTexto)}), QStringList{Titulo()});
  // 4-byte pointers.
  EXPECT_EQ(Filas(), (QStringList{"game.exe+10 00400010", "[game.exe+10]+4 00400104"}));
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnManual,
                    {Direccion("123456789"), CGuion::Acepta(), Direccion("[123456789]+4"),
                     CGuion::Acepta(), Direccion("", false)}),
            (QStringList{Titulo(), Mensaje(152, "123456789"), Titulo(),
                         Mensaje(152, "[123456789]+4"), Titulo()}));
}

TEST_P(DireccionesPorVista, Offset64Bits) {
  CObjetivo objetivo(Vista::Bits64);
  for (const char* pszTexto : {"FFFFFFF0", "game.exe+10", "[game.exe+10]+4", "7FFFFFFFFFF0"})
    Ejecuta(&CZelmorinDlg::OnManual, {Direccion(pszTexto)});
  m_Dlg.ActualizaValidas();
  Selecciona({0, 1, 2});
  // Past 4 GiB without wrapping; a form's offset moves with it.
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnOffset, {Offset("20")}), QStringList{"Offset|"});
  EXPECT_EQ(Filas(), (QStringList{"100000010 100000010", "game.exe+30 00400030",
                                  "[game.exe+10]+24 100400124", "7FFFFFFFFFF0 7FFFFFFFFFF0"}));
  Selecciona({0});
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnOffset, {Offset("-100000000")}), QStringList{"Offset|"});
  EXPECT_EQ(Filas().front(), "00000010 00000010");

  // Refused: past the top, below 0 (naming the row by its form), past 64 bits.
  Selecciona({3});
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnOffset, {Offset("10"), CGuion::Acepta(), Offset("F")}),
            (QStringList{"Offset|", Mensaje(313, "7FFFFFFFFFF0"), "Offset|"}));
  Selecciona({1});
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnOffset,
                    {Offset("-31"), CGuion::Acepta(), Offset("10000000000000000"), CGuion::Acepta(),
                     Offset("", false)}),
            (QStringList{"Offset|", Mensaje(313, "game.exe+30"), "Offset|",
                         Mensaje(312, "10000000000000000"), "Offset|"}));
  EXPECT_EQ(Filas(), (QStringList{"00000010 00000010", "game.exe+30 00400030",
                                  "[game.exe+10]+24 100400124", "7FFFFFFFFFFF 7FFFFFFFFFFF"}));
}

TEST_P(DireccionesPorVista, Offset32Bits) {
  CObjetivo objetivo(Vista::Bits32);
  for (const char* pszTexto : {"FFFFFFF0", "game.exe+10"})
    Ejecuta(&CZelmorinDlg::OnManual, {Direccion(pszTexto)});
  m_Dlg.ActualizaValidas();
  Selecciona({0, 1});
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnOffset, {Offset("20"), CGuion::Acepta(), Offset("100000000"),
                                              CGuion::Acepta(), Offset("F")}),
            (QStringList{"Offset|", Mensaje(153, "FFFFFFF0"), "Offset|", Mensaje(152, "100000000"),
                         "Offset|"}));
  Selecciona({1});
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnOffset, {Offset("-20"), CGuion::Acepta(), Offset("", false)}),
            (QStringList{"Offset|", Mensaje(153, "game.exe+1F"), "Offset|"}));
  EXPECT_EQ(Filas(), (QStringList{"FFFFFFFF FFFFFFFF", "game.exe+1F 0040001F"}));
}

INSTANTIATE_TEST_SUITE_P(Idiomas, DireccionesPorVista, ::testing::ValuesIn(kIdiomas), NombreIdioma);

}  // namespace
