// The native dispatcher.
#include "machine/native.h"

// Stand-ins until the dispatcher lands: no translated entry exists, so every
// instruction goes to the interpreter.
bool cyc_native_has_entry(uint16_t) { return false; }
void cyc_native_dispatch() {}
