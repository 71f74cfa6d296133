// The memory view's window and its entry points from the main window: the command 1071
// (and the window's context menu), the found list's and the table's context menus.
#include "viewer/visor_gui.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "model/texto.h"
#include "model/valor.h"
#include "process/objetivo.h"
#include "process/services.h"
#include "table/entrada_direccion.h"

namespace {

QString TextoDir(QWORD q) { return QString::fromStdString(TextoDireccion(q)); }

// QString::replace changes each "%s", so a string without one comes back as it was.
QString CadenaCon(int nId, const QString& strArgumento) {
  QString str = Cadena(nId);
  str.replace(QStringLiteral("%s"), strArgumento);
  return str;
}

// Each read or write opens the target for itself and drops the object at the end of its scope, so
// nothing stays open between ticks. Process 0 means none is chosen and gives null, which the
// callers test before they dereference.
std::unique_ptr<CProceso> Abre(DWORD dwProceso) {
  if (dwProceso == 0) return nullptr;
  return Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, dwProceso);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CIrADlg

CIrADlg::CIrADlg(QWidget* pPadre, DWORD dwProceso, Vista eVista, const std::vector<Modulo>& modulos)
    : QDialog(pPadre), m_dwProceso(dwProceso), m_eVista(eVista), m_Modulos(modulos) {
  // The module list is held by reference: the vector passed in must outlive the dialog.
  setWindowTitle(Cadena(603));
  auto* pCaja = new QVBoxLayout(this);
  auto* pEtiqueta = new QLabel(Cadena(604), this);
  pEtiqueta->setWordWrap(true);
  pCaja->addWidget(pEtiqueta);
  m_pTexto = new QLineEdit(this);
  m_pTexto->setObjectName(QStringLiteral("direccion"));
  pCaja->addWidget(m_pTexto);
  auto* pBotones = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // QDialog::accept is virtual, so this connection runs the override below and Ok cannot close the
  // dialog before the text has been read.
  connect(pBotones, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(pBotones, &QDialogButtonBox::rejected, this, &QDialog::reject);
  pCaja->addWidget(pBotones);
}

// On success the form and its address stay in m_Forma and m_qwDireccion, which the caller reads
// once exec returns Accepted.
void CIrADlg::accept() {
  const QString strTexto = m_pTexto->text().trimmed();
  const auto proceso = Abre(m_dwProceso);
  const int nError = LeeDestino(strTexto.toStdString(), m_eVista, proceso.get(), m_Modulos, m_Forma,
                                m_qwDireccion);
  // The error number is also the id of the string to show, with the typed text in place of its
  // "%s". Returning without QDialog::accept is what keeps the dialog open for another try.
  if (nError != 0) {
    MuestraMensaje(this, CadenaCon(nError, strTexto));
    m_pTexto->setFocus();
    return;
  }
  QDialog::accept();
}

// ---------------------------------------------------------------------------------------
// CVisorDlg

CVisorDlg::CVisorDlg(CZelmorinDlg* pVentana, DWORD dwProceso, QWORD qwDireccion,
                     const FormaDireccion* pForma)
    : QWidget(pVentana, Qt::Window),
      m_pVentana(pVentana),
      m_dwProceso(dwProceso),
      m_eVista(VistaDelObjetivo(dwProceso)),
      m_Visor(TopeDeVista(m_eVista) + 1) {
  // Closing the window destroys it, so a pointer to it must not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("visor"));
  // The modules are read before the hex view is built: its constructor sizes the module column
  // from their names.
  ModulosDelObjetivo(m_dwProceso, m_Modulos);
  QString strProceso = pVentana ? pVentana->m_strProceso : QString();
  setWindowTitle(CadenaCon(602, strProceso));

  auto* pCaja = new QVBoxLayout(this);
  m_pVista = new CVistaHex(m_Visor, m_Modulos, this);
  pCaja->addWidget(m_pVista, 1);
  m_pValores = new QTreeWidget(this);
  m_pValores->setObjectName(QStringLiteral("valores"));
  m_pValores->setRootIsDecorated(false);
  m_pValores->setColumnCount(3);
  m_pValores->setHeaderLabels({Cadena(607), Cadena(608), Cadena(609)});
  // The list, the combo and the button refuse the focus, so that typed digits and arrows keep
  // going to the hex view.
  m_pValores->setFocusPolicy(Qt::NoFocus);
  // One row a type, in the order of g_aTextosTipo: Muestra finds a type's row by IndiceDeTipo, so
  // the two orders must agree.
  for (const char* pszTipo : g_aTextosTipo)
    m_pValores->addTopLevelItem(new QTreeWidgetItem({QString::fromLatin1(pszTipo)}));
  m_pValores->header()->resizeSection(0, 110);
  m_pValores->header()->resizeSection(1, 190);
  // Measured from row 0, so the rows must have been added by now. The height is the header plus
  // one row more than there are types.
  m_pValores->setFixedHeight(m_pValores->sizeHintForRow(0) * (kNumTipos + 1) +
                             m_pValores->header()->sizeHint().height());
  pCaja->addWidget(m_pValores);
  auto* pFila = new QHBoxLayout;
  m_pEstado = new QLabel(this);
  m_pEstado->setObjectName(QStringLiteral("estado"));
  pFila->addWidget(m_pEstado, 1);
  m_pTipo = new QComboBox(this);
  m_pTipo->setObjectName(QStringLiteral("tipo"));
  for (const char* pszTipo : g_aTextosTipo) m_pTipo->addItem(QString::fromLatin1(pszTipo));
  m_pTipo->setCurrentIndex(IndiceDeTipo('4'));
  m_pTipo->setFocusPolicy(Qt::NoFocus);
  pFila->addWidget(m_pTipo);
  auto* pAnadir = new QPushButton(QStringLiteral(">"), this);
  pAnadir->setObjectName(QStringLiteral("anadir"));
  pAnadir->setToolTip(Cadena(606));
  pAnadir->setFocusPolicy(Qt::NoFocus);
  pFila->addWidget(pAnadir);
  pCaja->addLayout(pFila);

  connect(pAnadir, &QPushButton::clicked, this,
          [this] { AnadeATabla(TipoDeIndice(m_pTipo->currentIndex())); });
  connect(m_pVista, &CVistaHex::PideIrA, this, &CVisorDlg::PideDireccion);
  // True means that other lines are shown and their bytes must be read; false means that only the
  // cursor or the selection moved, and the bytes already held are enough. Either way a move clears
  // the notice of a failed write.
  connect(m_pVista, &CVistaHex::Movido, this, [this](bool bLineas) {
    m_strAviso.clear();
    if (bLineas)
      Refresca(false);
    else
      Muestra();
  });
  // The address is taken before the write because a digit that is written can move the cursor, and
  // a notice must name the byte typed over. A target that cannot be opened counts as a refused
  // write.
  connect(m_pVista, &CVistaHex::DigitoTecleado, this, [this](int nDigito) {
    const QWORD q = m_Visor.GetCursor();
    const auto proceso = Abre(m_dwProceso);
    Escrito(proceso ? m_Visor.TecleaHex(*proceso, nDigito) : ResultadoEscritura::Fallida, q);
  });
  // The text goes in as UTF-8, so one character may cover several bytes: "ñ" writes C3 B1 over two
  // addresses.
  connect(m_pVista, &CVistaHex::TextoTecleado, this, [this](const QString& strTexto) {
    const QWORD q = m_Visor.GetCursor();
    const auto proceso = Abre(m_dwProceso);
    Escrito(proceso ? m_Visor.TecleaTexto(*proceso, strTexto.toUtf8().toStdString())
                    : ResultadoEscritura::Fallida,
            q);
  });
  // Only these clock ticks let the change marks fade; the refreshes made for a move pass false.
  connect(&m_Reloj, &QTimer::timeout, this, [this] { Refresca(); });

  // IrA places the cursor. The Sigue after it only records where the form stands now, as the start
  // for later moves.
  m_Visor.IrA(qwDireccion);
  if (pForma != nullptr && !pForma->EsAbsoluta()) Sigue(pForma, qwDireccion);
  // Never under 10 ms: a table interval of 3 gives 10 here. Without a main window it is 250.
  m_Reloj.start(std::max(10, pVentana ? pVentana->m_nTiempo : 250));
  resize(m_pVista->sizeHint().width() + 24, 520);
  Refresca(false);
}

// Replaces whatever was followed; a null or absolute form leaves nothing followed. qwDireccion
// must be where pForma has just resolved, since later moves are measured from it. pForma must not
// point into m_Fila, which is emptied before the form is read.
void CVisorDlg::Sigue(const FormaDireccion* pForma, QWORD qwDireccion) {
  m_Visor.DejaDeSeguir();
  m_Fila.reset();
  if (pForma == nullptr || pForma->EsAbsoluta()) return;
  m_Fila.emplace(qwDireccion, '4', std::string(), FALSE);
  m_Fila->SetForma(*pForma);
  m_Fila->SetResuelta(qwDireccion);
  m_qwSeguida = qwDireccion;
  m_bSeguidaResuelta = true;
  m_Visor.Sigue(qwDireccion);
}

void CVisorDlg::Refresca(bool bEnvejece) {
  // The interval follows the table's, changed or not since the view opened.
  if (m_pVentana && m_Reloj.interval() != std::max(10, m_pVentana->m_nTiempo))
    m_Reloj.setInterval(std::max(10, m_pVentana->m_nTiempo));
  const auto proceso = Abre(m_dwProceso);
  // Only a chain is resolved again at each refresh; a module-relative form keeps the address it
  // was given.
  if (proceso && m_Fila && m_Fila->GetForma()->EsCadena()) {
    std::vector<EstadoForma> estados;
    m_Resolutor.Resuelve(*proceso, m_dwProceso, {&*m_Fila}, estados);
    // When the chain does not resolve, m_qwSeguida and the lines shown stay where they were, and
    // the status says so through m_bSeguidaResuelta.
    m_bSeguidaResuelta = m_Fila->GetResuelta();
    if (m_bSeguidaResuelta) {
      m_qwSeguida = m_Fila->GetDireccion();
      m_Visor.Sigue(m_qwSeguida);
    }
  }
  // This comes after Sigue has moved the lines, so the bytes read are those of the new place.
  // Without a process the null pointer makes every byte unreadable.
  m_Visor.Refresca(proceso.get(), bEnvejece);
  m_pVista->Sincroniza();
  Muestra();
}

// Works from the bytes already held and reads nothing from the target, so it can run at each
// cursor move.
void CVisorDlg::Muestra() {
  const std::vector<ValorEnCursor> valores = m_Visor.ValoresEnCursor();
  for (const ValorEnCursor& v : valores) {
    QTreeWidgetItem* pFila = m_pValores->topLevelItem(IndiceDeTipo(v.cTipo));
    const QString strTexto = v.texto ? QString::fromStdString(*v.texto) : QString();
    const int nColumna = v.bInvertido ? 2 : 1;
    // Setting a text repaints the row, so a value that has not changed is left alone at each tick.
    // A value not known is shown as an empty cell.
    if (pFila->text(nColumna) != strTexto) pFila->setText(nColumna, strTexto);
  }
  m_pEstado->setText(Estado());
}

QString CVisorDlg::Estado() const {
  // A notice of a failed write takes the whole line until it is cleared.
  if (!m_strAviso.isEmpty()) return m_strAviso;
  QStringList partes;
  const QWORD q = m_Visor.GetCursor();
  QString strCursor = TextoDir(q);
  const std::string strModulo = TextoModuloDeLinea(q, m_Modulos);
  if (!strModulo.empty()) strCursor += QStringLiteral("  ") + QString::fromStdString(strModulo);
  partes << CadenaCon(616, strCursor);
  // Both ends are included: 0x100 to 0x10F differ by 15 and are shown as 16 bytes. A difference of
  // 0 is the cursor alone and adds no text.
  if (const QWORD n = m_Visor.GetSeleccionHasta() - m_Visor.GetSeleccionDesde(); n > 0)
    partes << CadenaCon(617, QString::number(static_cast<qulonglong>(n + 1)));
  if (m_Fila) {
    const QString strForma = QString::fromStdString(TextoDeForma(*m_Fila->GetForma()));
    partes << CadenaCon(m_bSeguidaResuelta ? 614 : 615, strForma);
  }
  return partes.join(QStringLiteral("   "));
}

// Turns the result of a write into the notice that Estado shows. A write that was made also clears
// the notice of an earlier failure.
void CVisorDlg::Escrito(ResultadoEscritura eResultado, QWORD qwDireccion) {
  switch (eResultado) {
    case ResultadoEscritura::Hecha:
      m_strAviso.clear();
      break;
    case ResultadoEscritura::SinAcceso:
      m_strAviso = CadenaCon(611, TextoDir(qwDireccion));
      break;
    case ResultadoEscritura::Fallida:
      m_strAviso = CadenaCon(612, TextoDir(qwDireccion));
      break;
  }
  // The write may have moved the cursor to another line, so the scroll bar and the drawing are
  // brought up to date too.
  m_pVista->Sincroniza();
  Muestra();
}

void CVisorDlg::PideDireccion() {
  // The vector is refilled in place, since the hex view was given this same one and takes its
  // module names from it.
  ModulosDelObjetivo(m_dwProceso, m_Modulos);
  CIrADlg dlg(this, m_dwProceso, m_eVista, m_Modulos);
  if (dlg.exec() != QDialog::Accepted) return;
  // Whatever was followed is dropped even when the new address is absolute; otherwise the next
  // tick could carry the view away from it.
  Sigue(&dlg.m_Forma, dlg.m_qwDireccion);
  m_Visor.IrA(dlg.m_qwDireccion);
  m_strAviso.clear();
  Refresca(false);
}

void CVisorDlg::AnadeATabla(char cTipo) {
  // m_pVentana is a QPointer: it turns null if the main window is destroyed first.
  CZelmorinDlg* pVentana = m_pVentana;
  if (pVentana == nullptr || TamanoDeTipo(cTipo) == 0) return;
  const QWORD q = m_Visor.GetSeleccionDesde();
  // The followed form is passed only while it resolves: otherwise m_qwSeguida is an old address,
  // and a distance measured from it would give a wrong offset.
  const FormaDireccion forma = FormaParaFila(
      q, m_Modulos, m_Fila && m_bSeguidaResuelta ? m_Fila->GetForma() : nullptr, m_qwSeguida);
  const bool bForma = !forma.EsAbsoluta();
  // A row already in the table is not added twice. With a form the search is given the form too,
  // otherwise only the address.
  if (pVentana->m_Validas.BuscaMisma(bForma ? &forma : nullptr, true, q) != nullptr) {
    MuestraMensaje(this, Cadena(111));
    return;
  }
  auto* pDireccion = new CDireccion(q, cTipo, "Descripcion", FALSE);
  if (bForma) {
    pDireccion->SetForma(forma);
    pDireccion->SetResuelta(q);
    // The module's size is set only on a row relative to a module that is in the list, not on a
    // chain.
    if (const Modulo* pModulo = BuscaModulo(m_Modulos, forma.strModulo);
        pModulo && !forma.EsCadena())
      pDireccion->SetTamanoModulo(pModulo->qwTamano);
  }
  pVentana->m_Validas.AddTail(pDireccion);
  pVentana->ActualizaValidas();
}

void CVisorDlg::contextMenuEvent(QContextMenuEvent* pEvento) {
  QMenu menu(this);
  QAction* pIr = menu.addAction(Cadena(605));
  QMenu* pTipos = menu.addMenu(Cadena(606));
  for (const char* pszTipo : g_aTextosTipo) pTipos->addAction(QString::fromLatin1(pszTipo));
  // exec returns null when the menu is closed without a choice, and then neither branch runs.
  QAction* pElegida = menu.exec(pEvento->globalPos());
  if (pElegida == pIr) {
    PideDireccion();
  } else if (pElegida != nullptr) {
    // The submenu was filled in the order of g_aTextosTipo, so an action's place in it is the
    // index of its type.
    const int nTipo = static_cast<int>(pTipos->actions().indexOf(pElegida));
    if (nTipo >= 0) AnadeATabla(TipoDeIndice(nTipo));
  }
}

CVisorDlg* AbreVisor(CZelmorinDlg* pVentana, QWORD qwDireccion, const FormaDireccion* pForma) {
  if (pVentana->m_dwProceso == 0) {
    pVentana->m_strMensaje = Cadena(613);
    MuestraMensaje(pVentana, pVentana->m_strMensaje);
    return nullptr;
  }
  auto* pVisor = new CVisorDlg(pVentana, pVentana->m_dwProceso, qwDireccion, pForma);
  pVisor->show();
  pVisor->raise();
  pVisor->activateWindow();
  // The hex view takes the focus at once, so that keys work without a click first.
  pVisor->Hex()->setFocus();
  return pVisor;
}

void AbreVisorDeFila(CZelmorinDlg* pVentana, const CDireccion& fila) {
  // A row whose form does not resolve now has no address to show.
  if (!fila.GetResuelta()) {
    pVentana->m_strMensaje = CadenaCon(610, QString::fromStdString(TextoDeForma(*fila.GetForma())));
    MuestraMensaje(pVentana, pVentana->m_strMensaje);
    return;
  }
  AbreVisor(pVentana, fila.GetDireccion(), fila.GetForma());
}

// ---------------------------------------------------------------------------------------
// The main window's command 1071

void CZelmorinDlg::OnVerMemoria() {
  if (m_dwProceso == 0) {
    AbreVisor(this, 0, nullptr);  // says to choose a process
    return;
  }
  // Declared before the dialog, which keeps a reference to it, and so destroyed after it.
  std::vector<Modulo> modulos;
  ModulosDelObjetivo(m_dwProceso, modulos);
  CIrADlg dlg(this, m_dwProceso, VistaDelObjetivo(m_dwProceso), modulos);
  if (dlg.exec() != QDialog::Accepted) return;
  AbreVisor(this, dlg.m_qwDireccion, &dlg.m_Forma);
}
