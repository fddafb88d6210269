// The cartridge record, its bank primitives, the mapper table and the board
// classes the dispatch decides from the mapper number.
#include "cartridge/cart.h"

cyc_cart_record cyc_cart;

// ---- Bank primitives ----------------------------------------------------

static uint32_t prg_page(uint32_t page) { return (page & (cyc_cart.prg_pages - 1)) * 4096; }
static uint32_t chr_page(uint32_t page) { return (page & (cyc_cart.chr_pages - 1)) * 1024; }

// Bank `bank` of n pages into the slot-th group of n table entries.
static void map_prg(int slot, uint32_t n, uint32_t bank) {
    for (uint32_t i = 0; i < n; i++) cyc_cart.prg_off[slot * n + i] = prg_page(bank * n + i);
}
static void map_chr(int slot, uint32_t n, uint32_t bank) {
    for (uint32_t i = 0; i < n; i++) cyc_cart.chr_off[slot * n + i] = chr_page(bank * n + i);
}

void cyc_cart_set_prg_32k(uint32_t bank) { map_prg(0, 8, bank); }
void cyc_cart_set_prg_16k(int half, uint32_t bank) { map_prg(half & 1, 4, bank); }
void cyc_cart_set_prg_8k(int slot, uint32_t bank) { map_prg(slot & 3, 2, bank); }
void cyc_cart_set_chr_8k(uint32_t bank) { map_chr(0, 8, bank); }
void cyc_cart_set_chr_4k(int half, uint32_t bank) { map_chr(half & 1, 4, bank); }
void cyc_cart_set_chr_2k(int slot, uint32_t bank) { map_chr(slot & 3, 2, bank); }
void cyc_cart_set_chr_1k(int slot, uint32_t bank) { map_chr(slot & 7, 1, bank); }

void cyc_cart_set_linear_banks() {
    for (uint32_t i = 0; i < 8; i++) {
        cyc_cart.prg_off[i] = prg_page(i);
        cyc_cart.chr_off[i] = chr_page(i);
    }
}

void cyc_cart_set_default_banks() {
    uint32_t p = cyc_cart.prg_pages - 1;
    for (uint32_t i = 0; i < 4; i++) cyc_cart.prg_off[i] = prg_page(i);
    cyc_cart.prg_off[4] = prg_page(p & ~3u);
    cyc_cart.prg_off[5] = prg_page(p & ~2u);
    cyc_cart.prg_off[6] = prg_page(p & ~1u);
    cyc_cart.prg_off[7] = prg_page(p);
    for (uint32_t i = 0; i < 8; i++) cyc_cart.chr_off[i] = chr_page(i);
}

bool cyc_cart_prg_answers(uint16_t address) { return cyc_cart_prg_window_answers(address); }

uint8_t cyc_cart_prg_byte(uint16_t address, uint8_t open_bus) {
    return cyc_cart_prg_window_byte(address, open_bus);
}

// ---- Mapper table -------------------------------------------------------
// Searched front to back; a mapper without a row is refused by the loader.

const cyc_cart_mapper_row cyc_cart_mapper_table[] = {
    {20, "FDS RAM Adapter", 0, 1},
    {5, "MMC5", 0, 1},
    {69, "Sunsoft FME-7 / 5B", 0, 1},
    {19, "Namco 163", 0, 0},
    {18, "Jaleco SS88006", 0, 0},
    {64, "Tengen RAMBO-1", 1, 0},
    {158, "Tengen 800037 (RAMBO-1, CHR A17 mirroring)", 1, 0},
    {33, "Taito TC0190", 0, 0},
    {32, "Irem G-101", 0, 0},
    {65, "Irem H3001", 0, 0},
    {80, "Taito X1-005", 0, 0},
    {207, "Taito X1-005 (CHR mirroring)", 0, 0},
    {82, "Taito X1-017", 0, 0},
    {552, "Taito X1-017 (NES 2.0)", 0, 0},
    {48, "Taito TC0690", 1, 0},
    {210, "Namco 175 / 340", 0, 0},
    {68, "Sunsoft-4", 0, 1},
    {67, "Sunsoft-3", 0, 0},
    {41, "Caltron 6-in-1", 0, 0},
    {185, "CNROM + copy protection", 0, 0},
    {228, "Active Enterprises", 0, 0},
    {157, "Bandai Datach", 1, 0},
    {153, "Bandai BA-JUMP2", 1, 1},
    {16, "Bandai FCG / LZ93D50", 0, 0},
    {159, "Bandai LZ93D50 / X24C01", 0, 0},
    {85, "VRC7", 0, 1},
    {24, "VRC6a", 0, 1},
    {26, "VRC6b", 0, 1},
    {21, "VRC4a/c", 0, 1},
    {22, "VRC2a", 0, 0},
    {23, "VRC2b / VRC4e/f", 0, 1},
    {25, "VRC2c / VRC4b/d", 0, 1},
    {73, "VRC3", 0, 1},
    {31, "NSF cartridge", 0, 0},
    {40, "NTDEC 2722", 0, 0},
    {9, "MMC2", 0, 0},
    {10, "MMC4", 0, 1},
    {232, "Camerica Quattro", 0, 0},
    {184, "Sunsoft-1", 0, 0},
    {180, "Crazy Climber", 0, 0},
    {70, "Bandai 74161/7432", 0, 0},
    {78, "Irem 74HC161 / Jaleco JF-16", 0, 0},
    {89, "Sunsoft-2 (Sunsoft-3 board)", 0, 0},
    {93, "Sunsoft-2 (Sunsoft-3R board)", 0, 0},
    {97, "Irem TAM-S1", 0, 0},
    {72, "Jaleco JF-17", 0, 0},
    {92, "Jaleco JF-19", 0, 0},
    {86, "Jaleco JF-13", 0, 0},
    {101, "Jaleco JF-10 (mapper 101)", 0, 0},
    {77, "Irem LROG017", 0, 0},
    {96, "Bandai Oeka Kids", 1, 0},
    {144, "Color Dreams (Death Race)", 0, 0},
    {146, "Sachen 3015 / SA-016", 0, 0},
    {148, "Sachen SA-008-A / Tengen 800008", 0, 0},
    {152, "Bandai 74161/7432 (one-screen)", 0, 0},
    {140, "Jaleco JF-11/14", 0, 0},
    {113, "HES", 0, 0},
    {94, "UN1ROM", 0, 0},
    {87, "J87", 0, 0},
    {79, "NINA-003/006", 0, 0},
    {76, "Namco 109", 0, 0},
    {206, "DxROM", 0, 0},
    {88, "Namco 118 (CHR A16 = PPU A12)", 0, 0},
    {95, "Namco 118 (CHR A15 = CIRAM A10)", 0, 0},
    {154, "Namco 118 (CHR A16 = PPU A12, one-screen)", 0, 0},
    {75, "VRC1", 0, 0},
    {71, "Camerica", 0, 0},
    {34, "BNROM / NINA-001", 0, 0},
    {13, "CPROM", 0, 0},
    {11, "Color Dreams", 0, 0},
    {0, "NROM", 0, 0},
    {1, "MMC1", 1, 1},
    {155, "MMC1A", 1, 1},
    {2, "UxROM", 0, 0},
    {3, "CNROM", 0, 0},
    {4, "MMC3", 1, 1},
    {118, "TxSROM", 1, 1},
    {119, "TQROM", 1, 0},
    {7, "AxROM", 0, 0},
    {66, "GxROM", 0, 0},
};
const uint32_t cyc_cart_mapper_count = sizeof(cyc_cart_mapper_table) / sizeof(cyc_cart_mapper_table[0]);
static_assert(sizeof(cyc_cart_mapper_table) / sizeof(cyc_cart_mapper_table[0]) == 80);

const cyc_cart_mapper_row *cyc_cart_find_mapper(int mapper) {
    for (uint32_t i = 0; i < cyc_cart_mapper_count; i++)
        if ((int)cyc_cart_mapper_table[i].mapper == mapper) return &cyc_cart_mapper_table[i];
    return nullptr;
}

bool cyc_cart_mapper_supported(int mapper) { return cyc_cart_find_mapper(mapper) != nullptr; }

// ---- Board classes ------------------------------------------------------

bool cyc_board_is_vrc2() {
    int m = cyc_cart.mapper;
    return m == 22 || ((m == 23 || m == 25) && cyc_cart.header.submapper == 3);
}

bool cyc_board_has_cpu_tick() {
    switch (cyc_cart.mapper) {
    case 5: case 16: case 18: case 19: case 24: case 26: case 40: case 48: case 64:
    case 65: case 67: case 69: case 73: case 85: case 153: case 157: case 158: case 159:
        return true;
    case 21: case 23: case 25:
        return !cyc_board_is_vrc2();
    default:
        return false;
    }
}

bool cyc_board_is_bandai_eeprom() {
    int m = cyc_cart.mapper;
    return m == 16 || m == 153 || m == 157 || m == 159;
}

bool cyc_board_steers_ciram() {
    switch (cyc_cart.mapper) {
    case 19: case 24: case 26: case 95: case 118: case 158: case 207:
        return true;
    default:
        return false;
    }
}

// BNROM and NINA-001 share mapper 34; only NINA-001 has CHR ROM banks.
bool cyc_board_34_is_nina() {
    const cyc_cart_header &h = cyc_cart.header;
    if (h.prg_size == 0) return cyc_cart.chr_pages > 8;
    return h.submapper == 1 || (h.submapper == 0 && h.chr_size > 8192);
}

bool cyc_board_has_bus_conflicts() {
    switch (cyc_cart.mapper) {
    case 11: case 13: case 41: case 70: case 72: case 77: case 78: case 89: case 92: case 93:
    case 94: case 96: case 144: case 148: case 152: case 180: case 185:
        return true;
    case 34:
        return !cyc_board_34_is_nina();
    case 2: case 3: case 7:
        return cyc_cart.header.submapper == 2;
    default:
        return false;
    }
}

bool cyc_cart_has_expansion_audio() {
    switch (cyc_cart.mapper) {
    case 19: case 20: case 24: case 26: case 85:
        return true;
    default:
        return false;
    }
}
