// Board dispatch: the one doorway between the machine and the inserted board.
// Selects by the mapper number in the cartridge record and hands each access
// to the board family's code.
//
// Contents
//   [reset]      power-on / console reset of every board
//   [cpu side]   reads of $4020-$7FFF, writes, per-cycle ticks
//   [ppu side]   pattern reads, PPU-bus watch, nametables
//   [checks]     PRG mapping checks, PRG RAM checks of the MMC1
//   [dump/hash]  text dump and state hash of the board
#include <cstring>

#include "cartridge/cart.h"
#include "cartridge/fds.h"
#include "machine/bus.h"
#include "machine/ramview.h"
#include "machine/trace.h"

// The usable span of PRG RAM. A header may describe more than the record
// holds; the excess does not exist.
static uint32_t wram_span() {
    uint32_t n = cyc_cart.wram_size;
    return n < sizeof(cyc_cart.wram) ? n : (uint32_t)sizeof(cyc_cart.wram);
}

// The board families with a file of their own.
enum board_family { FAMILY_OTHER, FAMILY_MMC1, FAMILY_MMC2, FAMILY_MMC3 };

static board_family family_of(int mapper) {
    switch (mapper) {
    case 1: case 155:
        return FAMILY_MMC1;
    case 9: case 10:
        return FAMILY_MMC2;
    case 4: case 88: case 95: case 118: case 119: case 154: case 206:
        return FAMILY_MMC3;
    default:
        return FAMILY_OTHER;
    }
}

// ---- [reset] --------------------------------------------------------------

static constexpr uint32_t LAST_BANK = cyc_cart_bank_from_end(1);

static void reset_start_state() {
    cyc_cart_record &c = cyc_cart;
    switch (family_of(c.mapper)) {
    case FAMILY_MMC1:
        cyc_board_mmc1_reset();
        return;
    case FAMILY_MMC2:
        cyc_board_mmc2_reset();
        return;
    case FAMILY_MMC3:
        cyc_board_mmc3_reset();
        return;
    default:
        break;
    }
    switch (c.mapper) {
    case 2: case 67: case 70: case 71: case 72: case 73: case 78: case 89: case 92: case 94:
        cyc_cart_set_default_banks();
        break;
    case 7:
        cyc_cart_set_linear_banks();
        c.mirroring = 2;
        break;
    case 13:
        cyc_cart_set_linear_banks();
        cyc_cart_set_chr_4k(1, 0);
        c.mirroring = 1;
        break;
    case 20:
        // $8000-$DFFF is the disk RAM from offset $2000 on, $E000-$FFFF the BIOS.
        for (uint32_t i = 0; i < 6; i++) c.prg_off[i] = CYC_PRG_RAM | (0x2000 + i * 0x1000);
        cyc_cart_set_prg_8k(3, 0);
        cyc_cart_set_chr_8k(0);
        cyc_fds_reset();
        break;
    case 31:
        for (uint32_t i = 0; i < 7; i++) c.prg_off[i] = 0;
        c.prg_off[7] = (c.prg_pages - 1) * 4096;
        cyc_cart_set_chr_8k(0);
        break;
    case 40:
        cyc_cart_set_prg_8k(0, 4);
        cyc_cart_set_prg_8k(1, 5);
        cyc_cart_set_prg_8k(2, 0);
        cyc_cart_set_prg_8k(3, 7);
        cyc_cart_set_chr_8k(0);
        break;
    case 41:
        cyc_cart_set_linear_banks();
        c.mirroring = 1;
        break;
    case 75:
        cyc_cart_set_linear_banks();
        cyc_cart_set_prg_8k(3, LAST_BANK);
        cyc_cart_set_chr_4k(1, 0);
        c.mirroring = 1;
        break;
    case 76:
        cyc_cart_set_default_banks();
        c.reg[7] = 1;
        for (int i = 0; i < 4; i++) cyc_cart_set_chr_2k(i, 0);
        break;
    case 93:
        cyc_cart_set_default_banks();
        c.ctrl = 1;
        break;
    case 97:
        cyc_cart_set_prg_16k(0, LAST_BANK);
        cyc_cart_set_prg_16k(1, 0);
        cyc_cart_set_chr_8k(0);
        break;
    case 152:
        cyc_cart_set_default_banks();
        c.mirroring = 2;
        break;
    case 180:
        cyc_cart_set_prg_16k(0, 0);
        cyc_cart_set_prg_16k(1, 0);
        cyc_cart_set_chr_8k(0);
        break;
    case 184:
        cyc_cart_set_linear_banks();
        cyc_cart_set_chr_4k(1, 4);
        break;
    case 232:
        cyc_cart_set_prg_16k(0, 0);
        cyc_cart_set_prg_16k(1, 3);
        cyc_cart_set_chr_8k(0);
        break;
    default:  // 0, 3, 66 and every board without a start rule of its own
        cyc_cart_set_linear_banks();
        break;
    }
}

void cyc_cart_reset() {
    cyc_cart_record &c = cyc_cart;
    const cyc_cart_header &h = c.header;
    memset((uint8_t *)&c + CYC_CART_BOARD_BLOCK, 0, sizeof(c) - CYC_CART_BOARD_BLOCK);
    if (!h.battery && h.prg_nvram_size == 0) memset(c.exram, 0, sizeof(c.exram));
    memset(c.chr_writable, c.chr_is_ram, sizeof(c.chr_writable));
    c.chr_ciram_mask = 0;
    memset(c.prg_off, 0, sizeof(c.prg_off));
    memset(c.chr_off, 0, sizeof(c.chr_off));

    const cyc_cart_mapper_row *row = cyc_cart_find_mapper(c.mapper);
    c.ppu_watch = row ? row->ppu_watch : 0;
    c.cpu_tick = cyc_board_has_cpu_tick();
    c.mirroring = h.vertical ? 1 : 0;
    c.wram_off = 0;

    if (h.prg_size != 0) {
        c.wram_present = c.wram_size != 0;
    } else {
        if (c.mapper == 34) c.wram_present = c.chr_pages > 8;
        else c.wram_present = row ? row->wram_default : 0;
        c.wram_size = c.wram_present ? 8192 : 0;
    }
    c.wram_readable = c.wram_writable = c.wram_present;

    if (h.prg_nvram_size != 0) {
        // The battery-backed bytes behind the volatile ones survive.
        uint32_t n = h.prg_ram_size < sizeof(c.wram) ? h.prg_ram_size : (uint32_t)sizeof(c.wram);
        memset(c.wram, 0, n);
    } else {
        memset(c.wram, 0, sizeof(c.wram));
    }
    if (c.mapper == 16 || c.mapper == 157 || c.mapper == 159)
        c.wram_present = c.wram_readable = c.wram_writable = 0;
    // EEPROMs keep their contents and capacity; a barcode lasts until a reset.
    cyc_board_eeprom_idle(&c.eeprom);
    cyc_board_eeprom_idle(&c.eeprom2);
    c.barcode = {};
    cyc_board_vrc7_audio_create(true);
    cyc_board_5b_audio_reset(&c.s5b);
    c.disk_tick = c.mapper == 20;

    reset_start_state();
}

// ---- [cpu side] -----------------------------------------------------------

bool cyc_cart_read(uint16_t address, uint8_t *value) {
    if (cyc_cart.mapper == 20) return cyc_fds_read(address, value);
    if (address < 0x6000) return false;
    uint32_t span = wram_span();
    if (!cyc_cart.wram_present || !cyc_cart.wram_readable || span == 0) return false;
    *value = cyc_cart.wram[((address & 0x1FFFu) + cyc_cart.wram_off) % span];
    return true;
}

static void wram_write(uint16_t address, uint8_t value) {
    uint32_t span = wram_span();
    if (!cyc_cart.wram_present || !cyc_cart.wram_writable || span == 0) return;
    uint32_t off = ((address & 0x1FFFu) + cyc_cart.wram_off) % span;
    if (cyc_ramview_wram_watch && off < 32768 && cyc_write_watch[2048 + off] && cyc_cart.wram[off] != value)
        cyc_write_watch_callback(2048 + off, value);
    cyc_cart.wram[off] = value;
}

void cyc_cart_write(uint16_t address, uint8_t value) {
    if (cyc_cart.mapper == 20) {
        cyc_fds_write(address, value);
        return;
    }
    if (address < 0x6000) return;
    if (address < 0x8000) {
        wram_write(address, value);
        return;
    }
    switch (family_of(cyc_cart.mapper)) {
    case FAMILY_MMC1:
        cyc_board_mmc1_write(address, value);
        return;
    case FAMILY_MMC2:
        cyc_board_mmc2_write(address, value);
        return;
    case FAMILY_MMC3:
        cyc_board_mmc3_write(address, value);
        return;
    default:
        break;
    }
    // A latch board and the ROM both drive the data bus during the write.
    if (cyc_board_has_bus_conflicts()) value &= cyc_cart_prg_byte(address, cyc_bus.data_bus);
    cyc_board_discrete_write(address, value);
}

void cyc_cart_tick() {}

void cyc_cart_tick_disk_drive() {
    if (cyc_cart.mapper == 20) cyc_fds_drive_tick();
}

// ---- [ppu side] -----------------------------------------------------------

void cyc_cart_ppu_bus_watch(uint16_t address) {
    switch (family_of(cyc_cart.mapper)) {
    case FAMILY_MMC1:
        cyc_board_mmc1_ppu_watch(address);
        break;
    case FAMILY_MMC3:
        cyc_board_mmc3_ppu_watch(address);
        break;
    default:
        break;
    }
}

// Mapper 185: pattern reads see CHR only while the copy-protection latch
// enables it.
static bool board_185_chr_enabled() {
    uint8_t sub = cyc_cart.header.submapper;
    if (sub >= 4 && sub <= 7) return (cyc_cart.latch & 3) == sub - 4;
    if (sub == 0) return cyc_cart.ppu_read_count > 2;
    return true;
}

uint8_t cyc_cart_chr_read(uint16_t address) {
    const cyc_cart_record &c = cyc_cart;
    if (c.mapper == 185 && !board_185_chr_enabled()) return (uint8_t)((address & 0xFF) | 1);
    if (c.mapper == 93 && c.ctrl == 0) return (uint8_t)(address & 0xFF);
    uint8_t byte = 0;
    if (c.chr) {
        uint32_t i = c.chr_off[(address >> 10) & 7] | (address & 0x3FFu);
        if (c.chr_is_ram && c.chr_size != 0) i %= c.chr_size;
        byte = c.chr[i];
    }
    if (c.mapper == 9 || c.mapper == 10) cyc_board_mmc2_pattern_read(address);
    return byte;
}

void cyc_board_185_count_ppu_read() {
    if (cyc_cart.mapper == 185 && cyc_cart.ppu_read_count < 255) cyc_cart.ppu_read_count++;
}

void cyc_cart_ppu_read_done(bool under_way) {
    if (under_way) return;
    if ((cyc_cart.mapper == 9 || cyc_cart.mapper == 10) && cyc_cart.pattern_pending) cyc_board_mmc2_read_done();
}

uint16_t cyc_cart_nametable_select(uint16_t address) {
    if (cyc_cart.mapper == 95 || cyc_cart.mapper == 118) return cyc_board_mmc3_nametable_select(address);
    return 0;
}
bool cyc_cart_nametable_read(uint16_t, bool, uint8_t *) { return false; }
bool cyc_cart_nametable_write(uint16_t, uint8_t) { return false; }

// ---- [checks] -------------------------------------------------------------
// (The IRQ output and the expansion-audio sample are inline in cart.h.)

bool cyc_cart_addr_in_prg_rom(uint16_t address) {
    return address >= 0x8000 && cyc_cart.prg_off[(address >> 12) & 7] <= 0x3FFFFFFFu;
}

// Translated code of a 4 KB page may only run while the outer 256 KB bank
// cannot change with the PPU address.
bool cyc_board_outer_bank_consistent() {
    const cyc_cart_record &c = cyc_cart;
    if ((c.mapper == 1 || c.mapper == 155) && c.prg_pages > 64 && (c.ctrl & 0x10))
        return ((c.chr0 ^ c.chr1) & 0x10) == 0;
    if (c.mapper == 153 && c.prg_pages > 64)
        return ((c.reg[0] ^ c.reg[1]) & 1) == 0 && ((c.reg[0] ^ c.reg[2]) & 1) == 0 && ((c.reg[0] ^ c.reg[3]) & 1) == 0;
    return true;
}

bool cyc_board_mmc1_wram_eligible() {
    const cyc_cart_record &c = cyc_cart;
    return c.mapper == 1 && c.header.submapper == 0 && c.wram_present && c.wram_size == 8192 && c.chr_is_ram &&
           c.chr_pages <= 8 && c.prg_pages <= 64;
}

bool cyc_board_mmc1_wram_mapped() {
    const cyc_cart_record &c = cyc_cart;
    if (!cyc_board_mmc1_wram_eligible() || !c.wram_readable || c.wram_off != 0) return false;
    uint8_t chr = (c.ctrl & 0x10) ? (uint8_t)(c.chr0 | c.chr1) : c.chr0;
    return !(c.prg & 0x10) && !(chr & 0x10);
}

// ---- [dump/hash] ----------------------------------------------------------

static bool has_vrc_registers() {
    switch (cyc_cart.mapper) {
    case 16: case 21: case 22: case 23: case 24: case 25: case 26: case 40: case 65: case 67: case 73:
    case 85: case 153: case 157: case 159:
        return true;
    default:
        return false;
    }
}

void cyc_cart_dump_text(FILE *f) {
    const cyc_cart_record &c = cyc_cart;
    if (has_vrc_registers()) {
        for (unsigned i = 0; i < 8; i++) fprintf(f, "cart.vrc_chr[%u] %03X\n", i, c.vrc_chr[i]);
        fprintf(f, "cart.irq_latch16 %04X\n", c.irq_latch16);
        fprintf(f, "cart.irq_counter16 %04X\n", c.irq_counter16);
        fprintf(f, "cart.irq_prescaler %d\n", c.irq_prescaler);
        fprintf(f, "cart.irq_mode %u\n", c.irq_mode);
    }
    if (c.mapper == 9 || c.mapper == 10) {
        fprintf(f, "cart.pattern_pending %u\n", c.pattern_pending);
        fprintf(f, "cart.pattern_addr %04X\n", c.pattern_addr);
    }
    for (int i = 0; i < 8; i++) fprintf(f, "cart.prg_off[%d] %06X\n", i, c.prg_off[i]);
    for (int i = 0; i < 8; i++) fprintf(f, "cart.chr_off[%d] %06X\n", i, c.chr_off[i]);
    fprintf(f, "cart.mirroring %02X\n", c.mirroring);
    fprintf(f, "cart.wram_readable %02X\n", c.wram_readable);
    fprintf(f, "cart.wram_writable %02X\n", c.wram_writable);
    fprintf(f, "cart.shift %02X\n", c.shift);
    fprintf(f, "cart.shift_count %02X\n", c.shift_count);
    fprintf(f, "cart.ctrl %02X\n", c.ctrl);
    fprintf(f, "cart.chr0 %02X\n", c.chr0);
    fprintf(f, "cart.chr1 %02X\n", c.chr1);
    fprintf(f, "cart.prg %02X\n", c.prg);
    fprintf(f, "cart.bank_select %02X\n", c.bank_select);
    for (int i = 0; i < 8; i++) fprintf(f, "cart.reg[%d] %02X\n", i, c.reg[i]);
    fprintf(f, "cart.mirror_reg %02X\n", c.mirror_reg);
    fprintf(f, "cart.ram_protect %02X\n", c.ram_protect);
    fprintf(f, "cart.irq_latch %02X\n", c.irq_latch);
    fprintf(f, "cart.irq_counter %02X\n", c.irq_counter);
    fprintf(f, "cart.irq_reload %02X\n", c.irq_reload);
    fprintf(f, "cart.irq_enable %02X\n", c.irq_enable);
    fprintf(f, "cart.irq_out %02X\n", c.irq_out);
    fprintf(f, "cart.a12 %02X\n", c.a12);
    fprintf(f, "cart.latch %02X\n", c.latch);
}

uint64_t cyc_cart_hash(uint64_t h) {
    const cyc_cart_record &c = cyc_cart;
    uint64_t f = 0;
    for (uint32_t e : c.prg_off) f = cyc_fold_value(f, e);
    for (uint32_t e : c.chr_off) f = cyc_fold_value(f, e);
    const uint8_t common[] = {c.mirroring, c.wram_readable, c.wram_writable, c.shift, c.shift_count, c.ctrl,
                              c.chr0, c.chr1, c.prg, c.bank_select};
    f = cyc_fold_bytes(f, common, sizeof(common));
    f = cyc_fold_bytes(f, c.reg, sizeof(c.reg));
    const uint8_t irq[] = {c.mirror_reg, c.ram_protect, c.irq_latch, c.irq_counter, c.irq_reload,
                           c.irq_enable, c.irq_out, c.a12, c.latch};
    f = cyc_fold_bytes(f, irq, sizeof(irq));
    if (c.mapper == 9 || c.mapper == 10 || c.mapper == 96) {
        f = cyc_fold_value(f, c.pattern_pending);
        f = cyc_fold_value(f, c.pattern_addr);
    }
    if (has_vrc_registers() || c.mapper == 80 || c.mapper == 82 || c.mapper == 207 || c.mapper == 552) {
        for (uint16_t v : c.vrc_chr) f = cyc_fold_value(f, v);
        f = cyc_fold_value(f, c.irq_latch16);
        f = cyc_fold_value(f, c.irq_counter16);
        f = cyc_fold_value(f, (uint16_t)c.irq_prescaler);
        f = cyc_fold_value(f, c.irq_mode);
        f = cyc_fold_value(f, c.write_cycle);
    }
    return cyc_trace_mix(h, f);
}
