// The game module in a program made for the game-shaped test ROM, run
// headless: with nothing switched on it leaves the very hash lines of the
// stand-in module interpreted; weapon cycling from scripted L and R words
// with its controls log; refused option values; a save state that carries
// the module's sections continues like the straight run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/scratch.h"

namespace {

// Takes the arguments by value, so putting the ROM path and the headless flag in front leaves the
// caller's vector unchanged.
program_result vtr(std::vector<std::string> args, const temp_dir &dir) {
    args.insert(args.begin(), {SYNTH_ROM, "--headless"});
    return run_program(VTR_PROGRAM, args, dir);
}

// Both pads and both players' L/R words.
std::string write_script(const temp_dir &dir) {
    const std::string path = dir / "input.txt";
    // Each row is a frame number, counted from 0, and the words that change there. A word holds
    // until the next row for the same device, so R from row 6 lasts through frame 7, and a name
    // with nothing after the colon releases it. The stream is a temporary, closed at the end of
    // the statement, so the script is complete on disk before its path is returned.
    std::ofstream(path) << "0 1:RIGHT\n"
                           "3 2:A+LEFT\n"
                           "6 X1:R\n"
                           "8 X1:\n"
                           "10 X1:R\n"
                           "11 X1:\n"
                           "14 X1:L\n"
                           "15 X1:L+R\n"
                           "17 X1:\n"
                           "18 X2:R\n"
                           "20 1:B\n"
                           "22 X2:\n";
    return path;
}

// Bitwise CRC-32 in the reflected form, low bit first, without a table. Empty input gives 0, and
// the text 123456789 gives cbf43926.
uint32_t crc32(const std::string &bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    // Read as unsigned: a signed 0x80 would widen to 0xFFFFFF80 and disturb the upper bits of the
    // register.
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A mods folder with the six features of the game's enhancements, none of
// them enabled.
std::string write_mods(const temp_dir &dir) {
    char crc[9];
    // The checksum leaves out the first 16 bytes of the file; substr throws if the file is shorter
    // than that. Padding to eight digits keeps leading zeros, and the ninth char of the buffer
    // holds the terminator.
    snprintf(crc, sizeof crc, "%08x", crc32(slurp(SYNTH_ROM).substr(16)));
    // Columns: the package id, which also names its folder; the feature id, reused as the display
    // name; and the plugin id that the manifest ties to that feature.
    const char *const features[][3] = {
        {"voltan-rising-usa.enhancement.weapons", "weapons", "voltan-rising-usa.weapons"},
        {"voltan-rising-usa.enhancement.noflicker", "noflicker", "voltan-rising-usa.noflicker"},
        {"voltan-rising-usa.character.shadon", "shadon", "vtr.shadon"},
        {"voltan-rising-usa.coop", "coop", "vtr.coop"},
        {"voltan-rising-usa.enhancement.widescreen", "widescreen", "vtr.widescreen"},
        {"voltan-rising-usa.enhancement.slowdown", "slowdown", "vtr.slowdown"},
    };
    const std::string root = dir / "mods";
    for (const auto &f : features) {
        const std::string folder = root + "/packages/" + f[0] + "/1.0.0";
        // Must come before the manifest is opened, because an ofstream does not create folders and
        // fails silently without them.
        make_dirs(folder);
        std::ofstream(folder + "/manifest.toml")
            << "format_version = 1\nid = \"" << f[0] << "\"\nversion = \"1.0.0\"\nname = \"" << f[1]
            << "\"\n\n[[target]]\ngame_id = \"voltan-rising-usa\"\nrom_crc32 = \"" << crc
            << "\"\n\n[[feature]]\nid = \"" << f[1] << "\"\nname = \"" << f[1]
            << "\"\ndefault_enabled = false\n\n[[plugin]]\nfeature = \"" << f[1] << "\"\nid = \"" << f[2] << "\"\n";
    }
    return root;
}

TEST(VtrProgram, nothing_switched_on_leaves_the_stand_ins_hash_lines) {
    temp_dir dir;
    const std::string script = write_script(dir);
    program_result plain = run_program(STAND_IN_PROGRAM,
                                       {SYNTH_ROM, "--headless", "--frames", "30", "--input", script, "--interp-only",
                                        "--hash-out", dir / "plain.hash"},
                                       dir);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string expected = slurp(dir / "plain.hash");
    // Guards the comparison below, which two empty or cut-off files would otherwise pass.
    ASSERT_GT(expected.size(), 1000u);
    // Three ways to have nothing on: no options, each option turned on and then off again so that
    // the later value must win, and a mods folder whose features are disabled by default.
    const std::vector<std::vector<std::string>> option_sets = {
        {},
        {"--weapon-cycle", "on", "--weapon-cycle", "off", "--coop", "on", "--coop", "off", "--shadon", "on",
         "--shadon", "off", "--no-flicker", "on", "--no-flicker", "off", "--slowdown-reduction", "on",
         "--slowdown-reduction", "off", "--wide", "on", "--wide", "off"},
        {"--mods-root", write_mods(dir)},
    };
    for (const auto &options : option_sets) {
        std::vector<std::string> args = {"--frames", "30", "--input", script, "--hash-out", dir / "vtr.hash"};
        args.insert(args.end(), options.begin(), options.end());
        program_result r = vtr(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // The option count tells the sets apart in a failure: 0, 24 or 2.
        EXPECT_EQ(slurp(dir / "vtr.hash"), expected) << options.size();
        EXPECT_EQ(r.err, "");
    }
}

TEST(VtrProgram, scripted_words_cycle_weapons_and_the_controls_log_follows) {
    temp_dir dir;
    program_result r = vtr({"--frames", "24", "--input", write_script(dir), "--weapon-cycle", "on",
                            "--vtr-controls-log", dir / "controls.jsonl"},
                           dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream log(dir / "controls.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 24u);
    // Finds the first occurrence of the quoted name and parses the integer after it; the 3 covers
    // two quotes and the colon. A missing field gives -1, which cannot match an expected weapon.
    // Names that recur in the nested objects, such as on, would give the first one.
    auto field = [](const std::string &line, const std::string &name) {
        const size_t at = line.find("\"" + name + "\":");
        return at == std::string::npos ? -1 : std::stoi(line.substr(at + name.size() + 3));
    };
    // R at frame 6 (held to 7), R at 10, L at 14, L+R at 15: 0 -> 1 -> 2 -> 1.
    // The first two frames run before the game has cleared its RAM.
    const int weapons[24] = {-2, -2, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 24; i++) {
        // The negative entries mark the two start-up frames, whose weapon value is not checked.
        if (weapons[i] >= 0) {
            EXPECT_EQ(field(lines[i], "weapon"), weapons[i]) << lines[i];
        }
        // The log counts from 1 and the script from 0, so lines[6], logged as frame 7, is the
        // first to show the R pressed at script frame 6.
        EXPECT_EQ(field(lines[i], "frame"), i + 1) << lines[i];
    }
    // Two R presses and one L. Adding R while L is held at 15 and the second player's R at 18
    // leave the count alone.
    EXPECT_EQ(field(lines.back(), "changes"), 3);
    // Pins the whole line, so adding, renaming or reordering a log field means updating this text
    // too.
    EXPECT_EQ(lines[6],
              "{\"frame\":7,\"weapon\":1,\"form\":0,\"terrain\":0,\"pose_kind\":0,\"hurt\":0,\"hp\":0,\"charge\":0,"
              "\"held\":2,\"cpu_lines\":0,\"changes\":1,\"shadn\":0,\"swap\":0,\"native_anim\":255,\"switches\":0,"
              "\"limited\":0,\"blocks\":0,\"reflections\":0,\"damage_events\":0,\"last_enemy\":0,\"last_damage\":0,"
              "\"coop\":{\"wait_mode\":0,\"waiting\":0,"
              "\"wait_address\":0,\"wait_page\":0,\"on\":0,\"ready\":0,\"owner\":0,\"round\":0,\"anchor\":0,"
              "\"dead\":[0,0],\"retry\":0,\"lives\":0,\"world\":0,\"updates\":[0,0],\"scene\":0,\"room_checks\":0,"
              "\"room_address\":0,\"room_flags\":0,\"inventory_pending\":0,\"source_pending\":0,"
              "\"source_handoffs\":[0,0],\"transitions\":[0,0],\"finishers\":[0,0],\"pages\":[0,0],\"ammo1\":[0,0],"
              "\"ammo7\":[128,128],\"players\":[[0,0,0,0,1],[0,0,0,0,1]],\"targets\":[0,0],\"target_active\":0,"
              "\"withdrawn\":0,\"teleport\":[0,0],\"select_hold\":[0,0],\"withdrawals\":[0,0],\"rejoins\":[0,0],"
              "\"revivals\":[0,0],\"checkpoint\":0,\"revive_pending\":0,\"deactivate_pending\":0},"
              "\"wide\":{\"on\":0,\"spawns\":0,\"full\":0,\"failed\":0}}");
}

TEST(VtrProgram, a_refused_value_stops_start_up_with_its_message) {
    temp_dir dir;
    // The messages are compared whole, newline included. The aspect is refused for its colon: the
    // save-state test below passes 16-9 and starts. The log path fails because its parent folders
    // do not exist.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--weapon-cycle", "maybe"}, "--weapon-cycle: invalid value maybe\n"},
        {{"--coop-view", "wide"}, "--coop-view: invalid value wide\n"},
        {{"--aspect", "16:9"}, "--aspect: invalid value 16:9\n"},
        {{"--vtr-controls-log", dir / "no/such/folder/log"},
         "--vtr-controls-log: invalid value " + dir / "no/such/folder/log" + "\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--frames", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        program_result r = vtr(args, dir);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    // The usage text lists the game options.
    program_result usage = run_program(VTR_PROGRAM, {}, dir);
    // Accepts the text on either stream. With no match on either, the sum is twice npos; a match
    // at 40 on one stream gives 40 + npos, which wraps to 39 and differs.
    EXPECT_NE(usage.out.find("       game options:\n         --weapon-cycle VALUE  on|off:") + usage.err.find(
                  "       game options:\n         --weapon-cycle VALUE  on|off:"),
              2 * std::string::npos);
}

// A state saved at frame 12 of a 30-frame run with features on continues
// with the straight run's hash lines; loaded with one of them off it is
// refused, since the sections saved must agree with the features running.
TEST(VtrProgram, a_state_saved_with_features_on_continues_like_the_straight_run) {
    struct feature_case {
        const char *why;
        std::vector<std::string> on;
        // A subset of the features in on: the first case drops co-op, the second Shadon.
        std::vector<std::string> one_off;
    };
    const feature_case cases[] = {
        {"weapons and co-op",
         {"--weapon-cycle", "on", "--coop", "on", "--coop-wait", "both"},
         {"--weapon-cycle", "on"}},
        {"Shadon, no-flicker and wide",
         {"--shadon", "on", "--no-flicker", "on", "--wide", "on", "--aspect", "16-9"},
         {"--no-flicker", "on", "--wide", "on"}},
    };
    for (const feature_case &c : cases) {
        // A fresh folder per case keeps one case's state and hash files from being read by the
        // next.
        temp_dir dir;
        const std::string script = write_script(dir);
        std::vector<std::string> common = {"--frames", "30", "--input", script};
        common.insert(common.end(), c.on.begin(), c.on.end());
        std::vector<std::string> a = common;
        a.insert(a.end(), {"--hash-out", dir / "a.hash", "--save-state", "12:" + dir / "s12"});
        program_result r = vtr(a, dir);
        ASSERT_EQ(r.status, 0) << c.why << ": " << r.err;
        // The resumed run repeats the features, script and frame limit. The limit is an end point,
        // not a length: resuming after frame 12 still stops at frame 29.
        std::vector<std::string> b = common;
        b.insert(b.end(), {"--hash-out", dir / "b.hash", "--load-state", dir / "s12"});
        r = vtr(b, dir);
        ASSERT_EQ(r.status, 0) << c.why << ": " << r.err;
        const std::vector<std::string> expected = hash_lines_from(slurp(dir / "a.hash"), 13);
        // Reads the resumed file from 0, so a line for a frame before 13 would also fail the
        // comparison.
        EXPECT_EQ(hash_lines_from(slurp(dir / "b.hash"), 0), expected) << c.why;
        // Frames 13 to 29 make 17 lines; the count also keeps two empty lists from passing as
        // equal.
        EXPECT_EQ(expected.size(), 17u) << c.why;
        std::vector<std::string> off = {"--frames", "2"};
        off.insert(off.end(), c.one_off.begin(), c.one_off.end());
        off.insert(off.end(), {"--load-state", dir / "s12"});
        r = vtr(off, dir);
        EXPECT_NE(r.status, 0) << c.why;
    }
}

}  // namespace
