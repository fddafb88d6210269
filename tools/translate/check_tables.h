// The check a translated build runs on itself before it is used: every
// function of the dispatch tables is called at every address of its window,
// and must run exactly the instruction starts its entry bits mark. Linked
// with the machine, so that the functions run as they will in the program.
#pragma once

#include <cstddef>

#include "machine/native.h"

// False with the first fault in msg: the tables break the dispatcher's
// invariants, a function runs a PC whose bit is clear (another quarter's,
// another window's, or no entry), refuses one whose bit is set, or changes
// the machine for a PC it does not run. `functions` receives the number of
// functions checked.
bool tr_check_tables(const cyc_native_tables *tables, int *functions, char *msg, size_t msg_cap);
