#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/valor.h"
#include "process/services.h"
#include "process/sim_services.h"
#include "search/busqueda.h"
#include "search/encontradas.h"

// Serialises every call on a simulated handle, so a test may change the simulated target
// while the engine reads it from several threads.
class CProcesoCerrado : public CProceso {
 public:
  explicit CProcesoCerrado(std::unique_ptr<CProceso> p) : m_p(std::move(p)) {}
  Vista GetVista() const override { return m_p->GetVista(); }
  std::size_t VirtualQueryEx(DWORD dw, MEMORY_BASIC_INFORMATION* pInfo) override {
    std::lock_guard<std::mutex> c(m_m);
    return m_p->VirtualQueryEx(dw, pInfo);
  }
  std::size_t VirtualQueryEx64(QWORD qw, MEMORY_BASIC_INFORMATION64* pInfo) override {
    std::lock_guard<std::mutex> c(m_m);
    return m_p->VirtualQueryEx64(qw, pInfo);
  }
  bool ReadProcessMemory(QWORD dw, void* pDestino, std::size_t n) override {
    std::lock_guard<std::mutex> c(m_m);
    return m_p->ReadProcessMemory(dw, pDestino, n);
  }
  void LeeVarios(SolicitudLectura* p, std::size_t n) override {
    std::lock_guard<std::mutex> c(m_m);
    m_p->LeeVarios(p, n);
  }
  bool WriteProcessMemory(QWORD dw, const void* p, std::size_t n) override {
    std::lock_guard<std::mutex> c(m_m);
    return m_p->WriteProcessMemory(dw, p, n);
  }
  bool VirtualProtectEx(QWORD a, QWORD b, DWORD c, DWORD* d) override {
    std::lock_guard<std::mutex> cerrojo(m_m);
    return m_p->VirtualProtectEx(a, b, c, d);
  }
  bool PaginasIntocadas(QWORD a, QWORD b, std::vector<TramoPaginas>& v) override {
    std::lock_guard<std::mutex> c(m_m);
    return m_p->PaginasIntocadas(a, b, v);
  }
  bool Termino() override {
    std::lock_guard<std::mutex> c(m_m);
    return m_p->Termino();
  }
  bool LimpiaMarcas() override {
    std::lock_guard<std::mutex> c(m_m);
    return m_p->LimpiaMarcas();
  }
  bool PaginasLimpias(QWORD a, QWORD b, std::vector<TramoPaginas>& v) override {
    std::lock_guard<std::mutex> c(m_m);
    return m_p->PaginasLimpias(a, b, v);
  }
  std::uint64_t GetLimpieza() override {
    std::lock_guard<std::mutex> c(m_m);
    return m_p->GetLimpieza();
  }

 private:
  std::unique_ptr<CProceso> m_p;
  std::mutex m_m;
};

inline std::unique_ptr<CProceso> AbreCerrado(CServiciosSimulados& sim, DWORD dwProceso) {
  auto p = sim.OpenProcess(PROCESS_ALL_ACCESS, 0, dwProceso);
  if (!p) return nullptr;
  return std::make_unique<CProcesoCerrado>(std::move(p));
}

inline std::vector<QWORD> Direcciones(const CEncontradas& e) {
  std::vector<QWORD> v;
  e.ParaCada([&](QWORD qw) { v.push_back(qw); });
  return v;
}

// A search for the n bytes at pValor (machine order, as typed), of type cTipo.
inline PeticionBusqueda PideValor(const void* pValor, int n = 4, char cTipo = '4',
                                  BOOL bInvertir = 0, int nHilos = 2) {
  PeticionBusqueda p;
  p.criterio.cTipo = cTipo;
  p.criterio.nTamano = n;
  p.criterio.bInvertir = bInvertir;
  std::memcpy(p.criterio.valor, pValor, static_cast<std::size_t>(n));
  p.nHilos = nHilos;
  return p;
}

// The criterion of text typed for type cTipo (its size), as the window reads it.
inline Criterio CriterioDe(const std::string& strTexto, char cTipo, bool bInvertir = false) {
  Criterio c;
  c.cTipo = cTipo;
  c.nTamano = TamanoDeTipo(cTipo);
  c.bInvertir = bInvertir;
  c.eForma = InterpretaForma(strTexto, cTipo, 0, c.valor);
  return c;
}

// A search by a criterion (a form, or a value already in it).
inline PeticionBusqueda Pide(const Criterio& criterio, int nHilos = 2) {
  PeticionBusqueda p;
  p.criterio = criterio;
  p.nHilos = nHilos;
  return p;
}

// A first search for an unknown value of type cTipo (its size).
inline PeticionBusqueda PideDesconocido(char cTipo, int n, BOOL bInvertir = 0, int nHilos = 2) {
  PeticionBusqueda p;
  p.criterio.eForma = Forma::Desconocido;
  p.criterio.cTipo = cTipo;
  p.criterio.nTamano = n;
  p.criterio.bInvertir = bInvertir;
  p.nHilos = nHilos;
  return p;
}
