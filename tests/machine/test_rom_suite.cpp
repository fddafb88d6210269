// Runs every ROM of the public test-ROM table at each CPU/PPU alignment
// through the machine interface, and compares its verdict with the table.
//
// A ROM expected to pass must pass. A ROM expected to fail may fail (its
// reason is printed) or pass, in which case a line asks to tighten the table.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "machine/cpu.h"
#include "machine/machine.h"
#include "platform/plat.h"
#include "rom_suite.h"

namespace {

std::string rom_path(const char *rel) {
    return std::string(TOBRIN_SHARED_ROMS) + "/" + rel;
}

// ---- What the ROM shows -----------------------------------------------------

// Nametable $2000 as text, one line per tile row with trailing blanks
// removed; blank rows are left out. Tiles outside printable ASCII are blanks.
std::string screen_text() {
    const uint8_t *nt = cyc_machine_ciram(nullptr);
    std::string text;
    for (int row = 0; row < 30; row++) {
        std::string line;
        for (int col = 0; col < 32; col++) {
            uint8_t t = nt[row * 32 + col];
            line += (t >= 0x20 && t < 0x7F) ? (char)t : ' ';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) text += line + "\n";
    }
    return text;
}

bool has(const std::string &text, const char *what) {
    return text.find(what) != std::string::npos;
}

bool has_nocase(std::string text, const char *what) {
    for (char &c : text) c = (char)tolower((unsigned char)c);
    return has(text, what);
}

// `spec`: alternatives separated by '|', each texts joined by '&'.
bool shows_any(const std::string &text, const char *spec) {
    if (!spec) return false;
    std::string all = spec;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('|', start);
        if (end == std::string::npos) end = all.size();
        std::string alt = all.substr(start, end - start);
        bool every = true;
        size_t p = 0;
        while (p <= alt.size()) {
            size_t q = alt.find('&', p);
            if (q == std::string::npos) q = alt.size();
            if (!has(text, alt.substr(p, q - p).c_str())) every = false;
            p = q + 1;
        }
        if (every) return true;
        start = end + 1;
    }
    return false;
}

// The picture is one colour: the ROM has blanked the screen.
bool picture_blank() {
    const uint16_t *frame = cyc_machine_frame();
    for (int i = 1; i < 256 * 240; i++)
        if (frame[i] != frame[0]) return false;
    return true;
}

// blargg's report at $6000: the status once $6001-$6003 hold DE B0 61, else
// -1 (also when nothing answers at $6000); the text from $6004.
int status_6000() {
    uint8_t b[4];
    for (int i = 0; i < 4; i++)
        if (!cyc_machine_peek((uint16_t)(0x6000 + i), &b[i])) return -1;
    return b[1] == 0xDE && b[2] == 0xB0 && b[3] == 0x61 ? b[0] : -1;
}

std::string text_6000() {
    std::string text;
    uint8_t c;
    for (uint16_t a = 0x6004; a < 0x8000 && cyc_machine_peek(a, &c) && c; a++) text += (char)c;
    return text;
}

// The controller byte the row's schedule holds at `frame`.
uint8_t scheduled_pad(const char *pads, int frame) {
    uint8_t buttons = 0;
    for (const char *p = pads; p && *p;) {
        char *end;
        long first = strtol(p, &end, 10), last = first + 3;
        if (*end == '-') last = strtol(end + 1, &end, 10);
        long value = *end == ':' ? strtol(end + 1, &end, 16) : 0;
        if (frame >= first && frame <= last) buttons |= (uint8_t)value;
        p = *end == ',' ? end + 1 : end;
        if (*end && *end != ',') break;
    }
    return buttons;
}

// ---- The reset button -------------------------------------------------------

// The ROMs that need the reset button ask for it ($6000 = $81, or a "Press
// reset" prompt on screen) once they are ready; the button is pressed ten
// frames later. A prompt that says it must disappear first is ready once the
// picture has gone blank. After a press the next request counts only once
// the previous one is gone.
struct reset_button {
    int ready_at = -1;
    bool pressed = false;
    int presses = 0;
};

void reset_step(reset_button &b, bool asked, bool ready, int frame) {
    if (b.pressed) {
        if (!asked) b.pressed = false;
        return;
    }
    if (!asked || !ready) {
        b.ready_at = -1;
        return;
    }
    if (b.ready_at < 0) b.ready_at = frame;
    if (frame >= b.ready_at + 10) {
        cyc_cpu.reset_requested = 1;
        b.pressed = true;
        b.ready_at = -1;
        b.presses++;
    }
}

// ---- AccuracyCoin -----------------------------------------------------------

// Presses Start once the menu is up, then waits for the run to end.
struct accuracycoin_run {
    int state = 0;  // 0 menu, 1 press Start, 2 wait for the run, 3 wait for its end, 4 done
    int frames = 0;
    int steady = 0;
};

uint8_t accuracycoin_step(accuracycoin_run &a, const uint8_t *ram) {
    int n = ++a.frames;
    auto go = [&](int s) {
        a.state = s;
        a.frames = 0;
    };
    switch (a.state) {
        case 0:
            if (ram[0xEC] >= 10 && n > 30) go(1);
            return 0;
        case 1:
            if (n >= 4) go(2);
            return 0x10;
        case 2:
            if (ram[0x35] == 1)
                go(3);
            else if (n > 120)
                go(1);
            return 0;
        case 3:
            if (ram[0x35] == 0 && ram[0xEC] >= 10) {
                if (++a.steady >= 60) go(4);
            } else {
                a.steady = 0;
            }
            return 0;
        default:
            return 0;
    }
}

struct accuracycoin_test {
    std::string name;
    uint16_t address;
};

// The test names and result addresses, from the table beside the ROM: page,
// page name, test name, "$address", kind ("test" or "DRAW").
std::vector<accuracycoin_test> accuracycoin_tests() {
    std::vector<accuracycoin_test> tests;
    std::vector<uint8_t> data;
    char msg[256];
    if (!plat_read_file(rom_path("AccuracyCoin/accuracycoin-tests.tsv").c_str(), data, msg,
                        sizeof msg))
        return tests;
    std::istringstream in(std::string(data.begin(), data.end()));
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream cols(line);
        std::string page, page_name, name, address, kind;
        std::getline(cols, page, '\t');
        std::getline(cols, page_name, '\t');
        std::getline(cols, name, '\t');
        std::getline(cols, address, '\t');
        std::getline(cols, kind, '\t');
        if (kind.rfind("test", 0) == 0 && address.size() > 1)
            tests.push_back({name, (uint16_t)strtol(address.c_str() + 1, nullptr, 16)});
    }
    return tests;
}

const accuracycoin_failure *accuracycoin_expected(const std::string &name, int align) {
    for (size_t i = 0; i < accuracycoin_failure_count; i++) {
        const accuracycoin_failure &f = accuracycoin_failures[i];
        if (name == f.test && (f.fails >> align & 1)) return &f;
    }
    return nullptr;
}

// ---- One run ----------------------------------------------------------------

struct rom_verdict {
    bool finished = false;
    bool passed = false;
    int frames = 0;
    std::string report;
    // AccuracyCoin: tests that failed against the table, listed failures
    // that now pass, and listed failures with their reasons.
    std::vector<std::string> regressions, improvements, expected;
};

void run_frames(int n) {
    for (int i = 0; i < n; i++) cyc_machine_run_frame();
}

// Reads the verdict of a finished AccuracyCoin run against its table.
void judge_accuracycoin(rom_verdict &v, int align) {
    std::vector<accuracycoin_test> tests = accuracycoin_tests();
    const uint8_t *ram = cyc_machine_ram();
    int passed = 0;
    for (const accuracycoin_test &t : tests) {
        uint8_t b = ram[t.address & 0x7FF];
        bool ok = b != 0xFF && (b & 1);
        if (ok) passed++;
        const accuracycoin_failure *known = accuracycoin_expected(t.name, align);
        char line[160];
        snprintf(line, sizeof line, "%s ($%03X=%02X)", t.name.c_str(), t.address, b);
        if (!ok && !known) v.regressions.push_back(line);
        if (ok && known) v.improvements.push_back(line);
        if (!ok && known)
            v.expected.push_back(std::string(line) + " fails as expected at alignment " +
                                 std::to_string(align) + ": " + known->reason);
    }
    v.passed = !tests.empty() && v.regressions.empty();
    v.report = std::to_string(passed) + "/" + std::to_string(tests.size()) +
               " passed (the ROM counts " + std::to_string(ram[0x38]) + "/" +
               std::to_string(ram[0x37]) + ")";
    if (tests.empty()) v.report = "AccuracyCoin's test table is missing";
}

rom_verdict run_rom(const rom_row &row, int align) {
    rom_verdict v;
    std::vector<uint8_t> image;
    char msg[256];
    if (!plat_read_file(rom_path(row.path).c_str(), image, msg, sizeof msg)) {
        v.report = msg;
        return v;
    }
    if (!cyc_machine_load_ines(image.data(), image.size())) {
        v.report = "the machine refuses the image";
        return v;
    }
    cyc_ram_init_mode = row.ram_init;
    cyc_machine_power_on((uint32_t)align);
    cyc_ram_init_mode = 0;
    cyc_machine_cpu_power_on();

    reset_button button;
    accuracycoin_run acc;
    uint8_t probe;
    const bool by_6000 = cyc_machine_peek(0x6000, &probe);
    for (int f = 0; f < row.frames && !v.finished; f++) {
        uint8_t pad = scheduled_pad(row.pads, f);
        if (row.report == ROM_ACCURACYCOIN) pad |= accuracycoin_step(acc, cyc_machine_ram());
        cyc_machine_set_pad(0, pad);
        cyc_machine_run_frame();
        v.frames = f + 1;
        std::string screen = screen_text();
        switch (row.report) {
            case ROM_BLARGG:
                if (by_6000) {
                    int status = status_6000();
                    reset_step(button, status == 0x81, true, f);
                    if (status >= 0 && status < 0x80) {
                        v.finished = true;
                        v.passed = status == 0;
                        v.report = text_6000();
                    }
                } else if (has(screen, "Passed") || has(screen, "Failed")) {
                    run_frames(2);  // the rest of the line
                    v.finished = true;
                    v.passed = !has(screen_text(), "Failed");
                    v.report = screen_text();
                } else {
                    bool asked = has_nocase(screen, "press reset");
                    reset_step(button, asked, !has(screen, "disappears") || picture_blank(), f);
                }
                break;
            case ROM_F8:
            case ROM_F0:
                if (row.report == ROM_F8 ? has(screen, "PASSED") || has(screen, "FAILED")
                                         : has(screen, "$")) {
                    run_frames(5);  // the code settles
                    uint8_t code = cyc_machine_ram()[row.report == ROM_F8 ? 0xF8 : 0xF0];
                    v.finished = true;
                    v.passed = code == 1;
                    char line[32];
                    snprintf(line, sizeof line, "code %u\n", code);
                    v.report = screen_text() + line;
                }
                break;
            case ROM_TEXT:
                if (shows_any(screen, row.accept) || shows_any(screen, row.reject)) {
                    run_frames(2);
                    v.finished = true;
                    v.report = screen_text();
                    v.passed = shows_any(v.report, row.accept) && !shows_any(v.report, row.reject);
                }
                break;
            case ROM_ACCURACYCOIN:
                if (acc.state == 4) {
                    v.finished = true;
                    judge_accuracycoin(v, align);
                }
                break;
            case ROM_WORKLOAD:
                // It passes once it has run a second without jamming and shows
                // a picture.
                if (cyc_cpu.halted) {
                    v.finished = true;
                    v.report = "the CPU jammed";
                } else if (v.frames >= 60 && !picture_blank()) {
                    v.finished = v.passed = true;
                    v.report = "running";
                }
                break;
        }
    }
    if (!v.finished) {
        v.report = "no result after " + std::to_string(row.frames) + " frames\n" + screen_text();
        if (by_6000) v.report += text_6000();
    }
    if (button.presses)
        v.report = "(reset pressed " + std::to_string(button.presses) + " times)\n" + v.report;
    return v;
}

// ---- The test -----------------------------------------------------------------

struct rom_case {
    size_t row;
    int align;
};

std::vector<rom_case> all_cases() {
    std::vector<rom_case> cases;
    for (size_t i = 0; i < rom_suite_count; i++)
        for (int a = 0; a < 4; a++) cases.push_back({i, a});
    return cases;
}

std::string last_line(const std::string &text) {
    size_t end = text.find_last_not_of("\n ");
    if (end == std::string::npos) return "";
    size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class RomSuite : public testing::TestWithParam<rom_case> {};

TEST_P(RomSuite, ReportsTheExpectedVerdict) {
    const rom_row &row = rom_suite[GetParam().row];
    const int align = GetParam().align;
    if (!plat_file_exists(rom_path(row.path).c_str()))
        GTEST_SKIP() << "test ROM not found: " << rom_path(row.path);
    const bool expect_fail = (row.fails >> align) & 1;

    rom_verdict v = run_rom(row, align);
    std::string where = std::string(row.path) +
                        (row.variant ? std::string(" (") + row.variant + ")" : "") +
                        " at alignment " + std::to_string(align);
    for (const std::string &t : v.improvements)
        printf("tighten the table: AccuracyCoin test %s now passes at alignment %d\n", t.c_str(),
               align);
    for (const std::string &t : v.expected) printf("AccuracyCoin test %s\n", t.c_str());
    for (const std::string &t : v.regressions)
        ADD_FAILURE() << "AccuracyCoin test fails: " << t << " at alignment " << align;
    if (expect_fail && v.passed) {
        printf("tighten the table: %s now passes (was expected to fail: %s)\n", where.c_str(),
               row.reason);
    } else if (expect_fail) {
        printf("%s fails as expected: %s [%s]\n", where.c_str(), row.reason,
               last_line(v.report).c_str());
    } else {
        EXPECT_TRUE(v.passed) << where << " fails after " << v.frames << " frames:\n" << v.report;
    }
    if (row.report == ROM_ACCURACYCOIN) printf("%s: %s\n", where.c_str(), v.report.c_str());
    RecordProperty("frames", v.frames);
}

std::string case_name(const testing::TestParamInfo<rom_case> &info) {
    const rom_row &row = rom_suite[info.param.row];
    std::string name = row.path;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".nes") == 0)
        name.resize(name.size() - 4);
    if (row.variant) name += std::string("_") + row.variant;
    name += "_a" + std::to_string(info.param.align);
    for (char &c : name)
        if (!isalnum((unsigned char)c)) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Shared, RomSuite, testing::ValuesIn(all_cases()), case_name);

TEST(RomSuiteTable, EveryExpectedFailureHasAReason) {
    for (size_t i = 0; i < rom_suite_count; i++) {
        const rom_row &r = rom_suite[i];
        EXPECT_EQ(r.fails != 0, r.reason != nullptr && *r.reason) << r.path;
        EXPECT_EQ(r.report == ROM_TEXT, r.accept != nullptr) << r.path;
    }
    for (size_t i = 0; i < accuracycoin_failure_count; i++) {
        const accuracycoin_failure &f = accuracycoin_failures[i];
        EXPECT_TRUE(f.test && f.fails && f.reason && *f.reason) << i;
    }
}

TEST(RomSuiteTable, EveryRomOfTheSharedFolderHasARow) {
    namespace fs = std::filesystem;
    const fs::path root = TOBRIN_SHARED_ROMS;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) GTEST_SKIP() << "test ROMs not found under " << root;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(root, ec)) {
        if (e.path().extension() != ".nes") continue;
        const std::string rel = e.path().lexically_relative(root).generic_string();
        bool listed = false;
        for (size_t i = 0; i < rom_suite_count && !listed; i++) listed = rel == rom_suite[i].path;
        EXPECT_TRUE(listed) << rel << " has no row in the ROM table";
    }
}

}  // namespace
