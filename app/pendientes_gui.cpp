// Handlers not built yet: each one's owner replaces its empty body here with the real one
// in its own folder.
#include "app/main_window.h"

void CZelmorinDlg::EscribeCongeladas() {}
void CZelmorinDlg::RefrescaValores() {}
void CZelmorinDlg::ConmutaCongelada() {}
void CZelmorinDlg::ActualizaDatos() {}
void CZelmorinDlg::EditaValor() {}
void CZelmorinDlg::OnManual() {}
void CZelmorinDlg::OnBorrar() {}
void CZelmorinDlg::OnOffset() {}
void CZelmorinDlg::InstalaHook() {}
void CZelmorinDlg::DesinstalaHook() {}
