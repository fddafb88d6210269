// What a translation writes: the build record with its hook sites, the
// dispatch tables, and the source of each quarter's function.
#pragma once

#include <string>
#include <vector>

#include "tools/translate/entries.h"

// The C++ of one function (gen_pageNNN_qqqq). `native` tells whether it runs
// its instructions natively; a function that does not (no instructions, or no
// emitter for them yet) returns at once, and its quarter gets no entry bits.
std::string tr_function_source(const tr_unit_result &unit, const tr_function &f, bool *native);

// The includes and the function itself, from the emitter. False when it
// cannot be made, so that the function stands in for the interpreter.
bool tr_function_body(const tr_unit_result &unit, const tr_function &f, std::string *out);

// The dispatch tables (cyc_build_native_tables). `native` holds one flag per
// function, four per unit in plan order, from tr_function_source.
std::string tr_tables_source(const tr_translation *t, const std::vector<bool> &native);

// Writes `text` to `path` unless the file already holds exactly that, so that
// an unchanged source is not compiled again.
bool tr_write_if_changed(const std::string &path, const std::string &text, char *msg,
                         size_t msg_cap);
