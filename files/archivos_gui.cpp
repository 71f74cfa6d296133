// The files and settings handlers of the main window: the settings read at start-up and
// their dialog, save, load and text import of the valid-address table.
#include "files/archivos_gui.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "files/configuracion.h"
#include "files/configuracion_dlg.h"
#include "files/filtro_dialogo.h"
#include "files/importa_texto.h"
#include "files/tabla_ct.h"
#include "model/archivo_zm.h"
#include "model/forma_direccion.h"
#include "model/texto_bytes.h"
#include "process/objetivo.h"
#include "table/entrada_direccion.h"
#include "table/tabla.h"
#include "table/tabla_gui.h"

namespace {

// The folder of the last file chosen, where the next dialog opens.
QString g_strCarpeta;

// The extension a filter of the dialog ("Tables (*.CT)") gives a saved name typed without
// one; empty for a filter of every file.
QString SufijoDeFiltro(const QString& strFiltro) {
  const qsizetype nInicio = strFiltro.lastIndexOf(QStringLiteral("(*."));
  if (nInicio < 0) return {};
  QString strSufijo = strFiltro.mid(nInicio + 3);
  const qsizetype nFin = strSufijo.indexOf(QRegularExpression(QStringLiteral("[ )]")));
  return nFin < 0 ? QString() : strSufijo.left(nFin);
}

// The file dialog of the three commands, Qt's own so that it looks and answers the same
// everywhere. Empty when it was not closed with OK.
QString PideArchivo(QWidget* pPadre, bool bGuardar, const QString& strFiltro,
                    const QString& strExtension, bool bTodos = false) {
  QFileDialog dlg(pPadre);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  if (!g_strCarpeta.isEmpty() && QFileInfo(g_strCarpeta).isDir()) dlg.setDirectory(g_strCarpeta);
  QStringList filtros =
      QString::fromStdString(FiltroDialogo(strFiltro.toStdString())).split(QStringLiteral(";;"));
  if (bTodos) {
    // Text files are no .zm files: every file is shown first, the .zm filter stays at hand.
    filtros << QString::fromStdString(FiltroDialogo(Cadena(184).toStdString()));
    dlg.setNameFilters(filtros);
    dlg.selectNameFilter(filtros.last());
  } else {
    dlg.setNameFilters(filtros);
  }
  if (bGuardar) {
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(strExtension);
    // A name typed without an extension takes the one of the filter chosen.
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg,
                     [&dlg, strExtension](const QString& strFiltro) {
                       const QString strSufijo = SufijoDeFiltro(strFiltro);
                       dlg.setDefaultSuffix(strSufijo.isEmpty() ? strExtension : strSufijo);
                     });
  } else {
    // A typed name need not exist: a missing file is reported when it is opened.
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::AnyFile);
  }
  if (dlg.exec() != QDialog::Accepted) return {};
  const QStringList archivos = dlg.selectedFiles();
  if (archivos.isEmpty()) return {};
  if (const QFileInfo carpeta(QFileInfo(archivos.first()).absolutePath()); carpeta.isDir())
    g_strCarpeta = carpeta.absoluteFilePath();
  return archivos.first();
}

enum class Respuesta { Reemplazar, Anadir, Cancelar };

// Question 113 when the table has rows; an empty table simply takes the file's records.
Respuesta PreguntaReemplazar(CZelmorinDlg* pDlg) {
  if (pDlg->m_Validas.IsEmpty()) return Respuesta::Anadir;
  pDlg->m_strMensaje = Cadena(113);
  pDlg->m_strTitulo = Cadena(107);
  QMessageBox caja(QMessageBox::Information, pDlg->m_strTitulo, pDlg->m_strMensaje,
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, pDlg);
  caja.setDefaultButton(QMessageBox::Yes);
  caja.setEscapeButton(QMessageBox::Cancel);
  switch (caja.exec()) {
    case QMessageBox::Yes:
      return Respuesta::Reemplazar;
    case QMessageBox::No:
      return Respuesta::Anadir;
    default:
      return Respuesta::Cancelar;
  }
}

QString ErrorApertura(const QString& strRuta) {
  QString strMensaje = Cadena(115);
  return strMensaje.replace(QStringLiteral("%s"), strRuta);
}

QString MotivoDano(const ResultadoLectura& resultado) {
  switch (resultado.m_eError) {
    case ErrorZm::Truncado:
      return Cadena(171);
    case ErrorZm::Etiqueta:
      return Cadena(172);
    case ErrorZm::Clase:
      return Cadena(173);
    case ErrorZm::Esquema:
      return Cadena(174);
    case ErrorZm::Extension:
      return Cadena(461);
    case ErrorZm::Tipo:
      return Cadena(235).arg(
          QString::number(resultado.m_nRegistros + 1),
          QStringLiteral("%1").arg(resultado.m_cTipo, 2, 16, QLatin1Char('0')).toUpper());
    default:
      return Cadena(175);
  }
}

// What Load says beside a damage: the records it left out, one a line (the first ten),
// and the descriptions it cut.
QStringList AvisosDeCarga(const ResultadoLectura& resultado) {
  QStringList avisos;
  const auto& perdidos = resultado.m_Perdidos;
  if (!perdidos.empty()) {
    avisos << Cadena(462).arg(QString::number(perdidos.size()),
                              QString::number(resultado.m_nCuenta));
    constexpr std::size_t kMostrados = 10;
    for (std::size_t i = 0; i < perdidos.size() && i < kMostrados; ++i) {
      const RegistroPerdido& p = perdidos[i];
      const QString strDescripcion = QString::fromStdString(p.strDescripcion).left(100);
      avisos << (p.strForma.empty()
                     ? Cadena(463).arg(QString::number(p.nRegistro), strDescripcion)
                     : Cadena(464).arg(
                           QString::number(p.nRegistro), strDescripcion,
                           QString::fromUtf8(p.strForma.data(),
                                             static_cast<qsizetype>(p.strForma.size()))));
    }
    if (perdidos.size() > kMostrados)
      avisos << Cadena(468).arg(QString::number(perdidos.size() - kMostrados));
  }
  if (resultado.m_nCortadas > 0)
    avisos << Cadena(465).arg(QString::number(resultado.m_nCortadas),
                              QString::number(kMaxDescripcionZm));
  return avisos;
}

// The records read from a file go into the table, behind the records kept or in place of
// them, and the table is rebuilt. When memory runs out on the way, the list and the table
// are as they were (nuevas gets its records back) and false is returned.
bool PasaALaTabla(CZelmorinDlg* pDlg, CDirecciones& nuevas, bool bReemplazar) {
  CDirecciones viejas;  // the replaced records live until the table no longer shows them
  const int nGuardadas = bReemplazar ? 0 : pDlg->m_Validas.GetCount();
  if (bReemplazar) pDlg->m_Validas.TraspasaA(viejas);
  nuevas.TraspasaA(pDlg->m_Validas);
  if (RehaceTabla(pDlg)) return true;
  pDlg->m_Validas.TraspasaColaA(nGuardadas, nuevas);
  viejas.TraspasaA(pDlg->m_Validas);
  nuevas.BorraTodas();  // its memory is what the old table needs back
  RehaceTabla(pDlg);
  return false;
}

void SinMemoria(CZelmorinDlg* pDlg, const QString& strRuta) {
  pDlg->m_strMensaje = Cadena(231).arg(strRuta);
  MuestraMensaje(pDlg, pDlg->m_strMensaje, Cadena(108));
}

void Demasiadas(CZelmorinDlg* pDlg, const QString& strRuta) {
  pDlg->m_strMensaje = Cadena(233).arg(strRuta, QString::number(kMaxFilas));
  MuestraMensaje(pDlg, pDlg->m_strMensaje, Cadena(108));
}

// The message that refuses a .CT table (but for memory and the row limit, which say so as
// a .zm file does).
QString MotivoRechazoCt(const ResultadoCt& resultado, const QString& strRuta) {
  switch (resultado.m_eError) {
    case ErrorCt::Apertura:
      return ErrorApertura(strRuta);
    case ErrorCt::Lectura:
      return Cadena(180).arg(strRuta);
    case ErrorCt::Grande:
      return Cadena(621).arg(strRuta, QString::number(kMaxBytesCt >> 20));
    case ErrorCt::Danada:
      return Cadena(623).arg(strRuta, QString::number(resultado.m_nLinea));
    default:
      return Cadena(622).arg(strRuta);
  }
}

// The message after a .CT table was taken: the rows added, then the entries skipped by
// motive, each with the first few of their descriptions.
QString InformeCt(const ResultadoCt& resultado, const QString& strRuta) {
  QStringList lineas{Cadena(625).arg(QString::number(resultado.m_nFilas), strRuta)};
  if (resultado.m_Omitidas.empty()) return lineas.first();
  lineas << Cadena(626).arg(QString::number(resultado.m_Omitidas.size()));
  const std::pair<MotivoOmitidaCt, QString> motivos[] = {
      {MotivoOmitidaCt::Script, Cadena(627)},
      {MotivoOmitidaCt::Tipo, Cadena(628)},
      {MotivoOmitidaCt::Simbolo, Cadena(629)},
      {MotivoOmitidaCt::Profundidad,
       Cadena(630).arg(QStringLiteral("%1"), QString::number(kMaxSaltos))},
      {MotivoOmitidaCt::Direccion, Cadena(631)},
  };
  constexpr int kMostradas = 3;
  for (const auto& [eMotivo, strMotivo] : motivos) {
    int nCuenta = 0;
    QStringList nombres;
    for (const OmitidaCt& omitida : resultado.m_Omitidas) {
      if (omitida.eMotivo != eMotivo) continue;
      ++nCuenta;
      if (nombres.size() < kMostradas && !omitida.strDescripcion.empty())
        nombres << QLatin1Char('"') + QString::fromStdString(omitida.strDescripcion).left(100) +
                       QLatin1Char('"');
    }
    if (nCuenta == 0) continue;
    QString strLinea = QStringLiteral("- ") + strMotivo.arg(QString::number(nCuenta));
    if (!nombres.isEmpty()) {
      strLinea += QStringLiteral(": ") + nombres.join(QStringLiteral(", "));
      if (nCuenta > nombres.size())
        strLinea += QLatin1Char(' ') + Cadena(468).arg(QString::number(nCuenta - nombres.size()));
    }
    lineas << strLinea;
  }
  return lineas.join(QLatin1Char('\n'));
}

}  // namespace

void CZelmorinDlg::CargaConfiguracion() {
  const Configuracion configuracion = LeeConfiguracion();
  m_nTiempo = configuracion.nTiempo;
  m_nMaxDirecciones = configuracion.nMaxDirecciones;
  m_nModoBusqueda = configuracion.nModoBusqueda;
}

void CZelmorinDlg::OnConfig() {
  CConfiguracionDlg dlg(this);
  dlg.m_nMaxDirecciones = m_nMaxDirecciones;
  dlg.m_nTiempo = m_nTiempo;
  dlg.m_nModoBusqueda = m_nModoBusqueda;
  if (dlg.DoModal() != QDialog::Accepted) return;
  m_nMaxDirecciones = dlg.m_nMaxDirecciones;
  m_nTiempo = dlg.m_nTiempo;
  m_nModoBusqueda = dlg.m_nModoBusqueda;
  IniciaTemporizador(103, m_nTiempo);
}

void CZelmorinDlg::OnCargar() {
  m_strMensaje = Cadena(620);
  const QString strRuta = PideArchivo(this, false, m_strMensaje, {});
  if (strRuta.isEmpty()) return;
  const Respuesta respuesta = PreguntaReemplazar(this);
  if (respuesta == Respuesta::Cancelar) return;
  if (EsTablaCt(strRuta.toStdString())) {
    CargaArchivoCt(this, strRuta, respuesta == Respuesta::Reemplazar);
  } else {
    CargaArchivoZm(this, strRuta, respuesta == Respuesta::Reemplazar);
  }
}

void CargaArchivoCt(CZelmorinDlg* pDlg, const QString& strRuta, bool bReemplazar) {
  // As a .zm: the whole table is read before anything is deleted.
  CDirecciones leidas;
  const int nGuardadas = bReemplazar ? 0 : pDlg->m_Validas.GetCount();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const ResultadoCt resultado = CargaTablaCt(strRuta.toStdString(), leidas,
                                             static_cast<std::uint32_t>(kMaxFilas - nGuardadas));
  QApplication::restoreOverrideCursor();
  switch (resultado.m_eError) {
    case ErrorCt::Ninguno:
      break;
    case ErrorCt::Memoria:
      leidas.BorraTodas();
      SinMemoria(pDlg, strRuta);
      return;
    case ErrorCt::Demasiadas:
      leidas.BorraTodas();
      Demasiadas(pDlg, strRuta);
      return;
    default:
      leidas.BorraTodas();
      pDlg->m_strMensaje = MotivoRechazoCt(resultado, strRuta);
      MuestraMensaje(pDlg, pDlg->m_strMensaje, Cadena(108));
      return;
  }
  // A table whose every entry was skipped replaces nothing, as an import of such lines.
  const bool bNada = resultado.m_nFilas == 0 && !resultado.m_Omitidas.empty();
  if (!PasaALaTabla(pDlg, leidas, bReemplazar && !bNada)) {
    leidas.BorraTodas();
    SinMemoria(pDlg, strRuta);
    return;
  }
  pDlg->m_strMensaje = InformeCt(resultado, strRuta);
  pDlg->m_strTitulo = resultado.m_Omitidas.empty() ? Cadena(624) : Cadena(107);
  MuestraMensaje(pDlg, pDlg->m_strMensaje, pDlg->m_strTitulo);
}

void CargaArchivoZm(CZelmorinDlg* pDlg, const QString& strRuta, bool bReemplazar) {
  // The file is read before anything is deleted, so a file that cannot be opened or read
  // costs the table nothing.
  CDirecciones leidas;
  const int nGuardadas = bReemplazar ? 0 : pDlg->m_Validas.GetCount();
  ResultadoLectura resultado;
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    resultado = CArchivoZm::CargaFichero(strRuta.toStdString(), leidas,
                                         static_cast<std::uint32_t>(kMaxFilas - nGuardadas));
    QApplication::restoreOverrideCursor();
  }
  switch (resultado.m_eError) {
    case ErrorZm::Apertura:
      MuestraMensaje(pDlg, ErrorApertura(strRuta));
      return;
    case ErrorZm::Memoria:
      leidas.BorraTodas();
      SinMemoria(pDlg, strRuta);
      return;
    case ErrorZm::Demasiados:
      Demasiadas(pDlg, strRuta);
      return;
    default:
      break;
  }
  // A file that gives no record at all (damaged from the start, or of another kind)
  // replaces nothing.
  const bool bNada = !resultado.Correcto() && resultado.m_nRegistros == 0;
  if (!PasaALaTabla(pDlg, leidas, bReemplazar && !bNada)) {
    leidas.BorraTodas();
    SinMemoria(pDlg, strRuta);
    return;
  }
  QStringList avisos = AvisosDeCarga(resultado);
  if (!resultado.Correcto()) {
    avisos.prepend(
        Cadena(170).arg(strRuta, MotivoDano(resultado), QString::number(resultado.m_nRegistros)));
  }
  if (!avisos.isEmpty()) {
    pDlg->m_strMensaje = avisos.join(QLatin1Char('\n'));
    MuestraMensaje(pDlg, pDlg->m_strMensaje, Cadena(108));
  }
}

void CZelmorinDlg::OnSalvar() {
  m_strMensaje = Cadena(620);
  m_strTitulo = Cadena(116);
  const QString strRuta = PideArchivo(this, true, m_strMensaje, m_strTitulo);
  if (strRuta.isEmpty()) return;
  if (EsTablaCt(strRuta.toStdString())) {
    GuardaArchivoCt(this, strRuta);
    return;
  }

  // A row the file could not give back refuses the whole Save, before anything is written.
  int nFila = 0;
  if (const CDireccion* pFila = CArchivoZm::PrimeraQueNoCabe(m_Validas, nFila)) {
    m_strMensaje =
        Cadena(466).arg(QString::number(nFila + 1), QString::fromStdString(pFila->GetDescripcion()),
                        QString::fromStdString(TextoDeFila(*pFila)), strRuta);
    MuestraMensaje(this, m_strMensaje, Cadena(108));
    return;
  }
  std::string strError;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const ErrorZm eError = CArchivoZm::GuardaFichero(strRuta.toStdString(), m_Validas, strError);
  QApplication::restoreOverrideCursor();
  if (eError == ErrorZm::Ninguno) return;
  if (eError == ErrorZm::Apertura) {
    m_strMensaje = ErrorApertura(strRuta) + QLatin1Char('\n') + Cadena(176);
  } else {
    m_strMensaje = Cadena(177).arg(strRuta);
  }
  MuestraMensaje(this, m_strMensaje, Cadena(108));
}

void CZelmorinDlg::OnImportar() {
  m_strMensaje = Cadena(112);
  const QString strRuta = PideArchivo(this, false, m_strMensaje, {}, true);
  if (strRuta.isEmpty()) return;
  const Respuesta respuesta = PreguntaReemplazar(this);
  if (respuesta == Respuesta::Cancelar) return;
  ImportaArchivoTexto(this, strRuta, respuesta == Respuesta::Reemplazar);
}

namespace {

// The lines of an import as records, without the addresses the table keeps or an earlier
// line gave; those lines are counted in avisos.
void CreaRegistros(CZelmorinDlg* pDlg, ResultadoImportacion& importacion, bool bReemplazar,
                   CDirecciones& nuevas, QStringList& avisos) {
  // What the table holds: the addresses of absolute and resolved rows, the forms of the
  // others; a line names one of them again when its address or its form is there.
  std::unordered_set<QWORD> presentes;
  std::unordered_set<std::string> formas;
  presentes.reserve(importacion.m_Lineas.size() +
                    (bReemplazar ? 0 : static_cast<std::size_t>(pDlg->m_Validas.GetCount())));
  if (!bReemplazar) {
    for (const CDireccion* pDireccion : pDlg->m_Validas) {
      if (pDireccion->GetResuelta()) presentes.insert(pDireccion->GetDireccion());
      if (const FormaDireccion* pForma = pDireccion->GetForma())
        formas.insert(TextoDeForma(*pForma));
    }
  }
  int nDuplicadas = 0;
  const LineaImportada* pPrimera = nullptr;
  for (LineaImportada& linea : importacion.m_Lineas) {
    const bool bAbsoluta = linea.forma.EsAbsoluta();
    const bool bNueva = bAbsoluta ? presentes.insert(linea.forma.qwBase).second
                                  : formas.insert(TextoDeForma(linea.forma)).second;
    if (!bNueva) {
      if (nDuplicadas++ == 0) pPrimera = &linea;
      continue;
    }
    auto* pDireccion = new CDireccion(bAbsoluta ? linea.forma.qwBase : 0, linea.cTipo,
                                      std::move(linea.strDescripcion), FALSE);
    if (EsTipoLargo(linea.cTipo)) pDireccion->SetLargo(linea.nLargo);
    if (!bAbsoluta) pDireccion->SetForma(linea.forma);
    nuevas.AddTail(pDireccion);
  }
  if (nDuplicadas == 1) {
    avisos << QString::fromStdString(
        FormateaDuplicada(CargaCadena(114), pPrimera->strDescripcion, pPrimera->forma));
  } else if (nDuplicadas > 1) {
    avisos << Cadena(234).arg(QString::number(nDuplicadas), QString::number(pPrimera->nLinea),
                              QString::fromStdString(pPrimera->strDescripcion),
                              QString::fromStdString(TextoDeForma(pPrimera->forma)));
  }
}

}  // namespace

void ImportaArchivoTexto(CZelmorinDlg* pDlg, const QString& strRuta, bool bReemplazar) {
  QStringList avisos;
  try {
    ResultadoImportacion importacion;
    {
      std::string strDatos;
      switch (LeeArchivoTexto(strRuta.toStdString(), strDatos)) {
        case ErrorTexto::Ninguno:
          break;
        case ErrorTexto::Apertura:
          MuestraMensaje(pDlg, ErrorApertura(strRuta));
          return;
        case ErrorTexto::Lectura:
          MuestraMensaje(pDlg, Cadena(180).arg(strRuta));
          return;
        case ErrorTexto::Grande:
          MuestraMensaje(pDlg,
                         Cadena(232).arg(strRuta, QString::number(kMaxBytesImportacion >> 20)),
                         Cadena(108));
          return;
      }
      importacion = AnalizaTextoImportado(strDatos, static_cast<std::size_t>(kMaxFilas));
    }
    if (importacion.m_bUtf16) {
      MuestraMensaje(pDlg, Cadena(467).arg(strRuta), Cadena(108));
      return;
    }
    if (importacion.m_bExcede) {
      Demasiadas(pDlg, strRuta);
      return;
    }
    // Text that gives no line at all replaces nothing; an empty file empties the table.
    const bool bNada = importacion.m_Lineas.empty() && importacion.m_nOmitidas > 0;
    bReemplazar = bReemplazar && !bNada;
    CDirecciones nuevas;
    CreaRegistros(pDlg, importacion, bReemplazar, nuevas, avisos);
    if (nuevas.GetCount() > kMaxFilas - (bReemplazar ? 0 : pDlg->m_Validas.GetCount())) {
      Demasiadas(pDlg, strRuta);
      return;
    }
    if (importacion.m_nOmitidas > 0) {
      avisos << Cadena(178).arg(QString::number(importacion.m_nOmitidas), strRuta,
                                QString::number(importacion.m_nPrimeraOmitida),
                                QString::fromStdString(importacion.m_strPrimeraOmitida));
    }
    if (importacion.m_nCortadas > 0) avisos << Cadena(179).arg(importacion.m_nCortadas);
    importacion = {};
    if (!PasaALaTabla(pDlg, nuevas, bReemplazar)) {
      nuevas.BorraTodas();
      SinMemoria(pDlg, strRuta);
      return;
    }
  } catch (const std::bad_alloc&) {
    // Whatever was made is gone with the stack; the list and the table were not touched.
    SinMemoria(pDlg, strRuta);
    return;
  }
  if (!avisos.isEmpty()) {
    pDlg->m_strTitulo = Cadena(107);
    MuestraMensaje(pDlg, avisos.join(QLatin1Char('\n')), pDlg->m_strTitulo);
  }
}

void GuardaArchivoCt(CZelmorinDlg* pDlg, const QString& strRuta) {
  // A row the format cannot hold refuses the whole Save, before anything is written.
  int nFila = 0;
  if (const CDireccion* pFila = PrimeraQueNoCabeCt(pDlg->m_Validas, nFila)) {
    pDlg->m_strMensaje =
        Cadena(632).arg(QString::number(nFila + 1), QString::fromStdString(pFila->GetDescripcion()),
                        QString::fromStdString(TextoDeFila(*pFila)), strRuta);
    MuestraMensaje(pDlg, pDlg->m_strMensaje, Cadena(108));
    return;
  }
  std::string strError;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const ErrorCt eError = GuardaTablaCt(strRuta.toStdString(), pDlg->m_Validas, strError);
  QApplication::restoreOverrideCursor();
  if (eError == ErrorCt::Ninguno) return;
  if (eError == ErrorCt::Apertura) {
    pDlg->m_strMensaje = ErrorApertura(strRuta) + QLatin1Char('\n') + Cadena(176);
  } else {
    pDlg->m_strMensaje = Cadena(177).arg(strRuta);
  }
  MuestraMensaje(pDlg, pDlg->m_strMensaje, Cadena(108));
}
