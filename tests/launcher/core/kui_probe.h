// kui_probe: a small program that prints what the launcher's core builds,
// for tests that pin it before the screens exist. Each subcommand is one row
// of its command table; a file adds its rows with KUI_PROBE_COMMAND.
#pragma once

#include <string>

struct kui_probe_command {
    const char *name;   // the first argument
    const char *usage;  // the arguments that follow it
    // argv holds the arguments after the name. 0 done, 2 refused or misused.
    int (*run)(int argc, char **argv);
};

// Adds a row to the table; true, for use in a static initialiser.
bool kui_probe_add(const kui_probe_command &command);

#define KUI_PROBE_COMMAND(name, usage, run) \
    static const bool kui_probe_row_##run [[maybe_unused]] = kui_probe_add({name, usage, run})

// A text as the probe prints it: quoted, with \", \\ and \xNN escapes; null
// prints as (null).
std::string kui_probe_quote(const char *text);
