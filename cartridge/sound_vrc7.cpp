// The VRC7 board's FM sound: the core the board owns (created at every
// reset), its register port, the sample clock that asks the core for one
// sample every 36 CPU cycles, and the state glue (rebuild after a state
// load, whole-core copies for snapshots).
#include <cstdlib>
#include <cstring>

#include "cartridge/cart.h"
#include "cartridge/expansion_audio.h"
#include "cartridge/opll.h"
#include "platform/digest.h"

static opll_core *&fm = cyc_cartridge.vrc7_core;

opll_core *(*cyc_board_vrc7_core_alloc)(uint32_t clock, uint32_t rate) = opll_create;

void cyc_board_vrc7_audio_free() {
    opll_destroy(fm);
    fm = nullptr;
}

static constexpr uint32_t FM_CLOCK = 3579545;
static constexpr uint32_t FM_RATE = 49716;
// The sample clock: 39,374,995 / 1,417,500,000 of a sample per CPU cycle
// (49,715.9 Hz, the core's native rate).
static constexpr uint64_t PHASE_STEP = 39374995;
static constexpr uint64_t PHASE_WRAP = 1417500000;

static cyc_board_vrc7_audio &block() { return cyc_cart.vrc7; }

// The core as the board runs it: VRC7 chip type and instruments, channels
// 6-8 and the rhythm sounds masked, one internal update per sample.
static void set_up_core(uint32_t pm_phase) {
    opll_set_chip_type(fm, 1);
    opll_reset(fm);
    opll_select_patch_set(fm, 1);
    opll_set_mask(fm, 0x3FC0);
    fm->inp_step = fm->out_step;
    fm->pm_phase = pm_phase;
}

void cyc_board_vrc7_audio_create(bool fresh) {
    if (fresh) {
        opll_destroy(fm);
        fm = nullptr;
        if (cyc_cart.mapper == 85) {
            fm = cyc_board_vrc7_core_alloc(FM_CLOCK, FM_RATE);
            if (!fm) {
                fputs("Unable to allocate VRC7 sound core\n", stderr);
                exit(1);
            }
        }
    }
    if (!fm) return;
    set_up_core(fresh ? 0 : fm->pm_phase);
    cyc_board_vrc7_audio &b = block();
    memset(b.vrc7_regs, 0, sizeof b.vrc7_regs);
    b.vrc7_address = 0;
    b.vrc7_output = 0;
}

bool cyc_board_vrc7_has_core() { return fm != nullptr; }

void cyc_board_vrc7_audio_write(uint16_t address, uint8_t value) {
    if (cyc_cart.ctrl & 0x40) return;
    cyc_board_vrc7_audio &b = block();
    if (!(address & 0x20)) {
        b.vrc7_address = value;
        return;
    }
    uint8_t r = b.vrc7_address;
    // Registers the VRC7 does not have.
    if ((r >= 8 && r <= 14) || (r >= 22 && r <= 31) || (r >= 38 && r <= 47) || r >= 54) return;
    b.vrc7_regs[r] = value;
    if (fm) opll_write_register(fm, r, value);
}

void cyc_board_vrc7_audio_tick() {
    if (!fm || cyc_cart.header.submapper == 1) return;
    cyc_board_vrc7_audio &b = block();
    b.vrc7_phase += PHASE_STEP;
    if (b.vrc7_phase < PHASE_WRAP) return;
    b.vrc7_phase -= PHASE_WRAP;
    bool off = cyc_cart.ctrl & 0x40;
    if (off) {
        fm->am_phase = 0;
        fm->lfo_am = 0;
    }
    int16_t s = opll_calc(fm);
    b.vrc7_output = (off || (b.vrc7_regs[15] & 4)) ? 0 : s;
}

double cyc_board_vrc7_audio_level() { return -(block().vrc7_output / 32768.0); }

void cyc_board_vrc7_audio_rebuild() {
    if (!fm) return;
    cyc_board_vrc7_audio kept = block();
    // A fresh vibrato phase: the loaded state alone decides what follows
    // (kept from the running core, two loads of one state would differ).
    set_up_core(0);
    block() = kept;
    static const uint8_t ranges[][2] = {{0, 7}, {15, 21}, {32, 37}, {48, 53}};
    for (auto &r : ranges)
        for (int i = r[0]; i <= r[1]; i++) opll_write_register(fm, (uint32_t)i, kept.vrc7_regs[i]);
}

size_t cyc_board_vrc7_audio_state_size() { return fm ? OPLL_STATE_SIZE : 0; }

void cyc_board_vrc7_audio_save(void *dst) {
    if (fm) opll_save_state(fm, dst);
}

void cyc_board_vrc7_audio_restore(const void *src) {
    if (fm) opll_load_state(fm, src);
}

void cyc_board_vrc7_audio_dump(FILE *f) {
    const cyc_board_vrc7_audio &b = block();
    fprintf(f, "cart.vrc7.address %02X\n", b.vrc7_address);
    fprintf(f, "cart.vrc7.phase %llu\n", (unsigned long long)b.vrc7_phase);
    fprintf(f, "cart.vrc7.output %d\n", b.vrc7_output);
    for (unsigned i = 0; i < 64; i++) fprintf(f, "cart.vrc7.reg%02X %02X\n", i, b.vrc7_regs[i]);
}

uint64_t cyc_board_vrc7_audio_fold(uint64_t f) {
    const cyc_board_vrc7_audio &b = block();
    f = cyc_fold_bytes(f, b.vrc7_regs, sizeof b.vrc7_regs);
    f = cyc_fold_value(f, b.vrc7_address);
    f = cyc_fold_value(f, b.vrc7_phase);
    f = cyc_fold_value(f, (uint16_t)b.vrc7_output);
    if (!fm) return f;
    // The modulation phases, the envelope and noise counters and the first
    // channel's two operators.
    f = cyc_fold_value(f, fm->pm_phase);
    f = cyc_fold_value(f, (uint32_t)fm->am_phase);
    f = cyc_fold_value(f, fm->eg_counter);
    f = cyc_fold_value(f, fm->noise);
    return cyc_fold_bytes(f, (const uint8_t *)&fm->slot[0], 2 * sizeof(opll_slot));
}
