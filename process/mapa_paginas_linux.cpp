/*
 * Answers two questions about a process from its page map: which pages it has touched, and which
 * it has not written since its marks were cleared. Touched pages come from the kernel's range scan
 * when it exists and otherwise from the map's entries, while clean pages are read from the entries
 * directly. The functions that take mappings clip each one to the asked range first; untouched
 * memory is then what the touched stretches leave over. MarcasDisponibles tells whether the kernel
 * sets the written bit on which the clean answer rests.
 */
#include "process/mapa_paginas_linux.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>

namespace {

// The kernel's scan of page ranges (Linux 6.7 on); older headers lack it.
struct ArgumentoEscaneo {
  // The kernel fixes this layout, so the order and width of the fields must stay. The struct's
  // size also enters the request number kEscaneo.
  std::uint64_t size, flags, start, end, walk_end, vec, vec_len, max_pages, category_inverted,
      category_mask, category_anyof_mask, return_mask;
};
struct RegionEscaneo {
  std::uint64_t start, end, categories;
};
// The scan numbers its categories apart from the map's entries: present is bit 3 here but bit 63
// in an entry, so the two sets of masks cannot be mixed.
constexpr std::uint64_t kPaginaPresente = 1u << 3, kPaginaIntercambiada = 1u << 4;
constexpr unsigned long kEscaneo = _IOWR('f', 16, ArgumentoEscaneo);

// Looks only at the last stretch, so callers must add in ascending order: [0x1000, 0x2000)
// followed by [0x2000, 0x3000) leaves one stretch, [0x1000, 0x3000).
void AnadeTramo(std::vector<TramoPaginas>& tramos, QWORD a, QWORD b) {
  if (!tramos.empty() && tramos.back().qwFin == a)
    tramos.back().qwFin = b;
  else
    tramos.push_back({a, b});
}

// -1: the kernel has no scan; else whether it worked.
int EscaneaTocadas(int fdMapa, QWORD qwDesde, QWORD qwHasta, std::vector<TramoPaginas>& tocadas) {
  RegionEscaneo regiones[512];
  QWORD q = qwDesde;
  while (q < qwHasta) {
    ArgumentoEscaneo arg{};
    arg.size = sizeof arg;
    arg.start = q;
    arg.end = qwHasta;
    arg.vec = reinterpret_cast<std::uint64_t>(regiones);
    arg.vec_len = std::size(regiones);
    arg.category_anyof_mask = kPaginaPresente | kPaginaIntercambiada;
    arg.return_mask = kPaginaPresente | kPaginaIntercambiada;
    const int r = ::ioctl(fdMapa, kEscaneo, &arg);
    // Only a refusal of the first call counts as a kernel without the scan, so -1 means nothing
    // was appended; the same error further on is a failed read.
    if (r < 0) return (errno == ENOTTY || errno == EINVAL) && q == qwDesde ? -1 : 0;
    for (int i = 0; i < r; ++i) AnadeTramo(tocadas, regiones[i].start, regiones[i].end);
    // A full vector stops the scan early and walk_end says where to resume. Without progress the
    // loop would never end.
    if (arg.walk_end <= q) return 0;
    q = arg.walk_end;
  }
  return 1;
}

// The page map's entry of the page at p in this process; 0 when it cannot be read.
std::uint64_t EntradaPropia(const void* p) {
  const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::uint64_t q = 0;
  // One 8-byte entry per virtual page: with 4 KiB pages, address 0x5000 is page 5, at offset 40.
  const auto off = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(p) / kTamPagina * sizeof q);
  if (::pread(fd, &q, sizeof q, off) != static_cast<ssize_t>(sizeof q)) q = 0;
  ::close(fd);
  return q;
}

// Whether the kernel keeps the marks: on a page of this process, present, cleared, then
// written, the written bit must be set.
bool CompruebaMarcas() {
  void* p = ::mmap(nullptr, kTamPagina, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  // Volatile, since the compiler could otherwise drop stores that no code reads back.
  volatile BYTE* b = static_cast<volatile BYTE*>(p);
  b[0] = 1;
  bool bOk = false;
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    // Clears the soft-dirty bits of the whole process, not just of the test page.
    bOk = ::write(fd, "4", 1) == 1;
    ::close(fd);
  }
  if (bOk) {
    bOk = (EntradaPropia(p) & kBitSucia) == 0;  // cleared
    b[0] = 2;
    // An unreadable map yields 0 and passes the check for a cleared bit; asking for both bits here
    // turns that case into a no.
    bOk = bOk && (EntradaPropia(p) & (kBitSucia | kBitPresente)) == (kBitSucia | kBitPresente);
  }
  ::munmap(p, kTamPagina);
  return bOk;
}

}  // namespace

int AbreMapaDePaginas(pid_t pid) {
  char ruta[32];
  std::snprintf(ruta, sizeof ruta, "/proc/%d/pagemap", static_cast<int>(pid));
  return ::open(ruta, O_RDONLY | O_CLOEXEC);
}

bool LeeEntradasDeMapa(int fdMapa, QWORD qwDesde, QWORD qwHasta, CriterioPaginas criterio,
                       std::vector<TramoPaginas>& tramos) {
  // 64 KiB of stack, which covers 32 MiB of addresses per read with 4 KiB pages.
  constexpr std::size_t kEntradas = 8192;
  std::uint64_t entradas[kEntradas];
  for (QWORD q = qwDesde; q < qwHasta;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<QWORD>(kEntradas, (qwHasta - q) / kTamPagina));
    // Less than a page is left, and q could not advance any more.
    if (n == 0) break;
    const auto off = static_cast<off_t>(q / kTamPagina * sizeof(std::uint64_t));
    const ssize_t r = ::pread(fdMapa, entradas, n * sizeof(std::uint64_t), off);
    // End of file counts as a failure too. A short read of whole entries is accepted, and the loop
    // goes on behind them.
    if (r <= 0 || r % static_cast<ssize_t>(sizeof(std::uint64_t)) != 0) return false;
    const std::size_t k = static_cast<std::size_t>(r) / sizeof(std::uint64_t);
    for (std::size_t i = 0; i < k; ++i)
      if (criterio.Cumple(entradas[i]))
        AnadeTramo(tramos, q + i * kTamPagina, q + (i + 1) * kTamPagina);
    q += k * kTamPagina;
  }
  return true;
}

bool EsAnonimaPrivada(const Mapeo& m) {
  if (m.bCompartido || m.qwInodo != 0 || m.EsArchivo()) return false;
  return m.strRuta.empty() || m.strRuta == "[heap]" || m.strRuta == "[stack]" ||
         m.strRuta.starts_with("[anon:");
}

bool IntocadasDeMapeos(const std::vector<Mapeo>& mapeos, QWORD qwDesde, QWORD qwHasta,
                       const LectorTocadas& tocadas, std::vector<TramoPaginas>& intocadas) {
  const std::size_t nAntes = intocadas.size();
  std::vector<TramoPaginas> leidas;
  for (const Mapeo& m : mapeos) {
    const QWORD a = std::max<QWORD>(m.qwInicio, qwDesde), b = std::min<QWORD>(m.qwFin, qwHasta);
    // Pages that cannot be read are left to the reads, which fail there.
    if (a >= b || !m.bLectura || !EsAnonimaPrivada(m)) continue;
    leidas.clear();
    if (!tocadas(a, b, leidas)) {
      intocadas.resize(nAntes);
      return false;
    }
    // The gaps between the touched stretches.
    QWORD q = a;
    for (const TramoPaginas& t : leidas) {
      // Clipping to q and b copes with stretches that overlap or stick out. With [0x2000, 0x3000)
      // touched in [0x1000, 0x5000), the gaps are [0x1000, 0x2000) and [0x3000, 0x5000).
      const QWORD qwIni = std::max(t.qwInicio, q), qwFin = std::min(t.qwFin, b);
      if (qwIni >= qwFin) continue;
      if (qwIni > q) intocadas.push_back({q, qwIni});
      q = qwFin;
    }
    if (q < b) intocadas.push_back({q, b});
  }
  return true;
}

bool LimpiasDeMapeos(int fdMapa, const std::vector<Mapeo>& mapeos, QWORD qwDesde, QWORD qwHasta,
                     std::vector<TramoPaginas>& limpias) {
  for (const Mapeo& m : mapeos) {
    const QWORD a = std::max<QWORD>(m.qwInicio, qwDesde), b = std::min<QWORD>(m.qwFin, qwHasta);
    // On failure limpias may keep the stretches of earlier mappings.
    if (a < b && m.bLectura && !m.bCompartido && !LeeLimpias(fdMapa, a, b, limpias)) return false;
  }
  return true;
}

bool MarcasDisponibles() {
  static const bool bDisponibles = CompruebaMarcas();
  return bDisponibles;
}

bool LeeLimpias(int fdMapa, QWORD qwDesde, QWORD qwHasta, std::vector<TramoPaginas>& limpias) {
  return LeeEntradasDeMapa(fdMapa, qwDesde, qwHasta, kPaginasLimpias, limpias);
}

bool LeeTocadas(int fdMapa, QWORD qwDesde, QWORD qwHasta, std::vector<TramoPaginas>& tocadas) {
  const std::size_t nAntes = tocadas.size();
  // A scan that exists but failed is reported as a failure; only -1 leads to the entries.
  if (const int r = EscaneaTocadas(fdMapa, qwDesde, qwHasta, tocadas); r >= 0) return r == 1;
  tocadas.resize(nAntes);
  return LeeEntradasDeMapa(fdMapa, qwDesde, qwHasta, kPaginasTocadas, tocadas);
}
