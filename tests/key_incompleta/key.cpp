// A Key library that lacks InicializaDLL: the hook procedure alone.
#include <cstdint>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) std::intptr_t KeyboardProc(int, std::uintptr_t,
                                                                             std::intptr_t) {
  return 0;
}

// Leaves a mark in the environment when the library is loaded, so that a test can tell
// whether a load ran its code.
__attribute__((constructor)) static void AlCargar() { setenv("ZELMORIN_KEY_CARGADA", "1", 1); }
