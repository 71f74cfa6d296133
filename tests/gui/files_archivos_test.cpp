// Save, load and text import through the main window, with the file dialogs answered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "files/importa_texto.h"
#include "model/archivo_zm.h"
#include "model/forma_direccion.h"
#include "process/mapas.h"
#include "process/objetivo.h"
#include "search_modales.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"
#include "table/tabla.h"

namespace {

// The file dialog step, with the dialog checked: not the native one, .zm files first.
CGuion::Paso EligeArchivo(const QString& strRuta) {
  return [elige = CGuion::Elige(strRuta)](QWidget* pVentana) {
    if (auto* pDlg = qobject_cast<QFileDialog*>(pVentana)) {
      EXPECT_TRUE(pDlg->testOption(QFileDialog::DontUseNativeDialog));
      EXPECT_EQ(pDlg->nameFilters().value(0), QStringLiteral("Zelmorin Files (*.zm)"));
    }
    elige(pVentana);
  };
}

// Presses one button of a message box.
CGuion::Paso Pulsa(QMessageBox::StandardButton boton) {
  return [boton](QWidget* pVentana) {
    auto* pCaja = qobject_cast<QMessageBox*>(pVentana);
    ASSERT_NE(pCaja, nullptr) << pVentana->metaObject()->className();
    ASSERT_NE(pCaja->button(boton), nullptr);
    pCaja->button(boton)->click();
  };
}

// The load question, checked and answered.
CGuion::Paso Responde(QMessageBox::StandardButton boton) {
  return [boton](QWidget* pVentana) {
    auto* pCaja = qobject_cast<QMessageBox*>(pVentana);
    ASSERT_NE(pCaja, nullptr);
    EXPECT_EQ(pCaja->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(pCaja->defaultButton(), pCaja->button(QMessageBox::Yes));
    EXPECT_EQ(pCaja->icon(), QMessageBox::Information);
    pCaja->button(boton)->click();
  };
}

const QString kPregunta = QStringLiteral("Warning|Delete existing addresses?");

// What a record holds, frozen value included.
using Campos = std::tuple<DWORD, char, std::string, BOOL, BOOL, std::vector<BYTE>>;

std::vector<Campos> CamposDe(const CDirecciones& lista) {
  std::vector<Campos> campos;
  for (const CDireccion* p : lista) {
    std::vector<BYTE> valor;
    if (p->GetCongelado() && p->GetValorCongelado() != nullptr)
      valor.assign(p->GetValorCongelado(), p->GetValorCongelado() + p->GetTamano());
    campos.emplace_back(p->GetDireccion(), p->GetTipo(), p->GetDescripcion(), p->GetInvertir(),
                        p->GetCongelado(), valor);
  }
  return campos;
}

CDireccion* Nueva(DWORD dw, char cTipo, const std::string& str, BOOL bInvertir = 0,
                  std::vector<BYTE> congelado = {}) {
  auto* p = new CDireccion(dw, cTipo, str, bInvertir);
  if (!congelado.empty()) {
    BYTE* pValor = new BYTE[congelado.size()];
    std::memcpy(pValor, congelado.data(), congelado.size());
    p->SetValorCongelado(pValor);
    p->SetCongelado(1);
  }
  return p;
}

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

QByteArray Archivo(const CDirecciones& lista) {
  const std::vector<BYTE> datos = CArchivoZm::Escribe(lista);
  return QByteArray(reinterpret_cast<const char*>(datos.data()),
                    static_cast<qsizetype>(datos.size()));
}

class Archivos : public ::testing::Test {
 protected:
  Archivos() { m_pDlg = std::make_unique<CZelmorinDlg>(); }

  QString Ruta(const char* pszNombre) const { return m_Carpeta.filePath(pszNombre); }

  QStringList Ejecuta(void (CZelmorinDlg::*pComando)(), std::vector<CGuion::Paso> pasos) {
    CGuion guion(std::move(pasos));
    (m_pDlg.get()->*pComando)();
    return guion.m_Ventanas;
  }

  // The table mirrors the list: one row per record, in list order.
  void CompruebaTabla() {
    ASSERT_EQ(m_pDlg->m_ListaValidas->topLevelItemCount(), m_pDlg->m_Validas.GetCount());
    int i = 0;
    for (CDireccion* p : m_pDlg->m_Validas)
      EXPECT_EQ(DireccionDeFila(m_pDlg->m_ListaValidas->topLevelItem(i++)), p);
  }

  QTemporaryDir m_Carpeta;
  std::unique_ptr<CZelmorinDlg> m_pDlg;
};

// Save, then load with Yes, then save again: the same records in the same order, and both
// files byte for byte the writer's own.
TEST_F(Archivos, GuardarYCargarPorLosDialogos) {
  std::string strLarga =
      "Espa\xC3\xB1"
      "a ";
  strLarga += std::string(290, 'x');
  m_pDlg->m_Validas.AddTail(Nueva(0x00401000, '4', "Descripcion"));
  m_pDlg->m_Validas.AddTail(Nueva(0x0065A2C0, '2', "", 0, {3, 0}));
  m_pDlg->m_Validas.AddTail(Nueva(0x00400010, '8', strLarga, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
  m_pDlg->m_Validas.AddTail(Nueva(0xFFFFFFF0, 'f', "Speed", 0, {0, 0, 0x80, 0x3F}));
  m_pDlg->ActualizaValidas();
  std::vector<Campos> esperados = CamposDe(m_pDlg->m_Validas);
  const QByteArray escrito = Archivo(m_pDlg->m_Validas);

  // A name typed without extension gets "zm".
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnSalvar, {EligeArchivo(Ruta("tabla"))}).size(), 1);
  EXPECT_EQ(Bytes(Ruta("tabla.zm")), escrito);
  EXPECT_EQ(m_pDlg->m_Validas.GetCount(), 4);

  EXPECT_EQ(
      Ejecuta(&CZelmorinDlg::OnCargar, {EligeArchivo(Ruta("tabla.zm")), Responde(QMessageBox::Yes)})
          .mid(1),
      QStringList{kPregunta});
  EXPECT_EQ(CamposDe(m_pDlg->m_Validas), esperados);
  CompruebaTabla();
  EXPECT_EQ(m_pDlg->m_ListaValidas->topLevelItem(3)->text(1), "FFFFFFF0");

  Ejecuta(&CZelmorinDlg::OnSalvar, {EligeArchivo(Ruta("copia.zm"))});
  EXPECT_EQ(Bytes(Ruta("copia.zm")), escrito);

  // Saving over a file asks first; Yes replaces it.
  m_pDlg->m_Validas.BorraTodas();
  m_pDlg->ActualizaValidas();
  const QStringList ventanas =
      Ejecuta(&CZelmorinDlg::OnSalvar, {EligeArchivo(Ruta("copia.zm")), Pulsa(QMessageBox::Yes)});
  EXPECT_EQ(ventanas.size(), 2);
  EXPECT_EQ(Bytes(Ruta("copia.zm")), QByteArray("\0\0", 2));

  // The empty list loads as nothing, and no question is asked for an empty table.
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnCargar, {EligeArchivo(Ruta("copia.zm"))}).size(), 1);
  EXPECT_TRUE(m_pDlg->m_Validas.IsEmpty());
}

// Wide, reversed, module-relative and chain rows go through Save and Load of the window
// with every field, and the second save writes the very bytes of the first. A damaged
// extension keeps the records it can and names the others.
TEST_F(Archivos, FilasAnchasInvertidasYFormasPorLosDialogos) {
  m_pDlg->m_Validas.AddTail(Nueva(0x00401000, '4', "Reversed", 1, {1, 2, 3, 4}));
  m_pDlg->m_Validas.AddTail(new CDireccion(0x55E3FA5F928ull, '8', "Wide", 0));
  for (const auto& [pszForma, qwTamano] :
       {std::pair{"ninvaders+8928", 0x12000ull}, {"[[game.exe+1A2B8]+10]+24", 0ull}}) {
    auto* p = Nueva(0, '4', pszForma, 0, {9, 0, 0, 0});
    p->SetForma(*LeeForma(pszForma));
    p->SetTamanoModulo(qwTamano);
    m_pDlg->m_Validas.AddTail(p);
  }
  m_pDlg->ActualizaValidas();
  const auto Formas = [this] {
    std::vector<std::tuple<std::string, QWORD, QWORD, bool>> formas;
    for (const CDireccion* p : m_pDlg->m_Validas)
      formas.emplace_back(p->GetForma() ? TextoDeForma(*p->GetForma()) : std::string(),
                          p->GetForma() ? 0 : p->GetDireccion(), p->GetTamanoModulo(),
                          p->GetInvertir() != 0);
    return formas;
  };
  const auto esperadas = Formas();
  const std::vector<Campos> campos = CamposDe(m_pDlg->m_Validas);
  Ejecuta(&CZelmorinDlg::OnSalvar, {EligeArchivo(Ruta("formas.zm"))});
  const QByteArray escrito = Bytes(Ruta("formas.zm"));
  EXPECT_EQ(escrito, Archivo(m_pDlg->m_Validas));

  Ejecuta(&CZelmorinDlg::OnCargar, {EligeArchivo(Ruta("formas.zm")), Responde(QMessageBox::Yes)});
  EXPECT_EQ(Formas(), esperadas);
  std::vector<Campos> leidos = CamposDe(m_pDlg->m_Validas);
  for (std::size_t i = 2; i < leidos.size(); ++i) std::get<0>(leidos[i]) = 0;  // unresolved
  std::vector<Campos> sinDireccion = campos;
  for (std::size_t i = 2; i < sinDireccion.size(); ++i) std::get<0>(sinDireccion[i]) = 0;
  EXPECT_EQ(leidos, sinDireccion);
  CompruebaTabla();
  const QStringList textos = {"00401000", "55E3FA5F928", "ninvaders+8928",
                              "[[game.exe+1A2B8]+10]+24"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m_pDlg->m_ListaValidas->topLevelItem(i)->text(1), textos[i]);
    // No process: nothing to show, and the rows with forms say why in their tool tip.
    EXPECT_EQ(m_pDlg->m_ListaValidas->topLevelItem(i)->text(2), "");
    EXPECT_EQ(m_pDlg->m_ListaValidas->topLevelItem(i)->toolTip(1).isEmpty(), i < 2);
  }
  // The Address column widened for the chain.
  EXPECT_GE(m_pDlg->m_ListaValidas->header()->sectionSize(1),
            m_pDlg->m_ListaValidas->fontMetrics().horizontalAdvance(textos[3]));
  Ejecuta(&CZelmorinDlg::OnSalvar, {EligeArchivo(Ruta("copia.zm"))});
  EXPECT_EQ(Bytes(Ruta("copia.zm")), escrito);

  // The extension's checksum spoilt: the records whose address it held (the wide row and
  // the two forms) are left out and named, the other loads; the message says what is lost.
  QByteArray danado = escrito;
  danado[danado.size() - 1] = static_cast<char>(danado[danado.size() - 1] ^ 0x5A);
  Escribe(Ruta("danado.zm"), danado);
  const QStringList ventanas =
      Ejecuta(&CZelmorinDlg::OnCargar,
              {EligeArchivo(Ruta("danado.zm")), Responde(QMessageBox::Yes), CGuion::Acepta()});
  EXPECT_EQ(ventanas.mid(1),
            (QStringList{kPregunta, "Error|The file " + Ruta("danado.zm") +
                                        " could not be read completely: " + Cadena(461) +
                                        "\n1 complete records were read from it and kept.\n"
                                        "3 records of 4 could not be read and were left out; the "
                                        "others were kept:\n"
                                        "record 2, \"Wide\"\n"
                                        "record 3, \"ninvaders+8928\"\n"
                                        "record 4, \"[[game.exe+1A2B8]+10]+24\""}));
  EXPECT_EQ(m_pDlg->m_Validas.GetCount(), 1);
  CompruebaTabla();
}

// Yes replaces the table, No adds behind it (a repeated address too), Cancel reads nothing.
TEST_F(Archivos, LasTresRespuestasDeLaCarga) {
  CDirecciones enArchivo;
  enArchivo.AddTail(Nueva(0x200, '4', "B"));
  enArchivo.AddTail(Nueva(0x100, '1', "A again"));
  Escribe(Ruta("b.zm"), Archivo(enArchivo));
  const struct {
    QMessageBox::StandardButton respuesta;
    const char* pszRuta;
    std::vector<DWORD> direcciones;
  } casos[] = {
      {QMessageBox::Yes, "b.zm", {0x200, 0x100}},
      {QMessageBox::No, "b.zm", {0x100, 0x200, 0x100}},
      {QMessageBox::Cancel, "missing.zm", {0x100}},  // not even opened: no message
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.respuesta);
    m_pDlg->m_Validas.BorraTodas();
    m_pDlg->m_Validas.AddTail(Nueva(0x100, '4', "A"));
    m_pDlg->ActualizaValidas();
    EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnCargar,
                      {EligeArchivo(Ruta(caso.pszRuta)), Responde(caso.respuesta)})
                  .mid(1),
              QStringList{kPregunta});
    std::vector<DWORD> direcciones;
    for (const CDireccion* p : m_pDlg->m_Validas) direcciones.push_back(p->GetDireccion());
    EXPECT_EQ(direcciones, caso.direcciones);
    CompruebaTabla();
  }
}

// A file that cannot be opened is named with its full path; even after Yes the table keeps
// its records, since nothing could replace them. (The dialog itself opens a folder that is
// chosen, so a folder never reaches the command.)
TEST_F(Archivos, ArchivoQueNoSeAbre) {
  Escribe(Ruta("fichero.zm"), QByteArray("\0\0", 2));
  for (const char* pszNombre : {"missing.zm", "fichero.zm/dentro.zm"}) {
    SCOPED_TRACE(pszNombre);
    m_pDlg->m_Validas.BorraTodas();
    m_pDlg->m_Validas.AddTail(Nueva(0x100, '4', "A"));
    m_pDlg->ActualizaValidas();
    const QStringList ventanas =
        Ejecuta(&CZelmorinDlg::OnCargar,
                {EligeArchivo(Ruta(pszNombre)), Responde(QMessageBox::Yes), CGuion::Acepta()});
    EXPECT_EQ(ventanas.mid(1),
              (QStringList{kPregunta, "Zelmorin|Error opening file " + Ruta(pszNombre)}));
    EXPECT_EQ(m_pDlg->m_Validas.GetCount(), 1);
    CompruebaTabla();
  }
}

// A damaged file: the records read completely are kept and the user learns how many.
// One that gives no record at all replaces nothing.
TEST_F(Archivos, ArchivoDanado) {
  CDirecciones tres;
  tres.AddTail(Nueva(0x10, '4', "one"));
  tres.AddTail(Nueva(0x20, '4', "two"));
  tres.AddTail(Nueva(0x30, '4', "three"));
  const QByteArray completo = Archivo(tres);
  Escribe(Ruta("cortado.zm"), completo.left(completo.size() - 3));
  Escribe(Ruta("ajeno.zm"), "just some text\n");
  QByteArray tipo = completo;
  // The second record's type code: after the count (2), the class (16), the first record
  // (13) and the second one's tag (2) and address (4).
  tipo[37] = 'z';
  Escribe(Ruta("tipo.zm"), tipo);
  const struct {
    const char* pszNombre;
    QMessageBox::StandardButton respuesta;
    std::vector<DWORD> direcciones;
    QString strMensaje;
  } casos[] = {
      {"cortado.zm",
       QMessageBox::No,
       {0x100, 0x10, 0x20},
       "it ends in the middle of a record.\n2 complete records were read from it and kept."},
      {"cortado.zm",
       QMessageBox::Yes,
       {0x10, 0x20},
       "it ends in the middle of a record.\n2 complete records were read from it and kept."},
      {"tipo.zm",
       QMessageBox::Yes,
       {0x10},
       "record 2 has an unknown type code (7A hex).\n1 complete records were read from it and "
       "kept."},
      {"ajeno.zm",
       QMessageBox::Yes,
       {0x100},
       "a record does not begin with the expected tag; it may not be an address file.\n0 "
       "complete records were read from it and kept."},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    m_pDlg->m_Validas.BorraTodas();
    m_pDlg->m_Validas.AddTail(Nueva(0x100, '4', "A"));
    m_pDlg->ActualizaValidas();
    const QStringList ventanas =
        Ejecuta(&CZelmorinDlg::OnCargar,
                {EligeArchivo(Ruta(caso.pszNombre)), Responde(caso.respuesta), CGuion::Acepta()});
    EXPECT_EQ(ventanas.mid(1),
              (QStringList{kPregunta, "Error|The file " + Ruta(caso.pszNombre) +
                                          " could not be read completely: " + caso.strMensaje}));
    std::vector<DWORD> direcciones;
    for (const CDireccion* p : m_pDlg->m_Validas) direcciones.push_back(p->GetDireccion());
    EXPECT_EQ(direcciones, caso.direcciones);
    CompruebaTabla();
  }
}

// A save that fails says so, keeps any earlier file byte for byte and leaves the table.
TEST_F(Archivos, GuardadoFallido) {
  m_pDlg->m_Validas.AddTail(Nueva(0x10, '4', "one"));
  m_pDlg->m_Validas.AddTail(Nueva(0x20, '4', "two"));
  m_pDlg->ActualizaValidas();
  Escribe(Ruta("fichero.zm"), QByteArray("\0\0", 2));
  const QString strNada =
      "\nNothing was saved: the folder may be missing or read-only, or the name may be a "
      "folder. Any earlier file of that name is unchanged.";
  for (const char* pszNombre : {"fichero.zm/dentro.zm", "no/such/folder.zm"}) {
    const QStringList ventanas =
        Ejecuta(&CZelmorinDlg::OnSalvar, {EligeArchivo(Ruta(pszNombre)), CGuion::Acepta()});
    ASSERT_EQ(ventanas.size(), 2) << pszNombre;
    EXPECT_EQ(ventanas[1].toStdString(),
              ("Error|Error opening file " + Ruta(pszNombre) + strNada).toStdString());
  }

  // A full disk, as a file size limit: the old file stays whole and no temporary is left.
  const QByteArray viejo("\x01\x00\xFF\xFF\x00\x00", 6);
  Escribe(Ruta("viejo.zm"), viejo);
  struct rlimit anterior {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &anterior), 0);
  const auto senal = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limite = anterior;
  limite.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
  const QStringList ventanas =
      Ejecuta(&CZelmorinDlg::OnSalvar,
              {EligeArchivo(Ruta("viejo.zm")), Pulsa(QMessageBox::Yes), CGuion::Acepta()});
  setrlimit(RLIMIT_FSIZE, &anterior);
  signal(SIGXFSZ, senal);
  ASSERT_EQ(ventanas.size(), 3);
  EXPECT_EQ(ventanas[2], "Error|Error writing file " + Ruta("viejo.zm") +
                             "\nThe disk may be full. Any earlier file of that name is "
                             "unchanged and the table is kept.");
  EXPECT_EQ(Bytes(Ruta("viejo.zm")), viejo);
  EXPECT_EQ(QDir(m_Carpeta.path()).entryList(QDir::Files), (QStringList{"fichero.zm", "viejo.zm"}));
  EXPECT_EQ(m_pDlg->m_Validas.GetCount(), 2);
  CompruebaTabla();
}

// Command 1045 through the window's dispatch: duplicates refused, lines that give nothing
// counted, all said in one message; the rest added behind the kept records.
TEST_F(Archivos, ImportarTexto) {
  Escribe(Ruta("tabla.txt"),
          "00400000\t4\tExisting again\n"
          "0045A3F0\t4\tLives\n"
          "0045a3f0 4 Lives twice\n"
          "\n"
          "00400010\tx\tBad type\n"
          "00400020\tf\tSpeed \xF1\r\n"
          "00400030\t2\n");
  m_pDlg->m_Validas.AddTail(Nueva(0x00400000, '1', "Old"));
  m_pDlg->ActualizaValidas();

  QStringList filtros;
  const CGuion::Paso elige = EligeArchivo(Ruta("tabla.txt"));
  CGuion guion({[&](QWidget* p) {
                  auto* pDlg = qobject_cast<QFileDialog*>(p);
                  filtros = pDlg->nameFilters() << pDlg->selectedNameFilter();
                  elige(p);
                },
                Responde(QMessageBox::No), CGuion::Acepta()});
  ASSERT_EQ(m_pDlg->EjecutaComando(1045), RespuestaComando::Ejecutada);
  EXPECT_EQ(guion.m_Ventanas.mid(1),
            (QStringList{
                kPregunta,
                "Warning|2 lines named an address already in the table and were skipped. The "
                "first is line 1: Existing again 00400000\n"
                "2 lines of " +
                    Ruta("tabla.txt") +
                    " gave no address and were skipped. Each line needs an address (at most 16 "
                    "hexadecimal digits, module+offset or a pointer chain), a type code (1, 2, 4, "
                    "8, f or d) and a description, with blanks between them. The first skipped "
                    "line is line 5:\n"
                    "00400010\tx\tBad type",
            }));
  // Text files are shown at once; the .zm filter is still offered.
  EXPECT_EQ(filtros, (QStringList{"Zelmorin Files (*.zm)", "All files (*)", "All files (*)"}));
  const std::vector<Campos> esperados = {
      {0x00400000, '1', "Old", 0, 0, {}},
      {0x0045A3F0, '4', "Lives", 0, 0, {}},
      {0x00400020, 'f', "Speed \xC3\xB1", 0, 0, {}},  // read as Windows-1252
  };
  EXPECT_EQ(CamposDe(m_pDlg->m_Validas), esperados);
  CompruebaTabla();
}

// Wide addresses and the two forms, with a 64-bit target chosen: forms resolve at once,
// a form or an address already there is refused, and lines whose address does not read are
// counted and the first shown.
TEST_F(Archivos, ImportarDireccionesAnchasYFormas) {
  constexpr DWORD kPid = 0x4D2;
  CServiciosSimulados sim;
  CInstalacionServicios instalacion(sim);
  sim.AnadeProceso(kPid, "game");
  sim.AnadeRegion(kPid, 0x00400000, 0x1000);
  sim.EscribeDato<std::uint64_t>(kPid, 0x00400010, 0x00400100);
  ObjetivoDePrueba objetivo;
  objetivo.eVista = Vista::Bits64;
  objetivo.mapeos = InterpretaMapeos("00400000-00401000 rw-p 00000000 08:01 7 /juegos/game.exe\n");
  InstalaObjetivo(&objetivo);
  struct Quita {
    ~Quita() { InstalaObjetivo(nullptr); }
  } quita;
  m_pDlg->m_dwProceso = kPid;
  const struct {
    const char* pszNombre;
    std::string strTexto;
    QString strMensaje;
  } casos[] = {
      {"a form twice", "game.exe+10 4 Lives again\n",
       "Warning|Address already exists\n\\\"Lives again game.exe+10\\\""},
      {"a wide address twice", "7f0012341234 8 Score again\n",
       "Warning|Address already exists\n\\\"Score again 7F0012341234\\\""},
      {"an address too wide", "10000000000000000\t4\tSeventeen digits\n",
       "Warning|1 lines of " + Ruta("tabla.txt") +
           " gave no address and were skipped. Each line needs an address (at most 16 "
           "hexadecimal digits, module+offset or a pointer chain), a type code (1, 2, 4, 8, f or "
           "d) and a description, with blanks between them. The first skipped line is line 5:\n"
           "10000000000000000\t4\tSeventeen digits"},
      {"a form that does not read", "[game.exe+10\t4\tOpen\n",
       "Warning|1 lines of " + Ruta("tabla.txt") +
           " gave no address and were skipped. Each line needs an address (at most 16 "
           "hexadecimal digits, module+offset or a pointer chain), a type code (1, 2, 4, 8, f or "
           "d) and a description, with blanks between them. The first skipped line is line 5:\n"
           "[game.exe+10\t4\tOpen"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    m_pDlg->m_Validas.BorraTodas();
    m_pDlg->ActualizaValidas();
    Escribe(Ruta("tabla.txt"), QByteArray::fromStdString("7F0012341234\t4\tScore\n"
                                                         "game.exe+10\t4\tLives\n"
                                                         "[game.exe+10]+4 2 Heap\n"
                                                         "My Game.exe+20\t1\tBlank name\n" +
                                                         caso.strTexto));
    const QStringList ventanas =
        Ejecuta(&CZelmorinDlg::OnImportar, {EligeArchivo(Ruta("tabla.txt")), CGuion::Acepta()});
    EXPECT_EQ(ventanas.mid(1), QStringList{caso.strMensaje}) << ventanas.join('\n').toStdString();
    QStringList filas;
    for (const CDireccion* p : m_pDlg->m_Validas) {
      filas << QString::fromStdString(
          (p->GetForma() ? TextoDeForma(*p->GetForma()) : TextoDireccion(p->GetDireccion())) + " " +
          (p->GetResuelta() ? TextoDireccion(p->GetDireccion()) : "-") + " " + p->GetTipo() + " " +
          p->GetDescripcion());
    }
    // 8-byte pointers; a module that is not there leaves its row unresolved.
    EXPECT_EQ(filas,
              (QStringList{"7F0012341234 7F0012341234 4 Score", "game.exe+10 00400010 4 Lives",
                           "[game.exe+10]+4 00400104 2 Heap", "My Game.exe+20 - 1 Blank name"}))
        << filas.join('\n').toStdString();
    CompruebaTabla();
  }
}

// A target maps files of every kind of name, among them names that look like another's
// (a trailing blank, a '#' and a number, one name in two folders). Each found address in
// them becomes a row by ">" or by Manual, shown in the Address column as the found list
// shows it; Save, Load and the text import bring every row back in its own module.
TEST_F(Archivos, ModulosDeCualquierNombreVanYVuelven) {
  constexpr DWORD kPid = 0x4D2;
  constexpr QWORD kInicio = 0x10000000;
  const std::string strLargo(kMaxNombreModulo, 'n');
  const std::vector<std::string> rutas = {
      "/g/br]ack[et", "/g/tab\there",      "/g/trail ",      "/h/trail",
      "/g/ lead",     "/g/my+game",        "/a/x",           "/b/x",
      "/a/x#2",       "/g/Game [GOG].exe", "/g/" + strLargo, "/h/" + strLargo};
  const QStringList formas = {"br\\x5Dack\\x5Bet+10",
                              "tab\\x09here+10",
                              "trail\\x20+10",
                              "trail+10",
                              "\\x20lead+10",
                              "my+game+10",
                              "x+10",
                              "x#2+10",
                              "x\\x232+10",
                              "Game \\x5BGOG\\x5D.exe+10",
                              QString::fromStdString(strLargo + "+10"),
                              QString::fromStdString(strLargo + "#2+10")};
  CServiciosSimulados sim;
  CInstalacionServicios instalacion(sim);
  sim.AnadeProceso(kPid, "game");
  sim.AnadeRegion(kPid, kInicio, 0x10000 * rutas.size());
  ObjetivoDePrueba objetivo;
  objetivo.eVista = Vista::Bits64;
  for (std::size_t i = 0; i < rutas.size(); ++i) {
    Mapeo m;
    m.qwInicio = kInicio + 0x10000 * i;
    m.qwFin = m.qwInicio + 0x1000;
    m.bLectura = m.bEscritura = true;
    m.qwInodo = 100 + i;
    m.strRuta = rutas[i];
    objetivo.mapeos.push_back(m);
    sim.EscribeDato<DWORD>(kPid, m.qwInicio + 0x10, static_cast<DWORD>(1000 + i));
  }
  InstalaObjetivo(&objetivo);
  struct Quita {
    ~Quita() { InstalaObjetivo(nullptr); }
  } quita;
  m_pDlg->m_dwProceso = kPid;
  m_pDlg->ParaTemporizador(103);
  m_pDlg->ParaTemporizador(104);

  // Every row's form, and the address it resolved to.
  const auto Filas = [this] {
    QStringList filas;
    for (int i = 0; i < m_pDlg->m_ListaValidas->topLevelItemCount(); ++i)
      filas << m_pDlg->m_ListaValidas->topLevelItem(i)->text(1);
    return filas;
  };
  const auto Direcciones = [this] {
    std::vector<QWORD> direcciones;
    for (const CDireccion* p : m_pDlg->m_Validas)
      direcciones.push_back(p->GetResuelta() ? p->GetDireccion() : 0);
    return direcciones;
  };
  std::vector<QWORD> esperadas;
  for (std::size_t i = 0; i < rutas.size(); ++i) esperadas.push_back(kInicio + 0x10000 * i + 0x10);

  // The found list and ">": every other module; Manual, typed as shown: the rest.
  for (std::size_t i = 0; i < rutas.size(); i += 2) m_pDlg->m_Encontradas.Anade(esperadas[i]);
  m_pDlg->MuestraEncontradas();
  for (int i = 0; i < m_pDlg->m_ListaEncontradas->count(); ++i) {
    QListWidgetItem* pItem = m_pDlg->m_ListaEncontradas->item(i);
    EXPECT_TRUE(pItem->text().endsWith("  " + formas[2 * i])) << pItem->text().toStdString();
    pItem->setSelected(true);
  }
  EXPECT_TRUE(Ejecuta(&CZelmorinDlg::OnAnadir, {}).isEmpty());
  for (std::size_t i = 1; i < rutas.size(); i += 2) {
    const QString strForma = formas[static_cast<int>(i)];
    Ejecuta(&CZelmorinDlg::OnManual, {[strForma](QWidget* pDlg) {
      Control<QLineEdit>(pDlg, 1006)->setText(strForma);
      Control<QComboBox>(pDlg, 1019)->setCurrentIndex(1);
      QTimer::singleShot(0, Control<QPushButton>(pDlg, 1), &QPushButton::click);
    }});
  }
  // Rows of ">" first, then those of Manual.
  QStringList formasFilas;
  std::vector<QWORD> direccionesFilas;
  for (std::size_t nPrimera : {0, 1})
    for (std::size_t i = nPrimera; i < rutas.size(); i += 2) {
      formasFilas << formas[static_cast<int>(i)];
      direccionesFilas.push_back(esperadas[i]);
    }
  ASSERT_EQ(m_pDlg->m_Validas.GetCount(), static_cast<int>(rutas.size()));
  EXPECT_EQ(Filas(), formasFilas);
  EXPECT_EQ(Direcciones(), direccionesFilas);

  // Save and Load: not a word, and every row back in its module.
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnSalvar, {EligeArchivo(Ruta("nombres.zm"))}).size(), 1);
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnCargar,
                    {EligeArchivo(Ruta("nombres.zm")), Responde(QMessageBox::Yes)})
                .size(),
            2);
  EXPECT_EQ(Filas(), formasFilas);
  EXPECT_EQ(Direcciones(), direccionesFilas);

  // The text import of the forms as shown.
  QByteArray texto;
  for (const QString& strForma : formasFilas) texto += strForma.toUtf8() + "\t4\tFila\n";
  Escribe(Ruta("nombres.txt"), texto);
  EXPECT_EQ(Ejecuta(&CZelmorinDlg::OnImportar,
                    {EligeArchivo(Ruta("nombres.txt")), Responde(QMessageBox::Yes)})
                .size(),
            2);
  EXPECT_EQ(Filas(), formasFilas);
  EXPECT_EQ(Direcciones(), direccionesFilas);

  // A row whose form the file could not give back (a name past 255 bytes) refuses the
  // whole Save, with the row named, and nothing is written.
  auto* pLarga = new CDireccion(0, '4', "Too long", 0);
  pLarga->SetForma({std::string(kMaxNombreModulo + 1, 'n'), 0x10, {}});
  m_pDlg->m_Validas.AddTail(pLarga);
  m_pDlg->ActualizaValidas();
  const QStringList ventanas =
      Ejecuta(&CZelmorinDlg::OnSalvar, {EligeArchivo(Ruta("larga.zm")), CGuion::Acepta()});
  ASSERT_EQ(ventanas.size(), 2);
  EXPECT_EQ(ventanas[1], "Error|" + Cadena(466).arg(QString::number(rutas.size() + 1), "Too long",
                                                    QString::fromStdString(TextoDeFila(*pLarga)),
                                                    Ruta("larga.zm")));
  EXPECT_FALSE(QFile::exists(Ruta("larga.zm")));
}

// However many lines are refused, the user gets one message: a single duplicate in the
// designed words, many counted with the first shown, and a skipped line quoted short.
TEST_F(Archivos, UnSoloMensajeParaLoRechazado) {
  const std::string strLarga(4 << 20, 'x');
  const struct {
    const char* pszNombre;
    int nDuplicadas;
    bool bLarga;
    QString strMensaje;
  } casos[] = {
      {"one duplicate", 1, false, "Warning|Address already exists\n\\\"Lives 0045A3F0\\\""},
      {"299 duplicates", 299, false,
       "Warning|299 lines named an address already in the table and were skipped. The first is "
       "line 2: Lives 0045A3F0"},
      {"a 4 MiB line", 0, true,
       "Warning|1 lines of " + Ruta("muchas.txt") +
           " gave no address and were skipped. Each line needs an address (at most 16 "
           "hexadecimal digits, module+offset or a pointer chain), a type code (1, 2, 4, 8, f or "
           "d) and a description, with blanks between them. The first skipped line is line 2:\n" +
           QString(static_cast<qsizetype>(kMaxCita), QLatin1Char('x')) + "..."},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    std::string strTexto = "0045A3F0\t4\tLives\n";
    for (int i = 0; i < caso.nDuplicadas; ++i) strTexto += "0045A3F0\t4\tLives\n";
    if (caso.bLarga) strTexto += strLarga + "\n";
    strTexto += "0045A3F4\t4\tAmmo\n";
    Escribe(Ruta("muchas.txt"), QByteArray::fromStdString(strTexto));
    m_pDlg->m_Validas.BorraTodas();
    m_pDlg->ActualizaValidas();
    const QStringList ventanas =
        Ejecuta(&CZelmorinDlg::OnImportar, {EligeArchivo(Ruta("muchas.txt")), CGuion::Acepta()});
    EXPECT_EQ(ventanas.mid(1), QStringList{caso.strMensaje});
    EXPECT_EQ(m_pDlg->m_Validas.GetCount(), 2);
    CompruebaTabla();
  }
}

// Simulated services whose next opens run out of memory, as a rebuild of a huge table
// would.
class CServiciosSinMemoria : public CServiciosSimulados {
 public:
  int m_nFallos = 0;
  std::unique_ptr<CProceso> OpenProcess(DWORD dwAcceso, BOOL bHeredar, DWORD dwProceso) override {
    if (m_nFallos > 0) {
      --m_nFallos;
      throw std::bad_alloc();
    }
    return CServiciosSimulados::OpenProcess(dwAcceso, bHeredar, dwProceso);
  }
};

// Memory that runs out while an import or a load fills the table: the out-of-memory
// message, and the list and the table as they were, whatever the answer to the question.
TEST_F(Archivos, SinMemoriaLaTablaQuedaComoEstaba) {
  constexpr DWORD kPid = 0x4D2;
  CServiciosSinMemoria sim;
  sim.AnadeProceso(kPid, "juego");
  sim.AnadeRegion(kPid, 0x00400000, 0x1000);
  CInstalacionServicios instalacion(sim);
  m_pDlg->ParaTemporizador(103);
  m_pDlg->ParaTemporizador(104);
  m_pDlg->m_dwProceso = kPid;
  Escribe(Ruta("tabla.txt"), "00400008\t4\tNew\n0040000C\t2\tNewer\n");
  CDirecciones enArchivo;
  enArchivo.AddTail(Nueva(0x00400010, '4', "Loaded"));
  Escribe(Ruta("tabla.zm"), Archivo(enArchivo));
  m_pDlg->m_Validas.AddTail(Nueva(0x00400000, '4', "Old"));
  m_pDlg->m_Validas.AddTail(Nueva(0x00400004, '1', "Older", 0, {7}));
  m_pDlg->ActualizaValidas();
  const std::vector<CDireccion*> antes(m_pDlg->m_Validas.begin(), m_pDlg->m_Validas.end());
  const std::vector<Campos> campos = CamposDe(m_pDlg->m_Validas);

  const struct {
    void (CZelmorinDlg::*pComando)();
    const char* pszNombre;
    QMessageBox::StandardButton respuesta;
  } casos[] = {
      {&CZelmorinDlg::OnImportar, "tabla.txt", QMessageBox::Yes},
      {&CZelmorinDlg::OnImportar, "tabla.txt", QMessageBox::No},
      {&CZelmorinDlg::OnCargar, "tabla.zm", QMessageBox::Yes},
      {&CZelmorinDlg::OnCargar, "tabla.zm", QMessageBox::No},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.pszNombre) +
                 (caso.respuesta == QMessageBox::Yes ? " Yes" : " No"));
    sim.m_nFallos = 1;
    const QStringList ventanas =
        Ejecuta(caso.pComando,
                {EligeArchivo(Ruta(caso.pszNombre)), Responde(caso.respuesta), CGuion::Acepta()});
    EXPECT_EQ(
        ventanas.mid(1),
        (QStringList{kPregunta, "Error|There is not enough memory to take " + Ruta(caso.pszNombre) +
                                    " into the table. The table is kept as it was."}));
    EXPECT_EQ(std::vector<CDireccion*>(m_pDlg->m_Validas.begin(), m_pDlg->m_Validas.end()), antes);
    EXPECT_EQ(CamposDe(m_pDlg->m_Validas), campos);
    CompruebaTabla();
  }

  // Any other rebuild: the records stay and the table shows none rather than a row of a
  // record that is gone; the next rebuild shows them all again.
  sim.m_nFallos = 1;
  CGuion guion({CGuion::Acepta()});
  m_pDlg->EjecutaComando(1034);
  EXPECT_EQ(guion.m_Ventanas,
            QStringList{"Zelmorin|There is not enough memory to show every row of the table. The "
                        "addresses are kept; the table shows them again at its next rebuild."});
  EXPECT_EQ(m_pDlg->m_ListaValidas->topLevelItemCount(), 0);
  EXPECT_EQ(m_pDlg->m_Validas.GetCount(), 2);
  m_pDlg->EjecutaComando(1034);
  CompruebaTabla();
}

// Files beyond the limits change nothing and say which limit: an import file larger than
// the import reads, and files that would take the table past the rows it holds.
TEST_F(Archivos, LimitesDeLaImportacionYDeLaCarga) {
  {
    QFile grande(Ruta("grande.txt"));
    ASSERT_TRUE(grande.open(QIODevice::WriteOnly));
    ASSERT_TRUE(grande.resize(static_cast<qint64>(kMaxBytesImportacion) + 1));  // sparse
  }
  std::string strMuchas;
  for (int i = 0; i <= kMaxFilas; ++i) strMuchas += std::to_string(i) + " 4 a\n";
  Escribe(Ruta("muchas.txt"), QByteArray::fromStdString(strMuchas));
  Escribe(Ruta("muchos.zm"), QByteArray("\xFF\xFF\x41\x42\x0F\x00", 6));  // 1000001 records

  const QString strFilas =
      "Error|With %1 the table would hold more than 1000000 addresses, the "
      "most it takes. Nothing was changed.";
  const struct {
    void (CZelmorinDlg::*pComando)();
    const char* pszNombre;
    QString strMensaje;
  } casos[] = {
      {&CZelmorinDlg::OnImportar, "grande.txt",
       "Error|" + Ruta("grande.txt") +
           " is larger than 256 MiB, the most an import reads. Nothing was changed."},
      {&CZelmorinDlg::OnImportar, "muchas.txt", strFilas.arg(Ruta("muchas.txt"))},
      {&CZelmorinDlg::OnCargar, "muchos.zm", strFilas.arg(Ruta("muchos.zm"))},
  };
  m_pDlg->m_Validas.AddTail(Nueva(0x100, '4', "Kept"));
  m_pDlg->ActualizaValidas();
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    const QStringList ventanas =
        Ejecuta(caso.pComando,
                {EligeArchivo(Ruta(caso.pszNombre)), Responde(QMessageBox::Yes), CGuion::Acepta()});
    EXPECT_EQ(ventanas.mid(1), (QStringList{kPregunta, caso.strMensaje}));
    ASSERT_EQ(m_pDlg->m_Validas.GetCount(), 1);
    EXPECT_EQ(m_pDlg->m_Validas.GetHead()->GetDescripcion(), "Kept");
    CompruebaTabla();
  }
}

TEST_F(Archivos, ImportarCancelarYFallos) {
  m_pDlg->m_Validas.AddTail(Nueva(0x00400000, '1', "Old"));
  m_pDlg->ActualizaValidas();
  Escribe(Ruta("tabla.txt"), "00400004\t4\tNew\n");

  Ejecuta(&CZelmorinDlg::OnImportar,
          {EligeArchivo(Ruta("tabla.txt")), Responde(QMessageBox::Cancel)});
  EXPECT_EQ(m_pDlg->m_Validas.GetCount(), 1);

  const QStringList ventanas =
      Ejecuta(&CZelmorinDlg::OnImportar,
              {EligeArchivo(Ruta("missing.txt")), Responde(QMessageBox::Yes), CGuion::Acepta()});
  EXPECT_EQ(ventanas.mid(1),
            (QStringList{kPregunta, "Zelmorin|Error opening file " + Ruta("missing.txt")}));
  EXPECT_EQ(m_pDlg->m_Validas.GetCount(), 1);

  Ejecuta(&CZelmorinDlg::OnImportar, {EligeArchivo(Ruta("tabla.txt")), Responde(QMessageBox::Yes)});
  ASSERT_EQ(m_pDlg->m_Validas.GetCount(), 1);
  EXPECT_EQ(m_pDlg->m_Validas.GetHead()->GetDescripcion(), "New");
  CompruebaTabla();
}

// The messages in Spanish, and the Spanish filter still shows *.zm files.
TEST(ArchivosEspanol, MensajesEnEspanol) {
  FijaIdioma(Idioma::Espanol);
  QTemporaryDir carpeta;
  CZelmorinDlg dlg;
  dlg.m_Validas.AddTail(Nueva(0x100, '4', "A"));
  dlg.ActualizaValidas();
  const QString strRuta = carpeta.filePath("falta.zm");
  QStringList filtros;
  CGuion guion({[&, elige = CGuion::Elige(strRuta)](QWidget* p) {
                  filtros = qobject_cast<QFileDialog*>(p)->nameFilters();
                  elige(p);
                },
                Pulsa(QMessageBox::Yes), CGuion::Acepta()});
  dlg.OnCargar();
  FijaIdioma(Idioma::Ingles);
  EXPECT_EQ(filtros,
            (QStringList{"Ficheros Zelmorin (*.zm)", "Tablas .CT de otras herramientas (*.CT)"}));
  EXPECT_EQ(guion.m_Ventanas.mid(1),
            (QStringList{QString::fromUtf8("Aviso|\xC2\xBFQuieres eliminar las direcciones "
                                           "existentes?"),
                         "Zelmorin|Error al abrir el fichero " + strRuta}));
}

}  // namespace
