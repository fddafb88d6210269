// The mapper table: which board a mapper number names. Searched front to
// back; a mapper without a row is refused by the loader.
//
// To add a board, declare its table here and point its mapper's row at it
// (see cartridge/board.h).
#include "cartridge/cart.h"

// Turns a mapper number into the set of operations that emulates its board. The declarations name
// operation tables defined in the board sources, and each row of the mapper table ties one number
// to one of them by address. `cyc_cart_find_mapper` walks the rows and returns the matching one,
// and `cyc_cart_mapper_supported` reduces that answer to yes or no. Everything here is constant,
// so lookups share no changing state and need no setup call.
extern const cyc_board_ops cyc_board_active;
extern const cyc_board_ops cyc_board_axrom;
extern const cyc_board_ops cyc_board_bandai_153;
extern const cyc_board_ops cyc_board_bandai_157;
extern const cyc_board_ops cyc_board_bandai_159;
extern const cyc_board_ops cyc_board_bandai_16;
extern const cyc_board_ops cyc_board_bnrom;
extern const cyc_board_ops cyc_board_caltron;
extern const cyc_board_ops cyc_board_camerica;
extern const cyc_board_ops cyc_board_cnrom;
extern const cyc_board_ops cyc_board_cnrom_185;
extern const cyc_board_ops cyc_board_cprom;
extern const cyc_board_ops cyc_board_crazy_climber;
extern const cyc_board_ops cyc_board_dxrom;
extern const cyc_board_ops cyc_board_fds;
extern const cyc_board_ops cyc_board_fme7;
extern const cyc_board_ops cyc_board_g101;
extern const cyc_board_ops cyc_board_gxrom;
extern const cyc_board_ops cyc_board_h3001;
extern const cyc_board_ops cyc_board_irem_74161;
// Serves five rows: mappers 70, 72, 89, 92 and 94. A change to this board's behaviour therefore
// reaches all five.
extern const cyc_board_ops cyc_board_latch_16k;
// The most widely shared board, used by ten rows: mappers 11, 79, 86, 87, 101, 113, 140, 144, 146
// and 148.
extern const cyc_board_ops cyc_board_latch_32k;
extern const cyc_board_ops cyc_board_lrog017;
extern const cyc_board_ops cyc_board_mmc1;
extern const cyc_board_ops cyc_board_mmc1a;
extern const cyc_board_ops cyc_board_mmc2;
extern const cyc_board_ops cyc_board_mmc3;
extern const cyc_board_ops cyc_board_mmc4;
extern const cyc_board_ops cyc_board_mmc5_table;
// Mappers 88 and 154 both point here, although their row names differ in the one-screen part.
extern const cyc_board_ops cyc_board_namco108;
extern const cyc_board_ops cyc_board_namco109;
extern const cyc_board_ops cyc_board_namco118_ciram;
extern const cyc_board_ops cyc_board_namco163;
extern const cyc_board_ops cyc_board_namco175;
extern const cyc_board_ops cyc_board_nrom;
extern const cyc_board_ops cyc_board_nsf;
extern const cyc_board_ops cyc_board_ntdec;
extern const cyc_board_ops cyc_board_oeka_kids;
extern const cyc_board_ops cyc_board_one_screen;
extern const cyc_board_ops cyc_board_quattro;
extern const cyc_board_ops cyc_board_rambo1;
extern const cyc_board_ops cyc_board_ss88006;
extern const cyc_board_ops cyc_board_sunsoft1;
extern const cyc_board_ops cyc_board_sunsoft2_r;
extern const cyc_board_ops cyc_board_sunsoft3;
extern const cyc_board_ops cyc_board_sunsoft4;
extern const cyc_board_ops cyc_board_tam_s1;
extern const cyc_board_ops cyc_board_tc0190;
// Kept apart from `cyc_board_tc0190` although both use the same write handler, which tells them
// apart by mapper number 48; this one adds the tick and PPU watch handlers for its delayed IRQ.
extern const cyc_board_ops cyc_board_tc0690;
extern const cyc_board_ops cyc_board_tengen_800037;
extern const cyc_board_ops cyc_board_tqrom;
extern const cyc_board_ops cyc_board_txsrom;
extern const cyc_board_ops cyc_board_uxrom;
extern const cyc_board_ops cyc_board_vrc1;
extern const cyc_board_ops cyc_board_vrc2a;
// Shared by mappers 23 and 25.
extern const cyc_board_ops cyc_board_vrc2b4ef;
extern const cyc_board_ops cyc_board_vrc3;
extern const cyc_board_ops cyc_board_vrc4ac;
// Shared by mappers 24 and 26.
extern const cyc_board_ops cyc_board_vrc6;
extern const cyc_board_ops cyc_board_vrc7;
// Shared by mappers 80 and 82. The board code reads the mapper number from the cartridge record to
// choose between the X1-005 and X1-017 register layouts, so the row alone does not settle the
// behaviour.
extern const cyc_board_ops cyc_board_x1;
extern const cyc_board_ops cyc_board_x1_017_nes2;
extern const cyc_board_ops cyc_board_x1_207;

// The rows are not sorted by number, so a lookup has to scan and a binary search would fail. Each
// number appears once at present, which means the order does not change any result; if a number
// were entered twice, the earlier row would win and the later one would never be reached. Several
// numbers may share one board, and the row still keeps its own name and flags for each. Mapper 69,
// for example, is found at index 2, while mapper 4 is found at index 75.
const cyc_cart_mapper_row cyc_cart_mapper_table[] = {
    {20, "FDS RAM Adapter", 0, 1, &cyc_board_fds},
    {5, "MMC5", 0, 1, &cyc_board_mmc5_table},
    {69, "Sunsoft FME-7 / 5B", 0, 1, &cyc_board_fme7},
    {19, "Namco 163", 0, 0, &cyc_board_namco163},
    {18, "Jaleco SS88006", 0, 0, &cyc_board_ss88006},
    {64, "Tengen RAMBO-1", 1, 0, &cyc_board_rambo1},
    {158, "Tengen 800037 (RAMBO-1, CHR A17 mirroring)", 1, 0, &cyc_board_tengen_800037},
    {33, "Taito TC0190", 0, 0, &cyc_board_tc0190},
    {32, "Irem G-101", 0, 0, &cyc_board_g101},
    {65, "Irem H3001", 0, 0, &cyc_board_h3001},
    {80, "Taito X1-005", 0, 0, &cyc_board_x1},
    {207, "Taito X1-005 (CHR mirroring)", 0, 0, &cyc_board_x1_207},
    {82, "Taito X1-017", 0, 0, &cyc_board_x1},
    {552, "Taito X1-017 (NES 2.0)", 0, 0, &cyc_board_x1_017_nes2},
    {48, "Taito TC0690", 1, 0, &cyc_board_tc0690},
    {210, "Namco 175 / 340", 0, 0, &cyc_board_namco175},
    {68, "Sunsoft-4", 0, 1, &cyc_board_sunsoft4},
    {67, "Sunsoft-3", 0, 0, &cyc_board_sunsoft3},
    {41, "Caltron 6-in-1", 0, 0, &cyc_board_caltron},
    {185, "CNROM + copy protection", 0, 0, &cyc_board_cnrom_185},
    {228, "Active Enterprises", 0, 0, &cyc_board_active},
    {157, "Bandai Datach", 1, 0, &cyc_board_bandai_157},
    {153, "Bandai BA-JUMP2", 1, 1, &cyc_board_bandai_153},
    {16, "Bandai FCG / LZ93D50", 0, 0, &cyc_board_bandai_16},
    {159, "Bandai LZ93D50 / X24C01", 0, 0, &cyc_board_bandai_159},
    {85, "VRC7", 0, 1, &cyc_board_vrc7},
    {24, "VRC6a", 0, 1, &cyc_board_vrc6},
    {26, "VRC6b", 0, 1, &cyc_board_vrc6},
    {21, "VRC4a/c", 0, 1, &cyc_board_vrc4ac},
    {22, "VRC2a", 0, 0, &cyc_board_vrc2a},
    {23, "VRC2b / VRC4e/f", 0, 1, &cyc_board_vrc2b4ef},
    {25, "VRC2c / VRC4b/d", 0, 1, &cyc_board_vrc2b4ef},
    {73, "VRC3", 0, 1, &cyc_board_vrc3},
    {31, "NSF cartridge", 0, 0, &cyc_board_nsf},
    {40, "NTDEC 2722", 0, 0, &cyc_board_ntdec},
    {9, "MMC2", 0, 0, &cyc_board_mmc2},
    {10, "MMC4", 0, 1, &cyc_board_mmc4},
    {232, "Camerica Quattro", 0, 0, &cyc_board_quattro},
    {184, "Sunsoft-1", 0, 0, &cyc_board_sunsoft1},
    {180, "Crazy Climber", 0, 0, &cyc_board_crazy_climber},
    {70, "Bandai 74161/7432", 0, 0, &cyc_board_latch_16k},
    {78, "Irem 74HC161 / Jaleco JF-16", 0, 0, &cyc_board_irem_74161},
    {89, "Sunsoft-2 (Sunsoft-3 board)", 0, 0, &cyc_board_latch_16k},
    {93, "Sunsoft-2 (Sunsoft-3R board)", 0, 0, &cyc_board_sunsoft2_r},
    {97, "Irem TAM-S1", 0, 0, &cyc_board_tam_s1},
    {72, "Jaleco JF-17", 0, 0, &cyc_board_latch_16k},
    {92, "Jaleco JF-19", 0, 0, &cyc_board_latch_16k},
    {86, "Jaleco JF-13", 0, 0, &cyc_board_latch_32k},
    {101, "Jaleco JF-10 (mapper 101)", 0, 0, &cyc_board_latch_32k},
    {77, "Irem LROG017", 0, 0, &cyc_board_lrog017},
    {96, "Bandai Oeka Kids", 1, 0, &cyc_board_oeka_kids},
    {144, "Color Dreams (Death Race)", 0, 0, &cyc_board_latch_32k},
    {146, "Sachen 3015 / SA-016", 0, 0, &cyc_board_latch_32k},
    {148, "Sachen SA-008-A / Tengen 800008", 0, 0, &cyc_board_latch_32k},
    {152, "Bandai 74161/7432 (one-screen)", 0, 0, &cyc_board_one_screen},
    {140, "Jaleco JF-11/14", 0, 0, &cyc_board_latch_32k},
    {113, "HES", 0, 0, &cyc_board_latch_32k},
    {94, "UN1ROM", 0, 0, &cyc_board_latch_16k},
    {87, "J87", 0, 0, &cyc_board_latch_32k},
    {79, "NINA-003/006", 0, 0, &cyc_board_latch_32k},
    {76, "Namco 109", 0, 0, &cyc_board_namco109},
    {206, "DxROM", 0, 0, &cyc_board_dxrom},
    {88, "Namco 118 (CHR A16 = PPU A12)", 0, 0, &cyc_board_namco108},
    {95, "Namco 118 (CHR A15 = CIRAM A10)", 0, 0, &cyc_board_namco118_ciram},
    {154, "Namco 118 (CHR A16 = PPU A12, one-screen)", 0, 0, &cyc_board_namco108},
    {75, "VRC1", 0, 0, &cyc_board_vrc1},
    {71, "Camerica", 0, 0, &cyc_board_camerica},
    {34, "BNROM / NINA-001", 0, 0, &cyc_board_bnrom},
    {13, "CPROM", 0, 0, &cyc_board_cprom},
    {11, "Color Dreams", 0, 0, &cyc_board_latch_32k},
    {0, "NROM", 0, 0, &cyc_board_nrom},
    {1, "MMC1", 1, 1, &cyc_board_mmc1},
    {155, "MMC1A", 1, 1, &cyc_board_mmc1a},
    {2, "UxROM", 0, 0, &cyc_board_uxrom},
    {3, "CNROM", 0, 0, &cyc_board_cnrom},
    {4, "MMC3", 1, 1, &cyc_board_mmc3},
    {118, "TxSROM", 1, 1, &cyc_board_txsrom},
    {119, "TQROM", 1, 0, &cyc_board_tqrom},
    {7, "AxROM", 0, 0, &cyc_board_axrom},
    {66, "GxROM", 0, 0, &cyc_board_gxrom},
};
// Computed from the array itself, so the search limit follows the table when rows are added or
// removed.
const uint32_t cyc_cart_mapper_count =
    sizeof(cyc_cart_mapper_table) / sizeof(cyc_cart_mapper_table[0]);
// Stops the build when the number of rows changes, so a row lost or doubled by accident does not
// go unnoticed. Adding a board on purpose means raising this number as well: one new row makes it
// 81.
static_assert(sizeof(cyc_cart_mapper_table) / sizeof(cyc_cart_mapper_table[0]) == 80);

// Returns a pointer into the constant table, valid for the whole run and not to be freed by the
// caller. The row's number is converted to int so that it compares as a signed value with the
// argument; a negative argument matches no row and ends in null.
const cyc_cart_mapper_row *cyc_cart_find_mapper(int mapper) {
    for (uint32_t i = 0; i < cyc_cart_mapper_count; i++)
        if ((int)cyc_cart_mapper_table[i].mapper == mapper) return &cyc_cart_mapper_table[i];
    // Null is the normal answer for an unknown mapper, so callers must test the result before
    // using the row.
    return nullptr;
}

// Runs the full search and drops the row. A caller that needs the row too can call
// `cyc_cart_find_mapper` once and test for null, which saves a second scan.
bool cyc_cart_mapper_supported(int mapper) {
    return cyc_cart_find_mapper(mapper) != nullptr;
}
