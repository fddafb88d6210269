// The bridge to the emitter of instruction bodies.
#include "tools/translate/output.h"

// No emitter yet: every function stands in for the interpreter.
bool tr_function_body(const tr_unit_result &, const tr_function &, std::string *) {
    return false;
}
