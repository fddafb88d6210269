// The disk assistant: it watches the BIOS's disk-ID check and puts in the
// side a game asks for, bumps a disk a game keeps polling without reading,
// and tells the host when a disk load is under way. It runs in the machine:
// the board's read snoop reports the anchor fetch, the drive its activity,
// the run loop calls the frame step.
//
// [watch]    the anchor, the ID request, the drive's notes
// [frame]    spans and the swap step
// [config]   anchors, word lists, settings layers, the outcome
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cartridge/board.h"
#include "cartridge/event_kinds.h"
#include "cartridge/fds.h"
#include "cartridge/fds_bios.h"
#include "platform/plat.h"
#include "platform/plat_stream.h"

namespace {

// This reference is the one state the whole assistant shares. The watch functions run while the
// CPU executes and mostly record what happened, though an ID request may also queue a swap.
// cyc_fds_hle_frame then takes those notes once a frame, clears them, tracks load spans and
// carries a queued swap through its eject and insert. Settings arrive separately:
// cyc_fds_hle_find_anchor validates the BIOS address to watch, and cyc_fds_hle_apply_options
// resolves the layers and hands the result to cyc_fds_hle_configure.
cyc_fds_hle_state &h = cyc_fds_hle;

void event(int a, uint32_t b, uint32_t third) {
    cyc_fds_event_sink(CYC_EV_FDS_HLE, a, b, third);
}

// An empty drive (negative side) becomes 255, which fits the byte h.ejected as well as the event
// fields.
uint32_t side_or_none(int32_t side) {
    return side >= 0 ? (uint32_t)side : 255u;
}

// Returns false when no peek service is installed, so callers preset the value or test the result.
bool peek(uint16_t address, uint8_t *value) {
    return cyc_board_services.peek && cyc_board_services.peek(address, value);
}

}  // namespace

uint8_t *cyc_fds_hle_state_block(size_t *size) {
    if (size) *size = sizeof h;
    return reinterpret_cast<uint8_t *>(&h);
}

// ---- [watch] ------------------------------------------------------------------

bool cyc_fds_hle_side_matches(uint32_t side, const uint8_t *id) {
    size_t length = 0;
    const uint8_t *d = cyc_fds_side_data(side, &length);
    if (!d) return false;
    // The header block may follow a gap of zero bytes. After it must come the mark 0x80 and block
    // code 1, with at least 57 bytes left: the mark plus a 56-byte block.
    size_t k = 0;
    while (k < length && d[k] == 0) k++;
    if (k >= length || d[k] != 0x80 || length - k < 57 || d[k + 1] != 1) return false;
    // A null ID asks only whether the side has a readable header.
    if (!id) return true;
    // An ID byte of 0xFF matches anything. The ten compared bytes start 15 bytes into the block,
    // so with the mark at k = 100 they are d[116] to d[125].
    for (int i = 0; i < 10; i++)
        if (id[i] != 0xFF && id[i] != d[k + 1 + 15 + i]) return false;
    return true;
}

void cyc_fds_hle_id_request() {
    uint8_t lo = 0, hi = 0;
    peek(h.config.id_pointer, &lo);
    // The cast keeps the high byte's address in the zero page: a pointer at $FF takes its high
    // byte from $00.
    peek((uint8_t)(h.config.id_pointer + 1), &hi);
    const uint16_t pointer = (uint16_t)(lo | hi << 8);
    uint8_t id[10];
    for (int i = 0; i < 10; i++)
        if (!peek((uint16_t)(pointer + i), &id[i])) id[i] = 0;
    const uint32_t count = cyc_fds_side_count();
    uint32_t mask = 0;
    // Bit s of the mask stands for side s, so sides past the 32nd cannot be represented and are
    // not tried.
    for (uint32_t s = 0; s < count && s < 32; s++)
        if (cyc_fds_hle_side_matches(s, id)) mask |= 1u << s;
    h.id_requests++;
    h.activity |= 1;
    const int32_t inserted = cyc_fds_current_side();
    cyc_fds_event_sink(CYC_EV_FDS_IDREQ, pointer, mask, side_or_none(inserted));
    cyc_fds_event_sink(CYC_EV_FDS_IDBYTES, id[8] | id[9] << 8,
                       (uint32_t)id[0] | (uint32_t)id[1] << 8 | (uint32_t)id[2] << 16 | (uint32_t)id[3] << 24,
                       (uint32_t)id[4] | (uint32_t)id[5] << 8 | (uint32_t)id[6] << 16 | (uint32_t)id[7] << 24);
    // Requests are counted and reported even with auto swap off; only the decisions below depend
    // on it.
    if (!h.config.auto_swap) return;
    // A new request starts the bump sequence afresh and lifts the block that
    // cyc_fds_hle_cancel_swap sets.
    h.bump_count = 0;
    h.bump_blocked = 0;
    const int matches = __builtin_popcount(mask);
    // A matching side already in the drive wins even if other sides match too, and any queued swap
    // is dropped.
    if (inserted >= 0 && inserted < 32 && (mask >> inserted & 1)) {
        event(2, (uint32_t)inserted, mask);
        h.swap_state = 0;
    } else if (matches == 1) {
        // With exactly one bit set, its position is the side: mask 0b0100 gives side 2. No match
        // or several matches leave the disk alone and are only reported.
        const uint32_t side = (uint32_t)__builtin_ctz(mask);
        event(3, side, mask);
        h.target = (uint8_t)side;
        h.swap_state = 1;
        h.wait_frames = 3;
    } else {
        event(matches == 0 ? 5 : 4, mask, side_or_none(inserted));
    }
}

// The BIOS runs the instruction at the anchor when its operand is fetched in
// the cycle right after the opcode (DMA cycles in between count).
void cyc_fds_hle_snoop(uint16_t address, uint8_t) {
    const uint16_t anchor = h.config.anchor;
    if (!anchor) return;
    if (address == anchor) {
        h.anchor_cycle = cyc_board_cpu_cycles();
        h.armed = 1;
    } else if (address == (uint16_t)(anchor + 1) && h.armed) {
        const uint32_t halts = cyc_board_services.dma_halts ? *cyc_board_services.dma_halts : 0;
        // A read of the operand address counts only at the exact cycle, which tells execution from
        // a stray data read. With the opcode at cycle 1000 and a halt count of 2, the operand must
        // come at 1003.
        if (cyc_board_cpu_cycles() == h.anchor_cycle + 1 + halts) {
            h.armed = 0;
            cyc_fds_hle_id_request();
        }
    }
}

void cyc_fds_hle_note_disk_io() { h.activity |= 2; }

void cyc_fds_hle_note_rewind() {
    h.activity |= 4;
    // A rewind counts as loading until cyc_fds_hle_note_scan clears this flag, so it replaces the
    // fixed hold started by an ID request.
    h.rewinding = 1;
    h.hold = 0;
}

void cyc_fds_hle_note_scan() { h.rewinding = 0; }

void cyc_fds_hle_note_status_read() { h.status_reads++; }

void cyc_fds_hle_cancel_swap() {
    if (h.swap_state) event(9, h.target, h.swap_state);
    h.swap_state = 0;
    h.poll_frames = h.quiet_frames = 0;
    h.bump_armed = 0;
    // Without this block, the next disk activity would arm a bump again. It stays until an ID
    // request is handled with auto swap on.
    h.bump_blocked = 1;
}

// ---- [frame] ----------------------------------------------------------------------

namespace {

// Runs once a frame with that frame's notes. State 0 looks for a stuck poll, state 1 ejects, state
// 2 counts down and inserts. A bump found in state 0 falls through and ejects in the same frame.
void swap_step(uint8_t activity, int32_t status_reads) {
    if (h.swap_state == 0) {
        if (activity || h.rewinding || h.hold > 0) {
            // A bump needs disk activity first, then polling without it. Each bump disarms itself,
            // so another one needs fresh activity.
            if (!h.bump_blocked) h.bump_armed = 1;
            h.poll_frames = h.quiet_frames = 0;
            return;
        }
        const int32_t inserted = cyc_fds_current_side();
        if (!h.bump_armed || inserted < 0) return;
        if (status_reads > 0) {
            h.poll_frames++;
            h.quiet_frames = 0;
        } else if (++h.quiet_frames > 30) {
            h.poll_frames = h.quiet_frames = 0;
        }
        if (h.poll_frames < 20) return;
        // The first bump puts the same side back, later ones the next side.
        const uint32_t count = cyc_fds_side_count();
        // With two sides and side 0 inserted, successive bumps insert 0, then 1, then 0.
        const uint32_t side = h.bump_count == 0 || count == 0 ? (uint32_t)inserted : ((uint32_t)inserted + 1) % count;
        event(6, side, h.poll_frames);
        h.target = (uint8_t)side;
        h.swap_state = 1;
        h.wait_frames = 10;
        h.bump_armed = 0;
        h.poll_frames = h.quiet_frames = 0;
        // The count stops at 255 because wrapping to 0 would make the next bump count as the first
        // again.
        if (h.bump_count < 255) h.bump_count++;
    }
    if (h.swap_state == 1) {
        const int32_t inserted = cyc_fds_current_side();
        // Remembered so the insert can tell a reinsert from a swap. An already empty drive gives
        // 255, and the insert then counts as a swap.
        h.ejected = (uint8_t)side_or_none(inserted);
        if (inserted >= 0) cyc_fds_eject_quiet(2);
        event(7, h.ejected, h.wait_frames);
        h.swap_state = 2;
        return;
    }
    if (h.swap_state == 2) {
        // A wait of 3 returns on two frames and inserts on the third frame after the eject; a
        // bump's wait of 10 inserts on the tenth.
        if (h.wait_frames-- > 1) return;
        h.swap_state = 0;
        // If a disk went in by other means during the wait, it is left in place and nothing is
        // counted.
        if (cyc_fds_current_side() < 0 && cyc_fds_insert_quiet(h.target, 2)) {
            if (h.target == h.ejected) h.reinserts++;
            else h.swaps++;
            event(8, h.target, h.bump_count);
        }
    }
}

}  // namespace

void cyc_fds_hle_frame() {
    if (!cyc_fds_is_loaded()) return;
    // The notes are copied and cleared before use, so each frame judges only what happened since
    // the previous step.
    const uint8_t activity = h.activity;
    const int32_t status_reads = h.status_reads;
    h.activity = 0;
    h.status_reads = 0;
    if (activity & 1) h.hold = 60;
    // Loading is decided before the hold counts down, so an ID request alone keeps it set for 60
    // frames. Status reads do not count as loading.
    h.loading = activity || h.rewinding || h.hold > 0 || (h.config.auto_swap && h.swap_state);
    if (h.hold > 0) h.hold--;
    const int32_t frame = cyc_board_services.frame_count ? (int32_t)*cyc_board_services.frame_count : 0;
    if (h.loading) {
        if (!h.span_active) {
            h.span_active = 1;
            h.span_start = frame;
            h.span_frames = 0;
        }
        h.span_last = frame;
        h.span_frames++;
        // Idle gaps of up to 30 frames stay inside one span; the 31st idle frame in a row closes
        // it.
        h.idle_frames = 0;
    } else if (h.span_active && ++h.idle_frames == 31) {
        h.spans++;
        // Capped at 15 bits because bit 15 of the same event field carries the fast-load flag.
        // Loading on frames 100-109 and 120-124 reports 15 loading frames and a length of 25.
        const uint32_t frames = (uint32_t)(h.span_frames > 32767 ? 32767 : h.span_frames);
        cyc_fds_event_sink(CYC_EV_FDS_SPAN, (int)(frames | (h.config.fast_load ? 0x8000u : 0)),
                           (uint32_t)h.span_start, (uint32_t)(h.span_last - h.span_start + 1));
        h.span_active = 0;
        h.idle_frames = 0;
    }
    if (h.config.auto_swap) swap_step(activity, status_reads);
}

bool cyc_fds_hle_loading() { return h.loading != 0; }

void cyc_fds_hle_get_status(cyc_fds_hle_status *out) {
    memset(out, 0, sizeof *out);
    out->auto_swap = h.config.auto_swap;
    out->fast_load = h.config.fast_load;
    out->anchor_known = h.config.anchor != 0;
    out->loading = h.loading;
    out->pending_side = h.config.auto_swap && h.swap_state ? (int32_t)h.target : -1;
    out->swaps = h.swaps;
    out->reinserts = h.reinserts;
    // A span still open is counted here, although h.spans grows only when it closes.
    out->spans = h.spans + (h.span_active ? 1 : 0);
    out->id_requests = h.id_requests;
}

void cyc_fds_hle_reset() {
    // The settings survive a reset; everything else returns to zero except h.ejected, where 0
    // would mean side 0.
    const cyc_fds_hle_config config = h.config;
    memset(&h, 0, sizeof h);
    h.config = config;
    h.ejected = 255;
    if (config.auto_swap || config.fast_load) event(1, config.fast_load * 2u + config.auto_swap, config.anchor);
}

void cyc_fds_hle_configure(const cyc_fds_hle_config *config) {
    cyc_fds_hle_config c = *config;
    // The state block is exposed as raw bytes, so padding is zeroed to keep equal settings
    // byte-for-byte equal.
    memset(c.pad, 0, sizeof c.pad);
    // Auto swap depends on seeing ID requests, which cannot happen without an anchor.
    if (!c.anchor) c.auto_swap = 0;
    const bool changed = c.auto_swap != h.config.auto_swap || c.fast_load != h.config.fast_load;
    // Auto swap turned off between the eject and the insert: the side goes
    // in now rather than never.
    if (h.config.auto_swap && !c.auto_swap && h.swap_state) {
        // In state 1 nothing has been ejected yet, so dropping the request is enough.
        if (h.swap_state == 2 && cyc_fds_current_side() < 0) cyc_fds_insert_quiet(h.target, 2);
        h.swap_state = 0;
    }
    h.config = c;
    if (changed) event(1, c.fast_load * 2u + c.auto_swap, c.anchor);
}

// ---- [config] --------------------------------------------------------------------

bool cyc_fds_hle_find_anchor(const char *bios_path, uint32_t bios_crc32, uint16_t *anchor, uint8_t *id_pointer) {
    *anchor = 0;
    *id_pointer = 0;
    // For the standard BIOS the pointer stays 0, so the ID's address is read from $00 and $01.
    uint32_t found = 0, pointer = 0;
    bool configured = false;
    if (bios_crc32 == cyc_fds_bios_standard_crc32) {
        found = 0xE445;
    } else if (bios_path) {
        // The BIOS's ".toml": its name with the extension replaced.
        char toml[1100];
        snprintf(toml, sizeof toml, "%s", bios_path);
        char *dot = strrchr(toml, '.');
        const char *slash = strrchr(toml, '/');
        const char *back = strrchr(toml, '\\');
        // Only a dot in the file name is an extension: "a.b/bios" becomes "a.b/bios.toml", while
        // "a/bios.rom" becomes "a/bios.toml".
        if (dot && (!slash || dot > slash) && (!back || dot > back)) *dot = 0;
        // Six bytes are the five of ".toml" and the terminator.
        if (strlen(toml) + 6 > sizeof toml) return false;
        strcat(toml, ".toml");
        // A side file is a few lines: one that is not a regular file of at
        // most 64 KiB is not read.
        std::vector<uint8_t> text;
        FILE *f = nullptr;
        if (plat_read_file_capped(toml, 64u << 10, text, nullptr, 0) && !text.empty())
            f = plat_memory_reader(text.data(), text.size());
        if (f) {
            char line[256];
            while (fgets(line, sizeof line, f)) {
                unsigned v = 0;
                // The value may be bare or quoted hexadecimal. If a key appears twice, the last
                // line wins.
                if (sscanf(line, " hle_id_check = 0x%x", &v) == 1 || sscanf(line, " hle_id_check = \"0x%x\"", &v) == 1)
                    found = v;
                else if (sscanf(line, " hle_id_pointer = 0x%x", &v) == 1 ||
                         sscanf(line, " hle_id_pointer = \"0x%x\"", &v) == 1)
                    pointer = v & 0xFF;
                // A line longer than the buffer goes on in the next read.
                while (!strchr(line, '\n') && fgets(line, sizeof line, f)) {
                }
            }
            fclose(f);
            configured = true;
        }
    }
    // This also rejects a file that names no anchor, since found is then still 0.
    if (found < 0xE000 || found > 0xFFFF) return false;
    static const uint8_t standard[3] = {0x20, 0xE3, 0xE6};
    // A configured anchor must match only the first byte, as another BIOS may have a different
    // operand; the standard one must match all three.
    const int expected = configured ? 1 : 3;
    for (int i = 0; i < expected; i++) {
        uint8_t b = 0;
        if (!peek((uint16_t)(found + i), &b) || b != standard[i]) return false;
    }
    *anchor = (uint16_t)found;
    *id_pointer = (uint8_t)pointer;
    return true;
}

// The word need not be terminated, hence the length. The keyword must be lower case with hyphens:
// "Auto_Swap" equals "auto-swap".
bool cyc_fds_hle_word_equals(const char *word, size_t length, const char *keyword) {
    if (strlen(keyword) != length) return false;
    for (size_t i = 0; i < length; i++) {
        char c = (char)tolower((unsigned char)word[i]);
        if (c == '_') c = '-';
        if (c != keyword[i]) return false;
    }
    return true;
}

// Words apply from left to right, so "on,no-auto-swap" gives {0, 1}. A switch not mentioned stays
// -1, and empty text succeeds with both unset. On an unknown word, failing points into the text at
// that word, and earlier words have already changed the pair.
bool cyc_fds_hle_parse_words(const char *text, int8_t pair[2], const char **failing) {
    pair[0] = pair[1] = -1;
    if (failing) *failing = nullptr;
    if (!text) return true;
    struct word_row {
        const char *word;
        int8_t auto_swap, fast_load;  // -2: unchanged
    };
    static const word_row words[] = {
        {"off", 0, 0},          {"none", 0, 0},           {"on", 1, 1},          {"all", 1, 1},
        {"auto-swap", 1, -2},   {"no-auto-swap", 0, -2},  {"fast-load", -2, 1},  {"no-fast-load", -2, 0},
    };
    const char *p = text;
    while (*p) {
        while (*p == ',' || *p == '+' || *p == ' ' || *p == '\t') p++;
        if (!*p) break;
        const char *start = p;
        while (*p && *p != ',' && *p != '+' && *p != ' ' && *p != '\t') p++;
        const word_row *row = nullptr;
        for (const word_row &w : words)
            if (cyc_fds_hle_word_equals(start, (size_t)(p - start), w.word)) row = &w;
        if (!row) {
            if (failing) *failing = start;
            return false;
        }
        if (row->auto_swap != -2) pair[0] = row->auto_swap;
        if (row->fast_load != -2) pair[1] = row->fast_load;
    }
    return true;
}

// cyc_fds_hle_pick_source indexes this by layer, so the order must follow the CYC_FDS_HLE_* layer
// enum.
const char *const cyc_fds_hle_layer_names[CYC_FDS_HLE_LAYERS] = {"game.toml", "settings", "env", "cli", "toggle"};

int cyc_fds_hle_pick_source(const int8_t values[CYC_FDS_HLE_LAYERS], const char **source) {
    *source = "default";
    int value = 0;
    // The loop runs to the end so that the highest set layer wins: {1, -1, 0, -1, -1} gives 0 from
    // "env".
    for (int i = 0; i < (int)CYC_FDS_HLE_LAYERS; i++)
        if (values[i] >= 0) {
            value = values[i] ? 1 : 0;
            *source = cyc_fds_hle_layer_names[i];
        }
    return value;
}

// Row order is the switch index used throughout: 0 auto swap, 1 fast load.
const cyc_fds_hle_switch_row cyc_fds_hle_switches[2] = {
    {"auto-swap", "AutoSwap", "Auto disk swap", "Put in the side the game asks for."},
    {"fast-load", "FastLoad", "Fast disk loading", "Run disk loads at full speed."},
};

namespace {
char (&hle_status)[CYC_FDS_HLE_STATUS_BYTES] = cyc_cartridge.fds_hle_status;
}

const char *cyc_fds_hle_status_text() { return hle_status; }

void cyc_fds_hle_apply_options(bool print) {
    cyc_fds_hle_apply_count++;
    cyc_fds_hle_sources &s = cyc_fds_hle_settings;
    cyc_fds_hle_effective e = {};
    int8_t layers[2][CYC_FDS_HLE_LAYERS];
    bool any_set = false;
    for (int sw = 0; sw < 2; sw++)
        for (int l = 0; l < (int)CYC_FDS_HLE_LAYERS; l++) {
            // The settings are stored by layer and then switch; cyc_fds_hle_pick_source needs one
            // switch's layers in a row.
            layers[sw][l] = s.layers[l][sw];
            any_set = any_set || s.layers[l][sw] >= 0;
        }
    const int want_swap = cyc_fds_hle_pick_source(layers[0], &e.source[0]);
    const int want_fast = cyc_fds_hle_pick_source(layers[1], &e.source[1]);
    if (want_swap) {
        // Only a wanted switch can be refused, and the first failing condition supplies the
        // reason.
        if (!s.disk_program) e.reason[0] = "not a Famicom Disk System program";
        else if (!s.anchor_known) e.reason[0] = "no disk-ID check anchor is known for this BIOS";
        else if (s.side_count == 1) e.reason[0] = "the image has one side";
        else if (s.readable_sides < s.side_count) e.reason[0] = "a side has no readable disk header";
        e.refused[0] = e.reason[0] != nullptr;
        e.on[0] = !e.refused[0];
    }
    if (want_fast) {
        if (!s.disk_program) e.reason[1] = "not a Famicom Disk System program";
        e.refused[1] = e.reason[1] != nullptr;
        e.on[1] = !e.refused[1];
    }
    e.anchor_usable = s.disk_program && s.anchor_known;
    cyc_fds_hle_outcome = e;
    cyc_fds_hle_config c = h.config;
    c.auto_swap = e.on[0];
    c.fast_load = e.on[1];
    // The anchor is passed on even when auto swap is off, so ID requests are still noticed and
    // reported.
    c.anchor = s.anchor;
    c.id_pointer = s.id_pointer;
    cyc_fds_hle_configure(&c);
    // A refused swap with fast load on reads "HLE FAST (NO SWAP)"; with both off and the swap
    // refused it reads "HLE OFF (NO SWAP)".
    snprintf(hle_status, sizeof hle_status, "HLE%s%s%s%s", e.on[0] ? " SWAP" : "", e.on[1] ? " FAST" : "",
             !e.on[0] && !e.on[1] ? " OFF" : "", e.refused[0] ? " (NO SWAP)" : "");
    // With no layer set, the defaults apply without printing a line.
    if (!print || !any_set) return;
    printf("fds hle:");
    for (int sw = 0; sw < 2; sw++)
        printf("%s %s %s (%s)%s%s", sw ? "," : "", cyc_fds_hle_switches[sw].word,
               e.refused[sw] ? "REFUSED" : e.on[sw] ? "on" : "off", e.source[sw], e.refused[sw] ? ": " : "",
               e.refused[sw] ? e.reason[sw] : "");
    printf("\n");
    fflush(stdout);
}
