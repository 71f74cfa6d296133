// The .zmp file of pointer-scan results; docs/pointer-file.md gives the layout.
#include "pointers/archivo_zmp.h"

#include <array>
#include <cstring>
#include <new>

#include "model/archivo_seguro.h"
#include "model/crc32.h"
#include "pointers/grafo.h"

namespace {

constexpr BYTE kMagia[8] = {'Z', 'M', 'P', 'O', 'I', 'N', 'T', 0x1A};
constexpr std::uint32_t kVersion = 1;
// 8 bytes of magic, 4 of version, 4 of flags, 8 of body length, 4 of body checksum and 4 of header
// checksum.
constexpr std::size_t kCabecera = 32;

// Appends to v, fixed-width numbers least significant byte first. Each method has a counterpart in
// CLector, and the two must change together.
class CEscritor {
 public:
  std::vector<BYTE> v;
  void Fijo(std::uint64_t q, int n) {
    for (int i = 0; i < n; ++i) v.push_back(static_cast<BYTE>(q >> (8 * i)));
  }
  // Seven bits a byte, lowest group first, with the top bit set while more follow: 300 is written
  // as AC 02.
  void Varint(std::uint64_t q) {
    while (q >= 0x80) {
      v.push_back(static_cast<BYTE>(q | 0x80));
      q >>= 7;
    }
    v.push_back(static_cast<BYTE>(q));
  }
  // Folds the sign into the lowest bit so that small negatives stay short: 0, -1, 1, -2 become 0,
  // 1, 2, 3, and -64 to 63 fit in one byte.
  void ConSigno(std::int64_t n) {
    Varint((static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63));
  }
  void Texto(const std::string& s) {
    Varint(s.size());
    v.insert(v.end(), s.begin(), s.end());
  }
};

// Reads over bytes it does not own. m_i never passes m_n, so m_n - m_i cannot wrap, and a read
// that would run past the end returns false.
class CLector {
 public:
  CLector(const BYTE* p, std::size_t n) : m_p(p), m_n(n) {}
  bool Fijo(std::uint64_t& q, int n) {
    if (m_n - m_i < static_cast<std::size_t>(n)) return false;
    q = 0;
    for (int i = 0; i < n; ++i) q |= std::uint64_t{m_p[m_i++]} << (8 * i);
    return true;
  }
  bool Varint(std::uint64_t& q) {
    q = 0;
    for (int nDesplaza = 0; nDesplaza < 64; nDesplaza += 7) {
      if (m_i >= m_n) return false;
      const BYTE b = m_p[m_i++];
      // The tenth byte has room for a single bit, so anything above 1 would overflow 64 bits or
      // continue too far.
      if (nDesplaza == 63 && b > 1) return false;
      q |= std::uint64_t{b & 0x7Fu} << nDesplaza;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  // A count of things of at least nMinimo bytes each: never more than the rest could hold.
  bool Cuenta(std::uint64_t& q, std::size_t nMinimo) {
    // Dividing the rest avoids an overflow that multiplying the count could cause. With 100 bytes
    // left and nMinimo 5, at most 20 pass, which bounds the allocations made from the count.
    return Varint(q) && q <= (m_n - m_i) / nMinimo;
  }
  bool ConSigno(std::int64_t& n) {
    std::uint64_t q;
    if (!Varint(q)) return false;
    // The second operand is 0 for an even q and all ones for an odd one: 3 gives 1 with its bits
    // inverted, -2.
    n = static_cast<std::int64_t>((q >> 1) ^ (~(q & 1) + 1));
    return true;
  }
  bool Texto(std::string& s, std::size_t nMax) {
    std::uint64_t n;
    if (!Varint(n) || n > nMax || n > m_n - m_i) return false;
    s.assign(reinterpret_cast<const char*>(m_p + m_i), static_cast<std::size_t>(n));
    m_i += static_cast<std::size_t>(n);
    return true;
  }
  bool AlFinal() const { return m_i == m_n; }

 private:
  const BYTE* m_p;
  std::size_t m_n;
  std::size_t m_i = 0;
};

}  // namespace

// Reaches into the results for the file.
struct AccesoZmp {
  static const CGrafoPunteros* Grafo(const CResultadosPunteros& r) { return r.m_pGrafo.get(); }
  static void Pon(CResultadosPunteros& r, std::unique_ptr<CGrafoPunteros> g) {
    r.m_pGrafo = std::move(g);
  }
};

std::vector<BYTE> EscribeZmp(const CResultadosPunteros& resultados) {
  // Results without a graph are written as one level with no nodes, since the code below reads
  // niveles[0] and LeeCuerpo refuses a file with no levels.
  CGrafoPunteros vacio;
  vacio.niveles.emplace_back();
  const CGrafoPunteros* pGrafo = AccesoZmp::Grafo(resultados);
  const CGrafoPunteros& g = pGrafo ? *pGrafo : vacio;
  // The body is built first because the header carries its length and checksum.
  CEscritor c;
  const AjustesPunteros& a = g.ajustes;
  c.Fijo(a.qwDestino, 8);
  c.Fijo(a.qwMaxDesplazamiento, 8);
  c.Fijo(static_cast<std::uint64_t>(a.nProfundidad), 1);
  c.Fijo(static_cast<std::uint64_t>(a.nBytesPuntero), 1);
  c.Fijo(static_cast<std::uint64_t>(a.nAlineacion), 1);
  c.Fijo((a.bNegativos ? 1u : 0u) | (a.bSoloPrincipal ? 2u : 0u), 1);
  c.Texto(a.strPrincipal);
  c.Varint(g.modulos.size());
  for (const ModuloPunteros& m : g.modulos) {
    c.Texto(m.strNombre);
    c.Varint(m.qwTamano);
  }
  c.Varint(g.niveles.size());
  // Level 0 has no edges, so its node count is all there is to write.
  c.Varint(g.niveles[0].Nodos());
  for (std::size_t k = 1; k < g.niveles.size(); ++k) {
    const NivelPunteros& nivel = g.niveles[k];
    c.Varint(nivel.Nodos());
    for (std::size_t n = 0; n < nivel.Nodos(); ++n) {
      // Writes the number of edges, not the start index; the reader rebuilds inicios by adding
      // them up.
      c.Varint(nivel.inicios[n + 1] - nivel.inicios[n]);
      for (std::uint32_t e = nivel.inicios[n]; e < nivel.inicios[n + 1]; ++e) {
        c.Varint(nivel.aristas[e].nHijo);
        c.ConSigno(nivel.aristas[e].nDesplazamiento);
      }
    }
  }
  c.Varint(g.bases.size());
  for (const BasePunteros& b : g.bases) {
    c.Varint(b.nNivel);
    c.Varint(b.nNodo);
    c.Varint(b.nModulo);
    c.Varint(b.qwDesplazamiento);
    c.Varint(b.nSupervivencias);
  }
  // Could be recomputed from the graph; it is stored so that LeeCuerpo can compare it with its own
  // count.
  c.Varint(g.qwCadenas);

  CEscritor archivo;
  archivo.v.assign(kMagia, kMagia + sizeof kMagia);
  archivo.Fijo(kVersion, 4);
  archivo.Fijo(0, 4);  // flags: none in this version
  archivo.Fijo(c.v.size(), 8);
  archivo.Fijo(Crc32(0, c.v.data(), c.v.size()), 4);
  // Covers the 28 bytes before it, the body checksum among them, so it has to be appended last.
  archivo.Fijo(Crc32(0, archivo.v.data(), archivo.v.size()), 4);
  archivo.v.insert(archivo.v.end(), c.v.begin(), c.v.end());
  return archivo.v;
}

namespace {

// Reads in exactly the order EscribeZmp writes, and checks each count or index before using it. On
// failure g is left half filled, so the caller must discard it.
FalloZmp LeeCuerpo(CLector& l, CGrafoPunteros& g) {
  constexpr FalloZmp D = FalloZmp::Danado;
  AjustesPunteros& a = g.ajustes;
  std::uint64_t q;
  if (!l.Fijo(a.qwDestino, 8) || !l.Fijo(a.qwMaxDesplazamiento, 8)) return D;
  if (!l.Fijo(q, 1)) return D;
  a.nProfundidad = static_cast<int>(q);
  if (!l.Fijo(q, 1)) return D;
  a.nBytesPuntero = static_cast<int>(q);
  if (!l.Fijo(q, 1)) return D;
  a.nAlineacion = static_cast<int>(q);
  if (!l.Fijo(q, 1) || q > 3) return D;
  a.bNegativos = q & 1;
  a.bSoloPrincipal = q & 2;
  if (!l.Texto(a.strPrincipal, kMaxNombreModulo) || !a.Validos()) return D;
  // A limit of 4096 allows offsets of -4096 to 4096 with bNegativos, 0 to 4096 without.
  const std::int64_t nMax = static_cast<std::int64_t>(a.qwMaxDesplazamiento);
  const std::int64_t nMin = a.bNegativos ? -nMax : 0;

  std::uint64_t nModulos;
  if (!l.Cuenta(nModulos, 2)) return D;
  g.modulos.resize(static_cast<std::size_t>(nModulos));
  for (ModuloPunteros& m : g.modulos)
    if (!l.Texto(m.strNombre, kMaxNombreModulo) || m.strNombre.empty() || !l.Varint(m.qwTamano))
      return D;

  std::uint64_t nNiveles, nAbajo;
  // One level for each step of depth plus level 0, the target.
  if (!l.Varint(nNiveles) || nNiveles < 1 ||
      nNiveles > static_cast<std::uint64_t>(a.nProfundidad) + 1)
    return D;
  // nAbajo is the node count of the level below the one being read, and so the limit for child
  // indices.
  if (!l.Cuenta(nAbajo, 1) || nAbajo >= UINT32_MAX) return D;
  g.niveles.assign(static_cast<std::size_t>(nNiveles), NivelPunteros{});
  g.niveles[0].inicios.assign(static_cast<std::size_t>(nAbajo) + 1, 0);
  for (std::size_t k = 1; k < g.niveles.size(); ++k) {
    NivelPunteros& nivel = g.niveles[k];
    std::uint64_t nNodos;
    // A node takes at least three bytes: its edge count, and a child and an offset for one edge.
    if (!l.Cuenta(nNodos, 3) || nNodos >= UINT32_MAX) return D;
    nivel.inicios.resize(static_cast<std::size_t>(nNodos) + 1);
    for (std::size_t n = 0; n < nNodos; ++n) {
      std::uint64_t nAristas;
      // A node without edges would lead nowhere, so it is refused. The limit on the sum keeps the
      // indices in inicios within 32 bits.
      if (!l.Cuenta(nAristas, 2) || nAristas == 0 || nivel.aristas.size() + nAristas >= UINT32_MAX)
        return D;
      for (std::uint64_t e = 0; e < nAristas; ++e) {
        std::uint64_t nHijo;
        std::int64_t nDesp;
        if (!l.Varint(nHijo) || nHijo >= nAbajo || !l.ConSigno(nDesp) || nDesp < nMin ||
            nDesp > nMax)
          return D;
        nivel.aristas.push_back(
            {static_cast<std::uint32_t>(nHijo), static_cast<std::int32_t>(nDesp)});
      }
      // The end of node n is the start of node n + 1; inicios[0] keeps the 0 it was created with.
      nivel.inicios[n + 1] = static_cast<std::uint32_t>(nivel.aristas.size());
    }
    nAbajo = nNodos;
  }
  std::uint64_t nBases;
  if (!l.Cuenta(nBases, 5)) return D;
  g.bases.resize(static_cast<std::size_t>(nBases));
  for (BasePunteros& b : g.bases) {
    std::uint64_t nNivel, nNodo, nModulo, nSuper;
    // The order of the tests matters: nNivel must be known to be in range before it indexes
    // niveles to check nNodo. Level 0 cannot hold a base.
    if (!l.Varint(nNivel) || nNivel < 1 || nNivel >= nNiveles || !l.Varint(nNodo) ||
        nNodo >= g.niveles[static_cast<std::size_t>(nNivel)].Nodos() || !l.Varint(nModulo) ||
        nModulo >= nModulos || !l.Varint(b.qwDesplazamiento) || !l.Varint(nSuper) || nSuper < 1 ||
        nSuper > UINT32_MAX)
      return D;
    b.nNivel = static_cast<std::uint32_t>(nNivel);
    b.nNodo = static_cast<std::uint32_t>(nNodo);
    b.nModulo = static_cast<std::uint32_t>(nModulo);
    b.nSupervivencias = static_cast<std::uint32_t>(nSuper);
  }
  std::uint64_t qwCadenas;
  if (!l.Varint(qwCadenas) || !l.AlFinal()) return D;
  // Taken before Ordena, which may drop bases and recounts qwCadenas.
  const std::size_t nBasesAntes = g.bases.size();
  g.Ordena();
  // What was written is what Ordena keeps: every base has chains, every node is reached.
  if (g.bases.size() != nBasesAntes || g.qwCadenas != qwCadenas) return D;
  return FalloZmp::Ninguno;
}

}  // namespace

FalloZmp LeeZmp(const BYTE* pDatos, std::size_t nDatos, CResultadosPunteros& resultados) {
  // A short file is compared as far as it goes: a cut-off results file is Danado, an empty file or
  // one that starts differently is Ajeno.
  const std::size_t nMagia = std::min(nDatos, sizeof kMagia);
  if (nMagia == 0 || std::memcmp(pDatos, kMagia, nMagia) != 0) return FalloZmp::Ajeno;
  if (nDatos < kCabecera) return FalloZmp::Danado;
  // The five reads below take 4 + 4 + 8 + 4 + 4 = 24 bytes, exactly what this reader holds, so
  // their results need no check.
  CLector cabecera(pDatos + sizeof kMagia, kCabecera - sizeof kMagia);
  std::uint64_t qwVersion, qwBanderas, qwCuerpo, qwCrc, qwCrcCabecera;
  cabecera.Fijo(qwVersion, 4);
  cabecera.Fijo(qwBanderas, 4);
  cabecera.Fijo(qwCuerpo, 8);
  cabecera.Fijo(qwCrc, 4);
  cabecera.Fijo(qwCrcCabecera, 4);
  // The fuzz target checks the body's reader: random bytes rarely pass a checksum.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  qwCrcCabecera = Crc32(0, pDatos, kCabecera - 4);
  qwCrc = Crc32(0, pDatos + kCabecera, nDatos - kCabecera);
#endif
  // The header is verified before its fields are used, and the version is judged before the body,
  // so that a newer format reports Nueva instead of Danado.
  if (qwCrcCabecera != Crc32(0, pDatos, kCabecera - 4)) return FalloZmp::Danado;
  if (qwVersion > kVersion) return FalloZmp::Nueva;
  if (qwVersion == 0 || qwCuerpo != nDatos - kCabecera) return FalloZmp::Danado;
  if (qwCrc != Crc32(0, pDatos + kCabecera, nDatos - kCabecera)) return FalloZmp::Danado;
  try {
    // The graph is built apart and handed over only when complete, which keeps resultados
    // unchanged on every failure.
    auto pGrafo = std::make_unique<CGrafoPunteros>();
    CLector l(pDatos + kCabecera, nDatos - kCabecera);
    const FalloZmp f = LeeCuerpo(l, *pGrafo);
    if (f != FalloZmp::Ninguno) return f;
    AccesoZmp::Pon(resultados, std::move(pGrafo));
    return FalloZmp::Ninguno;
  } catch (const std::bad_alloc&) {
    return FalloZmp::SinMemoria;
  }
}

FalloZmp GuardaZmp(const std::string& strRuta, const CResultadosPunteros& resultados) {
  std::vector<BYTE> bytes;
  try {
    bytes = EscribeZmp(resultados);
  } catch (const std::bad_alloc&) {
    return FalloZmp::SinMemoria;
  }
  std::string strError;
  return ReemplazaArchivo(strRuta, bytes.data(), bytes.size(), strError) == FinReemplazo::Hecho
             ? FalloZmp::Ninguno
             : FalloZmp::NoEscribe;
}

FalloZmp CargaZmp(const std::string& strRuta, CResultadosPunteros& resultados) {
  std::string strDatos;
  try {
    if (LeeArchivoRegular(strRuta, strDatos) != EstadoArchivo::Abierto) return FalloZmp::NoAbre;
  } catch (const std::bad_alloc&) {
    return FalloZmp::SinMemoria;
  }
  return LeeZmp(reinterpret_cast<const BYTE*>(strDatos.data()), strDatos.size(), resultados);
}
