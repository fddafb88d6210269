// Machine snapshots: a raw copy of the machine blocks that an isolated call
// puts back when it ends. The same blocks as a save state, without the
// picture, the trace words, the frame count or any section, and never
// checked: it only ever holds what this machine was a moment ago.
#include <cstdlib>
#include <cstring>

#include "cartridge/cart.h"
#include "cartridge/expansion_audio.h"
#include "driver/state.h"
#include "machine/apu.h"
#include "machine/blocks.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ramview.h"

const cyc_state_disk_ops *cyc_state_disk_part();

namespace {

constexpr uint64_t WRAM_ALL = sizeof(((cyc_cart_record *)nullptr)->wram);
constexpr size_t WRAM_AT = offsetof(cyc_cart_record, wram);
constexpr size_t AFTER_WRAM = offsetof(cyc_cart_record, wram_present);

enum { COPY_CHR, COPY_AOUT, COPY_DRIVE, COPY_ASSISTANT, COPY_FM, COPY_RAMVIEW, COPY_COUNT };

// The blocks a save state carries byte for byte are copied as they are,
// walked from the machine's block table, but for the cartridge record (its
// PRG RAM trimmed to what the board has) and the picture, which a snapshot
// leaves out: nothing the machine does next reads it.
bool plain_block(const cyc_machine_block &b) {
    return b.kind == CYC_BLOCK_STORED && b.data && b.data != (void *)&cyc_cart &&
           b.data != (void *)cyc_ppu_frame && b.data != (void *)cyc_ppu_scanline_info &&
           b.data != (void *)cyc_ppu_bg_opaque;
}

uint64_t plain_blocks_size() {
    uint64_t n = 0;
    for (uint32_t i = 0; i < cyc_machine_block_count; i++)
        if (plain_block(cyc_machine_blocks[i])) n += cyc_machine_blocks[i].size;
    return n;
}

}  // namespace

struct cyc_state_snapshot {
    uint8_t *blocks;  // the plain blocks, in the table's order
    uint64_t blocks_size;
    cyc_cart_record *cart;
    uint8_t *copy[COPY_COUNT];
    uint64_t size[COPY_COUNT];
    uint64_t wram_kept;
    cyc_ramview_counters ramview_stats;
    uint8_t ramview_exit_flag;
    uint8_t stop, capture_hit, frame_done;
    uint32_t dma_halts;
};

namespace {

// The size of every copy a snapshot of the machine as it is now makes.
void copy_sizes(uint64_t size[COPY_COUNT]) {
    const cyc_state_disk_ops *disk = cyc_state_disk_part();
    size[COPY_CHR] = cyc_cart.chr_ram_size;
    size[COPY_AOUT] = cyc_apu_output_save(nullptr, 0);
    size[COPY_DRIVE] = disk && disk->drive_block_save ? disk->drive_block_save(nullptr, 0) : 0;
    size[COPY_ASSISTANT] = disk && disk->assistant ? (uint64_t)CYC_STATE_FDS_ASSISTANT_SIZE : 0;
    size[COPY_FM] = cyc_board_vrc7_audio_state_size();
    size[COPY_RAMVIEW] = cyc_ramview_states_size();
}

}  // namespace

bool cyc_state_snapshot_fits(const cyc_state_snapshot *s) {
    uint64_t size[COPY_COUNT];
    copy_sizes(size);
    return memcmp(size, s->size, sizeof size) == 0 && s->blocks_size == plain_blocks_size();
}

cyc_state_snapshot *cyc_state_snapshot_new() {
    auto *s = (cyc_state_snapshot *)calloc(1, sizeof(cyc_state_snapshot));
    if (!s) return nullptr;
    copy_sizes(s->size);
    s->blocks_size = plain_blocks_size();
    bool ok = (s->cart = (cyc_cart_record *)malloc(sizeof(cyc_cart_record))) != nullptr &&
              (s->blocks = (uint8_t *)malloc(s->blocks_size)) != nullptr;
    for (int i = 0; ok && i < COPY_COUNT; i++) ok = (s->copy[i] = (uint8_t *)calloc(s->size[i] ? s->size[i] : 1, 1));
    if (!ok) {
        cyc_state_snapshot_free(s);
        return nullptr;
    }
    return s;
}

void cyc_state_snapshot_free(cyc_state_snapshot *s) {
    if (!s) return;
    free(s->cart);
    free(s->blocks);
    for (uint8_t *p : s->copy) free(p);
    free(s);
}

uint64_t cyc_state_snapshot_kept(const cyc_state_snapshot *s) {
    return s->wram_kept;
}

void cyc_state_restore_cart(cyc_cart_record *record, const cyc_cart_record *copy, uint64_t kept) {
    if (kept >= WRAM_ALL) {
        memcpy(record, copy, sizeof *record);
        return;
    }
    memcpy(record, copy, WRAM_AT + kept);
    memcpy((uint8_t *)record + AFTER_WRAM, (const uint8_t *)copy + AFTER_WRAM, sizeof *record - AFTER_WRAM);
}

void cyc_state_snapshot_take(cyc_state_snapshot *s) {
    cyc_state_snapshot_capture(s, true);
}

void cyc_state_snapshot_capture(cyc_state_snapshot *s, bool trim) {
    cyc_bus_fast_flush();
    uint8_t *at = s->blocks;
    for (uint32_t i = 0; i < cyc_machine_block_count; i++) {
        const cyc_machine_block &b = cyc_machine_blocks[i];
        if (!plain_block(b)) continue;
        memcpy(at, b.data, b.size);
        at += b.size;
    }

    // The boards that have at most their header's PRG RAM: copy only that.
    const cyc_cart_record &c = cyc_cart;
    uint64_t kept = WRAM_ALL;
    if (trim && (c.mapper == 0 || c.mapper == 1 || c.mapper == 4 || c.mapper == 66) && c.wram_size <= WRAM_ALL) {
        if (!c.wram_present)
            kept = 0;
        else if (c.wram_size != 0)
            kept = c.wram_size;
    }
    s->wram_kept = kept;
    if (kept >= WRAM_ALL) {
        memcpy(s->cart, &c, sizeof c);
    } else {
        memcpy(s->cart, &c, WRAM_AT + kept);
        memcpy((uint8_t *)s->cart + AFTER_WRAM, (const uint8_t *)&c + AFTER_WRAM, sizeof c - AFTER_WRAM);
    }

    if (s->size[COPY_CHR]) memcpy(s->copy[COPY_CHR], cyc_cart_medium.chr + c.chr_ram_offset, s->size[COPY_CHR]);
    cyc_apu_output_save(s->copy[COPY_AOUT], s->size[COPY_AOUT]);
    const cyc_state_disk_ops *disk = cyc_state_disk_part();
    if (s->size[COPY_DRIVE]) disk->drive_block_save(s->copy[COPY_DRIVE], s->size[COPY_DRIVE]);
    if (s->size[COPY_ASSISTANT]) memcpy(s->copy[COPY_ASSISTANT], disk->assistant, s->size[COPY_ASSISTANT]);
    if (s->size[COPY_FM]) cyc_board_vrc7_audio_save(s->copy[COPY_FM]);
    if (s->size[COPY_RAMVIEW]) cyc_ramview_save_states(s->copy[COPY_RAMVIEW], s->size[COPY_RAMVIEW]);

    s->ramview_stats = cyc_ramview_stats;
    s->ramview_exit_flag = cyc_ramview_exit_flag;
    s->stop = cyc_stop_flag;
    s->capture_hit = cyc_capture_hit;
    s->frame_done = cyc_frame_done;
    s->dma_halts = cyc_cpu_fast.dma_halts;
}

void cyc_state_snapshot_restore(cyc_state_snapshot *s) {
    cyc_cpu_fast.budget = 0;
    cyc_cpu_fast.taken = 0;
    cyc_cpu_fast.enabled = 0;
    const uint8_t *at = s->blocks;
    for (uint32_t i = 0; i < cyc_machine_block_count; i++) {
        const cyc_machine_block &b = cyc_machine_blocks[i];
        if (!plain_block(b)) continue;
        memcpy(b.data, at, b.size);
        at += b.size;
    }
    cyc_state_restore_cart(&cyc_cart, s->cart, s->wram_kept);

    if (s->size[COPY_CHR]) memcpy(cyc_cart_medium.chr + cyc_cart.chr_ram_offset, s->copy[COPY_CHR], s->size[COPY_CHR]);
    cyc_apu_output_restore(s->copy[COPY_AOUT], s->size[COPY_AOUT], true);
    const cyc_state_disk_ops *disk = cyc_state_disk_part();
    if (s->size[COPY_DRIVE]) disk->drive_block_restore(s->copy[COPY_DRIVE], s->size[COPY_DRIVE]);
    if (s->size[COPY_ASSISTANT]) memcpy(disk->assistant, s->copy[COPY_ASSISTANT], s->size[COPY_ASSISTANT]);
    if (s->size[COPY_FM]) cyc_board_vrc7_audio_restore(s->copy[COPY_FM]);
    if (s->size[COPY_RAMVIEW]) cyc_ramview_load_states(s->copy[COPY_RAMVIEW], s->size[COPY_RAMVIEW]);

    cyc_ramview_stats = s->ramview_stats;
    cyc_ramview_exit_flag = s->ramview_exit_flag;
    cyc_stop_flag = s->stop;
    cyc_capture_hit = s->capture_hit;
    cyc_frame_done = s->frame_done;
    cyc_cpu_fast.dma_halts = s->dma_halts;
    cyc_ppu_redecide_mode();
}
