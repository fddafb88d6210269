// Runs every ROM of the public test-ROM table, and of the board-test table,
// at each CPU/PPU alignment through the machine interface, loaded and
// powered on as the program does, and compares its verdict with the table.
//
// A ROM expected to pass must pass. A ROM expected to fail must fail with
// exactly the verdict its row pins at that alignment: another failure fails
// the test, and so does a pass (the row must then be tightened).
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cartridge/battery.h"
#include "cartridge/cart.h"
#include "driver/testrom.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "platform/digest.h"
#include "platform/plat.h"
#include "rom_suite.h"

namespace {

std::string rom_path(const char *root, const char *rel) {
    return std::string(root) + "/" + rel;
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

std::string last_line(const std::string &text) {
    size_t end = text.find_last_not_of("\n ");
    if (end == std::string::npos) return "";
    size_t start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end - start + 1);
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

// Nametable $2000 as Holy Mapperel's font spells it: tiles 1-26 are the
// letters, the digits and marks sit at their ASCII codes.
std::string holy_mapperel_text() {
    const uint8_t *nt = cyc_machine_ciram(nullptr);
    std::string text;
    for (int i = 0; i < 960; i++) {
        const uint8_t t = nt[i];
        text += t >= 1 && t <= 26 ? (char)('A' + t - 1) : (t >= 0x20 && t < 0x7F) ? (char)t : ' ';
        if (i % 32 == 31) text += '\n';
    }
    return text;
}

// What Holy Mapperel found, in its file names' words: "M1_P128K_C32K_W8K",
// then its CHR and work RAM results and its two detail codes, then "save"
// when "SAVEDATA" was there at start. Zero page: $15 mapper, $17 PRG 4 KB
// units - 1, $18 CHR ROM, $19 CHR 8 KB units - 1, $1A CHR result, $1B
// SAVEDATA found, $1C work RAM, $1D its 8 KB units - 1, $1E its result,
// $1F and $20 the detail codes.
std::string holy_mapperel_findings() {
    const uint8_t *z = cyc_machine_ram();
    char out[96];
    int n = snprintf(out, sizeof out, "M%u_P%uK_%s%uK", z[0x15], (z[0x17] + 1u) * 4,
                     z[0x18] ? "C" : "CR", (z[0x19] + 1u) * 8);
    if (z[0x1C]) n += snprintf(out + n, sizeof out - n, "_W%uK", (z[0x1D] + 1u) * 8);
    snprintf(out + n, sizeof out - n, " %02X %02X %02X %02X%s", z[0x1A], z[0x1E], z[0x1F], z[0x20],
             z[0x1B] ? " save" : "");
    return out;
}

// The findings a board must give for its image: the file name's mapper
// (without a submapper), sizes and work RAM (battery or not), all results 0.
std::string holy_mapperel_expected(const char *path, bool saved) {
    std::string name = path;
    name = name.substr(name.find_last_of('/') + 1);
    name = name.substr(0, name.rfind(".nes"));
    std::string out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('_', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part == "H" || part == "V") continue;
        if (part[0] == 'M') part = part.substr(0, part.find('.'));
        if (part[0] == 'S') part[0] = 'W';
        if (part[0] == 'P' && part.back() == 'M')
            part = "P" + std::to_string(std::stoi(part.substr(1)) * 1024) + "K";
        out += (out.empty() ? "" : "_") + part;
    }
    return out + " 00 00 00 00" + (saved ? " save" : "");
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

// ---- What a workload shows --------------------------------------------------

// The colours on screen, as the table writes them.
std::string picture_colours() {
    const uint16_t *frame = cyc_machine_frame();
    std::set<uint16_t> seen(frame, frame + 256 * 240);
    std::string out;
    for (uint16_t c : seen) {
        char hex[8];
        snprintf(hex, sizeof hex, "%s%03X", out.empty() ? "" : " ", c);
        out += hex;
    }
    return out;
}

// The first line with an emphasised pixel when the line after it is
// emphasised throughout; -1 otherwise.
int emphasis_split() {
    const uint16_t *frame = cyc_machine_frame();
    for (int y = 0; y + 1 < 240; y++) {
        bool any = false, all_next = true;
        for (int x = 0; x < 256; x++) {
            any |= (frame[y * 256 + x] >> 6) != 0;
            all_next &= (frame[(y + 1) * 256 + x] >> 6) != 0;
        }
        if (any) return all_next ? y : -1;
    }
    return -1;
}

// The output frame's SHA-1, as the table pins it.
std::string frame_sha1() {
    const uint16_t *frame = cyc_machine_frame();
    std::vector<uint8_t> bytes(2 * 256 * 240);
    for (size_t i = 0; i < 256 * 240; i++) {
        bytes[2 * i] = (uint8_t)frame[i];
        bytes[2 * i + 1] = (uint8_t)(frame[i] >> 8);
    }
    uint8_t digest[20];
    sha1_digest(bytes.data(), bytes.size(), digest);
    std::string hex;
    char two[3];
    for (uint8_t b : digest) {
        snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// The picture as a PNG in the build folder, for a look.
void write_picture(const std::string &name) {
    const uint32_t *argb = cyc_machine_frame_argb();
    std::vector<uint8_t> rgb(256 * 240 * 3);
    for (size_t i = 0; i < 256 * 240; i++) {
        rgb[3 * i] = (uint8_t)(argb[i] >> 16);
        rgb[3 * i + 1] = (uint8_t)(argb[i] >> 8);
        rgb[3 * i + 2] = (uint8_t)argb[i];
    }
    const std::string path = std::string(TOBRIN_TEST_BIN) + "/" + name + ".png";
    EXPECT_NE(stbi_write_png(path.c_str(), 256, 240, 3, rgb.data(), 256 * 3), 0) << path;
}

// ---- One run ----------------------------------------------------------------

struct rom_verdict {
    bool finished = false;
    bool passed = false;
    int frames = 0;
    std::string verdict;  // what an expected failure pins
    std::string report;
    // AccuracyCoin: its tests whose verdict differs from the table, and the
    // expected failures with their reasons.
    std::vector<std::string> mismatches, expected;
};

void run_frames(int n) {
    for (int i = 0; i < n; i++) cyc_machine_run_frame();
}

std::string code_verdict(unsigned code) {
    return "code " + std::to_string(code);
}

// Reads a finished AccuracyCoin run through the driver's report, every test
// against the table.
void judge_accuracycoin(rom_verdict &v, int align, bool timed_out) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    cyc_testrom_totals totals;
    cyc_testrom_accuracycoin_report(&totals, cyc_cart_medium.prg, cyc_cart.prg_rom_size,
                                    cyc_machine_ram(), out, true);
    fclose(out);
    std::istringstream lines(std::string(text, size));
    free(text);
    std::set<std::string> listed;
    std::string line, summary;
    while (std::getline(lines, line)) {
        if (line.rfind("AccuracyCoin: ", 0) == 0) summary = line;
        const accuracycoin_line t = accuracycoin_parse_line(line.c_str());
        if (!t.valid) continue;
        const char *pinned = accuracycoin_expected(t.test, align);
        if (pinned) listed.insert(t.test);
        const bool ok = pinned ? strcmp(t.verdict, pinned) == 0 : strncmp(t.verdict, "PASS", 4) == 0;
        if (!ok)
            v.mismatches.push_back(line + (pinned ? std::string(", pinned: ") + pinned : ""));
        else if (pinned)
            v.expected.push_back(line);
    }
    for (size_t i = 0; i < accuracycoin_failure_count; i++) {
        const accuracycoin_failure &f = accuracycoin_failures[i];
        if (f.fails_with[align] && !listed.count(f.test))
            v.mismatches.push_back(std::string(f.test) + " is not in the ROM's report");
    }
    v.passed = totals.total > 0 && v.mismatches.empty() && !timed_out;
    v.verdict = timed_out ? "timed out" : summary;
    v.report = summary + (timed_out ? " TIMEOUT" : "");
}

// `battery`: the file the battery storage is loaded from before power-on
// (a missing file loads nothing) and stored to after the run; empty: none.
rom_verdict run_rom(const rom_row &row, const char *root, int align,
                    const std::string &battery = "") {
    rom_verdict v;
    std::vector<uint8_t> image;
    char msg[256];
    if (!plat_read_file(rom_path(root, row.path).c_str(), image, msg, sizeof msg)) {
        v.report = msg;
        return v;
    }
    if (!cyc_machine_load_ines(image.data(), image.size())) {
        // What the program prints when it refuses an image.
        v.verdict =
            std::string("LOAD_REFUSED reason=") + cyc_load_refusal_name(cyc_machine_load_refusal);
        v.report = v.verdict;
        return v;
    }
    if (!battery.empty() && !cyc_cart_battery_load(battery.c_str(), 0)) {
        v.report = "cannot load the battery file " + battery;
        return v;
    }
    cyc_ram_init_mode = row.ram_init;
    cyc_machine_power_on((uint32_t)align);
    cyc_ram_init_mode = 0;
    cyc_machine_cpu_power_on();

    reset_button button;
    cyc_testrom_accuracycoin acc;
    cyc_testrom_reset(&acc);
    uint8_t probe;
    const bool by_6000 = cyc_machine_peek(0x6000, &probe);
    for (int f = 0; f < row.frames && !v.finished; f++) {
        uint8_t pad = scheduled_pad(row.pads, f);
        if (row.report == ROM_ACCURACYCOIN)
            pad |= cyc_testrom_accuracycoin_step(&acc, cyc_machine_ram());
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
                        v.verdict = code_verdict((unsigned)status);
                        v.report = text_6000();
                    }
                } else if (has(screen, "Passed") || has(screen, "Failed")) {
                    run_frames(2);  // the rest of the line
                    v.finished = true;
                    v.report = screen_text();
                    v.passed = !has(v.report, "Failed");
                    v.verdict = "text: " + last_line(v.report);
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
                    v.verdict = code_verdict(code);
                    v.report = screen_text() + v.verdict + "\n";
                }
                break;
            case ROM_TEXT:
                if (shows_any(screen, row.accept) || shows_any(screen, row.reject)) {
                    run_frames(2);
                    v.finished = true;
                    v.report = screen_text();
                    v.passed = shows_any(v.report, row.accept) && !shows_any(v.report, row.reject);
                    v.verdict = "text: " + last_line(v.report);
                }
                break;
            case ROM_ACCURACYCOIN:
                if (acc.done) {
                    v.finished = true;
                    judge_accuracycoin(v, align, acc.timed_out);
                }
                break;
            case ROM_WORKLOAD:
                // It runs all its frames without jamming, then shows its picture.
                if (cyc_cpu.halted) {
                    v.finished = true;
                    v.verdict = v.report = "jammed";
                } else if (v.frames == row.frames) {
                    v.finished = true;
                    const std::string colours = picture_colours();
                    const int split = emphasis_split();
                    const std::string frame = frame_sha1();
                    const char *pinned_frame = row.picture->frame[align];
                    v.passed = colours == row.picture->colours[align] &&
                               split == row.picture->split_line &&
                               (!pinned_frame || frame == pinned_frame);
                    v.verdict = colours != row.picture->colours[align] ? "colours: " + colours
                                : split != row.picture->split_line
                                    ? "split: " + std::to_string(split)
                                    : "frame: " + frame;
                    v.report = "colours " + colours + ", split " + std::to_string(split) +
                               ", frame " + frame;
                }
                break;
            case ROM_HOLY_MAPPEREL:
                // The result screen is drawn in one go; its last line a frame
                // or two after the first.
                if (has(holy_mapperel_text(), "DETAILED TEST RESULT:")) {
                    run_frames(2);
                    v.finished = true;
                    v.verdict = holy_mapperel_findings();
                    v.passed = v.verdict == holy_mapperel_expected(
                                                row.path, !battery.empty() && row.second_run &&
                                                              plat_file_exists(battery.c_str()));
                    v.report = holy_mapperel_text() + v.verdict + "\n";
                }
                break;
        }
    }
    if (!v.finished) {
        v.verdict = "no result";
        v.report = "no result after " + std::to_string(row.frames) + " frames\n" + screen_text();
        if (by_6000) v.report += text_6000();
    }
    if (button.presses)
        v.report = "(reset pressed " + std::to_string(button.presses) + " times)\n" + v.report;
    if (!battery.empty() && !cyc_cart_battery_store(battery.c_str(), 0)) v.passed = false;
    return v;
}

// A row with battery work RAM runs twice, the battery file of the first run
// kept for the second: the first must pass without a save, the second must
// pass and find it.
rom_verdict run_row(const rom_row &row, const char *root, int align, const std::string &name) {
    if (!row.second_run) return run_rom(row, root, align);
    const std::string battery =
        std::string(TOBRIN_TEST_BIN) + "/" + name + "_" + std::to_string(getpid()) + ".sav";
    remove(battery.c_str());
    rom_verdict first = run_rom(row, root, align, battery);
    if (!first.passed) {
        remove(battery.c_str());
        first.verdict = "first run: " + first.verdict;
        return first;
    }
    rom_verdict second = run_rom(row, root, align, battery);
    remove(battery.c_str());
    second.frames += first.frames;
    second.report = "first run: " + first.verdict + "\nsecond run:\n" + second.report;
    return second;
}

// ---- The test -----------------------------------------------------------------

struct rom_case {
    const rom_row *row;
    const char *root;
    int align;
};

std::vector<rom_case> all_cases(const rom_row *table, size_t count, const char *root) {
    std::vector<rom_case> cases;
    for (size_t i = 0; i < count; i++)
        for (int a = 0; a < 4; a++) cases.push_back({&table[i], root, a});
    return cases;
}

void PrintTo(const rom_case &c, std::ostream *os) {
    *os << c.row->path << " at alignment " << c.align;
}

std::string case_name(const rom_case &c) {
    const rom_row &row = *c.row;
    std::string name = row.path;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".nes") == 0)
        name.resize(name.size() - 4);
    if (row.variant) name += std::string("_") + row.variant;
    name += "_a" + std::to_string(c.align);
    for (char &ch : name)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return name;
}

class RomSuite : public testing::TestWithParam<rom_case> {};

TEST_P(RomSuite, ReportsTheExpectedVerdict) {
    const rom_row &row = *GetParam().row;
    const char *root = GetParam().root;
    const int align = GetParam().align;
    if (!plat_file_exists(rom_path(root, row.path).c_str()))
        GTEST_SKIP() << "test ROM not found: " << rom_path(root, row.path);
    const char *pinned = row.fails_with[align];

    rom_verdict v = run_row(row, root, align, case_name(GetParam()));
    if (row.picture) write_picture(case_name(GetParam()));
    std::string where = std::string(row.path) +
                        (row.variant ? std::string(" (") + row.variant + ")" : "") +
                        " at alignment " + std::to_string(align);
    for (const std::string &t : v.expected) printf("AccuracyCoin, as pinned: %s\n", t.c_str());
    for (const std::string &t : v.mismatches)
        ADD_FAILURE() << "AccuracyCoin test at alignment " << align << ": " << t;
    if (pinned && v.passed) {
        ADD_FAILURE() << where << " now passes: tighten its row (pinned \"" << pinned
                      << "\": " << row.reason << ")";
    } else if (pinned) {
        EXPECT_EQ(v.verdict, pinned) << where << " fails otherwise than pinned:\n" << v.report;
        if (v.verdict == pinned)
            printf("%s fails as pinned (%s): %s\n", where.c_str(), pinned, row.reason);
    } else {
        EXPECT_TRUE(v.passed) << where << " fails after " << v.frames << " frames (" << v.verdict
                              << "):\n"
                              << v.report;
    }
    if (row.report == ROM_ACCURACYCOIN) printf("%s: %s\n", where.c_str(), v.report.c_str());
    RecordProperty("frames", v.frames);
}

std::string param_name(const testing::TestParamInfo<rom_case> &info) {
    return case_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(Shared, RomSuite,
                         testing::ValuesIn(all_cases(rom_suite, rom_suite_count,
                                                     TOBRIN_SHARED_ROMS)),
                         param_name);
INSTANTIATE_TEST_SUITE_P(Boards, RomSuite,
                         testing::ValuesIn(all_cases(board_suite, board_suite_count,
                                                     TOBRIN_BOARD_ROMS)),
                         param_name);

bool any_pinned(const char *const (&fails_with)[4]) {
    return fails_with[0] || fails_with[1] || fails_with[2] || fails_with[3];
}

TEST(RomSuiteTable, EveryExpectedFailureHasAReason) {
    std::vector<const rom_row *> rows;
    for (size_t i = 0; i < rom_suite_count; i++) rows.push_back(&rom_suite[i]);
    for (size_t i = 0; i < board_suite_count; i++) rows.push_back(&board_suite[i]);
    for (const rom_row *row : rows) {
        const rom_row &r = *row;
        EXPECT_EQ(any_pinned(r.fails_with), r.reason != nullptr && *r.reason) << r.path;
        EXPECT_EQ(r.report == ROM_TEXT, r.accept != nullptr) << r.path;
        EXPECT_EQ(r.report == ROM_WORKLOAD, r.picture != nullptr) << r.path;
    }
    for (size_t i = 0; i < accuracycoin_failure_count; i++) {
        const accuracycoin_failure &f = accuracycoin_failures[i];
        EXPECT_TRUE(f.test && any_pinned(f.fails_with) && f.reason && *f.reason) << i;
    }
}

// The report lines of the driver's AccuracyCoin report, as the table pins
// them.
TEST(RomSuiteTable, ReadsTheAccuracyCoinReportLines) {
    struct {
        const char *line, *test, *verdict;
    } cases[] = {
        {"  [FAIL] $2002 flag timing            $4A3=0A (error 2)", "$2002 flag timing",
         "FAIL (error 2)"},
        {"  [PASS] Sprite 0 Hit behavior          $45A=07 (code 1)", "Sprite 0 Hit behavior",
         "PASS (code 1)"},
        {"  [SKIP] A name longer than twenty-eight columns $401=FF",
         "A name longer than twenty-eight columns", "SKIP"},
        {"  [----] Not run                      $402=00", "Not run", "----"},
    };
    for (const auto &c : cases) {
        const accuracycoin_line t = accuracycoin_parse_line(c.line);
        ASSERT_TRUE(t.valid) << c.line;
        EXPECT_STREQ(t.test, c.test);
        EXPECT_STREQ(t.verdict, c.verdict);
    }
    for (const char *other : {"Page 1: CPU Behavior", "AccuracyCoin: 141/141 passed, 0 failed",
                              "  [FAIL] no address"})
        EXPECT_FALSE(accuracycoin_parse_line(other).valid) << other;
}

// Each folder against its own table.
TEST(RomSuiteTable, EveryRomOfTheSharedFolderHasARow) {
    namespace fs = std::filesystem;
    const struct {
        const char *root;
        const rom_row *table;
        size_t count;
    } folders[] = {{TOBRIN_SHARED_ROMS, rom_suite, rom_suite_count},
                   {TOBRIN_BOARD_ROMS, board_suite, board_suite_count}};
    for (const auto &folder : folders) {
        const fs::path root = folder.root;
        std::error_code ec;
        if (!fs::is_directory(root, ec)) {
            printf("test ROMs not found under %s\n", folder.root);
            continue;
        }
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(root, ec)) {
            if (e.path().extension() != ".nes") continue;
            const std::string rel = e.path().lexically_relative(root).generic_string();
            bool listed = false;
            for (size_t i = 0; i < folder.count && !listed; i++)
                listed = rel == folder.table[i].path;
            EXPECT_TRUE(listed) << rel << " has no row in the table of " << folder.root;
        }
    }
}

TEST(RomSuiteTable, HolyMapperelNamesGiveTheFindingsOfAPass) {
    EXPECT_EQ(holy_mapperel_expected("holy_mapperel/M0_P32K_C8K_V.nes", false),
              "M0_P32K_C8K 00 00 00 00");
    EXPECT_EQ(holy_mapperel_expected("holy_mapperel/M78.3_P128K_CR32K.nes", false),
              "M78_P128K_CR32K 00 00 00 00");
    EXPECT_EQ(holy_mapperel_expected("holy_mapperel/M1_P512K_CR8K_S8K.nes", true),
              "M1_P512K_CR8K_W8K 00 00 00 00 save");
    EXPECT_EQ(holy_mapperel_expected("holy_mapperel/M28_P1M_CR32K.nes", false),
              "M28_P1024K_CR32K 00 00 00 00");
}

}  // namespace
