#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/types.h"
#include "search/memoria.h"

// Previous values of candidates, one per address in their order, each kept in its own
// width: the lowest 1, 2, 4 or 8 bytes of the value as it is held in a std::uint64_t (in
// memory order, the bytes above the value's size zero), so that a 1-byte value takes one
// byte. A value read back is those bytes with zeros above.
class CPrevios {
 public:
  CPrevios() = default;
  explicit CPrevios(std::size_t nAncho) : m_nDesplaza(DesplazaDe(nAncho)) {}

  // The width that holds values of nTamano bytes: 1, 2, 4 or 8.
  static std::size_t AnchoDe(std::size_t nTamano) {
    return nTamano <= 1 ? 1 : (nTamano == 2 ? 2 : (nTamano <= 4 ? 4 : 8));
  }
  // The width that holds every one of these values.
  static std::size_t AnchoDe(const std::vector<std::uint64_t>& valores);

  std::size_t GetAncho() const { return std::size_t{1} << m_nDesplaza; }
  std::size_t size() const { return m_Bytes.size() >> m_nDesplaza; }
  bool empty() const { return m_Bytes.empty(); }
  std::uint64_t operator[](std::size_t i) const {
    const BYTE* p = m_Bytes.data() + (i << m_nDesplaza);
    switch (m_nDesplaza) {
      case 0:
        return Carga<1>(p);
      case 1:
        return Carga<2>(p);
      case 2:
        return Carga<4>(p);
      default:
        return Carga<8>(p);
    }
  }
  // Bytes allocated.
  std::size_t GetBytes() const { return m_Bytes.capacity(); }

  // These throw std::bad_alloc (nothing changes then). Values must fit the width.
  void reserve(std::size_t n) { m_Bytes.reserve(n << m_nDesplaza); }
  void push_back(std::uint64_t q) { Repite(1, q); }
  // n copies of q.
  void Repite(std::size_t n, std::uint64_t q);
  // otra's values behind these; a wider width takes this one's.
  void Anade(const CPrevios& otra);
  // nCuenta values of width nAncho at p (raw bytes of that width, in order).
  void AnadeBytes(const BYTE* p, std::size_t nCuenta, std::size_t nAncho);
  void clear() { Bytes().swap(m_Bytes); }

 private:
  static unsigned DesplazaDe(std::size_t nAncho) {
    return nAncho <= 1 ? 0u : (nAncho == 2 ? 1u : (nAncho <= 4 ? 2u : 3u));
  }
  template <std::size_t N>
  static std::uint64_t Carga(const BYTE* p) {
    std::uint64_t q = 0;
    std::memcpy(&q, p, N);
    return q;
  }
  // Widens the values held to nAncho bytes.
  void Ensancha(std::size_t nAncho);

  Bytes m_Bytes;
  unsigned m_nDesplaza = 3;  // log2 of the width
};
