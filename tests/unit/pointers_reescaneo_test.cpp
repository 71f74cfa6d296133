// Rescans and the resolution of a page of chains, against resolving every chain on its
// own (ResuelveFormas, one chain at a time).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>

#include "model/valor.h"
#include "pointers/punteros.h"
#include "pointers_comun.h"

namespace {

// Scans a pseudo-random target, overwrites some of its memory, and checks that rescanning the
// stored chains or resolving a page of them agrees with resolving each chain alone. Escanea builds
// the starting state, Cambia disturbs it and UnaAUna gives the resolutions from which the expected
// survivors are picked. Order matters: the chains are copied out before Reescanea, which filters
// the results in place, and UnaAUna runs after the memory has changed, so that both sides see the
// same words. The remaining tests stop or refuse a rescan and require the stored results to stay
// as they were.
struct Escaneado {
  Preparado p;
  // Declared after p, so it is destroyed before the target it was opened from.
  std::unique_ptr<CProceso> proceso;
  CResultadosPunteros resultados;
};

std::unique_ptr<Escaneado> Escanea(Vista eVista, unsigned nSemilla, bool bNegativos = false) {
  auto e = std::make_unique<Escaneado>();
  const int nBytes = eVista == Vista::Bits32 ? 4 : 8;
  e->p = PreparaAleatorio({eVista, nSemilla, 700, false}, 0x80, bNegativos, nBytes);
  e->proceso = e->p.o->Abre();
  PeticionPunteros peticion;
  peticion.ajustes.qwDestino = e->p.qwDestino;
  peticion.ajustes.nProfundidad = 4;
  peticion.ajustes.qwMaxDesplazamiento = 0x80;
  peticion.ajustes.bNegativos = bNegativos;
  peticion.ajustes.nBytesPuntero = nBytes;
  const ResultadoPunteros r =
      EscaneaPunteros(*e->proceso, e->p.o->modulos, e->p.o->mapeos, peticion, e->resultados);
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
  EXPECT_EQ(r.eEstado, EstadoPunteros::Completa);
  // The tests need some chains to survive and some to fall, and the page test subtracts 3 from the
  // count, which would wrap around with fewer than 3.
  EXPECT_GT(e->resultados.GetCuenta(), 20u);
  return e;
}

// The game "changed": some words of the writable memory are overwritten with pointers to
// elsewhere (chains through them break or land elsewhere).
void Cambia(Escaneado& e, unsigned nSemilla, int nCambios) {
  std::mt19937 azar(nSemilla);
  ObjetivoPunteros& o = *e.p.o;
  const QWORD qwAl = static_cast<QWORD>(o.nBytes);
  const std::pair<QWORD, QWORD> zonas[] = {
      {0x401000, 0x403000}, {0x501000, 0x503000}, {0x700000, 0x704000}, {0x800000, 0x802000}};
  for (int i = 0; i < nCambios; ++i) {
    const auto& z = zonas[std::uniform_int_distribution<int>(0, 3)(azar)];
    // The distribution includes both ends, hence the -1: with 8-byte pointers the first range has
    // 0x2000 / 8 = 1024 words, so the index stops at 1023 and the last word is 0x402FF8, whole
    // inside the range.
    const QWORD q =
        z.first +
        std::uniform_int_distribution<QWORD>(0, (z.second - z.first) / qwAl - 1)(azar) * qwAl;
    const auto& y = zonas[std::uniform_int_distribution<int>(0, 3)(azar)];
    // The new value need not be aligned. Stopping 8 bytes short of the end (0x402FF8 at most in
    // the first range) leaves room for an 8-byte read where it points.
    o.Puntero(q, y.first + std::uniform_int_distribution<QWORD>(0, y.second - y.first - 8)(azar));
  }
}

// Each chain resolved on its own, one ResuelveFormas call per chain.
std::vector<Resolucion> UnaAUna(Escaneado& e, const std::vector<CadenaPunteros>& cadenas) {
  std::vector<Resolucion> todas;
  for (const CadenaPunteros& c : cadenas) {
    std::vector<Resolucion> r;
    ResuelveFormas(*e.proceso, e.p.o->modulos, e.p.o->nBytes, {&c.forma}, r);
    // One entry is pushed per chain, so todas[i] belongs to cadenas[i], as the callers' loops
    // assume; at() throws if nothing came back.
    todas.push_back(r.at(0));
  }
  return todas;
}

TEST(PunterosReescaneo, PorDireccionGuardaLasQueLleganYSumaUna) {
  for (Vista eVista : {Vista::Bits64, Vista::Bits32}) {
    auto e = Escanea(eVista, 31);
    const std::vector<CadenaPunteros> antes = TodasLasCadenas(e->resultados);
    Cambia(*e, 5, 500);
    // Plainly: the chains that still land on the target.
    std::vector<FormaDireccion> esperadas;
    const std::vector<Resolucion> rs = UnaAUna(*e, antes);
    for (std::size_t i = 0; i < antes.size(); ++i)
      if (rs[i].Resuelta() && rs[i].qwDireccion == e->p.qwDestino)
        esperadas.push_back(antes[i].forma);
    // Some chains must be lost and some kept, or a rescan that drops everything or nothing could
    // pass.
    ASSERT_LT(esperadas.size(), antes.size());
    ASSERT_GT(esperadas.size(), 0u);

    // UnaAUna has just read through the same process, so its reads must not be counted against the
    // rescan.
    e->p.o->sim.ReiniciaContadores();
    PeticionReescaneo peticion;
    peticion.criterio.qwDireccion = e->p.qwDestino;
    const ResultadoPunteros r = e->resultados.Reescanea(*e->proceso, e->p.o->modulos, peticion);
    ASSERT_EQ(r.eEstado, EstadoPunteros::Completa);
    EXPECT_EQ(r.qwAntes, antes.size());
    EXPECT_EQ(r.qwCadenas, esperadas.size());
    const std::vector<CadenaPunteros> despues = TodasLasCadenas(e->resultados);
    EXPECT_EQ(Textos(Formas(despues)), Textos(esperadas));
    // One survival from the scan and one from this rescan.
    for (const CadenaPunteros& c : despues) EXPECT_EQ(c.nSupervivencias, 2);
    CompruebaOrden(e->resultados, despues);
    // One batch per level, nothing read on its own.
    const auto& k = e->p.o->sim.GetContadores();
    EXPECT_EQ(k.nLecturas, 0);
    // The bound is the nProfundidad of 4 that Escanea sets, whatever the number of chains.
    EXPECT_LE(k.nLotes, 4);

    // Once more, after moving nothing: all stay, one more survived.
    ASSERT_EQ(e->resultados.Reescanea(*e->proceso, e->p.o->modulos, peticion).qwCadenas,
              esperadas.size());
    for (const CadenaPunteros& c : TodasLasCadenas(e->resultados)) EXPECT_EQ(c.nSupervivencias, 3);
  }
}

TEST(PunterosReescaneo, PorValorGuardaLasQueTerminanEnElValor) {
  struct Caso {
    char cTipo;
    bool bInvertir;
  };
  for (const Caso& caso :
       {Caso{'4', false}, Caso{'8', false}, Caso{'f', false}, Caso{'4', true}, Caso{'2', false}}) {
    auto e = Escanea(Vista::Bits64, 32, true);
    const std::vector<CadenaPunteros> antes = TodasLasCadenas(e->resultados);
    Cambia(*e, 6, 40);
    // The value at the target, and at a few other words chains may now reach.
    BYTE valor[8] = {};
    ASSERT_TRUE(InterpretaValor("1234.5", caso.cTipo, 0, valor));
    const int n = TamanoDeTipo(caso.cTipo);
    BYTE enMemoria[8];
    // valor stays as typed for the criterion, while enMemoria is what the target holds. With
    // bInvertir only the latter is reversed, so the rescan has to allow for the byte order itself.
    std::memcpy(enMemoria, valor, 8);
    if (caso.bInvertir) InvierteBytes(enMemoria, n);
    ObjetivoPunteros& o = *e->p.o;
    // These words lie in ranges where chains keep their pointers, so writing them can break
    // chains; the expected resolutions are taken only afterwards.
    for (QWORD q : {e->p.qwDestino, QWORD{0x700400}, QWORD{0x800108}, QWORD{0x401010}})
      o.sim.Escribe(ObjetivoPunteros::kPid, q, enMemoria, static_cast<std::size_t>(n));
    std::vector<FormaDireccion> esperadas;
    const std::vector<Resolucion> rs = UnaAUna(*e, antes);
    for (std::size_t i = 0; i < antes.size(); ++i) {
      if (!rs[i].Resuelta()) continue;
      const std::vector<BYTE> b =
          o.sim.Lee(ObjetivoPunteros::kPid, rs[i].qwDireccion, static_cast<std::size_t>(n));
      // Zeroed first, so that if fewer than n bytes come back the comparison still reads defined
      // memory.
      BYTE leido[8] = {};
      std::memcpy(leido, b.data(), b.size());
      if (std::memcmp(leido, enMemoria, static_cast<std::size_t>(n)) == 0)
        esperadas.push_back(antes[i].forma);
    }
    PeticionReescaneo peticion;
    peticion.criterio.bPorValor = true;
    peticion.criterio.cTipo = caso.cTipo;
    std::memcpy(peticion.criterio.valor, valor, 8);
    peticion.criterio.bInvertir = caso.bInvertir;
    const ResultadoPunteros r = e->resultados.Reescanea(*e->proceso, o.modulos, peticion);
    ASSERT_EQ(r.eEstado, EstadoPunteros::Completa);
    EXPECT_EQ(Textos(Formas(TodasLasCadenas(e->resultados))), Textos(esperadas)) << caso.cTipo;
    EXPECT_GT(esperadas.size(), 0u);
    // A rescan by value keeps the address of the scan.
    EXPECT_EQ(e->resultados.GetAjustes().qwDestino, e->p.qwDestino);
  }
}

TEST(PunterosReescaneo, UnModuloQueFaltaDejaFueraSusCadenas) {
  auto e = Escanea(Vista::Bits64, 33);
  // A copy: the target's memory and its own list stay whole, and only the list handed to the
  // rescan lacks the module.
  std::vector<Modulo> modulos = e->p.o->modulos;
  std::erase_if(modulos, [](const Modulo& m) { return m.strNombre == "libz.so#2"; });
  std::uint64_t nSinEl = 0;
  for (const CadenaPunteros& c : TodasLasCadenas(e->resultados))
    nSinEl += c.forma.strModulo != "libz.so#2";
  // At least one chain must start in the removed module, or the test would prove nothing.
  ASSERT_LT(nSinEl, e->resultados.GetCuenta());
  PeticionReescaneo peticion;
  peticion.criterio.qwDireccion = e->p.qwDestino;
  // No word has changed, so each chain from another module must still land on the target.
  EXPECT_EQ(e->resultados.Reescanea(*e->proceso, modulos, peticion).qwCadenas, nSinEl);
  EXPECT_EQ(e->resultados.GetCuenta(), nSinEl);
}

TEST(PunterosReescaneo, CanceladoOTerminadoNoCambiaNada) {
  for (bool bTermina : {false, true}) {
    auto e = Escanea(Vista::Bits64, 34);
    const std::vector<CadenaPunteros> antes = TodasLasCadenas(e->resultados);
    std::atomic<bool> bCancelar{false};
    // The stop comes from inside a read, when the rescan is already under way.
    e->p.o->sim.AlLeer([&](int) {
      if (bTermina)
        e->p.o->sim.Termina(ObjetivoPunteros::kPid);
      else
        bCancelar = true;
    });
    PeticionReescaneo peticion;
    // A rescan that ran to its end would empty the results, so finding them unchanged shows that
    // the stop kept them.
    peticion.criterio.qwDireccion = 0x12345;  // nothing lands there
    peticion.pCancelar = &bCancelar;
    const ResultadoPunteros r = e->resultados.Reescanea(*e->proceso, e->p.o->modulos, peticion);
    // The hook holds references to this iteration's locals, so it is removed before they go out of
    // scope.
    e->p.o->sim.AlLeer(nullptr);
    EXPECT_EQ(r.eEstado, bTermina ? EstadoPunteros::Terminado : EstadoPunteros::Cancelada);
    EXPECT_EQ(r.qwCadenas, antes.size());
    EXPECT_EQ(Textos(Formas(TodasLasCadenas(e->resultados))), Textos(Formas(antes)));
  }
}

TEST(PunterosReescaneo, SinMemoriaNoCambiaNadaYUnTipoMaloTampoco) {
  auto e = Escanea(Vista::Bits64, 35);
  const std::uint64_t n = e->resultados.GetCuenta();
  PeticionReescaneo peticion;
  peticion.criterio.qwDireccion = 0x12345;
  peticion.nPresupuesto = 64;
  EXPECT_EQ(e->resultados.Reescanea(*e->proceso, e->p.o->modulos, peticion).eEstado,
            EstadoPunteros::SinMemoria);
  EXPECT_EQ(e->resultados.GetCuenta(), n);
  // The normal budget is restored so that the refusal below can only come from the type.
  peticion.nPresupuesto = PresupuestoPorDefecto();
  peticion.criterio.bPorValor = true;
  peticion.criterio.cTipo = 'x';
  EXPECT_EQ(e->resultados.Reescanea(*e->proceso, e->p.o->modulos, peticion).eEstado,
            EstadoPunteros::Invalida);
  EXPECT_EQ(e->resultados.GetCuenta(), n);
}

TEST(PunterosPagina, ResuelveComoCadaCadenaPorSuCuentaEnPocosLotes) {
  for (Vista eVista : {Vista::Bits64, Vista::Bits32}) {
    auto e = Escanea(eVista, 36);
    Cambia(*e, 7, 60);
    const std::vector<CadenaPunteros> todas = TodasLasCadenas(e->resultados);
    const std::vector<Resolucion> rs = UnaAUna(*e, todas);
    // Pages that cut the list anywhere, the last one past its end.
    for (std::uint64_t qwDesde : {std::uint64_t{0}, std::uint64_t{7}, todas.size() - 3}) {
      e->p.o->sim.ReiniciaContadores();
      std::vector<ResolucionCadena> pagina;
      e->resultados.ResuelvePagina(*e->proceso, e->p.o->modulos, qwDesde, 10, 4, pagina);
      // Starting 3 before the end, a page of 10 holds min(10, 3) = 3 chains.
      ASSERT_EQ(pagina.size(), std::min<std::size_t>(10, todas.size() - qwDesde));
      // Four levels of pointers at most, plus one batch for the values at the addresses reached.
      EXPECT_LE(e->p.o->sim.GetContadores().nLotes, 5);
      EXPECT_EQ(e->p.o->sim.GetContadores().nLecturas, 0);
      for (std::size_t i = 0; i < pagina.size(); ++i) {
        // pagina counts from the page's start and rs from the first chain: row 2 of the page that
        // starts at 7 is rs[9].
        const Resolucion& esperada = rs[qwDesde + i];
        EXPECT_EQ(pagina[i].bResuelta, esperada.Resuelta()) << qwDesde + i;
        if (!esperada.Resuelta()) continue;
        EXPECT_EQ(pagina[i].qwDireccion, esperada.qwDireccion);
        BYTE b[4];
        // This read goes through the counted process as well, so the counters are checked before
        // this loop and reset for the next page.
        const bool bOk = e->proceso->ReadProcessMemory(esperada.qwDireccion, b, 4);
        EXPECT_EQ(pagina[i].bLeido, bOk);
        if (bOk) EXPECT_EQ(std::memcmp(pagina[i].valor, b, 4), 0);
      }
    }
  }
}

}  // namespace
