// Outside text escaped for showing: controls, format characters and broken
// UTF-8 turned visible, while emoji sequences and other scripts stay whole,
// and the cut at the buffer's end never splits a character or an escape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/core/kui_text.h"

namespace {

std::string escaped(const std::string &in, size_t size = 256) {
    std::string out(size, '\xAA');
    kui_escape_text(out.data(), size, in.data(), in.size());
    return std::string(out.c_str());
}

TEST(KuiEscapeText, TurnsHiddenCharactersVisibleAndKeepsTheRest) {
    struct row {
        const char *name;
        std::string in;
        const char *out;
    } rows[] = {
        {"plain ascii", "Room 1", "Room 1"},
        {"printf directives stay text", "%s%n%x", "%s%n%x"},
        {"newline tab return", "a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"escape and bell", "\x1b[2J\x07", "\\x1b[2J\\x07"},
        {"nul inside the length", std::string("a\0b", 3), "a\\x00b"},
        {"delete", "x\x7fy", "x\\x7fy"},
        {"backslash is doubled so escapes cannot be faked", "a\\nb", "a\\\\nb"},
        {"right-to-left override", "evil\xE2\x80\xAEgpj.exe", "evil\\u{202E}gpj.exe"},
        {"isolates and pop", "\xE2\x81\xA6x\xE2\x81\xA9", "\\u{2066}x\\u{2069}"},
        {"zero width space", "a\xE2\x80\x8B" "b", "a\\u{200B}b"},
        {"lone zero width joiner", "a\xE2\x80\x8D" "b", "a\\u{200D}b"},
        {"byte order mark", "\xEF\xBB\xBFname", "\\u{FEFF}name"},
        {"soft hyphen", "a\xC2\xAD" "b", "a\\u{00AD}b"},
        {"C1 control", "a\xC2\x85" "b", "a\\u{0085}b"},
        {"line separator", "a\xE2\x80\xA8" "b", "a\\u{2028}b"},
        {"tag character alone", "a\xF3\xA0\x80\x81", "a\\u{E0001}"},
        {"private-use glyph plane", "\xF3\xB0\x80\x80", "\\u{F0000}"},
        {"accents and CJK stay", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
        {"arabic letters stay", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
        {"emoji stays", "GG \xF0\x9F\x98\x80", "GG \xF0\x9F\x98\x80"},
        {"joined emoji keep their joiner",
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
        {"tagged flag keeps its tags",
         "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3\xF3\xA0\x81\xB4\xF3\xA0\x81"
         "\xBF",
         "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3\xF3\xA0\x81\xB4\xF3\xA0\x81"
         "\xBF"},
        {"keycap stays", "1\xEF\xB8\x8F\xE2\x83\xA3", "1\xEF\xB8\x8F\xE2\x83\xA3"},
        {"stray continuation", "a\x80z", "a\xEF\xBF\xBDz"},
        {"cut sequence at the end", "a\xE6\x97", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong emoji is no emoji", "\xF0\x82\x9D\xA4\xEF\xB8\x8F", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xB8\x8F"},
        {"empty", "", ""},
    };
    for (const row &r : rows) EXPECT_EQ(escaped(r.in), r.out) << r.name;
}

TEST(KuiEscapeText, CutsOnlyBetweenWholeCharactersAndEscapes) {
    struct row {
        const char *name;
        std::string in;
        size_t size;
        const char *out;
        bool whole;
    } rows[] = {
        {"fits exactly", "abc", 4, "abc", true},
        {"one short", "abcd", 4, "abc", false},
        {"escape not split", "ab\x1b", 6, "ab", false},
        {"escape just fits", "ab\x1b", 7, "ab\\x1b", true},
        {"format escape not split", "a\xE2\x80\xAE", 9, "a", false},
        {"character not split", "a\xE6\x97\xA5", 4, "a", false},
        {"joined emoji not split", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 10, "", false},
        {"one byte buffer", "abc", 1, "", false},
    };
    for (const row &r : rows) {
        std::string out(r.size, '\xAA');
        const bool whole = kui_escape_text(out.data(), r.size, r.in.data(), r.in.size());
        EXPECT_EQ(std::string(out.c_str()), r.out) << r.name;
        EXPECT_EQ(whole, r.whole) << r.name;
    }
    EXPECT_FALSE(kui_escape_text(nullptr, 8, "abc"));
    char one[8];
    EXPECT_TRUE(kui_escape_text(one, nullptr));
    EXPECT_STREQ(one, "");
    char arr[4];
    EXPECT_FALSE(kui_escape_text(arr, "a\tb"));
    EXPECT_STREQ(arr, "a\\t");
}

}  // namespace
