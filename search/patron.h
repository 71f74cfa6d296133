#pragma once

#include <cstddef>
#include <cstdint>

#include "model/types.h"
#include "search/encontradas.h"

// Appends addresses of one zone at a time to a candidate store through a raw pointer of
// offsets, refilling when full.
class CEscritor {
 public:
  explicit CEscritor(CEncontradas& destino) : m_Destino(destino) {}
  ~CEscritor() { Cierra(); }
  CEscritor(const CEscritor&) = delete;
  CEscritor& operator=(const CEscritor&) = delete;

  // The zone of the addresses written from now on.
  void Zona(DWORD dwZona) {
    if (dwZona == m_dwZona) return;
    Cierra();
    m_p = nullptr;
    m_nLibres = 0;
    m_dwZona = dwZona;
  }
  // Room for at least one more address; false when memory ran out.
  bool Rellena() {
    Cierra();
    m_p = m_Destino.Reserva(m_dwZona, m_nLibres);
    return m_p != nullptr;
  }
  // Stores qwInicio, qwInicio + 1, ... (nCuenta addresses) as one run; returns how many
  // were stored.
  std::size_t Serie(std::uint64_t qwInicio, std::size_t nCuenta) {
    Cierra();
    m_p = nullptr;
    m_nLibres = 0;
    return m_Destino.AnadeSerie(qwInicio, nCuenta);
  }
  // Appends one address of the current zone; false when memory ran out.
  bool Guarda(std::uint64_t qwDireccion) {
    if (m_nLibres == 0 && !Rellena()) return false;
    *m_p++ = DesplazamientoEnZona(qwDireccion);
    --m_nLibres;
    ++m_nPendientes;
    return true;
  }
  // Records what was written so far in the store.
  void Cierra() {
    m_Destino.Ocupa(m_nPendientes);
    m_nPendientes = 0;
  }

  DWORD* m_p = nullptr;  // offsets in the zone
  std::size_t m_nLibres = 0;
  std::size_t m_nPendientes = 0;

 private:
  CEncontradas& m_Destino;
  DWORD m_dwZona = 0;
};

// Bytes that must stay readable behind the last byte given to BuscaPatron.
inline constexpr std::size_t kHolguraPatron = 128;

// Appends qwBase + i for every i in [iIni, iFin) where the n bytes (1 to 8) at pDatos + i
// equal pPatron, in ascending order. Those addresses must all lie in the writer's zone.
// pDatos must be readable up to iFin + n - 1 plus kHolguraPatron bytes. Returns iFin, or
// the first i whose address could not be stored.
// A pattern of one repeated byte stores long stretches of that byte (bytes all equal to it)
// as runs.
std::size_t BuscaPatron(const BYTE* pDatos, std::size_t iIni, std::size_t iFin, const BYTE* pPatron,
                        int n, std::uint64_t qwBase, CEscritor& salida);

// Tests: true keeps BuscaPatron to the 16-byte vector path even where wider ones exist.
void LimitaPatronASse2(bool bLimitar);
