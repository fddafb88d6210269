// The RAM-code capture: what the interpreter records from RAM, the log's
// text, merging a log back (twice the same capture doubles every count),
// its line rules and bounds, and a rewrite that fails keeping the old log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ramview.h"
#include "platform/plat.h"
#include "support/rng.h"
#include "support/scratch.h"
#include "views.h"

namespace {

class Capture : public ::testing::Test {
  protected:
    std::vector<uint8_t> rom;

    // The fixture from power-on, interpreted, with the capture on.
    void start() {
        char msg[256];
        ASSERT_TRUE(plat_read_file(RAMVIEW_ROM, rom, msg, sizeof msg)) << msg;
        ASSERT_TRUE(cyc_machine_load_ines(rom.data(), rom.size()));
        cyc_ramview_install_table(fixture_views, 6);
        cyc_machine_power_on(0);
        cyc_native_enabled = 0;
        cyc_machine_cpu_power_on();
        ASSERT_TRUE(cyc_ramview_capture_enable());
    }
    void TearDown() override {
        cyc_ramview_install_table(nullptr, 0);
        cyc_ramview_capture_free();
        cyc_native_enabled = 1;
        test_cart_unload();
    }
    std::string text() {
        char *t = nullptr;
        size_t n = 0;
        long lines = 0;
        cyc_ramview_capture_text("game", &t, &n, &lines);
        std::string s(t, n);
        free(t);
        return s;
    }
};

std::vector<std::string> lines_of(const std::string &s, const char *prefix) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

TEST_F(Capture, interpreted_ram_code_is_recorded_once_per_form_and_the_stack_page_and_mirrors_never) {
    start();
    for (int f = 0; f < 4; f++) cyc_machine_run_frame();
    std::string s = text();
    EXPECT_EQ(s.rfind("# RAM code that ran on the interpreter with no compiled view (cycle backend).\n"
                      "# Written by game --capture-log (merged across runs); game.toml [game] cycle_capture_file.\n"
                      "# insn ADDR BYTES COUNT | code ADDR HASH COUNT PCS + data HEX (1026 bytes) | volatile ADDR "
                      "VALUE IMAGE COUNT\n",
                      0),
              0u)
        << s;
    std::vector<std::string> insns = lines_of(s, "insn ");
    // Routine A (8 instructions, the LDA at $030A in eight forms) and B (5).
    EXPECT_EQ(insns.size(), 7u + 8u + 5u) << s;
    EXPECT_EQ(lines_of(s, "insn 030A A9").size(), 8u);
    EXPECT_EQ(lines_of(s, "insn 0180").size(), 0u);  // the stack page
    EXPECT_EQ(lines_of(s, "insn 0B").size(), 0u);    // the mirror
    EXPECT_EQ(lines_of(s, "insn 6000 A512 ").size(), 1u);
    // The LDA's operand is rewritten as it runs: its second form makes the
    // snapshots compare its opcode only, so each area keeps one snapshot.
    std::vector<std::string> code = lines_of(s, "code ");
    ASSERT_EQ(code.size(), 2u) << s;
    EXPECT_NE(code[0].find("code 0000 "), std::string::npos);
    EXPECT_NE(code[0].find(" 0300,0302,0304,0305,0307,030A,030C,030E"), std::string::npos) << code[0];
    EXPECT_NE(code[1].find(" 6000,6002,6003,6005,6007"), std::string::npos) << code[1];
    std::vector<std::string> data = lines_of(s, "data ");
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].size(), 5u + 2052u);
    // Stores the views do not expect: the operand at $030B with 1 to 7.
    EXPECT_EQ(lines_of(s, "volatile 030B ").size(), 7u) << s;
    EXPECT_EQ(lines_of(s, "volatile 030B 00").size(), 0u);
    EXPECT_NE(s.find("volatile 030B 03 00000011 "), std::string::npos);
    EXPECT_EQ(cyc_ramview_capture_dropped(), 0u);
}

// Each count of a log line ("insn", "code", "volatile": the last number
// before the PC list or the end), the rest of the line kept as its key.
std::map<std::string, uint64_t> counts_of(const std::string &s) {
    std::map<std::string, uint64_t> m;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("insn ", 0) == 0 || l.rfind("volatile ", 0) == 0) {
            size_t sp = l.rfind(' ');
            m[l.substr(0, sp)] += std::stoull(l.substr(sp + 1));
        } else if (l.rfind("code ", 0) == 0) {
            std::istringstream w(l);
            std::string code, addr, hash, pcs;
            uint64_t count;
            w >> code >> addr >> hash >> count >> pcs;
            m[code + " " + addr + " " + hash + " " + pcs] += count;
        } else if (l.rfind("data ", 0) == 0) {
            m[l]++;
        }
    }
    return m;
}

TEST_F(Capture, the_same_capture_twice_doubles_every_count) {
    temp_dir dir;
    std::string path = dir / "capture.log";
    start();
    for (int f = 0; f < 3; f++) cyc_machine_run_frame();
    long insns = cyc_ramview_capture_write(path.c_str(), "game");
    EXPECT_GT(insns, 0);
    std::string first = slurp(path);
    TearDown();
    start();
    for (int f = 0; f < 3; f++) cyc_machine_run_frame();
    EXPECT_EQ(cyc_ramview_capture_write(path.c_str(), "game"), insns);
    std::string second = slurp(path);
    std::map<std::string, uint64_t> a = counts_of(first), b = counts_of(second);
    ASSERT_EQ(a.size(), b.size());
    for (const auto &[key, count] : a) {
        if (key.rfind("data ", 0) == 0) {
            EXPECT_EQ(b[key], 1u);  // the same snapshot, not a second one
            continue;
        }
        EXPECT_EQ(b[key], 2 * count) << key;
    }
    // With the capture off nothing is written.
    cyc_ramview_capture_free();
    EXPECT_EQ(cyc_ramview_capture_write(path.c_str(), "game"), -1);
    EXPECT_EQ(slurp(path), second);
}

TEST_F(Capture, a_rewrite_that_fails_keeps_the_old_log) {
    temp_dir dir;
    std::string path = dir / "capture.log";
    put_file(path, "insn 0300 E610 5\n");
    // No temporary the log could be written to can be made: every name
    // the replacement would try is taken.
    auto temp = [&](int n) { return path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(n); };
    for (int n = 0; n < 100; n++) make_dirs(temp(n));
    start();
    cyc_machine_run_frame();
    EXPECT_EQ(cyc_ramview_capture_write(path.c_str(), "game"), -1);
    EXPECT_EQ(slurp(path), "insn 0300 E610 5\n");
    for (int n = 0; n < 100; n++) rmdir(temp(n).c_str());
}

std::string data_line(uint8_t fill) {
    std::string s = "data ";
    char hex[3];
    for (int i = 0; i < 1026; i++) {
        snprintf(hex, sizeof hex, "%02X", (uint8_t)(fill + i));
        s += hex;
    }
    return s;
}

TEST_F(Capture, log_lines_follow_their_rules_and_every_field_is_bounded) {
    start();
    std::string valid = data_line(0);
    std::string text =
        "# a comment\n\n"
        "insn 0300 E6 1\n"          // 1 byte
        "insn 0302 A510 2\r\n"      // carriage returns dropped
        "insn 0304 8D0A03 3\n"      // 3 bytes
        "insn 0306 8D0A03E 4\n"     // 7 characters: 3 bytes
        "insn 0308 8D0A03EA 5\n"    // 8 characters: skipped
        "insn 030A E 6\n"           // 1 character: skipped
        "insn 030C ZZ 7\n"          // not hexadecimal: skipped
        "insn 10300 E6 8\n"         // address above $FFFF: skipped
        "insn 0900 E6 9\n"          // no index (a mirror): skipped
        "insn 0310 E6 99999999999\n"  // count beyond 32 bits: skipped
        "code 0000 0 5 0301\n"      // not followed by data: dropped...
        "volatile 0010 05 00000011 2\n"  // ...and this line still read
        "volatile 0010 105 00000011 2\n"  // value above $FF: skipped
        "code 0400 0 6 0300,0401,07FF,0800,xyz\n" +  // only 0401 and 07FF lie inside
        valid + "\n"
        "code 0000 0 7 0001\n"
        "data 00\n"                 // malformed: dropped with its code line
        "insn 0312 EA 10\n"
        "code 0200 0 8 0200\n" +    // not the start of a 1 KB area
        valid + "\n"
        "code 0800 0 9 0800\n" +    // no index
        valid + "\n"
        "code 6000 0 11 6004\n" +   // the last line, without a line break
        valid;
    cyc_ramview_capture_merge_text(text.data(), text.size());
    std::string s = this->text();
    EXPECT_EQ(lines_of(s, "insn ").size(), 5u) << s;
    EXPECT_NE(s.find("insn 0300 E6 1\n"), std::string::npos);
    EXPECT_NE(s.find("insn 0302 A510 2\n"), std::string::npos);
    EXPECT_NE(s.find("insn 0304 8D0A03 3\n"), std::string::npos);
    EXPECT_NE(s.find("insn 0306 8D0A03 4\n"), std::string::npos);
    EXPECT_NE(s.find("insn 0312 EA 10\n"), std::string::npos);
    EXPECT_NE(s.find("volatile 0010 05 00000011 2\n"), std::string::npos);
    EXPECT_EQ(lines_of(s, "volatile ").size(), 1u);
    std::vector<std::string> code = lines_of(s, "code ");
    ASSERT_EQ(code.size(), 2u) << s;
    EXPECT_NE(code[0].find("code 0400 "), std::string::npos);
    EXPECT_NE(code[0].find(" 6 0401,07FF"), std::string::npos) << code[0];
    EXPECT_NE(code[1].find("code 6000 "), std::string::npos);
    EXPECT_NE(code[1].find(" 11 6004"), std::string::npos) << code[1];
    EXPECT_EQ(lines_of(s, "data ")[0], valid);
}

// Mutated logs merge without reading or writing outside the tables (the
// sanitizer builds run this too).
TEST_F(Capture, mutated_logs_merge_safely) {
    start();
    for (int f = 0; f < 2; f++) cyc_machine_run_frame();
    std::string base = text() + "code 0400 0 3 03FF,0400,FFFF,0000\n" + data_line(7) + "\n";
    static const char *const tokens[] = {"insn ", "code ", "data ", "volatile ", "\n", ",", " ", "FFFF", "FFFFFFFF",
                                         "0400", "-1", "99999999999", "\r", "%n%s", "0B00"};
    test_rng rng{0x5EED0033u};
    for (int i = 0; i < 400; i++) {
        std::vector<uint8_t> v(base.begin(), base.end());
        test_mutate(v, rng, tokens, sizeof tokens / sizeof *tokens, true);
        cyc_ramview_capture_merge_text((const char *)v.data(), v.size());
    }
    std::string s = text();
    EXPECT_LE(lines_of(s, "code 0000 ").size() + lines_of(s, "code 0400 ").size(), 512u);
}

}  // namespace
