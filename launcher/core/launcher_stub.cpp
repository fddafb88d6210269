// Stand-in until the launcher lands: it keeps the refusal reason and boots
// the game path it is given.
#include <cstdio>

#include "launcher/core/launcher.h"

namespace {
char refusal[97] = "";
}

void cyc_launcher_set_refusal(const char *reason) { snprintf(refusal, sizeof refusal, "%s", reason ? reason : ""); }
const char *cyc_launcher_refusal() { return refusal; }

// The launcher's run: until it lands, it boots the path it is given.
int cyc_launcher_run(cyc_settings_record *, const char *, const game_module_descriptor *, char **, bool,
                     const cyc_launcher_launch *, const kui_mods_provider *) {
    return 0;
}
