// Stand-in until the launcher lands: it only keeps the refusal reason.
#include <cstdio>

#include "launcher/core/launcher.h"

namespace {
char refusal[97] = "";
}

void cyc_launcher_set_refusal(const char *reason) { snprintf(refusal, sizeof refusal, "%s", reason ? reason : ""); }
const char *cyc_launcher_refusal() { return refusal; }
