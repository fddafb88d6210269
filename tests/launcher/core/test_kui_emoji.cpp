// Colour emoji text: UTF-8 edge cases, the code-point classes, the length
// of every kind of emoji sequence and of ZWJ chains, the glyph registry and
// its limits, substitution and restoration, the input callback in a real
// text field, the flag sheet and its scaling, and the FreeType back end
// over the installed Noto Color Emoji (skipped when it is not installed).
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_theme.h"
#include "support/scratch.h"

namespace {

// ---- UTF-8 -------------------------------------------------------------------

TEST(KuiUtf8, DecodesEveryLengthAndRefusesBrokenSequences) {
    // used is the number of bytes consumed, and cp is the value written to the output.
    struct row {
        const char *name;
        std::string bytes;
        int used;
        uint32_t cp;
    } rows[] = {
        {"empty", "", 0, 0},
        {"ascii", "A", 1, 'A'},
        {"two bytes", "\xC3\xA9", 2, 0xE9},
        {"three bytes", "\xE3\x81\x82", 3, 0x3042},
        {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
        {"three cut to two", "\xE3\x81", 1, 0xFFFD},
        {"four cut at the buffer end", "\xF0\x9F\x98", 1, 0xFFFD},
        {"lone continuation", "\x80", 1, 0xFFFD},
        {"lead then ASCII",
         "\xC3"
         "A",
         1, 0xFFFD},
        {"four with a bad third byte", "\xF0\x9F\x41\x80", 1, 0xFFFD},
        {"no such lead byte", "\xFF", 1, 0xFFFD},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", 1, 0xFFFD},
        {"overlong NUL is taken", "\xC0\x80", 2, 0},
    };
    // Broken input consumes one byte and yields U+FFFD, so a caller moves on by one and meets the
    // next valid character intact: after a stray lead byte, the "A" is still decoded.
    for (const row &r : rows) {
        // A value no row expects, so the check also proves that the decoder writes its output for
        // empty input, where it sets 0.
        uint32_t cp = 12345;
        EXPECT_EQ(kui_utf8_decode(r.bytes.data(), r.bytes.size(), &cp), r.used) << r.name;
        EXPECT_EQ(cp, r.cp) << r.name;
    }
    // A four-byte character that ends exactly at the end of the buffer.
    const char text[] = "ab\xF0\x9F\x98\x80";
    uint32_t cp = 0;
    EXPECT_EQ(kui_utf8_decode(text + 2, 4, &cp), 4);
    EXPECT_EQ(cp, 0x1F600u);
    EXPECT_EQ(kui_utf8_decode(text + 2, 3, &cp), 1);  // the same, one byte short
    EXPECT_EQ(cp, 0xFFFDu);
    // A null pointer counts as empty text whatever length comes with it.
    EXPECT_EQ(kui_utf8_decode(nullptr, 4, &cp), 0);
}

TEST(KuiUtf8, EncodesAndRoundTrips) {
    // The rows sit on both sides of the points where the encoding grows: U+07FF takes two bytes
    // and U+0800 three, U+FFFF three and U+10000 four.
    struct row {
        uint32_t cp;
        const char *bytes;
    } rows[] = {{0x41, "A"},
                {0xE9, "\xC3\xA9"},
                {0x7FF, "\xDF\xBF"},
                {0x800, "\xE0\xA0\x80"},
                {0x20AC, "\xE2\x82\xAC"},
                {0xFFFF, "\xEF\xBF\xBF"},
                {0x10000, "\xF0\x90\x80\x80"},
                {0xF0000, "\xF3\xB0\x80\x80"},
                {0x10FFFF, "\xF4\x8F\xBF\xBF"},
                {0x110000, "\xEF\xBF\xBD"}};  // past the last code point: U+FFFD
    for (const row &r : rows) {
        // The encoder adds no terminator, so the four bytes are enough for the longest character
        // and the returned count has to be carried along.
        char out[4];
        const int n = kui_utf8_encode(r.cp, out);
        EXPECT_EQ(std::string(out, (size_t)n), r.bytes) << std::hex << r.cp;
        uint32_t back = 0;
        EXPECT_EQ(kui_utf8_decode(out, (size_t)n, &back), n);
        // The out-of-range row decodes to U+FFFD and not to its own value, so only real code
        // points are compared after the round trip.
        if (r.cp <= 0x10FFFF) {
            EXPECT_EQ(back, r.cp);
        }
    }
}

TEST(KuiEmojiClasses, RangeEdges) {
    // Many rows pair the last code point inside a range with the first outside it, such as U+1F64F
    // and U+1F650, so that a bound that is off by one shows up.
    struct row {
        uint32_t cp;
        bool presentation, text_default;
    } rows[] = {
        {0x2319, false, false}, {0x231A, true, false},  {0x231B, true, false},
        {0x231C, false, false}, {0x23F0, true, false},  {0x23F1, false, true},
        {0x2764, false, true},  {0x00A9, false, true},  {0x00AA, false, false},
        {0x1F300, true, false}, {0x1F64F, true, false}, {0x1F650, false, false},
        {0x1F3FB, true, false}, {0x1FAFF, true, false}, {0x1FB00, false, false},
        {0x1F237, false, true}, {0x1F238, true, false}, {0x3030, false, true},
        {0x26A1, true, true},   {0x26A0, false, true},  {'A', false, false},
    };
    // The two sets overlap at U+26A1 as given; the sequence rules test
    // emoji presentation first.
    for (const row &r : rows) {
        EXPECT_EQ(kui_is_emoji_presentation(r.cp), r.presentation) << std::hex << r.cp;
        EXPECT_EQ(kui_is_text_default_emoji(r.cp), r.text_default) << std::hex << r.cp;
    }
}

// ---- Sequences ----------------------------------------------------------------

#define GRIN "\xF0\x9F\x98\x80"   // U+1F600
// Each macro is a literal of its own that the compiler joins to its neighbours. This also ends the
// hex escape: "\x8F" followed by a separate "a" is two bytes, while "\x8Fa" would be read as one
// oversized escape.
#define THUMB "\xF0\x9F\x91\x8D"  // U+1F44D
#define TONE3 "\xF0\x9F\x8F\xBD"  // U+1F3FD
#define VS16 "\xEF\xB8\x8F"       // U+FE0F
#define KEYCAP "\xE2\x83\xA3"     // U+20E3
#define ZWJ "\xE2\x80\x8D"        // U+200D
#define MAN "\xF0\x9F\x91\xA8"    // U+1F468
#define WOMAN "\xF0\x9F\x91\xA9"  // U+1F469
#define GIRL "\xF0\x9F\x91\xA7"   // U+1F467
#define HEART "\xE2\x9D\xA4"      // U+2764, text by default
#define POINT_UP "\xE2\x98\x9D"   // U+261D, text by default
#define RI_J "\xF0\x9F\x87\xAF"   // regional indicator J
#define RI_P "\xF0\x9F\x87\xB5"   // regional indicator P
#define RI_Z "\xF0\x9F\x87\xBF"
#define BLACK_FLAG "\xF0\x9F\x8F\xB4"  // U+1F3F4
// A tag character is U+E0000 plus an ASCII code: g is 0x67, so this is U+E0067. The cancel tag,
// U+E007F, closes the run.
#define TAG_G "\xF3\xA0\x81\xA7"
#define TAG_B "\xF3\xA0\x81\xA2"
#define TAG_E "\xF3\xA0\x81\xA5"
#define TAG_N "\xF3\xA0\x81\xAE"
#define CANCEL_TAG "\xF3\xA0\x81\xBF"
// The black flag, the tags g b e n g and the cancel tag are seven code points of four bytes each,
// hence the length of 28 expected below.
#define ENGLAND BLACK_FLAG TAG_G TAG_B TAG_E TAG_N TAG_G CANCEL_TAG

TEST(KuiEmojiSequence, LengthOfEveryKind) {
    // Lengths are in bytes, and 0 means that no emoji starts at the first byte. For example,
    // thumbs up (4), VS16 (3) and a skin tone (4) make 11.
    struct row {
        const char *name;
        std::string text;
        size_t length;
    } rows[] = {
        {"keycap with VS16", "1" VS16 KEYCAP, 7},
        {"keycap without VS16", "1" KEYCAP, 4},
        {"hash keycap", "#" VS16 KEYCAP "x", 7},
        {"star keycap", "*" KEYCAP, 4},
        {"digit alone", "1", 0},
        {"keycap without U+20E3", "1" VS16, 0},
        {"keycap without U+20E3, text after", "1" VS16 "a", 0},
        {"flag", RI_J RI_P, 8},
        {"flag then more", RI_J RI_P RI_Z, 8},
        {"single regional indicator", RI_J "a", 4},
        {"text-default alone", HEART, 0},
        {"text-default with VS16", HEART VS16, 6},
        {"text-default, VS16 and skin tone", POINT_UP VS16 TONE3, 10},
        {"text-default with a tone but no VS16", POINT_UP TONE3, 0},
        {"presentation", GRIN "a", 4},
        {"presentation with VS16", THUMB VS16, 7},
        {"presentation with skin tone", THUMB TONE3, 8},
        {"presentation, VS16, skin tone", THUMB VS16 TONE3, 11},
        {"lone skin tone", TONE3, 4},
        {"skin tone takes no second tone", TONE3 TONE3, 4},
        {"tag flag", ENGLAND, 28},
        {"tag run without the cancel tag", BLACK_FLAG TAG_G TAG_B TAG_E "x", 4},
        {"tag run cut by the end", BLACK_FLAG TAG_G TAG_B, 4},
        {"cancel tag alone is no run", BLACK_FLAG CANCEL_TAG, 4},
        {"plain letter", "a", 0},
        {"accented letter", "\xC3\xA9", 0},
        {"broken byte", "\xFF", 0},
    };
    // Where an optional part is incomplete, the length falls back to what stands without it: a
    // black flag whose tag run lacks the cancel tag counts as the 4 bytes of the flag alone. A
    // digit without U+20E3 has no such fallback and gives 0.
    for (const row &r : rows)
        EXPECT_EQ(kui_emoji_sequence_length(r.text.data(), r.text.size()), r.length) << r.name;
    EXPECT_EQ(kui_emoji_sequence_length(nullptr, 4), 0u);
    // A sequence never reaches past the length it is given.
    const std::string cut = THUMB TONE3;
    // Six bytes hold the thumb and only half of the tone, so the tone is left out and the length
    // is 4.
    EXPECT_EQ(kui_emoji_sequence_length(cut.data(), 6), 4u);
}

TEST(KuiEmojiSequence, NextEmojiJoinsZwjChains) {
    // The offset counts from the start of the text even when the search starts later. The family
    // is 4 + 3 + 4 + 3 + 4 = 18 bytes, because each joiner adds three and belongs to the chain
    // only when an emoji follows it.
    struct row {
        const char *name;
        std::string text;
        size_t start;
        bool found;
        size_t offset, length;
    } rows[] = {
        {"family of three", "hi " MAN ZWJ WOMAN ZWJ GIRL " there", 0, true, 3, 18},
        {"trailing joiner left out", MAN ZWJ, 0, true, 0, 4},
        {"joiner before a letter left out", MAN ZWJ "a", 0, true, 0, 4},
        {"chain of toned people", MAN TONE3 ZWJ WOMAN, 0, true, 0, 15},
        {"none", "plain text \xC3\xA9", 0, false, 0, 0},
        {"after a broken byte", "\xFF" GRIN, 0, true, 1, 4},
        {"from a later start", GRIN "ab" THUMB, 4, true, 6, 4},
        {"keycap inside text", "press 1" KEYCAP "!", 0, true, 6, 4},
        {"a digit alone is no emoji", "route 66", 0, false, 0, 0},
    };
    for (const row &r : rows) {
        // Both outputs start at 99, a value no row expects, so a successful search that leaves
        // either one unwritten fails.
        size_t offset = 99, length = 99;
        EXPECT_EQ(kui_find_next_emoji(r.text.data(), r.text.size(), r.start, &offset, &length),
                  r.found)
            << r.name;
        // Without a match the two outputs carry no promise, so they are not compared.
        if (!r.found) continue;
        EXPECT_EQ(offset, r.offset) << r.name;
        EXPECT_EQ(length, r.length) << r.name;
    }
}

// ---- Registry with a back end of the test's own ----------------------------------

// Draws any sequence as a square of its pixel size (or `fixed` when set),
// refuses the ones that start with "x", and counts its calls.
struct fake_backend {
    // The back end is called through a plain function pointer with a null context, so the counter
    // and the fixed size are static and the fixture has to reset them before each test.
    static inline int calls = 0;
    static inline int fixed = 0;
    static bool rasterize(void *, const char *seq, size_t len, int size, kui_emoji_bitmap *out) {
        // Counted before the refusal, so that a test can tell whether a refused sequence is tried
        // again.
        calls++;
        if (len > 0 && seq[0] == 'x') return false;
        const int side = fixed ? fixed : size;
        // The allocation itself can refuse a side that is too large. The limit test uses this with
        // 1500.
        if (!kui_emoji_bitmap_alloc(out, side, side)) return false;
        // The colour bytes record the sequence length, its first byte and the requested size, and
        // the alpha is opaque.
        for (int i = 0; i < side * side; i++) {
            out->pixels[i * 4 + 0] = (uint8_t)len;
            out->pixels[i * 4 + 1] = (uint8_t)seq[0];
            out->pixels[i * 4 + 2] = (uint8_t)size;
            out->pixels[i * 4 + 3] = 255;
        }
        return true;
    }
};
const kui_emoji_backend fake = {"fake", nullptr, fake_backend::rasterize};

// Each test starts from an empty registry. The reset comes before the fake back end is installed,
// and the dirty flag is cleared so that a test can see a lookup raise it.
struct KuiEmojiRegistry : ::testing::Test {
    void SetUp() override {
        kui_emoji_reset_for_tests();
        kui_emoji_set_backend(&fake);
        fake_backend::calls = 0;
        fake_backend::fixed = 0;
        kui_fonts_dirty = false;
    }
    void TearDown() override { kui_emoji_reset_for_tests(); }
    // Takes the place of the launcher's font build. It gives the registry its pixel size, and
    // until it has run a lookup answers 0 and records nothing.
    static void fonts_built(float size = 18) { kui_rebuild_emoji_glyphs(nullptr, nullptr, size); }
};

TEST_F(KuiEmojiRegistry, NothingBeforeTheFirstFontBuildThenStableCodePoints) {
    EXPECT_EQ(kui_emoji_glyph_for_sequence(GRIN, 4), 0u);
    EXPECT_EQ(kui_emoji_glyph_count(), 0);
    fonts_built();
    EXPECT_STREQ(kui_emoji_backend_name(), "fake");
    fake_backend::calls = 0;
    EXPECT_EQ(kui_emoji_glyph_for_sequence(GRIN, 4), KUI_GLYPH_BASE);
    // A new glyph is not in the built fonts yet, so registering it asks for another build through
    // this flag.
    EXPECT_TRUE(kui_fonts_dirty);
    EXPECT_EQ(kui_emoji_glyph_for_sequence(THUMB, 4), KUI_GLYPH_BASE + 1);
    EXPECT_EQ(kui_emoji_glyph_for_sequence(GRIN, 4), KUI_GLYPH_BASE);
    EXPECT_EQ(fake_backend::calls, 2);  // once per sequence, not per query
    // Two bitmaps of 18 x 18 pixels with 4 bytes each come to 2592 bytes.
    EXPECT_EQ(kui_emoji_glyph_bytes(), 2u * 18 * 18 * 4);
    // A refused sequence keeps its entry and is not tried again.
    kui_fonts_dirty = false;
    // The refused sequence takes the third entry, so the second query answers 0 from it without a
    // call. As nothing was drawn, the fonts are not marked dirty.
    EXPECT_EQ(kui_emoji_glyph_for_sequence("xx", 2), 0u);
    EXPECT_EQ(kui_emoji_glyph_for_sequence("xx", 2), 0u);
    EXPECT_EQ(fake_backend::calls, 3);
    EXPECT_FALSE(kui_fonts_dirty);
    EXPECT_EQ(kui_emoji_glyph_count(), 3);
    // A rebuild at another size draws every entry again at that size.
    fake_backend::calls = 0;
    fonts_built(36);
    EXPECT_EQ(kui_emoji_glyph_size(), 36);
    // All three entries are tried again, including the refused one, but only two give bitmaps, so
    // the total is 2 x 36 x 36 x 4 = 10368 bytes.
    EXPECT_EQ(fake_backend::calls, 3);
    EXPECT_EQ(kui_emoji_glyph_bytes(), 2u * 36 * 36 * 4);
    EXPECT_EQ(kui_emoji_glyph_for_sequence(GRIN, 4), KUI_GLYPH_BASE);
    // The same size again draws nothing.
    fonts_built(36.2f);
    EXPECT_EQ(fake_backend::calls, 3);
}

TEST_F(KuiEmojiRegistry, The1025thSequenceStaysText) {
    // At 4 pixels a bitmap takes 64 bytes, so a full registry stays far below the byte limit and
    // only the number of entries can stop it.
    fonts_built(4);
    char seq[16];
    for (int i = 0; i < KUI_GLYPH_LIMIT; i++) {
        snprintf(seq, sizeof seq, "s%d", i);
        // Entries are numbered in the order they are registered, without gaps.
        ASSERT_EQ(kui_emoji_glyph_for_sequence(seq, strlen(seq)), KUI_GLYPH_BASE + (uint32_t)i)
            << i;
    }
    EXPECT_EQ(kui_emoji_glyph_for_sequence("one more", 8), 0u);
    EXPECT_EQ(kui_emoji_glyph_count(), KUI_GLYPH_LIMIT);
    // Known ones still answer.
    EXPECT_EQ(kui_emoji_glyph_for_sequence("s7", 2), KUI_GLYPH_BASE + 7);
    // In text the 1025th stays as its bytes, and restoring gives the text.
    fonts_built(18);
    char out[64], back[64];
    kui_substitute_emoji("a" GRIN "b", out, sizeof out);
    EXPECT_STREQ(out, "a" GRIN "b");
    kui_restore_emoji(out, back, sizeof back);
    EXPECT_STREQ(back, "a" GRIN "b");
}

TEST_F(KuiEmojiRegistry, EightMegabytesOfBitmapsIsTheLimit) {
    fonts_built();
    // 1024 x 1024 x 4 bytes is 4 MiB, so two bitmaps land exactly on the limit. That is still
    // accepted, and the third is turned away.
    fake_backend::fixed = 1024;  // 4 MiB a bitmap
    EXPECT_EQ(kui_emoji_glyph_for_sequence("a", 1), KUI_GLYPH_BASE);
    EXPECT_EQ(kui_emoji_glyph_for_sequence("b", 1), KUI_GLYPH_BASE + 1);
    EXPECT_EQ(kui_emoji_glyph_bytes(), KUI_GLYPH_BYTES_LIMIT);
    EXPECT_EQ(kui_emoji_glyph_for_sequence("c", 1), 0u);
    // Unlike a sequence the back end refuses, one turned away by the limit leaves no entry behind.
    EXPECT_EQ(kui_emoji_glyph_count(), 2);
    // A rebuild stops drawing once the total reaches the limit.
    fake_backend::fixed = 0;
    // Each rebuild in this test asks for a new size, because a rebuild at the current size draws
    // nothing.
    fonts_built(20);
    EXPECT_EQ(kui_emoji_glyph_bytes(), 2u * 20 * 20 * 4);
    fake_backend::fixed = 1024;
    fonts_built(22);
    EXPECT_EQ(kui_emoji_glyph_bytes(), KUI_GLYPH_BYTES_LIMIT);
    fake_backend::fixed = 1500;  // over the largest bitmap: refused
    fonts_built(24);
    EXPECT_EQ(kui_emoji_glyph_bytes(), 0u);
    // The entry for "a" is still registered, but with no bitmap its lookup answers 0 and the text
    // keeps its own bytes.
    EXPECT_EQ(kui_emoji_glyph_for_sequence("a", 1), 0u);
}

TEST_F(KuiEmojiRegistry, SubstitutionAndRestorationRoundTrip) {
    fonts_built();
    const char *texts[] = {
        "",
        "plain text",
        "Hi " GRIN " and " THUMB TONE3 "!",
        "family " MAN ZWJ WOMAN ZWJ GIRL ", keycap 1" VS16 KEYCAP ", flags " RI_J RI_P RI_Z RI_Z,
        HEART " alone, " HEART VS16 " with VS16",
        "\xE6\x97\xA5\xE6\x9C\xAC " ENGLAND " \xE2\x98\x85",
        "broken \xFF\xC3 bytes " GRIN,
    };
    // Broken bytes and symbols that are text by default have to come back unchanged too, so the
    // comparison is made on whole strings.
    for (const char *t : texts) {
        char sub[256], back[256];
        kui_substitute_emoji(t, sub, sizeof sub);
        kui_restore_emoji(sub, back, sizeof back);
        EXPECT_STREQ(back, t);
    }
    char sub[64];
    kui_substitute_emoji("a" THUMB TONE3 "b", sub, sizeof sub);
    uint32_t cp = 0;
    // The eight bytes of thumb and tone become one four-byte code point at offset 1, which puts
    // the "b" at offset 5.
    ASSERT_EQ(kui_utf8_decode(sub + 1, strlen(sub) - 1, &cp), 4);
    EXPECT_GE(cp, KUI_GLYPH_BASE);
    EXPECT_STREQ(sub + 5, "b");
    // A lone "x..." sequence is refused by the back end and stays as it is;
    // a registry code point past the entries is copied as it is.
    char out[32];
    kui_restore_emoji("\xF3\xB0\x8F\xBF", out, sizeof out);  // U+F03FF: no such entry
    EXPECT_STREQ(out, "\xF3\xB0\x8F\xBF");
}

TEST_F(KuiEmojiRegistry, OutputsAreCutWholeAndAlwaysTerminated) {
    fonts_built();
    char out[16];
    // Filled with a visible byte so that a missing terminator would show up in the string
    // comparison.
    memset(out, '#', sizeof out);
    kui_substitute_emoji("ab" GRIN, out, 6);  // "ab" + 4 bytes needs 7
    EXPECT_STREQ(out, "ab");
    kui_substitute_emoji("a\xC3\xA9", out, 3);  // no half of the é
    EXPECT_STREQ(out, "a");
    kui_substitute_emoji(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
    out[0] = 'q';
    // A size of 0 leaves no room even for the terminator, so the buffer is not touched at all.
    kui_substitute_emoji("abc", out, 0);  // nothing written
    EXPECT_EQ(out[0], 'q');
    const uint32_t g = kui_emoji_glyph_for_sequence(MAN ZWJ WOMAN, 11);
    // Five zeroed bytes: the encoder writes four at most, and the last one ends the string.
    char glyph[5] = {};
    kui_utf8_encode(g, glyph);
    const std::string text = std::string("a") + glyph;
    kui_restore_emoji(text.c_str(), out, 8);  // "a" + 11 bytes needs 13
    EXPECT_STREQ(out, "a");
    kui_restore_emoji(text.c_str(), out, 13);
    EXPECT_STREQ(out, "a" MAN ZWJ WOMAN);
}

TEST_F(KuiEmojiRegistry, TheInputCallbackSubstitutesWhileTyping) {
    ImGuiContext *context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // Keeps ImGui from writing its settings file during the test.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 200);
    io.DeltaTime = 1.0f / 60;
    unsigned char *pixels;
    int w, h;
    // Asking for the pixels builds the font atlas. No renderer does that here, and NewFrame needs
    // it.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    fonts_built();
    char chat[64] = "";
    auto frame = [&](bool focus) {
        ImGui::NewFrame();
        ImGui::Begin("chat");
        // The focus request applies to the next widget and takes effect a frame later, which is
        // why one frame with it and one without run before anything is typed.
        if (focus) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##chat", chat, sizeof chat, ImGuiInputTextFlags_CallbackEdit,
                         kui_emoji_input_callback);
        ImGui::End();
        ImGui::Render();
    };
    frame(true);
    frame(false);
    // The characters wait in ImGui's queue until the next NewFrame. The emoji lie above U+FFFF, so
    // they reach the field intact only when ImGui is built with 32-bit characters.
    io.AddInputCharactersUTF8("hi " THUMB TONE3 " x");
    frame(false);
    char expected[64];
    kui_substitute_emoji("hi " THUMB TONE3 " x", expected, sizeof expected);
    EXPECT_STREQ(chat, expected);
    // Makes sure the match above is not merely two copies of unconverted text.
    EXPECT_NE(strcmp(chat, "hi " THUMB TONE3 " x"), 0);
    char back[64];
    kui_restore_emoji(chat, back, sizeof back);
    EXPECT_STREQ(back, "hi " THUMB TONE3 " x");
    // The cursor stands after the converted text: typing goes on at the end.
    io.AddInputCharactersUTF8("y");
    frame(false);
    EXPECT_EQ(std::string(chat), std::string(expected) + "y");
    ImGui::DestroyContext(context);
}

// ---- Flag sheet ------------------------------------------------------------------

// A sheet of the given size with the cells named painted: their left half
// opaque red, their right half clear.
std::vector<uint8_t> make_sheet(int w, int h, std::vector<std::string> cells) {
    std::vector<uint8_t> px((size_t)w * h * 4, 0);
    const int cw = w / 26, ch = h / 26;
    for (const std::string &c : cells) {
        const int row = c[0] - 'A', col = c[1] - 'A';
        for (int y = 0; y < ch; y++)
            for (int x = 0; x < cw / 2; x++) {
                // The row gives whole lines of the sheet and the column an offset within the line.
                // The factor 4 turns the pixel index into bytes.
                uint8_t *p = &px[(((size_t)row * ch + y) * w + (size_t)col * cw + x) * 4];
                p[0] = 200;
                p[3] = 255;
            }
    }
    return px;
}

struct KuiFlagSheet : KuiEmojiRegistry {};

TEST_F(KuiFlagSheet, SizesMustBeMultiplesOf26) {
    EXPECT_FALSE(kui_flag_sheet_loaded());
    std::vector<uint8_t> good = make_sheet(520, 390, {"JP"});
    EXPECT_TRUE(kui_set_flag_sheet(good.data(), 520, 390));
    EXPECT_TRUE(kui_flag_sheet_has('J', 'P'));
    // Lookups ignore case, and a character that is not a letter is simply absent.
    EXPECT_TRUE(kui_flag_sheet_has('j', 'p'));
    EXPECT_FALSE(kui_flag_sheet_has('U', 'S'));
    EXPECT_FALSE(kui_flag_sheet_has('1', 'P'));
    // 20 x 15 cells: a flag drawn 15 high is 20 wide.
    kui_emoji_bitmap b{};
    ASSERT_TRUE(kui_rasterize_flag('J', 'P', 15, &b));
    EXPECT_EQ(b.width, 20);
    EXPECT_EQ(b.height, 15);
    // The caller owns the bitmap after a successful call and frees it before the variable is used
    // again.
    kui_emoji_bitmap_free(&b);
    std::vector<uint8_t> bad = make_sheet(520, 390, {"US"});
    // 500 leaves a remainder of 6 when divided by 26, and 25 is less than a single pixel per cell.
    // Each call has one bad side, so both are checked.
    EXPECT_FALSE(kui_set_flag_sheet(bad.data(), 500, 390));
    EXPECT_FALSE(kui_set_flag_sheet(bad.data(), 520, 25));
    EXPECT_TRUE(kui_flag_sheet_has('J', 'P'));  // the previous sheet stays
    EXPECT_FALSE(kui_flag_sheet_has('U', 'S'));
}

TEST_F(KuiFlagSheet, LoadsOnlyPngFiles) {
    temp_dir dir;
    std::vector<uint8_t> px = make_sheet(52, 52, {"FR", "DE"});
    const std::string png = dir / "flags.png", tga = dir / "flags.tga";
    ASSERT_TRUE(stbi_write_png(png.c_str(), 52, 52, 4, px.data(), 52 * 4));
    ASSERT_TRUE(stbi_write_tga(tga.c_str(), 52, 52, 4, px.data()));
    // The pixels are the same valid sheet as in the PNG, so the refusal is due to the format and
    // not to the content.
    EXPECT_FALSE(kui_load_flag_sheet(tga.c_str()));
    EXPECT_FALSE(kui_load_flag_sheet((dir / "none.png").c_str()));
    EXPECT_FALSE(kui_load_flag_sheet(nullptr));
    EXPECT_FALSE(kui_flag_sheet_loaded());
    ASSERT_TRUE(kui_load_flag_sheet(png.c_str()));
    EXPECT_TRUE(kui_flag_sheet_has('F', 'R'));
    EXPECT_TRUE(kui_flag_sheet_has('D', 'E'));
    // The pair reversed is another cell, which catches a swap of row and column.
    EXPECT_FALSE(kui_flag_sheet_has('E', 'D'));
}

TEST_F(KuiFlagSheet, ScalingWeighsColourByAlpha) {
    std::vector<uint8_t> px = make_sheet(520, 390, {"JP"});
    ASSERT_TRUE(kui_set_flag_sheet(px.data(), 520, 390));
    // One pixel for the whole cell: the red of the opaque half, half alpha.
    kui_emoji_bitmap b{};
    ASSERT_TRUE(kui_rasterize_flag('J', 'P', 1, &b));
    ASSERT_EQ(b.width, 1);
    // Each pixel counts by its alpha, so the clear half adds no black: the red stays 200, where a
    // plain average would give 100.
    EXPECT_EQ(b.pixels[0], 200);
    EXPECT_EQ(b.pixels[1], 0);
    // Half of the cell at 255 and half at 0 average to 127.5, which is rounded up.
    EXPECT_EQ(b.pixels[3], 128);
    kui_emoji_bitmap_free(&b);
    // Twice the size: every output pixel comes from one source pixel.
    ASSERT_TRUE(kui_rasterize_flag('J', 'P', 30, &b));
    EXPECT_EQ(b.width, 40);
    EXPECT_EQ(b.pixels[3], 255);                             // left: opaque red
    // Row 29, column 39 is the last pixel of the 40 x 30 result. It lies in the clear half and
    // takes no red from the opaque one.
    EXPECT_EQ(b.pixels[((size_t)29 * 40 + 39) * 4 + 3], 0);  // right: clear black
    EXPECT_EQ(b.pixels[((size_t)29 * 40 + 39) * 4 + 0], 0);
    kui_emoji_bitmap_free(&b);
    EXPECT_FALSE(kui_rasterize_flag('J', 'P', 0, &b));
    EXPECT_FALSE(kui_rasterize_flag('U', 'S', 18, &b));
}

TEST_F(KuiFlagSheet, FlagsComeFromTheSheetFirstAndCountryCodesFollowIt) {
    std::vector<uint8_t> px = make_sheet(520, 390, {"JP"});
    ASSERT_TRUE(kui_set_flag_sheet(px.data(), 520, 390));
    fonts_built();
    kui_emoji_bitmap b{};
    ASSERT_TRUE(kui_rasterize_emoji(RI_J RI_P, 8, 18, &b));
    // A 20 x 15 cell drawn 18 high is 18 x 20 / 15 = 24 wide, which tells the sheet's flag from
    // the fake's 18 x 18 square.
    EXPECT_EQ(b.width, 24);  // the sheet's 4:3 cell, not the back end's square
    kui_emoji_bitmap_free(&b);
    EXPECT_TRUE(kui_emoji_available());
    fake_backend::calls = 0;
    ASSERT_TRUE(kui_rasterize_emoji(RI_Z RI_Z, 8, 18, &b));
    EXPECT_EQ(b.width, 18);  // from the back end
    EXPECT_EQ(fake_backend::calls, 1);
    kui_emoji_bitmap_free(&b);

    char letters[3];
    // Mode 1 means the flag can be drawn, 2 that only its letters can be shown, and 0 that the
    // text is not a two-letter code. The letters come back in upper case.
    EXPECT_EQ(kui_country_flag_mode("jp", letters), 1);
    EXPECT_STREQ(letters, "JP");
    EXPECT_EQ(kui_country_flag_mode("J1", letters), 0);
    EXPECT_EQ(kui_country_flag_mode("J", letters), 0);
    EXPECT_EQ(kui_country_flag_mode(nullptr, letters), 0);
    // ZZ is not in the sheet, but the fake draws whatever does not start with "x", so the flag
    // still counts as drawable.
    EXPECT_EQ(kui_country_flag_mode("zz", letters), 1);  // the back end draws it
    // Without a back end a pair missing from the sheet shows its letters.
    kui_emoji_set_backend(nullptr);
    EXPECT_STREQ(kui_emoji_backend_name(), "none");
    EXPECT_EQ(kui_country_flag_mode("us", letters), 2);
    EXPECT_STREQ(letters, "US");
    // The sheet alone is enough for mode 1, even with no back end.
    EXPECT_EQ(kui_country_flag_mode("Jp", letters), 1);
}

TEST_F(KuiFlagSheet, TheBuildsSheetHasTheCountriesItWasMadeFrom) {
    const std::string path = std::string(TOBRIN_ASSETS) + "/img/flags.png";
    // Without the built image there is nothing to examine, so the test is skipped and not failed.
    if (!kui_load_flag_sheet(path.c_str()))
        GTEST_SKIP() << path << " was not laid out by the build";
    for (const char *code : {"JP", "US", "FR", "DE", "BR", "GB", "CH", "NP"})
        EXPECT_TRUE(kui_flag_sheet_has(code[0], code[1])) << code;
    // Pairs without a flag file stay absent.
    for (const char *code : {"ZZ", "AA", "QQ", "XK"})
        EXPECT_FALSE(kui_flag_sheet_has(code[0], code[1])) << code;
    kui_emoji_bitmap b{};
    // Drawn at the cell's own height, so the samples below read the sheet's pixels unscaled.
    ASSERT_TRUE(kui_rasterize_flag('j', 'p', 11, &b));
    EXPECT_EQ(b.width, 16);  // a 16 x 11 cell
    // Japan: a red disc on white; the centre is red, a corner white.
    const uint8_t *centre = &b.pixels[((size_t)5 * 16 + 8) * 4],
                  *corner = &b.pixels[((size_t)1 * 16 + 1) * 4];
    EXPECT_GT(centre[0], 150);
    EXPECT_LT(centre[1], 100);
    EXPECT_GT(corner[1], 200);
    kui_emoji_bitmap_free(&b);
}

// ---- FreeType back end ----------------------------------------------------------

bool colour_font_installed() {
    FILE *f = fopen("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", "rb");
    if (f) fclose(f);
    return f != nullptr;
}

struct KuiEmojiFreeType : ::testing::Test {
    void SetUp() override {
        // A font path set in the environment would replace the installed font, so it is cleared
        // before the reset.
        unsetenv("LNG_COLOR_EMOJI_FONT");
        kui_emoji_reset_for_tests();
        // A skip in SetUp leaves out the test body, but TearDown still runs.
        if (!colour_font_installed()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    }
    void TearDown() override {
        unsetenv("LNG_COLOR_EMOJI_FONT");
        kui_emoji_reset_for_tests();
    }
    // Opaque pixels and the summed colour of a bitmap.
    static int opaque(const kui_emoji_bitmap &b) {
        int n = 0;
        for (int i = 0; i < b.width * b.height; i++) n += b.pixels[i * 4 + 3] > 128;
        return n;
    }
};

TEST_F(KuiEmojiFreeType, DrawsLigaturesAsOneGlyphAndRefusesTheRest) {
    EXPECT_TRUE(kui_emoji_available());
    EXPECT_STREQ(kui_emoji_backend_name(), "freetype");
    struct row {
        const char *name;
        std::string seq;
        bool drawn;
    } rows[] = {
        {"grinning face", GRIN, true},
        {"thumbs up with skin tone", THUMB TONE3, true},
        {"family of three", MAN ZWJ WOMAN ZWJ GIRL, true},
        {"keycap", "1" VS16 KEYCAP, true},
        {"flag", RI_J RI_P, true},
        {"tag flag", ENGLAND, true},
        {"heart with VS16", HEART VS16, true},
        {"no such country: the font's unknown flag", RI_Z RI_Z, true},
        {"no such ZWJ ligature", GRIN ZWJ GRIN, false},
        {"a letter", "a", false},
    };
    for (const row &r : rows) {
        // Starts zeroed because it is freed at the end of the loop even when the sequence was
        // refused and nothing was drawn.
        kui_emoji_bitmap b{};
        EXPECT_EQ(kui_rasterize_emoji(r.seq.data(), r.seq.size(), 18, &b), r.drawn) << r.name;
        if (r.drawn) {
            EXPECT_EQ(b.height, 18) << r.name;
            // The range around 18 catches a ligature that falls apart: three people drawn side by
            // side would be far wider than 24.
            EXPECT_GE(b.width, 16) << r.name;
            EXPECT_LE(b.width, 24) << r.name;
            // More than 81 pixels, a quarter of an 18 x 18 square, must be mostly opaque, so an
            // empty bitmap of the right size does not pass.
            EXPECT_GT(opaque(b), 18 * 18 / 4) << r.name;
        }
        kui_emoji_bitmap_free(&b);
    }
}

TEST_F(KuiEmojiFreeType, SkinTonesChangeTheColoursAndAlphaIsStraight) {
    kui_emoji_bitmap plain{}, toned{};
    ASSERT_TRUE(kui_rasterize_emoji(THUMB, 4, 32, &plain));
    ASSERT_TRUE(kui_rasterize_emoji(THUMB TONE3, 8, 32, &toned));
    // The loop below uses the plain bitmap's size to index both, so it depends on equal
    // dimensions.
    ASSERT_EQ(plain.width, toned.width);
    long differ = 0;
    for (int i = 0; i < plain.width * plain.height * 4; i++)
        differ += plain.pixels[i] != toned.pixels[i];
    EXPECT_GT(differ, 100);
    // Straight alpha: an edge pixel of low alpha keeps a full-strength colour
    // (premultiplied it would be dark).
    int bright_edges = 0;
    for (int i = 0; i < plain.width * plain.height; i++) {
        const uint8_t *p = &plain.pixels[i * 4];
        // A premultiplied channel cannot exceed its alpha. With alpha below 100, a red or green
        // above 150 is possible only when the colour is stored straight.
        if (p[3] > 0 && p[3] < 100 && (p[0] > 150 || p[1] > 150)) bright_edges++;
    }
    EXPECT_GT(bright_edges, 0);
    kui_emoji_bitmap_free(&plain);
    kui_emoji_bitmap_free(&toned);
}

TEST_F(KuiEmojiFreeType, WithoutTheColourFontTextStaysText) {
    for (const char *path :
         {"", "/nonexistent/emoji.ttf", "/usr/share/fonts/truetype/lato/Lato-Regular.ttf"}) {
        SCOPED_TRACE(path);
        // The reset comes before each path is set, so that the back end is chosen anew and not
        // kept from the previous round.
        kui_emoji_reset_for_tests();
        setenv("LNG_COLOR_EMOJI_FONT", path, 1);
        EXPECT_FALSE(kui_emoji_available());
        EXPECT_STREQ(kui_emoji_backend_name(), "none");
        // Even after a font build, which gives the registry its size, the emoji has to stay as its
        // own bytes because nothing can draw it.
        kui_rebuild_emoji_glyphs(nullptr, nullptr, 18);
        char out[64];
        kui_substitute_emoji("ok " GRIN, out, sizeof out);
        EXPECT_STREQ(out, "ok " GRIN);
        char letters[3];
        // With neither a flag sheet nor a back end, a valid country code falls back to its
        // letters.
        EXPECT_EQ(kui_country_flag_mode("jp", letters), 2);
    }
}

}  // namespace
