/*
 * Copies the settings read from the profile into the fields the main window works with.
 */
#include "app/main_window.h"
#include "files/configuracion.h"

void CZelmorinDlg::CargaConfiguracion() {
  const Configuracion configuracion = LeeConfiguracion();
  m_nTiempo = configuracion.nTiempo;
  m_nMaxDirecciones = configuracion.nMaxDirecciones;
  m_nModoBusqueda = configuracion.nModoBusqueda;
}
