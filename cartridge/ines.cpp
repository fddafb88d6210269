// iNES / NES 2.0 images and the game database.
//
//   [header]   decode of the 16 bytes and the iNES 1.0 board fix-ups
//   [database] the table in use, size repair, corrections and fall-backs
//   [image]    the whole-file parse and the probe's entry points
//   [board]    plausibility of the described board
//   [nvram]    EEPROM capacities and where each board keeps its save
//
// What differs from board to board comes from the board's table (its image
// rules, cartridge/board.h), found by the header's mapper number.
#include "cartridge/ines.h"

#include <cstring>

#include "cartridge/board.h"
#include "platform/digest.h"

const cyc_board_ops *cyc_cart_board_ops(int mapper);  // cartridge/cart.h

namespace {

constexpr uint32_t KB = 1024;
constexpr uint32_t max_rom_size = 0x4000000;  // 64 MiB

const cyc_board_ops &board_of(const cyc_cart_header *h) {
    return *cyc_cart_board_ops(h->mapper);
}

}  // namespace

// ---- [header] -------------------------------------------------------------

bool cyc_cart_nes2_rom_size(uint8_t lsb, uint8_t msb_nibble, uint32_t unit, uint32_t *size) {
    uint64_t bytes;
    if ((msb_nibble & 15) == 15) {
        if (lsb > 107) return false;
        bytes = (1ull << (lsb >> 2)) * (uint64_t)((lsb & 3) * 2 + 1);
    } else {
        bytes = (uint64_t)((uint32_t)(msb_nibble & 15) << 8 | lsb) * unit;
    }
    if (bytes > max_rom_size) return false;
    *size = (uint32_t)bytes;
    return true;
}

namespace {

// PRG RAM an iNES 1.0 header implies: byte 8 in 8 KB units, or the board's
// default when byte 8 is 0.
uint32_t ines1_prg_ram(const cyc_cart_header *h, uint8_t byte8) {
    if (byte8) return byte8 * 8 * KB;
    const cyc_board_ops &b = board_of(h);
    return b.ines1_prg_ram ? b.ines1_prg_ram(h) : 0;
}

// Internal RAM or EEPROM that iNES 1.0 cannot state, and CHR RAM without CHR
// ROM.
void ines1_fix_ups(cyc_cart_header *h) {
    if (h->chr_size == 0) h->chr_ram_size = 8 * KB;
    const cyc_board_ops &b = board_of(h);
    if (b.ines1_fix_up) b.ines1_fix_up(h);
}

}  // namespace

bool cyc_cart_parse_ines_header(const uint8_t *b, size_t length, cyc_cart_header *h) {
    if (!h) return false;
    memset(h, 0, sizeof *h);
    if (!b || length < 16) return false;
    if (b[0] != 'N' || b[1] != 'E' || b[2] != 'S' || b[3] != 0x1A) return false;

    h->nes2 = ((b[7] >> 2) & 3) == 2;
    h->mapper = (uint16_t)((b[7] & 0xF0) | (b[6] >> 4));
    h->vertical = b[6] & 1;
    h->battery = (b[6] >> 1) & 1;
    h->trainer = (b[6] >> 2) & 1;
    h->four_screen = (b[6] >> 3) & 1;
    h->console_type = b[7] & 3;
    h->data_offset = h->trainer ? 528 : 16;

    if (h->nes2) {
        h->mapper |= (uint16_t)((b[8] & 0x0F) << 8);
        h->submapper = b[8] >> 4;
        if (!cyc_cart_nes2_rom_size(b[4], b[9] & 0x0F, 16384, &h->prg_size)) return false;
        if (!cyc_cart_nes2_rom_size(b[5], b[9] >> 4, 8192, &h->chr_size)) return false;
        auto shifted = [](uint8_t shift) { return shift ? 64u << shift : 0u; };
        h->prg_ram_size = shifted(b[10] & 0x0F);
        h->prg_nvram_size = shifted(b[10] >> 4);
        h->chr_ram_size = shifted(b[11] & 0x0F);
        h->chr_nvram_size = shifted(b[11] >> 4);
        h->timing = b[12] & 3;
        return h->prg_size > 4095;
    }

    h->prg_size = b[4] * 16384u;
    h->chr_size = b[5] * 8192u;
    uint32_t ram = ines1_prg_ram(h, b[8]);
    (h->battery ? h->prg_nvram_size : h->prg_ram_size) = ram;
    ines1_fix_ups(h);
    return h->prg_size > 4095;
}

// ---- [database] -----------------------------------------------------------

namespace {

const cyc_cart_db_row *db_rows = nullptr;  // null: the built-in table
size_t db_count = 0;

const cyc_cart_db_row *db_table(size_t *count) {
    if (db_rows) {
        *count = db_count;
        return db_rows;
    }
    *count = cyc_cart_db_count;
    return cyc_cart_db;
}

bool row_fits_mapper(const cyc_cart_db_row &r, uint16_t mapper) {
    return r.mapper == mapper || r.alt_mapper == mapper;
}

// A dump whose CHR size disagrees with its file length: the database knows the
// real split when PRG already agrees and the whole file is exactly PRG + CHR.
void repair_sizes(cyc_cart_header *h, const uint8_t *file, size_t length) {
    size_t n;
    const cyc_cart_db_row *rows = db_table(&n);
    if (n == 0 || h->chr_size == 0) return;
    uint32_t crc = crc32_update(0, file + h->data_offset, length - h->data_offset);
    for (size_t i = 0; i < n; i++) {
        const cyc_cart_db_row &r = rows[i];
        if (r.crc != crc || r.prg_size != h->prg_size) continue;
        if (r.chr_size == 0 || h->chr_size == 0 || !row_fits_mapper(r, h->mapper)) continue;
        if (h->data_offset + r.prg_size + r.chr_size != length) continue;
        h->prg_size = r.prg_size;
        h->chr_size = r.chr_size;
        return;
    }
}

void apply_fall_backs(cyc_cart_header *h) {
    const cyc_board_ops &b = board_of(h);
    if (b.db_fall_back) b.db_fall_back(h);
}

}  // namespace

void cyc_cart_db_use(const cyc_cart_db_row *rows, size_t count) {
    db_rows = rows;
    db_count = rows ? count : 0;
}

void cyc_cart_apply_game_db(cyc_cart_header *h, const uint8_t *prg_chr, size_t length) {
    bool consult = !h->nes2 || (board_of(h).db_nes2 && h->submapper == 0);
    size_t n;
    const cyc_cart_db_row *rows = db_table(&n);
    if (consult && n) {
        uint32_t crc = crc32_update(0, prg_chr, length);
        for (size_t i = 0; i < n; i++) {
            const cyc_cart_db_row &r = rows[i];
            if (r.crc != crc || !row_fits_mapper(r, h->mapper)) continue;
            h->mapper = r.mapper;
            h->submapper = r.submapper;
            if (r.mirroring) h->vertical = r.mirroring == 2;
            h->four_screen = r.four_screen;
            if (r.has_ram) {
                h->prg_ram_size = r.prg_ram;
                h->prg_nvram_size = r.prg_nvram;
                h->battery = r.prg_nvram != 0;
            }
            return;
        }
    }
    apply_fall_backs(h);
}

void cyc_cart_repair_header(cyc_cart_header *h, const uint8_t *prg_chr, size_t length) {
    cyc_cart_apply_game_db(h, prg_chr, length);
}

// ---- [image] --------------------------------------------------------------

bool cyc_cart_parse_image(const uint8_t *file, size_t length, cyc_cart_header *h) {
    if (!cyc_cart_parse_ines_header(file, length, h)) return false;
    if (length < h->data_offset) return false;
    uint64_t data = length - h->data_offset;

    if (!h->nes2 && !h->trainer && (uint64_t)h->prg_size + h->chr_size != data)
        repair_sizes(h, file, length);
    if (data < h->prg_size || data < (uint64_t)h->prg_size + h->chr_size) return false;

    // Boards whose RAM size iNES 1.0 states reliably keep it over the database.
    bool keep_ram = !h->nes2 && file[8] != 0 && board_of(h).ines1_ram_trusted;
    uint32_t ram = h->prg_ram_size, nvram = h->prg_nvram_size;
    cyc_cart_apply_game_db(h, file + h->data_offset, (size_t)h->prg_size + h->chr_size);
    if (keep_ram) {
        h->prg_ram_size = ram;
        h->prg_nvram_size = nvram;
        h->battery = nvram != 0;
    }
    return true;
}

bool cyc_cart_probe_parse(const uint8_t *file, size_t length, cyc_cart_header *out) {
    return cyc_cart_parse_image(file, length, out);
}

void cyc_cart_probe_apply_db(cyc_cart_header *header, const uint8_t *prg_chr, size_t length) {
    cyc_cart_apply_game_db(header, prg_chr, length);
}

// ---- [board] --------------------------------------------------------------

bool cyc_cart_chr_kind_ok(const cyc_cart_header *h) {
    const uint64_t chr_ram = (uint64_t)h->chr_ram_size + h->chr_nvram_size;
    return (h->chr_size != 0) != (chr_ram != 0);
}

bool cyc_cart_validate_board(const cyc_cart_header *h) {
    const uint64_t w = (uint64_t)h->prg_ram_size + h->prg_nvram_size;
    const uint64_t chr_ram = (uint64_t)h->chr_ram_size + h->chr_nvram_size;
    if (h->console_type != 0 || (h->nes2 && h->timing == 3)) return false;
    if (w > 128 * KB || chr_ram > 1024 * KB) return false;
    const cyc_board_ops &b = board_of(h);
    if (b.header_ok) return b.header_ok(h);
    return cyc_cart_chr_kind_ok(h) && h->submapper == 0;
}

// ---- [nvram] --------------------------------------------------------------

uint16_t cyc_cart_eeprom_capacity(const cyc_cart_header *h, int which) {
    const cyc_board_ops &b = board_of(h);
    return b.eeprom_capacity ? b.eeprom_capacity(h, which) : 0;
}

void cyc_cart_default_save_layout(const cyc_cart_header *h, int region,
                                  cyc_cart_battery_place out[3]) {
    for (int i = 0; i < 3; i++) out[i] = {CYC_STORE_NONE, 0, 0};
    if (region != 0) return;
    // Volatile bytes come first in each memory, the battery-backed ones after.
    out[0] = {CYC_STORE_WRAM, h->prg_ram_size, h->prg_nvram_size};
    out[1] = {CYC_STORE_CHR, h->chr_ram_size, h->chr_nvram_size};
}

void cyc_cart_battery_layout(const cyc_cart_header *h, int region, cyc_cart_battery_place out[3]) {
    const cyc_board_ops &b = board_of(h);
    if (b.save_layout)
        b.save_layout(h, region, out);
    else
        cyc_cart_default_save_layout(h, region, out);
}
