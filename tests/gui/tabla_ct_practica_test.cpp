// A .CT table of another tool against the practice target, for real, in both languages: a
// group with entries relative to its address, a module-relative entry, a chain of two
// pointers, a text, a script and a symbol that nothing defines, opened through the command
// port's Load. The rows show the target's values, the message counts what was skipped,
// and the table saved as .CT loads back into another window as the same rows.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "model/forma_direccion.h"
#include "real/practica.h"
#include "resources/cadenas.h"
#include "search_modales.h"
#include "table/lista_direcciones_gui.h"

namespace {

constexpr int kPeriodo = 20;  // ms, for both timers

QString Hex(std::uint64_t q) { return QString::number(q, 16).toUpper(); }

class TablaCtPractica : public EnCadaIdioma<> {
 protected:
  void SetUp() override {
    EnCadaIdioma<>::SetUp();
    ASSERT_EQ(m_Practica.Orden("text 1"), "texto 1");  // "Morgana Quill", 13 bytes
  }

  std::unique_ptr<CZelmorinDlg> Ventana() {
    auto pDlg = std::make_unique<CZelmorinDlg>();
    pDlg->m_dwProceso = m_Practica.Pid();
    pDlg->IniciaTemporizador(103, kPeriodo);
    pDlg->IniciaTemporizador(104, kPeriodo);
    return pDlg;
  }

  // The table a player would download for the target, written by hand.
  // Its Lua script would create strTestigo if it ran.
  QByteArray Tabla(const QString& strTestigo) const {
    const std::string& strModulo = m_Practica.NombreModulo();
    const QString strModulo16 = QString::fromStdString(strModulo);
    const std::uint64_t qwHeroe = m_Practica.GetRegion("heroe").qwBase + 0x100;
    const std::uint64_t qwEstatico =
        m_Practica.Var("estatico").qwDireccion - m_Practica.BaseModulo();
    const CPractica::Cadena& cadena = m_Practica.GetCadena("cadena");
    EXPECT_EQ(cadena.saltos.size(), 2u);
    const QString strTabla =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<CheatTable>\n"
            "  <CheatEntries>\n"
            "    <CheatEntry>\n"
            "      <ID>1</ID>\n"
            "      <Description>\"Hero\"</Description>\n"
            "      <GroupHeader>1</GroupHeader>\n"
            "      <Address>%1</Address>\n"
            "      <CheatEntries>\n"
            "        <CheatEntry>\n"
            "          <ID>2</ID>\n"
            "          <Description>\"Level\"</Description>\n"
            "          <VariableType>4 Bytes</VariableType>\n"
            "          <Address>+0</Address>\n"
            "        </CheatEntry>\n"
            "        <CheatEntry>\n"
            "          <ID>3</ID>\n"
            "          <Description>\"Gold\"</Description>\n"
            "          <ShowAsSigned>0</ShowAsSigned>\n"
            "          <VariableType>4 Bytes</VariableType>\n"
            "          <Address>+C</Address>\n"
            "        </CheatEntry>\n"
            "      </CheatEntries>\n"
            "    </CheatEntry>\n"
            "    <CheatEntry>\n"
            "      <ID>4</ID>\n"
            "      <Description>\"Static\"</Description>\n"
            "      <VariableType>4 Bytes</VariableType>\n"
            "      <Address>\"%2\"+%3</Address>\n"
            "    </CheatEntry>\n"
            "    <CheatEntry>\n"
            "      <ID>5</ID>\n"
            "      <Description>\"Chain\"</Description>\n"
            "      <VariableType>4 Bytes</VariableType>\n"
            "      <Address>\"%2\"+%4</Address>\n"
            "      <Offsets>\n"
            "        <Offset>%6</Offset>\n"
            "        <Offset>%5</Offset>\n"
            "      </Offsets>\n"
            "    </CheatEntry>\n"
            "    <CheatEntry>\n"
            "      <ID>6</ID>\n"
            "      <Description>\"Name\"</Description>\n"
            "      <VariableType>String</VariableType>\n"
            "      <Length>13</Length>\n"
            "      <Unicode>0</Unicode>\n"
            "      <Address>%7</Address>\n"
            "    </CheatEntry>\n"
            "    <CheatEntry>\n"
            "      <ID>7</ID>\n"
            "      <Description>\"Infinite gold\"</Description>\n"
            "      <VariableType>Auto Assembler Script</VariableType>\n"
            "      <AssemblerScript>[ENABLE]\n"
            "[DISABLE]\n"
            "</AssemblerScript>\n"
            "    </CheatEntry>\n"
            "    <CheatEntry>\n"
            "      <ID>8</ID>\n"
            "      <Description>\"Ammo\"</Description>\n"
            "      <VariableType>4 Bytes</VariableType>\n"
            "      <Address>playerAmmo</Address>\n"
            "    </CheatEntry>\n"
            "  </CheatEntries>\n"
            "  <LuaScript>os.execute('touch %8')</LuaScript>\n"
            "</CheatTable>\n")
            .arg(Hex(qwHeroe), strModulo16, Hex(qwEstatico), Hex(cadena.qwBase),
                 Hex(static_cast<std::uint64_t>(cadena.saltos[0])),
                 Hex(static_cast<std::uint64_t>(cadena.saltos[1])),
                 Hex(m_Practica.GetLarga("texto").qwDireccion), strTestigo);
    return strTabla.toUtf8();
  }

  // Rows as the table shows them: description, address column, value.
  static std::vector<std::vector<std::string>> Filas(const CZelmorinDlg& dlg) {
    std::vector<std::vector<std::string>> filas;
    for (int i = 0; i < dlg.m_ListaValidas->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* p = dlg.m_ListaValidas->topLevelItem(i);
      filas.push_back(
          {p->text(0).toStdString(), p->text(1).toStdString(), p->text(2).toStdString()});
    }
    return filas;
  }

  CPractica m_Practica;
};

TEST_P(TablaCtPractica, TablaDeOtraHerramientaMuestraLosValores) {
  QTemporaryDir carpeta;
  const QString strTabla = carpeta.filePath("practica.CT");
  {
    QFile archivo(strTabla);
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    archivo.write(Tabla(carpeta.filePath("ran")));
  }
  const std::string strModulo = m_Practica.NombreModulo();
  const CPractica::Cadena& cadena = m_Practica.GetCadena("cadena");
  const std::string strEstatico = TextoDeForma(
      {strModulo, m_Practica.Var("estatico").qwDireccion - m_Practica.BaseModulo(), {}});
  const std::string strCadena = TextoDeForma({strModulo, cadena.qwBase, cadena.saltos});
  const std::uint64_t qwHeroe = m_Practica.GetRegion("heroe").qwBase + 0x100;

  // Load through the command port's command, as a script would start it.
  auto pDlg = Ventana();
  {
    CGuion guion({CGuion::Elige(strTabla), CGuion::Acepta()});
    ASSERT_EQ(pDlg->EjecutaComando(1036), RespuestaComando::Ejecutada);
    ASSERT_EQ(guion.m_Ventanas.size(), 2);
    // The table's Lua script is a script too, with no description to name it.
    const QString strMensaje = Cadena(625).arg("5", strTabla) + "\n" + Cadena(626).arg("3") +
                               "\n- " + Cadena(627).arg("2") + ": \"Infinite gold\" " +
                               Cadena(468).arg("1") + "\n- " + Cadena(629).arg("1") + ": \"Ammo\"";
    EXPECT_EQ(guion.m_Ventanas[1].toStdString(), (Cadena(107) + "|" + strMensaje).toStdString());
  }
  const std::vector<std::vector<std::string>> esperadas = {
      {"Hero / Level", TextoDireccion(qwHeroe), "7"},
      {"Hero / Gold", TextoDireccion(qwHeroe + 0xC), "24680"},
      {"Static", strEstatico, "24681357"},
      {"Chain", strCadena, "80246813"},
      {"Name", TextoDireccion(m_Practica.GetLarga("texto").qwDireccion), "Morgana Quill"},
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return Filas(*pDlg) == esperadas; }, 3000));
  EXPECT_EQ(Filas(*pDlg), esperadas);
  EXPECT_FALSE(QFile::exists(carpeta.filePath("ran")));

  // The rows follow the game.
  ASSERT_EQ(m_Practica.Set("oro", "500"), "500");
  ASSERT_EQ(m_Practica.Set("cadena", "4321"), "4321");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return ValorDeFila(*pDlg, "Hero / Gold") == "500" && ValorDeFila(*pDlg, "Chain") == "4321";
      },
      3000));

  // Saved as .CT through the window and loaded into another: the same rows.
  const QString strCopia = carpeta.filePath("copia.CT");
  {
    CGuion guion({CGuion::Elige(strCopia)});
    pDlg->OnSalvar();
    EXPECT_EQ(guion.m_Ventanas.size(), 1);
  }
  auto pOtra = Ventana();
  {
    CGuion guion({CGuion::Elige(strCopia), CGuion::Acepta()});
    pOtra->OnCargar();
    ASSERT_EQ(guion.m_Ventanas.size(), 2);
    EXPECT_EQ(guion.m_Ventanas[1].toStdString(),
              (Cadena(624) + "|" + Cadena(625).arg("5", strCopia)).toStdString());
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return Filas(*pOtra) == Filas(*pDlg); }, 3000));
  EXPECT_EQ(Filas(*pOtra), Filas(*pDlg));
}

INSTANTIATE_TEST_SUITE_P(Idiomas, TablaCtPractica, ::testing::ValuesIn(kIdiomas), NombreIdioma);

}  // namespace
