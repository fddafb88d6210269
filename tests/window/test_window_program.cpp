// Whole runs of the window program under SDL's dummy video and audio
// drivers: option refusals, the first start's config.ini, the virtual
// controller, the recorded sound and the captured output.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "window_process.h"

namespace {

const std::string rom = DEMO_ROM;

struct program_dir {
    temp_dir dir;
    std::string exe = window_program_in(DEMO_PROGRAM, dir);
    window_result run(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), rom);
        return window_run(exe, args, dummy_drivers(env), dir);
    }
};

TEST(WindowProgram, UncappedNeedsAFrameLimitBeforeSdlStarts) {
    program_dir p;
    for (const std::vector<std::string> &extra :
         {std::vector<std::string>{"--uncapped"}, {"--uncapped", "--exit-after", "0"}}) {
        window_result r = p.run(extra);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "--uncapped requires a positive --exit-after frame limit\n");
    }
}

TEST(WindowProgram, FirstStartWritesConfigWithTheKeybindsZapperChoices) {
    program_dir p;
    FILE *f = fopen((p.dir / "keybinds.ini").c_str(), "w");
    fputs("[Zapper]\nMouse = off\nCrosshair = false\n", f);
    fclose(f);
    window_result r = p.run({"--hidden", "--exit-after", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string config = slurp(p.dir / "config.ini");
    EXPECT_NE(config.find("[Zapper]\nMouse = 0\nCrosshair = 0\n"), std::string::npos) << config;

    // Another config file: keybinds.ini is still the program folder's.
    ASSERT_EQ(mkdir((p.dir / "elsewhere").c_str(), 0755), 0);
    r = p.run({"--hidden", "--exit-after", "1", "--config", p.dir / "elsewhere/my.ini"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(p.dir / "elsewhere/my.ini").find("Mouse = 0\n"), std::string::npos);

    // A settings file that exists but cannot be read is left alone.
    ASSERT_EQ(mkdir((p.dir / "unreadable.ini").c_str(), 0755), 0);
    r = p.run({"--hidden", "--exit-after", "1", "--config", p.dir / "unreadable.ini"});
    EXPECT_TRUE(plat_is_directory((p.dir / "unreadable.ini").c_str()));
}

// SkipLauncher = 1 and no game file: the one named by rom.cfg beside
// config.ini starts; without a usable one, the usage text.
TEST(WindowProgram, StartWithoutAGameFileTakesRomCfg) {
    program_dir p;
    put_file(p.dir / "config.ini", "[Launcher]\nSkipLauncher = 1\n");
    const std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "TOBRIN_NO_LAUNCHER=0"};
    const std::vector<std::string> args = {"--hidden", "--exit-after", "1"};
    put_file(p.dir / "rom.cfg", rom + "\r\n");
    window_result r = window_run(p.exe, args, env, p.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no game file given: starting " + rom), std::string::npos) << r.err;

    struct row {
        const char *what;
        std::string pointer;
    } rows[] = {
        {"a missing file", (p.dir / "gone.nes") + "\n"},
        {"a folder", p.dir.path + "\n"},
        {"an empty line", "\n" + rom + "\n"},
        {"a line over 1023 characters", rom + std::string(1100, '/') + "\n"},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        put_file(p.dir / "rom.cfg", c.pointer);
        r = window_run(p.exe, args, env, p.dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("usage: ", 0), 0u) << r.err;
    }
}

// The capture of frame 61, with the virtual controller holding Right from
// frame 0: the ball has moved right of where it is without it. The picture
// is tests/window/virtual_pad_right_00061.png.
TEST(WindowProgram, VirtualControllerMovesTheBall) {
    program_dir p;
    FILE *f = fopen((p.dir / "pad.txt").c_str(), "w");
    fputs("# hold Right from the start\n0 dpright\n", f);
    fclose(f);
    std::vector<std::string> common = {"--hidden", "--uncapped", "--exit-after", "61", "--present-every", "60"};
    std::vector<std::string> still = common, moved = common;
    still.insert(still.end(), {"--present-out", "still.png"});
    moved.insert(moved.end(), {"--present-out", "moved.png", "--virtual-pad", "pad.txt"});
    ASSERT_EQ(p.run(still).status, 0);
    window_result r = p.run(moved);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[cyc input] virtual controller attached (1 steps)\n"), std::string::npos);
    EXPECT_NE(r.out.find("[cyc input] f=0 virtual controller step 1\n"), std::string::npos);
    EXPECT_EQ(file_hash(p.dir / "still_00001.png"), file_hash(p.dir / "moved_00001.png"));
    EXPECT_NE(file_hash(p.dir / "still_00061.png"), file_hash(p.dir / "moved_00061.png"));
    EXPECT_EQ(file_hash(p.dir / "moved_00061.png"), file_hash(PINNED_PAD_PICTURE));
    EXPECT_EQ(file_hash(p.dir / "moved_00061.png"), 0x17fc424087965cc9ull);

    // An unknown input ends the load; the run goes on without the pad.
    f = fopen((p.dir / "bad.txt").c_str(), "w");
    fputs("0 dpright\n5 jump\n", f);
    fclose(f);
    r = p.run({"--hidden", "--exit-after", "1", "--virtual-pad", "bad.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("bad.txt: unknown controller input jump\n"), std::string::npos);
    EXPECT_EQ(r.out.find("virtual controller attached"), std::string::npos);
}

// The demo build calls itself by its image: its replays are "demo-replay-...".
// Another image is refused first with what this program runs and how to
// build for another image, not with the mod catalog's complaint about it.
TEST(WindowProgram, CallsItselfByItsImageAndRefusesAnotherImage) {
    program_dir p;
    window_result r = p.run({"--hidden", "--exit-after", "2"}, {"TOBRIN_REPLAY_DIR=" + (p.dir / "replays")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    if (DIR *d = opendir((p.dir / "replays").c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    ASSERT_FALSE(names.empty()) << r.out;
    for (const std::string &name : names) EXPECT_EQ(name.rfind("demo-replay-", 0), 0u) << name;

    std::string image = slurp(rom);
    image[16 + 100] ^= 0x01;
    put_file(p.dir / "other.nes", image);
    r = window_run(p.exe, {p.dir / "other.nes", "--hidden", "--exit-after", "2"}, dummy_drivers(), p.dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("This program runs only the image it was built for: demo (PRG hash ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("TOBRIN_GAME_ROM=/path/to/image.nes ./run-demo"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("mod catalog"), std::string::npos) << r.err;
}

// A bad game file named on the command line is refused with the launcher's
// reason and the file's name in every mode: headless, without a display
// (the launcher cannot open) and with the launcher skipped. Never with the
// mod catalog's words alone.
TEST(WindowProgram, ABadGameFileIsNamedWithTheLaunchersReasonInEveryMode) {
    program_dir p;
    std::string other = slurp(rom);
    other[6] ^= 0x01;  // another cartridge description
    put_file(p.dir / "empty.nes", "");
    put_file(p.dir / "notes.nes", "not a cartridge, only some words\n");
    put_file(p.dir / "other.nes", other);
    put_file(p.dir / "locked.nes", slurp(rom));
    make_dirs(p.dir / "folder.nes");
    chmod((p.dir / "locked.nes").c_str(), 0);
    put_file(p.dir / "two\nlines.nes", "");
    const struct {
        const char *what;
        std::string path, reason;
        std::string shown = "";  // the name as said, where it differs from path
    } rows[] = {
        {"missing", p.dir / "missing.nes", "The file was not found."},
        {"a folder", p.dir / "folder.nes", "This is a folder, not a game file."},
        {"empty", p.dir / "empty.nes", "The file is empty."},
        {"text named .nes", p.dir / "notes.nes",
         "The file has no cartridge header: it is damaged or not an NES image."},
        {"another game's image", p.dir / "other.nes", "It is another game's image."},
        {"unreadable", p.dir / "locked.nes", std::string("The file cannot be read: ") + strerror(EACCES) + "."},
        // A line break in the name is shown as an escape: it cannot split
        // the line, nor make a second one that reads as the program's own.
        {"a name with a line break", p.dir / "two\nlines.nes", "The file is empty.",
         p.dir / "two\\x0Alines.nes"},
    };
    const struct {
        const char *name;
        std::vector<std::string> args, env;
    } modes[] = {
        {"headless", {"--headless", "--frames", "1"}, {}},
        {"no display", {"--hidden", "--exit-after", "1"},
         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "TOBRIN_NO_LAUNCHER=0", "DISPLAY=", "WAYLAND_DISPLAY="}},
        {"launcher skipped", {"--hidden", "--exit-after", "1"}, dummy_drivers()},
    };
    for (const auto &row : rows) {
        if (row.path == p.dir / "locked.nes" && access(row.path.c_str(), R_OK) == 0) {
            printf("the unreadable row is left out: this user (root?) reads a file of mode 000\n");
            continue;
        }
        for (const auto &mode : modes) {
            SCOPED_TRACE(std::string(row.what) + ", " + mode.name);
            std::vector<std::string> args = mode.args;
            args.insert(args.begin(), row.path);
            window_result r = window_run(p.exe, args, mode.env, p.dir);
            EXPECT_EQ(r.status, 2);
            const std::string shown = row.shown.empty() ? row.path : row.shown;
            EXPECT_NE(r.err.find("game file " + shown + ": " + row.reason + "\n"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("mods:"), std::string::npos) << r.err;
        }
    }
}

// A match started from the environment whose peer never comes says that
// the program ends: there is no lobby to go back to.
TEST(WindowProgram, AMatchFromTheEnvironmentWithoutItsPeerSaysTheProgramEnds) {
    program_dir p;
    window_result r = p.run({"--hidden", "--exit-after", "600"},
                            {"NES_NETPLAY=1", "NES_NET_SLOT=0", "NES_NET_BIND=127.0.0.1:0",
                             "NES_NET_PEER=127.0.0.1:9", "NES_NET_CONNECT_TIMEOUT_MS=300"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("nes_netplay: peers not connected after 300 ms — the program ends (the match was started "
                         "from the environment: no lobby to return to)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("returning to the lobby"), std::string::npos) << r.err;
}

// The peak of a mono 16-bit recording.
int peak_of(const std::string &raw) {
    int peak = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        int v = (int16_t)((uint8_t)raw[i] | (uint8_t)raw[i + 1] << 8);
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

TEST(WindowProgram, DiskAudioRecordsTheTuneHalvedAtVolumeFifty) {
    program_dir p;
    auto record = [&](const char *name) {
        std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (p.dir / name),
                                        "SDL_DISKAUDIODELAY=5"};
        window_result r = p.run({"--hidden", "--uncapped", "--exit-after", "150"}, env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("audio_device=1 audio_enabled=1"), std::string::npos) << r.out;
        return slurp(p.dir / name);
    };
    std::string full = record("full.raw");
    std::string config = slurp(p.dir / "config.ini");
    size_t at = config.find("Volume = 100");
    ASSERT_NE(at, std::string::npos);
    config.replace(at, 12, "Volume = 50");
    FILE *f = fopen((p.dir / "config.ini").c_str(), "w");
    fputs(config.c_str(), f);
    fclose(f);
    std::string half = record("half.raw");
    int full_peak = peak_of(full), half_peak = peak_of(half);
    EXPECT_GT(full_peak, 2000) << "the tune is heard";
    EXPECT_NEAR(half_peak, full_peak / 2, 1);
}

}  // namespace
