// Board dispatch: choosing the board of a loaded image, the power-on reset
// every board shares, and the common rules a board's table leaves to it.
//
// Contents
//   [binding]    the board in use, and the common rules behind null members
//   [reset]      power-on / console reset of every board
//   [cpu side]   PRG RAM at $6000-$7FFF, reads and writes of $4020-$FFFF
//   [checks]     PRG mapping check
#include <cstring>
#include <vector>

#include "cartridge/cart.h"

// ---- [binding] ------------------------------------------------------------

namespace {

uint64_t no_cycles;
uint8_t no_data_bus;
void no_wram_write(uint32_t, uint8_t) {}
void no_ppu_position(uint32_t *scanline, uint32_t *dot, uint32_t *cycle) {
    *scanline = *dot = *cycle = 0;
}

void nothing() {}
void no_watch(uint16_t) {}
void no_read_done(bool) {}
bool no_nametable_read(uint16_t, bool, uint8_t *) {
    return false;
}
bool no_nametable_write(uint16_t, uint8_t) {
    return false;
}
bool always() {
    return true;
}
bool accept_state(const cyc_cart_record *, char *, size_t) {
    return true;
}

// A row's table, or the common rules alone.
constexpr cyc_board_ops no_board = {.name = "none"};

// The common rules of the members that the hot paths call without testing.
constexpr cyc_board_ops common_rules() {
    cyc_board_ops b = no_board;
    b.reset = cyc_cart_set_linear_banks;
    b.tick = b.drive_tick = nothing;
    b.ppu_watch = no_watch;
    b.chr_read = cyc_cart_chr_plain;
    b.ppu_read_done = no_read_done;
    b.nametable_read = no_nametable_read;
    b.nametable_write = no_nametable_write;
    b.outer_bank_consistent = b.batch_ready = always;
    b.state_check = accept_state;
    b.state_loaded = nothing;
    return b;
}

template <typename F>
void fill_missing(F &member, F common) {
    if (!member) member = common;
}

}  // namespace

constinit cyc_board_host cyc_board_services = {&no_cycles,      &no_data_bus, no_wram_write, no_ppu_position,
                                               nullptr,         nullptr,      nullptr};

// Safe to call through before any load. Both made from one constant: a const
// object is not a constant expression for every compiler.
static constexpr cyc_board_ops at_rest = common_rules();
constinit const cyc_board_ops cyc_board_at_rest = at_rest;

// The live cartridge, at power-off: no cartridge, the board at rest, the
// drive empty (the record's other defaults are constants already).
constinit cyc_cartridge_state cyc_cartridge = {.board = at_rest};

namespace {

// A table with the members of its base (and of the base's base) standing in
// for its null and zero ones.
cyc_board_ops with_base(const cyc_board_ops &own) {
    cyc_board_ops b = own;
    for (const cyc_board_ops *base = own.base; base; base = base->base) {
        const cyc_board_ops &o = *base;
        fill_missing(b.name, o.name);
        fill_missing(b.ines1_prg_ram, o.ines1_prg_ram);
        fill_missing(b.ines1_fix_up, o.ines1_fix_up);
        fill_missing(b.db_fall_back, o.db_fall_back);
        fill_missing(b.header_ok, o.header_ok);
        fill_missing(b.eeprom_capacity, o.eeprom_capacity);
        fill_missing(b.save_layout, o.save_layout);
        fill_missing(b.ines1_ram_trusted, o.ines1_ram_trusted);
        fill_missing(b.db_nes2, o.db_nes2);
        fill_missing(b.bind, o.bind);
        fill_missing(b.load, o.load);
        fill_missing(b.reset, o.reset);
        fill_missing(b.cpu_read, o.cpu_read);
        fill_missing(b.cpu_write, o.cpu_write);
        fill_missing(b.reg_write, o.reg_write);
        fill_missing(b.read_snoop, o.read_snoop);
        fill_missing(b.tick, o.tick);
        fill_missing(b.drive_tick, o.drive_tick);
        fill_missing(b.irq_line, o.irq_line);
        fill_missing(b.ppu_watch, o.ppu_watch);
        fill_missing(b.chr_read, o.chr_read);
        fill_missing(b.ppu_read_done, o.ppu_read_done);
        fill_missing(b.ppu_data_read, o.ppu_data_read);
        fill_missing(b.nametable_select, o.nametable_select);
        fill_missing(b.nametable_read, o.nametable_read);
        fill_missing(b.nametable_write, o.nametable_write);
        fill_missing(b.audio_level, o.audio_level);
        fill_missing(b.outer_bank_consistent, o.outer_bank_consistent);
        fill_missing(b.batch_ready, o.batch_ready);
        if (!b.fields) {
            b.fields = o.fields;
            b.field_count = o.field_count;
        }
        fill_missing(b.state_check, o.state_check);
        fill_missing(b.state_loaded, o.state_loaded);
        fill_missing(b.plain_ppu, o.plain_ppu);
        fill_missing(b.batch, o.batch);
        fill_missing(b.a12_counter, o.a12_counter);
        fill_missing(b.read_strobe, o.read_strobe);
        fill_missing(b.low_writes, o.low_writes);
        fill_missing(b.famicom_audio, o.famicom_audio);
        fill_missing(b.extra_lines, o.extra_lines);
        fill_missing(b.board_ram, o.board_ram);
        fill_missing(b.dump_text, o.dump_text);
        fill_missing(b.hash, o.hash);
    }
    b.base = nullptr;
    return b;
}

}  // namespace

const cyc_board_ops *cyc_cart_board_ops(int mapper) {
    static constexpr cyc_board_ops none = no_board;
    const cyc_cart_mapper_row *row = cyc_cart_find_mapper(mapper);
    if (!row || !row->ops) return &none;
    if (!row->ops->base) return row->ops;
    // Rows whose table extends another: their merged tables, made once.
    static const std::vector<cyc_board_ops> merged = [] {
        std::vector<cyc_board_ops> t(cyc_cart_mapper_count);
        for (uint32_t i = 0; i < cyc_cart_mapper_count; i++)
            if (cyc_cart_mapper_table[i].ops) t[i] = with_base(*cyc_cart_mapper_table[i].ops);
        return t;
    }();
    return &merged[row - cyc_cart_mapper_table];
}

void cyc_cart_bind() {
    const cyc_board_ops common = common_rules();
    cyc_board_ops b = *cyc_cart_board_ops(cyc_cart.mapper);
    if (b.bind) b.bind(&b, &cyc_cart.header);
    fill_missing(b.reset, common.reset);
    fill_missing(b.tick, common.tick);
    fill_missing(b.drive_tick, common.drive_tick);
    fill_missing(b.ppu_watch, common.ppu_watch);
    fill_missing(b.chr_read, common.chr_read);
    fill_missing(b.ppu_read_done, common.ppu_read_done);
    fill_missing(b.nametable_read, common.nametable_read);
    fill_missing(b.nametable_write, common.nametable_write);
    fill_missing(b.outer_bank_consistent, common.outer_bank_consistent);
    fill_missing(b.batch_ready, common.batch_ready);
    fill_missing(b.state_check, common.state_check);
    fill_missing(b.state_loaded, common.state_loaded);
    cyc_board = b;
}

// ---- [reset] --------------------------------------------------------------

// The usable span of PRG RAM. A header may describe more than the record
// holds; the excess does not exist.
static uint32_t wram_span() {
    uint32_t n = cyc_cart.wram_size;
    return n < sizeof(cyc_cart.wram) ? n : (uint32_t)sizeof(cyc_cart.wram);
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
    c.cpu_tick = cyc_board.tick != nothing;
    c.disk_tick = cyc_board.drive_tick != nothing;
    c.mirroring = h.vertical ? 1 : 0;
    c.wram_off = 0;

    if (h.prg_size != 0) {
        c.wram_present = c.wram_size != 0;
    } else {
        c.wram_present = row ? row->wram_default : 0;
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
    // EEPROMs keep their contents and capacity; a barcode lasts until a reset.
    cyc_board_eeprom_idle(&c.eeprom);
    cyc_board_eeprom_idle(&c.eeprom2);
    c.barcode = {};
    cyc_board_vrc7_audio_create(true);
    cyc_board_5b_audio_reset(&c.s5b);

    cyc_board.reset();
}

// ---- [cpu side] -----------------------------------------------------------

bool cyc_cart_wram_read(uint16_t address, uint8_t *value) {
    if (address < 0x6000) return false;
    uint32_t span = wram_span();
    if (!cyc_cart.wram_present || !cyc_cart.wram_readable || span == 0) return false;
    *value = cyc_cart.wram[((address & 0x1FFFu) + cyc_cart.wram_off) % span];
    return true;
}

void cyc_cart_wram_write(uint16_t address, uint8_t value) {
    uint32_t span = wram_span();
    if (address < 0x6000 || !cyc_cart.wram_present || !cyc_cart.wram_writable || span == 0) return;
    uint32_t off = ((address & 0x1FFFu) + cyc_cart.wram_off) % span;
    cyc_board_services.wram_write(off, value);
    cyc_cart.wram[off] = value;
}

bool cyc_cart_read(uint16_t address, uint8_t *value) {
    if (cyc_board.cpu_read) return cyc_board.cpu_read(address, value);
    return cyc_cart_wram_read(address, value);
}

void cyc_cart_write(uint16_t address, uint8_t value) {
    if (cyc_board.cpu_write) {
        cyc_board.cpu_write(address, value);
    } else if (address >= 0x8000) {
        if (cyc_board.reg_write) cyc_board.reg_write(address, value);
    } else {
        cyc_cart_wram_write(address, value);
    }
}

// ---- [checks] -------------------------------------------------------------

bool cyc_cart_addr_in_prg_rom(uint16_t address) {
    return address >= 0x8000 && cyc_cart.prg_off[(address >> 12) & 7] <= 0x3FFFFFFFu;
}
