#pragma once

#include <string>

// A file-type filter of the string table ("description|pattern|...||") as a file dialog
// filter list: entries joined by ";;", each "description (patterns)". A description that
// already shows its patterns in parentheses is kept as it stands.
std::string FiltroDialogo(const std::string& strFiltro);
