// Models for the controller tests: a preset console's model built in a
// scratch working folder, so that binding files land there and nowhere else.
#pragma once

#include <unistd.h>

#include <string>

#include "launcher/core/kui_model.h"
#include "launcher/core/kui_preset.h"
#include "support/scratch.h"

// A scratch folder that is the working folder while it lives.
struct scratch_cwd {
    temp_dir dir;
    std::string old;
    scratch_cwd() {
        char buf[4096];
        old = getcwd(buf, sizeof buf) ? buf : ".";
        if (chdir(dir.path.c_str()) != 0) old.clear();
    }
    ~scratch_cwd() {
        if (!old.empty() && chdir(old.c_str()) != 0) old.clear();
    }
    std::string operator/(const std::string &name) const { return dir / name; }
};

inline kui_model &input_model() {
    static kui_model m;  // large: one shared instance
    return m;
}

// The model of a console preset ("-": no description), with `adjust` run on
// the description first.
template <class F>
kui_model &preset_model(const char *console, F adjust) {
    kui_host_desc d{};
    if (console[0] != '-') kui_console_preset(console, &d);
    adjust(d);
    kui_model &m = input_model();
    kui_launcher_init(&m, nullptr, console[0] == '-' ? nullptr : &d, nullptr);
    return m;
}

inline kui_model &preset_model(const char *console) {
    return preset_model(console, [](kui_host_desc &) {});
}
