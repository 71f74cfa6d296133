// Text and bytes searches through the window against the running practice target, for
// real, in each language: a name found, narrowed after it changes, moved to the table,
// edited and frozen; a byte pattern with free bytes found and narrowed. With
// ZELMORIN_CAPTURA_TEXTO set to a file name the window is saved there as a picture.
#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/texto_bytes.h"
#include "real/practica.h"
#include "search_modales.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"
#include "table/tabla.h"

namespace {

// The value dialog for a text or bytes: type 6 or 7, the text's encoding and either case.
CGuion::Paso DatoLargo(const QString& strDato, int nTipo = -1, int nUtf16 = -1,
                       int nMayusculas = -1, bool bAceptar = true) {
  return [=](QWidget* pDlg) {
    if (nTipo >= 0) Control<QComboBox>(pDlg, 1015)->setCurrentIndex(nTipo);
    if (nUtf16 >= 0) Control<QComboBox>(pDlg, 1570)->setCurrentIndex(nUtf16);
    if (nMayusculas >= 0) Control<QCheckBox>(pDlg, 1571)->setChecked(nMayusculas != 0);
    Control<QLineEdit>(pDlg, 1006)->setText(strDato);
    QTimer::singleShot(0, Control<QPushButton>(pDlg, bAceptar ? 1 : 2), &QPushButton::click);
  };
}

QString Hex(std::uint64_t qw) {
  return QStringLiteral("%1").arg(qw, 8, 16, QLatin1Char('0')).toUpper();
}

class TextoPractica : public EnCadaIdioma<> {
 protected:
  TextoPractica() {
    m_Dlg.m_dwProceso = m_Practica.Pid();
    m_Dlg.m_strProceso = QStringLiteral("zmpracti");
    m_Dlg.m_nModoBusqueda = 0;
    m_Dlg.m_nMaxDirecciones = 1000;
  }
  QStringList Busca(void (CZelmorinDlg::*pComando)(), std::vector<CGuion::Paso> pasos) {
    CGuion guion(std::move(pasos));
    (m_Dlg.*pComando)();
    return guion.m_Ventanas;
  }
  QStringList Items() {
    QStringList items;
    for (int i = 0; i < m_Dlg.m_ListaEncontradas->count(); ++i)
      items << m_Dlg.m_ListaEncontradas->item(i)->text();
    return items;
  }
  QString Aviso(int nId) { return Cadena(107) + QLatin1Char('|') + Cadena(nId); }
  QString Mensaje(const QString& strTexto) { return QStringLiteral("Zelmorin|") + strTexto; }

  CPractica m_Practica;
  CZelmorinDlg m_Dlg;
};

TEST_P(TextoPractica, TextoHalladoEditadoYCongelado) {
  const QString strDato = Espanol() ? QStringLiteral("Dato|") : kDato;
  const std::uint64_t qwTexto = m_Practica.GetLarga("texto").qwDireccion;
  // Either case, UTF-8.
  EXPECT_EQ(Busca(&CZelmorinDlg::OnPrimera, {DatoLargo("aLDEBARAN vEX", kIndiceTexto, 0, 1)}),
            QStringList{strDato});
  ASSERT_EQ(Items(), QStringList{Hex(qwTexto)});

  ASSERT_EQ(m_Practica.Orden("text 1"), "texto 1");
  // A range is refused with a message and the dialog stays; Cancel leaves all as it was.
  const QStringList ventanas =
      Busca(&CZelmorinDlg::OnSiguientes,
            {DatoLargo("1..5"), CGuion::Acepta(), DatoLargo("", -1, -1, -1, false)});
  ASSERT_GE(ventanas.size(), 2);
  EXPECT_TRUE(ventanas[1].endsWith(Cadena(572))) << ventanas[1].toStdString();
  EXPECT_EQ(m_Dlg.m_Encontradas.GetCuenta(), 1u);
  Busca(&CZelmorinDlg::OnSiguientes, {DatoLargo("!=")});
  ASSERT_EQ(Items(), QStringList{Hex(qwTexto)});
  Busca(&CZelmorinDlg::OnSiguientes, {DatoLargo("Morgana Quill", -1, -1, 0)});
  ASSERT_EQ(Items(), QStringList{Hex(qwTexto)});

  // Into the table, where the row shows its text.
  m_Dlg.m_ListaEncontradas->item(0)->setSelected(true);
  m_Dlg.OnAnadir();
  ASSERT_EQ(m_Dlg.m_ListaValidas->topLevelItemCount(), 1);
  QTreeWidgetItem* pFila = m_Dlg.m_ListaValidas->topLevelItem(0);
  const CDireccion* pDireccion = DireccionDeFila(pFila);
  ASSERT_NE(pDireccion, nullptr);
  EXPECT_EQ(pDireccion->GetTipo(), kTipoTexto8);
  EXPECT_EQ(pDireccion->GetTamano(), 13);
  EXPECT_EQ(pFila->text(2), "Morgana Quill");

  // Edited through the value dialog: longer than the row is refused, shorter is padded.
  pFila->setSelected(true);
  {
    CGuion guion({DatoLargo("Morgana Quill Extra"), CGuion::Acepta(), DatoLargo("Zed\\t")});
    m_Dlg.EditaValor();
    ASSERT_EQ(guion.m_Ventanas.size(), 3);
    QString strLargo = Cadena(576).arg(13);
    strLargo.replace(QStringLiteral("%s"), QStringLiteral("Morgana Quill Extra"));
    EXPECT_TRUE(guion.m_Ventanas[1].endsWith(strLargo)) << guion.m_Ventanas[1].toStdString();
  }
  std::vector<BYTE> esperado = {'Z', 'e', 'd', '\t'};
  esperado.resize(13, 0);
  std::vector<BYTE> crudo = m_Practica.RawL("texto");
  crudo.resize(13);
  EXPECT_EQ(crudo, esperado);
  m_Dlg.ActualizaValidas();
  pFila = m_Dlg.m_ListaValidas->topLevelItem(0);
  EXPECT_EQ(pFila->text(2), "Zed\\t\\0\\0\\0\\0\\0\\0\\0\\0\\0");

  // Frozen: the target's change is undone by the next freeze tick.
  pFila->setSelected(true);
  m_Dlg.ConmutaCongelada();
  ASSERT_TRUE(DireccionDeFila(pFila)->GetCongelado());
  ASSERT_EQ(m_Practica.Orden("text 2"), "texto 2");
  EXPECT_EQ(EscribeCongeladasLote(m_Practica.Pid(), m_Dlg.m_Validas), 1);
  crudo = m_Practica.RawL("texto");
  crudo.resize(13);
  EXPECT_EQ(crudo, esperado);
  EXPECT_EQ(EscribeCongeladasLote(m_Practica.Pid(), m_Dlg.m_Validas), 0);

  if (const char* pszCaptura = std::getenv("ZELMORIN_CAPTURA_TEXTO"); pszCaptura && !Espanol()) {
    Busca(&CZelmorinDlg::OnPrimera, {DatoLargo("Zed\\t", kIndiceTexto, 0, 0)});
    m_Dlg.m_Validas.GetHead()->SetDescripcion("Hero name");
    Control<QLabel>(&m_Dlg, 1001)->setText(m_Dlg.m_strProceso);
    m_Dlg.show();
    m_Dlg.ActualizaValidas();
    m_Dlg.m_ListaValidas->setColumnWidth(0, 110);
    m_Dlg.m_ListaValidas->setColumnWidth(2, 190);
    QTest::qWait(50);
    EXPECT_TRUE(m_Dlg.grab().save(QString::fromLocal8Bit(pszCaptura)));
  }
}

TEST_P(TextoPractica, TextoEnUtf16) {
  const std::uint64_t qwTexto = m_Practica.GetLarga("textow").qwDireccion;
  ASSERT_EQ(m_Practica.Orden("text 3"), "texto 3");
  Busca(&CZelmorinDlg::OnPrimera, {DatoLargo("\xC3\xA9LODIE FR\xC3\x88RE", kIndiceTexto, 1, 1)});
  ASSERT_EQ(Items(), QStringList{Hex(qwTexto)});
  m_Dlg.m_ListaEncontradas->item(0)->setSelected(true);
  m_Dlg.OnAnadir();
  ASSERT_EQ(m_Dlg.m_ListaValidas->topLevelItemCount(), 1);
  EXPECT_EQ(m_Dlg.m_ListaValidas->topLevelItem(0)->text(2), "\xC3\x89lodie Fr\xC3\xA8re");
  EXPECT_EQ(DireccionDeFila(m_Dlg.m_ListaValidas->topLevelItem(0))->GetTipo(), kTipoTexto16);
}

TEST_P(TextoPractica, BytesConComodines) {
  const std::uint64_t qwFirma = m_Practica.GetLarga("firma").qwDireccion;
  Busca(&CZelmorinDlg::OnPrimera, {DatoLargo("5A 4D C3 ?? 17 E8 ?? 9B", kIndiceBytes)});
  ASSERT_EQ(Items(), QStringList{Hex(qwFirma)});
  // Unchanged keeps it, changed not; then the target changes its free bytes.
  Busca(&CZelmorinDlg::OnSiguientes, {DatoLargo("=")});
  ASSERT_EQ(Items(), QStringList{Hex(qwFirma)});
  ASSERT_EQ(m_Practica.Orden("bytes 5"), "firma 5");
  Busca(&CZelmorinDlg::OnSiguientes, {DatoLargo("!=")});
  ASSERT_EQ(Items(), QStringList{Hex(qwFirma)});
  Busca(&CZelmorinDlg::OnSiguientes, {DatoLargo("5a 4d c3 5 17 e8 23 9b")});
  ASSERT_EQ(Items(), QStringList{Hex(qwFirma)});
  m_Dlg.m_ListaEncontradas->item(0)->setSelected(true);
  m_Dlg.OnAnadir();
  ASSERT_EQ(m_Dlg.m_ListaValidas->topLevelItemCount(), 1);
  EXPECT_EQ(m_Dlg.m_ListaValidas->topLevelItem(0)->text(2), "5A 4D C3 05 17 E8 23 9B");
  // Bad bytes are refused with a message.
  const QStringList ventanas = Busca(
      &CZelmorinDlg::OnPrimera,
      {DatoLargo("5A 4DX", kIndiceBytes), CGuion::Acepta(), DatoLargo("", -1, -1, -1, false)});
  ASSERT_GE(ventanas.size(), 2);
  EXPECT_TRUE(ventanas[1].endsWith(Cadena(574))) << ventanas[1].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Idiomas, TextoPractica, ::testing::ValuesIn(kIdiomas), NombreIdioma);

}  // namespace
