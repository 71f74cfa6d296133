/*
 * Acts on the first argument, since each path through the loop returns; --command may also take
 * the one after it. The language is set beforehand because the texts come from the string
 * resources. Usage errors return 2.
 */
#include "app/opciones.h"

#include <string>
#include <string_view>

#include "app/puerto_comandos.h"
#include "resources/cadenas.h"

int TrataOpciones(int argc, char** argv, std::FILE* pSalida, std::FILE* pErrores) {
  FijaIdioma(IdiomaDelEntorno());
  for (int i = 1; i < argc; ++i) {
    const std::string_view strOpcion = argv[i];
    if (strOpcion == "--help" || strOpcion == "-h") {
      std::fputs(CargaCadena(190).c_str(), pSalida);
      return 0;
    }
    if (strOpcion == "--version" || strOpcion == "-V") {
      std::fprintf(pSalida, "%s\n", CargaCadena(134).c_str());
      return 0;
    }
    if (strOpcion == "--command" || strOpcion.starts_with("--command=")) {
      std::string_view strId;
      if (strOpcion == "--command") {
        if (i + 1 < argc) strId = argv[++i];
      } else {
        // sizeof counts the terminating zero, hence the - 1: "--command=1060" drops 10 characters
        // and leaves "1060".
        strId = strOpcion.substr(sizeof "--command=" - 1);
      }
      const auto nId = LeeIdComando(strId);
      // A bare --command at the end leaves strId empty, so it is refused here.
      if (!nId || strId.empty() || strId.front() == ' ') {
        std::fputs(CargaCadenaCon(192, strId).c_str(), pErrores);
        return 2;
      }
      std::string strError;
      const int nSalida = EnviaComando(*nId, strError);
      if (nSalida != 0) std::fprintf(pErrores, "zelmorin: %s\n", strError.c_str());
      return nSalida;
    }
    std::fputs(CargaCadenaCon(191, strOpcion).c_str(), pErrores);
    return 2;
  }
  return -1;
}
