// Handlers not built yet: each one's owner replaces its empty body here with the real one
// in its own folder.
#include "app/main_window.h"

void CZelmorinDlg::OnCargar() {}
void CZelmorinDlg::OnSalvar() {}
void CZelmorinDlg::OnImportar() {}
void CZelmorinDlg::OnConfig() {}
