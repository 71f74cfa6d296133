// Next searches over a copy of memory spanning several segments, where some segments keep
// many candidates and others few, against a plain reference; and "unchanged", whose new
// store shares the old one's bytes, with the old store taken back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/valor.h"
#include "search/busqueda.h"
#include "search/memoria.h"
#include "unit/search_comun.h"

namespace {

constexpr DWORD kPid = 23;
constexpr QWORD kBase = 0x10000000;
constexpr std::size_t kSegmento = CEncontradas::kVentanasSegmento;
constexpr std::size_t kTamano = 2 * kSegmento + 4096;  // two whole segments and a bit
constexpr std::size_t kValor = 4;

// The target's memory as the test wrote it, the bytes at the last search and the windows
// still candidates.
class CModelo {
 public:
  explicit CModelo(CServiciosSimulados& sim) : m_Sim(sim), m_Ahora(kTamano), m_Antes(kTamano) {
    m_Sim.AnadeProceso(kPid, "GAME");
    m_Sim.AnadeRegion(kPid, kBase, kTamano);
  }
  void Escribe(std::size_t i, std::uint32_t v) {
    std::memcpy(m_Ahora.data() + i, &v, kValor);
    ASSERT_TRUE(m_Sim.Escribe(kPid, kBase + i, &v, kValor));
  }
  // A search by form: the candidates that pass, tested one by one ("?": every window).
  std::vector<QWORD> Busca(const std::string& strForma) {
    Criterio c = CriterioDe(strForma, '4');
    c.Prepara();
    auto Cumple = [&](std::size_t i) {
      // Same bytes: only "unchanged" keeps them.
      if (std::memcmp(m_Antes.data() + i, m_Ahora.data() + i, kValor) == 0)
        return c.eForma == Forma::SinCambio;
      return c.Cumple(m_Antes.data() + i, m_Ahora.data() + i);
    };
    std::vector<std::size_t> quedan;
    if (c.eForma == Forma::Desconocido) {
      m_bTodas = true;
    } else if (m_bTodas) {
      // Every window: those in stretches whose bytes did not change are decided at once.
      constexpr std::size_t kTramo = 4096;
      for (std::size_t t = 0; t + kValor <= kTamano; t += kTramo) {
        const std::size_t nVentanas = std::min(kTramo, kTamano - kValor + 1 - t);
        if (std::memcmp(m_Antes.data() + t, m_Ahora.data() + t, nVentanas + kValor - 1) == 0) {
          if (c.eForma == Forma::SinCambio)
            for (std::size_t i = t; i < t + nVentanas; ++i) quedan.push_back(i);
          continue;
        }
        for (std::size_t i = t; i < t + nVentanas; ++i)
          if (Cumple(i)) quedan.push_back(i);
      }
      m_bTodas = false;
    } else {
      for (std::size_t i : m_Quedan)
        if (Cumple(i)) quedan.push_back(i);
    }
    m_Quedan = quedan;
    m_Antes = m_Ahora;
    std::vector<QWORD> direcciones;
    for (std::size_t i : quedan) direcciones.push_back(kBase + i);
    return direcciones;
  }

 private:
  CServiciosSimulados& m_Sim;
  std::vector<BYTE> m_Ahora, m_Antes;
  bool m_bTodas = false;
  std::vector<std::size_t> m_Quedan;
};

PeticionBusqueda PideForma(const std::string& strForma, int nHilos) {
  return Pide(CriterioDe(strForma, '4'), nHilos);
}

TEST(SiguienteSobreCopia, SegmentosConMuchasYPocasCandidatas) {
  for (int nHilos : {1, 2}) {
    SCOPED_TRACE("threads " + std::to_string(nHilos));
    CServiciosSimulados sim;
    CModelo modelo(sim);
    auto p = AbreCerrado(sim, kPid);
    CEncontradas e;
    PeticionBusqueda primera = PideDesconocido('4', kValor, 0, nHilos);
    primera.rango = {kBase, kBase + kTamano - 1};
    ASSERT_EQ(PrimeraBusqueda(*p, primera, e).eEstado, EstadoBusqueda::Completa);
    ASSERT_TRUE(e.TieneSegmentos());
    modelo.Busca("?");

    // The first segment changes all over (its candidates outgrow pairs part of the way
    // in), the second at a few places, the last bit not at all.
    std::vector<std::size_t> sitios;
    for (std::size_t i = 1; i + kValor <= kSegmento; i += 96) sitios.push_back(i);
    for (std::size_t k = 0; k < 50; ++k) sitios.push_back(kSegmento + 7 + k * 300007);
    for (std::size_t k = 0; k < sitios.size(); ++k)
      modelo.Escribe(sitios[k], static_cast<std::uint32_t>(k + 2));
    ASSERT_EQ(SiguienteBusqueda(*p, PideForma("!=", nHilos), e).eEstado, EstadoBusqueda::Completa);
    ASSERT_EQ(Direcciones(e), modelo.Busca("!="));

    // Half of them go down: only their previous bytes tell.
    for (std::size_t k = 0; k < sitios.size(); k += 2)
      modelo.Escribe(sitios[k], static_cast<std::uint32_t>(k + 1));
    ASSERT_EQ(SiguienteBusqueda(*p, PideForma("<", nHilos), e).eEstado, EstadoBusqueda::Completa);
    ASSERT_EQ(Direcciones(e), modelo.Busca("<"));

    ASSERT_TRUE(e.TieneSegmentos());
    // "Unchanged" shares the old bytes: both stores go on as if each had its own.
    CEncontradas anterior;
    const std::vector<QWORD> antesDeIgual = Direcciones(e);
    const ResultadoBusqueda r =
        SiguienteBusqueda(*p, PideForma("=", nHilos), e, nullptr, &anterior);
    ASSERT_EQ(r.eEstado, EstadoBusqueda::Completa);
    ASSERT_TRUE(r.bAnterior);
    ASSERT_EQ(Direcciones(e), modelo.Busca("="));
    ASSERT_EQ(Direcciones(anterior), antesDeIgual);
    for (std::size_t k = 0; k < sitios.size(); k += 4)
      modelo.Escribe(sitios[k], static_cast<std::uint32_t>(k));
    const std::vector<QWORD> cambiadas = modelo.Busca("<");
    ASSERT_EQ(SiguienteBusqueda(*p, PideForma("<", nHilos), anterior).eEstado,
              EstadoBusqueda::Completa);
    EXPECT_EQ(Direcciones(anterior), cambiadas);
    ASSERT_EQ(SiguienteBusqueda(*p, PideForma("<", nHilos), e).eEstado, EstadoBusqueda::Completa);
    EXPECT_EQ(Direcciones(e), cambiadas);
  }
}

// An unknown start over memory with unreadable bytes in several of the pieces it is read
// in (one across two pieces): the windows that touch a page that cannot be read go, the
// others stay.
TEST(PrimeraDesconocida, PaginasIlegiblesEnVariasPiezas) {
  constexpr std::size_t kPieza = 256 << 10;
  constexpr std::size_t kTam = 3 * kPieza + 100;
  const std::pair<std::size_t, std::size_t> ilegibles[] = {
      {0x10, 0x11},
      {kPieza - 2, kPieza + 3},
      {2 * kPieza + 3 * 4096, 2 * kPieza + 3 * 4096 + 1},
      {kTam - 1, kTam}};
  CServiciosSimulados sim;
  sim.AnadeProceso(kPid, "GAME");
  sim.AnadeRegion(kPid, kBase, kTam);
  for (const auto& [a, b] : ilegibles) sim.FallaLectura(kPid, kBase + a, kBase + b);
  auto p = AbreCerrado(sim, kPid);
  // A window stays when the pages of its first and last byte can be read.
  auto PaginaLegible = [&](std::size_t i) {
    const std::size_t a = i / 4096 * 4096, b = std::min(a + 4096, kTam);
    std::vector<BYTE> bytes(b - a);
    return p->ReadProcessMemory(kBase + a, bytes.data(), bytes.size());
  };
  std::vector<QWORD> esperadas;
  for (std::size_t i = 0; i + kValor <= kTam; ++i)
    if (PaginaLegible(i) && PaginaLegible(i + kValor - 1)) esperadas.push_back(kBase + i);
  for (int nHilos : {1, 2}) {
    PeticionBusqueda par = PideDesconocido('4', kValor, 0, nHilos);
    par.rango = {kBase, kBase + kTam - 1};
    CEncontradas e;
    ASSERT_EQ(PrimeraBusqueda(*p, par, e).eEstado, EstadoBusqueda::Completa);
    EXPECT_EQ(Direcciones(e), esperadas) << "threads " << nHilos;
  }
}

// The copy by pages against a plain buffer: pages of zeros hold no bytes, every read of
// any stretch (within a page, across pages held and not, across blocks) gives the bytes
// written, and pages forgotten by Recorta can be written again.
TEST(CopiaPorPaginas, ComoUnBufferPlano) {
  constexpr std::size_t P = Copia::kPaginaCopia;
  struct Caso {
    const char* pszNombre;
    std::size_t nBytes;
    std::size_t nPieza;                       // written in pieces of this many bytes
    std::function<bool(std::size_t)> bLlena;  // page i gets non-zero bytes
  };
  const Caso casos[] = {
      {"TodoCeros", 300 * P + 5, 64 * P, [](std::size_t) { return false; }},
      {"TodoDatos", 300 * P + 5, 64 * P, [](std::size_t) { return true; }},
      {"UnaDeCuatroCeros", 300 * P + 5, 64 * P, [](std::size_t i) { return i % 4 != 3; }},
      {"PocasPaginas", 3 * P + 1, P, [](std::size_t i) { return i != 1; }},
      {"MenosDeUnaPagina", 100, 100, [](std::size_t) { return true; }},
      {"SoloLaUltima", 200 * P + 3, 8 * P, [](std::size_t i) { return i == 200; }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    std::vector<BYTE> plano(caso.nBytes, 0);
    std::size_t nLlenas = 0;
    for (std::size_t i = 0; i < caso.nBytes; ++i)
      if (caso.bLlena(i / P)) plano[i] = static_cast<BYTE>(i * 7 + 1 + i / P);
    for (std::size_t i = 0; i < caso.nBytes; i += P) nLlenas += caso.bLlena(i / P);
    Copia c;
    c.Crea(caso.nBytes);
    for (std::size_t o = 0; o < caso.nBytes; o += caso.nPieza)
      c.Escribe(o, plano.data() + o, std::min(caso.nPieza, caso.nBytes - o));
    EXPECT_EQ(c.GetPaginasGuardadas(), nLlenas);
    // Held: the pages with bytes, rounded up to a block, and the page table.
    EXPECT_LE(c.GetBytes(), (nLlenas + Copia::kPaginasBloque) * P + caso.nBytes / P * 8 + 64);
    std::vector<BYTE> buffer(3 * P + 16);
    for (std::size_t desde = 0; desde < caso.nBytes; desde += 1021) {
      for (std::size_t n : {std::size_t{1}, std::size_t{8}, P, 3 * P + 16}) {
        n = std::min(n, caso.nBytes - desde);
        const BYTE* q = c.Lee(desde, n, buffer.data());
        ASSERT_TRUE(std::equal(q, q + n, plano.begin() + static_cast<std::ptrdiff_t>(desde)))
            << desde << " " << n;
      }
      ASSERT_EQ(c.At(desde), plano[desde]);
    }
    // Closed, the last block keeps only the pages it holds; written again, it grows.
    c.Cierra();
    EXPECT_LE(c.GetBytes(), nLlenas * P + caso.nBytes / P * 8 + 64);
    // Shared, each holder counts half; the bytes stay after the first holder goes.
    {
      Copia otra = c.Comparte();
      EXPECT_EQ(otra.GetBytes(), c.GetBytes());
      c.Libera();
      EXPECT_EQ(otra.At(caso.nBytes - 1), plano.back());
      c = std::move(otra);
    }
    // The second half written again with other bytes, some pages now zeros.
    const std::size_t nMitad = caso.nBytes / 2 / P * P;
    c.Recorta(nMitad);
    for (std::size_t i = nMitad; i < caso.nBytes; ++i)
      plano[i] = (i / P) % 3 == 0 ? BYTE{0} : static_cast<BYTE>(i + 3);
    c.Escribe(nMitad, plano.data() + nMitad, caso.nBytes - nMitad);
    for (std::size_t desde = 0; desde < caso.nBytes; desde += 997) {
      const std::size_t n = std::min(2 * P + 9, caso.nBytes - desde);
      const BYTE* q = c.Lee(desde, n, buffer.data());
      ASSERT_TRUE(std::equal(q, q + n, plano.begin() + static_cast<std::ptrdiff_t>(desde)))
          << "after Recorta, " << desde;
    }
  }
}

// Next searches over a copy of mostly zero pages: zero pages turn non-zero (values across
// a page's edge, at the edge of a block of the copy), pages of data turn to zeros, and
// few candidates are left at a page's edge (their bytes kept as pairs that reach into
// the next page).
TEST(SiguienteSobreCopia, PaginasDeCerosQueCambian) {
  constexpr std::size_t P = Copia::kPaginaCopia;
  for (int nHilos : {1, 2}) {
    SCOPED_TRACE("threads " + std::to_string(nHilos));
    CServiciosSimulados sim;
    CModelo modelo(sim);
    // Data in one page of eight, the rest zeros.
    for (std::size_t i = 0; i + kValor <= kTamano; i += 8 * P + 40)
      modelo.Escribe(i, static_cast<std::uint32_t>(i | 1));
    auto p = AbreCerrado(sim, kPid);
    CEncontradas e;
    PeticionBusqueda primera = PideDesconocido('4', kValor, 0, nHilos);
    primera.rango = {kBase, kBase + kTamano - 1};
    ASSERT_EQ(PrimeraBusqueda(*p, primera, e).eEstado, EstadoBusqueda::Completa);
    modelo.Busca("?");
    const std::size_t nCubiertos = kTamano;
    EXPECT_LT(e.GetBytes(), nCubiertos / 4);

    // Zeros become values: across page edges, at a block's edge, in the second segment.
    const std::size_t kBloque = Copia::kBytesBloque;
    for (std::size_t i : {P - 2, 5 * P - 1, kBloque - 2, 3 * kBloque + 1, kSegmento - 3,
                          kSegmento + 17 * P - 2, 2 * kSegmento + 100})
      modelo.Escribe(i, 0xA5A5A5A5u);
    // A page of data becomes zeros.
    for (std::size_t i = 16 * P; i < 17 * P; i += kValor) modelo.Escribe(i, 0);
    for (const char* pszForma : {">", "!=", "="}) {
      SCOPED_TRACE(pszForma);
      CEncontradas copia;
      ASSERT_TRUE(copia.Duplica(e));
      CModelo referencia = modelo;
      ASSERT_EQ(SiguienteBusqueda(*p, PideForma(pszForma, nHilos), copia).eEstado,
                EstadoBusqueda::Completa);
      EXPECT_EQ(Direcciones(copia), referencia.Busca(pszForma));
    }
    ASSERT_EQ(SiguienteBusqueda(*p, PideForma("!=", nHilos), e).eEstado, EstadoBusqueda::Completa);
    ASSERT_EQ(Direcciones(e), modelo.Busca("!="));
    // Values go back to zero: "decreased", then what is left changes by a value.
    modelo.Escribe(P - 2, 0);
    modelo.Escribe(kSegmento - 3, 0);
    ASSERT_EQ(SiguienteBusqueda(*p, PideForma("<", nHilos), e).eEstado, EstadoBusqueda::Completa);
    ASSERT_EQ(Direcciones(e), modelo.Busca("<"));
    ASSERT_FALSE(Direcciones(e).empty());
  }
}

}  // namespace

// Mapped arrays around the sizes where they change form (new, small pages, huge pages):
// each holds its bytes, a big one starts on a huge page's boundary, and freeing one leaves
// the one mapped after it whole.
TEST(MapeaBytes, CadaTamanoGuardaLoSuyoYLiberaSoloLoSuyo) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const std::size_t n :
       {std::size_t{100}, kMiB - 1, kMiB, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 5 * kMiB + 4096}) {
    SCOPED_TRACE(n);
    auto* a = static_cast<BYTE*>(MapeaBytes(n));
    auto* b = static_cast<BYTE*>(MapeaSinPoblar(n));
    std::memset(a, 0xA5, n);
    std::memset(b, 0x5A, n);
    if (n >= 2 * kMiB) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % (2 * kMiB), 0u);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % (2 * kMiB), 0u);
    }
    LiberaBytes(a, n);
    EXPECT_TRUE(std::all_of(b, b + n, [](BYTE x) { return x == 0x5A; }));
    LiberaBytes(b, n);
  }
}
