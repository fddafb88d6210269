// The lobby's JSON readers, escaper, mod references, match caps and mod offer.
#include "net/lobby/lobby_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lobby_test_log.h"

namespace {

std::string get_string(const std::string &json, const char *key, size_t cap = 256) {
    std::vector<char> out(cap, 'X');
    char *r = knet_json_get_string(json.c_str(), key, out.data(), cap);
    return r ? std::string(out.data()) : "<null:" + std::string(out.data(), strnlen(out.data(), cap)) + ">";
}

std::string escape(const std::string &text, size_t cap) {
    std::vector<char> out(cap + 1, 'X');
    size_t n = knet_lobby_escape(text.c_str(), out.data(), cap);
    EXPECT_EQ(n, strlen(out.data()));
    return out.data();
}

knet_mod_ref ref(const char *id, const char *ver, const char *name = "", const char *files = "") {
    knet_mod_ref r{};
    strcpy(r.id, id);
    strcpy(r.version, ver);
    strcpy(r.name, name);
    strcpy(r.files, files);
    return r;
}

}  // namespace

TEST(LobbyJson, string_values_unescape_as_the_server_sent_them) {
    struct row {
        const char *json, *key;
        size_t cap;
        const char *want;
    } rows[] = {
        {R"({"a":"plain"})", "a", 64, "plain"},
        {R"({"a" :  "spaced"})", "a", 64, "spaced"},
        {R"({"a":"q\"b\\s\/n\nr\rt\t"})", "a", 64, "q\"b\\s/n\nr\rt\t"},
        {R"({"a":"\b\f"})", "a", 64, "\b\f"},
        {R"({"a":"\x"})", "a", 64, "x"},
        {"{\"a\":\"end\\", "a", 64, "end\\"},          // a backslash at the very end
        {R"({"a":"unclosed)", "a", 64, "unclosed"},
        {R"({"a":"abcdef"})", "a", 4, "abc"},           // cap - 1 characters
        {R"({"a":""})", "a", 64, ""},
        {R"({"b":"x"})", "a", 64, "<null:>"},           // missing: out emptied
        {R"({"a":12})", "a", 64, "<null:XXXX>"},        // not a string: out untouched
    };
    for (const row &r : rows) {
        std::string got = get_string(r.json, r.key, r.cap);
        if (strncmp(r.want, "<null:XXXX>", 11) == 0) {
            EXPECT_EQ(got.substr(0, 10), "<null:XXXX") << r.json;
        } else {
            EXPECT_EQ(got, r.want) << r.json;
        }
    }
    char out[8] = "keep";
    EXPECT_EQ(knet_lobby_json_get_string(R"({"a":1})", "a", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "");  // the lobby form empties first
    EXPECT_EQ(knet_lobby_json_get_string(nullptr, "a", out, sizeof out), nullptr);
}

TEST(LobbyJson, unicode_escapes_read_as_utf8) {
    struct row {
        const char *name, *json;
        size_t cap;
        const char *want;
    } rows[] = {
        {"two-byte letter", R"({"a":"caf\u00e9"})", 64, "caf\xC3\xA9"},
        {"upper-case digits", R"({"a":"\u00C9"})", 64, "\xC3\x89"},
        {"three-byte letter", R"({"a":"\u65e5\u672c"})", 64, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"ascii by escape", R"({"a":"\u0041\u002f"})", 64, "A/"},
        {"surrogate pair joins", R"({"a":"GG \ud83d\ude00!"})", 64, "GG \xF0\x9F\x98\x80!"},
        {"last code point", R"({"a":"\udbff\udfff"})", 64, "\xF4\x8F\xBF\xBF"},
        {"lone high surrogate", R"({"a":"x\ud83dy"})", 64, "x\xEF\xBF\xBDy"},
        {"lone low surrogate", R"({"a":"x\ude00y"})", 64, "x\xEF\xBF\xBDy"},
        {"reversed pair", R"({"a":"\ude00\ud83d"})", 64, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"high then plain escape", R"({"a":"\ud83d\u0041"})", 64, "\xEF\xBF\xBD" "A"},
        {"high then other escape", R"({"a":"\ud83d\n"})", 64, "\xEF\xBF\xBD\n"},
        {"high at the end", R"({"a":"\ud83d"})", 64, "\xEF\xBF\xBD"},
        {"nul would end the text", R"({"a":"a\u0000b"})", 64, "a\xEF\xBF\xBD" "b"},
        {"too few digits", R"({"a":"\u12"})", 64, "\xEF\xBF\xBD" "12"},
        {"not hex", R"({"a":"\u12g4z"})", 64, "\xEF\xBF\xBD" "12g4z"},
        {"cut at the end of the text", "{\"a\":\"\\u00", 64, "\xEF\xBF\xBD" "00"},
        {"a character never split at the cap", R"({"a":"ab\ud83d\ude00"})", 5, "ab"},
        {"a character that just fits", R"({"a":"ab\ud83d\ude00"})", 7, "ab\xF0\x9F\x98\x80"},
    };
    for (const row &r : rows) EXPECT_EQ(get_string(r.json, "a", r.cap), r.want) << r.name;
}

TEST(LobbyJson, keys_and_braces_count_only_outside_strings) {
    // A display name equal to a key, or holding a key and its value, steers nothing.
    EXPECT_EQ(get_string(R"({"display_name":"op","op":"chat"})", "op"), "chat");
    EXPECT_EQ(get_string(R"({"name":"\"op\":\"kicked\"","op":"chat"})", "op"), "chat");
    EXPECT_EQ(knet_json_get_int(R"({"n":"input_delay","input_delay":9})", "input_delay", 6), 9);
    EXPECT_EQ(knet_json_get_bool(R"({"t":"ready\":true","ready":false})", "ready", 7), 0);
    // The reads stay flat: a key in an earlier nested object is read from there.
    EXPECT_EQ(get_string(R"({"x":{"id":"inner"},"id":"outer"})", "id"), "inner");
    // Braces inside strings neither close nor open the object.
    char obj[256];
    ASSERT_EQ(knet_json_get_object(R"({"match_caps":{"mod_set":"a}b{","input_delay":4},"z":1})",
                                   "match_caps", obj, sizeof obj), 1);
    EXPECT_STREQ(obj, R"({"mod_set":"a}b{","input_delay":4})");
    ASSERT_EQ(knet_json_get_object(R"({"o":{"s":"\"}"}})", "o", obj, sizeof obj), 1);
    EXPECT_STREQ(obj, R"({"s":"\"}"})");
}

TEST(LobbyJson, objects_copy_only_when_balanced_within_the_cap) {
    char obj[16];
    EXPECT_EQ(knet_json_get_object(R"({"o":{}})", "o", obj, sizeof obj), 1);
    EXPECT_STREQ(obj, "{}");
    EXPECT_EQ(knet_json_get_object(R"({"o":{"a":"1234567"}})", "o", obj, sizeof obj), 1);  // 15 bytes
    EXPECT_EQ(knet_json_get_object(R"({"o":{"a":"12345678"}})", "o", obj, sizeof obj), 0);  // 16
    EXPECT_STREQ(obj, "");
    EXPECT_EQ(knet_json_get_object(R"({"o":{"a":{"b":1})", "o", obj, sizeof obj), 0);  // left open
    EXPECT_EQ(knet_json_get_object(R"({"o":[1]})", "o", obj, sizeof obj), 0);
    EXPECT_EQ(knet_json_get_object(R"({"p":{}})", "o", obj, sizeof obj), 0);
}

TEST(LobbyJson, numbers_and_flags_read_with_their_defaults) {
    struct row {
        const char *json;
        int def, want_int, want_bool;
    } rows[] = {
        {R"({"k":42})", 7, 42, 7},
        {R"({"k": -3 })", 7, -3, 7},
        {R"({"k":"5"})", 7, 0, 7},          // a non-number reads 0
        {R"({"k":true})", 7, 0, 1},
        {R"({"k": false})", 7, 0, 0},
        {R"({"k":null})", 7, 0, 7},
        {R"({"j":1})", 7, 7, 7},            // missing: the default
        {R"({"k":99999999999})", 7, 2147483647, 7},
        {R"({"k":-99999999999})", 7, -2147483647 - 1, 7},
    };
    for (const row &r : rows) {
        EXPECT_EQ(knet_json_get_int(r.json, "k", r.def), r.want_int) << r.json;
        EXPECT_EQ(knet_json_get_bool(r.json, "k", r.def), r.want_bool) << r.json;
    }
}

TEST(LobbyJson, the_escaper_never_splits_a_pair_at_its_cap) {
    struct row {
        const char *text;
        size_t cap;
        const char *want;
    } rows[] = {
        {"plain", 64, "plain"},
        {"a\"b\\c", 64, "a\\\"b\\\\c"},
        {"l\nr\rt\t", 64, "l\\nr\\rt\\t"},
        {"bell\x07x\x1f", 64, "bellx"},     // other control bytes dropped
        {"\xc3\xa9t\xc3\xa9", 64, "\xc3\xa9t\xc3\xa9"},
        {"abcdef", 5, "abc"},               // at most cap - 2 bytes
        {"ab\"", 5, "ab"},                  // the pair would pass the limit
        {"a\"", 5, "a\\\""},
        {"abc", 2, ""},
        {"abc", 1, ""},
    };
    for (const row &r : rows) EXPECT_EQ(escape(r.text, r.cap), r.want) << r.text << " cap " << r.cap;
}

TEST(LobbyJson, mod_references_read_and_write_their_arrays) {
    knet_mod_ref rows[4];
    std::string big(600, 'x');
    std::string json = "{\"mods\": [ {\"id\":\"a\",\"ver\":\"1\",\"n\":\"A \\\"}\",\"f\":\"x.ips\"} ,\n"
                       "{\"id\":\"noversion\"}, {\"id\":\"big\",\"ver\":\"1\",\"n\":\"" + big + "\"},"
                       "{\"ver\":\"2\",\"id\":\"b\"}, {\"id\":\"c\",\"ver\":\"3\"}]}";
    ASSERT_EQ(knet_json_get_mod_refs(json.c_str(), "mods", rows, 4), 3);
    EXPECT_STREQ(rows[0].id, "a");
    EXPECT_STREQ(rows[0].name, "A \"}");
    EXPECT_STREQ(rows[0].files, "x.ips");
    EXPECT_STREQ(rows[1].id, "b");   // the 600-byte element was skipped
    EXPECT_STREQ(rows[2].id, "c");
    EXPECT_EQ(knet_json_get_mod_refs(json.c_str(), "mods", rows, 2), 2);
    EXPECT_EQ(knet_json_get_mod_refs(R"({"mods":[{"id":"a","ver":"1"},7,{"id":"b","ver":"1"}]})", "mods", rows, 4), 1);
    EXPECT_EQ(knet_json_get_mod_refs(R"({"mods":[{"id":"a","ver":"1"},{"id":"b")", "mods", rows, 4), 1);
    EXPECT_EQ(knet_json_get_mod_refs(R"({"mods":{"id":"a","ver":"1"}})", "mods", rows, 4), 0);

    knet_mod_ref out_rows[3] = {ref("p\"q", "1.0", "Name", "f"), ref("", "1"), ref("r", "2")};
    char text[256];
    size_t n = knet_json_put_mod_refs(text, sizeof text, "pkgs", out_rows, 3);
    EXPECT_STREQ(text, R"("pkgs":[{"id":"p\"q","ver":"1.0","n":"Name","f":"f"},{"id":"r","ver":"2","n":"","f":""}])");
    EXPECT_EQ(n, strlen(text));
    EXPECT_EQ(knet_json_put_mod_refs(text, n, "pkgs", out_rows, 3), 0u);   // one byte short
    EXPECT_EQ(knet_json_put_mod_refs(text, n + 1, "pkgs", out_rows, 3), n);
    std::string wrapped = std::string(1, '{').append(text).append("}");
    ASSERT_EQ(knet_json_get_mod_refs(wrapped.c_str(), "pkgs", rows, 4), 2);
    EXPECT_STREQ(rows[0].id, "p\"q");
}

TEST(LobbyJson, match_caps_clamp_what_they_read) {
    struct row {
        const char *object;
        int delay, prediction;
    } rows[] = {
        {"{}", 6, 0},
        {R"({"input_delay":1,"input_prediction":1})", 2, 2},
        {R"({"input_delay":30,"input_prediction":17})", 20, 16},
        {R"({"input_delay":2,"input_prediction":-4})", 2, 0},
        {R"({"input_delay":20,"input_prediction":16})", 20, 16},
        {R"({"input_delay":7,"input_prediction":3})", 7, 3},
    };
    for (const row &r : rows) {
        kest_netplay_match_caps caps;
        memset(&caps, 0xAB, sizeof caps);
        knet_lobby_read_match_caps(r.object, &caps);
        EXPECT_EQ(caps.valid, 1);
        EXPECT_EQ(caps.input_delay, r.delay) << r.object;
        EXPECT_EQ(caps.prediction, r.prediction) << r.object;
        EXPECT_EQ(caps.rollback, 1);
        EXPECT_EQ(caps.mod_count, 0);
    }
    kest_netplay_match_caps caps{};
    knet_lobby_read_match_caps("not an object", &caps);
    EXPECT_EQ(caps.valid, 0);
    // A mod name holding caps keys does not take their place.
    knet_lobby_read_match_caps(
        R"({"v":1,"mod_plan":[{"id":"m","ver":"1","n":"\"input_delay\":19,\"relay\":\"host\""}],"input_delay":4})",
        &caps);
    EXPECT_EQ(caps.input_delay, 4);
    EXPECT_EQ(caps.relay_host, 0);
    EXPECT_EQ(caps.mod_count, 1);
}

TEST(LobbyJson, match_caps_round_trip_through_their_suffix) {
    kest_netplay_match_caps caps{};
    caps.valid = 1;
    caps.input_delay = 5;
    caps.prediction = 8;
    caps.force_turn = 1;
    caps.relay_host = 1;
    caps.rollback = 0;
    caps.session_variant = 3;
    caps.mod_count = 1;
    caps.mods[0] = ref("hd", "2", "HD \"pack\"", "a;b");
    strcpy(caps.mod_set, "hd@2;line\nbreak");
    strcpy(caps.cosmetic_allow, "hd");
    char text[4608];
    size_t n = knet_lobby_write_match_caps(text, sizeof text, &caps);
    ASSERT_GT(n, 0u);
    EXPECT_STREQ(text,
                 ",\"match_caps\":{\"v\":1,\"input_delay\":5,\"input_prediction\":8,\"session_variant\":3,"
                 "\"force_turn\":true,\"force_input_relay\":false,\"relay\":\"host\",\"rollback\":false,"
                 "\"mod_plan\":[{\"id\":\"hd\",\"ver\":\"2\",\"n\":\"HD \\\"pack\\\"\",\"f\":\"a;b\"}],"
                 "\"mod_set\":\"hd@2;line\\nbreak\",\"mod_cosmetic_allow\":\"hd\"}");
    char obj[4608];
    std::string msg = "{\"op\":\"x\"" + std::string(text) + "}";
    ASSERT_EQ(knet_json_get_object(msg.c_str(), "match_caps", obj, sizeof obj), 1);
    kest_netplay_match_caps back{};
    knet_lobby_read_match_caps(obj, &back);
    EXPECT_EQ(back.input_delay, 5);
    EXPECT_EQ(back.prediction, 8);
    EXPECT_EQ(back.force_turn, 1);
    EXPECT_EQ(back.force_input_relay, 0);
    EXPECT_EQ(back.relay_host, 1);
    EXPECT_EQ(back.rollback, 0);
    EXPECT_EQ(back.session_variant, 3);
    EXPECT_STREQ(back.mods[0].name, "HD \"pack\"");
    EXPECT_STREQ(back.mod_set, "hd@2;line\nbreak");
    caps.valid = 0;
    EXPECT_EQ(knet_lobby_write_match_caps(text, sizeof text, &caps), 0u);
}

TEST(LobbyJson, match_caps_over_4000_bytes_are_not_published) {
    test_log log;
    kest_netplay_match_caps caps{};
    caps.valid = 1;
    caps.input_delay = 6;
    caps.rollback = 1;
    std::string files(180, 'f');
    caps.mod_count = 16;
    for (int i = 0; i < 16; i++) caps.mods[i] = ref(("mod" + std::to_string(i)).c_str(), "1", "", files.c_str());
    char text[8192];
    size_t base = knet_lobby_write_match_caps(text, sizeof text, &caps);
    ASSERT_GT(base, 4001u - 511);   // the rest fits the 511 bytes of mod_set
    ASSERT_LT(base, 4000u);
    auto with_set = [&](size_t len) {
        memset(caps.mod_set, 0, sizeof caps.mod_set);
        memset(caps.mod_set, 's', len);
        return knet_lobby_write_match_caps(text, sizeof text, &caps);
    };
    EXPECT_EQ(with_set(4000 - base), 4000u);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(with_set(4001 - base), 0u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "match caps are 4001 bytes with 16 mod(s); the lobby server discards anything "
                            "over 4096, so nothing was published -- reduce the enabled mod set");
    // A result that does not fit the caller's buffer is nothing too.
    EXPECT_EQ(with_set(10), base + 10);
    EXPECT_EQ(knet_lobby_write_match_caps(text, base + 10, &caps), 0u);
}

namespace {
int engine_write(const kest_netplay_match_caps *caps, char *out, size_t size, void *user) {
    if (*(int *)user) return 1024;
    char esc[132];
    knet_lobby_json_escape(caps->session_ref, esc, sizeof esc);
    return snprintf(out, size, ",\"nes_session\":\"%s\"", esc);
}
void engine_read(const char *object, kest_netplay_match_caps *caps, void *) {
    knet_lobby_json_get_string(object, "nes_session", caps->session_ref, sizeof caps->session_ref);
}
}  // namespace

TEST(LobbyJson, the_engine_hooks_add_and_read_their_keys) {
    test_log log;
    int fail = 0;
    knet_lobby_caps_hooks hooks{engine_write, engine_read, &fail};
    knet_lobby_set_caps_hooks(&hooks);
    kest_netplay_match_caps caps{};
    caps.valid = 1;
    caps.input_delay = 6;
    strcpy(caps.session_ref, "ref\"1");
    char text[4608];
    ASSERT_GT(knet_lobby_write_match_caps(text, sizeof text, &caps), 0u);
    EXPECT_NE(strstr(text, ",\"rollback\":false,\"nes_session\":\"ref\\\"1\",\"mod_plan\":[]"), nullptr) << text;
    kest_netplay_match_caps back{};
    knet_lobby_read_match_caps(strchr(text, '{'), &back);
    EXPECT_STREQ(back.session_ref, "ref\"1");
    fail = 1;
    EXPECT_EQ(knet_lobby_write_match_caps(text, sizeof text, &caps), 0u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "the engine's match caps keys did not fit; nothing was published");
    knet_lobby_set_caps_hooks(nullptr);
}

namespace {
int offer_rows = 0;
int offer(knet_mod_ref *rows, int max, void *) {
    std::string files(180, 'f');
    for (int i = 0; i < offer_rows && i < max; i++) rows[i] = ref(("pkg" + std::to_string(i)).c_str(), "1.0", "P", files.c_str());
    return offer_rows;
}
}  // namespace

TEST(LobbyJson, the_mod_offer_comes_from_its_hook_and_stays_under_2000_bytes) {
    test_log log;
    char text[4096] = "junk";
    EXPECT_EQ(knet_lobby_write_mod_offer(text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    knet_lobby_set_mod_offer_hook(offer, nullptr);
    offer_rows = 0;
    EXPECT_GT(knet_lobby_write_mod_offer(text, sizeof text), 0u);
    EXPECT_STREQ(text, R"(,"mod_offer":{"pkgs":[]})");
    offer_rows = 2;
    ASSERT_GT(knet_lobby_write_mod_offer(text, sizeof text), 0u);
    knet_mod_ref rows[4];
    char obj[4096];
    std::string msg = std::string(1, '{').append(text + 1).append("}");
    ASSERT_EQ(knet_json_get_object(msg.c_str(), "mod_offer", obj, sizeof obj), 1);
    EXPECT_EQ(knet_json_get_mod_refs(obj, "pkgs", rows, 4), 2);
    EXPECT_TRUE(log.lines.empty());
    offer_rows = 10;   // about 2200 bytes
    EXPECT_EQ(knet_lobby_write_mod_offer(text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("over the lobby server's 2048-byte limit; it was not announced"), std::string::npos);
    offer_rows = 99;   // a count past 16 is clamped
    EXPECT_EQ(knet_lobby_write_mod_offer(text, sizeof text), 0u);
    knet_lobby_set_mod_offer_hook(nullptr, nullptr);
}
