// Key events as a Windows keyboard hook procedure receives them.
#include <gtest/gtest.h>

#include "hotkey/teclas.h"

namespace {

// X keysyms by value, so that no X header is needed here.

TEST(CodigoVirtual, TeclasDeLaPantallaYSusCodigos) {
  // Letters of either case give one code, as 'g' and 'G' both do, and left and right Shift, Ctrl
  // or Alt share one too. Keypad Enter (0xFF8D) matches the main Enter at 0x0D. Keysyms with no
  // counterpart, such as 0x00E9, must give 0.
  const struct {
    std::uint32_t nKeysym;
    std::uint32_t nVk;
  } casos[] = {
      {'g', 'G'},     {'G', 'G'},     {'a', 'A'},     {'z', 'Z'},
      {'0', '0'},     {'9', '9'},     {0xFFE1, 0x10}, {0xFFE2, 0x10},  // Shift
      {0xFFE3, 0x11}, {0xFFE4, 0x11}, {0xFFE9, 0x12}, {0xFFEA, 0x12},  // Ctrl, Alt
      {0xFF0D, 0x0D}, {0xFF1B, 0x1B}, {0x20, 0x20},   {0xFF09, 0x09},
      {0xFF51, 0x25}, {0xFF54, 0x28}, {0xFFBE, 0x70}, {0xFFC9, 0x7B},  // F1, F12
      {0xFFB0, 0x60}, {0xFFB9, 0x69}, {0xFFAB, 0x6B}, {0xFF8D, 0x0D},  // keypad
      {0xFF95, 0x24}, {0xFFFF, 0x2E}, {0xFF63, 0x2D}, {0xFFEB, 0x5B},
      {',', 0xBC},    {'-', 0xBD},    {'.', 0xBE},    {'/', 0xBF},
      {0, 0},         {0xFE03, 0x12}, {0x00E9, 0},    {0x1008FF11, 0xAE},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(CodigoVirtual(caso.nKeysym), caso.nVk) << std::hex << caso.nKeysym;
  }
}

TEST(CEstadoTeclado, BanderasDeUnaSecuenciaDeTeclas) {
  // X keycodes of a PC keyboard: evdev code + 8.
  constexpr unsigned kG = 34 + 8, kAlt = 56 + 8, kCtrlDerecho = 97 + 8, kFlecha = 103 + 8;
  // Flags follow the lParam layout of Windows key messages: repeat count in bits 0-15, scan code
  // (here keycode - 8) in 16-23, extended key in 24, Alt held in 29, already down in 30, release
  // in 31. For "g up with Alt", 0xE0220001 is bits 31, 30 and 29, scan code 0x22 and count 1.
  const struct {
    const char* pszQue;
    unsigned nKeycode;
    std::uint32_t nVk;
    bool bPulsada;
    std::uint32_t nBanderas;
  } pasos[] = {
      {"g down", kG, 'G', true, 0x00220001},
      {"g held (repeat)", kG, 'G', true, 0x40220001},
      {"g up", kG, 'G', false, 0xC0220001},
      {"Alt down", kAlt, 0x12, true, 0x20380001},
      {"g down with Alt", kG, 'G', true, 0x20220001},
      {"g up with Alt", kG, 'G', false, 0xE0220001},
      {"Alt up", kAlt, 0x12, false, 0xE0380001},
      {"g after Alt", kG, 'G', true, 0x00220001},
      {"right Ctrl is extended", kCtrlDerecho, 0x11, true, 0x01610001},
      {"arrow is extended", kFlecha, 0x26, false, 0xC1670001},
  };
  // One object serves the whole table, so the order of rows matters: the second 'g' counts as a
  // repeat because the first was not released. The arrow row releases a key never pressed, and bit
  // 30 is still expected.
  CEstadoTeclado estado;
  for (const auto& paso : pasos) {
    EXPECT_EQ(estado.Banderas(paso.nKeycode, paso.nVk, paso.bPulsada), paso.nBanderas)
        << paso.pszQue;
  }
}

}  // namespace
