// The pointer scan's rules on a target laid out by hand, and how it ends: refused, out of
// memory, cancelled, the target ended or memory unmapped, settings out of range.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "pointers/punteros.h"
#include "pointers_comun.h"

namespace {

// game's data at 0x401000..0x403000 (zeroed data from 0x402000), a heap and a stack.
// A and B are two nodes of a list that point at each other; the target is at B + 0x10.
constexpr QWORD kA = 0x700000, kB = 0x700100, kDestino = 0x700110;
constexpr QWORD kPila = 0x900000;

struct Mano {
  ObjetivoPunteros o{Vista::Bits64};
  Mano() {
    o.Modulo3("game", "/juego/game", 0x400000);
    o.Zona(0x700000, 0x4000, true, "[heap]");
    o.Zona(kPila, 0x1000, true, "[stack]");
    o.Puntero(kA, kB);                  // A.next
    o.Puntero(kB, kA);                  // B.prev
    o.Puntero(0x401000, kA);            // the list's head in static data
    o.Puntero(0x401008, kPila);         // a static pointer to a stack word...
    o.Puntero(kPila, kB);               // ...that points at B: no hop on a stack
    o.Puntero(0x402000, kDestino - 8);  // zeroed data holds a pointer near the target
  }
  PeticionPunteros Peticion(int nProfundidad = 4) const {
    PeticionPunteros p;
    p.ajustes.qwDestino = kDestino;
    p.ajustes.nProfundidad = nProfundidad;
    p.ajustes.qwMaxDesplazamiento = 0x100;
    p.ajustes.nBytesPuntero = 8;
    return p;
  }
};

TEST(PunterosMano, UnaDireccionNoVuelveYUnaPilaNoEsSalto) {
  Mano m;
  auto proceso = m.o.Abre();
  CResultadosPunteros resultados;
  const ResultadoPunteros r =
      EscaneaPunteros(*proceso, m.o.modulos, m.o.mapeos, m.Peticion(), resultados);
  ASSERT_EQ(r.eEstado, EstadoPunteros::Completa);
  // S -> A -> B -> A -> target ([[[[game+1000]]]]+10) would read A twice; S2 -> stack -> B
  // -> target runs through a stack. Shortest first.
  std::vector<std::string> textos;
  for (const CadenaPunteros& c : TodasLasCadenas(resultados))
    textos.push_back(TextoDeForma(c.forma));
  EXPECT_EQ(textos, (std::vector<std::string>{"[game+2000]+8", "[[game+1000]]+10",
                                              "[[[game+1000]+100]]+10"}));
  EXPECT_EQ(r.qwCadenas, 3u);
  ASSERT_EQ(resultados.GetModulos().size(), 1u);
  EXPECT_EQ(resultados.GetModulos()[0], (ModuloPunteros{"game", 0x3000}));
  EXPECT_EQ(resultados.GetAjustes(), m.Peticion().ajustes);
}

TEST(PunterosMano, PrincipalEnWineYEnLinux) {
  std::vector<Modulo> modulos = {
      {"ld.so", 0x1000, 1}, {"game", 0x2000, 1}, {"GAME.EXE", 0x3000, 1}};
  EXPECT_EQ(NombrePrincipal(modulos, "game"), "GAME.EXE");
  modulos.pop_back();
  EXPECT_EQ(NombrePrincipal(modulos, "game"), "game");
  EXPECT_EQ(NombrePrincipal(modulos, "otro"), "ld.so");
  EXPECT_EQ(NombrePrincipal({}, "game"), "");
}

TEST(PunterosMano, AjustesFueraDeLimitesNoHacenNada) {
  struct Caso {
    const char* pNombre;
    void (*cambia)(AjustesPunteros&);
  };
  const Caso casos[] = {
      {"profundidad 0", [](AjustesPunteros& a) { a.nProfundidad = 0; }},
      {"profundidad 9", [](AjustesPunteros& a) { a.nProfundidad = 9; }},
      {"puntero de 3", [](AjustesPunteros& a) { a.nBytesPuntero = 3; }},
      {"alineacion 3", [](AjustesPunteros& a) { a.nAlineacion = 3; }},
      {"alineacion 8 de 4",
       [](AjustesPunteros& a) {
         a.nBytesPuntero = 4;
         a.nAlineacion = 8;
       }},
      {"desplazamiento", [](AjustesPunteros& a) { a.qwMaxDesplazamiento = 0x80000000; }},
      {"principal sin nombre", [](AjustesPunteros& a) { a.bSoloPrincipal = true; }},
  };
  Mano m;
  auto proceso = m.o.Abre();
  for (const Caso& c : casos) {
    PeticionPunteros p = m.Peticion();
    c.cambia(p.ajustes);
    CResultadosPunteros resultados;
    m.o.sim.ReiniciaContadores();
    EXPECT_EQ(EscaneaPunteros(*proceso, m.o.modulos, m.o.mapeos, p, resultados).eEstado,
              EstadoPunteros::Invalida)
        << c.pNombre;
    EXPECT_EQ(m.o.sim.GetContadores().Total(), 0) << c.pNombre;
  }
}

// Results of an earlier scan, to see that a scan that ends badly leaves them.
CResultadosPunteros Anteriores(Mano& m, CProceso& proceso) {
  CResultadosPunteros r;
  EscaneaPunteros(proceso, m.o.modulos, m.o.mapeos, m.Peticion(1), r);
  EXPECT_EQ(r.GetCuenta(), 1u);
  return r;
}

TEST(PunterosMano, SinPresupuestoSeRechazaConLoQueNecesita) {
  Mano m;
  auto proceso = m.o.Abre();
  CResultadosPunteros resultados = Anteriores(m, *proceso);
  PeticionPunteros p = m.Peticion();
  p.nHilos = 1;
  // Five pointers (the stack's is not read): one grant of 256 pointers of 8 bytes (their
  // compact form: the memory is small).
  for (std::size_t nPresupuesto : {std::size_t{0}, std::size_t{100}, std::size_t{2047}}) {
    p.nPresupuesto = nPresupuesto;
    const ResultadoPunteros r = EscaneaPunteros(*proceso, m.o.modulos, m.o.mapeos, p, resultados);
    EXPECT_EQ(r.eEstado, EstadoPunteros::NoCabe);
    EXPECT_EQ(r.qwNecesarios, 2048u);
    EXPECT_EQ(r.qwDisponibles, nPresupuesto);
    EXPECT_FALSE(r.Guardados());
    EXPECT_EQ(resultados.GetCuenta(), 1u);
  }
  p.nPresupuesto = 2048 + 1024 * 1024;
  EXPECT_EQ(EscaneaPunteros(*proceso, m.o.modulos, m.o.mapeos, p, resultados).eEstado,
            EstadoPunteros::Completa);
  EXPECT_EQ(resultados.GetCuenta(), 3u);
}

// Between the pointers' budget and the whole scan's, the levels that fit are kept: the
// chains are exactly those of a scan as deep as the levels built.
TEST(PunterosAleatorio, SinMemoriaGuardaLosNivelesCompletos) {
  Preparado p = PreparaAleatorio({Vista::Bits64, 21, 700, false}, 0x80, false, 8);
  auto proceso = p.o->Abre();
  PeticionPunteros peticion;
  peticion.ajustes.qwDestino = p.qwDestino;
  peticion.ajustes.nProfundidad = 5;
  peticion.ajustes.qwMaxDesplazamiento = 0x80;
  peticion.nHilos = 1;
  CResultadosPunteros completos;
  const ResultadoPunteros rCompleta =
      EscaneaPunteros(*proceso, p.o->modulos, p.o->mapeos, peticion, completos);
  ASSERT_EQ(rCompleta.eEstado, EstadoPunteros::Completa);
  int nParciales = 0;
  for (std::size_t n = 0;; n += 256) {
    peticion.nPresupuesto = n;
    CResultadosPunteros resultados;
    const ResultadoPunteros r =
        EscaneaPunteros(*proceso, p.o->modulos, p.o->mapeos, peticion, resultados);
    if (r.eEstado == EstadoPunteros::Completa) {
      EXPECT_EQ(resultados.GetCuenta(), completos.GetCuenta());
      break;
    }
    if (r.eEstado == EstadoPunteros::NoCabe) continue;
    ASSERT_EQ(r.eEstado, EstadoPunteros::SinMemoria) << n;
    if (r.nNivelesHechos == 0) {
      EXPECT_TRUE(resultados.Vacio());
      continue;
    }
    ++nParciales;
    AjustesPunteros a = peticion.ajustes;
    a.nProfundidad = r.nNivelesHechos;
    CReferenciaPunteros referencia(*proceso, *p.o, a);
    EXPECT_EQ(Textos(Formas(TodasLasCadenas(resultados))), Textos(referencia.Cadenas())) << n;
  }
  EXPECT_GT(nParciales, 0);
}

TEST(PunterosMano, CanceladoOTerminadoDejaLosResultados) {
  for (int nLectura : {0, 1, 3}) {
    for (bool bTermina : {false, true}) {
      Mano m;
      auto proceso = m.o.Abre();
      CResultadosPunteros resultados = Anteriores(m, *proceso);
      std::atomic<bool> bCancelar{nLectura == 0 && !bTermina};
      if (nLectura > 0 || bTermina)
        m.o.sim.AlLeer([&, nLectura, bTermina](int k) {
          if (k < nLectura) return;
          if (bTermina)
            m.o.sim.Termina(ObjetivoPunteros::kPid);
          else
            bCancelar = true;
        });
      PeticionPunteros p = m.Peticion();
      p.pCancelar = &bCancelar;
      const ResultadoPunteros r = EscaneaPunteros(*proceso, m.o.modulos, m.o.mapeos, p, resultados);
      m.o.sim.AlLeer(nullptr);
      EXPECT_EQ(r.eEstado, bTermina ? EstadoPunteros::Terminado : EstadoPunteros::Cancelada)
          << nLectura;
      EXPECT_EQ(resultados.GetCuenta(), 1u);
    }
  }
}

TEST(PunterosMano, ObjetivoTerminadoAntesDeEmpezar) {
  Mano m;
  auto proceso = m.o.Abre();
  m.o.sim.Termina(ObjetivoPunteros::kPid);
  CResultadosPunteros resultados;
  EXPECT_EQ(EscaneaPunteros(*proceso, m.o.modulos, m.o.mapeos, m.Peticion(), resultados).eEstado,
            EstadoPunteros::Terminado);
}

// A handle on which a range is unmapped at the first read: reads there fail and the query
// reports free memory.
class CDesmapa : public CProceso {
 public:
  CDesmapa(std::unique_ptr<CProceso> p, QWORD qwDesde, QWORD qwHasta)
      : m_p(std::move(p)), m_qwDesde(qwDesde), m_qwHasta(qwHasta) {}
  Vista GetVista() const override { return m_p->GetVista(); }
  std::size_t VirtualQueryEx(DWORD dw, MEMORY_BASIC_INFORMATION* p) override {
    return m_p->VirtualQueryEx(dw, p);
  }
  std::size_t VirtualQueryEx64(QWORD q, MEMORY_BASIC_INFORMATION64* p) override {
    const std::size_t n = m_p->VirtualQueryEx64(q, p);
    if (m_bHecho && q >= m_qwDesde && q < m_qwHasta) {
      p->State = MEM_FREE;
      p->Protect = PAGE_NOACCESS;
    }
    return n;
  }
  bool ReadProcessMemory(QWORD q, void* p, std::size_t n) override {
    std::lock_guard<std::mutex> c(m_m);
    m_bHecho = true;
    if (q < m_qwHasta && q + n > m_qwDesde) return false;
    return m_p->ReadProcessMemory(q, p, n);
  }
  bool WriteProcessMemory(QWORD q, const void* p, std::size_t n) override {
    return m_p->WriteProcessMemory(q, p, n);
  }
  bool VirtualProtectEx(QWORD a, QWORD b, DWORD c, DWORD* d) override {
    return m_p->VirtualProtectEx(a, b, c, d);
  }

 private:
  std::unique_ptr<CProceso> m_p;
  QWORD m_qwDesde, m_qwHasta;
  std::mutex m_m;
  bool m_bHecho = false;
};

TEST(PunterosMano, MemoriaDesmapeadaDuranteLaPasada) {
  Mano m;
  CResultadosPunteros intactos;
  {
    auto proceso = m.o.Abre();
    ASSERT_EQ(EscaneaPunteros(*proceso, m.o.modulos, m.o.mapeos, m.Peticion(), intactos).eEstado,
              EstadoPunteros::Completa);
  }
  const struct {
    QWORD qwPagina;
    std::vector<std::string> cadenas;  // empty: those of the intact target
  } casos[] = {
      // The page of A and B: the chain from zeroed data is left.
      {0x700000, {"[game+2000]+8"}},
      // A later page of the same chunk, empty: nothing is lost, and still it is told.
      {0x702000, {}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.qwPagina);
    CDesmapa proceso(m.o.Abre(), caso.qwPagina, caso.qwPagina + 0x1000);
    CResultadosPunteros resultados;
    const ResultadoPunteros r =
        EscaneaPunteros(proceso, m.o.modulos, m.o.mapeos, m.Peticion(), resultados);
    EXPECT_EQ(r.eEstado, EstadoPunteros::Desmapeada);
    EXPECT_TRUE(r.Guardados());
    const std::vector<std::string> cadenas = Textos(Formas(TodasLasCadenas(resultados)));
    EXPECT_EQ(cadenas,
              caso.cadenas.empty() ? Textos(Formas(TodasLasCadenas(intactos))) : caso.cadenas);
  }
}

TEST(PunterosMano, ElAvanceSube) {
  Mano m;
  auto proceso = m.o.Abre();
  CResultadosPunteros resultados;
  std::vector<AvancePunteros> avances;
  EscaneaPunteros(*proceso, m.o.modulos, m.o.mapeos, m.Peticion(), resultados,
                  [&](const AvancePunteros& a) { avances.push_back(a); });
  ASSERT_FALSE(avances.empty());
  for (std::size_t i = 1; i < avances.size(); ++i)
    EXPECT_LE(avances[i - 1].nProgreso, avances[i].nProgreso);
  EXPECT_EQ(avances.back().nProgreso, 99);
  EXPECT_EQ(avances.back().qwCuenta, 3u);
}

}  // namespace
