// kui_probe's binds and ini-set rows, as a script or a test would run them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "binds_fixture.h"
#include "driver/run_program.h"

namespace {

program_result probe(const std::vector<std::string> &args, const temp_dir &scratch) {
    return run_program(std::string(TOBRIN_TEST_BIN) + "/kui_probe", args, scratch);
}

TEST(ProbeBinds, IniSetSetsOrRefusesWithoutTouchingTheFile) {
    temp_dir dir;
    std::string path = dir / "config.ini";
    put_file(path, "[KeyMap]\r\nTurbo = F1\r\n");
    program_result r = probe({"ini-set", path, "Key]Map", "Turbo", "Tab"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(path), "[KeyMap]\r\nTurbo = F1\r\n");
    r = probe({"ini-set", path, "keymap", "Turbo", "Tab"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(path), "[KeyMap]\nTurbo = Tab\n");
}

TEST(ProbeBinds, RecordsAndRewrites) {
    temp_dir dir;
    std::string path = dir / "keybinds.ini";
    put_file(path, "# mine\r\n[player1]\r\nup = W\r\n[camera]\r\ntoggle = Mouse1\r\n");
    program_result r = probe({"binds", "nes", path, "--rewrite"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("player1.up = 26 \"W\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("camera.toggle = 0 \"(unbound)\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("zapper.mouse = 1\n"), std::string::npos) << r.out;
    std::string once = slurp(path);
    EXPECT_EQ(once.rfind("# mine\n[player1]\nup = W\ndown = Down\n", 0), 0u) << once;
    ASSERT_EQ(probe({"binds", "nes", path, "--rewrite"}, dir).status, 0);
    EXPECT_EQ(slurp(path), once);

    // Every format reads a missing file; a folder is refused.
    std::string folder = dir / "folder";
    mkdir(folder.c_str(), 0755);
    for (const char *format : {"psx-pad", "n64-pad", "nes", "psx", "n64", "genesis", "gb", "keybinds", "config"}) {
        EXPECT_EQ(probe({"binds", format, dir / (std::string(format) + ".ini")}, dir).status, 0) << format;
        EXPECT_EQ(probe({"binds", format, folder, "--rewrite"}, dir).status, 2) << format;
    }
    EXPECT_EQ(probe({"binds", "snes", path}, dir).status, 2);
}

}  // namespace
