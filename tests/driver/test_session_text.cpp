// The session configuration text: the registry, writing with its cut,
// applying with its five refusals and the 159-character cut, the one-line
// form, and a seeded run of mangled texts against test keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/session_text.h"
#include "support/rng.h"

namespace {

// Test keys: each holds a value; "strict" takes only digits.
std::string values[4];
std::vector<std::string> applied;
int resets;

template <int I>
void get(char *buffer, int capacity) {
    snprintf(buffer, (size_t)capacity, "%s", values[I].c_str());
}
template <int I>
int take(const char *value) {
    applied.push_back(std::to_string(I) + ":" + value);
    values[I] = value;
    return 1;
}
int take_digits(const char *value) {
    for (const char *p = value; *p; p++)
        if (*p < '0' || *p > '9') return 0;
    values[2] = value;
    applied.push_back(std::string("2:") + value);
    return 1;
}
void reset_key() { resets++; }
void host_value(char *buffer, int capacity) { snprintf(buffer, (size_t)capacity, "host"); }
void fill_all(char *buffer, int capacity) { memset(buffer, 'x', (size_t)capacity); }

struct SessionText : ::testing::Test {
    void SetUp() override {
        nes_session_clear_keys();
        for (std::string &v : values) v.clear();
        applied.clear();
        resets = 0;
    }
    void TearDown() override { nes_session_clear_keys(); }
    void three_keys() {
        ASSERT_EQ(nes_session_register_key("timing", get<0>, take<0>, reset_key), 1);
        ASSERT_EQ(nes_session_register_key("vw", get<1>, take<1>, nullptr), 1);
        ASSERT_EQ(nes_session_register_key("input", get<2>, take_digits, reset_key), 1);
    }
    std::string apply(const std::string &text, int *result = nullptr) {
        char message[256] = "unchanged";
        int r = nes_session_apply_text(text.c_str(), message, sizeof message);
        if (result) *result = r;
        return r ? "<applied>" : message;
    }
};

TEST_F(SessionText, the_registry) {
    EXPECT_EQ(nes_session_register_key(nullptr, get<0>, take<0>, nullptr), 0);
    EXPECT_EQ(nes_session_register_key("", get<0>, take<0>, nullptr), 0);
    EXPECT_EQ(nes_session_register_key(std::string(32, 'k').c_str(), get<0>, take<0>, nullptr), 0);
    EXPECT_EQ(nes_session_register_key(std::string(31, 'k').c_str(), get<0>, take<0>, nullptr), 1);
    EXPECT_EQ(nes_session_register_key("a", nullptr, take<0>, nullptr), 0);
    EXPECT_EQ(nes_session_register_key("a", get<0>, nullptr, nullptr), 0);
    EXPECT_EQ(nes_session_set_host_getter("timing", host_value), 0);
    ASSERT_EQ(nes_session_register_key("timing", get<0>, take<0>, nullptr), 1);
    EXPECT_EQ(nes_session_set_host_getter("timing", host_value), 1);
    // Registered again: one slot, the new functions, the host getter kept.
    ASSERT_EQ(nes_session_register_key("timing", get<1>, take<1>, reset_key), 1);
    int n;
    const nes_session_key *k = nes_session_keys(&n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(k[1].getter, &get<1>);
    EXPECT_EQ(k[1].host_getter, &host_value);
    EXPECT_EQ(nes_session_has_key("timing"), 1);
    EXPECT_EQ(nes_session_has_key("Timing"), 0);
    for (int i = 2; i < NES_SESSION_MAX_KEYS; i++)
        EXPECT_EQ(nes_session_register_key(("key" + std::to_string(i)).c_str(), get<0>, take<0>, nullptr), 1);
    EXPECT_EQ(nes_session_register_key("key13", get<0>, take<0>, nullptr), 0);  // a 13th name
    EXPECT_EQ(nes_session_register_key("timing", get<0>, take<0>, nullptr), 1);  // not new
    nes_session_reset_all();
    EXPECT_EQ(resets, 0);
}

TEST_F(SessionText, writing_and_its_cut) {
    three_keys();
    values[0] = "ntsc";
    values[1] = "256";
    values[2] = "12";
    nes_session_set_host_getter("vw", host_value);
    char text[256];
    const std::string full = "nes-session/1\ntiming=ntsc\nvw=256\ninput=12\n";
    EXPECT_EQ(nes_session_write_text(text, sizeof text), (int)full.size());
    EXPECT_EQ(text, full);
    EXPECT_EQ(nes_session_write_host_text(text, sizeof text), (int)full.size() + 1);
    EXPECT_STREQ(text, "nes-session/1\ntiming=ntsc\nvw=host\ninput=12\n");
    // Cut inside the second key: no further key is formatted.
    EXPECT_EQ(nes_session_write_text(text, 20), 14 + 12);
    EXPECT_STREQ(text, "nes-session/1\ntimin");
    EXPECT_EQ(nes_session_write_text(text, 5), 14);
    EXPECT_STREQ(text, "nes-");
    EXPECT_EQ(nes_session_write_text(nullptr, 10), 0);
    EXPECT_EQ(nes_session_write_text(text, 0), 0);
    // A getter that fills its whole buffer still gives a 95-character value.
    nes_session_clear_keys();
    nes_session_register_key("k", fill_all, take<0>, nullptr);
    EXPECT_EQ(nes_session_write_text(text, sizeof text), 14 + 2 + 95 + 1);
    EXPECT_EQ(std::string(text), "nes-session/1\nk=" + std::string(95, 'x') + "\n");
    nes_session_reset_all();
}

TEST_F(SessionText, applying) {
    int r;
    EXPECT_EQ(apply("nes-session/1\n", &r), "<applied>");  // no keys: nothing to settle
    three_keys();
    struct row {
        std::string text, result;
    };
    const std::string long_line = std::string(200, 'v');
    const row rows[] = {
        {"nes-session/1\ntiming=pal\nvw=300\ninput=2\n", "<applied>"},
        {"nes-session/1\ninput=2\n\nvw=300\ntiming=pal", "<applied>"},  // any order, no last newline
        {"nes-session/1", "not a nes-session/1 configuration"},
        {"nes-session/1\r\ntiming=pal\n", "not a nes-session/1 configuration"},
        {"nes-session/2\n", "not a nes-session/1 configuration"},
        {"nes-session/1\n", "host did not settle 'timing'"},
        {"nes-session/1\ntiming=pal\ninput=1\n", "host did not settle 'vw'"},
        {"nes-session/1\ntiming\n", "malformed line 'timing'"},
        {"nes-session/1\n" + long_line + "=1\n", "malformed line '" + std::string(159, 'v') + "'"},
        {"nes-session/1\nspeed=2\n", "unknown session key 'speed'"},
        {"nes-session/1\nTiming=2\n", "unknown session key 'Timing'"},
        {"nes-session/1\ntiming=pal\ninput=2x\nvw=1\n", "cannot apply input=2x"},
        {"nes-session/1\ninput=2\r\n", "cannot apply input=2\r"},  // a carriage return is part of the value
    };
    for (const row &c : rows) EXPECT_EQ(apply(c.text), c.result) << c.text;
    char message[8];
    EXPECT_EQ(nes_session_apply_text(nullptr, message, sizeof message), 0);
    EXPECT_STREQ(message, "not a n");
    EXPECT_EQ(nes_session_apply_text(nullptr, nullptr, 0), 0);
}

TEST_F(SessionText, lines_apply_in_order_and_long_lines_are_cut) {
    three_keys();
    applied.clear();
    const std::string value(200, '7');
    EXPECT_EQ(apply("nes-session/1\ntiming=a\nvw=b\ninput=" + value + "\ntiming=c\n"), "<applied>");
    const std::vector<std::string> want = {"0:a", "1:b", "2:" + std::string(159 - 6, '7'), "0:c"};
    EXPECT_EQ(applied, want);
    EXPECT_EQ(values[0], "c");
    // A failing line leaves the lines before it applied.
    applied.clear();
    EXPECT_EQ(apply("nes-session/1\ntiming=d\nbad\nvw=e\n"), "malformed line 'bad'");
    EXPECT_EQ(applied, std::vector<std::string>{"0:d"});
}

TEST_F(SessionText, written_text_applies_and_the_one_line_form) {
    three_keys();
    values[0] = "pal";
    values[1] = "a;b";
    values[2] = "4";
    char text[256], packed[256], unpacked[256];
    nes_session_write_text(text, sizeof text);
    nes_session_pack(text, packed, sizeof packed);
    EXPECT_STREQ(packed, "nes-session/1;timing=pal;vw=a;b;input=4;");
    nes_session_unpack(packed, unpacked, sizeof unpacked);
    // The ';' inside a value comes back as a line break: the text no longer applies.
    EXPECT_EQ(std::string(unpacked), "nes-session/1\ntiming=pal\nvw=a\nb\ninput=4\n");
    EXPECT_EQ(apply(unpacked), "malformed line 'b'");
    values[1] = "ab";
    nes_session_write_text(text, sizeof text);
    nes_session_pack(text, packed, sizeof packed);
    nes_session_unpack(packed, unpacked, sizeof unpacked);
    EXPECT_EQ(apply(unpacked), "<applied>");
    nes_session_pack(text, packed, 6);
    EXPECT_STREQ(packed, "nes-s");
    packed[0] = 'z';
    nes_session_pack(text, packed, 0);
    EXPECT_EQ(packed[0], 'z');
    nes_session_pack(text, nullptr, 10);
}

TEST_F(SessionText, mangled_texts) {
    three_keys();
    static const char *const tokens[] = {"\n", "=", "timing", "vw", "input", "nes-session/1\n", ";", "\r", "x",
                                         "0123456789012345678901234567890123456789"};
    const std::string base = "nes-session/1\ntiming=pal\nvw=256\ninput=12\n";
    for (uint64_t seed : {7ull, 0xABCDull, 0x5E55107ull}) {
        test_rng rng{seed};
        for (int i = 0; i < 3000; i++) {
            std::vector<uint8_t> v(base.begin(), base.end());
            test_mutate(v, rng, tokens, sizeof tokens / sizeof *tokens, true);
            for (int k = (int)rng.below(4); k > 0; k--) {
                const char *t = tokens[rng.below(sizeof tokens / sizeof *tokens)];
                v.insert(v.begin() + (long)rng.below((uint32_t)v.size() + 1), t, t + strlen(t));
            }
            const std::string text(v.begin(), v.end());
            char message[64];
            const int r = nes_session_apply_text(text.c_str(), message, sizeof message);
            if (r) {
                // Every key was applied, each with a value of at most 159 characters.
                for (const std::string &value : values) EXPECT_LE(value.size(), 159u) << text;
                EXPECT_EQ(text.compare(0, 14, "nes-session/1\n"), 0);
            } else {
                EXPECT_NE(message[0], 0) << text;
                EXPECT_LT(strlen(message), sizeof message);
            }
            applied.clear();
        }
    }
}

}  // namespace
