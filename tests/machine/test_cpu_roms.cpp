// Public CPU test ROMs run on the CPU core alone, against the recording test
// bus: nestest's automation mode compared line by line with its golden log,
// and the instr_test-v5 singles with a bus that stands in for the PPU and APU
// registers and gives the $6000 RAM of their result protocol.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_test_bus.h"
#include "platform/plat.h"

namespace {

std::string rom_path(const char *rel) {
    return std::string(TOBRIN_SHARED_ROMS) + "/" + rel;
}

bool load(const char *rel, std::vector<uint8_t> &out) {
    char msg[256];
    return plat_read_file(rom_path(rel).c_str(), out, msg, sizeof msg);
}

// One line of nestest.log, without the PPU columns.
struct log_line {
    uint16_t pc;
    int nbytes;
    uint8_t bytes[3];
    uint8_t a, x, y, p, s;
    uint64_t cyc;
};

bool parse_line(const char *text, log_line &out) {
    unsigned pc;
    if (std::sscanf(text, "%4x", &pc) != 1) return false;
    out.pc = uint16_t(pc);
    out.nbytes = 0;
    for (int i = 0; i < 3; i++) {
        unsigned b;
        if (std::sscanf(text + 6 + 3 * i, "%2x", &b) != 1 || text[6 + 3 * i] == ' ') break;
        out.bytes[out.nbytes++] = uint8_t(b);
    }
    const char *regs = std::strstr(text, "A:");
    const char *cyc = std::strstr(text, "CYC:");
    unsigned a, x, y, p, s;
    unsigned long long c;
    if (!regs || !cyc ||
        std::sscanf(regs, "A:%2x X:%2x Y:%2x P:%2x SP:%2x", &a, &x, &y, &p, &s) != 5 ||
        std::sscanf(cyc, "CYC:%llu", &c) != 1)
        return false;
    out.a = uint8_t(a), out.x = uint8_t(x), out.y = uint8_t(y), out.p = uint8_t(p),
    out.s = uint8_t(s);
    out.cyc = c;
    return true;
}

std::string describe(const log_line &l) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04X A:%02X X:%02X Y:%02X P:%02X SP:%02X CYC:%llu", l.pc, l.a,
                  l.x, l.y, l.p & 0xCF, l.s, (unsigned long long)l.cyc);
    return buf;
}

TEST(cpu_roms, nestest_matches_its_golden_log_line_for_line) {
    std::vector<uint8_t> rom, text;
    if (!load("nestest/nestest.nes", rom) || !load("nestest/nestest.log", text))
        GTEST_SKIP() << "nestest not found under " << TOBRIN_SHARED_ROMS;
    ASSERT_GE(rom.size(), 16u + 0x4000u);
    test_bus_reset();
    tbus.recording = false;
    tbus.mirror_ram = true;
    std::memcpy(tbus.mem + 0x8000, rom.data() + 16, 0x4000);
    std::memcpy(tbus.mem + 0xC000, rom.data() + 16, 0x4000);
    cyc_cpu.pc = 0xC000;
    cyc_cpu.s = 0xFD;
    cyc_cpu_set_p(0x24);
    const uint64_t first_cycle = 7;

    text.push_back(0);
    char *cursor = reinterpret_cast<char *>(text.data());
    int line_no = 0;
    while (*cursor) {
        char *end = std::strchr(cursor, '\n');
        if (end) *end = 0;
        line_no++;
        log_line want;
        ASSERT_TRUE(parse_line(cursor, want)) << "line " << line_no << ": " << cursor;
        log_line got{cyc_cpu.pc,
                     want.nbytes,
                     {},
                     cyc_cpu.a,
                     cyc_cpu.x,
                     cyc_cpu.y,
                     cyc_cpu_p_reported(),
                     cyc_cpu.s,
                     first_cycle + tbus.cycles};
        for (int i = 0; i < want.nbytes; i++) got.bytes[i] = tbus.mem[uint16_t(cyc_cpu.pc + i)];
        want.p &= 0xCF;  // bits 4 and 5 are not flags
        ASSERT_EQ(describe(got), describe(want)) << "line " << line_no << ": " << cursor;
        ASSERT_EQ(0, std::memcmp(got.bytes, want.bytes, size_t(want.nbytes))) << "line " << line_no;
        cyc_cpu_step();
        if (!end) break;
        cursor = end + 1;
    }
    EXPECT_EQ(line_no, 8991);
    EXPECT_EQ(tbus.mem[0x0002], 0x00) << "official-opcode error code";
    EXPECT_EQ(tbus.mem[0x0003], 0x00) << "unofficial-opcode error code";
}

// The blargg singles: 32 KB NROM, result protocol at $6000. The PPU status
// reads as vertical blank so that the start-up waits end; other PPU and APU
// registers read as zero and ignore writes.
struct instr_result {
    bool finished;
    uint8_t code;
    std::string text;
};

instr_result run_instr_test(const std::vector<uint8_t> &rom) {
    test_bus_reset();
    tbus.recording = false;
    tbus.mirror_ram = true;
    size_t prg = size_t(rom[4]) * 0x4000;
    for (size_t off = 0; off < 0x8000; off += prg)
        std::memcpy(tbus.mem + 0x8000 + off, rom.data() + 16, prg);
    tbus.read_io = [](uint16_t a) -> int {
        if (a >= 0x2000 && a < 0x4020) return (a & 0x2007) == 0x2002 ? 0x80 : 0x00;
        return -1;
    };
    tbus.write_io = [](uint16_t a, uint8_t) { return (a >= 0x2000 && a < 0x4020) || a >= 0x8000; };
    cyc_cpu_power_on();
    cyc_cpu_reset();
    const uint64_t limit = 200000000;
    while (tbus.cycles < limit && !cyc_cpu.halted) {
        cyc_cpu_step();
        bool valid =
            tbus.mem[0x6001] == 0xDE && tbus.mem[0x6002] == 0xB0 && tbus.mem[0x6003] == 0x61;
        if (valid && tbus.mem[0x6000] < 0x80) {
            instr_result r{true, tbus.mem[0x6000], ""};
            for (int a = 0x6004; a < 0x8000 && tbus.mem[a]; a++) r.text += char(tbus.mem[a]);
            return r;
        }
    }
    return instr_result{false, 0xFF, "did not finish"};
}

class cpu_singles : public testing::TestWithParam<const char *> {};

TEST_P(cpu_singles, pass) {
    std::string rel = std::string(GetParam()) + ".nes";
    std::vector<uint8_t> rom;
    if (!load(rel.c_str(), rom)) GTEST_SKIP() << rel << " not found under " << TOBRIN_SHARED_ROMS;
    ASSERT_GE(rom.size(), 16u + 0x4000u);
    instr_result r = run_instr_test(rom);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.code, 0) << r.text;
}

// The ROMs whose checks need nothing of the PPU and APU beyond the stand-in
// registers above (instr_misc 03 and 04 watch PPU and APU side effects of
// dummy reads, which need the real machine).
INSTANTIATE_TEST_SUITE_P(
    roms, cpu_singles,
    testing::Values("instr_test-v5/rom_singles/01-basics", "instr_test-v5/rom_singles/02-implied",
                    "instr_test-v5/rom_singles/03-immediate",
                    "instr_test-v5/rom_singles/04-zero_page", "instr_test-v5/rom_singles/05-zp_xy",
                    "instr_test-v5/rom_singles/06-absolute", "instr_test-v5/rom_singles/07-abs_xy",
                    "instr_test-v5/rom_singles/08-ind_x", "instr_test-v5/rom_singles/09-ind_y",
                    "instr_test-v5/rom_singles/10-branches", "instr_test-v5/rom_singles/11-stack",
                    "instr_test-v5/rom_singles/12-jmp_jsr", "instr_test-v5/rom_singles/13-rts",
                    "instr_test-v5/rom_singles/14-rti", "instr_test-v5/rom_singles/15-brk",
                    "instr_test-v5/rom_singles/16-special", "instr_misc/rom_singles/01-abs_x_wrap",
                    "instr_misc/rom_singles/02-branch_wrap"),
    [](const testing::TestParamInfo<const char *> &info) {
        std::string name = info.param;
        name = name.substr(0, name.find('/')) + "_" + name.substr(name.rfind('/') + 1);
        for (char &ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

}  // namespace
