#include <string>

#include "platform/plat.h"
#include "program/launcher.h"
#include "program/program.h"

int main(int argc, char **argv) {
#ifdef TOBRIN_BUILD_IMAGE
    // Started without a game file, the launcher opens on the image this
    // program was built for: a copy of it beside the program (a package
    // carries the demo's there), else the file the build was made from.
    const char *built = TOBRIN_BUILD_IMAGE;
    const char *name = built;
    for (const char *p = built; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    const std::string beside = std::string(plat_exe_dir()) + "/" + name;
    cyc_launcher_set_default_game(plat_file_exists(beside.c_str()) ? beside.c_str() : built);
#endif
    return cyc_main(argc, argv);
}
