// The chat filter over a small list of its own (folding, boundaries, doubled
// letters, separators, "~" entries, limits and broken UTF-8), the switch that
// turns it off, and the chat report builder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chat_fuzz.h"
#include "net/lobby/chat_filter.h"
#include "support/rng.h"

namespace {

// Checks chat masking, letter folding and report building by comparing exact output strings,
// counts and return codes, then runs mutated input through the fuzz entry point. Tests on the
// fixture start from the small list below and hand the built-in list back afterwards; the list is
// shared state, so the fuzz test, which has no fixture, installs and restores it itself. Most
// masking checks go through one helper that copies the text into a writable buffer, since the
// filter edits in place. The folding and report tests depend on no list.
const char test_list[] =
    "darn\n"
    "sod\n"
    "bad word\r\n"
    "~fuk\n"
    "κακός\n"
    "дурак\n"
    "\n"
    "~\n";

// The variable is cleared before the list is loaded, so a value inherited from the shell cannot
// switch masking off for these tests. TearDown also runs after a failed ASSERT, which keeps a
// changed variable or list from reaching the next test.
struct ChatFilter : ::testing::Test {
    void SetUp() override {
        unsetenv("KNET_CHAT_FILTER");
        knet_chat_filter_use_list(test_list);
    }
    void TearDown() override {
        unsetenv("KNET_CHAT_FILTER");
        knet_chat_filter_use_list(nullptr);
    }
};

// Returns the text as the filter leaves it and, if asked, the number of matches. The copy holds at
// most 2047 bytes and ends at the first zero byte, so longer test lines would need a larger
// buffer.
std::string filtered(const std::string &text, int *matches = nullptr) {
    char buffer[2048];
    snprintf(buffer, sizeof buffer, "%s", text.c_str());
    int n = knet_chat_filter_apply(buffer, sizeof buffer);
    if (matches) *matches = n;
    return buffer;
}

}  // namespace

// Expected strings have one star per code point, not per byte: the full-width word is 12 bytes and
// gives 4 stars. Separators inside a match are masked with it, so "d-a.r_n" gives 7. "FUUUK" shows
// that repeated letters still match a three-letter entry, although "s.o.d" shows that separators
// do not.
TEST_F(ChatFilter, masks_listed_words_however_they_are_written) {
    struct {
        const char *text, *expected;
        int matches;
    } cases[] = {
        {"darn it", "**** it", 1},
        {"DARN", "****", 1},
        {"Darn!", "****!", 1},             // "!" folds to "i" but is no letter to the boundary
        {"daaarnnn", "********", 1},       // doubled letters
        {"d4rn", "****", 1},               // look-alike digit
        {"d-a.r_n", "*******", 1},         // separators inside a word longer than 3
        {"s.o.d", "s.o.d", 0},             // ... but not inside a short one
        {"sod off", "*** off", 1},
        {"\xef\xbd\x84\xef\xbd\x81\xef\xbd\x92\xef\xbd\x8e", "****", 1},  // full width: one "*" a code point
        {"d\xc3\xa1rn", "****", 1},        // accented letter
        {"bad word", "********", 1},       // an entry's spaces are ignored, the text's are separators
        {"b a d w o r d.", "*************.", 1},
        {"darn darn", "**** ****", 2},
        {"darning", "darning", 0},         // inside a lower-case word
        {"undarn", "undarn", 0},
        {"UNDARNED", "UN****ED", 1},       // capitals around it are boundaries
        {"2darn", "2****", 1},             // so are digits
        {"unfukable", "un***able", 1},     // "~" entries match inside words
        {"FUUUK", "*****", 1},
        {"\xce\x9a\xce\x91\xce\x9a\xce\x8c\xce\xa3", "*****", 1},      // Greek capitals, accent, sigma
        {"\xce\xba\xce\xb1\xce\xba\xcf\x8c\xcf\x82 x", "***** x", 1},  // final sigma
        {"\xd0\x94\xd0\xa3\xd0\xa0\xd0\x90\xd0\x9a!", "*****!", 1},    // Cyrillic capitals
        {"darn\xe2\x80\x99s", "****\xe2\x80\x99s", 1},  // punctuation above ASCII is a boundary
        {"hello there", "hello there", 0},
    };
    for (const auto &c : cases) {
        int matches = -1;
        EXPECT_EQ(filtered(c.text, &matches), c.expected) << c.text;
        EXPECT_EQ(matches, c.matches) << c.text;
    }
}

TEST_F(ChatFilter, long_lines_and_broken_utf8_are_left_as_sent) {
    std::string limit = "darn " + std::string(1019, 'x');  // 1024 code points
    // Exactly 1024 code points are still filtered; one more leaves the whole line alone, its
    // listed word included.
    EXPECT_EQ(filtered(limit).substr(0, 5), "**** ");
    EXPECT_EQ(filtered(limit + "x"), limit + "x");
    // In order: a lead byte at the end, a lead byte before a plain character, a byte that can
    // start no sequence, a lone continuation byte, and a three-byte sequence one byte short. Each
    // line also holds "darn", so an unchanged result shows that the whole line is passed over, not
    // just the bad bytes.
    for (const char *broken : {"darn \xc3", "darn \xc3(", "darn \xf8\x80\x80\x80", "darn \x80", "darn \xe2\x82"})
        EXPECT_EQ(filtered(broken), broken);
    // Only the first `size` bytes are the text.
    char unterminated[8] = {'o', 'k', ' ', 'd', 'a', 'r', 'n', 'X'};
    // The 7 bytes "ok darn" leave no room for a terminator, so the result is cut to 6 characters
    // and the zero takes the seventh byte. That is why only three stars remain.
    EXPECT_EQ(knet_chat_filter_apply(unterminated, 7), 1);
    EXPECT_STREQ(unterminated, "ok ***");
}

TEST_F(ChatFilter, copy_cuts_to_its_buffer_and_the_check_reports_any_mask) {
    char out[8];
    EXPECT_EQ(knet_chat_filter_copy(nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // Eight bytes hold seven characters and the zero, so "a darn thing" ends after the space that
    // follows the masked word.
    EXPECT_EQ(knet_chat_filter_copy("a darn thing", out, sizeof out), 1);
    EXPECT_STREQ(out, "a **** ");
    EXPECT_EQ(knet_chat_filter_copy("a darning", out, sizeof out), 0);
    EXPECT_STREQ(out, "a darni");  // cut, and the cut left no listed word
    EXPECT_EQ(knet_chat_filter_masks(nullptr), 0);
    EXPECT_EQ(knet_chat_filter_masks(""), 0);
    EXPECT_EQ(knet_chat_filter_masks("oh darn"), 1);
    EXPECT_EQ(knet_chat_filter_masks("darned"), 0);
}

TEST_F(ChatFilter, the_switch_turns_it_off_only_for_its_off_words) {
    for (const char *off : {"0", "no", "No", "false", "F", "n"}) EXPECT_TRUE(knet_chat_filter_switch_off(off)) << off;
    // Neither an empty value nor "off" turns the filter off.
    for (const char *on : {"", "1", "yes", "on", "off", "true"}) EXPECT_FALSE(knet_chat_filter_switch_off(on)) << on;
    setenv("KNET_CHAT_FILTER", "no", 1);
    knet_chat_filter_use_list(test_list);
    EXPECT_EQ(filtered("darn"), "darn");
    // The last argument lets setenv overwrite; with 0 the earlier "no" would stay in place. The
    // list is loaded again after each change so that the new value is in force for the check.
    setenv("KNET_CHAT_FILTER", "yes", 1);
    knet_chat_filter_use_list(test_list);
    EXPECT_EQ(filtered("darn"), "****");
}

TEST_F(ChatFilter, the_built_in_list_loads_and_masks) {
    knet_chat_filter_use_list(nullptr);
    EXPECT_EQ(knet_chat_filter_masks("oh SHIT"), 1);
    EXPECT_EQ(knet_chat_filter_masks("bullsh1t"), 1);
    EXPECT_EQ(knet_chat_filter_masks("good game, well played"), 0);
    EXPECT_EQ(knet_chat_filter_masks("pass the class"), 0);
}

// Every entry of the built-in list, written as it stands, is masked whole:
// none is lost to the loader or spelled so that it can never match. The list
// keeps its extent (its entries, those that match inside words, those in
// other scripts than ASCII).
TEST_F(ChatFilter, every_built_in_entry_masks_itself_and_ordinary_words_stay) {
    knet_chat_filter_use_list(nullptr);
    std::vector<std::string> entries;
    int inside = 0, non_ascii = 0;
    // Walks the list one line at a time until its closing zero. The ASSERT on the line feed must
    // come before the string is built, because a null end would make an invalid range.
    for (const char *p = knet_chat_word_list; *p;) {
        const char *end = strchr(p, '\n');
        ASSERT_NE(end, nullptr) << "the last entry ends with a line feed";
        std::string e(p, end);
        p = end + 1;
        ASSERT_FALSE(e.empty());
        // The "~" is a marker and not part of the word, so it is counted and removed before the
        // entry is used as chat text.
        if (e[0] == '~') {
            inside++;
            e.erase(0, 1);
        }
        bool wide = false;
        // The bytes are read as unsigned because a signed char would make those from 0x80 up
        // negative, and the comparison would miss them.
        for (unsigned char c : e) wide = wide || c >= 0x80;
        non_ascii += wide;
        entries.push_back(e);
    }
    EXPECT_GE(entries.size(), 450u);
    EXPECT_LE(entries.size(), 1024u);
    EXPECT_GE(inside, 60);
    EXPECT_GE(non_ascii, 100);
    for (const std::string &e : entries) {
        std::string out = filtered(e);
        // Spaces may stand beside the stars, so an entry of several words passes whether it is
        // masked in one run or word by word.
        EXPECT_EQ(out.find_first_not_of("* "), std::string::npos) << e << " -> " << out;
        // The same entry inside a sentence must mask just as it does alone and leave the text and
        // punctuation around it untouched.
        EXPECT_EQ(filtered("well, " + e + "."), "well, " + filtered(e) + ".") << e;
    }
    // Words that hold a listed one but are not it.
    for (const char *ok : {"assassin", "class act", "grape juice", "therapist", "cocktail", "computador",
                           "salopette", "Scunthorpe", "a bite to eat", "see you later", "kanker", "hello there",
                           "\xce\xb3\xce\xac\xce\xbc\xce\xbf\xcf\x82"})  // "wedding" in Greek
        EXPECT_EQ(filtered(ok), ok);
}

// A fold yields a single code point, so the joined letters 0xC6 and 0x133 become one letter each.
// Folds also chain: 0xFF14 is a full-width 4, which ends as "a" just as the plain digit does.
// 0xFF5F, just past the full-width range, and the signs 0xD7 and 0xF7 among the accented letters
// stay as they are.
TEST(ChatFilterFold, folds_look_alikes_and_scripts_to_one_form) {
    struct {
        uint32_t cp, folded;
    } cases[] = {
        {'A', 'a'},     {'!', 'i'},     {'1', 'i'},     {'$', 's'},     {'5', 's'},     {'+', 't'},
        {'7', 't'},     {'0', 'o'},     {'3', 'e'},     {'4', 'a'},     {'@', 'a'},     {'|', 'l'},
        {'2', '2'},     {'#', '#'},     {0xFF21, 'a'},  {0xFF14, 'a'},  {0xFF5E, '~'},  {0xFF5F, 0xFF5F},
        {0xC5, 'a'},    {0xC6, 'a'},    {0xD0, 'd'},    {0xD7, 0xD7},   {0xDE, 't'},    {0xDF, 's'},
        {0xF7, 0xF7},   {0xFF, 'y'},    {0x100, 'a'},   {0x111, 'd'},   {0x127, 'h'},   {0x131, 'i'},
        {0x133, 'j'},   {0x138, 'k'},   {0x141, 'l'},   {0x149, 'n'},   {0x153, 'o'},   {0x161, 's'},
        {0x167, 't'},   {0x178, 'y'},   {0x17E, 'z'},   {0x17F, 's'},   {0x391, 0x3B1}, {0x3A3, 0x3C3},
        {0x3C2, 0x3C3}, {0x38F, 0x3C9}, {0x3CD, 0x3C5}, {0x410, 0x430}, {0x42F, 0x44F}, {0x401, 0x435},
        {0x451, 0x435}, {0x404, 0x454}, {0x406, 0x456}, {0x407, 0x457}, {0x490, 0x491}, {0x20AC, 'e'},
        {0x430, 0x430}, {0x4E00, 0x4E00},
    };
    for (const auto &c : cases) EXPECT_EQ(knet_chat_fold(c.cp), c.folded) << std::hex << c.cp;
}

TEST(ChatReport, carries_the_context_and_the_first_sixteen_ids) {
    knet_chat_report_context context{"Voltan Rising", "1.2", "linux", "ws://127.0.0.1:9/", "L7", "lobby"};
    std::vector<std::string> ids;
    for (int i = 0; i < 20; i++) {
        char id[8] = "";
        // Ids 1, 6, 11 and 16 stay empty and 3 becomes null below, which leaves 15 of the 20. They
        // must appear in order, and m17 to m19 show that positions past the sixteenth are still
        // read.
        if (i % 5 != 1) snprintf(id, sizeof id, "m%d", i);
        ids.push_back(id);
    }
    // Pointers are taken only once the vector is full, since growing it could move the strings and
    // leave earlier pointers dangling.
    std::vector<const char *> pointers;
    for (const std::string &id : ids) pointers.push_back(id.c_str());
    pointers[3] = nullptr;
    char out[2048];
    // The empty reason comes out as "other", and the note's quote, line feed and control byte each
    // need a JSON escape.
    int n = knet_chat_report_build(out, sizeof out, pointers.data(), 20, "", "said \"x\"\n\x01", &context);
    ASSERT_GT(n, 0);
    EXPECT_EQ((size_t)n, strlen(out));
    EXPECT_STREQ(out,
                 "{\"op\":\"chat_report\",\"v\":1,\"reason\":\"other\",\"note\":\"said \\\"x\\\"\\n\\u0001\","
                 "\"game\":\"Voltan Rising\",\"game_version\":\"1.2\",\"platform\":\"linux\","
                 "\"server\":\"ws://127.0.0.1:9/\",\"lobby\":\"L7\",\"scope\":\"lobby\",\"mids\":[\"m0\",\"m2\","
                 "\"m4\",\"m5\",\"m7\",\"m8\",\"m9\",\"m10\",\"m12\",\"m13\",\"m14\",\"m15\",\"m17\",\"m18\",\"m19\"]}");
}

TEST(ChatReport, sends_nothing_without_ids_or_room) {
    knet_chat_report_context context{"g", "v", "p", "s", "l", "server"};
    const char *empty[] = {"", nullptr, ""};
    const char *one[] = {"m1"};
    // The buffer starts with text so that the check for an empty string proves a refused report
    // clears it.
    char out[2048] = "junk";
    EXPECT_EQ(knet_chat_report_build(out, sizeof out, empty, 3, "spam", "", &context), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(knet_chat_report_build(out, sizeof out, one, 0, "spam", "", &context), 0);
    EXPECT_EQ(knet_chat_report_build(out, sizeof out, nullptr, 1, "spam", "", &context), 0);
    // The note is cut to 500 bytes; a report that then does not fit is not built.
    std::string note(700, 'n');
    int n = knet_chat_report_build(out, sizeof out, one, 1, "spam", note.c_str(), &context);
    ASSERT_GT(n, 0);
    // The closing quote and comma in the search text pin the note at exactly 500 bytes.
    EXPECT_NE(strstr(out, ("\"note\":\"" + std::string(500, 'n') + "\",").c_str()), nullptr);
    // The cut note alone is longer than this 300-byte limit. The earlier call left a full report
    // in the buffer, so the empty result shows it was cleared and not left half written.
    EXPECT_EQ(knet_chat_report_build(out, 300, one, 1, "spam", note.c_str(), &context), 0);
    EXPECT_STREQ(out, "");
    std::string long_id(95, 'i');  // escaped into 96 bytes with its zero: fits
    const char *ids[] = {long_id.c_str()};
    EXPECT_GT(knet_chat_report_build(out, sizeof out, ids, 1, "spam", "", &context), 0);
    // The quote escapes to two bytes, so the id needs 95 + 2 + 1 = 98 bytes and no longer fits in
    // 96. It is the only id, so nothing is built.
    long_id += "\"";
    // The pointer is taken again because appending may have moved the string's storage.
    ids[0] = long_id.c_str();
    EXPECT_EQ(knet_chat_report_build(out, sizeof out, ids, 1, "spam", "", &context), 0);
}

TEST(ChatFuzz, mutated_lines_reports_and_account_replies_stay_clean) {
    knet_chat_filter_use_list(test_list);
    const char *seeds[] = {"darn it", "UNDARNED d-a-r-n", "\xce\x9a\xce\x91\xce\x9a\xce\x8c\xce\xa3 ok",
                           "\xef\xbd\x84\xef\xbd\x81\xef\xbd\x92\xef\xbd\x8e", "unfukable \xd0\x94\xd0\xa3",
                           "note \"q\"|spam|m1|m2||m3",
                           "{\"session\":\"tok\\\"en\",\"handle\" : \"a\\nb\",\"nonce\":12,\"url\":\"http://x\"}"};
    const char *tokens[] = {"darn", "~", "*", "-", "\xc3", "\xe2\x80\x99", "\xf0\x9f\x98\x80", "\\", "\"", "|", "\x80"};
    // The fixed seed repeats the same inputs on each run, so the iteration number in a failure is
    // enough to find its input again.
    test_rng rng{0xC4A7F117ull};
    int broken = 0;
    for (int i = 0; i < 40000; i++) {
        const char *seed = seeds[rng.next() % (sizeof seeds / sizeof *seeds)];
        std::vector<uint8_t> body(seed, seed + strlen(seed));
        test_mutate(body, rng, tokens, sizeof tokens / sizeof *tokens, true);
        // About one input in fifty is set to between 1000 and 1099 bytes, which falls on both
        // sides of the filter's 1024 code point limit.
        if (rng.next() % 50 == 0) body.resize(1000 + rng.next() % 100, 'a');
        // The first byte picks the fuzz target, and taking it from the loop counter gives the
        // targets equal turns.
        std::vector<uint8_t> input(1, (uint8_t)(i % CHAT_FUZZ_TARGETS));
        input.insert(input.end(), body.begin(), body.end());
        // The count rises only when a check fails. The first five failures are reported one by
        // one, and the rest show only in the total below.
        if (!chat_fuzz_one(input.data(), input.size()) && ++broken <= 5)
            ADD_FAILURE() << "invariant broken at iteration " << i;
    }
    EXPECT_EQ(broken, 0);
    knet_chat_filter_use_list(nullptr);
}
