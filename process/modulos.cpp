/*
 * Groups file mappings into named modules and resolves address forms, a base or module plus offset
 * followed by a chain of pointers, into plain addresses. ResuelveFormas settles every base first
 * and then walks all chains side by side, with one batch of reads per level. Each form's progress
 * lives in its result: the address reached so far, or a failure that keeps it out of later levels.
 * The lookups return pointers into the caller's vector, which must not change while they are in
 * use.
 */
#include "process/modulos.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// Inode numbers are unique only within one device, so the device has to match as well.
bool MismoArchivo(const Mapeo& a, const Mapeo& b) {
  return a.qwInodo == b.qwInodo && a.dwMayor == b.dwMayor && a.dwMenor == b.dwMenor &&
         a.strRuta == b.strRuta;
}

bool EsAnonima(const Mapeo& m) { return m.qwInodo == 0 && m.strRuta.empty(); }

// Folds only the letters A to Z; other bytes, accented letters included, must be equal.
bool IgualesSinMayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto Minuscula = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (Minuscula(a[i]) != Minuscula(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<Modulo> ModulosDeMapeos(const std::vector<Mapeo>& mapeos) {
  std::vector<Modulo> modulos;
  std::size_t i = 0;
  while (i < mapeos.size()) {
    const Mapeo& primero = mapeos[i];
    if (!primero.EsArchivo()) {
      ++i;
      continue;
    }
    // The file's mappings, across anonymous memory between them.
    std::size_t nUltimo = i;
    // Anonymous memory is stepped over without moving nUltimo, so it joins the module only if the
    // same file turns up again behind it.
    for (std::size_t j = i + 1; j < mapeos.size(); ++j) {
      if (MismoArchivo(mapeos[j], primero))
        nUltimo = j;
      else if (!EsAnonima(mapeos[j]))
        break;
    }
    QWORD qwFin = mapeos[nUltimo].qwFin;
    // The anonymous mapping must touch the file's end: a file at 0x1000-0x3000 followed by one at
    // 0x3000-0x4000 gives a size of 0x3000.
    if (nUltimo + 1 < mapeos.size() && EsAnonima(mapeos[nUltimo + 1]) &&
        mapeos[nUltimo + 1].qwInicio == qwFin)
      qwFin = mapeos[nUltimo + 1].qwFin;
    Modulo m;
    m.strNombre = std::string(primero.NombreDeArchivo());
    m.qwBase = primero.qwInicio;
    m.qwTamano = qwFin - primero.qwInicio;
    modulos.push_back(std::move(m));
    i = nUltimo + 1;
  }
  // Later modules of one name get a number.
  std::unordered_map<std::string, std::size_t> vistos;
  vistos.reserve(modulos.size());
  for (Modulo& m : modulos) {
    // Counted under the name before its suffix, so a third "a.so" becomes "a.so#3".
    const std::size_t nIguales = ++vistos[m.strNombre];
    if (nIguales > 1) m.strNombre += '#' + std::to_string(nIguales);
  }
  return modulos;
}

const Modulo* BuscaModulo(const std::vector<Modulo>& modulos, std::string_view strNombre) {
  for (const Modulo& m : modulos)
    if (m.strNombre == strNombre) return &m;
  for (const Modulo& m : modulos)
    if (IgualesSinMayusculas(m.strNombre, strNombre)) return &m;
  return nullptr;
}

const Modulo* ModuloDe(const std::vector<Modulo>& modulos, QWORD qwDireccion) {
  for (const Modulo& m : modulos)
    if (m.Contiene(qwDireccion)) return &m;
  return nullptr;
}

void ResuelveFormas(CProceso& proceso, const std::vector<Modulo>& modulos, int nBytesPuntero,
                    const std::vector<const FormaDireccion*>& formas,
                    std::vector<Resolucion>& resultados) {
  resultados.assign(formas.size(), {});
  // Sizes other than 4 are treated as 8.
  const std::size_t nPuntero = nBytesPuntero == 4 ? 4 : 8;
  const QWORD qwTope = nPuntero == 4 ? 0xFFFFFFFFull : kTopeVista64;
  std::size_t nNiveles = 0;
  for (std::size_t i = 0; i < formas.size(); ++i) {
    const FormaDireccion& f = *formas[i];
    nNiveles = std::max(nNiveles, f.saltos.size());
    if (f.strModulo.empty()) {
      // Taken as it stands, without a check against qwTope.
      resultados[i].qwDireccion = f.qwBase;
      continue;
    }
    const Modulo* pModulo = BuscaModulo(modulos, f.strModulo);
    QWORD q = 0;
    // A sum that wraps past 64 bits could look like a small, valid address, so the overflow is
    // tested before the top.
    if (!pModulo)
      resultados[i].eFallo = FalloForma::SinModulo;
    else if (__builtin_add_overflow(pModulo->qwBase, f.qwBase, &q) || q > qwTope)
      resultados[i].eFallo = FalloForma::FueraDeVista;
    else
      resultados[i].qwDireccion = q;
  }
  std::vector<SolicitudLectura> lecturas;
  std::vector<std::size_t> indices;
  std::vector<std::uint64_t> punteros;
  // With offsets 0x10 and 0x8, the pointer at the base is read and 0x10 added, then the pointer
  // there is read and 0x8 added. That last sum is the result and is not read itself.
  for (std::size_t nNivel = 0; nNivel < nNiveles; ++nNivel) {
    lecturas.clear();
    indices.clear();
    for (std::size_t i = 0; i < formas.size(); ++i)
      if (resultados[i].Resuelta() && nNivel < formas[i]->saltos.size()) indices.push_back(i);
    if (indices.empty()) break;
    // Sized before the requests take addresses of its elements; growing it afterwards would leave
    // them dangling.
    punteros.assign(indices.size(), 0);
    for (std::size_t k = 0; k < indices.size(); ++k)
      lecturas.push_back({resultados[indices[k]].qwDireccion, &punteros[k], nPuntero, false});
    proceso.LeeVarios(lecturas.data(), lecturas.size());
    for (std::size_t k = 0; k < indices.size(); ++k) {
      Resolucion& r = resultados[indices[k]];
      if (!lecturas[k].bOk) {
        r.eFallo = FalloForma::PunteroIlegible;
        continue;
      }
      // Pointers are little-endian, as the machine's; the low bytes hold a 4-byte one.
      std::uint64_t q = 0;
      std::memcpy(&q, &punteros[k], nPuntero);
      if (q == 0) {
        r.eFallo = FalloForma::PunteroNulo;
        continue;
      }
      const std::int64_t nSalto = formas[indices[k]]->saltos[nNivel];
      // For example, 0xFFFFFFF0 plus 0x20 gives 0x10, and 0x1000 with an offset of -0x10 gives
      // 0xFF0.
      if (nPuntero == 4) {
        // A 32-bit target's arithmetic wraps.
        r.qwDireccion = (q + static_cast<QWORD>(nSalto)) & 0xFFFFFFFFull;
        continue;
      }
      // Negated as unsigned because the lowest 64-bit integer has no positive counterpart.
      const QWORD qwMagnitud =
          nSalto >= 0 ? static_cast<QWORD>(nSalto) : 0 - static_cast<QWORD>(nSalto);
      // Compares against the room left instead of adding first, so nothing can wrap: pointer 0x10
      // with offset -0x20 fails because 0x20 exceeds 0x10.
      if (q > qwTope || (nSalto >= 0 ? qwMagnitud > qwTope - q : qwMagnitud > q)) {
        r.eFallo = FalloForma::FueraDeVista;
        continue;
      }
      r.qwDireccion = q + static_cast<QWORD>(nSalto);
    }
  }
}
