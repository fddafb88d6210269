// Where plain text may carry secrets (see tls.h): the same on every system,
// whichever library keeps the secure sessions.
#include "net/lobby/tls.h"

#include <atomic>

namespace {

std::atomic<bool (*)(uint32_t)> private_rule{nullptr};

}  // namespace

bool knet_tls_private_address(uint32_t a) {
    bool (*rule)(uint32_t) = private_rule.load();
    if (rule) return rule(a);
    return (a >> 24) == 127 || (a >> 24) == 10 || (a >> 20) == (0xAC100000u >> 20) ||
           (a >> 16) == 0xC0A8 || (a >> 16) == 0xA9FE;
}

void knet_tls_set_private_rule(bool (*rule)(uint32_t)) { private_rule.store(rule); }
