// Taito TC0190 (mapper 33) and TC0690 (48, with an A12 scanline IRQ), and the
// X1-005 (80, 207) and X1-017 (82, 552) with their registers and internal
// RAM in $6000-$7FFF.
//
// Contents
//   [tc0190]  registers, banks, the TC0690's delayed IRQ
//   [x1]      registers at $7EF0-$7EFF, internal RAM behind unlock values
#include "cartridge/cart.h"

extern const cyc_board_ops cyc_board_taito_tc0190_start;  // cartridge/board_start.cpp
extern const cyc_board_ops cyc_board_x1_start;            //
extern const cyc_board_ops cyc_board_x1_207_start;        //
extern const cyc_board_ops cyc_board_x1_017_nes2_start;   //

namespace {

constexpr uint32_t SECOND_LAST = cyc_cart_bank_from_end(2), LAST = cyc_cart_bank_from_end(1);

// ---- [tc0190] --------------------------------------------------------------------
// reg[0], reg[1]: 8 KB PRG at $8000, $A000; reg[2], reg[3]: 2 KB CHR at
// $0000, $0800; reg[4..7]: 1 KB CHR at $1000-$1C00.

// The TC0690 raises its IRQ this many CPU cycles after the counter reaches
// zero (kept in `latch`).
constexpr uint8_t TC0690_IRQ_DELAY = 22;

}  // namespace

void cyc_board_tc0190_banks() {
    cyc_cart_record &c = cyc_cart;
    cyc_cart_set_prg_8k(0, c.reg[0] & 0x3F);
    cyc_cart_set_prg_8k(1, c.reg[1] & 0x3F);
    cyc_cart_set_prg_8k(2, SECOND_LAST);
    cyc_cart_set_prg_8k(3, LAST);
    cyc_cart_set_chr_2k(0, c.reg[2]);
    cyc_cart_set_chr_2k(1, c.reg[3]);
    for (int i = 0; i < 4; i++) cyc_cart_set_chr_1k(4 + i, c.reg[4 + i]);
    c.mirroring = (c.mirror_reg & 0x40) ? 0 : 1;
}

namespace {

void tc0190_write(uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    const bool tc0690 = c.mapper == 48;
    switch (address & (tc0690 ? 0xE003 : 0xA003)) {
        case 0x8000:
            c.reg[0] = v;
            if (!tc0690) c.mirror_reg = v;
            break;
        case 0x8001:
        case 0x8002:
        case 0x8003:
            c.reg[address & 3] = v;
            break;
        case 0xA000:
        case 0xA001:
        case 0xA002:
        case 0xA003:
            c.reg[4 + (address & 3)] = v;
            break;
        case 0xC000:
            c.irq_latch = (uint8_t)~v;
            return;
        case 0xC001:
            c.irq_counter = 0;
            c.irq_reload = 1;
            return;
        case 0xC002:
            c.irq_enable = 1;
            return;
        case 0xC003:
            c.irq_enable = c.irq_out = 0;
            c.latch = 0;
            return;
        case 0xE000:
            c.mirror_reg = v;
            break;
        default:
            return;
    }
    cyc_board_tc0190_banks();
}

void tc0690_ppu_watch(uint16_t address) {
    cyc_cart_record &c = cyc_cart;
    if (!cyc_board_a12_rise(address)) return;
    if (cyc_board_mmc3_counter_clock() && c.irq_enable && !c.irq_out && c.latch == 0)
        c.latch = TC0690_IRQ_DELAY;
}

void tc0690_tick() {
    cyc_cart_record &c = cyc_cart;
    if (c.latch != 0 && --c.latch == 0) c.irq_out = 1;
}

const cyc_cart_field tc0690_fields[] = {
    CYC_CART_FIELD(a12_fall_cycle, CYC_FMT_DEC, CYC_FIELD_DUMP | CYC_FIELD_HASH | CYC_FIELD_LIVE),
};

// ---- [x1] --------------------------------------------------------------------------
// reg[0], reg[1]: 2 KB CHR; reg[2..5]: 1 KB CHR; reg[6], reg[7], prg: the PRG
// registers of $8000, $A000, $C000; ctrl: bit 0 mirroring, bit 1 (X1-017)
// the CHR halves swapped; vrc_chr[0..2]: the RAM enables.

bool is_x1_017() {
    return cyc_cart.mapper == 82 || cyc_cart.mapper == 552;
}

// The X1-017's PRG register: bits 2-5 on mapper 82, bits 0-5 in reverse
// order on mapper 552.
uint8_t x1_017_bank(uint8_t v) {
    if (cyc_cart.mapper == 82) return (v >> 2) & 0x0F;
    uint8_t b = 0;
    for (int j = 0; j < 6; j++)
        if (v & (1 << j)) b |= (uint8_t)(1 << (5 - j));
    return b;
}

}  // namespace

void cyc_board_x1_banks() {
    cyc_cart_record &c = cyc_cart;
    const uint8_t prg[3] = {c.reg[6], c.reg[7], c.prg};
    for (int i = 0; i < 3; i++)
        cyc_cart_set_prg_8k(i, is_x1_017() ? x1_017_bank(prg[i]) : (prg[i] & 0x3F));
    cyc_cart_set_prg_8k(3, LAST);
    const int big = (is_x1_017() && (c.ctrl & 2)) ? 4 : 0;
    cyc_cart_set_chr_1k(big + 0, c.reg[0] & 0xFE);
    cyc_cart_set_chr_1k(big + 1, c.reg[0] | 1);
    cyc_cart_set_chr_1k(big + 2, c.reg[1] & 0xFE);
    cyc_cart_set_chr_1k(big + 3, c.reg[1] | 1);
    for (int i = 0; i < 4; i++) cyc_cart_set_chr_1k((big ^ 4) + i, c.reg[2 + i]);
    c.mirroring = (c.ctrl & 1) ? 1 : 0;
}

// The index into the internal RAM of a $6000-$7FFF address, or -1 while
// the address is locked or holds no RAM. The unlock values are the chips'
// own.
int cyc_board_x1_ram_offset(uint16_t address) {
    const cyc_cart_record &c = cyc_cart;
    if (c.wram_size == 0) return -1;
    uint32_t index;
    if (!is_x1_017()) {
        if (address < 0x7F00 || c.vrc_chr[0] != 0xA3) return -1;
        index = address & 0x7F;
    } else {
        static constexpr struct {
            uint16_t end;
            uint8_t key;
        } ranges[3] = {{0x6800, 0xCA}, {0x7000, 0x69}, {0x7400, 0x84}};
        int r = 0;
        while (r < 3 && address >= ranges[r].end) r++;
        if (address < 0x6000 || r == 3 || c.vrc_chr[r] != ranges[r].key) return -1;
        index = address - 0x6000u;
    }
    const uint32_t span = c.wram_size < sizeof(c.wram) ? c.wram_size : (uint32_t)sizeof(c.wram);
    return (int)(index % span);
}

namespace {

bool x1_read(uint16_t address, uint8_t *value) {
    const int i = cyc_board_x1_ram_offset(address);
    if (i < 0) return false;
    *value = cyc_cart.wram[i];
    return true;
}

void x1_register(uint8_t n, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    if (n < 6) {
        c.reg[n] = v;
    } else if (n == 6) {
        c.ctrl = v;
    } else if (is_x1_017()) {
        if (n <= 9) {
            c.vrc_chr[n - 7] = v;
            return;
        }
        if (n > 0xC) return;
        uint8_t *prg[3] = {&c.reg[6], &c.reg[7], &c.prg};
        *prg[n - 0xA] = v;
    } else {
        if (n == 7) return;
        if (n <= 9) {
            c.vrc_chr[0] = v;
            return;
        }
        uint8_t *prg[3] = {&c.reg[6], &c.reg[7], &c.prg};
        *prg[(n - 0xA) >> 1] = v;
    }
    cyc_board_x1_banks();
}

void x1_write(uint16_t address, uint8_t v) {
    if (address >= 0x7EF0 && address <= 0x7EFF) {
        x1_register(address & 0x0F, v);
        return;
    }
    const int i = cyc_board_x1_ram_offset(address);
    if (i < 0) return;
    cyc_board_services.wram_write((uint32_t)i, v);
    cyc_cart.wram[i] = v;
}

// Mapper 207: CIRAM page from bit 7 of R0 for $2000-$27FF, of R1 for
// $2800-$2FFF.
uint16_t x1_207_nametable_select(uint16_t address) {
    const uint8_t r = cyc_cart.reg[(address >> 11) & 1];
    return (r & 0x80) ? 0x400 : 0;
}

}  // namespace

extern const cyc_board_ops cyc_board_tc0190 = {
    .name = "Taito TC0190",
    .base = &cyc_board_taito_tc0190_start,
    .reset = cyc_board_tc0190_banks,
    .reg_write = tc0190_write,
};

extern const cyc_board_ops cyc_board_tc0690 = {
    .name = "Taito TC0690",
    .base = &cyc_board_taito_tc0190_start,
    .reset = cyc_board_tc0190_banks,
    .reg_write = tc0190_write,
    .tick = tc0690_tick,
    .ppu_watch = tc0690_ppu_watch,
    CYC_BOARD_FIELDS(tc0690_fields),
};

extern const cyc_board_ops cyc_board_x1 = {
    .name = "Taito X1-005 / X1-017",
    .base = &cyc_board_x1_start,
    .reset = cyc_board_x1_banks,
    .cpu_read = x1_read,
    .cpu_write = x1_write,
};

extern const cyc_board_ops cyc_board_x1_207 = {
    .name = "Taito X1-005 (CHR mirroring)",
    .base = &cyc_board_x1_207_start,
    .reset = cyc_board_x1_banks,
    .cpu_read = x1_read,
    .cpu_write = x1_write,
    .nametable_select = x1_207_nametable_select,
};

extern const cyc_board_ops cyc_board_x1_017_nes2 = {
    .name = "Taito X1-017 (NES 2.0)",
    .base = &cyc_board_x1_017_nes2_start,
    .reset = cyc_board_x1_banks,
    .cpu_read = x1_read,
    .cpu_write = x1_write,
};
