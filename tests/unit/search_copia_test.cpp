// Next searches over a copy of memory spanning several segments, where some segments keep
// many candidates and others few, against a plain reference; and "unchanged", whose new
// store shares the old one's bytes, with the old store taken back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/valor.h"
#include "search/busqueda.h"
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

}  // namespace
