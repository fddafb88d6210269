// Whole runs of the program: start-up refusals with crafted images, the
// headless loop's outputs and the end of a run that went wrong.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/run_program.h"
#include "program/launcher.h"
#include "program/program.h"
#include "support/scratch.h"

namespace {

std::string read_bytes(const char *path) { return slurp(path); }

// The bytes are written by length in binary mode, so images with embedded zeros and empty strings
// work, and an existing file is replaced. A failed ASSERT_TRUE records a fatal failure but returns
// from this helper only; the calling test runs on to its next check.
void write_bytes(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

program_result demo(const std::vector<std::string> &args, const temp_dir &dir) {
    return run_program(DEMO_PROGRAM, args, dir);
}

// Reads four bytes, lowest first, and needs `at + 3` to lie inside the string. The uint8_t casts
// stop bytes of 0x80 and up from being sign-extended, and the top byte is widened before its shift
// so that it cannot land in an int's sign bit. Example: 80 BB 00 00 gives 0x80 + 0xBB00 = 48000.
uint32_t le32(const std::string &s, size_t at) {
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

// The two sizes of a WAV header agree with the file.
void expect_wav_sizes(const std::string &wav) {
    // The guard comes first because the reads below go up to byte 43.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes, and the data size at 40 leaves
    // out the whole 44-byte header. A file of 1044 bytes must therefore say 1036 and 1000. The
    // fixed offsets also demand that no further chunk stands before the data.
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(le32(wav, 24), 48000u);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
}

// The picture is fully decoded and its pixels are dropped at once, since only the size matters
// here. A missing or undecodable file makes stbi_load return null, which counts as no picture.
bool png_is_console_picture(const std::string &path) {
    int w = 0, h = 0, n = 0;
    unsigned char *rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!rgb) return false;
    stbi_image_free(rgb);
    return w == 256 && h == 240;
}

// ---- Start-up ---------------------------------------------------------------

TEST(StartUp, the_demo_program_runs_its_image_headless) {
    temp_dir dir;
    program_result r = demo({DEMO_ROM, "--headless", "--frames", "1"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // Standard error has to be empty, so even a harmless warning in a normal run fails this test.
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("ppu: implementation="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("mode=native frames=1 cycles="), std::string::npos) << r.out;
}

// Here the usage is an error message: it goes to standard error with status 2, unlike the same
// text asked for with --help. Both an option without an image and an entirely empty command line
// must lead to it.
TEST(StartUp, without_an_image_the_usage_text_ends_with_status_2) {
    temp_dir dir;
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--headless"}, std::vector<std::string>{}}) {
        program_result r = demo(args, dir);
        EXPECT_EQ(r.status, 2);
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means "begins with". The same idiom is used for prefixes in the tests below.
        EXPECT_EQ(r.err.rfind("usage: " DEMO_PROGRAM " <rom.nes | disk.fds>", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("[--present-out FILE [--present-every N] [--present-size WxH]]\n"), std::string::npos);
    }
}

// --help and -h print the usage on standard output and end with status 0,
// whatever follows them.
TEST(StartUp, help_prints_the_usage_and_ends_with_status_0) {
    temp_dir dir;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{DEMO_ROM, "-h", "--no-such-option"}}) {
        program_result r = demo(args, dir);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
        EXPECT_EQ(r.out.rfind("usage: " DEMO_PROGRAM " <rom.nes | disk.fds>", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("[--exit-after N [--uncapped]] [--virtual-pad FILE] [--window-input FILE]\n"),
                  std::string::npos)
            << r.out;
    }
}

// --version prints the program's name and the build's one version number
// on standard output and ends with status 0, whatever follows it.
TEST(StartUp, version_prints_the_builds_version_and_ends_with_status_0) {
    temp_dir dir;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{DEMO_ROM, "--version", "--no-such-option"}}) {
        program_result r = demo(args, dir);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
        // The whole output is compared, so nothing else may be printed beside the version line.
        // The macro has to be a string literal, as it is joined to its neighbours by the compiler.
        EXPECT_EQ(r.out, "Tobrin " TOBRIN_TEST_VERSION "\n");
    }
}

// One row of the refusal table. In `options` the "@" is replaced only as the first character of an
// option, while in `line` each "@/" is replaced wherever it stands.
struct refusal {
    const char *label;
    std::string image;                 // written to dir/game.nes
    std::vector<std::string> options;  // after the image path; "@" stands for the folder
    std::string line;                  // the whole stderr
};

// Each row must end with status 2 and exactly the expected standard error. Several images are
// wrong in one chosen place only, so the message shows which check caught them; the row with two
// differences pins the order of the checks.
TEST(StartUp, crafted_images_and_options_get_their_refusal) {
    const std::string rom = read_bytes(DEMO_ROM);
    // The edits below reach byte 116 and prg_hash reads 16384 bytes per PRG unit after the 16-byte
    // header, so a shorter demo image would be read past its end.
    ASSERT_GT(rom.size(), 16u + 16384u);
    std::string other_header = rom;
    other_header[6] ^= 0x01;  // mirroring: the description differs
    std::string other_both = other_header;
    other_both[16 + 100] ^= 0x01;  // and the program too
    // The explicit length and the counted zero strings are needed because a plain literal would
    // end at its first zero. The result is a 16-byte header and one disk side of 65500 bytes,
    // while byte 4, the number of sides, still says 0.
    std::string fds_no_sides = std::string("FDS\x1A", 4) + std::string(12, '\0') + std::string(65500, '\0');
    std::string fds_one_side = fds_no_sides;
    fds_one_side[4] = 1;
    const std::string cannot_load = "cannot load selected ROM (invalid or unsupported cartridge)\n";
    const std::string parse = "LOAD_REFUSED reason=parse\n" + cannot_load;
    // After the lines tools read, the launcher's reason with the file's name.
    auto game_file = [](const std::string &why) { return "game file @/game.nes: " + why + "\n"; };
    const std::string no_header = game_file("The file has no cartridge header: it is damaged or not an NES image.");
    const std::string another = game_file("It is another game's image.");
    std::string no_board = rom;
    // The mapper number is split over the upper halves of bytes 6 and 7: 0xF from here and 0xF0
    // from the next line make 255. The lower half of byte 6 is kept, so the mirroring and battery
    // bits stay as they were.
    no_board[6] = char((no_board[6] & 0x0F) | 0xF0);  // mapper 255: no board has it
    no_board[7] = char(0xF0);
    std::string impossible_board = rom;
    // Only the lower half of byte 7 changes, so the mapper number is still the demo's and the
    // refusal comes from the console type.
    impossible_board[7] = char((impossible_board[7] & 0xF0) | 0x01);  // a VS System board
    // Another image: first that this program runs the demo only (by its PRG
    // hash), then what differs, then how to build for another image.
    std::string other_program = rom;
    // Offset 16 + 100 lies behind the header, in the program data, so the description still
    // matches and only the hash differs.
    other_program[16 + 100] ^= 0x01;
    // 32-bit FNV-1a over the PRG alone: XOR in a byte, then multiply, with the product wrapping at
    // 32 bits. Byte 4 counts units of 16384 bytes, so a value of 1 hashes bytes 16 to 16399.
    // Header and CHR stay out of it, which is why a changed header is reported without a second
    // hash. The text buffer holds eight digits and the terminator.
    auto prg_hash = [](const std::string &image) {
        uint32_t h = 0x811C9DC5u;
        for (size_t i = 16; i < 16 + (size_t)(uint8_t)image[4] * 16384; i++) h = (h ^ (uint8_t)image[i]) * 16777619u;
        char text[9];
        snprintf(text, sizeof text, "%08X", h);
        return std::string(text);
    };
    const std::string built_for = "This program runs only the image it was built for: demo (PRG hash " + prg_hash(rom) + ").";
    const std::string how =
        " To run another image, build the program for it: TOBRIN_GAME_ROM=/path/to/image.nes ./run-demo (see the "
        "README).\n";
    const std::string metadata = built_for + " The selected image's cartridge description (its header) differs." + how;
    const std::string program_data =
        built_for + " The selected image's program data differs (PRG hash " + prg_hash(other_program) + ")." + how;

    // Some rows rest on details of their input. The truncated cartridge keeps 1000 bytes of at
    // least 16384 promised. The save rows spell one file in other letters or through "./", so
    // comparing the path text alone would not find them equal. The barcode 4901234567894 has a
    // valid check digit (24 + 3 x 34 = 126, and 4 more makes 130), so the refusal is due to the
    // board.
    const refusal cases[] = {
        {"empty file", "", {}, parse + game_file("The file is empty.")},
        {"FDS with zero sides", fds_no_sides, {}, parse + no_header},
        {"truncated cartridge", rom.substr(0, 16 + 1000), {},
         parse + game_file("The file is shorter than its header says: it is damaged.")},
        {"no board for the mapper", no_board, {}, "LOAD_REFUSED reason=mapper\n" + cannot_load + another},
        {"impossible board", impossible_board, {}, "LOAD_REFUSED reason=board\n" + cannot_load + another},
        {"metadata before program", other_both, {}, metadata + another},
        {"metadata", other_header, {}, metadata + another},
        {"program data", other_program, {}, program_data + another},
        {"disk image needs a cartridge for the runners", fds_one_side, {"--acccoin"},
         "--acccoin/--spam need a cartridge\n"},
        {"disk image without BIOS", fds_one_side, {},
         "@/game.nes needs the Famicom Disk System BIOS, and none is selected.\nTo provide it, give --fds-bios FILE, "
         "or build with game.toml [fds] bios (the window reads [FDS] Bios in its config.ini; headless runs do not).\n"},
        {"save file is the image in other letters", rom, {"--save-file", "@/GAME.NES"},
         "save files must be different from the ROM image\n"},
        {"save file is the image through another path", rom, {"--save-file", "@/./game.nes"},
         "save files must be different from the ROM image\n"},
        {"Datach save is the image", rom, {"--datach-save-file", "@/game.nes"},
         "save files must be different from the ROM image\n"},
        {"the two saves are one file", rom, {"--save-file", "@/a.sav", "--datach-save-file", "@/A.SAV"},
         "cartridge and Datach saves must use different files\n"},
        {"barcode on a board without a reader", rom, {"--barcode", "4901234567894"},
         "barcode requires Datach, 8/12/13 digits with valid checksum, and a positive module duration\n"},
        {"align 4 on NTSC", rom, {"--align", "4"}, "--align: 0..3 for this region\n"},
        {"align -1", rom, {"--align", "-1"}, "--align: 0..3 for this region\n"},
        {"align 5 on PAL", rom, {"--align", "5", "--region", "pal"}, "--align: 0..4 for this region\n"},
        {"extra scanlines on NROM", rom, {"--extra-scanlines", "10"},
         "--extra-scanlines requires an MMC1, UxROM or MMC3 cartridge\n"},
        {"replay view without a view mode", rom, {"--replay-view", "1", "--replay-exact"},
         "--replay-view: unavailable view mode\n"},
        {"replay video needs an exact replay", rom, {"--replay-video", "0,256,256,240"},
         "--replay-video: invalid geometry\n"},
    };
    for (const refusal &c : cases) {
        // A new folder per row keeps files of one run, such as saves, from influencing the next.
        temp_dir dir;
        write_bytes(dir / "game.nes", c.image);
        std::vector<std::string> args = {dir / "game.nes", "--headless", "--frames", "1"};
        for (std::string o : c.options) {
            // `o` is a copy, so the table keeps its "@". Dropping that one character leaves the
            // slash: "@/a.sav" becomes the folder's path followed by "/a.sav".
            if (o[0] == '@') o = dir.path + o.substr(1);
            args.push_back(o);
        }
        std::string line = c.line;
        // Only the "@" is replaced and the slash after it stays. The loop is needed because a line
        // may name the file more than once.
        for (size_t at = line.find("@/"); at != std::string::npos; at = line.find("@/", at))
            line.replace(at, 1, dir.path);
        program_result r = demo(args, dir);
        EXPECT_EQ(r.status, 2) << c.label;
        EXPECT_EQ(r.err, line) << c.label;
    }
}

// The "Cannot start game" box names the file it refuses (a player who
// started the program from a menu never sees standard error), escaped as
// standard error shows it: a line break or an escape sequence in a name can
// neither split the box's text nor pass for another line.
TEST(StartUp, the_refusal_box_names_the_file_as_standard_error_does) {
    temp_dir dir;
    std::string rom = read_bytes(DEMO_ROM);
    rom[6] ^= 0x01;  // another description: another game's image
    // The rows point into `rom`, so it has to be changed before this table is built and must stay
    // untouched while the table is in use.
    const struct {
        const char *label;
        std::string name;
        const char *bytes;  // null: no file
        // The size is separate from the bytes because an image contains zeros. Zero with a
        // non-null pointer creates an empty file, which is a different case from no file at all.
        size_t size;
        std::string shown;  // the name as the box shows it
    } rows[] = {
        {"missing", "missing.nes", nullptr, 0, "missing.nes"},
        {"empty", "empty.nes", "", 0, "empty.nes"},
        {"text", "notes.nes", "just some notes\n", 16, "notes.nes"},
        {"another game", "other.nes", rom.data(), rom.size(), "other.nes"},
        {"odd name", "two\nlines\x1b[31m.nes", "", 0, "two\\x0Alines\\x1B[31m.nes"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.label);
        const std::string path = dir / r.name;
        if (r.bytes) write_bytes(path, std::string(r.bytes, r.size));
        char why[256] = "", box[4600];
        // The launcher functions are called directly here, without starting a program. True means
        // that a problem was found and its reason stands in `why`; a row whose file were accepted
        // would stop the test.
        ASSERT_TRUE(cyc_launcher_game_file_problem(path.c_str(), why, sizeof why));
        const std::string text = std::string(why) + " Select the original ROM again in the launcher.";
        cyc_main_game_file_box(path.c_str(), text.c_str(), box, sizeof box);
        // The box is built from the raw path, yet must show the escaped one: the line feed in "odd
        // name" appears as the four characters \x0A and the escape byte as \x1B. The only real
        // line break is the one between the name and the text.
        EXPECT_EQ(std::string(box), "Game file: " + dir.path + "/" + r.shown + "\n" + text);
        EXPECT_EQ(cyc_launcher_shown_path(path.c_str()), dir.path + "/" + r.shown);
    }
}

// The unchanged image is run first, so the later refusal can only come from the one flipped bit in
// its PRG.
TEST(StartUp, a_program_built_for_a_test_rom_refuses_a_changed_copy_by_its_prg_hash) {
    temp_dir dir;
    std::string rom = read_bytes(BATTERY_ROM);
    program_result same = run_program(BATTERY_PROGRAM, {BATTERY_ROM, "--headless", "--frames", "1"}, dir);
    EXPECT_EQ(same.status, 0) << same.err;

    rom[16 + 0x3000] ^= 0x01;
    write_bytes(dir / "changed.nes", rom);
    program_result r = run_program(BATTERY_PROGRAM, {dir / "changed.nes", "--headless", "--frames", "1"}, dir);
    EXPECT_EQ(r.status, 2);
    // The program is called by its image ("battery") and names both hashes.
    const std::string head = "This program runs only the image it was built for: battery ";
    ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    unsigned hash = 0, expected = 0;
    int used = 0;
    // The first hash is the one the program was built for, the second that of the selected file.
    // %n does not count as a conversion, so a full match returns 2; it stores how much was read,
    // and `used` stays 0 if the sentence breaks off earlier.
    EXPECT_EQ(sscanf(r.err.c_str() + head.size(),
                     "(PRG hash %8X). The selected image's program data differs (PRG hash %8X).%n", &expected, &hash,
                     &used),
              2)
        << r.err;
    EXPECT_NE(hash, expected);
    // Whatever follows the parsed part is compared exactly, starting after the fixed head plus the
    // characters sscanf consumed.
    EXPECT_EQ(r.err.substr(head.size() + (size_t)used),
              " To run another image, build the program for it: TOBRIN_GAME_ROM=/path/to/image.nes ./run-demo (see "
              "the README).\ngame file " +
                  (dir / "changed.nes") + ": It is another game's image.\n");
}

// The accepted side of the limit: the refusal table shows that 4 is too high for NTSC and 5 too
// high for PAL.
TEST(StartUp, pal_accepts_alignment_4) {
    temp_dir dir;
    program_result r = demo({DEMO_ROM, "--headless", "--frames", "1", "--region", "pal", "--align", "4"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(StartUp, mods_root_reaches_the_catalog) {
    temp_dir dir;
    make_dirs(dir.path + "/mods/packages/bad/1");
    // The second line lacks a closing bracket, which gives the parser an error with a known line
    // number. Seeing that number in the message proves that the folder given on the command line
    // was really read.
    write_bytes(dir / "mods/packages/bad/1/manifest.toml", "format_version = 1\n[[target]\n");
    program_result r = demo({DEMO_ROM, "--headless", "--frames", "1", "--mods-root", dir / "mods"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "cannot read the mod catalog " + dir.path + "/mods: invalid manifest line 2\n");

    // A folder without packages is a valid, empty catalog and must not stop the start.
    make_dirs(dir.path + "/empty");
    program_result ok = demo({DEMO_ROM, "--headless", "--frames", "1", "--mods-root", dir / "empty"}, dir);
    EXPECT_EQ(ok.status, 0) << ok.err;
}

// ---- Headless outputs ---------------------------------------------------------

TEST(Headless, hash_lines_are_the_same_in_two_runs) {
    temp_dir dir;
    for (const char *name : {"a.txt", "b.txt"}) {
        program_result r = demo({DEMO_ROM, "--frames", "600", "--hash-out", dir / name}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string a = slurp(dir / "a.txt");
    EXPECT_EQ(a, slurp(dir / "b.txt"));
    // One line per frame; without this count two equally short or empty files would pass the
    // comparison above.
    EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 600);
    std::string first = a.substr(0, a.find('\n'));
    long frame = -1;
    unsigned long long trace, mem, cycles, hw;
    unsigned pc, ra, rx, ry, rs, rp, nmi, irq;
    int end = 0;
    // The thirteen conversions follow the order of the line. The two interrupt digits stand side
    // by side, so each is limited to one character, or the first would swallow both.
    EXPECT_EQ(sscanf(first.c_str(),
                     "%ld trace=%16llX mem=%16llX PC=%4X A=%2X X=%2X Y=%2X S=%2X P=%2X int=%1u%1u cycles=%llu "
                     "hw=%16llX%n",
                     &frame, &trace, &mem, &pc, &ra, &rx, &ry, &rs, &rp, &nmi, &irq, &cycles, &hw, &end),
              13)
        << first;
    // %n stored where the parse stopped; being at the end of the line rules out extra text behind
    // the last field.
    EXPECT_EQ((size_t)end, first.size());
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(rp & 0x30, 0u);  // P as reported: bits 4 and 5 clear
    // Every hexadecimal field at its full width.
    EXPECT_EQ(first.size(), std::string("0 trace= mem= PC= A= X= Y= S= P= int= cycles= hw=").size() + 16 + 16 + 4 +
                                2 * 5 + 2 + std::to_string(cycles).size() + 16);
}

// The traced frame is the middle one of three, so the comparison covers frames before, during and
// after tracing.
TEST(Headless, a_trace_of_one_frame_leaves_the_hash_lines_alone) {
    temp_dir dir;
    program_result plain = demo({DEMO_ROM, "--frames", "3", "--hash-out", dir / "a.txt"}, dir);
    ASSERT_EQ(plain.status, 0) << plain.err;
    program_result traced = demo({DEMO_ROM, "--frames", "3", "--hash-out", dir / "b.txt", "--trace-frame", "1",
                                  "--trace-out", dir / "trace.txt"},
                                 dir);
    ASSERT_EQ(traced.status, 0) << traced.err;
    EXPECT_EQ(slurp(dir / "a.txt"), slurp(dir / "b.txt"));
    std::string trace = slurp(dir / "trace.txt");
    // One frame of bus cycles: about 29,781 lines, not three frames' worth.
    size_t lines = std::count(trace.begin(), trace.end(), '\n');
    EXPECT_GT(lines, 29000u);
    // Three traced frames would give about 89,343 lines, above this limit of 80,000.
    EXPECT_LT(lines, 2 * 40000u);
}

TEST(Headless, realtime_runs_paced_to_the_end) {
    temp_dir dir;
    program_result r = demo({DEMO_ROM, "--frames", "3", "--realtime"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // The space after the 3 matters: without it "frames=30" would match too.
    EXPECT_NE(r.out.find("mode=native frames=3 "), std::string::npos);
    // The run's speed, measured over the whole run.
    EXPECT_NE(r.out.find("speed: 3 frames in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" frames per second\n"), std::string::npos) << r.out;
}

// With no frame run, the closing reports and the screenshot must still be produced, so neither may
// depend on a finished frame.
TEST(Headless, zero_frames_reports_frames_0_and_the_power_on_picture) {
    temp_dir dir;
    program_result r = demo({DEMO_ROM, "--frames", "0", "--screenshot", dir / "shot.png"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("mode=native frames=0 cycles="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("native_intervals: cycles="), std::string::npos);
    EXPECT_NE(r.out.find("sprite_output_spans: spans="), std::string::npos);
    EXPECT_NE(r.out.find("raster_output_tiles: tiles="), std::string::npos);
    EXPECT_NE(r.out.find("apu_event_spans: spans="), std::string::npos);
    EXPECT_TRUE(png_is_console_picture(dir / "shot.png"));
}

// Frames count from 0, so 130 frames end with frame 129 and the multiples of 60 among them are 0,
// 60 and 120. Their five-digit numbers go before the extension, while the plain name receives the
// picture at the end of the run.
TEST(Headless, shot_every_writes_numbered_frames_and_the_last_one) {
    temp_dir dir;
    program_result r = demo({DEMO_ROM, "--frames", "130", "--screenshot", dir / "shot.png", "--shot-every", "60"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *name : {"shot_00000.png", "shot_00060.png", "shot_00120.png", "shot.png"})
        EXPECT_TRUE(png_is_console_picture(dir / name)) << name;
    EXPECT_FALSE(plat_file_exists((dir / "shot_00180.png").c_str()));
    EXPECT_NE(slurp(dir / "shot_00000.png"), slurp(dir / "shot_00120.png"));  // the demo scrolls
}

TEST(Headless, one_second_of_wav_has_its_sizes_in_the_header) {
    temp_dir dir;
    program_result r = demo({DEMO_ROM, "--frames", "60", "--wav-out", dir / "a.wav"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("audio: 48000 Hz, "), std::string::npos) << r.out;
    std::string wav = slurp(dir / "a.wav");
    expect_wav_sizes(wav);
    // 60 frames of 1/60.0988 s at 48000 Hz: 47,922 samples, give or take
    // what is still in the filters at the end.
    EXPECT_NEAR((double)(wav.size() - 44) / 2, 47922.0, 100.0);
    bool sound = false;
    // The scan stops at the first sample with a non-zero byte; correct sizes alone would also fit
    // a silent file.
    for (size_t i = 44; i + 1 < wav.size() && !sound; i += 2) sound = wav[i] || wav[i + 1];
    EXPECT_TRUE(sound) << "the demo plays a tune";
}

// Three frames are numbered 0 to 2, so the memory dump is due after the very last one and must not
// be lost as the loop ends.
TEST(Headless, state_and_memory_dumps_are_written_after_their_frame) {
    temp_dir dir;
    program_result r = demo({DEMO_ROM, "--frames", "3", "--state-frame", "1", "--state-out", dir / "hw.txt",
                             "--mem-frame", "2", "--mem-out", dir / "mem.txt"},
                            dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(dir / "hw.txt"), "<missing>");
    EXPECT_EQ(slurp(dir / "mem.txt").rfind("cycles ", 0), 0u);
}

TEST(Headless, frame_log_holds_the_frames_of_its_range) {
    temp_dir dir;
    for (const char *at : {"vblank", "mesen"}) {
        // Both ends of 10:12 are included, which gives three records. The second pass reuses the
        // same file name, so the exact size check below also shows that an old log is replaced and
        // not extended.
        program_result r = demo({DEMO_ROM, "--frames", "15", "--frame-log", dir / "f.log", "--frame-log-frames",
                                 "10:12", "--frame-log-at", at},
                                dir);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string log = slurp(dir / "f.log");
        ASSERT_GE(log.size(), 12u);
        EXPECT_EQ(log.substr(0, 8), "CYCFRAME");
        EXPECT_EQ(le32(log, 8), 2u);
        // NROM with CHR ROM and no PRG RAM: 36 + 32 + 256 + 2048 + 2048 + 122880.
        const size_t record = 36 + 32 + 256 + 2048 + 2048 + 122880;
        // One record is 127,300 bytes, so the file must have 12 + 381,900 = 381,912.
        ASSERT_EQ(log.size(), 12 + 3 * record) << at;
        for (int i = 0; i < 3; i++) {
            size_t at_record = 12 + i * record;
            EXPECT_EQ(le32(log, at_record), 10u + i);
            // These fields give the lengths of the record's variable blocks: 2048, 2048, 0, 0 and
            // 122880. Together with the fixed 36 + 32 + 256 bytes they add up to the record size,
            // and the zeros belong to the memories this cartridge lacks.
            EXPECT_EQ(le32(log, at_record + 12), 2048u);
            EXPECT_EQ(le32(log, at_record + 16), 2048u);
            EXPECT_EQ(le32(log, at_record + 20), 0u);
            EXPECT_EQ(le32(log, at_record + 24), 0u);
            EXPECT_EQ(le32(log, at_record + 28), 122880u);
        }
    }
}

// The run starts with an existing log, so it checks reading the older line forms, adding up counts
// and writing the result in one form and sorted order.
TEST(Headless, miss_log_lists_interpreted_rom_addresses_and_merges) {
    temp_dir dir;
    std::string path = dir / "miss.txt";
    // Earlier counts at the vectors, which never run: in the three line
    // forms, one without a count, one on a page the image does not have.
    write_bytes(path, "# old\n4k:03:FFFF 7\n1:FFFF 2\nfffe 5\nfffb\n4k:09:C000 4\n");
    program_result r = demo({DEMO_ROM, "--frames", "2", "--interp-only", "--miss-log", path}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("mode=interp-only frames=2"), std::string::npos) << r.out;
    size_t at = r.out.find("miss-log: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    unsigned started = 0;
    ASSERT_EQ(sscanf(r.out.c_str() + at, "miss-log: %u ROM addresses", &started), 1);
    EXPECT_GT(started, 10u);
    EXPECT_NE(r.out.find(" ROM addresses started an instruction on the interpreter this run -> " + path + "\n"),
              std::string::npos);
    std::string log = slurp(path);
    EXPECT_EQ(log.rfind("# ROM instruction starts executed by the interpreter: PRG bank, address, count.\n"
                        "# Written by game --miss-log (merged across runs).\n",
                        0),
              0u);
    // 16 KB of PRG are four 4 KB pages; $F000-$FFFF shows page 3.
    size_t fffb = log.find("4k:03:FFFB 1\n"), fffe = log.find("4k:03:FFFE 5\n"), ffff = log.find("4k:03:FFFF 9\n");
    EXPECT_NE(fffb, std::string::npos) << log;
    EXPECT_NE(fffe, std::string::npos) << log;
    EXPECT_NE(ffff, std::string::npos) << log;
    EXPECT_TRUE(fffb < fffe && fffe < ffff);
    EXPECT_EQ(log.find("4k:09"), std::string::npos);
    // Two heading lines, one line for each address started in this run and the three merged ones.
    // The sum works only because those three are never executed; the old comment and the line for
    // page 9 are gone.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2 + (long)started + 3);
}

// ---- Failures that must not end a run in silence -----------------------------

TEST(Headless, unopenable_hash_or_trace_file_is_refused) {
    temp_dir dir;
    // The folder does not exist, so opening the file fails. These two outputs stop the program
    // with this single message, whereas the outputs in the next test let the run go on.
    program_result h = demo({DEMO_ROM, "--frames", "1", "--hash-out", "/nonexistent-dir/h.txt"}, dir);
    EXPECT_EQ(h.status, 2);
    EXPECT_EQ(h.err, "cannot write /nonexistent-dir/h.txt\n");
    program_result t =
        demo({DEMO_ROM, "--frames", "1", "--trace-frame", "0", "--trace-out", "/nonexistent-dir/t.txt"}, dir);
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.err, "cannot write /nonexistent-dir/t.txt\n");
}

// The path is the last element of each case, so c.back() is the name the message must contain.
// /dev/full can be opened but rejects the data, which covers a failure at writing and not at
// opening.
TEST(Headless, an_output_that_could_not_be_written_makes_the_status_nonzero) {
    const std::vector<std::string> cases[] = {
        {"--wav-out", "/nonexistent-dir/a.wav"},
        {"--state-frame", "0", "--state-out", "/nonexistent-dir/hw.txt"},
        {"--mem-frame", "0", "--mem-out", "/nonexistent-dir/mem.txt"},
        {"--screenshot", "/nonexistent-dir/s.png"},
        {"--ring-out", "/nonexistent-dir/ring.txt"},
        {"--wav-out", "/dev/full"},
    };
    for (const std::vector<std::string> &c : cases) {
        temp_dir dir;
        std::vector<std::string> args = {DEMO_ROM, "--frames", "2"};
        args.insert(args.end(), c.begin(), c.end());
        program_result r = demo(args, dir);
        EXPECT_EQ(r.status, 2) << c.back();
        EXPECT_NE(r.err.find("cannot write " + c.back() + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("mode=native frames=2 "), std::string::npos) << "the run went on: " << c.back();
    }
}

// The state is due after frame 1 of five, so its failure ends the run early. The sound file still
// needs its final sizes and the battery memory still has to reach the disk.
TEST(Headless, a_failed_save_state_still_finishes_the_wav_and_the_battery_save) {
    temp_dir dir;
    program_result r = run_program(BATTERY_PROGRAM,
                                   {BATTERY_ROM, "--frames", "5", "--save-file", dir / "game.sav", "--wav-out",
                                    dir / "a.wav", "--save-state", "1:/nonexistent-dir/x.st"},
                                   dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--save-state /nonexistent-dir/x.st: "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("frames=2 "), std::string::npos) << r.out;  // the run ended after frame 1
    std::string wav = slurp(dir / "a.wav");
    expect_wav_sizes(wav);
    // Two frames give about 1,600 samples; 1000 is a low bound that still rules out a header with
    // almost no sound.
    EXPECT_GT(wav.size(), 44u + 2 * 1000);  // two frames of samples
    std::string save = slurp(dir / "game.sav");
    // The size is asserted before the two bytes are read. They show that the file holds memory
    // from the run and not just zeros.
    ASSERT_EQ(save.size(), 8192u);
    EXPECT_EQ((uint8_t)save[0], 0xA5);
    EXPECT_EQ((uint8_t)save[1], 0x5A);
}

}  // namespace
