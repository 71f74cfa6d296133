/*
 * Turns X11 key events into the numbers a Windows keyboard hook procedure receives. CodigoVirtual
 * maps a keysym to a virtual-key code, and CEstadoTeclado::Banderas packs the key-stroke flags,
 * taking that code to recognise the Alt keys. Banderas remembers which keys are down, so the
 * events of one keyboard must go to one object, in order and one call each.
 */
#include "hotkey/teclas.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace {

struct Par {
  std::uint32_t nKeysym;
  std::uint32_t nVk;
};

// Searched from the top, first match wins. Left and right Shift, Control and Alt share one neutral
// code, and the keypad's navigation keys give the codes of the main ones.
constexpr Par kTeclas[] = {
    {XK_BackSpace, 0x08},
    {XK_Tab, 0x09},
    {XK_ISO_Left_Tab, 0x09},
    {XK_Clear, 0x0C},
    {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D},
    {XK_Shift_L, 0x10},
    {XK_Shift_R, 0x10},
    {XK_Control_L, 0x11},
    {XK_Control_R, 0x11},
    {XK_Alt_L, 0x12},
    {XK_Alt_R, 0x12},
    {XK_Meta_L, 0x12},
    {XK_Meta_R, 0x12},
    {XK_ISO_Level3_Shift, 0x12},
    {XK_Pause, 0x13},
    {XK_Caps_Lock, 0x14},
    {XK_Escape, 0x1B},
    {XK_space, 0x20},
    {XK_Prior, 0x21},
    {XK_Next, 0x22},
    {XK_End, 0x23},
    {XK_Home, 0x24},
    {XK_Left, 0x25},
    {XK_Up, 0x26},
    {XK_Right, 0x27},
    {XK_Down, 0x28},
    {XK_Select, 0x29},
    {XK_Print, 0x2C},
    {XK_Execute, 0x2B},
    {XK_Insert, 0x2D},
    {XK_Delete, 0x2E},
    {XK_Help, 0x2F},
    {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},
    {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},
    {XK_KP_Separator, 0x6C},
    {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},
    {XK_KP_Delete, 0x2E},
    {XK_KP_Divide, 0x6F},
    {XK_KP_Home, 0x24},
    {XK_KP_End, 0x23},
    {XK_KP_Prior, 0x21},
    {XK_KP_Next, 0x22},
    {XK_KP_Left, 0x25},
    {XK_KP_Up, 0x26},
    {XK_KP_Right, 0x27},
    {XK_KP_Down, 0x28},
    {XK_KP_Insert, 0x2D},
    {XK_KP_Begin, 0x0C},
    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, 0x91},
    {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},
    {XK_plus, 0xBB},
    {XK_comma, 0xBC},
    {XK_minus, 0xBD},
    {XK_period, 0xBE},
    {XK_slash, 0xBF},
    {XK_grave, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_backslash, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},
    {XK_less, 0xE2},
    {XF86XK_AudioMute, 0xAD},
    {XF86XK_AudioLowerVolume, 0xAE},
    {XF86XK_AudioRaiseVolume, 0xAF},
    {XF86XK_AudioNext, 0xB0},
    {XF86XK_AudioPrev, 0xB1},
    {XF86XK_AudioStop, 0xB2},
    {XF86XK_AudioPlay, 0xB3},
};

// Evdev keycodes (X keycode - 8) that the keyboard sends with the E0 prefix.
bool Extendida(unsigned nEscaneo) {
  switch (nEscaneo) {
    case 96:   // keypad Enter
    case 97:   // right Control
    case 98:   // keypad divide
    case 99:   // Print
    case 100:  // right Alt
    case 125:  // left Super
    case 126:  // right Super
    case 127:  // Menu
      return true;
    default:
      return nEscaneo >= 102 && nEscaneo <= 111;  // Home .. Delete and the arrows
  }
}

}  // namespace

std::uint32_t CodigoVirtual(std::uint32_t nKeysym) {
  // Letters fold onto the capitals, whose ASCII values are the virtual-key codes: XK_c gives 'A' +
  // 2 = 0x43.
  if (nKeysym >= XK_a && nKeysym <= XK_z) return 'A' + (nKeysym - XK_a);
  if (nKeysym >= XK_A && nKeysym <= XK_Z) return nKeysym;
  if (nKeysym >= XK_0 && nKeysym <= XK_9) return nKeysym;
  // Keypad digits and function keys run without gaps in both numberings, so an offset will do:
  // XK_KP_5 gives 0x65, XK_F5 gives 0x74.
  if (nKeysym >= XK_KP_0 && nKeysym <= XK_KP_9) return 0x60 + (nKeysym - XK_KP_0);
  if (nKeysym >= XK_F1 && nKeysym <= XK_F24) return 0x70 + (nKeysym - XK_F1);
  for (const Par& par : kTeclas) {
    if (par.nKeysym == nKeysym) return par.nVk;
  }
  return 0;
}

std::uint32_t CEstadoTeclado::Banderas(unsigned nKeycode, std::uint32_t nCodigoVirtual,
                                       bool bPulsada) {
  // The mask keeps the index inside the 256 entries of m_Pulsadas whatever keycode comes in.
  const unsigned nIndice = nKeycode & 0xFF;
  const unsigned nEscaneo = nKeycode >= 8 ? nKeycode - 8 : 0;
  const bool bAntes = m_Pulsadas[nIndice];
  const bool bEsAlt = nCodigoVirtual == 0x12;
  // Alt is counted on real changes alone. Auto-repeat sends further presses without releases;
  // counting those would leave Alt held for good.
  if (bEsAlt && bPulsada && !bAntes) ++m_nAlt;
  if (bEsAlt && !bPulsada && bAntes && m_nAlt > 0) --m_nAlt;
  m_Pulsadas[nIndice] = bPulsada;

  // Keycode 38 has scan code 30 (0x1E): its press gives 0x001E0001, a repeat 0x401E0001 and its
  // release 0xC01E0001.
  std::uint32_t nBanderas = 1;
  nBanderas |= (nEscaneo & 0xFF) << 16;
  if (Extendida(nEscaneo)) nBanderas |= 1u << 24;
  // When the last Alt is released the count is already 0, yet that event still carries the Alt
  // bit.
  if (m_nAlt > 0 || (bEsAlt && !bPulsada)) nBanderas |= 1u << 29;
  if (bAntes || !bPulsada) nBanderas |= 1u << 30;
  if (!bPulsada) nBanderas |= 1u << 31;
  return nBanderas;
}
