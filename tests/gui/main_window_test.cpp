/*
 * Builds the real main dialog CZelmorinDlg and checks what a user meets: texts, control geometry,
 * timers, the logo, the context menu, commands and the place saved on closing. Controls are looked
 * up by their numeric template identifier with Control<T>. The two fixtures run their tests once
 * per entry of kIdiomas, and Espanol() picks the expected text. The growing-window fixture
 * installs a simulated process and target before a dialog exists, so addresses and values resolve
 * against known memory. Whatever opens a modal window needs its answer arranged first, by a
 * CRespondedor or a timer, because the call returns only once that window closes.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/plantilla_gui.h"
#include "ayuda_modal.h"
#include "files/configuracion.h"
#include "gui/entorno.h"
#include "model/forma_direccion.h"
#include "process/mapas.h"
#include "process/objetivo.h"
#include "resources/cadenas.h"
#include "resources/plantillas.h"
#include "search_modales.h"
#include "table/lista_direcciones_gui.h"

namespace {

// Both alphabets, 52 letters, measured as one string to get the font's average character width.
// The division by 26 in Esperada depends on that count.
const QString kLetras = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

// Dialog units to pixels, as a dialog with this font measures them.
int Unidades(int n, int nBase, int nDivisor) { return (n * nBase + nDivisor / 2) / nDivisor; }

// Gives the pixel rectangle a template position should end up at, worked out apart from the
// program's own conversion. With a base of 6 by 13 pixels, {5, 5, 40, 14} becomes x = (30 + 2) / 4
// = 8, y = (65 + 4) / 8 = 8, width = (240 + 2) / 4 = 60 and height = (182 + 4) / 8 = 23.
QRect Esperada(const QFont& fuente, const PosicionDlg& pos) {
  const QFontMetrics metricas(fuente);
  // 52 letters divided by 26 is twice the mean width, so adding 1 and halving rounds to the
  // nearest pixel: a total of 312 gives 12 and then 6, a total of 338 gives 13 and then 7.
  const int w = (metricas.horizontalAdvance(kLetras) / 26 + 1) / 2;
  const int h = metricas.height();
  return {Unidades(pos.x, w, 4), Unidades(pos.y, h, 8), Unidades(pos.cx, w, 4),
          Unidades(pos.cy, h, 8)};
}

// Compares pictures by content. Both go to one pixel format first, so a difference in storage does
// not count, and a null first picture is refused so that two pictures that failed to load do not
// pass as equal.
bool MismaImagen(const QPixmap& a, const QPixmap& b) {
  return !a.isNull() && a.toImage().convertToFormat(QImage::Format_ARGB32) ==
                            b.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Adds nothing to the base; the name of its own lets these tests be instantiated separately from
// those of VentanaQueCrece.
class VentanaPrincipal : public EnCadaIdioma<> {};

// Reads the state the constructor leaves, with no show() and no event loop, so everything expected
// here must be ready before the window is first seen.
TEST_P(VentanaPrincipal, EstadoTrasElArranque) {
  CZelmorinDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), "Zelmorin 1.0");
  EXPECT_EQ(Control<QLabel>(&dlg, 1001)->text(), Espanol() ? "Ninguno" : "None");
  EXPECT_EQ(Control<QLabel>(&dlg, 1025)->text(), Espanol() ? "Direcciones : 0" : "Addresses : 0");
  EXPECT_EQ(dlg.m_dwProceso, 0u);
  EXPECT_EQ(dlg.m_nTamBuffer, 65536u);
  EXPECT_NE(dlg.m_pBuffer, nullptr);
  EXPECT_EQ(dlg.m_cTipo, '4');
  EXPECT_EQ(dlg.m_bInvertir, 0);
  EXPECT_EQ(dlg.m_nLogo, 0);
  // Both timers run from construction on, not from the first show; closing the window has to stop
  // them again.
  EXPECT_TRUE(dlg.TemporizadorActivo(103));
  EXPECT_TRUE(dlg.TemporizadorActivo(104));
  EXPECT_FALSE(dlg.windowIcon().isNull());
  // The dialog is still hidden, so this is the child that will receive the focus on activation,
  // not one that holds it now.
  EXPECT_EQ(dlg.focusWidget(), Control<QWidget>(&dlg, 1000));  // first control that takes it

  // Controls bound to their members.
  EXPECT_EQ(dlg.m_Logo, Control<QLabel>(&dlg, 1052));
  EXPECT_EQ(dlg.m_ListaValidas, Control<QTreeWidget>(&dlg, 1027));
  EXPECT_EQ(dlg.m_Progreso, Control<QProgressBar>(&dlg, 1024));
  EXPECT_EQ(dlg.m_ListaEncontradas, Control<QListWidget>(&dlg, 1007));
  EXPECT_EQ(dlg.m_ListaEncontradas->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_FALSE(dlg.m_Progreso->isTextVisible());

  // Pictures: two 12 x 12 images for the table, the logo showing bitmap 148.
  for (const QPixmap& imagen : dlg.m_ImageList) EXPECT_EQ(imagen.size(), QSize(12, 12));
  // The sizes alone would also match if one picture had been loaded twice.
  EXPECT_FALSE(MismaImagen(dlg.m_ImageList[0], dlg.m_ImageList[1]));
  EXPECT_EQ(dlg.m_bmpLogo[0].size(), QSize(125, 36));
  EXPECT_TRUE(MismaImagen(dlg.m_Logo->pixmap(), dlg.m_bmpLogo[0]));
}

TEST_P(VentanaPrincipal, ContadorConElNumeroDeEncontradas) {
  CZelmorinDlg dlg;
  for (DWORD dwDireccion : {0x1000u, 0x2000u, 0x3000u})
    ASSERT_TRUE(dlg.m_Encontradas.Anade(dwDireccion));
  // The addresses went straight into m_Encontradas, so the label is brought up to date by an
  // explicit call.
  dlg.MuestraContador();
  EXPECT_EQ(Control<QLabel>(&dlg, 1025)->text(), Espanol() ? "Direcciones : 3" : "Addresses : 3");
  // More than an int holds (kept as runs, a few bytes each).
  dlg.m_Encontradas.BorraTodas();
  dlg.m_Encontradas.SetSeries(true, 0);
  // 0xC0000000 is 3221225472, above the 2147483647 of a signed 32-bit int but still within an
  // unsigned one. A count that passed through int would show as -1073741824.
  ASSERT_EQ(dlg.m_Encontradas.AnadeSerie(0x10000000, 0xC0000000), 0xC0000000u);
  dlg.MuestraContador();
  // Only the end is compared, since the word before the colon depends on the language.
  EXPECT_TRUE(Control<QLabel>(&dlg, 1025)->text().endsWith(" : 3221225472"));
}

TEST_P(VentanaPrincipal, ColumnasDeLaTabla) {
  CZelmorinDlg dlg;
  QTreeWidget* pTabla = dlg.m_ListaValidas;
  ASSERT_EQ(pTabla->columnCount(), 3);
  // One row per column in display order; the widths are pixels, not dialog units, so they do not
  // vary with the font.
  const struct {
    const char* pszIngles;
    const char* pszEspanol;
    int nAncho;
    Qt::Alignment alineacion;
  } columnas[] = {{"Description", "Descripcion", 184, Qt::AlignLeft},
                  {"Address", "Direccion", 80, Qt::AlignRight},
                  {"Value", "Valor", 60, Qt::AlignRight}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pTabla->headerItem()->text(i),
              Espanol() ? columnas[i].pszEspanol : columnas[i].pszIngles);
    EXPECT_EQ(pTabla->header()->sectionSize(i), columnas[i].nAncho);
    // The header's alignment may carry a vertical flag as well, so only the horizontal part is
    // compared.
    EXPECT_EQ(Qt::Alignment(pTabla->headerItem()->textAlignment(i)) & Qt::AlignHorizontal_Mask,
              columnas[i].alineacion);
  }
  EXPECT_FALSE(pTabla->isHeaderHidden());
  EXPECT_EQ(pTabla->topLevelItemCount(), 0);
}

TEST_P(VentanaPrincipal, AyudasDeLosControles) {
  CZelmorinDlg dlg;
  // An empty pair demands that the control has no help at all. The one accented letter is written
  // as UTF-8 bytes and its literal is cut right after them, because a hex escape swallows every
  // hex digit that follows and the next letter, 'a', is one.
  const struct {
    int nControl;
    const char* pszIngles;
    const char* pszEspanol;
  } ayudas[] = {
      {1000, "Select process for hacking", "Selecciona el proceso a hackear"},
      {1001, "", ""},
      {1004, "First search", "Primera busqueda"},
      {1005, "Next search", "Siguientes busquedas"},
      {1025, "", ""},
      {1046, "Add/subtract a precise value to/from selected addresses",
       "Sumar o restar una cantidad determinada a las direcciones seleccionadas"},
      {1041, "Introduce a known address", "Introducir una direccion manualmente"},
      {1031, "Deletes selected addresses", "Borra las direcciones seleccionadas"},
      {1036, "Loads previously saved addresses", "Carga valores previamente salvados"},
      {1037, "Saves found addresses", "Guarda las direcciones encontradas"},
      {1038, "Application config", "Configuracion del programa"},
      {1007, "Found addresses", "Direcciones encontradas"},
      {1030, "Add to valid addresses",
       "A\xC3\xB1"
       "adir a la lista de direcciones validas las direcciones seleccionades"},
      {1027, "Valid addresses list", "Lista de direcciones validas"},
      {1, "Exit from Zelmorin", "Salir del programa Zelmorin"},
      {1052, "Did you know...?", "Informacion muy interesante"},
  };
  for (const auto& ayuda : ayudas) {
    SCOPED_TRACE(ayuda.nControl);
    QWidget* pControl = Control<QWidget>(&dlg, ayuda.nControl);
    ASSERT_NE(pControl, nullptr);
    // fromUtf8 is needed for the row with the accented letter; the other rows are plain ASCII and
    // come out the same.
    EXPECT_EQ(pControl->toolTip(),
              QString::fromUtf8(Espanol() ? ayuda.pszEspanol : ayuda.pszIngles));
  }
}

// Checks the built window against a table written out by hand, so a mistake in the template data
// shows up too, not just one in the code that builds from it.
TEST_P(VentanaPrincipal, CadaControlDeLaPlantillaEnSuSitio) {
  CZelmorinDlg dlg;
  const Plantilla* pPlantilla = CargaPlantilla(102);
  ASSERT_NE(pPlantilla, nullptr);
  const QRect ventana = Esperada(dlg.font(), {0, 0, 322, 188});
  EXPECT_EQ(dlg.size(), ventana.size());
  EXPECT_EQ(dlg.minimumSize(), ventana.size());  // and it may grow (VentanaQueCrece)
  // QFontInfo reports the font really in use, while QFont would only repeat what was asked for.
  EXPECT_EQ(QFontInfo(dlg.font()).pointSize(), 8);

  // The table of the design, with texts of both languages; -1 is the HotKey static.
  const struct {
    int nId;
    // Qt class name handed to inherits(), so a control of a derived class is accepted as well.
    const char* pszClase;
    // Null in the text columns means the text is set at run time and is not compared here; an
    // empty string is a real expectation for labels and buttons.
    const char* pszIngles;
    const char* pszEspanol;
    // The two positions differ in one row only, the HotKey text, which starts at 160 in English
    // and at 155 in Spanish.
    PosicionDlg pos, posEspanol;
  } controles[] = {
      {1000, "QPushButton", "Process", "Proceso", {5, 5, 40, 14}, {5, 5, 40, 14}},
      {1004, "QPushButton", "First", "Primera", {5, 25, 40, 14}, {5, 25, 40, 14}},
      {1005, "QPushButton", "Next", "Siguientes", {50, 25, 40, 14}, {50, 25, 40, 14}},
      {1007, "QListWidget", "", "", {5, 45, 55, 95}, {5, 45, 55, 95}},
      {1027, "QTreeWidget", "", "", {80, 45, 235, 95}, {80, 45, 235, 95}},
      {1036, "QPushButton", "Load", "Cargar", {115, 160, 40, 14}, {115, 160, 40, 14}},
      {1037, "QPushButton", "Save", "Salvar", {160, 160, 40, 14}, {160, 160, 40, 14}},
      {1041, "QPushButton", "Manual", "Manual", {230, 25, 40, 14}, {230, 25, 40, 14}},
      {1031, "QPushButton", "Delete", "Borrar", {275, 25, 40, 14}, {275, 25, 40, 14}},
      {1038, "QPushButton", "Config", "Config", {205, 160, 40, 14}, {205, 160, 40, 14}},
      {1,
       "QPushButton",
       "Exit Zelmorin",
       "Salir de Zelmorin",
       {250, 160, 65, 14},
       {250, 160, 65, 14}},
      {1001, "QLabel", nullptr, nullptr, {50, 7, 95, 10}, {50, 7, 95, 10}},
      {1024, "QProgressBar", "", "", {5, 145, 310, 10}, {5, 145, 310, 10}},
      {1025, "QLabel", nullptr, nullptr, {95, 28, 90, 8}, {95, 28, 90, 8}},
      {1030, "QPushButton", ">", ">", {65, 45, 10, 95}, {65, 45, 10, 95}},
      {1046, "QPushButton", "Offset", "Offset", {275, 5, 40, 14}, {275, 5, 40, 14}},
      {-1,
       "QLabel",
       "HotKey : Ctrl + Shift + G",
       "HotKey : Ctrl + Shift + G",
       {160, 7, 80, 8},
       {155, 7, 80, 8}},
      {1052, "QLabel", "", "", {5, 160, 83, 22}, {5, 160, 83, 22}},
  };
  // Ties the table to the template: a control added to template 102 fails here until it gets a row
  // of its own.
  ASSERT_EQ(pPlantilla->controles.size(), std::size(controles));
  for (const auto& control : controles) {
    SCOPED_TRACE(control.nId);
    QWidget* pControl = Control<QWidget>(&dlg, control.nId);
    ASSERT_NE(pControl, nullptr);
    EXPECT_TRUE(pControl->inherits(control.pszClase)) << pControl->metaObject()->className();
    QRect esperada = Esperada(dlg.font(), Espanol() ? control.posEspanol : control.pos);
    if (control.nId == 1052) esperada.setSize({125, 36});  // the picture's own size
    EXPECT_EQ(pControl->geometry(), esperada);
    const char* pszTexto = Espanol() ? control.pszEspanol : control.pszIngles;
    // The jump comes after the geometry check, so labels with changing text still have their place
    // verified.
    if (pszTexto == nullptr) continue;
    // The lists, the table and the progress bar match neither branch, so their empty texts are not
    // compared with anything.
    if (auto* pBoton = qobject_cast<QPushButton*>(pControl)) {
      EXPECT_EQ(pBoton->text(), pszTexto);
      // Exactly one button may be the default, the one with identifier 1.
      EXPECT_EQ(pBoton->isDefault(), control.nId == 1);
    } else if (auto* pTexto = qobject_cast<QLabel*>(pControl)) {
      EXPECT_EQ(pTexto->text(), pszTexto);
    }
  }
}

TEST_P(VentanaPrincipal, ElBotonSalirCierraLaVentanaYParaLosTemporizadores) {
  CZelmorinDlg dlg;
  dlg.show();
  // click() runs the handler before it returns, so the results can be read straight away without
  // an event loop.
  Control<QPushButton>(&dlg, 1)->click();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_FALSE(dlg.TemporizadorActivo(103));
  EXPECT_FALSE(dlg.TemporizadorActivo(104));
  // The buffer was there after construction; closing the window releases it while the dialog
  // object is still alive.
  EXPECT_EQ(dlg.m_pBuffer, nullptr);
}

// Without this line none of the TEST_P bodies above would run; NombreIdioma supplies the suffix
// that tells the runs apart.
INSTANTIATE_TEST_SUITE_P(Idiomas, VentanaPrincipal, ::testing::ValuesIn(kIdiomas), NombreIdioma);

// The window made larger, on a simulated 64-bit game (process kPid) whose executable
// "ninvaders" is mapped at kModulo, with a heap at kMonton; each test has a profile of its
// own.
class VentanaQueCrece : public EnCadaIdioma<> {
 protected:
  static constexpr DWORD kPid = 0x4D2;
  // Both bases need more than 32 bits, so an address cut to a DWORD anywhere on the way would give
  // wrong texts or values.
  static constexpr QWORD kModulo = 0x55E599880000;
  static constexpr QWORD kMonton = 0x55E59C000000;
  // Equals 0x55E59989E1E8, inside the 0x20000 bytes of the module, which is why the item can also
  // be shown as ninvaders+1E1E8.
  static constexpr QWORD kEncontrada = kModulo + 0x1E1E8;
  static inline const QSize kGrande{1100, 700};

  // Members are initialised before this body, so the simulated services are already installed
  // here. The target's map and the regions added to m_Sim describe the same memory twice and must
  // agree: 55E599880000 to 55E5998A0000 is 0x20000 bytes, and the heap line spans 0x1000.
  VentanaQueCrece() {
    m_Objetivo.eVista = Vista::Bits64;
    m_Objetivo.mapeos = InterpretaMapeos(
        "55E599880000-55E5998A0000 rw-p 00000000 08:01 7 /juegos/ninvaders\n"
        "55E59C000000-55E59C001000 rw-p 00000000 00:00 0 [heap]\n");
    InstalaObjetivo(&m_Objetivo);
    m_Sim.AnadeProceso(kPid, "ninvaders");
    m_Sim.SetVista(kPid, Vista::Bits64);
    m_Sim.AnadeRegion(kPid, kModulo, 0x20000);
    m_Sim.AnadeRegion(kPid, kMonton, 0x1000);
    // [[ninvaders+1A2B8]+10]+24 reaches kMonton + 0x224.
    m_Sim.EscribeDato<QWORD>(kPid, kModulo + 0x1A2B8, kMonton + 0x100);
    // The chain step by step: module + 0x1A2B8 holds kMonton + 0x100; adding 0x10 reaches kMonton
    // + 0x110, which holds kMonton + 0x200; adding 0x24 gives kMonton + 0x224, where the value 100
    // lies.
    m_Sim.EscribeDato<QWORD>(kPid, kMonton + 0x110, kMonton + 0x200);
    m_Sim.EscribeDato<std::int32_t>(kPid, kMonton + 0x224, 100);
    m_Sim.EscribeDato<std::int32_t>(kPid, kEncontrada, 3);
  }
  // InstalaObjetivo was given the address of a member, so it is withdrawn here, before the members
  // are destroyed.
  ~VentanaQueCrece() override { InstalaObjetivo(nullptr); }

  // A window on the game with the found item at kEncontrada and a chain row.
  void Llena(CZelmorinDlg& dlg) {
    // Sets the process fields directly instead of going through the process dialog, then fills
    // both lists. The rows appear through MuestraEncontradas() and ActualizaValidas(), not through
    // the additions themselves.
    dlg.m_dwProceso = kPid;
    dlg.m_strProceso = QStringLiteral("ninvader");
    ASSERT_TRUE(dlg.m_Encontradas.Anade(kEncontrada));
    dlg.MuestraEncontradas();
    auto* pCadena = new CDireccion(0, '4', "Lives", 0);
    // The row was created with address 0, so its value can only come from following this form. The
    // result is dereferenced unchecked, so the text must be one that LeeForma accepts.
    pCadena->SetForma(*LeeForma("[[ninvaders+1A2B8]+10]+24"));
    dlg.m_Validas.AddTail(pCadena);
    dlg.ActualizaValidas();
  }

  // Shows the window at that size once the platform has applied it.
  static bool MuestraCon(CZelmorinDlg& dlg, QSize tamano) {
    // A window system may apply a resize some time after the call, hence the wait. The result is
    // false if the size has not been reached within 3000 ms, and callers must check it before
    // measuring anything.
    dlg.show();
    dlg.resize(tamano);
    return Espera([&] { return dlg.size() == tamano; }, 3000);
  }

  // The window's own controls (not the Cancel button of a search) and their places.
  static std::vector<std::pair<QWidget*, QRect>> Controles(const CZelmorinDlg& dlg) {
    std::vector<std::pair<QWidget*, QRect>> controles;
    // isHidden() is true only for a control hidden on its own account, so this also works before
    // the dialog is shown, when isVisible() would be false for every child. The order is that of
    // creation, and callers rely on it for their indices.
    for (QWidget* p : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!p->isHidden()) controles.emplace_back(p, p->geometry());
    return controles;
  }

  // The found item's text fits the list without a horizontal scroll bar.
  static bool EncontradaEntera(const CZelmorinDlg& dlg) {
    QListWidget* pLista = dlg.m_ListaEncontradas;
    // Item views put off their layout; forcing it here makes the scroll bar's range match the
    // current size.
    pLista->doItemsLayout();
    return pLista->count() == 1 && pLista->horizontalScrollBar()->maximum() == 0 &&
           pLista->fontMetrics().horizontalAdvance(pLista->item(0)->text()) <
               pLista->viewport()->width();
  }

  // The chain row's Address cell shows its whole form and every column is in sight.
  static bool CadenaEntera(const CZelmorinDlg& dlg) {
    QTreeWidget* pTabla = dlg.m_ListaValidas;
    const QHeaderView* pCabecera = pTabla->header();
    int nColumnas = 0;
    // The widths are summed because a column that fits its own text could still push the last one
    // out of sight.
    for (int i = 0; i < pCabecera->count(); ++i) nColumnas += pCabecera->sectionSize(i);
    return pTabla->topLevelItemCount() == 1 &&
           pCabecera->sectionSize(1) >
               pTabla->fontMetrics().horizontalAdvance(pTabla->topLevelItem(0)->text(1)) &&
           nColumnas <= pTabla->viewport()->width() && !pTabla->horizontalScrollBar()->isVisible();
  }

  // Declaration order matters: m_Instalacion is built from m_Sim, so it has to come after it, and
  // it is then destroyed first, while the services it refers to still exist.
  CPerfilPropio m_Perfil;
  ObjetivoDePrueba m_Objetivo;
  CServiciosSimulados m_Sim;
  CInstalacionServicios m_Instalacion{m_Sim};
};

// Larger, the lists and the table take the new room, the buttons keep their size and
// edges, nothing overlaps; back at the default size every control is where it was.
TEST_P(VentanaQueCrece, LasListasCrecenSinTaparNada) {
  CZelmorinDlg dlg;
  const auto antes = Controles(dlg);
  // Guards the indices used further down: they hold only while the 18 controls of the template are
  // all there and none is hidden.
  ASSERT_EQ(antes.size(), 18u);
  const QSize base = dlg.size();
  ASSERT_TRUE(MuestraCon(dlg, kGrande));
  const auto despues = Controles(dlg);
  ASSERT_EQ(despues.size(), antes.size());
  // Entry i is the same control in both lists, since neither the children nor their order change
  // with the size.
  for (std::size_t i = 0; i < despues.size(); ++i) {
    const auto& [pControl, rect] = despues[i];
    const QRect& rectAntes = antes[i].second;
    SCOPED_TRACE(pControl->objectName().toStdString());
    EXPECT_TRUE(dlg.rect().contains(rect));
    // Starting at i + 1 compares each pair once, 153 pairs for 18 controls.
    for (std::size_t j = i + 1; j < despues.size(); ++j)
      EXPECT_FALSE(rect.intersects(despues[j].second))
          << despues[j].first->objectName().toStdString();
    // The list and the table share the extra width, so each only has to gain more than 100 pixels,
    // but both must take the full extra height.
    if (pControl->objectName() == "1007" || pControl->objectName() == "1027") {
      EXPECT_GT(rect.width(), rectAntes.width() + 100);
      EXPECT_EQ(rect.height(), rectAntes.height() + kGrande.height() - base.height());
    } else if (pControl->objectName() == "1024") {
      EXPECT_EQ(rect.width(), rectAntes.width() + kGrande.width() - base.width());
    } else if (qobject_cast<QPushButton*>(pControl) && pControl->objectName() != "1030") {
      // The tall button between the two lists is left out because it is not held to its old size.
      EXPECT_EQ(rect.size(), rectAntes.size());
    }
  }
  // Exit keeps to the bottom right corner, Process to the top left.
  EXPECT_EQ(dlg.rect().bottomRight() - Control<QWidget>(&dlg, 1)->geometry().bottomRight(),
            QRect(QPoint(), base).bottomRight() - antes[10].second.bottomRight());
  EXPECT_EQ(Control<QWidget>(&dlg, 1000)->geometry(), antes[0].second);

  // Going back catches a layout that adds up differences from the last size and so drifts instead
  // of working from the original places.
  ASSERT_TRUE(MuestraCon(dlg, base));
  const auto vuelta = Controles(dlg);
  for (std::size_t i = 0; i < vuelta.size(); ++i)
    EXPECT_EQ(vuelta[i].second, antes[i].second) << vuelta[i].first->objectName().toStdString();
}

// A 64-bit found item with its module form and a chain row: cut at the default size, whole
// in the larger window.
TEST_P(VentanaQueCrece, DireccionesLargasEnteras) {
  CZelmorinDlg dlg;
  Llena(dlg);
  ASSERT_EQ(dlg.m_ListaEncontradas->item(0)->text(), "55E59989E1E8  ninvaders+1E1E8");
  ASSERT_EQ(dlg.m_ListaValidas->topLevelItem(0)->text(1), "[[ninvaders+1A2B8]+10]+24");
  // Asks for the size the window already has, which shows it at the default without a change.
  ASSERT_TRUE(MuestraCon(dlg, dlg.size()));
  // The next two checks expect false, which waiting for a condition cannot establish, so pending
  // layout gets a fixed time to settle first.
  Procesa(50);
  EXPECT_FALSE(EncontradaEntera(dlg));
  EXPECT_FALSE(CadenaEntera(dlg));
  ASSERT_TRUE(MuestraCon(dlg, kGrande));
  EXPECT_TRUE(Espera([&] { return EncontradaEntera(dlg); }, 3000));
  EXPECT_TRUE(Espera([&] { return CadenaEntera(dlg); }, 3000));
  // 100 is what the simulated heap holds at the end of the chain, so this proves the row was
  // resolved and read, not just drawn.
  EXPECT_TRUE(Espera([&] { return ValorDeFila(dlg, "Lives") == "100"; }, 3000));

  // With ZELMORIN_CAPTURA set to a file name, the English window is saved there, with a few
  // more found items and rows of each form.
  const char* pszCaptura = std::getenv("ZELMORIN_CAPTURA");
  // The English run alone writes the picture, so the Spanish one does not overwrite it. This has
  // to stay after the checks above, as EncontradaEntera expects exactly one found item.
  if (pszCaptura != nullptr && !Espanol()) {
    for (QWORD qw : {kEncontrada + 0x40, kEncontrada + 0x1C8, kMonton + 0x224})
      ASSERT_TRUE(dlg.m_Encontradas.Anade(qw));
    dlg.MuestraEncontradas();
    dlg.MuestraContador();
    auto* pModulo = new CDireccion(0, '4', "Score", 0);
    pModulo->SetForma(*LeeForma("ninvaders+1E1E8"));
    dlg.m_Validas.AddTail(pModulo);
    // The same address the chain row ends at, given plainly, so both rows show one value in two
    // forms.
    dlg.m_Validas.AddTail(new CDireccion(kMonton + 0x224, '4', "Lives (heap)", 0));
    dlg.ActualizaValidas();
    Control<QLabel>(&dlg, 1001)->setText(dlg.m_strProceso);
    dlg.m_ListaEncontradas->item(0)->setSelected(true);
    Procesa(1200);  // a refresh of the values
    EXPECT_TRUE(dlg.grab().save(QString::fromLocal8Bit(pszCaptura)));
  }
  dlg.hide();
}

// Closed, the window leaves its place and column widths in the profile, beside the
// settings, which stay byte for byte; a new window reading the profile comes back so.
TEST_P(VentanaQueCrece, ElTamanoVuelveTrasReiniciar) {
  // Holds what a careless rewrite would lose: a comment line, CRLF endings, a comment after a
  // value and a list with separators.
  const char kAjustes[] = "; mine\r\n[Configuracion]\r\nTiempo=120 ; ms\r\nProcesos=a;b\r\n";
  ASSERT_TRUE(m_Perfil.Escribe(kAjustes));
  QRect area;
  {
    // The inner scope destroys the first window before the file is read and a second window is
    // built, as a restart would.
    CZelmorinDlg dlg;
    ASSERT_TRUE(MuestraCon(dlg, kGrande));
    dlg.move(40, 30);
    ASSERT_TRUE(Espera([&] { return dlg.pos() == QPoint(40, 30); }, 3000));
    dlg.m_ListaValidas->header()->resizeSection(0, 150);
    // Taken after the move and the resize have arrived, so it is the place that closing should
    // save.
    area = dlg.geometry();
    Control<QPushButton>(&dlg, 1)->click();
    ASSERT_FALSE(dlg.isVisible());
  }
  QFile archivo(QString::fromStdString(RutaPerfil()));
  ASSERT_TRUE(archivo.open(QIODevice::ReadOnly));
  const std::string strPerfil = archivo.readAll().toStdString();
  // sizeof counts the terminating zero, so one is subtracted. Only the beginning is compared,
  // because the window's own section may follow.
  EXPECT_EQ(strPerfil.substr(0, sizeof kAjustes - 1), kAjustes);
  EXPECT_EQ(LeeConfiguracion().nTiempo, 120);
  EXPECT_EQ(LeePerfilTexto("Configuracion", "Procesos", ""), "a;b");

  CZelmorinDlg dlg;
  // Size and columns are restored by the constructor, before show(); the position can be judged
  // only once the window is on screen.
  EXPECT_EQ(dlg.size(), kGrande);
  EXPECT_EQ(dlg.m_ListaValidas->header()->sectionSize(0), 150);
  EXPECT_EQ(dlg.m_ListaValidas->header()->sectionSize(1), 80);
  dlg.show();
  EXPECT_TRUE(Espera([&] { return dlg.geometry() == area; }, 3000)) << dlg.geometry().x();
  EXPECT_GT(dlg.m_ListaValidas->width(), 600);
  dlg.hide();
}

// A maximised window comes back maximised, over the place it had before.
TEST_P(VentanaQueCrece, MaximizadaVuelveMaximizada) {
  {
    CZelmorinDlg dlg;
    // The window is first shown at a normal size, so there is a place to go back to that differs
    // from the maximised one.
    ASSERT_TRUE(MuestraCon(dlg, kGrande));
    dlg.showMaximized();
    ASSERT_TRUE(Espera([&] { return dlg.width() > kGrande.width(); }, 3000));
    Control<QPushButton>(&dlg, 1)->click();
  }
  const EstadoVentana estado = LeeEstadoVentana();
  EXPECT_TRUE(estado.bMaximizada);
  // The saved size is the normal 1100 by 700, not the maximised one; otherwise restoring the
  // window later would leave it as large as the screen.
  EXPECT_EQ(estado.nAncho, kGrande.width());
  EXPECT_EQ(estado.nAlto, kGrande.height());
  CZelmorinDlg dlg;
  EXPECT_TRUE(dlg.windowState() & Qt::WindowMaximized);
  dlg.show();
  EXPECT_TRUE(Espera([&] { return dlg.width() > kGrande.width(); }, 3000));
  EXPECT_GT(dlg.m_ListaValidas->width(), 1000);
  dlg.hide();
}

INSTANTIATE_TEST_SUITE_P(Idiomas, VentanaQueCrece, ::testing::ValuesIn(kIdiomas), NombreIdioma);

// A hand-edited or foreign place that does not fit the screen, or holds no number, is
// passed over; what does fit is taken, each column on its own.
TEST(VentanaGuardada, LoQueNoCabeSeIgnora) {
  CPerfilPropio perfil;
  // The default size is measured while the test's own profile is still empty, so no saved place
  // can influence it.
  QSize base;
  {
    CZelmorinDlg dlg;
    base = dlg.size();
  }
  const QRect pantalla = QGuiApplication::primaryScreen()->availableGeometry();
  // A smaller screen would make 1100 by 700 itself a place that does not fit, and the cases meant
  // to be accepted would fail for the wrong reason.
  ASSERT_GE(pantalla.width(), 1100);
  ASSERT_GE(pantalla.height(), 700);
  // Width and height stand or fall together: in the second case 700 would fit, but 100000 does
  // not, so the default size is kept, and a width alone is ignored too. In the seventh case only
  // the position is refused, while the size and the 120 of column 1 are taken.
  const struct {
    const char* pszPerfil;
    QSize tamano;  // empty: the default
    int nColumna0;
    int nColumna1;
  } casos[] = {
      {"[Ventana]\nAncho=1100\nAlto=700\nColumna0=150\n", {1100, 700}, 150, 80},
      {"[Ventana]\nAncho=100000\nAlto=700\nColumna0=0\n", {}, 184, 80},
      {"[Ventana]\nAncho=1100\nAlto=100000\nColumna1=-4\n", {}, 184, 80},
      {"[Ventana]\nAncho=200\nAlto=100\nColumna0=99999999\n", {}, 184, 80},
      {"[Ventana]\nAncho=abc\nAlto=700\nColumna1=ancho\n", {}, 184, 80},
      {"[Ventana]\nAncho=1100\n", {}, 184, 80},
      {"[Ventana]\nX=99999\nY=99999\nAncho=1100\nAlto=700\nColumna1=120\n", {1100, 700}, 184, 120},
      {"[Otra]\nAncho=1100\nAlto=700\nColumna0=150\n", {}, 184, 80},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszPerfil);
    ASSERT_TRUE(perfil.Escribe(caso.pszPerfil));
    CZelmorinDlg dlg;
    // A QSize written as {} is -1 by -1, which isEmpty() reports as empty.
    EXPECT_EQ(dlg.size(), caso.tamano.isEmpty() ? base : caso.tamano);
    EXPECT_EQ(dlg.m_ListaValidas->header()->sectionSize(0), caso.nColumna0);
    EXPECT_EQ(dlg.m_ListaValidas->header()->sectionSize(1), caso.nColumna1);
    // No case gives a width for the third column, so it has to keep its 60 in all of them.
    EXPECT_EQ(dlg.m_ListaValidas->header()->sectionSize(2), 60);
    // A position off the screen is not taken: the window shows inside it.
    dlg.show();
    EXPECT_TRUE(Espera([&] { return pantalla.intersects(dlg.geometry()); }, 3000));
    dlg.hide();
  }
}

TEST(Logo, CadaClicAlternaElLogoYAbreAcercaDe) {
  CZelmorinDlg dlg;
  dlg.show();
  // Must exist before the click: the click opens the About dialog, and the responder is what
  // answers it and notes its title and version.
  CRespondedor respondedor;
  // The clicks go to the dialog, not to the label, and geometry() is in the dialog's coordinates,
  // so the centre can be used as it stands.
  const QPoint centro = dlg.m_Logo->geometry().center();
  QTest::mouseClick(&dlg, Qt::LeftButton, {}, centro);
  EXPECT_EQ(dlg.m_nLogo, 1);
  EXPECT_TRUE(MismaImagen(dlg.m_Logo->pixmap(), dlg.m_bmpLogo[1]));
  QTest::mouseClick(&dlg, Qt::LeftButton, {}, centro);
  EXPECT_EQ(dlg.m_nLogo, 0);
  EXPECT_TRUE(MismaImagen(dlg.m_Logo->pixmap(), dlg.m_bmpLogo[0]));
  EXPECT_EQ(respondedor.m_Titulos, (QStringList{"About Zelmorin", "About Zelmorin"}));
  EXPECT_EQ(respondedor.m_Versiones, (QStringList{"Zelmorin 1.0", "Zelmorin 1.0"}));
  EXPECT_TRUE(dlg.isVisible());
}

TEST(Logo, ClicFueraDelLogoNoHaceNada) {
  CZelmorinDlg dlg;
  dlg.show();
  CRespondedor respondedor;
  const QRect logo = dlg.m_Logo->geometry();
  // Two points lie just 2 pixels outside the logo, to its right and above it, so a hit area
  // slightly too large is noticed; the third is far away, near the window's top right corner.
  for (const QPoint punto : {logo.topRight() + QPoint(2, 0), logo.topLeft() - QPoint(0, 2),
                             QPoint(dlg.width() - 2, 2)}) {
    QTest::mouseClick(&dlg, Qt::LeftButton, {}, punto);
  }
  // A right click on the logo is no logo click either.
  QTest::mouseClick(&dlg, Qt::RightButton, {}, logo.center());
  // Gives a dialog opened with a delay the time to appear, so that the empty list of titles below
  // means something.
  QTest::qWait(60);
  EXPECT_EQ(dlg.m_nLogo, 0);
  EXPECT_TRUE(MismaImagen(dlg.m_Logo->pixmap(), dlg.m_bmpLogo[0]));
  EXPECT_TRUE(respondedor.m_Titulos.isEmpty());
}

TEST(MenuDeLaVentana, AcercaDeMuestraLaVersion) {
  for (Idioma idioma : {Idioma::Ingles, Idioma::Espanol}) {
    // The language is set before the dialog is built, because its texts are chosen during
    // construction.
    FijaIdioma(idioma);
    const QString strEntrada = idioma == Idioma::Espanol ? "Acerca de Zelmorin" : "About Zelmorin";
    CZelmorinDlg dlg;
    dlg.show();
    // The entry named here is the one the responder picks when the context menu opens.
    CRespondedor respondedor(strEntrada);
    QContextMenuEvent evento(QContextMenuEvent::Mouse, QPoint(300, 10),
                             dlg.mapToGlobal(QPoint(300, 10)));
    QApplication::sendEvent(&dlg, &evento);
    const QString strPunteros =
        idioma == Idioma::Espanol ? "Escaneo de punteros\u2026" : "Pointer scan\u2026";

    const QString strMemoria = idioma == Idioma::Espanol ? "Ver memoria..." : "Browse memory...";
    EXPECT_EQ(respondedor.m_Menus, QStringList{strEntrada + "|" + strPunteros + "|" + strMemoria});
    EXPECT_EQ(respondedor.m_Titulos, QStringList{strEntrada});
    EXPECT_EQ(respondedor.m_Versiones, QStringList{"Zelmorin 1.0"});
    // About opened from the menu leaves the logo as it is; only a click on the logo swaps the
    // picture.
    EXPECT_EQ(dlg.m_nLogo, 0);
  }
  // The language outlives this test, and others in the program expect English.
  FijaIdioma(Idioma::Ingles);
}

// A command never opens a window over another: while a command runs, or a dialog or message
// box of the window is open (one that no command opened included), every command is refused
// and nothing opens; unknown identifiers are told apart. The notice comes before the handler.
TEST(Ordenes, NingunaSeAbreDentroDeOtraVentana) {
  CZelmorinDlg dlg;
  EXPECT_EQ(dlg.EjecutaComando(0), RespuestaComando::Desconocida);
  EXPECT_EQ(dlg.EjecutaComando(999999999), RespuestaComando::Desconocida);

  const struct {
    const char* pszNombre;
    std::function<void()> fnAbre;  // opens a modal window of the window and returns after it
  } casos[] = {
      {"Config command", [&dlg] { dlg.EjecutaComando(1038); }},
      {"Manual command", [&dlg] { dlg.EjecutaComando(1041); }},
      {"About from the logo", [&dlg] { dlg.OnAcercaDe(); }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    // Answers collected from inside the open window; they can be compared only after fnAbre has
    // returned.
    std::vector<RespuestaComando> dentro;
    bool bProbado = false;
    int nModales = 0;  // the most modal windows open at once
    // Inside the window's loop: try commands once; another timer counts what is open and
    // closes it (a timer does not fire again while its own handler runs).
    QTimer::singleShot(50, [&] {
      // Set before the commands are tried. If one of them wrongly opened a window, this handler
      // would be stuck in that window's loop, and the other timer needs the flag to count the
      // window and close it.
      bProbado = true;
      // The first three are known commands and must be refused as busy; 0 must still be reported
      // as unknown, so the identifier is judged before the busy state.
      for (int nId : {1038, 1041, 1034, 0}) dentro.push_back(dlg.EjecutaComando(nId));
    });
    QTimer reloj;
    QObject::connect(&reloj, &QTimer::timeout, [&] {
      int nAbiertas = 0;
      for (QWidget* pVentana : QApplication::topLevelWidgets())
        nAbiertas += pVentana->isVisible() && pVentana->isModal() ? 1 : 0;
      nModales = std::max(nModales, nAbiertas);
      // The clock ticks every 30 ms and the commands are tried after 50, so the first ticks only
      // count; closing at once would leave nothing open to try them against.
      if (!bProbado) return;
      if (QWidget* pModal = QApplication::activeModalWidget(); pModal && pModal != &dlg)
        pModal->close();
    });
    reloj.start(30);
    // Blocks in the modal window's own event loop, where both timers fire, until the clock closes
    // it.
    caso.fnAbre();
    reloj.stop();
    EXPECT_EQ(dentro, (std::vector{RespuestaComando::Ocupada, RespuestaComando::Ocupada,
                                   RespuestaComando::Ocupada, RespuestaComando::Desconocida}));
    EXPECT_EQ(nModales, 1);
  }

  std::vector<RespuestaComando> avisos;
  // -1 stands for a notice that never came, which a plain 0 could not be told from.
  int nFilasAlAvisar = -1;
  dlg.m_Validas.AddTail(new CDireccion(0x1000, '4', "vidas", 0));
  EXPECT_EQ(dlg.EjecutaComando(1034,
                               [&](RespuestaComando eRespuesta) {
                                 avisos.push_back(eRespuesta);
                                 nFilasAlAvisar = dlg.m_ListaValidas->topLevelItemCount();
                               }),
            RespuestaComando::Ejecutada);
  EXPECT_EQ(avisos, std::vector{RespuestaComando::Ejecutada});
  // The row was added to m_Validas alone, so the table is empty when the notice arrives; the
  // handler then refills it and one row is there afterwards.
  EXPECT_EQ(nFilasAlAvisar, 0);
  EXPECT_EQ(dlg.m_ListaValidas->topLevelItemCount(), 1);
}

TEST(MuestraMensaje, TituloPorDefectoYBotonAceptar) {
  QWidget padre;
  for (const QString& strTitulo : {QString(), QStringLiteral("Aviso")}) {
    QString strVisto;
    // Started before the box exists, the timer fires inside the box's own event loop, the one
    // moment at which it can be inspected and answered.
    QTimer::singleShot(0, [&] {
      auto* pCaja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(pCaja, nullptr);
      strVisto = pCaja->windowTitle();
      EXPECT_EQ(pCaja->icon(), QMessageBox::NoIcon);
      EXPECT_EQ(pCaja->text(), "Address already exists");
      EXPECT_EQ(pCaja->buttons().size(), 1);
      // Ends the box's loop. Without it the call below would never return.
      pCaja->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(MuestraMensaje(&padre, QStringLiteral("Address already exists"), strTitulo),
              QMessageBox::Ok);
    // An empty title falls back to the program's name, while a given one is shown unchanged.
    EXPECT_EQ(strVisto, strTitulo.isEmpty() ? QStringLiteral("Zelmorin") : strTitulo);
  }
}

}  // namespace
