/*
 * Packs values into one byte buffer at a shared width; bulk appends first widen the buffer when
 * the source is wider, and zero-extend a narrower source value by value.
 */
#include "search/previos.h"

#include <algorithm>

std::size_t CPrevios::AnchoDe(const std::vector<std::uint64_t>& valores) {
  std::uint64_t qwTodos = 0;
  // Empty input leaves 0, so width 1; 0x05 and 0x1234 combine to 0x1235, so width 2.
  for (std::uint64_t q : valores) qwTodos |= q;
  // The bytes in use, as the lowest bytes of the value's object.
  BYTE b[8];
  std::memcpy(b, &qwTodos, sizeof b);
  std::size_t n = 8;
  while (n > 1 && b[n - 1] == 0) --n;
  return AnchoDe(n);
}

void CPrevios::Repite(std::size_t n, std::uint64_t q) {
  const std::size_t nAncho = GetAncho(), nAntes = m_Bytes.size();
  // At least doubling keeps repeated single appends from reallocating each time. Only this step
  // can throw, before the size changes.
  if (m_Bytes.capacity() - nAntes < n * nAncho)
    m_Bytes.reserve(std::max(nAntes + n * nAncho, 2 * m_Bytes.capacity()));
  m_Bytes.resize(nAntes + n * nAncho);
  BYTE* p = m_Bytes.data() + nAntes;
  for (std::size_t k = 0; k < n; ++k, p += nAncho) std::memcpy(p, &q, nAncho);
}

void CPrevios::AnadeBytes(const BYTE* p, std::size_t nCuenta, std::size_t nAncho) {
  if (nAncho > GetAncho()) Ensancha(nAncho);
  if (nAncho == GetAncho()) {
    m_Bytes.insert(m_Bytes.end(), p, p + nCuenta * nAncho);
    return;
  }
  reserve(size() + nCuenta);
  for (std::size_t k = 0; k < nCuenta; ++k, p += nAncho) {
    std::uint64_t q = 0;
    std::memcpy(&q, p, nAncho);
    push_back(q);
  }
}

void CPrevios::Anade(const CPrevios& otra) {
  AnadeBytes(otra.m_Bytes.data(), otra.size(), otra.GetAncho());
}

void CPrevios::Ensancha(std::size_t nAncho) {
  // Built aside, so running out of memory leaves the old values and width in place.
  CPrevios ancho(nAncho);
  ancho.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) ancho.push_back((*this)[i]);
  *this = std::move(ancho);
}
