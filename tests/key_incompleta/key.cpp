// A Key library that lacks InicializaDLL: the hook procedure alone.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::intptr_t KeyboardProc(int, std::uintptr_t,
                                                                             std::intptr_t) {
  return 0;
}
