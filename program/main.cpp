#include "program/launcher.h"
#include "program/program.h"

int main(int argc, char **argv) {
#ifdef TOBRIN_BUILD_IMAGE
    // Started without a game file, the launcher opens on the image this
    // program was built for.
    cyc_launcher_set_default_game(TOBRIN_BUILD_IMAGE);
#endif
    return cyc_main(argc, argv);
}
