#pragma once

#include <QString>

class CZelmorinDlg;

// The work of Load and of the text import once the file is chosen and the question is
// answered (bReemplazar: Yes). Each reads the whole file before the table changes; a file
// that cannot be opened, one that is too large for the limits, or memory that runs out
// leaves the list and the table as they were, with a message.
void CargaArchivoZm(CZelmorinDlg* pDlg, const QString& strRuta, bool bReemplazar);
void ImportaArchivoTexto(CZelmorinDlg* pDlg, const QString& strRuta, bool bReemplazar);
// The same for a .CT table of another tool, which is refused whole on any error; one message
// then counts the rows added and the entries skipped, by motive.
void CargaArchivoCt(CZelmorinDlg* pDlg, const QString& strRuta, bool bReemplazar);

// Save to a .CT table: a row the format cannot hold refuses it, named, before anything is
// written.
void GuardaArchivoCt(CZelmorinDlg* pDlg, const QString& strRuta);
