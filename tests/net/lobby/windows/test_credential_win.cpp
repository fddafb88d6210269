// The account's credential file on Windows: a plain file (an older build's)
// is read and written again wrapped with the user's data protection, which
// holds neither the player id nor the secret as text; the wrapped file is
// read back by a later start, whose automatic resume then runs with it.
//   test_credential_win
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/lobby/account.h"
#include "platform/plat.h"
#include "platform/plat_protect.h"

namespace {

int failures = 0;

#define CHECK(cond, ...)                                              \
    do {                                                              \
        if (!(cond)) {                                                \
            failures++;                                               \
            printf("FAILED %s:%d: %s: ", __FILE__, __LINE__, #cond); \
            printf(__VA_ARGS__);                                      \
            printf("\n");                                             \
        }                                                             \
    } while (0)

void no_sleep(uint32_t, void *) {}

std::string file_bytes(const char *path) {
    std::vector<uint8_t> bytes;
    char msg[256];
    if (!plat_read_file(path, bytes, msg, sizeof msg)) return "<none>";
    return std::string(bytes.begin(), bytes.end());
}

// Points the account at a closed loopback port and lets its resume run.
int resume_state(const char *path) {
    knet_account_shutdown();
    knet_account_set_sleep(no_sleep, nullptr);
    knet_account_set_credential_path(path);
    knet_account_set_server("ws://127.0.0.1:9/lobby");
    knet_account_pump();
    uint64_t deadline = plat_monotonic_ns() + 30000000000ull;
    while (knet_account_busy() && plat_monotonic_ns() < deadline) plat_sleep_ns(5000000);
    return knet_account_state();
}

}  // namespace

int main() {
    char path[64];
    snprintf(path, sizeof path, "netplay_secret-test-%u", (unsigned)plat_process_id());
    const std::string line = "acct-win SECRETwin0123456789\n";
    char msg[256];
    if (!plat_write_file_atomic(path, line.data(), line.size(), msg, sizeof msg)) {
        printf("FAILED: cannot write %s: %s\n", path, msg);
        return 1;
    }

    // The plain file is taken, and rewritten wrapped.
    int state = resume_state(path);
    std::string stored = file_bytes(path);
    CHECK(stored != "<none>", "the credential file is gone");
    CHECK(stored.find("SECRETwin") == std::string::npos, "the secret is readable in the file");
    CHECK(stored.find("acct-win") == std::string::npos, "the player id is readable in the file");
    std::vector<uint8_t> plain;
    CHECK(plat_unprotect(stored.data(), stored.size(), plain), "the file is not wrapped for this user");
    CHECK(std::string(plain.begin(), plain.end()) == line, "the wrapped text differs");
    // The resume ran (the credential was loaded) and could not reach the
    // server, which keeps the credential.
    CHECK(state == KNET_ACCOUNT_ERROR, "state %d after the first resume", state);
    printf("ok: the plain credential was rewritten protected (%zu bytes)\n", stored.size());

    // A later start reads the wrapped form and resumes with it; the file
    // stays as it was.
    state = resume_state(path);
    CHECK(state == KNET_ACCOUNT_ERROR, "state %d: the wrapped credential was not loaded", state);
    CHECK(strstr(knet_account_message(), "Your sign-in is saved") != nullptr, "message: %s", knet_account_message());
    CHECK(file_bytes(path) == stored, "the wrapped file was rewritten");
    printf("ok: the protected credential was read back\n");

    // A damaged wrapped file loads nothing: no resume starts.
    std::string damaged = stored;
    damaged[damaged.size() / 2] ^= 0x55;
    plat_write_file_atomic(path, damaged.data(), damaged.size(), msg, sizeof msg);
    state = resume_state(path);
    CHECK(state == KNET_ACCOUNT_SIGNED_OUT, "state %d with a damaged file", state);
    printf("ok: a damaged credential file loads nothing\n");

    knet_account_shutdown();
    plat_remove_file(path);
    printf("%s\n", failures ? "FAILED" : "PASSED");
    return failures ? 1 : 0;
}
