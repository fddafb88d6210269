// Seeded mutation loops over the readers of outside text: config.ini and
// the virtual controller script. Run under the sanitizers with the unit
// tests; any crash or out-of-bounds access fails.
#include <gtest/gtest.h>

#include "fuzz_rng.h"

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "window/settings.h"
#include "window/window_internal.h"

namespace {

// One mutator serves both readers, so headings, keys and pad inputs turn up in either grammar. A
// piece listed twice is drawn twice as often, and the long numbers overflow 32-bit and signed
// 64-bit integers.
const char *const pieces[] = {"0 ", "120 a+start", "leftx-", "righttrigger+", " - b", "#", "99999999999 ","[Display]", "[Input]",  "[Keyboard.Player1]", "[Gamepad.Shortcuts]", "[FDS]",
                              "[Zapper]",  "[Game]",   "WindowScale",        "Player1Device",       "=",
                              "a+b+",      "leftx-",   "\n",                 "-9999999999999999999", "Bios",
                              "\\",        "none",     "on",                 "#",                   "["};

std::string mutate(std::string s, xorshift &rng) {
    int steps = 1 + (int)rng.below(6);
    for (int i = 0; i < steps; i++) {
        // The position may equal the length, which insert and erase both accept; one further would
        // throw std::out_of_range.
        size_t at = rng.below(s.size() + 1);
        switch (rng.below(4)) {
        case 0:
            if (!s.empty()) s[rng.below(s.size())] = (char)rng.next();
            break;
        case 1: s.insert(at, pieces[rng.below(sizeof pieces / sizeof *pieces)]); break;
        case 2: s.erase(at, rng.below(16)); break;
        case 3: s.insert(at, std::string(rng.below(1200), (char)('a' + rng.below(26)))); break;
        }
    }
    return s;
}

TEST(WindowFuzz, ConfigReader) {
    cyc_settings_record seed_record;
    cyc_settings_defaults(&seed_record);
    char *text = nullptr;
    size_t size = 0;
    // The stream sets text and size, which can be relied on only after fclose; the buffer is then
    // the caller's to free.
    FILE *f = open_memstream(&text, &size);
    fputs("[Display]\nWindowScale = 3\n[Keyboard.Player1]\na = Z\n[Gamepad.Player2]\nl = a+b\n", f);
    fclose(f);
    std::string seed(text, size);
    free(text);
    xorshift rng{0x9E3779B97F4A7C15ull};
    FILE *sink = fopen("/dev/null", "w");
    for (int i = 0; i < 20000; i++) {
        std::string input = mutate(seed, rng);
        cyc_settings_record r;
        cyc_settings_defaults(&r);
        // An empty input is opened with length 1, so the reader gets the string's terminating zero
        // byte instead of a zero-length buffer.
        FILE *in = fmemopen(input.data(), input.size() ? input.size() : 1, "r");
        ASSERT_NE(in, nullptr);
        cyc_settings_read_stream(&r, in, "fuzz", sink, nullptr);
        fclose(in);
        ASSERT_GE(r.window_scale, 1);
        ASSERT_LE(r.window_scale, 8);
        ASSERT_EQ(r.player_name[sizeof r.player_name - 1], 0);
        // Every fourth input becomes the next seed, so edits pile up over the run. One of 4000
        // bytes or more is passed over, since six insertions can add up to 7194 letters.
        if (i % 4 == 0) seed = input.size() < 4000 ? input : seed;
    }
    fclose(sink);
}

TEST(WindowFuzz, VirtualControllerScript) {
    // This seed stays fixed, keeping each input within six edits of a valid script.
    std::string seed = "# a script\n0 dpright\n120 a+b start\n  200 leftx- - ignored\n300\n";
    xorshift rng{0x2545F4914F6CDD1Dull};
    // Unknown inputs are reported on stderr: keep the log quiet.
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    int loaded = 0;
    for (int i = 0; i < 20000; i++) {
        std::string input = mutate(seed, rng);
        FILE *f = fmemopen(input.data(), input.size() ? input.size() : 1, "r");
        ASSERT_NE(f, nullptr);
        loaded += cyc_window_read_virtual_pad_script(f, "fuzz");
        fclose(f);
    }
    cyc_window_free_virtual_pad();
    dup2(saved, 2);
    close(saved);
    close(null);
    // At least one script must still load, or the loop would have exercised only refusals.
    EXPECT_GT(loaded, 0);
}

}  // namespace
