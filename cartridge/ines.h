// Cartridge images: the iNES / NES 2.0 header, the size and board repairs of
// the built-in game database, the plausibility check of the described board,
// and where each board keeps its nonvolatile memory.
//
// Three callers apply the same rules to the same table: the machine loader
// (cyc_cart_parse_image, which runs cyc_cart_apply_game_db), the start-up's
// identity check (cyc_cart_repair_header) and the disk-image probe
// (cyc_cart_probe_parse, cyc_cart_probe_apply_db). Nothing here touches the
// cartridge record, so build-time tools link this code as it is.
#pragma once

#include <cstddef>
#include <cstdint>

// The parsed and corrected description of an image; the loader copies it whole
// into the cartridge record, so its 48 bytes are part of the stored layout.
struct cyc_cart_header {
    uint32_t prg_size;        // PRG ROM bytes
    uint32_t chr_size;        // CHR ROM bytes (0: the board uses CHR RAM)
    uint32_t prg_ram_size;    // volatile PRG RAM bytes
    uint32_t prg_nvram_size;  // battery-backed PRG RAM (or EEPROM) bytes
    uint32_t chr_ram_size;
    uint32_t chr_nvram_size;
    uint16_t mapper;     // 12 bits for NES 2.0, 8 for iNES 1.0
    uint8_t submapper;   // NES 2.0 field, or what the database or a fix set
    uint8_t nes2;        // 1 for an NES 2.0 header
    uint8_t four_screen;
    uint8_t vertical;  // header byte 6 bit 0
    uint8_t battery;
    uint8_t trainer;       // 512 bytes precede PRG
    uint8_t timing;        // NES 2.0 byte 12 bits 0-1 (0 NTSC, 1 PAL, 2 multi, 3 Dendy)
    uint8_t console_type;  // byte 7 bits 0-1
    uint8_t pad[6];        // zero
    uint64_t data_offset;  // file offset of PRG: 16, or 528 with a trainer
};
static_assert(sizeof(cyc_cart_header) == 48, "cyc_cart_header is stored in the cartridge record");
static_assert(offsetof(cyc_cart_header, mapper) == 24 && offsetof(cyc_cart_header, data_offset) == 40);

// One correction of the game database, keyed by the CRC-32 of PRG followed by
// CHR. Little-endian, 28 bytes.
struct cyc_cart_db_row {
    uint32_t crc;
    uint16_t mapper;      // the value to set
    uint16_t alt_mapper;  // a header carrying this number also matches
    uint8_t submapper;
    uint8_t mirroring;  // 0 keep the header's, 1 horizontal, 2 vertical
    uint8_t has_ram;    // 1: the two RAM sizes below replace the header's
    uint8_t pad0;
    uint16_t prg_ram;
    uint16_t prg_nvram;
    uint8_t four_screen;
    uint8_t pad1[3];
    uint32_t prg_size;
    uint32_t chr_size;
};
static_assert(sizeof(cyc_cart_db_row) == 28, "database rows are 28 bytes");
static_assert(offsetof(cyc_cart_db_row, prg_ram) == 12 && offsetof(cyc_cart_db_row, four_screen) == 16 &&
              offsetof(cyc_cart_db_row, prg_size) == 20);

// The built-in table, generated at build time from cartridge/game_db.txt (its
// first cyc_cart_db_count rows are real).
extern const cyc_cart_db_row cyc_cart_db[];
extern const uint32_t cyc_cart_db_count;

// The table the rules consult: the built-in one, or rows a test supplies
// (null restores the built-in table). The rows must outlive their use.
void cyc_cart_db_use(const cyc_cart_db_row *rows, size_t count);

// ---- Header and image ---------------------------------------------------
// Decode the 16-byte header (the output is zeroed first). False for missing
// or short input, a wrong magic, an NES 2.0 size out of range, or PRG ROM
// under 4 KB.
bool cyc_cart_parse_ines_header(const uint8_t *bytes, size_t length, cyc_cart_header *out);
// One NES 2.0 ROM size field: the plain form (nibble << 8 | lsb) x unit, or
// with nibble 15 the exponent form 2^(lsb >> 2) x ((lsb & 3) x 2 + 1). Sizes
// above 64 MiB are refused.
bool cyc_cart_nes2_rom_size(uint8_t lsb, uint8_t msb_nibble, uint32_t unit, uint32_t *size);
// The largest image a file can hold: header, trainer, and PRG and CHR ROM of
// 64 MiB each, with as much again for what may follow them (disk images are
// far smaller). A larger file is refused before it is read.
constexpr uint64_t cyc_cart_image_max = 16 + 512 + 3 * (64ull << 20);
// Header, size repair, database correction and length checks of a whole file.
bool cyc_cart_parse_image(const uint8_t *file, size_t length, cyc_cart_header *out);
// The database correction and its fixed fall-back rules, given exactly the
// PRG and CHR bytes of the image. A miss is no failure.
void cyc_cart_apply_game_db(cyc_cart_header *header, const uint8_t *prg_chr, size_t length);
// The same correction, as the start-up calls it before the identity check.
void cyc_cart_repair_header(cyc_cart_header *header, const uint8_t *prg_chr, size_t length);
// The disk-image probe's view of a cartridge: the same parse and correction.
bool cyc_cart_probe_parse(const uint8_t *file, size_t length, cyc_cart_header *out);
void cyc_cart_probe_apply_db(cyc_cart_header *header, const uint8_t *prg_chr, size_t length);

// True when the described board is a plausible configuration of its mapper.
// Whether the mapper exists at all is the board table's business.
bool cyc_cart_validate_board(const cyc_cart_header *header);
// The board has CHR ROM or CHR RAM, not both (the rule of every board but
// the two that carry both).
bool cyc_cart_chr_kind_ok(const cyc_cart_header *header);

// ---- Nonvolatile memory ---------------------------------------------------
// Capacity of the board's serial EEPROMs (0 = none): `which` 0 is the first
// chip (the Datach base unit's 24C02 on mapper 157), 1 the second (the Datach
// game cartridge's own 24C01).
uint16_t cyc_cart_eeprom_capacity(const cyc_cart_header *header, int which);

// Where a save region's bytes live, as areas of the cartridge record.
enum cyc_cart_store : uint8_t {
    CYC_STORE_NONE = 0,
    CYC_STORE_WRAM,     // the PRG RAM array
    CYC_STORE_CHR,      // the CHR memory, from the start of its RAM part
    CYC_STORE_EEPROM,   // the first serial EEPROM's data
    CYC_STORE_EEPROM2,  // the second serial EEPROM's data
    CYC_STORE_EXRAM,    // MMC5 ExRAM / Namco 163 internal RAM
};
struct cyc_cart_battery_place {
    uint8_t store;  // cyc_cart_store
    uint32_t offset;
    uint32_t size;
};
// The three spans of save region `region` (0 the cartridge's own storage, 1
// the Datach base unit's EEPROM) for a board described by `header`; unused
// spans have size 0.
void cyc_cart_battery_layout(const cyc_cart_header *header, int region,
                             cyc_cart_battery_place out[3]);

// The common rule: region 0 is the PRG NVRAM behind the PRG RAM and the CHR
// NVRAM behind the CHR RAM; region 1 is empty.
void cyc_cart_default_save_layout(const cyc_cart_header *header, int region,
                                  cyc_cart_battery_place out[3]);

// A save region resolved to memory: three spans, concatenated in order.
struct cyc_cart_battery_span {
    uint8_t *data[3];
    uint64_t size[3];
};
// The loaded cartridge's save region (0 or 1), resolved in the cartridge record.
cyc_cart_battery_span cyc_cart_battery_regions(int region);
