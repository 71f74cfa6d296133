// .CT tables of other tools through Load and Save of the main window: the dialogs' filters,
// the one message after a load, refusals that leave the table as it was, and Save's choice
// of format by the name or the filter.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <string>
#include <tuple>
#include <vector>

#include "files/tabla_ct.h"
#include "model/archivo_zm.h"
#include "model/forma_direccion.h"
#include "model/texto_bytes.h"
#include "search_modales.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"

namespace {

QByteArray Bytes(const QString& strRuta) {
  QFile archivo(strRuta);
  if (!archivo.open(QIODevice::ReadOnly)) return {};
  return archivo.readAll();
}

void Escribe(const QString& strRuta, const QByteArray& datos) {
  QFile archivo(strRuta);
  ASSERT_TRUE(archivo.open(QIODevice::WriteOnly | QIODevice::Truncate));
  archivo.write(datos);
}

// One entry of a table: its description (written quoted, as the tables do), its type and
// address, and what else it holds.
QByteArray Entrada(const char* pszDescripcion, const char* pszTipo, const char* pszDireccion,
                   const char* pszResto = "") {
  return QByteArray("<CheatEntry><Description>\"") + pszDescripcion +
         "\"</Description><VariableType>" + pszTipo + "</VariableType><Address>" + pszDireccion +
         "</Address>" + pszResto + "</CheatEntry>\n";
}

QByteArray Tabla(const QByteArray& entradas) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CheatTable>\n<CheatEntries>\n" + entradas +
         "</CheatEntries>\n</CheatTable>\n";
}

QByteArray Guion(const char* pszDescripcion) {
  return QByteArray("<CheatEntry><Description>\"") + pszDescripcion +
         "\"</Description><VariableType>Auto Assembler Script</VariableType>"
         "<AssemblerScript>[ENABLE]\nnop\n[DISABLE]\n</AssemblerScript></CheatEntry>\n";
}

// Presses one button of a message box.
CGuion::Paso Pulsa(QMessageBox::StandardButton boton) {
  return [boton](QWidget* pVentana) {
    auto* pCaja = qobject_cast<QMessageBox*>(pVentana);
    EXPECT_NE(pCaja, nullptr) << pVentana->metaObject()->className();
    if (pCaja == nullptr || pCaja->button(boton) == nullptr) {
      pVentana->close();
      return;
    }
    pCaja->button(boton)->click();
  };
}

// Chooses the filter at nFiltro as a user does in the dialog's combo box, then types the
// name and confirms it.
CGuion::Paso EligeConFiltro(const QString& strRuta, int nFiltro) {
  return [strRuta, nFiltro](QWidget* pVentana) {
    auto* pDlg = qobject_cast<QFileDialog*>(pVentana);
    EXPECT_NE(pDlg, nullptr);
    auto* pCombo = pDlg ? pDlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")) : nullptr;
    EXPECT_NE(pCombo, nullptr);
    if (pCombo == nullptr) {
      pVentana->close();
      return;
    }
    pCombo->setCurrentIndex(nFiltro);
    emit pCombo->activated(nFiltro);
    emit pCombo->textActivated(pCombo->itemText(nFiltro));
    CGuion::Elige(strRuta)(pVentana);
  };
}

// Texts as gtest prints them readably.
std::vector<std::string> Textos(const QStringList& lista) {
  std::vector<std::string> v;
  for (const QString& str : lista) v.push_back(str.toStdString());
  return v;
}

const QString kPregunta = QStringLiteral("Warning|Delete existing addresses?");

// What a row holds that a .CT table keeps: description, type, form (or address), length.
using Fila = std::tuple<std::string, char, std::string, int>;

std::vector<Fila> FilasDe(const CDirecciones& lista) {
  std::vector<Fila> filas;
  for (const CDireccion* p : lista)
    filas.emplace_back(
        p->GetDescripcion(), p->GetTipo(),
        p->GetForma() ? TextoDeForma(*p->GetForma()) : TextoDireccion(p->GetDireccion()),
        p->GetTamano());
  return filas;
}

class TablasCt : public ::testing::Test {
 protected:
  QString Ruta(const char* pszNombre) const { return m_Carpeta.filePath(pszNombre); }

  QStringList Ejecuta(void (CZelmorinDlg::*pComando)(), std::vector<CGuion::Paso> pasos) {
    CGuion guion(std::move(pasos));
    (m_Dlg.*pComando)();
    return guion.m_Ventanas;
  }

  // The table with one row, "Kept", before each case.
  void UnaFila() {
    m_Dlg.m_Validas.BorraTodas();
    m_Dlg.m_Validas.AddTail(new CDireccion(0x100, '4', "Kept", 0));
    m_Dlg.ActualizaValidas();
  }

  std::vector<std::string> Descripciones() const {
    std::vector<std::string> v;
    for (const CDireccion* p : m_Dlg.m_Validas) v.push_back(p->GetDescripcion());
    return v;
  }

  // The table mirrors the list: one row per record, in list order.
  void CompruebaTabla() {
    ASSERT_EQ(m_Dlg.m_ListaValidas->topLevelItemCount(), m_Dlg.m_Validas.GetCount());
    int i = 0;
    for (CDireccion* p : m_Dlg.m_Validas)
      EXPECT_EQ(DireccionDeFila(m_Dlg.m_ListaValidas->topLevelItem(i++)), p);
  }

  QTemporaryDir m_Carpeta;
  CZelmorinDlg m_Dlg;
};

// Load and Save offer .CT tables beside .zm files, .zm first, in both languages.
TEST_F(TablasCt, LosDialogosOfrecenTablasCt) {
  const struct {
    Idioma idioma;
    QStringList filtros;
  } idiomas[] = {
      {Idioma::Ingles, {"Zelmorin Files (*.zm)", "Tables of other tools (*.CT)"}},
      {Idioma::Espanol, {"Ficheros Zelmorin (*.zm)", "Tablas .CT de otras herramientas (*.CT)"}},
  };
  for (const auto& caso : idiomas) {
    FijaIdioma(caso.idioma);
    for (auto pComando : {&CZelmorinDlg::OnCargar, &CZelmorinDlg::OnSalvar}) {
      QStringList filtros;
      QString strElegido;
      Ejecuta(pComando, {[&](QWidget* p) {
                auto* pDlg = qobject_cast<QFileDialog*>(p);
                EXPECT_NE(pDlg, nullptr);
                if (pDlg != nullptr) {
                  filtros = pDlg->nameFilters();
                  strElegido = pDlg->selectedNameFilter();
                }
                p->close();
              }});
      EXPECT_EQ(filtros, caso.filtros);
      EXPECT_EQ(strElegido, caso.filtros.value(0));
    }
  }
  FijaIdioma(Idioma::Ingles);
}

// A table read whole: its rows go behind the table's (No), in place of them (Yes) or
// nowhere (Cancel), and one message counts the rows and the skipped entries by motive, with
// their first three descriptions. A table whose every entry was skipped replaces nothing.
TEST_F(TablasCt, CargaUnaTablaYDiceLoOmitido) {
  Escribe(Ruta("juego.CT"),
          Tabla(Entrada("Lives", "4 Bytes", "0045A3F0") +
                Entrada("Speed", "Float", "\"game.exe\"+1A2B8") +
                Entrada("Ammo", "2 Bytes", "game.exe+100",
                        "<Offsets><Offset>24</Offset>"
                        "<Offset>10</Offset></Offsets>") +
                Guion("One") + Guion("Two") + Guion("Three") + Guion("Four") +
                Entrada("Mask", "Binary", "00400000") + Entrada("Ghost", "4 Bytes", "pGhost")));
  Escribe(Ruta("guiones.ct"), Tabla(Guion("Only")));
  const QString strInforme =
      "Warning|3 rows were added from " + Ruta("juego.CT") +
      ".\n6 entries were skipped; nothing a table holds is ever run:\n"
      "- 4 scripts (not run): \"One\", \"Two\", \"Three\" and 1 more\n"
      "- 1 of a type the table cannot hold (custom, binary or unknown): \"Mask\"\n"
      "- 1 whose address names a symbol that nothing in the file defines: \"Ghost\"";
  const std::vector<Fila> leidas = {{"Lives", '4', "0045A3F0", 4},
                                    {"Speed", 'f', "game.exe+1A2B8", 4},
                                    {"Ammo", '2', "[[game.exe+100]+10]+24", 2}};
  const struct {
    const char* pszNombre;
    QMessageBox::StandardButton respuesta;
    std::vector<std::string> descripciones;
    QString strMensaje;  // empty: none
  } casos[] = {
      {"juego.CT", QMessageBox::No, {"Kept", "Lives", "Speed", "Ammo"}, strInforme},
      {"juego.CT", QMessageBox::Yes, {"Lives", "Speed", "Ammo"}, strInforme},
      {"juego.CT", QMessageBox::Cancel, {"Kept"}, {}},
      {"guiones.ct",
       QMessageBox::Yes,
       {"Kept"},
       "Warning|0 rows were added from " + Ruta("guiones.ct") +
           ".\n1 entries were skipped; nothing a table holds is ever run:\n"
           "- 1 scripts (not run): \"Only\""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.pszNombre) + " " + std::to_string(caso.respuesta));
    UnaFila();
    std::vector<CGuion::Paso> pasos = {CGuion::Elige(Ruta(caso.pszNombre)), Pulsa(caso.respuesta)};
    if (!caso.strMensaje.isEmpty()) pasos.push_back(CGuion::Acepta());
    const QStringList ventanas = Ejecuta(&CZelmorinDlg::OnCargar, pasos);
    QStringList esperadas{kPregunta};
    if (!caso.strMensaje.isEmpty()) esperadas << caso.strMensaje;
    EXPECT_EQ(Textos(ventanas.mid(1)), Textos(esperadas));
    EXPECT_EQ(Descripciones(), caso.descripciones);
    CompruebaTabla();
  }
  // The rows as the table gave them: types, forms, lengths.
  UnaFila();
  Ejecuta(&CZelmorinDlg::OnCargar,
          {CGuion::Elige(Ruta("juego.CT")), Pulsa(QMessageBox::Yes), CGuion::Acepta()});
  EXPECT_EQ(FilasDe(m_Dlg.m_Validas), leidas);
  EXPECT_EQ(m_Dlg.m_ListaValidas->topLevelItem(2)->text(1), "[[game.exe+100]+10]+24");

  // Into an empty table: no question, and a table with nothing skipped says only its rows.
  m_Dlg.m_Validas.BorraTodas();
  m_Dlg.ActualizaValidas();
  Escribe(Ruta("limpia.CT"), Tabla(Entrada("Gold", "8 Bytes", "7FF612340000")));
  EXPECT_EQ(
      Textos(Ejecuta(&CZelmorinDlg::OnCargar, {CGuion::Elige(Ruta("limpia.CT")), CGuion::Acepta()})
                 .mid(1)),
      Textos({"Loaded|1 rows were added from " + Ruta("limpia.CT") + "."}));
  EXPECT_EQ(FilasDe(m_Dlg.m_Validas), (std::vector<Fila>{{"Gold", '8', "7FF612340000", 8}}));
}

// A file that is no table, a damaged one or one larger than 64 MiB is refused with its
// reason, even after Yes: the table keeps its rows.
TEST_F(TablasCt, TablasRechazadasNoCambianNada) {
  Escribe(Ruta("pagina.CT"), "<html><body>no table</body></html>\n");
  Escribe(Ruta("texto.CT"), "00400000 4 Lives\n");
  Escribe(Ruta("rota.CT"), "<CheatTable>\n<CheatEntries>\n</CheatEntry>\n</CheatTable>\n");
  {
    QFile grande(Ruta("grande.CT"));
    ASSERT_TRUE(grande.open(QIODevice::WriteOnly));
    ASSERT_TRUE(grande.resize(static_cast<qint64>(kMaxBytesCt) + 1));  // sparse
  }
  const struct {
    const char* pszNombre;
    QString strMensaje;
  } casos[] = {
      {"falta.CT", "Error|Error opening file " + Ruta("falta.CT")},
      {"pagina.CT",
       "Error|" + Ruta("pagina.CT") + " is not a .CT table. The table is kept as it was."},
      {"texto.CT",
       "Error|" + Ruta("texto.CT") + " is not a .CT table. The table is kept as it was."},
      {"rota.CT", "Error|" + Ruta("rota.CT") +
                      " is damaged at line 3. Nothing was loaded; the table is kept as it was."},
      {"grande.CT", "Error|" + Ruta("grande.CT") +
                        " is larger than 64 MiB, the most a .CT table may hold. The table is kept "
                        "as it was."},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    UnaFila();
    const QStringList ventanas =
        Ejecuta(&CZelmorinDlg::OnCargar,
                {CGuion::Elige(Ruta(caso.pszNombre)), Pulsa(QMessageBox::Yes), CGuion::Acepta()});
    EXPECT_EQ(Textos(ventanas.mid(1)), Textos({kPregunta, caso.strMensaje}));
    EXPECT_EQ(Descripciones(), std::vector<std::string>{"Kept"});
    CompruebaTabla();
  }
  // The same refusal in Spanish.
  FijaIdioma(Idioma::Espanol);
  UnaFila();
  const QStringList ventanas =
      Ejecuta(&CZelmorinDlg::OnCargar,
              {CGuion::Elige(Ruta("rota.CT")), Pulsa(QMessageBox::Yes), CGuion::Acepta()});
  FijaIdioma(Idioma::Ingles);
  EXPECT_EQ(ventanas.value(2).toStdString(),
            ("Error|" + Ruta("rota.CT") +
             QString::fromUtf8(" est\xC3\xA1 da\xC3\xB1"
                               "ado en la l\xC3\xADnea 3. No se ha cargado nada; la tabla se "
                               "conserva como estaba."))
                .toStdString());
  EXPECT_EQ(Descripciones(), std::vector<std::string>{"Kept"});
}

// Save writes a .CT table when the name ends in .CT (either case) or when the .CT filter
// was chosen for a name typed without extension; otherwise the .zm file, byte for byte as
// before. Loaded back, the .CT table gives the same rows.
TEST_F(TablasCt, GuardarComoTablaCtYCargarla) {
  m_Dlg.m_Validas.AddTail(new CDireccion(0x0045A3F0, '4', "Lives", 0));
  m_Dlg.m_Validas.AddTail(new CDireccion(0x7FF612340000ull, 'd', "Speed", 0));
  for (const auto& [pszDescripcion, pszForma] :
       {std::pair{"Static", "game.exe+1A2B8"}, {"Chain", "[[game.exe+1A2B8]+10]+24"}}) {
    auto* p = new CDireccion(0, '2', pszDescripcion, 0);
    p->SetForma(*LeeForma(pszForma));
    m_Dlg.m_Validas.AddTail(p);
  }
  auto* pTexto = new CDireccion(0x00401000, kTipoTexto8, "Name", 0);
  pTexto->SetLargo(13);
  m_Dlg.m_Validas.AddTail(pTexto);
  m_Dlg.ActualizaValidas();
  const std::vector<Fila> filas = FilasDe(m_Dlg.m_Validas);
  const QByteArray ct = EscribeTablaCt(m_Dlg.m_Validas);
  const std::vector<BYTE> zm = CArchivoZm::Escribe(m_Dlg.m_Validas);
  const QByteArray bytesZm(reinterpret_cast<const char*>(zm.data()),
                           static_cast<qsizetype>(zm.size()));
  ASSERT_FALSE(ct.isEmpty());

  const struct {
    CGuion::Paso elige;
    const char* pszEscrito;
    bool bCt;
  } casos[] = {
      {CGuion::Elige(Ruta("tecleada.CT")), "tecleada.CT", true},
      {CGuion::Elige(Ruta("minusculas.ct")), "minusculas.ct", true},
      {EligeConFiltro(Ruta("filtrada"), 1), "filtrada.CT", true},
      {CGuion::Elige(Ruta("normal")), "normal.zm", false},
      {EligeConFiltro(Ruta("vuelta"), 0), "vuelta.zm", false},
      {EligeConFiltro(Ruta("pedida.zm"), 1), "pedida.zm", false},  // the name decides
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszEscrito);
    EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnSalvar, {caso.elige}).size(), 1);
    EXPECT_EQ(Bytes(Ruta(caso.pszEscrito)), caso.bCt ? ct : bytesZm);
  }
  EXPECT_EQ(QDir(m_Carpeta.path()).entryList(QDir::Files).size(), std::size(casos));

  Ejecuta(&CZelmorinDlg::OnCargar,
          {CGuion::Elige(Ruta("tecleada.CT")), Pulsa(QMessageBox::Yes), CGuion::Acepta()});
  EXPECT_EQ(FilasDe(m_Dlg.m_Validas), filas);
  CompruebaTabla();
}

// A row the format cannot hold refuses Save before anything is written, named; a folder
// that cannot take the file says so. The table stays.
TEST_F(TablasCt, GuardadoCtRechazado) {
  m_Dlg.m_Validas.AddTail(new CDireccion(0x10, '4', "Plain", 0));
  m_Dlg.m_Validas.AddTail(new CDireccion(0x0045A3F0, '4', "Backwards", 1));
  m_Dlg.ActualizaValidas();
  QStringList ventanas =
      Ejecuta(&CZelmorinDlg::OnSalvar, {CGuion::Elige(Ruta("invertida.CT")), CGuion::Acepta()});
  ASSERT_EQ(ventanas.size(), 2);
  EXPECT_TRUE(
      ventanas[1].startsWith("Error|Row 2 (\"Backwards\", address 0045A3F0) cannot be "
                             "saved as a .CT table"))
      << ventanas[1].toStdString();
  EXPECT_TRUE(ventanas[1].endsWith("Nothing was written to " + Ruta("invertida.CT") + "."));
  EXPECT_FALSE(QFile::exists(Ruta("invertida.CT")));

  m_Dlg.m_Validas.Borra(m_Dlg.m_Validas.GetHead()->GetInvertir() ? m_Dlg.m_Validas.GetHead()
                                                                 : *++m_Dlg.m_Validas.begin());
  m_Dlg.ActualizaValidas();
  ventanas = Ejecuta(&CZelmorinDlg::OnSalvar,
                     {CGuion::Elige(Ruta("no/such/folder.CT")), CGuion::Acepta()});
  ASSERT_EQ(ventanas.size(), 2);
  EXPECT_EQ(ventanas[1].toStdString(),
            ("Error|Error opening file " + Ruta("no/such/folder.CT") +
             "\nNothing was saved: the folder may be missing or read-only, or "
             "the name may be a folder. Any earlier file of that name is "
             "unchanged.")
                .toStdString());
  EXPECT_EQ(m_Dlg.m_Validas.GetCount(), 1);
  CompruebaTabla();
}

}  // namespace
