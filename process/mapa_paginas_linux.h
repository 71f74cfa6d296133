#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "process/mapas.h"
#include "process/services.h"

// The page map of a process (/proc/PID/pagemap): which pages it touched, and which it has
// not written since its clean marks were last cleared.

// Bits of a page map entry.
inline constexpr std::uint64_t kBitPresente = std::uint64_t{1} << 63;
inline constexpr std::uint64_t kBitIntercambiada = std::uint64_t{1} << 62;
inline constexpr std::uint64_t kBitArchivoOCompartida = std::uint64_t{1} << 61;
inline constexpr std::uint64_t kBitSucia = std::uint64_t{1} << 55;

// Which entries a read of the page map keeps: those with some bit of qwAlguno set and no
// bit of qwNinguno.
struct CriterioPaginas {
  std::uint64_t qwAlguno = 0;
  std::uint64_t qwNinguno = 0;
  bool Cumple(std::uint64_t qwEntrada) const {
    return (qwEntrada & qwAlguno) != 0 && (qwEntrada & qwNinguno) == 0;
  }
};

// Present or swapped out.
inline constexpr CriterioPaginas kPaginasTocadas{kBitPresente | kBitIntercambiada, 0};
// Touched, neither file nor shared, and not written since the last clear of the marks.
inline constexpr CriterioPaginas kPaginasLimpias{kBitPresente | kBitIntercambiada,
                                                 kBitSucia | kBitArchivoOCompartida};

// Opens /proc/PID/pagemap for reading; -1 when it cannot.
int AbreMapaDePaginas(pid_t pid);

// Appends the stretches of [qwDesde, qwHasta) (page aligned) whose entries in the page map
// open at fdMapa meet the criterion, in ascending order with neighbours joined; false when
// the map cannot be read.
bool LeeEntradasDeMapa(int fdMapa, QWORD qwDesde, QWORD qwHasta, CriterioPaginas criterio,
                       std::vector<TramoPaginas>& tramos);

// Private anonymous memory (the heap, the stack, anonymous mappings, the zero-filled part
// of a module's data): a page the process never wrote holds zeros.
bool EsAnonimaPrivada(const Mapeo& m);

// Appends to tocadas, in ascending order, the pages of [qwDesde, qwHasta) that are present
// or swapped out; false when the page map cannot be read.
using LectorTocadas =
    std::function<bool(QWORD qwDesde, QWORD qwHasta, std::vector<TramoPaginas>& tocadas)>;

// The stretches of [qwDesde, qwHasta) (page aligned) in private anonymous mappings that
// are not touched as tocadas tells, appended in ascending order; false when a read of the
// page map failed (nothing appended).
bool IntocadasDeMapeos(const std::vector<Mapeo>& mapeos, QWORD qwDesde, QWORD qwHasta,
                       const LectorTocadas& tocadas, std::vector<TramoPaginas>& intocadas);

// The clean pages (LeeLimpias) of [qwDesde, qwHasta) in the private mappings the process
// may read, appended in ascending order; false when the page map cannot be read.
bool LimpiasDeMapeos(int fdMapa, const std::vector<Mapeo>& mapeos, QWORD qwDesde, QWORD qwHasta,
                     std::vector<TramoPaginas>& limpias);

// The touched pages of [qwDesde, qwHasta) of a process, through its page map (fdMapa, an
// open /proc/PID/pagemap): the kernel's scan of ranges where it has one, else the map's
// entries a piece at a time.
bool LeeTocadas(int fdMapa, QWORD qwDesde, QWORD qwHasta, std::vector<TramoPaginas>& tocadas);
// Appends the stretches of [qwDesde, qwHasta) (page aligned) whose pages are present or
// swapped out, neither file nor shared pages, and not written since the last clear of the
// clean marks, from the page map open at fdMapa; false when it cannot be read.
bool LeeLimpias(int fdMapa, QWORD qwDesde, QWORD qwHasta, std::vector<TramoPaginas>& limpias);
// Whether the kernel keeps clean marks (soft-dirty bits): checked once, on a page of this
// process cleared and then written (clearing resets this process's own marks).
bool MarcasDisponibles();
