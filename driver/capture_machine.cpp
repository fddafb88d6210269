// Capture outputs that read the machine: frame-log records, the miss log and
// presentation shots.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/disk_control.h"
#include "cartridge/fds.h"
#include "driver/build_info.h"
#include "driver/capture.h"
#include "driver/game_module.h"
#include "driver/presentation.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "platform/plat.h"

// Reads the running machine and writes binary frame records, a text log of instruction counts, and
// picture shots. A frame record is written either by a direct call or through the armed state kept
// here, where the vblank call checks the stamped frame number against the armed range. The miss
// log adds an earlier file's counts to a copy of the counters and writes the sum to the same path,
// so counts build up across runs. A shot takes the game module's picture, or else the composed
// one, and passes a copy to the PNG writer.
int32_t cyc_capture_frame_number = 0;

namespace {

// Borrowed from the caller and not closed here, so arm with null before closing the file.
FILE *vblank_log = nullptr;
// By cyc_capture_frame_in_range a last of -1 means no upper end, not an empty range; the null file
// is what keeps recording off at the start.
int32_t vblank_first = 0, vblank_last = -1;

void put_u32(FILE *f, uint32_t v) {
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    fwrite(b, 1, 4, f);
}

}  // namespace

void cyc_capture_frame_log_header(FILE *f) {
    fwrite("CYCFRAME", 1, 8, f);
    put_u32(f, CYC_FRAME_LOG_VERSION);
}

void cyc_capture_frame_record(FILE *f, int frame) {
    size_t ciram_size = 0, wram_size = 0, chr_ram_size = 0;
    uint8_t *ciram = cyc_machine_ciram(&ciram_size);
    uint8_t *wram = cyc_machine_wram(&wram_size);
    uint8_t *chr_ram = cyc_machine_chr_ram(&chr_ram_size);
    // A missing memory gets size 0, so the record's head tells a reader that its block is absent.
    if (!wram) wram_size = 0;
    if (!chr_ram) chr_ram_size = 0;
    const uint32_t picture = 256 * 240 * 2;
    // A disk program's records end with the disk sound's state.
    uint8_t disk_sound[171];
    // Without a disk the size is 0, and disk_sound is then neither filled nor written.
    const uint32_t fds_audio = cyc_fds_is_loaded() ? (uint32_t)cyc_fds_audio_state_bytes(disk_sound) : 0;
    uint64_t cycles = cyc_machine_cycles();
    // The frame, the cycle count with its low half first, then the sizes of RAM, CIRAM, WRAM, CHR
    // RAM, picture and disk sound, in the order the blocks follow. The 32 palette bytes and 256
    // OAM bytes come before those blocks and have no size here, so a reader must know them.
    const uint32_t head[9] = {(uint32_t)frame,         (uint32_t)cycles,      (uint32_t)(cycles >> 32),
                              2048,                    (uint32_t)ciram_size,  (uint32_t)wram_size,
                              (uint32_t)chr_ram_size,  picture,               fds_audio};
    for (uint32_t v : head) put_u32(f, v);
    fwrite(cyc_machine_palette_ram(), 1, 32, f);
    fwrite(cyc_machine_oam(), 1, 256, f);
    fwrite(cyc_machine_ram(), 1, 2048, f);
    fwrite(ciram, 1, ciram_size, f);
    if (wram_size) fwrite(wram, 1, wram_size, f);
    if (chr_ram_size) fwrite(chr_ram, 1, chr_ram_size, f);
    const uint16_t *pixels = cyc_machine_frame();
    uint8_t row[512];
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 256; x++) {
            // Low byte first by shifting, so the file does not depend on the host's byte order.
            row[2 * x] = (uint8_t)pixels[y * 256 + x];
            row[2 * x + 1] = (uint8_t)(pixels[y * 256 + x] >> 8);
        }
        fwrite(row, 1, sizeof row, f);
    }
    if (fds_audio) fwrite(disk_sound, 1, fds_audio, f);
}

void cyc_capture_frame_log_arm(FILE *f, int32_t first, int32_t last) {
    vblank_log = f;
    vblank_first = first;
    vblank_last = last;
}

void cyc_capture_frame_log_vblank() {
    if (vblank_log && cyc_capture_frame_in_range(cyc_capture_frame_number, vblank_first, vblank_last))
        cyc_capture_frame_record(vblank_log, cyc_capture_frame_number);
}

// ---- Miss log ---------------------------------------------------------------

namespace {

void add_count(uint32_t *counter, uint64_t count) {
    // Added in 64 bits and held at 0xFFFFFFFF, so a count merged over many runs stays at the top
    // instead of wrapping to a small one.
    uint64_t sum = *counter + count;
    *counter = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)sum;
}

// Accepts a page and address, a bank and address, or a bare address, each with an optional count.
// The bare form must be tried last, because its pattern also fits the start of a bank line: from
// "3:C123" it would read address 3.
void merge_miss_line(const char *line, uint32_t *counters, uint32_t pages) {
    if (line[0] == '#') return;
    unsigned page = 0, bank = 0, address = 0, count = 0;
    if (sscanf(line, "4k:%x:%x %u", &page, &address, &count) >= 2) {
    } else if (sscanf(line, "%x:%x %u", &bank, &address, &count) >= 2) {
        if (bank >= pages / 2) return;
        // A bank covers two pages and address bit 12 picks the half: bank 3 at 0xD123 gives page
        // 7.
        page = (bank * 2 + ((address >> 12) & 1)) & (pages - 1);
    } else if (sscanf(line, "%x %u", &address, &count) >= 1) {
        if (address < 0x8000 || address > 0xFFFF) return;
        // A line that names no page gets the one the bus gives for this address at the time of the
        // merge.
        page = (unsigned)cyc_bus_prg_page((uint16_t)address);
    } else {
        return;
    }
    if (address < 0x8000 || address > 0xFFFF || page >= pages) return;
    if (count == 0) count = 1;  // also when the line has none
    // Each page owns 32768 counters, one for each address from 0x8000 up, so the same page seen at
    // two addresses is counted apart. Page 7 at 0xD123 is index 0x3D123.
    add_count(&counters[(uint64_t)page << 15 | (address & 0x7FFF)], count);
}

// The largest earlier miss log merged: far above the four-billion-count
// lines of every page of the largest image.
constexpr uint64_t miss_log_max = 64ull << 20;

// Adds the counts of an earlier run's file to this run's ROM counters; a
// file that is not a regular one of at most miss_log_max bytes is not read.
void merge_miss_log(const char *path, uint32_t *counters, uint32_t pages) {
    std::vector<uint8_t> text;
    if (!plat_read_file_capped(path, miss_log_max, text, nullptr, 0)) return;
    // The added zero ends a last line that has no newline and stops the loop after one that has. A
    // zero byte inside the file ends the merge there.
    text.push_back(0);
    for (char *line = (char *)text.data(); *line;) {
        char *end = strchr(line, '\n');
        if (end) *end = 0;
        merge_miss_line(line, counters, pages);
        if (!end) break;
        line = end + 1;
    }
}

// The 32 bytes form a set of 256 bits, one for each opcode byte value.
int popcount32(const uint8_t set[32]) {
    int n = 0;
    for (int i = 0; i < 32; i++) n += __builtin_popcount(set[i]);
    return n;
}

}  // namespace

bool cyc_capture_write_miss_log(const char *path) {
    // With no counters there is nothing to report: no file is touched and the answer is still
    // true.
    if (!cyc_profile_pages) return true;
    uint64_t slots = cyc_machine_profile_slots();
    uint32_t pages = (uint32_t)(slots >> 15);
    unsigned n = 0;
    // Counted before the merge, because the closing message speaks of this run alone.
    for (uint64_t i = 0; i < slots; i++) n += cyc_profile_pages[i] != 0;

    // Merge into a copy so that the counters of this run stay as they ran.
    std::vector<uint32_t> merged(cyc_profile_pages, cyc_profile_pages + slots);
    merge_miss_log(path, merged.data(), pages);

    plat_output out;
    if (!plat_output_open(&out, path, nullptr, 0)) return false;
    {
        FILE *f = out.file;
        fprintf(f, "# ROM instruction starts executed by the interpreter: PRG bank, address, count.\n");
        fprintf(f, "# Written by %s --miss-log (merged across runs).\n", cyc_build_program_name);
        for (uint64_t i = 0; i < slots; i++) {
            if (!merged[i]) continue;
            uint32_t page;
            uint16_t address;
            // This has to undo the index built in merge_miss_line, or a count would move to
            // another page or address each time the file is merged again.
            cyc_machine_split_profile_index((uint32_t)i, &page, &address);
            fprintf(f, "4k:%02X:%04X %u\n", page, address, merged[i]);
        }
        unsigned ram_addresses = 0, single = 0, several = 0;
        // When cyc_profile_pcs is null the sum stays 0, which keeps the block below, where it is
        // read without a test, from being entered.
        for (uint32_t a = 0; a < 65536; a++) ram_addresses += cyc_profile_pcs && cyc_profile_pcs[a] != 0;
        if (ram_addresses > 0) {
            // Each line of this part starts with '#', so merge_miss_line skips it in the next run
            // and RAM counts do not add up across runs.
            fprintf(f, "#\n# %u RAM addresses also started an instruction this run (not seedable).\n", ram_addresses);
            fprintf(f, "# 'opcodes' is how many distinct opcode bytes ever began an instruction\n");
            fprintf(f, "# there; 1 means only operands change at that address.\n");
            fprintf(f, "# address count opcodes\n");
            for (uint32_t a = 0; a < 65536; a++) {
                if (!cyc_profile_pcs[a]) continue;
                int opcodes = cyc_profile_opcodes ? popcount32(cyc_profile_opcodes[a]) : 0;
                fprintf(f, "# %04X %u %d\n", a, cyc_profile_pcs[a], opcodes);
                if (opcodes < 2) single++;
                else several++;
            }
            fprintf(f, "# %u addresses with one opcode, %u with several\n", single, several);
        }
    }
    if (!plat_output_commit(&out, nullptr, 0)) return false;
    printf("miss-log: %u ROM addresses started an instruction on the interpreter this run -> %s\n", n, path);
    return true;
}

// ---- Presentation shots -----------------------------------------------------

cyc_capture_disk_status_fn cyc_capture_disk_status = cyc_disk_status_box;

bool cyc_capture_present_shot(const char *path, int frame, uint64_t ms, bool numbered) {
    int width = 0, height = 0;
    const uint32_t *pixels = nullptr;
    const game_module_descriptor *d = game_module_descriptor_get();
    if (d && d->present_frame) {
        int32_t w = 0, h = 0;
        pixels = d->present_frame(d->user_data, &w, &h);
        width = w;
        height = h;
        // A module picture with a side outside 1 to 8192 is dropped, and the composed picture then
        // sets both the pixels and the size.
        if (pixels && (width < 1 || width > 8192 || height < 1 || height > 8192)) pixels = nullptr;
    }
    if (!pixels) pixels = cyc_presentation_compose(&width, &height);
    // The game module's picture may change under a later call: work on a copy.
    static std::vector<uint32_t> shot;
    shot.assign(pixels, pixels + (size_t)width * height);
    // Disk programs get their drive's status drawn over the picture.
    if (cyc_fds_is_loaded() && cyc_capture_disk_status) {
        char title[64], body[256];
        if (cyc_capture_disk_status(ms, "DISK", title, sizeof title, body, sizeof body))
            cyc_capture_draw_box(shot.data(), width, height, title, body);
    }
    char name[1024];
    // Both branches return the length of the uncut name, as snprintf does, and the test below
    // depends on that.
    const int length = numbered ? cyc_capture_numbered_path(name, sizeof name, path, frame)
                                : snprintf(name, sizeof name, "%s", path);
    // A name cut to the buffer would be some other file.
    if (length < 0 || length >= (int)sizeof name) {
        fprintf(stderr, "cannot write %s: the name is longer than %zu characters\n", path, sizeof name - 1);
        return false;
    }
    if (cyc_capture_write_png(name, shot.data(), width, height)) return true;
    fprintf(stderr, "cannot write %s\n", name);
    return false;
}
