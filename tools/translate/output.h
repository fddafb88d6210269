// What a translation writes: the build record with its hook sites, the
// dispatch tables, and the source of each quarter's function.
#pragma once

#include <string>
#include <vector>

#include "tools/translate/entries.h"

// The C++ of one function (gen_pageNNN_qqqq): the emitter's translation of
// its instructions, or for a quarter without any a function that returns at
// once (its quarter has no entry bits and no slot). False with the emitter's
// reason in msg, or when the emitter's account of the function differs from
// the translator's.
bool tr_function_source(const tr_unit_result &unit, const tr_function &f, std::string *out,
                        char *msg, size_t msg_cap);

// The dispatch tables (cyc_build_native_tables).
std::string tr_tables_source(const tr_translation *t);

// Writes `text` to `path` unless the file already holds exactly that, so that
// an unchanged source is not compiled again.
bool tr_write_if_changed(const std::string &path, const std::string &text, char *msg,
                         size_t msg_cap);
