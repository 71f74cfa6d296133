#pragma once

// Key events of the X server in the form a Windows keyboard hook procedure receives them.
#include <array>
#include <cstdint>

// Windows virtual-key code of an X keysym (level 0 of the key); 0 for keys without one.
std::uint32_t CodigoVirtual(std::uint32_t nKeysym);

// Key-stroke flags of successive key events, which depend on the keys already held down.
class CEstadoTeclado {
 public:
  // Flags of a press (bPulsada) or release of the key with this X keycode: repeat count 1,
  // scan code, extended-key bit, Alt-held bit, previous state and transition state.
  // nCodigoVirtual tells the Alt keys apart.
  std::uint32_t Banderas(unsigned nKeycode, std::uint32_t nCodigoVirtual, bool bPulsada);

 private:
  std::array<bool, 256> m_Pulsadas{};
  int m_nAlt = 0;  // Alt keys held
};
