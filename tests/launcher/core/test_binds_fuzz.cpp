// Seeded, bounded fuzz loops over every binding-file reader: files made by
// mutating real-looking files and adding random lines. Each reader must take
// anything (the sanitizer build watches), every record it reads must label,
// reading what the writer wrote must give the same state, and writing again
// must give the same bytes. The INI setter must set its key and change no
// other line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "binds_fixture.h"
#include "fuzz_text.h"
#include "launcher/core/gb_prefs.h"
#include "launcher/core/genesis_input.h"
#include "launcher/core/keybinds.h"
#include "launcher/core/kui_config_binds.h"
#include "launcher/core/kui_ini.h"
#include "launcher/core/kui_keys.h"
#include "launcher/core/n64_input.h"
#include "launcher/core/nes_keybinds.h"
#include "launcher/core/pad_binds.h"
#include "launcher/core/psx_keybinds.h"

namespace {

using namespace fuzz_text;

// Labels one key code and checks that the text ends inside its 32 bytes. A fatal assertion leaves
// just this helper; the calling check carries on with the failure recorded.
void label_key(int32_t code) {
    char out[32];
    kui_bind_key_label(code, out, sizeof out);
    ASSERT_LT(strlen(out), 32u);
}

// ---- Pad maps ------------------------------------------------------------------

void read_pad_map(pad_binds_file *f, const std::string &text) {
    // Parsing comes first because the repair works on the sources just read. Repairing the global
    // map and the maps of the pads in use gives both sides of the round trip the same treatment.
    pad_binds_parse(f, text);
    pad_binds_repair_dpad(f->spec, f->global);
    for (pad_binds_pad &p : f->pads)
        if (p.in_use) pad_binds_repair_dpad(f->spec, p.mapping);
}

// Sources compared as texts (bytes after the end of a text are not state).
bool same_sources(const char (*a)[48], const char (*b)[48]) {
    for (int i = 0; i < PAD_BINDS_MAX_ACTIONS; i++)
        if (strcmp(a[i], b[i]) != 0) return false;
    return true;
}

// Looks a pad up by its exact identifier, not by its slot, so the round trip does not depend on
// pads keeping their positions.
const pad_binds_pad *find_pad(const pad_binds_file &f, const char *id) {
    for (const pad_binds_pad &p : f.pads)
        if (p.in_use && strcmp(p.identifier, id) == 0) return &p;
    return nullptr;
}

// Reads text into a, writes it, reads that into b, then compares the two and writes once more.
// Comparisons start from the repaired state because the raw input may hold values that the reader
// changes.
void check_pad_map(const pad_binds_spec *spec, const std::string &text) {
    // Static storage carries both files from one round to the next. A pad left in use in b from an
    // earlier text would therefore upset the count at the end.
    static pad_binds_file a, b;
    // The spec has to be set before reading, as read_pad_map hands f->spec to the repair.
    a.spec = b.spec = spec;
    read_pad_map(&a, text);
    int in_use = 0;
    for (const pad_binds_pad &p : a.pads) {
        if (!p.in_use) continue;
        in_use++;
        ASSERT_GE(p.deadzone, 0);
        ASSERT_LE(p.deadzone, 100);
        ASSERT_GT(strlen(p.identifier), 0u);
        // The cast keeps bytes from 0x80 up, as in UTF-8 names, from turning negative where char
        // is signed and failing the test.
        for (const char *c = p.name; *c; c++) ASSERT_GE((unsigned char)*c, 0x20);
    }
    // The writer receives the old text as well as the state, so the result is an edit of that text
    // and not a file built from nothing.
    std::string once = pad_binds_format(&a, text);
    read_pad_map(&b, once);
    ASSERT_TRUE(same_sources(a.global, b.global));
    for (const pad_binds_pad &p : a.pads) {
        if (!p.in_use) continue;
        const pad_binds_pad *q = find_pad(b, p.identifier);
        ASSERT_NE(q, nullptr) << p.identifier;
        EXPECT_STREQ(q->name, p.name);
        EXPECT_EQ(q->deadzone, p.deadzone);
        EXPECT_EQ(q->name_custom, p.name_custom);
        ASSERT_TRUE(same_sources(q->mapping, p.mapping)) << p.identifier;
    }
    // The loop above found each pad of a in b, so subtracting the pads of b shows extras: 3 pads
    // in a and 4 in b leave -1.
    for (const pad_binds_pad &q : b.pads) in_use -= q.in_use ? 1 : 0;
    ASSERT_EQ(in_use, 0) << "pads appeared on reading back";
    // Compared with once and not with text: the first write may tidy the input, but a second write
    // of the same state has nothing left to change.
    ASSERT_EQ(pad_binds_format(&b, once), once);
}

TEST(BindsFuzz, PadMaps) {
    // Near misses matter most here: headers in other case, an empty pad id, an equals sign inside
    // a header, deadzones outside 0 to 100, and opposite directions sharing one source, which
    // gives the repair work to do. The blank after \x01 ends the hex escape; without it the D
    // would be read as a third digit.
    const std::vector<std::string> vocabulary = {
        "[mapping]", "[Mapping]", "[gamepads]", "[mapping.abc]", "[MAPPING.Def]", "[mapping.]",
        "[mapping.a=b]", "[controller]", "[video]", "abc = Pad A", "DEF = Pad\x01 D", "name = Named",
        "deadzone = 500", "deadzone = -3", "name_custom = 9", "up = dpdown", "down = dpdown",
        "left = dpright", "triangle = A, B", "ls_up = NONE", "c_up = disabled", "stick_left = axis+",
        "dpad_up = dpleft", "dpad_left = dpup", "; comment", "# comment", "x = y", "",
    };
    // The same vocabulary runs against both specs, so names that belong to one format arrive as
    // unknown lines in the other. The lambdas supply the spec, since a check receives just the
    // text.
    fuzz(0x5eed0001, 1500, {psx_pad_spec.header_text, "[mapping]\nup = dpup\n[mapping.abc]\n"}, vocabulary,
         [](const std::string &t) { check_pad_map(&psx_pad_spec, t); });
    fuzz(0x5eed0002, 1500, {n64_pad_spec.header_text, "[gamepads]\nabc = A\n[mapping.abc]\na = b\n"},
         vocabulary, [](const std::string &t) { check_pad_map(&n64_pad_spec, t); });
}

// ---- NES keybinds.ini ---------------------------------------------------------------

const kui_ini_rules nes_rules = {true, 255};

// Every key of the state written the way the module's edits write them.
std::string nes_write_all(const nes_keybinds_state &s, const std::string &text) {
    // Sets one key at a time on the split lines, so lines that belong to no known key stay in
    // place. The function returns a string, which rules out the ASSERT macros; hence EXPECT_TRUE
    // for the player keys.
    std::vector<std::string> lines;
    kui_ini_split(text, lines);
    for (int p = 0; p < NES_KEYBINDS_PLAYERS; p++)
        for (int a = 0; a < NES_KEYBINDS_ACTIONS; a++)
            EXPECT_TRUE(kui_ini_set_lines(lines, ("player" + std::to_string(p + 1)).c_str(),
                                          nes_keybinds_action_names[a],
                                          kui_key_file_name(s.keys[p][a], false).c_str(), nullptr,
                                          0, &nes_rules));
    kui_ini_set_lines(lines, "zapper", "mouse", s.zapper_mouse ? "true" : "false", nullptr, 0, &nes_rules);
    kui_ini_set_lines(lines, "zapper", "crosshair", s.zapper_crosshair ? "true" : "false", nullptr, 0,
                      &nes_rules);
    for (int c = 0; c < NES_KEYBINDS_CAMERA; c++)
        kui_ini_set_lines(lines, "camera", nes_keybinds_camera_names[c],
                          kui_key_file_name(s.camera[c], false).c_str(), nullptr, 0, &nes_rules);
    return kui_ini_join(lines);
}

// Both states start from the defaults, so a key that the text leaves out has the same value in a
// and b, and a difference can come just from writing and reading.
void check_nes(const std::string &text) {
    nes_keybinds_state a, b;
    nes_keybinds_defaults(&a);
    nes_keybinds_parse(&a, text);
    for (auto &p : a.keys)
        for (int32_t k : p) label_key(k);
    for (int32_t k : a.camera) label_key(k);
    std::string once = nes_write_all(a, text);
    nes_keybinds_defaults(&b);
    nes_keybinds_parse(&b, once);
    // Whole arrays are compared, so a key that lands on the wrong player or action fails as surely
    // as a lost one.
    ASSERT_EQ(memcmp(a.keys, b.keys, sizeof a.keys), 0);
    ASSERT_EQ(memcmp(a.camera, b.camera, sizeof a.camera), 0);
    ASSERT_EQ(a.zapper_mouse, b.zapper_mouse);
    ASSERT_EQ(a.zapper_crosshair, b.zapper_crosshair);
    ASSERT_EQ(nes_write_all(b, once), once);
}

TEST(BindsFuzz, NesKeybinds) {
    nes_keybinds_state d;
    nes_keybinds_defaults(&d);
    // Covers an unclosed header, commented assignments, a key without a value and a bare equals
    // sign, along with key names in mixed case and names that contain blanks or symbols.
    const std::vector<std::string> vocabulary = {
        "[player1]", "[Player1]", "[PLAYER2]", "[player3]", "[player4]", "[player5]", "[zapper]",
        "[camera]", "[gamepad1]", "[player1", "a = Q", "UP = Left Shift", "select = \\",
        "start = Keypad +", "b = lshift", "mouse = Yes", "crosshair = on", "look_up = Mouse1",
        "toggle = None", "reset = esc", "# up = W", "  ;x", "a=", "=",
    };
    // One starting text is the complete written default file and the other a two-line fragment, so
    // mutations hit full files as well as mostly missing ones.
    fuzz(0x5eed0003, 1500, {nes_keybinds_format(&d), "[player1]\na = Z\n"}, vocabulary, check_nes);
}

// ---- Whole-file formats -------------------------------------------------------------

void check_psx(const std::string &text) {
    psx_keybinds_state a{}, b{};
    psx_keybinds_defaults(&a);
    // A result of 0 means the text gave nothing usable; the defaults are loaded again so that a
    // partly read state is not what gets tested.
    if (psx_keybinds_parse(&a, text) == 0) psx_keybinds_defaults(&a);
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; p++) {
        // A player whose primary keys are all 0 gets the default primary row before writing. One
        // nonzero key is enough to keep the row as read, and the alternates are left alone in both
        // cases.
        bool any = false;
        for (int32_t k : a.primary[p]) any = any || k;
        if (!any) {
            psx_keybinds_state d{};
            psx_keybinds_defaults(&d);
            memcpy(a.primary[p], d.primary[p], sizeof d.primary[p]);
        }
        for (int x = 0; x < PSX_KEYBINDS_ACTIONS; x++) {
            label_key(a.primary[p][x]);
            label_key(a.alternate[p][x]);
        }
    }
    // This writer sees the state and no old text, so comments and unknown lines of the input do
    // not carry over.
    std::string once = psx_keybinds_format(&a);
    psx_keybinds_defaults(&b);
    // The file just written must be recognised. Otherwise b would merely hold its defaults, and
    // the comparison would pass by accident whenever a holds them too.
    ASSERT_GT(psx_keybinds_parse(&b, once), 0);
    ASSERT_EQ(memcmp(a.primary, b.primary, sizeof a.primary), 0);
    ASSERT_EQ(memcmp(a.alternate, b.alternate, sizeof a.alternate), 0);
    ASSERT_EQ(psx_keybinds_format(&b), once);
}

void check_n64(const std::string &text) {
    n64_input_state a{}, b{};
    n64_input_defaults(&a);
    n64_input_parse(&a, text);
    for (auto &dev : a.rec)
        for (auto &input : dev)
            for (const n64_input_record &r : input) {
                // The bounds must hold for whatever type name the line carried, because type and
                // value go straight to the labeller below. The label itself is not compared; the
                // call is there to exercise the labeller with odd values.
                ASSERT_GE(r.type, 0);
                ASSERT_LE(r.type, 7);
                char out[32];
                n64_input_label(r.type, r.value, out, sizeof out);
            }
    std::string once = n64_input_format(&a);
    n64_input_defaults(&b);
    n64_input_parse(&b, once);
    // Compares the records byte for byte, so a difference in type or value fails, and so does a
    // record stored under the wrong device or input.
    ASSERT_EQ(memcmp(a.rec, b.rec, sizeof a.rec), 0);
    ASSERT_EQ(n64_input_format(&b), once);
}

// The same round trip for the plain key file: the writer takes the state alone, so the second text
// can differ from the first just through the state read back.
void check_keybinds(const std::string &text) {
    keybinds_state a, b;
    keybinds_defaults(&a);
    keybinds_parse(&a, text);
    for (auto &p : a.keys)
        for (int32_t k : p) label_key(k);
    std::string once = keybinds_format(&a);
    keybinds_defaults(&b);
    keybinds_parse(&b, once);
    ASSERT_EQ(memcmp(a.keys, b.keys, sizeof a.keys), 0);
    ASSERT_EQ(keybinds_format(&b), once);
}

TEST(BindsFuzz, WholeFileFormats) {
    psx_keybinds_state p{};
    psx_keybinds_defaults(&p);
    // Commas are the hard part: they separate the two keys of an action, yet "Keypad ," is itself
    // a key name that contains one. Player numbers 0, 6 and 01 probe the header reading.
    fuzz(0x5eed0004, 1000, {psx_keybinds_format(&p), "[player1]\ncross = X, Mouse1\n"},
         {"[player1]", "[player5]", "[player6]", "[player0]", "[Player2]", "[player01]", "cross = ,",
          "CROSS = X , Mouse1", "square = None, rmb", "up = Up", "triangle = Keypad ,", "l1 = =",
          "rs_up = ,,,", "r3 = Mouse9", "# x"},
         check_psx);
    n64_input_state n{};
    n64_input_defaults(&n);
    // The odd lines carry indexes such as -1, 2 and 0.0, an empty input name, 99999999999, which
    // does not fit 32 bits, and -2147483648, whose positive counterpart does not fit either.
    fuzz(0x5eed0005, 1000, {n64_input_format(&n), "kb.Z.0=key:30\n"},
         {"kb.A.0=key:5", "kb.A.1=none", "pad.Z.0=axis+:4", "pad.A.0=KEY:5", "kb.A.2=key:1",
          "kb.A.-1=key:1", " kb.A.0=key:1", "kb.START.0=joyaxis-:-2147483648",
          "pad.B.1=button:99999999999", "kb..0=key:1", "kb.A.0.0=key:1", "#kb.A.0=none"},
         check_n64);
    keybinds_state k;
    keybinds_defaults(&k);
    // Includes an unknown key name, an empty value and an upper-case action, so falling back and
    // matching names are both exercised.
    fuzz(0x5eed0006, 1000, {keybinds_format(&k), "[player2]\na = Space\n"},
         {"[player1]", "[player2]", "[player3]", "[Player1]", "A = Space", "l3 = Backslash",
          "start = Nonsense", "r2 = Keypad Enter", "select=", "# a = b"},
         check_keybinds);
}

// ---- Genesis and Game Boy ----------------------------------------------------------------

void check_genesis(const std::string &text) {
    genesis_input_state a{}, b{};
    genesis_input_defaults(&a);
    genesis_input_parse(&a, text);
    for (int p = 0; p < GENESIS_INPUT_PLAYERS; p++)
        for (int x = 0; x < GENESIS_INPUT_BUTTONS; x++) {
            label_key(a.keys[p][x]);
            const genesis_pad_binding &pb = a.pads[p][x];
            // Type selects how code and direction are read by the labeller, so a value outside 0
            // to 2 must not survive parsing.
            ASSERT_TRUE(pb.type >= 0 && pb.type <= 2);
            char out[32];
            kui_bind_pad_code_label(pb.type, pb.code, pb.direction, out, sizeof out);
        }
    std::string once = text;
    // The writer handles one player per call, so each result becomes the input of the next.
    // Starting again from text each time would keep just the last player's edits.
    for (int p = 0; p < GENESIS_INPUT_PLAYERS; p++) once = genesis_input_format_player(&a, p, once);
    genesis_input_defaults(&b);
    genesis_input_parse(&b, once);
    ASSERT_EQ(memcmp(a.keys, b.keys, sizeof a.keys), 0);
    ASSERT_EQ(memcmp(a.pads, b.pads, sizeof a.pads), 0);
    std::string twice = once;
    for (int p = 0; p < GENESIS_INPUT_PLAYERS; p++) twice = genesis_input_format_player(&b, p, twice);
    ASSERT_EQ(twice, once);
}

void check_gb(const std::string &text) {
    gb_prefs_state a{}, b{};
    gb_prefs_defaults(&a);
    gb_prefs_parse(&a, text);
    // Duplicates are removed before the first write and again after reading back; doing it on one
    // side alone would make the comparison unequal for the wrong reason.
    gb_prefs_dedupe(&a);
    for (auto &slots : a.keys)
        for (int32_t k : slots) {
            // 0 means unbound and 512 is SDL's scancode count, so a line like "key:600" must not
            // leave its number in the state.
            ASSERT_TRUE(k >= 0 && k < 512);
            label_key(k);
        }
    std::string once = gb_prefs_format(&a, text);
    gb_prefs_defaults(&b);
    gb_prefs_parse(&b, once);
    gb_prefs_dedupe(&b);
    ASSERT_EQ(memcmp(a.keys, b.keys, sizeof a.keys), 0);
    ASSERT_EQ(gb_prefs_format(&b, once), once);
}

TEST(BindsFuzz, LinePreservingFormats) {
    // Beside half-finished axis and button values, "key.UpX" begins like "key.Up" and must not be
    // taken for it. The empty starting text makes the writer create its sections from nothing.
    fuzz(0x5eed0007, 1000,
         {"[video]\nscale = 2\n[input.p1]\nkey.Up = 82\npad.A = axis:2:-\n\n[audio]\n", ""},
         {"[input.p1]", "[input.p2]", "[input.p4]", "[input.P1]", "[input.p1", " [input.p3]x",
          "key.Up = 5", "key.up = 6", "  key.Mode\t= -7", "pad.A = axis:2", "pad.B = button:x",
          "pad.C = axis:-3:-", "pad.Start = none", "key.UpX = 1", "; key.A = 1", "[video]"},
         check_genesis);
    // The first two lines bind key 29 to two buttons, which gives the removal of duplicates
    // something to act on.
    fuzz(0x5eed0008, 1000, {"volume=80\nkeyboard.a.0=key:29\n", ""},
         {"keyboard.a.0=key:29", "keyboard.b.0=key:29", "keyboard.select.1 = key:82",
          "keyboard.up.0=KEY:5", "keyboard.start.1=none", "keyboard.a.1=key:600",
          "  keyboard.left.1\t=\tkey:4", "# keyboard.a.0=key:1", "[section]", "x=y"},
         check_gb);
}

// ---- The INI setter and the configuration-file readers -------------------------------------

TEST(BindsFuzz, IniSetSetsItsKeyAndNothingElse) {
    // Spellings differ in case, and "Turbo" is the beginning of "Turbo2" and "TurboToggle", so a
    // setter that matched by prefix would overwrite the wrong line.
    const char *sections[] = {"KeyMap", "keymap", "GamepadMap", "Controller.abc", "Video", "x"};
    const char *keys[] = {"Turbo", "turbo", "Controls", "Name", "Deadzone", "a", "Turbo2"};
    const std::vector<std::string> vocabulary = {
        "[KeyMap]", "[KEYMAP]", "[GamepadMap]", "[Controller.ABC]", "[Video]", "[x", "  [x]  ",
        "Turbo = F1", "# Turbo = F2", "#Turbo=F3", "##Turbo = F4", "turbo\t=x", "TurboToggle = F9",
        "Controls = A, B", "; Name = x", "Name=", "a=b=c", "   ", "",
    };
    // The fixed seed makes a failing round come back on the next run.
    rng r{0x5eed0009};
    for (int i = 0; i < 2000 && !::testing::Test::HasFailure(); i++) {
        std::string text = mutate(r, "[KeyMap]\nTurbo = Tab\n\n[Video]\nScale = 2\n", vocabulary);
        std::vector<std::string> before, after;
        kui_ini_split(text, before);
        after = before;
        // 6 and 7 are the lengths of the two arrays above; an entry added there is not picked
        // until its number here grows too.
        const char *section = sections[r.below(6)], *key = keys[r.below(7)];
        std::string value = random_text(r, 30);
        bool clean = true;
        // Control bytes and 0x7f make a value unacceptable, since a line break would split it into
        // two lines. The cast lets bytes from 0x80 up count as acceptable.
        for (char c : value) clean = clean && (unsigned char)c >= 0x20 && c != 0x7f;
        bool ok = kui_ini_set_lines(after, section, key, value.c_str());
        ASSERT_EQ(ok, clean) << value;
        if (!ok) {
            // A refusal must leave the lines exactly as they were, not half edited.
            ASSERT_EQ(after, before);
            continue;
        }
        std::string trimmed(kui_trim_space(value));
        char got[64];
        kui_ini_get_text(kui_ini_join(after), section, key, got, sizeof got);
        // Values with outer blanks are not compared, because blanks around a value are not part of
        // it when it is read back.
        if (trimmed == value) {
            ASSERT_STREQ(got, value.c_str()) << shown(text);
        }
        // One line replaced, one inserted, or a section appended at the end.
        std::string line = std::string(key) + " = " + value;
        if (after.size() == before.size()) {
            // Zero changes is valid too: the line may already have had this exact text. A changed
            // line must carry the key as the caller spelled it, whatever case the old line used.
            int changed = 0;
            for (size_t j = 0; j < before.size(); j++)
                if (after[j] != before[j]) {
                    changed++;
                    ASSERT_EQ(after[j], line);
                }
            ASSERT_LE(changed, 1);
        } else if (after.size() == before.size() + 1) {
            // Finds the first difference and expects the new line there. From A, B to A, N, B
            // gives j = 1, and B must then match from index 2. If j reaches before.size(), the new
            // line is last, which is still a valid index because after is one longer.
            size_t j = 0;
            while (j < before.size() && after[j] == before[j]) j++;
            ASSERT_EQ(after[j], line);
            ASSERT_TRUE(std::equal(before.begin() + j, before.end(), after.begin() + j + 1));
        } else {
            // The old lines must form an untouched beginning, with the header and the assignment
            // as the last two lines. Lines between the two parts, such as a blank one, are not
            // checked.
            ASSERT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
            ASSERT_EQ(after.back(), line);
            ASSERT_EQ(after[after.size() - 2], "[" + std::string(section) + "]");
        }
    }
}

TEST(BindsFuzz, ConfigurationFileReaders) {
    temp_dir dir;
    std::string path = dir / "config.ini";
    // The 600 commas make a list of 601 empty items, far beyond the rows a gamepad map holds, to
    // test that reading stops at the array's end.
    const std::vector<std::string> vocabulary = {
        "[KeyMap]", "[GamepadMap]", "[gamepadmap]", "[Controller.abc]", "Turbo = None",
        "Pause = (Unbound) # x", "Rewind=", "Controls = A, B,,, ,Lb", "ControlsP2 = " + std::string(600, ','),
        "controls = # nothing", "Name = Pad", "Deadzone = 5"};
    // These readers take a path and not a text, so each round overwrites the same file in the
    // temporary folder before calling them.
    fuzz(0x5eed000a, 300, {"[KeyMap]\nTurbo = Tab\n[GamepadMap]\nControls = A\n"}, vocabulary,
         [&](const std::string &t) {
             put_file(path, t);
             char labels[KUI_HOTKEY_COUNT][32];
             kui_keymap_read_labels(path.c_str(), labels);
             for (auto &l : labels) ASSERT_LT(strlen(l), 32u);
             for (int p = 0; p < 2; p++) {
                 char names[KUI_SNES_MAP_SIZE][48];
                 kui_bind_snes_gamepad_map_rows(path.c_str(), p, names);
                 // The names go on to the labeller, which needs them terminated inside their 48
                 // bytes; its answers are not compared.
                 for (auto &n : names) {
                     char shown[48];
                     kui_bind_snes_button_label(n, shown, sizeof shown);
                 }
             }
             char out[32];
             // The result is ignored because a mutated text may or may not still contain the
             // profile.
             kui_bind_snes_profile_get(path.c_str(), "abc", "Name", out, sizeof out);
         });
}

}  // namespace
