#pragma once

#include <string>
#include <vector>

#include "model/types.h"
#include "process/services.h"

// The process list without widgets: the lines it shows, which processes it hides and how
// a chosen line is read back.

// Names hidden when the profile has no "Procesos" key.
inline constexpr const char* kProcesosOcultos =
    "KERNEL32 MSGSRV32 Spool32 MMTASK Mprexe Explorer OPTMOD Systray Sage Point32 Em_exec "
    "QUICKRES Flexicd Popupini Iowatch Informnt Imgicon Ddhelp Zelmorin";

// "%08X %s": identifier in 8 upper-case hexadecimal digits, a blank, the name.
std::string FormateaProceso(DWORD dwProceso, const std::string& strNombre);

// True when strNombre occurs anywhere in strOcultos, case and all. An empty name occurs in
// every text, so a process without a name is always hidden.
bool ProcesoOculto(const std::string& strNombre, const std::string& strOcultos);

// The lines of the processes that are not hidden, in the order given.
std::vector<std::string> LineasDeProcesos(const std::vector<EntradaProceso>& procesos,
                                          const std::string& strOcultos);

// Reads a line back as "%x" and one word: the hexadecimal number after any leading
// blanks, then the word after the blanks that follow it (empty when there is none).
// False, with both outputs untouched, when the line does not begin with a number.
bool InterpretaLinea(const std::string& strLinea, DWORD& dwProceso, std::string& strNombre);
