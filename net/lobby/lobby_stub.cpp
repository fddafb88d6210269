// Stand-in until the lobby lands: the self-test role is read, but the lobby
// cannot start, so a self-test run fails at its first step.
#include <cstring>

#include "net/lobby/lobby.h"
#include "platform/plat.h"

int nes_lobby_selftest_role() {
    const char *v = plat_env("NES_LOBBY_SELFTEST");
    if (!v) return 0;
    if (!strcmp(v, "host")) return 1;
    if (!strcmp(v, "guest")) return 2;
    return 0;
}

const kest_netplay_ops *nes_lobby_init(const char *, const char *) { return nullptr; }
int nes_lobby_selftest_run(int32_t, nes_netplay_settings *) { return -1; }
void nes_lobby_return_to_room(const void *, const char *) {}
void nes_lobby_selftest_report(uint32_t) {}
void nes_lobby_shutdown() {}
