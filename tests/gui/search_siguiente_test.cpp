#include <gtest/gtest.h>

#include <QProgressBar>
#include <new>
#include <vector>

#include "search_modales.h"

namespace {

using Siguiente = BusquedaSimulada;

// After the game's value changed, a next search keeps the candidates that now hold the
// new value, in their order, whatever base the new value is typed in and with the byte
// order of the first search.
TEST_F(Siguiente, ConservaLasQueCambiaron) {
  const struct Caso {
    const char* pszNombre;
    EntradaDato primera;
    std::vector<BYTE> antes, despues;
    EntradaDato siguiente;
  } casos[] = {
      {"4 Bytes", {"100", 2}, {100, 0, 0, 0}, {99, 0, 0, 0}, {"99"}},
      {"other base", {"255", 1}, {0xFF, 0}, {0xFE, 0}, {"FE", -1, 1}},
      {"reversed", {"1000", 2, 0, 1}, {0, 0, 0x03, 0xE8}, {0, 0, 0x03, 0xE9}, {"1001"}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    const std::vector<DWORD> todas = {kBase + 0x10, kBase + 0x31, kBase + 0x50, kBase + 0x77};
    for (DWORD dw : todas) m_Sim.Escribe(kPid, dw, caso.antes);
    Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato(caso.primera)});
    ASSERT_EQ(Candidatos(), todas);
    m_Sim.Escribe(kPid, todas[1], caso.despues);
    m_Sim.Escribe(kPid, todas[3], caso.despues);
    const BOOL bInvertir = Dlg().m_bInvertir;

    const QStringList vistas = Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato(caso.siguiente)});

    EXPECT_EQ(vistas, QStringList{kDato});
    EXPECT_EQ(m_Sim.GetUltimoAcceso(), PROCESS_ALL_ACCESS);
    EXPECT_EQ(m_Sim.GetHandlesAbiertos(), 0);
    EXPECT_EQ(Candidatos(), (std::vector<DWORD>{todas[1], todas[3]}));
    EXPECT_EQ(Lista(), QStringList({"00400031", "00400077"}));
    EXPECT_EQ(Etiqueta(), "Addresses : 2");
    EXPECT_EQ(Dlg().m_bInvertir, bInvertir);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    for (DWORD dw : todas) m_Sim.Escribe(kPid, dw, std::vector<BYTE>(4, 0));
  }
}

// The type and the reverse flag are fixed in the dialog and shown as the first search
// left them.
TEST_F(Siguiente, ElDialogoMuestraElTipoFijo) {
  Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"3", 1, 0, 1})});
  QString strTipo;
  bool bTipo = true, bInvertir = true, bMarcada = false;
  Ejecuta(&CZelmorinDlg::OnSiguientes, {[&](QWidget* pDlg) {
    auto* pTipo = Control<QComboBox>(pDlg, 1015);
    auto* pCasilla = Control<QCheckBox>(pDlg, 1047);
    strTipo = pTipo->currentText();
    bTipo = pTipo->isEnabled();
    bInvertir = pCasilla->isEnabled();
    bMarcada = pCasilla->isChecked();
    Control<QPushButton>(pDlg, 2)->click();
  }});
  EXPECT_EQ(strTipo, "2 Bytes");
  EXPECT_FALSE(bTipo);
  EXPECT_FALSE(bInvertir);
  EXPECT_TRUE(bMarcada);
}

TEST_F(Siguiente, CancelarNoCambiaNada) {
  Planta({kBase + 8, kBase + 0x20}, 77);
  Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2})});
  m_Sim.ReiniciaContadores();

  const QStringList vistas =
      Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"5", -1, 1, -1, false})});

  EXPECT_EQ(vistas, QStringList{kDato});
  EXPECT_EQ(m_Sim.GetContadores().nAperturas, 0);
  EXPECT_EQ(Candidatos(), (std::vector<DWORD>{kBase + 8, kBase + 0x20}));
  EXPECT_EQ(Lista(), QStringList({"00400008", "00400020"}));
  EXPECT_EQ(Etiqueta(), "Addresses : 2");
  EXPECT_EQ(Dlg().m_Valor[0], 77);
}

// A process that cannot be opened ends the next search silently: empty list, label 0,
// progress 0, the candidates kept for another try.
TEST_F(Siguiente, FalloAlAbrirSinMensaje) {
  Planta({kBase + 8, kBase + 0x20}, 77);
  Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2})});
  m_Sim.DeniegaAcceso(kPid);

  const QStringList vistas = Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"77"})});

  EXPECT_EQ(vistas, QStringList{kDato});
  EXPECT_TRUE(Lista().isEmpty());
  EXPECT_EQ(Etiqueta(), "Addresses : 0");
  EXPECT_EQ(Dlg().m_Progreso->value(), 0);
  EXPECT_EQ(Candidatos(), (std::vector<DWORD>{kBase + 8, kBase + 0x20}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// After a reversed first search, a next search whose text holds no number is refused
// (the dialog stays open); "unchanged" then keeps the same addresses.
TEST_F(Siguiente, TextoSinNumeroTrasInvertirSeRechaza) {
  const std::vector<DWORD> todas = {kBase + 0x10, kBase + 0x31};
  for (DWORD dw : todas) m_Sim.Escribe(kPid, dw, std::vector<BYTE>{0, 0, 0x03, 0xE8});
  Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"1000", 2, 0, 1})});
  ASSERT_EQ(Candidatos(), todas);

  const QStringList vistas = Ejecuta(&CZelmorinDlg::OnSiguientes,
                                     {CGuion::Dato({""}), CGuion::Acepta(), CGuion::Dato({"="})});

  ASSERT_EQ(vistas.size(), 3);
  EXPECT_TRUE(
      vistas[1].endsWith("|Type a number, or one of: A..B between A and B, ~N rounds to N "
                         "(float and double), = unchanged, != changed, > increased, < "
                         "decreased, +=N increased by N, -=N decreased by N."))
      << vistas[1].toStdString();
  EXPECT_EQ(vistas[2], kDato);
  EXPECT_EQ(Candidatos(), todas);
  EXPECT_EQ(Lista(), QStringList({"00400010", "00400031"}));
  EXPECT_EQ(Dlg().m_Valor[0], 0xE8);
}

// Memory running out during a next search (here inside the process services) ends it with
// a message; the candidates not checked are kept.
TEST_F(Siguiente, SinMemoriaAvisaYConserva) {
  Planta({kBase + 8, kBase + 0x20}, 77);
  Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"77", 2})});
  ASSERT_EQ(Candidatos(), (std::vector<DWORD>{kBase + 8, kBase + 0x20}));
  m_Cerrados.m_AlLeer = [] { throw std::bad_alloc(); };

  const QStringList vistas =
      Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"78"}), CGuion::Acepta()});
  m_Cerrados.m_AlLeer = nullptr;

  EXPECT_EQ(vistas, QStringList({kDato,
                                 "Warning|Not enough memory to finish the search. The "
                                 "addresses not checked yet are kept."}));
  EXPECT_EQ(Candidatos(), (std::vector<DWORD>{kBase + 8, kBase + 0x20}));
  EXPECT_EQ(Lista(), QStringList({"00400008", "00400020"}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A value that is not shown: an unknown start (too many to list), then "changed" and
// "increased by N" narrow it to its place; the label counts as usual.
TEST_F(Siguiente, ValorDesconocidoYComparaciones) {
  const QStringList vistas1 =
      Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"?", 2}), CGuion::Acepta()});
  EXPECT_EQ(vistas1, QStringList({kDato, kDemasiadas}));
  EXPECT_EQ(Etiqueta(), QStringLiteral("Addresses : %1").arg(0x20000 - 3));
  EXPECT_TRUE(Lista().isEmpty());

  Planta({kBase + 0x100}, 5);
  const QStringList vistas2 = Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"!="})});
  EXPECT_EQ(vistas2, QStringList{kDato});
  EXPECT_EQ(Lista(), QStringList({"004000FD", "004000FE", "004000FF", "00400100"}));
  Planta({kBase + 0x100}, 8);
  Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"+=3"})});
  EXPECT_EQ(Lista(), QStringList{"00400100"});
  EXPECT_EQ(Etiqueta(), "Addresses : 1");
  // A number still works on the narrowed set.
  Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"8"})});
  EXPECT_EQ(Lista(), QStringList{"00400100"});
}

// Without a first search there is nothing to narrow: the dialog, then an empty list and
// the count 0; the bar stays empty.
TEST_F(Siguiente, SinPrimeraBusqueda) {
  const QStringList vistas = Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"1"})});
  EXPECT_EQ(vistas, QStringList{kDato});
  EXPECT_TRUE(Lista().isEmpty());
  EXPECT_EQ(Etiqueta(), "Addresses : 0");
  EXPECT_EQ(Dlg().m_Progreso->value(), 0);
}

// The bar's range ends at the count modulo 65536; the survivors stay in memory behind
// the warning.
TEST_F(Siguiente, RangoDeLaBarraDe16Bits) {
  m_Sim.Escribe(kPid, kBase, std::vector<BYTE>(70000, 7));
  Ejecuta(&CZelmorinDlg::OnPrimera, {CGuion::Dato({"7", 0}), CGuion::Acepta()});
  ASSERT_EQ(Dlg().m_Encontradas.GetCuenta(), 70000u);
  m_Sim.Escribe(kPid, kBase + 69999, std::vector<BYTE>{8});

  const QStringList vistas =
      Ejecuta(&CZelmorinDlg::OnSiguientes, {CGuion::Dato({"7"}), CGuion::Acepta()});

  EXPECT_EQ(vistas, QStringList({kDato, kDemasiadas}));
  EXPECT_EQ(Dlg().m_Progreso->maximum(), 4464);
  EXPECT_EQ(Dlg().m_Progreso->value(), 4464);
  EXPECT_EQ(Dlg().m_Encontradas.GetCuenta(), 69999u);
  EXPECT_EQ(Etiqueta(), "Addresses : 69999");
  EXPECT_TRUE(Lista().isEmpty());
}

}  // namespace
