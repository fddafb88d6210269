// The live machine record: a file of its own, so that the CPU core compiled
// on its own (the CPU tests, the translator's tests) has it.
#include "machine/machine_state.h"

#include <type_traits>

static_assert(std::is_standard_layout_v<cyc_machine_state>, "sections are found by their offsets");

// Made from constants alone: the live machine is a machine at power-off
// before any code runs, whatever order the program's files start in.
constinit cyc_machine_state cyc_machine{};
