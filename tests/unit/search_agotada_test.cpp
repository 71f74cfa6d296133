// Memory running out anywhere inside a search (here: inside the process services, at any
// call) ends the search with SinMemoria and never lets std::bad_alloc escape; what is kept
// follows the out-of-memory rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "search/busqueda.h"
#include "unit/search_comun.h"

namespace {

constexpr DWORD kPid = 9;
constexpr DWORD kDensa = 0x00400000;     // 20000 bytes of 7
constexpr DWORD kDispersa = 0x00600000;  // a 7 every 8 KiB
constexpr DWORD kTamano = 5 * 65536;

// Throws std::bad_alloc at the n-th call of a query or read (counted from 1), 0 never.
class CProcesoAgotado : public CProceso {
 public:
  CProcesoAgotado(std::unique_ptr<CProceso> p, int nFallo) : m_p(std::move(p)), m_nFallo(nFallo) {}
  Vista GetVista() const override { return m_p->GetVista(); }
  std::size_t VirtualQueryEx(DWORD dw, MEMORY_BASIC_INFORMATION* pInfo) override {
    std::lock_guard<std::mutex> c(m_m);
    Cuenta();
    return m_p->VirtualQueryEx(dw, pInfo);
  }
  std::size_t VirtualQueryEx64(QWORD qw, MEMORY_BASIC_INFORMATION64* pInfo) override {
    std::lock_guard<std::mutex> c(m_m);
    Cuenta();
    return m_p->VirtualQueryEx64(qw, pInfo);
  }
  bool ReadProcessMemory(QWORD dw, void* pDestino, std::size_t n) override {
    std::lock_guard<std::mutex> c(m_m);
    Cuenta();
    return m_p->ReadProcessMemory(dw, pDestino, n);
  }
  void LeeVarios(SolicitudLectura* p, std::size_t n) override {
    std::lock_guard<std::mutex> c(m_m);
    Cuenta();
    m_p->LeeVarios(p, n);
  }
  bool WriteProcessMemory(QWORD dw, const void* p, std::size_t n) override {
    return m_p->WriteProcessMemory(dw, p, n);
  }
  bool VirtualProtectEx(QWORD a, QWORD b, DWORD c, DWORD* d) override {
    return m_p->VirtualProtectEx(a, b, c, d);
  }
  bool PaginasIntocadas(QWORD a, QWORD b, std::vector<TramoPaginas>& v) override {
    std::lock_guard<std::mutex> c(m_m);
    return m_p->PaginasIntocadas(a, b, v);
  }
  int Llamadas() const { return m_nLlamadas; }
  void Rearma(int nFallo) {
    m_nLlamadas = 0;
    m_nFallo = nFallo;
  }

 private:
  void Cuenta() {
    if (++m_nLlamadas == m_nFallo) throw std::bad_alloc();
  }
  std::unique_ptr<CProceso> m_p;
  std::mutex m_m;
  int m_nLlamadas = 0;
  int m_nFallo;
};

class BusquedaAgotada : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Sim.AnadeProceso(kPid, "GAME");
    m_Sim.AnadeRegion(kPid, kDensa, kTamano);
    m_Sim.AnadeRegion(kPid, kDispersa, kTamano);
    m_Sim.Escribe(kPid, kDensa + 100, std::vector<BYTE>(20000, 7));
    for (DWORD d = 5; d < kTamano; d += 8192) m_Sim.Escribe(kPid, kDispersa + d, {7});
  }
  std::unique_ptr<CProcesoAgotado> Abre(int nFallo) {
    return std::make_unique<CProcesoAgotado>(m_Sim.OpenProcess(PROCESS_ALL_ACCESS, 0, kPid),
                                             nFallo);
  }
  PeticionBusqueda Primera(int nHilos) const { return PideValor(&m_cValor, 1, '1', 0, nHilos); }
  CServiciosSimulados m_Sim;
  const BYTE m_cValor = 7;
};

TEST_F(BusquedaAgotada, PrimeraGuardaLoQueHayAntesDeLaParada) {
  for (int nHilos : {1, 2}) {
    CEncontradas completa;
    auto pSano = Abre(0);
    ASSERT_EQ(PrimeraBusqueda(*pSano, Primera(nHilos), completa).eEstado, EstadoBusqueda::Completa);
    const std::vector<QWORD> todas = Direcciones(completa);
    ASSERT_EQ(todas.size(), 20000u + 40u);
    const int nLlamadas = pSano->Llamadas();

    for (int nFallo = 1; nFallo <= nLlamadas; nFallo += std::max(1, nFallo / 3)) {
      SCOPED_TRACE(testing::Message() << nHilos << " threads, failing call " << nFallo);
      CEncontradas e;
      ASSERT_TRUE(e.Anade(0x1234));  // gone after any first search
      auto p = Abre(nFallo);
      ResultadoBusqueda r;
      ASSERT_NO_THROW(r = PrimeraBusqueda(*p, Primera(nHilos), e));
      ASSERT_EQ(r.eEstado, EstadoBusqueda::SinMemoria);
      std::vector<QWORD> esperadas;
      for (QWORD dw : todas)
        if (dw < r.qwParada) esperadas.push_back(dw);
      EXPECT_EQ(Direcciones(e), esperadas);
      EXPECT_EQ(r.nCandidatos, esperadas.size());
    }
  }
}

TEST_F(BusquedaAgotada, SiguienteConservaLoQueNoComprobo) {
  for (int nHilos : {1, 2}) {
    CEncontradas inicial;
    auto pSano = Abre(0);
    ASSERT_EQ(PrimeraBusqueda(*pSano, Primera(nHilos), inicial).eEstado, EstadoBusqueda::Completa);
    const std::vector<QWORD> todas = Direcciones(inicial);
    // Every third candidate changes.
    std::vector<QWORD> quedan;
    for (std::size_t i = 0; i < todas.size(); ++i) {
      if (i % 3 == 0)
        m_Sim.Escribe(kPid, todas[i], {8});
      else
        quedan.push_back(todas[i]);
    }
    const PeticionBusqueda sig = Primera(nHilos);
    {
      CEncontradas e;
      for (QWORD dw : todas) ASSERT_TRUE(e.Anade(dw));
      pSano->Rearma(0);
      ASSERT_EQ(SiguienteBusqueda(*pSano, sig, e).eEstado, EstadoBusqueda::Completa);
      ASSERT_EQ(Direcciones(e), quedan);
    }
    const int nLlamadas = pSano->Llamadas();

    for (int nFallo = 1; nFallo <= nLlamadas; nFallo += std::max(1, nFallo / 3)) {
      SCOPED_TRACE(testing::Message() << nHilos << " threads, failing call " << nFallo);
      CEncontradas e;
      for (QWORD dw : todas) ASSERT_TRUE(e.Anade(dw));
      auto p = Abre(nFallo);
      ResultadoBusqueda r;
      ASSERT_NO_THROW(r = SiguienteBusqueda(*p, sig, e));
      ASSERT_EQ(r.eEstado, EstadoBusqueda::SinMemoria);
      // Kept: in order, every survivor, and only candidates that were there before;
      // something must have been left unchecked.
      const std::vector<QWORD> v = Direcciones(e);
      EXPECT_EQ(r.nCandidatos, v.size());
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
      EXPECT_TRUE(std::includes(todas.begin(), todas.end(), v.begin(), v.end()));
      EXPECT_TRUE(std::includes(v.begin(), v.end(), quedan.begin(), quedan.end()));
      EXPECT_GT(v.size(), quedan.size());
    }
    for (std::size_t i = 0; i < todas.size(); i += 3) m_Sim.Escribe(kPid, todas[i], {7});
  }
}

// A comparison over an address list, as arrays or as runs, that runs out of memory
// leaves the list and its previous values as they were ("changed": the survivors need
// values of their own).
TEST_F(BusquedaAgotada, ComparacionSobreListaNoCambiaNada) {
  std::vector<QWORD> todas;
  for (DWORD d = 0; d < 20000; ++d) todas.push_back(kDensa + 100 + d);
  for (DWORD d = 5; d < kTamano; d += 8192) todas.push_back(kDispersa + d);
  std::vector<QWORD> quedan;  // those that change
  for (std::size_t i = 0; i < todas.size(); i += 3) quedan.push_back(todas[i]);
  Criterio cambiado;
  cambiado.eForma = Forma::Cambiado;
  cambiado.cTipo = '1';
  cambiado.nTamano = 1;
  for (bool bSeries : {false, true})
    for (int nHilos : {1, 2}) {
      auto Lista = [&](CEncontradas& e) {
        e.Reinicia('1', 0);
        e.SetSeries(bSeries, 0);
        e.SetPrevio(7);
        ASSERT_EQ(e.AnadeSerie(todas[0], 20000), 20000u);
        for (std::size_t i = 20000; i < todas.size(); ++i) ASSERT_TRUE(e.Anade(todas[i]));
        e.ComprimeUltimo();
        ASSERT_EQ(e.TieneSeries(), bSeries);
      };
      for (std::size_t i = 0; i < todas.size(); i += 3) m_Sim.Escribe(kPid, todas[i], {8});
      auto pSano = Abre(0);
      {
        CEncontradas e;
        Lista(e);
        ASSERT_EQ(SiguienteBusqueda(*pSano, Pide(cambiado, nHilos), e).eEstado,
                  EstadoBusqueda::Completa);
        ASSERT_EQ(Direcciones(e), quedan);
      }
      const int nLlamadas = pSano->Llamadas();
      for (int nFallo = 1; nFallo <= nLlamadas; nFallo += std::max(1, nFallo / 3)) {
        SCOPED_TRACE(testing::Message() << (bSeries ? "runs, " : "arrays, ") << nHilos
                                        << " threads, failing call " << nFallo);
        CEncontradas e;
        Lista(e);
        auto p = Abre(nFallo);
        ResultadoBusqueda r;
        ASSERT_NO_THROW(r = SiguienteBusqueda(*p, Pide(cambiado, nHilos), e));
        EXPECT_EQ(r.eEstado, EstadoBusqueda::SinMemoria);
        EXPECT_EQ(Direcciones(e), todas);
        EXPECT_EQ(r.nCandidatos, todas.size());
        pSano->Rearma(0);
        ASSERT_EQ(SiguienteBusqueda(*pSano, Pide(cambiado, nHilos), e).eEstado,
                  EstadoBusqueda::Completa);
        EXPECT_EQ(Direcciones(e), quedan);
      }
      for (std::size_t i = 0; i < todas.size(); i += 3) m_Sim.Escribe(kPid, todas[i], {7});
    }
}

// The unknown start value and a comparison over its copy follow the same rules, on one
// thread and on two: the copy keeps exactly what lies below the stopping point, and a
// comparison that stops keeps every candidate it had not checked.
TEST_F(BusquedaAgotada, DesconocidaYComparacion) {
  for (int nHilos : {1, 2}) {
    const PeticionBusqueda par = PideDesconocido('1', 1, 0, nHilos);
    CEncontradas completa;
    auto pSano = Abre(0);
    ASSERT_EQ(PrimeraBusqueda(*pSano, par, completa).eEstado, EstadoBusqueda::Completa);
    const std::vector<QWORD> todas = Direcciones(completa);
    ASSERT_EQ(todas.size(), 2u * kTamano);
    const int nLlamadas = pSano->Llamadas();
    for (int nFallo = 1; nFallo <= nLlamadas; ++nFallo) {
      SCOPED_TRACE(testing::Message()
                   << nHilos << " threads, first search failing call " << nFallo);
      CEncontradas e;
      auto p = Abre(nFallo);
      ResultadoBusqueda r;
      ASSERT_NO_THROW(r = PrimeraBusqueda(*p, par, e));
      ASSERT_EQ(r.eEstado, EstadoBusqueda::SinMemoria);
      std::vector<QWORD> esperadas;
      for (QWORD dw : todas)
        if (dw < r.qwParada) esperadas.push_back(dw);
      EXPECT_EQ(Direcciones(e), esperadas);
      EXPECT_EQ(r.nCandidatos, esperadas.size());
    }

    // A byte changes in each region: "unchanged" drops just those two.
    const DWORD cambios[] = {kDensa + 150, kDispersa + 5};
    for (QWORD dw : cambios) m_Sim.Escribe(kPid, dw, {8});
    std::vector<QWORD> quedan;
    for (QWORD dw : todas)
      if (dw != cambios[0] && dw != cambios[1]) quedan.push_back(dw);
    Criterio sinCambio;
    sinCambio.eForma = Forma::SinCambio;
    sinCambio.cTipo = '1';
    sinCambio.nTamano = 1;
    bool bSinComprobar = false;  // some failure left a changed byte unchecked
    for (int nFallo = 0;; ++nFallo) {
      SCOPED_TRACE(testing::Message() << nHilos << " threads, comparison failing call " << nFallo);
      for (QWORD dw : cambios) m_Sim.Escribe(kPid, dw, {7});
      CEncontradas e;
      pSano->Rearma(0);
      ASSERT_EQ(PrimeraBusqueda(*pSano, par, e).eEstado, EstadoBusqueda::Completa);
      for (QWORD dw : cambios) m_Sim.Escribe(kPid, dw, {8});
      auto p = Abre(nFallo);
      ResultadoBusqueda r;
      ASSERT_NO_THROW(r = SiguienteBusqueda(*p, Pide(sinCambio, nHilos), e));
      const std::vector<QWORD> v = Direcciones(e);
      EXPECT_EQ(r.nCandidatos, v.size());
      if (nFallo == 0 || nFallo > p->Llamadas()) {
        EXPECT_EQ(r.eEstado, EstadoBusqueda::Completa);
        EXPECT_EQ(v, quedan);
        if (nFallo > 0) break;
        continue;
      }
      EXPECT_EQ(r.eEstado, EstadoBusqueda::SinMemoria);
      EXPECT_TRUE(std::includes(todas.begin(), todas.end(), v.begin(), v.end()));
      EXPECT_TRUE(std::includes(v.begin(), v.end(), quedan.begin(), quedan.end()));
      bSinComprobar |= v.size() > quedan.size();
      // What was not checked keeps its old bytes: checking again finds the change there.
      pSano->Rearma(0);
      ASSERT_EQ(SiguienteBusqueda(*pSano, Pide(sinCambio, nHilos), e).eEstado,
                EstadoBusqueda::Completa);
      EXPECT_EQ(Direcciones(e), quedan);
    }
    EXPECT_TRUE(bSinComprobar);
    for (QWORD dw : cambios) m_Sim.Escribe(kPid, dw, {7});
  }
}

// After a comparison that runs out of memory, a candidate's previous bytes are those it had
// at the last search that checked it, so "unchanged" keeps every candidate whose bytes did
// not change since. A list with one previous value stepped by 1 (in place), and a copy
// whose first piece was checked before the second could be read.
TEST_F(BusquedaAgotada, PreviosTrasParadaSinCambiosDespues) {
  Criterio sinCambio;
  sinCambio.eForma = Forma::SinCambio;
  sinCambio.cTipo = '1';
  sinCambio.nTamano = 1;
  {
    CEncontradas inicial;
    auto pSano = Abre(0);
    ASSERT_EQ(PrimeraBusqueda(*pSano, Primera(1), inicial).eEstado, EstadoBusqueda::Completa);
    const std::vector<QWORD> todas = Direcciones(inicial);
    for (std::size_t i = 0; i < 20000; i += 3) m_Sim.Escribe(kPid, todas[i], {8});
    Criterio mas1 = sinCambio;
    mas1.eForma = Forma::MasN;
    mas1.valor[0] = 1;
    for (int nFallo = 1; nFallo <= 2; ++nFallo) {
      SCOPED_TRACE(testing::Message() << "list, failing call " << nFallo);
      CEncontradas e;
      e.Reinicia('1', 0);
      for (QWORD dw : todas) ASSERT_TRUE(e.Anade(dw));
      e.SetPrevio(7);
      auto p = Abre(nFallo);
      ASSERT_EQ(SiguienteBusqueda(*p, Pide(mas1, 1), e).eEstado, EstadoBusqueda::SinMemoria);
      const std::vector<QWORD> v = Direcciones(e);
      pSano->Rearma(0);
      ASSERT_EQ(SiguienteBusqueda(*pSano, Pide(sinCambio, 1), e).eEstado, EstadoBusqueda::Completa);
      // Those still 7 were not checked: their previous bytes are still 7.
      const std::vector<QWORD> despues = Direcciones(e);
      for (QWORD dw : v)
        if (m_Sim.Lee(kPid, dw, 1)[0] == 7)
          EXPECT_TRUE(std::binary_search(despues.begin(), despues.end(), dw)) << std::hex << dw;
    }
    for (std::size_t i = 0; i < 20000; i += 3) m_Sim.Escribe(kPid, todas[i], {7});
  }
  {
    const PeticionBusqueda par = PideDesconocido('4', 4, 0, 1);
    CEncontradas e;
    auto pSano = Abre(0);
    ASSERT_EQ(PrimeraBusqueda(*pSano, par, e).eEstado, EstadoBusqueda::Completa);
    constexpr DWORD kBorde = kDensa + (256 << 10);  // where the second piece starts
    m_Sim.Escribe(kPid, kBorde - 1, {1, 1});
    Criterio cambiado = sinCambio;
    cambiado.eForma = Forma::Cambiado;
    cambiado.cTipo = '4';
    cambiado.nTamano = 4;
    auto p = Abre(2);  // the second piece's read
    ASSERT_EQ(SiguienteBusqueda(*p, Pide(cambiado, 1), e).eEstado, EstadoBusqueda::SinMemoria);
    Criterio igual = cambiado;
    igual.eForma = Forma::SinCambio;
    pSano->Rearma(0);
    ASSERT_EQ(SiguienteBusqueda(*pSano, Pide(igual, 1), e).eEstado, EstadoBusqueda::Completa);
    const std::vector<QWORD> despues = Direcciones(e);
    for (DWORD dw = kBorde - 4; dw < kBorde; ++dw)
      EXPECT_TRUE(std::binary_search(despues.begin(), despues.end(), dw)) << std::hex << dw;
    m_Sim.Escribe(kPid, kBorde - 1, {0, 0});
  }
}

}  // namespace
