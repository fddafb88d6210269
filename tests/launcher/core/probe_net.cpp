// kui_probe net port-of TEXT | net with-port TEXT PORT | net guest-bind: the
// launcher's host:port helpers. kui_probe moderation FOLDER [ID LABEL STATE]:
// the moderation list of FOLDER, after setting one entry (and saving) when
// asked. kui_probe memcard FILE: a fresh memory-card image. Failures exit 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kui_probe.h"
#include "launcher/core/kui_memcard.h"
#include "launcher/core/kui_moderation.h"
#include "launcher/core/kui_net_address.h"
#include "platform/plat.h"

namespace {

// Each form tests argc before it touches argv. A port that does not parse matches no form and ends
// at the usage message.
int run_net(int argc, char **argv) {
    if (argc == 2 && !strcmp(argv[0], "port-of")) {
        printf("%d\n", kui_net_port_of(argv[1]));
        return 0;
    }
    long long port = 0;
    // The range is far wider than real ports on purpose of the call below: values such as 70000 or
    // -1 reach kui_net_with_port, and its own verdict decides. Eight digits still fit an int, so
    // the later cast loses nothing.
    if (argc == 3 && !strcmp(argv[0], "with-port") && plat_parse_int(argv[2], -99999999, 99999999, &port)) {
        char buffer[128];
        // The helper rewrites its buffer in place, so the argument is copied first; text beyond
        // 127 characters is cut.
        snprintf(buffer, sizeof buffer, "%s", argv[1]);
        if (kui_net_with_port(buffer, sizeof buffer, (int)port) != 0) return 2;
        printf("%s\n", buffer);
        return 0;
    }
    if (argc == 1 && !strcmp(argv[0], "guest-bind")) {
        char buffer[32];
        if (kui_net_guest_bind_address(buffer, sizeof buffer) != 0) return 2;
        printf("%s\n", buffer);
        return 0;
    }
    fprintf(stderr, "kui_probe net: expected port-of TEXT, with-port TEXT PORT or guest-bind\n");
    return 2;
}

int run_moderation(int argc, char **argv) {
    long long state = 0;
    // The state is parsed inside the condition, and the argc test before it keeps argv[3] from
    // being read in the one-argument form.
    if ((argc != 1 && argc != 4) || (argc == 4 && !plat_parse_int(argv[3], 0, 2, &state))) {
        fprintf(stderr, "kui_probe moderation: expected FOLDER [ID LABEL STATE]\n");
        return 2;
    }
    // Loading comes before setting, so the new entry is added to the folder's existing list and
    // the rows printed below include both.
    if (kui_moderation_load(argv[0]) != 0) return 2;
    if (argc == 4 && kui_moderation_set(argv[1], argv[2], (int)state) < 0) {
        fprintf(stderr, "kui_probe moderation: refused or not saved\n");
        return 2;
    }
    for (int i = 0; i < kui_moderation_count(); i++) {
        char id[40], label[64];
        int s = 0;
        kui_moderation_row(i, id, sizeof id, label, sizeof label, &s);
        printf("%d %s %s\n", s, kui_probe_quote(id).c_str(), kui_probe_quote(label).c_str());
    }
    char blocked[2048];
    kui_moderation_blocked_list(blocked, sizeof blocked);
    printf("blocked %s\n", kui_probe_quote(blocked).c_str());
    return 0;
}

int run_memcard(int argc, char **argv) {
    if (argc != 1) {
        fprintf(stderr, "kui_probe memcard: expected FILE\n");
        return 2;
    }
    // Folds every nonzero result into exit code 2, the code the other commands use for failure.
    return kui_write_new_memory_card(argv[0]) == 0 ? 0 : 2;
}

}  // namespace

KUI_PROBE_COMMAND("net", "port-of TEXT | with-port TEXT PORT | guest-bind", run_net);
KUI_PROBE_COMMAND("moderation", "FOLDER [ID LABEL STATE]", run_moderation);
KUI_PROBE_COMMAND("memcard", "FILE", run_memcard);
