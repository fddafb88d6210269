// Account sign-in against the test lobby server's /auth endpoints: the
// device flow, the resume and its retries, the handle, the sign-out, a second
// sign-in cancelling the first, the credential file, and that no secret,
// proof or session token reaches the output or any other file. The proof is
// checked on the RFC 4231 HMAC vectors.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <netdb.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "lobby_online.h"
#include "net/lobby/account.h"
#include "net/lobby/lobby_client.h"
#include "net/lobby/tls.h"
#include "platform/plat.h"
#include "platform/plat_keyring.h"
#include "tests/platform/knet_full_listener.h"

namespace {

// Writes lower-case digits, high half first, so the byte 0x0b becomes "0b". The case matters
// because results are compared as text with the expected MACs.
std::string hex(const uint8_t *bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Reads two digits at a time: "4a65" gives 0x4a, 0x65. An odd last digit is dropped and an empty
// text gives no bytes. std::stoul throws on a pair that does not start with a number, so pass hex
// only.
std::vector<uint8_t> unhex(const std::string &text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back((uint8_t)std::stoul(text.substr(i, 2), nullptr, 16));
    return out;
}

std::string file_text(const std::string &path) {
    std::vector<uint8_t> bytes;
    char msg[200];
    if (!plat_read_file(path.c_str(), bytes, msg, sizeof msg)) return "<none>";
    return std::string(bytes.begin(), bytes.end());
}

// Masks off the file type, so a private regular file compares equal to 0600; -1 means stat failed.
// stat follows a symbolic link, so the mode is that of the link's target.
int file_mode(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
}

// What the worker was asked to sleep, and how long it really sleeps (so that
// a running sign-in can be caught polling).
struct sleep_log {
    std::mutex lock;
    std::vector<uint32_t> asked;
    uint32_t real_ms = 0;
    // Called on the account's worker while the test may call taken(), hence the lock. The real
    // wait happens after the lock is released, so that a long one does not hold up the test. With
    // real_ms at 0 the waits are recorded but cost no time.
    static void sleep(uint32_t ms, void *user) {
        auto *self = (sleep_log *)user;
        uint32_t real;
        {
            std::lock_guard<std::mutex> hold(self->lock);
            self->asked.push_back(ms);
            real = self->real_ms;
        }
        if (real) plat_sleep_ns((uint64_t)real * 1000000u);
    }
    std::vector<uint32_t> taken() {
        std::lock_guard<std::mutex> hold(lock);
        return asked;
    }
};

struct browser_log {
    std::mutex lock;
    std::vector<std::string> urls;
    int result = 0;
    // Stands in for launching a browser: it keeps the URL and returns `result`, where 0 is a
    // launch that worked and the failure table uses 1 for one that did not.
    static int open(const char *url, void *user) {
        auto *self = (browser_log *)user;
        std::lock_guard<std::mutex> hold(self->lock);
        self->urls.push_back(url);
        return self->result;
    }
};

// Set in the run of this program that a private session bus with a keyring
// daemon started (see with_a_keyring_...).
bool keyring_child() {
    // Unset, empty or anything not starting with '1' means the ordinary run. The keyring test puts
    // the variable in the environment of the copy of itself that it starts.
    const char *v = getenv("TOBRIN_TEST_KEYRING_CHILD");
    return v && *v == '1';
}

// A program on the PATH.
bool have_program(const char *name) {
    // `command -v` is built into the shell, so the check needs no other tool. The name goes into
    // the command unquoted, so pass plain program names.
    std::string cmd = std::string("command -v ") + name + " > /dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// Gives what the command printed on its standard output, or an empty text when it could not be
// started. The exit status is dropped, so callers judge by the text and add 2>&1 when they want
// the errors too.
std::string run_output(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// Whether any file below `folder` holds `text`.
bool any_file_holds(const std::string &folder, const std::string &text) {
    // A folder that cannot be opened counts as holding nothing. Once something is found the
    // remaining files are not read, but the loop still runs to its end so that closedir is
    // reached.
    DIR *d = opendir(folder.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + "/" + name;
        if (e->d_type == DT_DIR) found = found || any_file_holds(path, text);
        else found = found || file_text(path).find(text) != std::string::npos;
    }
    closedir(d);
    return found;
}

// Each test gets its own server process and a temporary folder that is also the working folder.
// SetUp starts capturing stderr and TearDown reads it to look for secrets, so a test that takes
// the output midway must start a new capture at once. The client's state is global, which is why
// both ends shut it down and the hooks are cleared afterwards.
struct Account : ::testing::Test {
    lobby_test_server server;
    std::string dir, credential, old_cwd;
    sleep_log sleeps;
    browser_log browser;

    virtual std::vector<std::string> server_args() { return {}; }

    void SetUp() override {
        ASSERT_TRUE(server.start(server_args()));
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char templ[] = "/tmp/tobrin_account_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // The working folder is the fallback place of the credential file.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_EQ(mkdir((dir + "/profile").c_str(), 0700), 0);
        credential = dir + "/profile/netplay_secret";
        // No keyring, unless this is the run under a session bus of its own.
        if (!keyring_child()) {
            // Removing the address alone may not be enough, since D-Bus clients can fall back to a
            // socket named "bus" in XDG_RUNTIME_DIR. Pointing that at the temporary folder leaves
            // them nothing to find, so the credential goes to the file.
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        }
        // Ends whatever an earlier test left running before the hooks are pointed at this
        // fixture's members.
        knet_account_shutdown();
        knet_account_set_sleep(sleep_log::sleep, &sleeps);
        knet_account_set_browser(browser_log::open, &browser);
        knet_account_set_credential_path(credential.c_str());
        testing::internal::CaptureStderr();
    }

    void TearDown() override {
        // The order matters: the account is shut down first so that nothing more is written to the
        // output or the files being searched, while the server must still be running to say what
        // it issued.
        knet_account_shutdown();
        knet_lobby_reset();
        knet_lobby_set_ca_file(nullptr);
        knet_tls_set_private_rule(nullptr);
        std::string output = testing::internal::GetCapturedStderr();
        // Nothing handed out or proven may show in the output, and only the
        // credential file may hold a secret.
        std::vector<std::string> secrets = json_strings(server.cmd("auth_issued"));
        // The proofs are made by the client, so they come from the logged requests and not from
        // the issued list. The 9 skips `"proof":"` and the 64 is the length of a SHA-256 MAC in
        // hex.
        for (const std::string &line : auth_log()) {
            size_t at = line.find("\"proof\":\"");
            if (at != std::string::npos) secrets.push_back(line.substr(at + 9, 64));
        }
        for (const std::string &secret : secrets) {
            EXPECT_EQ(output.find(secret), std::string::npos) << "in the output: " << secret;
            scan(dir, secret);
        }
        // These settings are global and the first two point into members of this fixture, so
        // leaving them set would give the next test dangling pointers.
        knet_account_set_sleep(nullptr, nullptr);
        knet_account_set_browser(nullptr, nullptr);
        knet_account_set_connect_deadline(0);
        knet_sock_set_resolver(nullptr, nullptr);
        // Leaves the temporary folder before it is removed, so that the next test does not start
        // in a folder that no longer exists.
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        plat_remove_tree(dir.c_str());
    }

    // Walks the folder recursively and reports each file that holds the value, naming its path.
    // The walk goes on after a failure, so one run shows every place.
    void scan(const std::string &folder, const std::string &secret) {
        DIR *d = opendir(folder.c_str());
        if (!d) return;
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string path = folder + "/" + name;
            if (e->d_type == DT_DIR) {
                scan(path, secret);
                continue;
            }
            // The exception covers one file and one kind of value: a secret may stand in the
            // credential file, but a session token or a proof found there still fails the test.
            bool allowed = path == credential && secret.rfind("SECRET", 0) == 0;
            if (!allowed) {
                EXPECT_EQ(file_text(path).find(secret), std::string::npos) << path << ": " << secret;
            }
        }
        closedir(d);
    }

    std::vector<std::string> log_kept;
    // Adds the server's answer to what earlier calls got and returns the whole, so the counts
    // cover the full test no matter which call collected a line. Counting is right only as long as
    // the server hands out each line once.
    std::vector<std::string> auth_log() {
        for (const std::string &line : json_strings(server.cmd("auth_log"))) log_kept.push_back(line);
        return log_kept;
    }
    // Counts the logged lines that start with the path and a space. The space keeps a longer path
    // with the same beginning from being counted too.
    int requests(const std::string &path) {
        int n = 0;
        for (const std::string &line : auth_log()) n += line.rfind(path + " ", 0) == 0;
        return n;
    }

    static bool wait_idle() {
        // Waits in steps of 1 ms, 20000 at most, so a job that hangs becomes a failed assertion
        // after some twenty seconds instead of a test that never ends.
        for (int i = 0; i < 20000 && knet_account_busy(); i++) plat_sleep_ns(1000000);
        return !knet_account_busy();
    }

    std::string session() {
        char out[1024];
        knet_account_session(out, sizeof out);
        return out;
    }

    // A sign-in through the device flow, its polls answered 202 `pending` times.
    void sign_in(int pending) {
        // The answer that signs in comes after the pending ones, so `pending` of 2 makes three
        // polls and 0 makes one.
        server.cmd("set auth_pending " + std::to_string(pending));
        knet_account_set_server(server.url().c_str());
        ASSERT_EQ(knet_account_start_signin(), 0);
        ASSERT_TRUE(wait_idle());
        ASSERT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_IN) << knet_account_message();
    }

    // A saved sign-in of an account the server knows, resumed by the pump.
    void resume(const char *secret = "SECRETsaved0123456789") {
        // The server must know the account before the pump, or the resume would be refused. The
        // file is one line: account id, a space, the secret and a newline.
        server.cmd(std::string("auth_account acct-saved ") + secret + " Saved");
        std::string line = std::string("acct-saved ") + secret + "\n";
        char msg[200];
        ASSERT_TRUE(plat_write_file_atomic(credential.c_str(), line.data(), line.size(), msg, sizeof msg));
        // Set after the file is written, because the saved sign-in may be taken up as soon as the
        // server is set; the pump then starts the resume as a background job.
        knet_account_set_server(server.url().c_str());
        knet_account_pump();
        ASSERT_TRUE(wait_idle());
    }

    // Forgets everything, as a new start of the program does.
    void restart() {
        // Shutdown comes first, as in SetUp, and then the hooks and the path are set again. The
        // credential file and the server process stay, so what was saved is there for the next
        // sign-in.
        knet_account_shutdown();
        knet_account_set_sleep(sleep_log::sleep, &sleeps);
        knet_account_set_browser(browser_log::open, &browser);
        knet_account_set_credential_path(credential.c_str());
    }

    // The lobby's name stands for two addresses, 127.0.0.2 first and
    // 127.0.0.1, the server's, second; a listener whose queue is full on the
    // first drops every connect to it. The device flow and a resume sign in
    // through the second address, each request within the deadline.
    void sign_in_past_an_address_that_drops(const std::string &scheme) {
        // Declared in this scope so that the full queue lasts through both the device flow and the
        // resume below.
        knet_full_listener dropping;
        ASSERT_TRUE(dropping.open(0x7F000002, (uint16_t)server.port)) << "the listener's queue did not fill";
        knet_test_resolve_dropping_first();
        const std::string url = scheme + "://localhost:" + std::to_string(server.port) + "/lobby";
        // One pending answer makes a start and two polls, the three requests that the time limit
        // below counts.
        server.cmd("set auth_pending 1");
        knet_account_set_server(url.c_str());
        const uint64_t t0 = plat_monotonic_ns();
        ASSERT_EQ(knet_account_start_signin(), 0);
        ASSERT_TRUE(wait_idle());
        const double took = (double)(plat_monotonic_ns() - t0) / 1e9;
        EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_IN) << knet_account_message();
        EXPECT_STREQ(knet_account_message(), "");
        EXPECT_EQ(browser.urls.size(), 1u);
        // Three requests (start, two polls), each well inside its deadline.
        EXPECT_LT(took, 3 * KNET_LOBBY_HANDSHAKE_DEADLINE_MS / 1000.0) << took;
        // The device flow has saved a credential by now, so the pump after the restart resumes
        // from it with no page opened.
        restart();
        knet_account_set_server(url.c_str());
        knet_account_pump();
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_IN) << knet_account_message();
        // A single session request shows that the resume got through on its first try, without its
        // retries hiding a failed connect.
        EXPECT_EQ(requests("/auth/session"), 1);
    }
};

}  // namespace

TEST(AccountProof, hmac_sha256_meets_the_rfc_4231_vectors) {
    // Keys, data and MACs are all hex texts, two digits to a byte: 40 letters 'a' are 20 bytes of
    // 0xaa. The 262 letters make 131 bytes, longer than the 64-byte block of SHA-256, which
    // exercises the step that hashes the key first.
    struct {
        std::string key, data, mac;
    } cases[] = {
        {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", hex((const uint8_t *)"Hi There", 8),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {hex((const uint8_t *)"Jefe", 4), hex((const uint8_t *)"what do ya want for nothing?", 28),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(40, 'a'), std::string(100, 'd'), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"0102030405060708090a0b0c0d0e0f10111213141516171819", "",
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(262, 'a'),
         hex((const uint8_t *)"Test Using Larger Than Block-Size Key - Hash Key First", 54),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(262, 'a'),
         hex((const uint8_t *)"This is a test using a larger than block-size key and a larger than block-size data. "
                              "The key needs to be hashed before being used by the HMAC algorithm.",
             152),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    // Fills in the data left empty in the fourth row. The index follows the order of the table, so
    // a row added above it has to move this too.
    for (int i = 0; i < 50; i++) cases[3].data += "cd";  // 50 bytes of 0xcd
    for (const auto &c : cases) {
        std::vector<uint8_t> key = unhex(c.key), data = unhex(c.data);
        uint8_t mac[32];
        knet_account_hmac_sha256(key.data(), key.size(), data.data(), data.size(), mac);
        EXPECT_EQ(hex(mac, 32), c.mac) << c.key;
    }
    // Room for a 32-byte MAC as 64 hex digits and the terminator.
    char proof[65];
    knet_account_proof("SECRETtest", "nonce-1", proof);
    EXPECT_STREQ(proof, "4a0bfb048d0e4ce41f7ce40a51945a5b77d7bf7c72e0c758b471a5d9cd4457f0");
}

TEST(AccountReply, fields_are_strings_with_their_escapes_cut_to_the_buffer) {
    // In the raw literal the backslashes belong to the JSON. The session value decodes to seven
    // characters, which with the terminator fill the eight-byte buffer exactly, so it must come
    // back whole.
    const char *reply = R"({"session" : "a\"b\\c\nd", "handle":"", "n":12, "cut":"abcdefgh", "x":"unterminated)";
    char out[8];
    EXPECT_TRUE(knet_account_reply_field(reply, "session", out, sizeof out));
    EXPECT_STREQ(out, "a\"b\\c\nd");
    EXPECT_FALSE(knet_account_reply_field(reply, "handle", out, sizeof out));  // empty counts as absent
    // The value is a number, and a field counts only when it is a string.
    EXPECT_FALSE(knet_account_reply_field(reply, "n", out, sizeof out));
    EXPECT_FALSE(knet_account_reply_field(reply, "missing", out, sizeof out));
    // A failed read leaves the buffer empty, so a caller that ignores the result does not go on
    // with the value of an earlier field.
    EXPECT_STREQ(out, "");
    // Eight letters do not fit with a terminator, so seven are kept. The call still returns true:
    // the caller is not told of the cut by the result.
    EXPECT_TRUE(knet_account_reply_field(reply, "cut", out, sizeof out));
    EXPECT_STREQ(out, "abcdefg");
    // A string that the reply ends in the middle of still counts as present.
    EXPECT_TRUE(knet_account_reply_field(reply, "x", out, sizeof out));
    EXPECT_FALSE(knet_account_reply_field(nullptr, "x", out, sizeof out));
}

TEST(AccountServer, takes_host_and_port_from_the_lobby_url) {
    // A URL without a port gets 8765, whatever comes after the host. An IPv6 host keeps its
    // brackets, and the colons inside them must not be taken for the one before the port:
    // "[::1]:7000" splits into "[::1]" and 7000. No URL at all gives an empty host.
    struct {
        const char *url, *host;
        int port;
    } cases[] = {
        {"ws://lobby.example:9000/lobby", "lobby.example", 9000},
        {"wss://secure.example:9000/path/x", "secure.example", 9000},
        {"ws://plain.example/", "plain.example", 8765},
        {"ws://[::1]/lobby", "[::1]", 8765},
        {"ws://[::1]:7000/lobby", "[::1]", 7000},
        {nullptr, "", 8765},
    };
    for (const auto &c : cases) {
        knet_account_set_server(c.url);
        char host[192];
        int port = 0;
        knet_account_server(host, sizeof host, &port);
        EXPECT_STREQ(host, c.host) << (c.url ? c.url : "null");
        EXPECT_EQ(port, c.port) << (c.url ? c.url : "null");
    }
    // This test has no fixture to clean up after it, so it drops the last server itself.
    knet_account_shutdown();
}

TEST_F(Account, the_device_flow_signs_in_and_keeps_the_credential_for_its_owner) {
    sign_in(2);
    EXPECT_EQ(requests("/auth/discord/start"), 1);
    EXPECT_EQ(requests("/auth/discord/poll"), 3);
    ASSERT_EQ(browser.urls.size(), 1u);
    EXPECT_EQ(browser.urls[0].rfind("http://127.0.0.1/device?code=dev-", 0), 0u);
    // Sixteen entries of 250 ms make 4 s in all, 2 s after each pending answer. Waiting in short
    // slices lets a cancelled job stop soon, without sitting out a whole pause.
    EXPECT_EQ(sleeps.taken(), std::vector<uint32_t>(16, 250));  // two 202s, eight waits each
    // The server makes up the rest of these values on each run, so only their beginnings are
    // compared.
    EXPECT_EQ(std::string(knet_account_handle()).rfind("Hero", 0), 0u);
    EXPECT_EQ(std::string(knet_account_discord_name()).rfind("disc_", 0), 0u);
    EXPECT_EQ(session().rfind("SESSTOKEN", 0), 0u);
    std::string saved = file_text(credential);
    EXPECT_EQ(saved.rfind("acct-", 0), 0u);
    EXPECT_NE(saved.find(" SECRET"), std::string::npos);
    EXPECT_EQ(saved.back(), '\n');
    EXPECT_EQ(file_mode(credential), 0600);
    // Without a keyring, the file says so.
    std::string output = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_NE(output.find("knet_account: the sign-in is kept in " + credential +
                          ", readable by its owner only (no keyring answers on the session bus)"),
              std::string::npos)
        << output;
}

TEST_F(Account, sign_in_failures_say_what_to_do) {
    // Each row makes one step fail: the setting tells the server how to answer, or a
    // browser_result of 1 makes the launch fail while the server behaves. In that row the value
    // "-" leaves polling as it was.
    struct {
        const char *setting, *value;
        int browser_result;
        const char *message;
    } cases[] = {
        // A server that was reached and failed says so, with its status.
        {"auth_start", "500", 0,
         "The lobby server answered 500 Internal Server Error to the sign-in request. Press Retry."},
        {"auth_start", "502", 0, "The lobby server answered 502 Bad Gateway to the sign-in request. Press Retry."},
        {"auth_start", "nourl", 0,
         "The lobby server's answer to the sign-in request had no sign-in page to open. Press Retry."},
        {"auth_start", "503", 0, "This lobby server does not offer Discord sign-in."},
        {"auth_poll", "expired", 0, "That sign-in expired before it finished. Press Retry to start a new one."},
        {"auth_poll", "403", 0, "Discord sign-in did not complete. Press Retry."},
        {"auth_poll", "500", 0, "Discord sign-in did not complete. Press Retry."},
        {"auth_poll", "-", 1, "Could not launch a browser. Check your default browser setup, then press Retry."},
    };
    knet_account_set_server(server.url().c_str());
    for (const auto &c : cases) {
        server.cmd(std::string("set ") + c.setting + " " + c.value);
        browser.result = c.browser_result;
        ASSERT_EQ(knet_account_start_signin(), 0);
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_ERROR) << c.message;
        EXPECT_STREQ(knet_account_message(), c.message);
        // A 503 from the start means that the server has no such sign-in, so the offer is
        // withdrawn; the other failures leave it open for a retry. strcmp is 0 for "503" alone.
        EXPECT_EQ(knet_account_signin_offered(), strcmp(c.value, "503") ? 1 : 0) << c.message;
        // Puts the server back to its normal answer, which is written "ok" for auth_start and "-"
        // for auth_poll. Otherwise a start that still failed would keep the later rows from
        // reaching their poll.
        server.cmd(std::string("set ") + c.setting + (strcmp(c.setting, "auth_start") ? " -" : " ok"));
        browser.result = 0;
    }
    // None of the failed attempts may leave a credential behind.
    EXPECT_EQ(file_text(credential), "<none>");
    // A server that is gone: the system's reason.
    const size_t opened = browser.urls.size();
    // Port 1 on loopback is expected to have no listener, so the system refuses the connect at
    // once. The reason is built with strerror and not written out, so that it matches the system's
    // own wording.
    knet_account_set_server("ws://127.0.0.1:1/lobby");
    ASSERT_EQ(knet_account_start_signin(), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(std::string(knet_account_message()),
              std::string("Could not reach the lobby server to start the sign-in: ") + strerror(ECONNREFUSED) + ".");
    EXPECT_EQ(browser.urls.size(), opened);
}

// A name the resolver cannot look up is said with the resolver's own reason:
// a machine with no network is not told that the name does not exist.
TEST_F(Account, a_name_that_cannot_be_looked_up_is_said_with_the_resolvers_reason) {
    for (const int error : {EAI_AGAIN, EAI_NONAME, EAI_FAIL}) {
        // The resolver is given the address of the loop variable, so the job must be over before
        // the round ends; the wait below sees to that.
        knet_test_resolve_failing(&error);
        knet_account_set_server("ws://lobby.test:8765/lobby");
        ASSERT_EQ(knet_account_start_signin(), 0);
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_ERROR);
        EXPECT_EQ(std::string(knet_account_message()),
                  std::string("Could not reach the lobby server to start the sign-in: the name lobby.test could not "
                              "be looked up: ") +
                      gai_strerror(error) + ".");
        // Removed while `error` is still in scope, so the resolver is never left with a pointer to
        // a variable that is gone.
        knet_sock_set_resolver(nullptr, nullptr);
    }
    EXPECT_TRUE(browser.urls.empty());
}

// A lobby whose queue is full takes no connection: the sign-in says what it
// is doing, not "Waiting for Discord" (no page is open), and ends within the
// deadline with the reason, as a resume of a saved sign-in does, which then
// does not try again what already took the whole deadline.
TEST_F(Account, a_lobby_that_never_accepts_is_given_up_within_the_deadline_with_its_reason) {
    knet_full_listener full;
    ASSERT_TRUE(full.open()) << "the listener's queue did not fill";
    const std::string url = "ws://127.0.0.1:" + std::to_string(knet_sock_addr_port(&full.at)) + "/lobby";
    // The messages give whole seconds, rounded up: 1500 ms is reported as "within 2 s".
    knet_account_set_connect_deadline(1500);
    knet_account_set_server(url.c_str());
    // Taken before the start so that the elapsed time covers the whole job. The limit of 5 s
    // leaves a slow machine room above the 1.5 s deadline and still catches a wait that ignores
    // it.
    uint64_t t0 = plat_monotonic_ns();
    ASSERT_EQ(knet_account_start_signin(), 0);
    // No connect is made before the deadline: the job still runs.
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_WORKING);
    // The escapes are the three UTF-8 bytes of a single ellipsis character.
    EXPECT_STREQ(knet_account_message(), "Asking the lobby server to start the sign-in\xE2\x80\xA6");
    ASSERT_TRUE(wait_idle());
    EXPECT_LT(plat_monotonic_ns() - t0, 5000000000u);
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_ERROR);
    EXPECT_STREQ(knet_account_message(),
                 "Could not reach the lobby server to start the sign-in: it did not accept the connection within 2 s.");
    EXPECT_TRUE(browser.urls.empty());
    const std::string output = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_NE(output.find("knet_account: could not reach the lobby server at 127.0.0.1:" +
                          std::to_string(knet_sock_addr_port(&full.at)) +
                          ": it did not accept the connection within 2 s\n"),
              std::string::npos)
        << output;

    // The short connect deadline set above stays in force across the restart, as the "2 s" in the
    // second message shows.
    restart();
    // Written straight to the file, because this lobby never answers and so no sign-in could have
    // saved one.
    const std::string line = "acct-saved SECRETsaved0123456789\n";
    char msg[200];
    ASSERT_TRUE(plat_write_file_atomic(credential.c_str(), line.data(), line.size(), msg, sizeof msg));
    knet_account_set_server(url.c_str());
    t0 = plat_monotonic_ns();
    knet_account_pump();
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_WORKING);
    EXPECT_STREQ(knet_account_message(), "Checking your saved sign-in\xE2\x80\xA6");
    ASSERT_TRUE(wait_idle());
    EXPECT_LT(plat_monotonic_ns() - t0, 5000000000u);
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_ERROR);
    EXPECT_STREQ(knet_account_message(),
                 "Could not reach the sign-in server: it did not accept the connection within 2 s. Your sign-in is "
                 "saved; this will retry next time.");
    // No recorded sleep means no retry, as the pause between two tries would have been logged
    // here.
    EXPECT_TRUE(sleeps.taken().empty());
    // Failing to reach the server says nothing about the credential, so it has to stay for the
    // next start.
    EXPECT_EQ(file_text(credential), line);
}

TEST_F(Account, a_name_whose_first_address_drops_signs_in_through_the_second) {
    sign_in_past_an_address_that_drops("ws");
}

TEST_F(Account, a_second_sign_in_cancels_the_first_while_it_polls) {
    // Each 250 ms slice now really takes 5 ms, so the first job keeps polling at a modest pace
    // while the test acts. It is set before the worker starts.
    sleeps.real_ms = 5;
    // More pending answers than the test can use up, so that the first sign-in ends by being
    // cancelled and not by succeeding.
    server.cmd("set auth_pending 100000");
    knet_account_set_server(server.url().c_str());
    ASSERT_EQ(knet_account_start_signin(), 0);
    // Waits until the first job is known to be polling; cancelling it earlier would test a
    // different moment. The bound of 20000 rounds turns a hang into the failed assertion below.
    for (int i = 0; i < 20000 && requests("/auth/discord/poll") == 0; i++) plat_sleep_ns(1000000);
    ASSERT_GT(requests("/auth/discord/poll"), 0);
    // The page is open: the account waits for Discord and says nothing else.
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_WORKING);
    EXPECT_STREQ(knet_account_message(), "");
    EXPECT_EQ(knet_account_set_handle("Other"), -1);  // refused at once while a job runs
    ASSERT_EQ(knet_account_start_signin(), 0);
    // The second start request proves that the new job took over. It too is still polling when the
    // test ends, and the shutdown in TearDown stops it.
    for (int i = 0; i < 20000 && requests("/auth/discord/start") < 2; i++) plat_sleep_ns(1000000);
    EXPECT_EQ(requests("/auth/discord/start"), 2);
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_WORKING);
}

TEST_F(Account, a_saved_sign_in_resumes_once_and_changes_its_handle) {
    // An ASSERT inside a helper returns from the helper alone; this wrapper ends the test as well,
    // so the checks below do not run on a resume that failed.
    ASSERT_NO_FATAL_FAILURE(resume());
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_IN);
    EXPECT_STREQ(knet_account_handle(), "Saved");
    EXPECT_EQ(session().rfind("SESSTOKEN", 0), 0u);
    EXPECT_EQ(requests("/auth/session"), 1);
    // A second pump must not resume again: the account stays idle and the request count stays at
    // one.
    knet_account_pump();
    EXPECT_FALSE(knet_account_busy());
    EXPECT_EQ(requests("/auth/session"), 1);

    EXPECT_EQ(knet_account_set_handle("NewName"), 0);
    EXPECT_STREQ(knet_account_handle(), "NewName");
    // The test server refuses this name. The refusal sets a message but leaves the earlier handle
    // and the sign-in as they are, and the same goes for the empty name below.
    EXPECT_EQ(knet_account_set_handle("taken"), -1);
    EXPECT_STREQ(knet_account_message(), "That name can't be used. Please pick another one.");
    EXPECT_STREQ(knet_account_handle(), "NewName");
    EXPECT_EQ(knet_account_set_handle(""), -1);
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_IN);

    // Another server: the token is not good there.
    knet_account_set_server("ws://127.0.0.1:1/lobby");
    EXPECT_EQ(session(), "");
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_OUT);
    // Changing the server drops the session but not the saved credential, so going back to the
    // first lobby can resume.
    EXPECT_EQ(file_text(credential), "acct-saved SECRETsaved0123456789\n");
}

TEST_F(Account, a_resume_retries_what_failed_and_forgets_what_was_refused) {
    // Here 402 stands for a failure that may pass, as opposed to the 403 below, which is a refusal
    // of the credential itself.
    server.cmd("set auth_session 402");
    ASSERT_NO_FATAL_FAILURE(resume());
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_ERROR);
    EXPECT_STREQ(knet_account_message(),
                 "Could not reach the sign-in server. Your sign-in is saved; this will retry next time.");
    // Three tries have two pauses between them, 250 ms and then 750 ms; nothing is slept after the
    // last one.
    EXPECT_EQ(requests("/auth/session"), 3);
    EXPECT_EQ(sleeps.taken(), (std::vector<uint32_t>{250, 750}));
    EXPECT_EQ(session(), "");
    EXPECT_EQ(file_mode(credential), 0600);

    knet_account_shutdown();
    knet_account_set_sleep(sleep_log::sleep, &sleeps);
    knet_account_set_browser(browser_log::open, &browser);
    knet_account_set_credential_path(credential.c_str());
    // A refusal is final, so the resume makes one request and not three. Together with the three
    // from the first part the count becomes 4.
    server.cmd("set auth_session 403");
    ASSERT_NO_FATAL_FAILURE(resume());
    // Takes the log of the refused resume for the check below; it also holds the lines of the
    // first part, so the check looks for one full line within it.
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_OUT);
    EXPECT_EQ(requests("/auth/session"), 4);
    EXPECT_EQ(file_text(credential), "<none>");
    // Forgotten, and said so: on the sign-in screen and in the log.
    const char *said = "The lobby server no longer accepts this machine's saved sign-in (403), so it was forgotten. "
                       "Sign in again.";
    EXPECT_STREQ(knet_account_message(), said);
    EXPECT_NE(err.find("knet_account: the lobby server refused the saved sign-in (403); it is forgotten\n"),
              std::string::npos)
        << err;
}

TEST_F(Account, signing_out_revokes_the_secret_and_forgets_it) {
    ASSERT_NO_FATAL_FAILURE(resume());
    // The revoke is a request to the server and runs as a background job, so 0 means only that it
    // was started. The state and the file are checked after the wait.
    ASSERT_EQ(knet_account_sign_out(), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(requests("/auth/secret/revoke"), 1);
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_OUT);
    EXPECT_EQ(session(), "");
    EXPECT_STREQ(knet_account_handle(), "");
    EXPECT_EQ(file_text(credential), "<none>");
    // The server no longer knows the secret.
    EXPECT_EQ(knet_account_set_handle("Again"), -1);
    EXPECT_STREQ(knet_account_message(), "Sign in before changing your name.");
}

TEST_F(Account, credential_files_load_from_the_profile_only) {
    // Without a space nothing loads, so nothing resumes.
    char msg[200];
    // Seven bytes is the whole line, newline included. With no space there is no secret to split
    // off, so the line is no credential.
    ASSERT_TRUE(plat_write_file_atomic(credential.c_str(), "acct-x\n", 7, msg, sizeof msg));
    knet_account_set_server(server.url().c_str());
    knet_account_pump();
    EXPECT_FALSE(knet_account_busy());
    // No challenge request shows that the bad line was dropped on this machine, before anything
    // went to the server.
    EXPECT_EQ(requests("/auth/challenge"), 0);
    knet_account_shutdown();

    // One planted in the working folder is never read, copied or touched.
    server.cmd("auth_account acct-planted SECRETplanted0123456789 Planted");
    // Removes the bad file from the profile, so that the file in the working folder is the only
    // one that could be picked up.
    plat_remove_file(credential.c_str());
    // A relative name, which lands in the test's temporary folder because SetUp made that the
    // working folder.
    FILE *f = fopen("netplay_secret", "w");
    ASSERT_NE(f, nullptr);
    fputs("acct-planted SECRETplanted0123456789\n", f);
    fclose(f);
    // Deliberately not 0600: if the program took the file over and tightened its mode, the
    // comparison with 0644 below would show it.
    chmod("netplay_secret", 0644);
    knet_account_set_credential_path(credential.c_str());
    knet_account_set_server(server.url().c_str());
    knet_account_pump();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(requests("/auth/challenge"), 0);
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_OUT);
    EXPECT_FALSE(plat_file_exists(credential.c_str()));
    EXPECT_EQ(file_mode("netplay_secret"), 0644);
    plat_remove_file("netplay_secret");
    knet_account_shutdown();

    // A credential file of the right form and mode resumes.
    server.cmd("auth_account acct-old SECRETold0123456789 Old");
    const std::string line = "acct-old SECRETold0123456789\n";
    ASSERT_TRUE(plat_write_file_atomic(credential.c_str(), line.data(), line.size(), msg, sizeof msg));
    ASSERT_EQ(chmod(credential.c_str(), 0600), 0);
    knet_account_set_credential_path(credential.c_str());
    knet_account_set_server(server.url().c_str());
    knet_account_pump();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_IN);
    // The count is one for the whole test so far, as neither of the two parts above sent a
    // challenge.
    EXPECT_EQ(requests("/auth/challenge"), 1);

    // Anything another user could have planted or read is refused, and the
    // sign-in screen and the log say why; the file is left as it was.
    const std::string elsewhere = dir + "/elsewhere";
    // A private file with a valid credential, used as the target of the link. Since its contents
    // and mode are good, the link itself is the sole ground for refusing it.
    ASSERT_TRUE(plat_write_file_atomic(elsewhere.c_str(), line.data(), line.size(), msg, sizeof msg));
    ASSERT_EQ(chmod(elsewhere.c_str(), 0600), 0);
    // The rows run in order and each builds on what the one before left at the path: the first two
    // change the mode of the regular file, the third swaps it for a link, the fourth removes the
    // link and makes a folder, and the fifth needs rmdir because a folder is there. Moving a row
    // means changing its clean-up. The lambdas capture nothing, so they convert to the plain
    // function pointer.
    struct row {
        const char *name;
        void (*make)(const std::string &path, const std::string &target);
        const char *why;
    } rows[] = {
        {"open to the group and others", [](const std::string &path, const std::string &) { chmod(path.c_str(), 0644); },
         "can be read or written by other users (mode 0644; it must be 0600)"},
        {"writable by the group", [](const std::string &path, const std::string &) { chmod(path.c_str(), 0620); },
         "can be read or written by other users (mode 0620; it must be 0600)"},
        {"a link to a private file",
         [](const std::string &path, const std::string &target) {
             unlink(path.c_str());
             ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
         },
         "is a symbolic link"},
        {"a folder",
         [](const std::string &path, const std::string &) {
             unlink(path.c_str());
             ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
         },
         "is a folder, not a regular file"},
        {"a pipe",
         [](const std::string &path, const std::string &) {
             rmdir(path.c_str());
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         "is not a regular file"},
    };
    // Taken once before the rows. Each refusal must leave it unchanged, which shows that the
    // credential was never offered to the server.
    int challenges = requests("/auth/challenge");
    auto expect_refused = [&](const std::string &name, const std::string &why) {
        // Throws away the output so far, so that a line logged for an earlier row cannot satisfy
        // this one.
        testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        // Path, server and pump are the same steps that resumed a good file above, so the file is
        // the one thing that differs. The same `why` must appear both in the message on screen and
        // in the log.
        knet_account_set_credential_path(credential.c_str());
        knet_account_set_server(server.url().c_str());
        knet_account_pump();
        ASSERT_TRUE(wait_idle()) << name;
        EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_ERROR) << name;
        EXPECT_EQ(std::string(knet_account_message()),
                  "Your saved sign-in was not used: its file " + why + ". Sign in again.")
            << name;
        const std::string output = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        EXPECT_NE(output.find("knet_account: the saved sign-in in " + credential + " was not used: the file " + why),
                  std::string::npos)
            << name << ": " << output;
        EXPECT_EQ(requests("/auth/challenge"), challenges) << name;
    };
    for (const row &r : rows) {
        // Shut down before the file is changed, so that each row starts as a new run of the
        // program and nothing read earlier is kept.
        knet_account_shutdown();
        r.make(credential, elsewhere);
        expect_refused(r.name, r.why);
    }
    // A file of the right form and mode that another user owns (who could
    // have planted it, or read what it keeps): only root can give a file
    // away, so only a run as root sees this.
    knet_account_shutdown();
    // The last row left a pipe at this path; it is removed so that the write makes a regular file
    // again.
    unlink(credential.c_str());
    ASSERT_TRUE(plat_write_file_atomic(credential.c_str(), line.data(), line.size(), msg, sizeof msg));
    ASSERT_EQ(chmod(credential.c_str(), 0600), 0);
    if (geteuid() == 0) {
        const unsigned other = 65534;  // nobody
        // Form and mode stay right, so the owner is the only ground for the refusal. The 0 in the
        // expected text is the uid of root, which this branch runs as.
        ASSERT_EQ(chown(credential.c_str(), other, other), 0);
        expect_refused("owned by another user",
                       "is owned by another user (uid " + std::to_string(other) + ", not 0)");
        EXPECT_EQ(file_text(credential), line);  // left as it was
    }
    unlink(credential.c_str());
    EXPECT_EQ(file_text(elsewhere), line);  // a link's target is never rewritten
}

// With a Secret Service on the session bus (gnome-keyring-daemon on a bus of
// this test's own), the credential lands in the keyring and in no file, a
// plain file is moved into it, and a later start resumes from it. The test
// runs itself again under dbus-run-session for that.
TEST_F(Account, with_a_keyring_the_secret_lands_in_it_and_no_file_holds_it) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the keyring's client library is not built for the thread sanitizer";
#endif
    // The ordinary run only starts this same test again on a private bus and judges its output;
    // the checks on the keyring itself are made by that second run, below this block.
    if (!keyring_child()) {
        if (!have_program("dbus-run-session") || !have_program("gnome-keyring-daemon"))
            GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is missing (.ci/install-deps installs them)";
        std::string home = dir + "/home";
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((home + "/run").c_str(), 0700), 0);
        char self[1024];
        // readlink adds no terminator, so one byte is held back for it. The shell receives the
        // path as $0 and replaces itself with this program.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = 0;
        // The keyring is created and unlocked with a password of the test's;
        // the daemon ends with its bus.
        std::string cmd = "env HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' XDG_RUNTIME_DIR='" + home +
                          "/run' XDG_CONFIG_HOME='" + home + "/config' TOBRIN_TEST_KEYRING_CHILD=1 " +
                          "ASAN_OPTIONS=detect_leaks=0 dbus-run-session -- sh -c 'printf test-keyring | " +
                          "gnome-keyring-daemon --unlock --components=secrets > /dev/null 2>&1; exec \"$0\" " +
                          "--gtest_filter=Account.with_a_keyring_the_secret_lands_in_it_and_no_file_holds_it' '" +
                          self + "' 2>&1";
        // The filter lets the second run do this one test, so "1 test" passed is the full result.
        // The check for SKIPPED catches a run in which it never got to the keyring.
        std::string out = run_output(cmd);
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
        return;
    }
    ASSERT_TRUE(plat_keyring_available()) << "the keyring daemon did not answer";
    // The command above set this for the second run, so the daemon keeps its files there. They are
    // searched below too: the keyring may hold the secret, but not as readable text.
    const std::string keyring_files = std::string(getenv("XDG_DATA_HOME"));
    ASSERT_NO_FATAL_FAILURE(sign_in(0));
    std::string output = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_NE(output.find("knet_account: the sign-in is kept in the user's keyring"), std::string::npos) << output;
    EXPECT_EQ(file_text(credential), "<none>");
    std::vector<std::string> issued = json_strings(server.cmd("auth_issued"));
    std::string secret;
    for (const std::string &t : issued)
        if (t.rfind("SECRET", 0) == 0) secret = t;
    // Needed for the searches below: an empty text is found in every file, so a missing secret
    // would look like a leak.
    ASSERT_FALSE(secret.empty());
    EXPECT_FALSE(any_file_holds(dir, secret));
    EXPECT_FALSE(any_file_holds(keyring_files, secret));
    // The Secret Service holds it, as another client of it sees.
    if (have_program("secret-tool")) {
        // The credential's path is the key under which the keyring holds the entry, so each
        // profile has its own. The entry is the account id, a space and the secret, hence the
        // space in the check.
        std::string held = run_output("secret-tool lookup key '" + credential + "'");
        EXPECT_NE(held.find(" " + secret), std::string::npos) << held;
    }
    // A later start resumes from the keyring.
    knet_account_shutdown();
    knet_account_set_sleep(sleep_log::sleep, &sleeps);
    knet_account_set_browser(browser_log::open, &browser);
    knet_account_set_credential_path(credential.c_str());
    knet_account_set_server(server.url().c_str());
    knet_account_pump();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_IN) << knet_account_message();
    // A credential file in the plain form moves into the keyring.
    knet_account_shutdown();
    server.cmd("auth_account acct-plain SECRETplain0123456789 Plain");
    char msg[200];
    std::string line = "acct-plain SECRETplain0123456789\n";
    ASSERT_TRUE(plat_write_file_atomic(credential.c_str(), line.data(), line.size(), msg, sizeof msg));
    knet_account_set_sleep(sleep_log::sleep, &sleeps);
    knet_account_set_credential_path(credential.c_str());
    knet_account_set_server(server.url().c_str());
    // Checked before the pump: the move into the keyring is complete once the server is set and
    // does not depend on reaching it.
    EXPECT_EQ(file_text(credential), "<none>");
    char held[200];
    ASSERT_EQ(plat_keyring_lookup(credential.c_str(), held, sizeof held), 1);
    // The newline that ends the line in the file is not part of what the keyring holds.
    EXPECT_STREQ(held, "acct-plain SECRETplain0123456789");
    knet_account_pump();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_IN) << knet_account_message();
    EXPECT_STREQ(knet_account_handle(), "Plain");
    // Signing out leaves nothing in the keyring.
    ASSERT_EQ(knet_account_sign_out(), 0);
    ASSERT_TRUE(wait_idle());
    // A lookup returns 1 for an entry that was found and 0 here, so the sign-out has removed it.
    EXPECT_EQ(plat_keyring_lookup(credential.c_str(), held, sizeof held), 0);
}

// Plain text to a public address: the lobby gets no session token, and no
// account request (a proof, a device code) leaves; each says why.
TEST_F(Account, plain_text_to_a_public_address_carries_no_token_and_no_request) {
    // The resume comes before the rule is changed: loopback still counts as private here, so plain
    // text is allowed and there is a session token to hold back.
    ASSERT_NO_FATAL_FAILURE(resume());
    ASSERT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_IN);
    // Counts the requests the resume needed, so that the check at the end can show that none was
    // added.
    int before = (int)auth_log().size();
    knet_tls_set_private_rule(no_address_is_private);
    // The lobby sees the name only.
    test_log log;
    knet_lobby_identity id{"Voltan Rising", "dev", "nes", 4, 2, ""};
    knet_lobby_set_identity(&id);
    ASSERT_EQ(knet_lobby_connect(server.url().c_str()), 0);
    std::vector<std::string> hellos;
    // Each round pumps the client once and asks the server for its hello, up to 10000 rounds of 1
    // ms, and stops at the first one.
    for (int i = 0; i < 10000 && hellos.empty(); i++) {
        knet_lobby_pump();
        hellos = json_strings(server.cmd("received hello"));
        plat_sleep_ns(1000000);
    }
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0].find("\"session\""), std::string::npos) << hellos[0];
    EXPECT_TRUE(log.has("not sending the session token: the connection to 127.0.0.1 is not encrypted")) << log.all();
    EXPECT_EQ(std::string(knet_lobby_status()).rfind("not sending the session token", 0), 0u);
    // No account request goes out.
    const char *refusal =
        "Signing in is not done over an unencrypted connection to a public address; use a wss:// lobby URL.";
    // Refused before any request is made, so the answer comes at once. The sign-in below gives the
    // same text, but through a job, which is why it is waited for.
    EXPECT_EQ(knet_account_set_handle("Other"), -1);
    EXPECT_STREQ(knet_account_message(), refusal);
    ASSERT_EQ(knet_account_start_signin(), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_ERROR);
    EXPECT_STREQ(knet_account_message(), refusal);
    EXPECT_EQ((int)auth_log().size(), before);
    EXPECT_TRUE(browser.urls.empty());
}

// ---- Over https:// ---------------------------------------------------------

struct AccountTls : Account {
    std::vector<std::string> server_args() override {
        const tls_test_pki &pki = tls_test_certs();
        return {"--tls", pki.good.cert, pki.good.key};
    }
    void SetUp() override {
        // The base comes first, as it starts the server and resets the account; the CA is set
        // before a test makes its first request. The base's TearDown clears it again.
        Account::SetUp();
        knet_lobby_set_ca_file(tls_test_certs().ca.c_str());
    }
};

TEST_F(AccountTls, a_wss_lobby_signs_in_resumes_and_hands_its_token_to_the_lobby_over_tls) {
    ASSERT_NO_FATAL_FAILURE(sign_in(1));
    EXPECT_EQ(requests("/auth/discord/poll"), 2);
    std::string token = session();
    EXPECT_EQ(token.rfind("SESSTOKEN", 0), 0u);
    // The lobby connection carries the token, over TLS.
    knet_lobby_identity id{"Voltan Rising", "dev", "nes", 4, 2, ""};
    knet_lobby_set_identity(&id);
    ASSERT_EQ(knet_lobby_connect(server.url().c_str()), 0);
    std::vector<std::string> hellos;
    for (int i = 0; i < 10000 && hellos.empty(); i++) {
        knet_lobby_pump();
        hellos = json_strings(server.cmd("received hello"));
        plat_sleep_ns(1000000);
    }
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_NE(hellos[0].find("\"session\":\"" + token + "\""), std::string::npos);
    // Ends the lobby connection before the account is restarted, so that the resume below is
    // tested on its own.
    knet_lobby_reset();
    // A later start resumes the saved sign-in over https:// too.
    knet_account_shutdown();
    knet_account_set_sleep(sleep_log::sleep, &sleeps);
    knet_account_set_credential_path(credential.c_str());
    knet_account_set_server(server.url().c_str());
    knet_account_pump();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_SIGNED_IN) << knet_account_message();
    EXPECT_EQ(requests("/auth/session"), 1);
    // A resume is given a new token by the server; an equal one would mean that the old token had
    // outlived the shutdown.
    EXPECT_NE(session(), token);
}

TEST_F(AccountTls, a_name_whose_first_address_drops_signs_in_through_the_second) {
    sign_in_past_an_address_that_drops("wss");
}

TEST_F(AccountTls, a_certificate_that_fails_stops_every_request_with_its_reason) {
    const tls_test_pki &pki = tls_test_certs();
    // A second server with the expired certificate; the fixture's own keeps running but is not
    // asked. The certificate comes from the same test set, so that the expiry is what the client
    // reports.
    lobby_test_server expired;
    ASSERT_TRUE(expired.start({"--tls", pki.expired.cert, pki.expired.key}));
    knet_account_set_server(expired.url().c_str());
    ASSERT_EQ(knet_account_start_signin(), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(knet_account_state(), KNET_ACCOUNT_ERROR);
    EXPECT_STREQ(knet_account_message(), "the lobby's certificate could not be verified: certificate has expired");
    // Neither of the server's records may hold anything: the check of the certificate ends the
    // connection before a request is sent.
    EXPECT_EQ(expired.cmd("auth_log"), "[]");
    EXPECT_EQ(expired.cmd("raw"), "\"\"");
    EXPECT_TRUE(browser.urls.empty());
}
