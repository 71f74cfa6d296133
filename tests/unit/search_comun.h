#pragma once

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "process/services.h"
#include "process/sim_services.h"
#include "search/encontradas.h"

// Serialises every call on a simulated handle, so a test may change the simulated target
// while the engine reads it from several threads.
class CProcesoCerrado : public CProceso {
 public:
  explicit CProcesoCerrado(std::unique_ptr<CProceso> p) : m_p(std::move(p)) {}
  std::size_t VirtualQueryEx(DWORD dw, MEMORY_BASIC_INFORMATION* pInfo) override {
    std::lock_guard<std::mutex> c(m_m);
    return m_p->VirtualQueryEx(dw, pInfo);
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
  bool VirtualProtectEx(DWORD a, DWORD b, DWORD c, DWORD* d) override {
    std::lock_guard<std::mutex> cerrojo(m_m);
    return m_p->VirtualProtectEx(a, b, c, d);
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

inline std::vector<DWORD> Direcciones(const CEncontradas& e) {
  std::vector<DWORD> v;
  e.ParaCada([&](DWORD dw) { v.push_back(dw); });
  return v;
}
