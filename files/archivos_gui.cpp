// The files and settings handlers of the main window: the settings read at start-up and
// their dialog, save, load and text import of the valid-address table.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <unordered_set>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "files/configuracion.h"
#include "files/configuracion_dlg.h"
#include "files/filtro_dialogo.h"
#include "files/importa_texto.h"
#include "model/archivo_zm.h"

namespace {

// The folder of the last file chosen, where the next dialog opens.
QString g_strCarpeta;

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

QString MotivoDano(ErrorZm eError) {
  switch (eError) {
    case ErrorZm::Truncado:
      return Cadena(171);
    case ErrorZm::Etiqueta:
      return Cadena(172);
    case ErrorZm::Clase:
      return Cadena(173);
    case ErrorZm::Esquema:
      return Cadena(174);
    case ErrorZm::Extension:
      return Cadena(300);
    default:
      return Cadena(175);
  }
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
  m_strMensaje = Cadena(112);
  const QString strRuta = PideArchivo(this, false, m_strMensaje, {});
  if (strRuta.isEmpty()) return;
  const Respuesta respuesta = PreguntaReemplazar(this);
  if (respuesta == Respuesta::Cancelar) return;

  // The file is read before anything is deleted, so a file that cannot be opened costs
  // the table nothing.
  CDirecciones leidas;
  ResultadoLectura resultado;
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    resultado = CArchivoZm::CargaFichero(strRuta.toStdString(), leidas);
    QApplication::restoreOverrideCursor();
  }
  if (resultado.m_eError == ErrorZm::Apertura) {
    MuestraMensaje(this, ErrorApertura(strRuta));
    return;
  }
  // A file that gives no record at all (damaged from the start, or of another kind)
  // replaces nothing.
  const bool bNada = !resultado.Correcto() && resultado.m_nRegistros == 0;
  if (respuesta == Respuesta::Reemplazar && !bNada) m_Validas.BorraTodas();
  leidas.TraspasaA(m_Validas);
  ActualizaValidas();
  if (!resultado.Correcto()) {
    m_strMensaje = Cadena(170).arg(strRuta, MotivoDano(resultado.m_eError),
                                   QString::number(resultado.m_nRegistros));
    MuestraMensaje(this, m_strMensaje, Cadena(108));
  }
}

void CZelmorinDlg::OnSalvar() {
  m_strMensaje = Cadena(112);
  m_strTitulo = Cadena(116);
  const QString strRuta = PideArchivo(this, true, m_strMensaje, m_strTitulo);
  if (strRuta.isEmpty()) return;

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

  std::string strDatos;
  const ErrorTexto eError = LeeArchivoTexto(strRuta.toStdString(), strDatos);
  if (eError != ErrorTexto::Ninguno) {
    MuestraMensaje(
        this, eError == ErrorTexto::Apertura ? ErrorApertura(strRuta) : Cadena(180).arg(strRuta));
    return;
  }
  const ResultadoImportacion importacion = AnalizaTextoImportado(strDatos);

  // Text that gives no line at all replaces nothing; an empty file empties the table.
  const bool bNada = importacion.m_Lineas.empty() && importacion.m_nOmitidas > 0;
  if (respuesta == Respuesta::Reemplazar && !bNada) {
    m_Validas.BorraTodas();
    ActualizaValidas();
  }
  std::unordered_set<DWORD> presentes;
  for (const CDireccion* pDireccion : m_Validas) presentes.insert(pDireccion->GetDireccion());
  const std::string strDuplicada = CargaCadena(114);
  for (const LineaImportada& linea : importacion.m_Lineas) {
    if (!presentes.insert(linea.dwDireccion).second) {
      m_strMensaje = QString::fromStdString(strDuplicada);
      m_strTitulo = Cadena(107);
      MuestraMensaje(this,
                     QString::fromStdString(
                         FormateaDuplicada(strDuplicada, linea.strDescripcion, linea.dwDireccion)),
                     m_strTitulo);
      continue;
    }
    m_Validas.AddTail(new CDireccion(linea.dwDireccion, linea.cTipo, linea.strDescripcion, FALSE));
  }
  ActualizaValidas();

  QStringList avisos;
  if (importacion.m_nOmitidas > 0) {
    avisos << Cadena(178).arg(QString::number(importacion.m_nOmitidas), strRuta,
                              QString::number(importacion.m_nPrimeraOmitida),
                              QString::fromStdString(importacion.m_strPrimeraOmitida));
  }
  if (importacion.m_nCortadas > 0) avisos << Cadena(179).arg(importacion.m_nCortadas);
  if (!avisos.isEmpty()) MuestraMensaje(this, avisos.join(QLatin1Char('\n')), Cadena(107));
}
