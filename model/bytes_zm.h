#pragma once

// Little-endian bytes of .zm files: appended when writing, read back through a cursor.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "model/crc32.h"
#include "model/types.h"

inline void AnadeWord(std::vector<BYTE>& v, WORD w) {
  v.push_back(static_cast<BYTE>(w));
  v.push_back(static_cast<BYTE>(w >> 8));
}

inline void AnadeDword(std::vector<BYTE>& v, DWORD d) {
  AnadeWord(v, static_cast<WORD>(d));
  AnadeWord(v, static_cast<WORD>(d >> 16));
}

inline void AnadeQword(std::vector<BYTE>& v, QWORD q) {
  AnadeDword(v, static_cast<DWORD>(q));
  AnadeDword(v, static_cast<DWORD>(q >> 32));
}

// Bounds-checked little-endian cursor over the data being read: bytes in memory, or a
// regular file read in blocks as the records ask for them, so that memory never holds
// more of the file than its largest field and one block.
class LectorZm {
 public:
  LectorZm(const BYTE* p, std::size_t n) : m_p(p), m_n(n) {}
  LectorZm(int fd, std::size_t nTamano) : m_fd(fd), m_n(nTamano) {}
  std::size_t Posicion() const { return m_nPos; }
  std::size_t Quedan() const { return m_n - m_nPos; }
  bool FalloDeLectura() const { return m_bFallo; }
  bool Byte(BYTE& b) {
    const BYTE* p = Bytes(1);
    if (!p) return false;
    b = p[0];
    return true;
  }
  bool Word(WORD& w) {
    const BYTE* p = Bytes(2);
    if (!p) return false;
    w = static_cast<WORD>(p[0] | (p[1] << 8));
    return true;
  }
  bool Dword(DWORD& d) {
    const BYTE* p = Bytes(4);
    if (!p) return false;
    d = static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
        (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
    return true;
  }
  // Points at the next n bytes and skips them; fails without moving when fewer remain.
  const BYTE* Bytes(std::size_t n) {
    if (Quedan() < n) return nullptr;
    const BYTE* p = nullptr;
    if (m_fd < 0) {
      p = m_p + m_nPos;
    } else {
      if (m_nCargados - m_nInicio < n && !Carga(n)) return nullptr;
      p = m_Bloque.data() + m_nInicio;
      m_nInicio += n;
    }
    m_nPos += n;
    return p;
  }
  // Passes over the next n bytes without keeping them in memory; fails without moving
  // when fewer remain.
  bool Salta(std::size_t n) {
    if (Quedan() < n) return false;
    if (m_fd >= 0) {
      const std::size_t nGuardados = m_nCargados - m_nInicio;
      if (n <= nGuardados) {
        m_nInicio += n;
      } else {
        if (::lseek(m_fd, static_cast<off_t>(n - nGuardados), SEEK_CUR) < 0) {
          m_bFallo = true;
          return false;
        }
        m_nInicio = m_nCargados = 0;
      }
    }
    m_nPos += n;
    return true;
  }

 private:
  static constexpr std::size_t kBloque = 65536;

  // Makes the next n bytes of the file stand in the block.
  bool Carga(std::size_t n) {
    const std::size_t nGuardados = m_nCargados - m_nInicio;
    if (nGuardados > 0) std::memmove(m_Bloque.data(), m_Bloque.data() + m_nInicio, nGuardados);
    m_nInicio = 0;
    m_nCargados = nGuardados;
    const std::size_t nQuiere = std::min(std::max(n, kBloque), Quedan());
    if (m_Bloque.size() < nQuiere) m_Bloque.resize(nQuiere);
    while (m_nCargados < nQuiere) {
      const ssize_t nLeidos = ::read(m_fd, m_Bloque.data() + m_nCargados, nQuiere - m_nCargados);
      if (nLeidos < 0 && errno == EINTR) continue;
      if (nLeidos < 0) m_bFallo = true;
      if (nLeidos <= 0) break;  // an error, or the file got shorter meanwhile
      m_nCargados += static_cast<std::size_t>(nLeidos);
    }
    if (m_nCargados < n) {
      m_n = m_nPos + m_nCargados;  // what the file really holds
      return false;
    }
    return true;
  }

  const BYTE* m_p = nullptr;
  int m_fd = -1;
  std::size_t m_n;
  std::size_t m_nPos = 0;
  std::vector<BYTE> m_Bloque;
  std::size_t m_nInicio = 0;    // of the next unread byte in the block
  std::size_t m_nCargados = 0;  // bytes of the block that hold file data
  bool m_bFallo = false;
};

// The little-endian number of the n bytes at p (n at most 8).
inline QWORD NumeroLE(const BYTE* p, int n) {
  QWORD q = 0;
  for (int k = n - 1; k >= 0; --k) q = (q << 8) | p[k];
  return q;
}

// Takes bytes from a cursor and keeps the CRC-32 of all it took, from a given start.
class CTomaConCrc {
 public:
  CTomaConCrc(LectorZm& lector, DWORD dwCrc) : m_Lector(lector), m_dwCrc(dwCrc) {}
  // The next n bytes, counted in the checksum; null at the end of the data.
  const BYTE* operator()(std::size_t n) {
    const BYTE* p = m_Lector.Bytes(n);
    if (p) m_dwCrc = Crc32(m_dwCrc, p, n);
    return p;
  }
  DWORD Crc() const { return m_dwCrc; }

 private:
  LectorZm& m_Lector;
  DWORD m_dwCrc;
};
