#pragma once

#include <cstdio>

// The command line: --help, --version and --command ID are handled here, without a
// display; anything else that is not an option of ours is refused. Returns -1 when the
// window is to start, else the exit code. Texts go to pSalida (help, version) and pErrores.
int TrataOpciones(int argc, char** argv, std::FILE* pSalida = stdout, std::FILE* pErrores = stderr);
