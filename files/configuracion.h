#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The application profile: Zelmorin.ini in the user's configuration folder
// ($XDG_CONFIG_HOME, usually ~/.config), a text file of [sections] and key=value lines.
// Section and key names match without regard to case; integers are stored as decimal text.
// Writing a key rewrites only that key's line and leaves every other line as it stands.
// A leading UTF-8 byte-order mark is skipped on reading and kept on writing; only a
// regular file (or one a link names) is read, anything else reads as absent.

// Full path of the profile file.
std::string RutaPerfil();

// Integer key of a section; nDefecto when the file, section or key is missing or the text
// holds no number. The text is read as "%d" reads it: leading blanks skipped, trailing
// characters ignored.
int LeePerfilEntero(const std::string& strSeccion, const std::string& strClave, int nDefecto);

// Text key of a section with surrounding blanks (and one pair of enclosing quotes) removed;
// strDefecto when missing.
std::string LeePerfilTexto(const std::string& strSeccion, const std::string& strClave,
                           const std::string& strDefecto);

// Writes an integer key as decimal text; false when the file could not be written. Only
// the value on the key's line changes; a profile that exists but cannot be read in full,
// or is not a regular file, is never written over.
bool EscribePerfilEntero(const std::string& strSeccion, const std::string& strClave, int nValor);
// The same, with an English message for the user when it fails.
bool EscribePerfilEntero(const std::string& strSeccion, const std::string& strClave, int nValor,
                         std::string& strError);

// Writes several integer keys of one section in one rewrite of the file, each as
// EscribePerfilEntero writes it, in the order given.
bool EscribePerfilEnteros(const std::string& strSeccion,
                          const std::vector<std::pair<std::string, int>>& valores,
                          std::string& strError);

// Ranges of the settings. The period of timer 103 is the settings dialog's; the found-address
// list shows at most kMaxDireccionesMaximo addresses, which it lists in a moment.
inline constexpr int kTiempoMinimo = 10;
inline constexpr int kTiempoMaximo = 60000;
inline constexpr int kMaxDireccionesMinimo = 1;
inline constexpr int kMaxDireccionesMaximo = 100000;

// The three settings of section "Configuracion".
struct Configuracion {
  int nTiempo = 250;
  int nMaxDirecciones = 50;
  int nModoBusqueda = 0;
};

// The settings of the profile; a period or a list size outside its range (a hand-edited
// profile) is brought to the nearest end of it.
Configuracion LeeConfiguracion();

// The main window's place and the table's column widths, kept in section "Ventana" (which
// the settings pass over): X, Y, Ancho and Alto give the client area of the window when not
// maximised, in pixels; Maximizada is 1 for a maximised window; Columna0 to Columna2 are the
// table's column widths. A key that is missing or holds no number reads as absent; whether
// a value fits the screens is for the window to judge.
struct EstadoVentana {
  std::optional<int> nX;
  std::optional<int> nY;
  std::optional<int> nAncho;
  std::optional<int> nAlto;
  bool bMaximizada = false;
  std::array<std::optional<int>, 3> anchos;
};

EstadoVentana LeeEstadoVentana();

// Writes the keys whose values differ from the profile's, absent values left alone; a
// profile that already holds them all is not rewritten. Fails as EscribePerfilEntero does.
bool EscribeEstadoVentana(const EstadoVentana& estado, std::string& strError);
