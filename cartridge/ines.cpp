// iNES / NES 2.0 images and the game database.
//
//   [header]   decode of the 16 bytes and the iNES 1.0 board fix-ups
//   [database] the table in use, size repair, corrections and fall-backs
//   [image]    the whole-file parse and the probe's entry points
//   [board]    plausibility of the described board, per mapper
//   [nvram]    EEPROM capacities and where each board keeps its save
#include "cartridge/ines.h"

#include <cstring>
#include <initializer_list>

#include "driver/digest.h"

namespace {

constexpr uint32_t KB = 1024;
constexpr uint32_t max_rom_size = 0x4000000;  // 64 MiB

bool mapper_in(uint16_t mapper, std::initializer_list<uint16_t> list) {
    for (uint16_t m : list)
        if (m == mapper) return true;
    return false;
}

}  // namespace

uint32_t cyc_cart_crc32(uint32_t running, const uint8_t *bytes, size_t length) {
    return crc32_update(running, bytes, length);
}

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

// PRG RAM an iNES 1.0 header implies: byte 8 in 8 KB units, with a default for
// the boards that are known to carry RAM when byte 8 is 0.
uint32_t ines1_prg_ram(const cyc_cart_header *h, uint8_t byte8) {
    uint16_t m = h->mapper;
    bool takes_default =
        mapper_in(m, {1, 4, 5, 10, 21, 23, 24, 25, 26, 68, 69, 73, 85, 118, 155}) ||
        (m == 34 && h->chr_size > 8 * KB) || (mapper_in(m, {18, 19, 206, 210}) && h->battery);
    if (byte8 || !takes_default) return byte8 * 8 * KB;
    if (m == 1 || m == 155) return 32 * KB;
    if (m == 5) return 64 * KB;
    return 8 * KB;
}

// Internal RAM or EEPROM that iNES 1.0 cannot state, set by mapper.
void ines1_fix_ups(cyc_cart_header *h) {
    switch (h->mapper) {
        case 16:
            h->prg_ram_size = 0;
            h->prg_nvram_size = h->battery ? 256 : 0;
            break;
        case 80:
        case 82:
        case 207: {
            uint32_t internal = h->mapper == 82 ? 5120 : 128;
            h->prg_ram_size = h->battery ? 0 : internal;
            h->prg_nvram_size = h->battery ? internal : 0;
            break;
        }
        case 153:
            h->prg_ram_size = 0;
            h->prg_nvram_size = 8192;
            break;
        case 157:
            h->prg_ram_size = 0;
            h->prg_nvram_size = h->battery ? 128 : 0;
            break;
        case 159:
            h->prg_ram_size = 0;
            h->prg_nvram_size = 128;
            break;
    }
    if (h->chr_size == 0) h->chr_ram_size = h->mapper == 13 ? 16 * KB : h->mapper == 96 ? 32 * KB : 8 * KB;
    if (h->mapper == 119) h->chr_ram_size = 8 * KB;
    if (h->mapper == 77) {
        h->four_screen = 1;
        h->chr_ram_size = 8 * KB;
    }
    if (h->mapper == 210 && !h->battery) {
        h->prg_ram_size = 0;
        h->prg_nvram_size = 0;
    }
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
    uint32_t crc = cyc_cart_crc32(0, file + h->data_offset, length - h->data_offset);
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
    if (h->mapper == 78 && h->submapper == 0 && !h->nes2 && h->four_screen) {
        h->submapper = 3;
        h->four_screen = 0;
    }
    if (mapper_in(h->mapper, {80, 82, 207, 552}) && !h->prg_ram_size && !h->prg_nvram_size)
        h->prg_ram_size = (h->mapper == 82 || h->mapper == 552) ? 5120 : 128;
    if (h->mapper == 210 && h->submapper == 0) h->submapper = h->battery ? 1 : 2;
}

}  // namespace

void cyc_cart_db_use(const cyc_cart_db_row *rows, size_t count) {
    db_rows = rows;
    db_count = rows ? count : 0;
}

void cyc_cart_apply_game_db(cyc_cart_header *h, const uint8_t *prg_chr, size_t length) {
    bool consult = !h->nes2 || ((h->mapper == 210 || h->mapper == 185) && h->submapper == 0);
    size_t n;
    const cyc_cart_db_row *rows = db_table(&n);
    if (consult && n) {
        uint32_t crc = cyc_cart_crc32(0, prg_chr, length);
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
    bool keep_ram = !h->nes2 && file[8] != 0 && mapper_in(h->mapper, {1, 2, 4, 155});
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

namespace {

// MMC1 and its clone: the wiring variants (SNROM, SOROM, SXROM, ...) differ in
// how PRG, CHR and RAM share the board's address lines.
bool mmc1_board_ok(const cyc_cart_header *h, uint64_t w, uint64_t k) {
    uint32_t prg = h->prg_size;
    if (h->four_screen || prg > 512 * KB || k > 128 * KB || w > 32 * KB) return false;
    if (prg > 256 * KB && k > 8 * KB) return false;
    if (h->nes2 && !(w <= 8 * KB || k <= 8 * KB || (w == 16 * KB && k <= 64 * KB))) return false;
    switch (h->submapper) {
        case 0:
        case 3:
        case 7: return true;
        case 1: return prg == 512 * KB && k == 8 * KB && w == 8 * KB;
        case 2: return prg <= 256 * KB && k == 8 * KB && w == 16 * KB;
        case 4: return k == 8 * KB && w == 32 * KB;
        case 5: return prg == 32 * KB;
        default: return false;
    }
}

bool mmc5_board_ok(const cyc_cart_header *h, uint64_t w) {
    if (h->submapper || h->four_screen || h->prg_size > 1024 * KB || h->chr_size > 1024 * KB)
        return false;
    if (h->prg_ram_size && h->prg_nvram_size) {
        auto chip = [](uint32_t s) { return s == 8 * KB || s == 32 * KB; };
        return chip(h->prg_ram_size) && chip(h->prg_nvram_size);
    }
    for (uint64_t s : {0u, 8 * KB, 16 * KB, 32 * KB, 64 * KB, 128 * KB})
        if (w == s) return true;
    return false;
}

}  // namespace

bool cyc_cart_validate_board(const cyc_cart_header *h) {
    const uint64_t w = (uint64_t)h->prg_ram_size + h->prg_nvram_size;
    const uint64_t chr_ram = (uint64_t)h->chr_ram_size + h->chr_nvram_size;
    const uint64_t k = h->chr_size + chr_ram;
    const uint8_t sub = h->submapper;
    const uint32_t prg = h->prg_size, chr = h->chr_size;

    if (h->console_type != 0 || (h->nes2 && h->timing == 3)) return false;
    if (w > 128 * KB || chr_ram > 1024 * KB) return false;
    // The two boards that carry CHR RAM beside CHR ROM.
    if (h->mapper == 119)
        return sub == 0 && !h->four_screen && chr >= 1 && chr <= 64 * KB &&
               h->chr_ram_size == 8 * KB && !h->chr_nvram_size;
    if (h->mapper == 77)
        return sub == 0 && h->four_screen && chr >= 1 && chr <= 32 * KB &&
               h->chr_ram_size == 8 * KB && !h->chr_nvram_size && prg <= 512 * KB;
    if ((chr != 0) == (chr_ram != 0)) return false;

    switch (h->mapper) {
        case 1:
        case 155: return mmc1_board_ok(h, w, k);
        case 2:
        case 3:
        case 7:
        case 21:
        case 34:
        case 85: return sub < 3;
        case 5: return mmc5_board_ok(h, w);
        case 16:
            return (sub == 0 || sub == 4 || sub == 5) && !h->prg_ram_size &&
                   (h->prg_nvram_size == 0 || (h->prg_nvram_size == 256 && sub != 4)) &&
                   prg <= 256 * KB && chr <= 256 * KB;
        case 18:
        case 80:
        case 82:
        case 207:
        case 552: return sub == 0 && !h->four_screen && w <= 8 * KB;
        case 19: return sub <= 5 && chr && !h->four_screen && w <= 8 * KB && (sub != 1 || w == 0);
        case 20:
            return sub == 0 && !h->nes2 && !h->four_screen && !h->battery && !h->trainer &&
                   prg == 8 * KB && h->chr_ram_size == 8 * KB && !chr &&
                   h->prg_ram_size == 32 * KB && !h->prg_nvram_size;
        case 23:
        case 25: return sub < 4;
        case 32: return sub <= 1 && !h->four_screen;
        case 40: return sub == 0 && prg == 64 * KB && chr <= 8 * KB && w == 0 && !h->four_screen;
        case 68: return sub == 0 && !h->four_screen && chr && w <= 8 * KB;
        case 71:
        case 206:
        case 232: return sub < 2;
        case 78: return (sub == 0 || sub == 1 || sub == 3) && !h->four_screen;
        case 96: return sub == 0 && !chr && h->chr_ram_size == 32 * KB && prg <= 128 * KB;
        case 118: return sub == 0 && !h->four_screen;
        case 153:
            return sub == 0 && !h->prg_ram_size && h->prg_nvram_size == 8 * KB && !chr &&
                   h->chr_ram_size == 8 * KB && !h->chr_nvram_size && prg <= 512 * KB;
        case 157:
            return sub == 0 && !h->prg_ram_size &&
                   (h->prg_nvram_size == 0 || h->prg_nvram_size == 128) && !chr &&
                   h->chr_ram_size == 8 * KB && !h->chr_nvram_size && prg <= 256 * KB;
        case 159:
            return sub == 0 && !h->prg_ram_size && h->prg_nvram_size == 128 && prg <= 256 * KB &&
                   chr <= 256 * KB;
        case 185:
            return (sub == 0 || (sub >= 4 && sub <= 7)) && chr == 8 * KB && prg <= 32 * KB && w == 0;
        case 210:
            return (sub == 1 || sub == 2) && chr && !h->four_screen &&
                   w <= (sub == 1 ? 8 * KB : 0);
        default: return sub == 0;
    }
}

// ---- [nvram] --------------------------------------------------------------

uint16_t cyc_cart_eeprom_capacity(const cyc_cart_header *h, int which) {
    uint16_t nvram = (uint16_t)(h->prg_nvram_size <= 256 ? h->prg_nvram_size : 256);
    if (which == 0) {
        if (h->mapper == 157) return 256;
        if (h->mapper == 16 || h->mapper == 159) return nvram;
        return 0;
    }
    return which == 1 && h->mapper == 157 ? nvram : 0;
}

void cyc_cart_battery_layout(const cyc_cart_header *h, int region, cyc_cart_battery_place out[3]) {
    for (int i = 0; i < 3; i++) out[i] = {CYC_STORE_NONE, 0, 0};
    if (h->mapper == 157) {
        // The game cartridge's own 24C01 is its save; the base unit's 24C02 is
        // the Datach save.
        if (region == 0) out[0] = {CYC_STORE_EEPROM2, 0, cyc_cart_eeprom_capacity(h, 1)};
        if (region == 1) out[0] = {CYC_STORE_EEPROM, 0, cyc_cart_eeprom_capacity(h, 0)};
        return;
    }
    if (region != 0) return;
    if (h->mapper == 16 || h->mapper == 159) {
        out[0] = {CYC_STORE_EEPROM, 0, cyc_cart_eeprom_capacity(h, 0)};
        return;
    }
    // Volatile bytes come first in each memory, the battery-backed ones after.
    out[0] = {CYC_STORE_WRAM, h->prg_ram_size, h->prg_nvram_size};
    out[1] = {CYC_STORE_CHR, h->chr_ram_size, h->chr_nvram_size};
    if (h->mapper == 5 && (h->battery || h->prg_nvram_size)) out[2] = {CYC_STORE_EXRAM, 0, 1024};
    if (h->mapper == 19 && (h->battery || h->submapper == 1)) out[2] = {CYC_STORE_EXRAM, 0, 128};
}
