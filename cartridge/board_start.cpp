// The start tables of the boards: what the image rules, the power-on reset
// and the dump need. A board's own file extends its start table (`.base`)
// with its registers.
#include "cartridge/cart.h"

#include <initializer_list>

namespace {

constexpr uint32_t KB = 1024;
// A constant made without knowing the ROM size. vrc1_reset hands it to an 8 KB setter and
// tam_s1_reset to a 16 KB one, so it counts from the end in whatever bank size the setter uses.
constexpr uint32_t LAST_BANK = cyc_cart_bank_from_end(1);

// ---- Image rules shared by several boards ------------------------------------

uint32_t ram_8k(const cyc_cart_header *) {
    return 8 * KB;
}
// The battery flag decides the size: 8192 bytes with one, 0 without, so a board using this rule
// gets no PRG RAM from a header that lacks the flag.
uint32_t ram_8k_with_battery(const cyc_cart_header *h) {
    return h->battery ? 8 * KB : 0;
}

// Submappers 0 and 1 pass. The three sub_below checks differ in this limit alone; the PRG RAM
// sizes and the four-screen flag are not looked at here.
bool sub_below_2(const cyc_cart_header *h) {
    return cyc_cart_chr_kind_ok(h) && h->submapper < 2;
}
bool sub_below_3(const cyc_cart_header *h) {
    return cyc_cart_chr_kind_ok(h) && h->submapper < 3;
}
bool sub_below_4(const cyc_cart_header *h) {
    return cyc_cart_chr_kind_ok(h) && h->submapper < 4;
}
// Taito X1-005 / X1-017 and the Jaleco SS88006: at most 8 KB of PRG RAM.
bool small_ram(const cyc_cart_header *h) {
    // The cast makes the sum 64 bits wide, so two huge sizes cannot wrap round to a small total.
    // Exactly 8 KB still passes, and so do the 128 and 5120 bytes that x1_internal_ram gives.
    return cyc_cart_chr_kind_ok(h) && h->submapper == 0 && !h->four_screen &&
           (uint64_t)h->prg_ram_size + h->prg_nvram_size <= 8 * KB;
}

// The Famicom boards whose CIRAM steering waits for their registers: the
// first page.
uint16_t first_page(uint16_t) {
    // The result is an offset into CIRAM, so 0 for any address makes all four nametable quarters
    // show the same 1 KB page. n163_nametable_select returns offsets of the same kind, 0 or 1024.
    return 0;
}

// ---- MMC5 ----------------------------------------------------------------------

uint32_t mmc5_ram(const cyc_cart_header *) {
    // The header is ignored. 64 KB is one of the totals mmc5_header_ok accepts; a size missing
    // from its list would make the image fail that check.
    return 64 * KB;
}

bool mmc5_header_ok(const cyc_cart_header *h) {
    if (!cyc_cart_chr_kind_ok(h)) return false;
    if (h->submapper || h->four_screen || h->prg_size > 1024 * KB || h->chr_size > 1024 * KB)
        return false;
    // With both volatile and battery RAM stated, each kind must be a single chip of 8 or 32 KB: 8
    // + 32 passes, 8 + 16 does not, although 16 KB on its own would.
    if (h->prg_ram_size && h->prg_nvram_size) {
        auto chip = [](uint32_t s) { return s == 8 * KB || s == 32 * KB; };
        return chip(h->prg_ram_size) && chip(h->prg_nvram_size);
    }
    // At most one of the two sizes is nonzero here, so the sum is simply the size of the one kind
    // present, or 0 for a board without RAM.
    const uint64_t w = (uint64_t)h->prg_ram_size + h->prg_nvram_size;
    // The 0u matters: a braced list in a range-for needs elements of one type, and a plain 0 would
    // be an int among unsigned values.
    for (uint64_t s : {0u, 8 * KB, 16 * KB, 32 * KB, 64 * KB, 128 * KB})
        if (w == s) return true;
    return false;
}

// A battery MMC5 also keeps its ExRAM.
void mmc5_save_layout(const cyc_cart_header *h, int region, cyc_cart_battery_place out[3]) {
    // The default layout comes first so that the ExRAM entry below is not overwritten by it. The
    // 1024 bytes match .board_ram in the MMC5 table.
    cyc_cart_default_save_layout(h, region, out);
    if (region == 0 && (h->battery || h->prg_nvram_size)) out[2] = {CYC_STORE_EXRAM, 0, 1024};
}

// ---- Bandai FCG / LZ93D50 family ------------------------------------------------
// EEPROMs instead of PRG RAM on 16, 157 and 159.

void bandai_16_fix_up(cyc_cart_header *h) {
    // prg_nvram_size carries the EEPROM's size on this board: 256 bytes with a battery, none
    // without. PRG RAM has to be 0, since bandai_16_header_ok refuses any other value.
    h->prg_ram_size = 0;
    h->prg_nvram_size = h->battery ? 256 : 0;
}
void bandai_153_fix_up(cyc_cart_header *h) {
    // The battery flag is not consulted: the 8 KB of NVRAM belong to the board, and
    // bandai_153_header_ok accepts no other size.
    h->prg_ram_size = 0;
    h->prg_nvram_size = 8192;
}
void bandai_157_fix_up(cyc_cart_header *h) {
    // The 128 bytes are the game cartridge's own EEPROM. The base unit's 256 bytes are not stated
    // in the header; datach_eeprom adds them.
    h->prg_ram_size = 0;
    h->prg_nvram_size = h->battery ? 128 : 0;
}
void bandai_159_fix_up(cyc_cart_header *h) {
    // As on the BA-JUMP2, the NVRAM size is fixed whatever the battery flag says, and the header
    // check demands exactly these 128 bytes.
    h->prg_ram_size = 0;
    h->prg_nvram_size = 128;
}

bool bandai_16_header_ok(const cyc_cart_header *h) {
    const uint8_t sub = h->submapper;
    // Submapper 4 passes only without an EEPROM; 0 and 5 may have none or 256 bytes. A submapper 4
    // header stating 256 bytes is therefore refused, while the same header with submapper 5 can
    // pass.
    return cyc_cart_chr_kind_ok(h) && (sub == 0 || sub == 4 || sub == 5) && !h->prg_ram_size &&
           (h->prg_nvram_size == 0 || (h->prg_nvram_size == 256 && sub != 4)) &&
           h->prg_size <= 256 * KB && h->chr_size <= 256 * KB;
}
bool bandai_153_header_ok(const cyc_cart_header *h) {
    // CHR must be exactly 8 KB of volatile RAM with no ROM beside it, and PRG ROM may reach 512
    // KB, twice the limit of the three sibling boards. The extra size is what
    // ba_jump2_outer_bank_consistent has to deal with.
    return cyc_cart_chr_kind_ok(h) && h->submapper == 0 && !h->prg_ram_size &&
           h->prg_nvram_size == 8 * KB && !h->chr_size && h->chr_ram_size == 8 * KB &&
           !h->chr_nvram_size && h->prg_size <= 512 * KB;
}
bool bandai_157_header_ok(const cyc_cart_header *h) {
    return cyc_cart_chr_kind_ok(h) && h->submapper == 0 && !h->prg_ram_size &&
           (h->prg_nvram_size == 0 || h->prg_nvram_size == 128) && !h->chr_size &&
           h->chr_ram_size == 8 * KB && !h->chr_nvram_size && h->prg_size <= 256 * KB;
}
bool bandai_159_header_ok(const cyc_cart_header *h) {
    return cyc_cart_chr_kind_ok(h) && h->submapper == 0 && !h->prg_ram_size &&
           h->prg_nvram_size == 128 && h->prg_size <= 256 * KB && h->chr_size <= 256 * KB;
}

uint16_t nvram_up_to_256(const cyc_cart_header *h) {
    // The limit is applied before the value is narrowed to 16 bits; a size of 65536 cast directly
    // would turn into 0.
    return (uint16_t)(h->prg_nvram_size <= 256 ? h->prg_nvram_size : 256);
}
uint16_t bandai_eeprom(const cyc_cart_header *h, int which) {
    // The board has one EEPROM, so an index other than 0 reports no capacity.
    return which == 0 ? nvram_up_to_256(h) : 0;
}
// The Datach: the base unit's 24C02 first, the game cartridge's own 24C01
// (its PRG NVRAM) second.
uint16_t datach_eeprom(const cyc_cart_header *h, int which) {
    // The base unit's chip is there whatever the header says; the second may be 0 bytes when the
    // game has none. Other indexes report 0.
    return which == 0 ? 256 : which == 1 ? nvram_up_to_256(h) : 0;
}

void bandai_save_layout(const cyc_cart_header *h, int region, cyc_cart_battery_place out[3]) {
    // All three places are cleared first, so a region this board does not use comes back empty
    // instead of holding the caller's old values. Without an EEPROM, region 0 names the store with
    // length 0.
    for (int i = 0; i < 3; i++) out[i] = {CYC_STORE_NONE, 0, 0};
    if (region == 0) out[0] = {CYC_STORE_EEPROM, 0, bandai_eeprom(h, 0)};
}
// The game cartridge's own 24C01 is its save; the base unit's 24C02 is the
// Datach save.
void datach_save_layout(const cyc_cart_header *h, int region, cyc_cart_battery_place out[3]) {
    for (int i = 0; i < 3; i++) out[i] = {CYC_STORE_NONE, 0, 0};
    // Chips and regions run in opposite order: region 0, the game's save, takes chip 1, and region
    // 1 takes chip 0. Swapping either the store or the index alone would pair one chip's data with
    // the other's size.
    if (region == 0) out[0] = {CYC_STORE_EEPROM2, 0, datach_eeprom(h, 1)};
    if (region == 1) out[0] = {CYC_STORE_EEPROM, 0, datach_eeprom(h, 0)};
}

// The EEPROM boards answer nothing at $6000-$7FFF.
void no_wram() {
    cyc_cart_record &c = cyc_cart;
    // Present, readable and writable are cleared together, so no flag still claims RAM at $6000.
    // The BA-JUMP2 does not use this reset, because it has real RAM there.
    c.wram_present = c.wram_readable = c.wram_writable = 0;
    cyc_cart_set_linear_banks();
}

// The 8 KB of the BA-JUMP2's PRG NVRAM arrive erased.
void ba_jump2_load() {
    // The count equals the NVRAM size that bandai_153_header_ok insists on. $FF is the erased
    // state.
    for (uint32_t i = 0; i < 8192; i++) cyc_cart.wram[i] = 0xFF;
}

// Translated code of a 4 KB page may only run while the outer 256 KB bank
// cannot change with the PPU address.
bool ba_jump2_outer_bank_consistent() {
    const cyc_cart_record &c = cyc_cart;
    // prg_pages counts 4 KB pages, so 64 pages are 256 KB: a single outer bank, and nothing can
    // change.
    if (c.prg_pages <= 64) return true;
    // XOR with reg[0] leaves bit 0 set where a register disagrees, so the result is true when all
    // four low bits are equal. With low bits 1, 1, 0, 1 the middle comparison gives 1 and the
    // answer is false.
    return ((c.reg[0] ^ c.reg[1]) & 1) == 0 && ((c.reg[0] ^ c.reg[2]) & 1) == 0 &&
           ((c.reg[0] ^ c.reg[3]) & 1) == 0;
}

// ---- Namco 163 / 175 / 340 ------------------------------------------------------

bool namco163_header_ok(const cyc_cart_header *h) {
    const uint8_t sub = h->submapper;
    const uint64_t w = (uint64_t)h->prg_ram_size + h->prg_nvram_size;
    // CHR ROM is required, and PRG RAM may total 8 KB at most. Submapper 1 must state none: what
    // it saves is the sound RAM, added in namco163_save_layout.
    return cyc_cart_chr_kind_ok(h) && sub <= 5 && h->chr_size && !h->four_screen && w <= 8 * KB &&
           (sub != 1 || w == 0);
}

// The 163 keeps its sound RAM with a battery (or on submapper 1).
void namco163_save_layout(const cyc_cart_header *h, int region, cyc_cart_battery_place out[3]) {
    // The default fills the places first, then the sound RAM is added to the main save. Its 128
    // bytes are the cells that the $4800 port reaches with its 7-bit address.
    cyc_cart_default_save_layout(h, region, out);
    if (region == 0 && (h->battery || h->submapper == 1)) out[2] = {CYC_STORE_EXRAM, 0, 128};
}

void namco175_fix_up(cyc_cart_header *h) {
    // With a battery the sizes stay as they are. Without one they go to 0, because
    // namco175_fall_back then chooses submapper 2, for which namco175_header_ok refuses any RAM.
    if (h->battery) return;
    h->prg_ram_size = 0;
    h->prg_nvram_size = 0;
}
// The 175 has battery RAM, the 340 none.
void namco175_fall_back(cyc_cart_header *h) {
    // A submapper already given is kept. A 0 must be settled before the header check, which
    // accepts 1 and 2 alone; the register code also reads it to choose between the WRAM enable and
    // the mirroring bits.
    if (h->submapper == 0) h->submapper = h->battery ? 1 : 2;
}
bool namco175_header_ok(const cyc_cart_header *h) {
    const uint8_t sub = h->submapper;
    const uint64_t w = (uint64_t)h->prg_ram_size + h->prg_nvram_size;
    // The RAM limit depends on the chip: up to 8 KB on submapper 1, exactly 0 on submapper 2.
    return cyc_cart_chr_kind_ok(h) && (sub == 1 || sub == 2) && h->chr_size && !h->four_screen &&
           w <= (sub == 1 ? 8 * KB : 0);
}

// ---- Taito X1-005 / X1-017 ---------------------------------------------------------
// Internal RAM that iNES 1.0 cannot state: 128 bytes, 5 KB on the X1-017.

uint32_t x1_internal_ram(const cyc_cart_header *h) {
    // 82 and 552 are the iNES and NES 2.0 numbers of the X1-017; other mappers using this rule get
    // the 128 bytes of the X1-005.
    return (h->mapper == 82 || h->mapper == 552) ? 5120 : 128;
}
void x1_fix_up(cyc_cart_header *h) {
    // The internal RAM goes into one field and the other is zeroed, replacing what the header
    // said. Mapper 82 with a battery ends with 0 and 5120; mapper 80 without one ends with 128 and
    // 0.
    const uint32_t internal = x1_internal_ram(h);
    h->prg_ram_size = h->battery ? 0 : internal;
    h->prg_nvram_size = h->battery ? internal : 0;
}
void x1_fall_back(cyc_cart_header *h) {
    // Unlike x1_fix_up, this fills a gap: a header that states either size is left alone.
    if (!h->prg_ram_size && !h->prg_nvram_size) h->prg_ram_size = x1_internal_ram(h);
}

// ---- Other image rules ----------------------------------------------------------------

uint32_t nina_ram(const cyc_cart_header *h) {
    // More than 8 KB of CHR marks NINA-001, as BNROM has a single 8 KB bank. Exactly 8 KB
    // therefore gives no RAM.
    return h->chr_size > 8 * KB ? 8 * KB : 0;
}
// Without a header, NINA-001's CHR ROM banks (more than 8 KB of CHR) come
// with its PRG RAM.
void bnrom_reset() {
    cyc_cart_record &c = cyc_cart;
    // A PRG size of 0 in the header means that there was none. With a header, the WRAM fields are
    // left as they stand.
    if (c.header.prg_size == 0) {
        // chr_pages counts 1 KB pages, so this is the threshold of nina_ram: 16 KB of CHR is 16
        // pages and brings 8 KB of RAM, 8 pages bring none. Keep the two in step.
        c.wram_present = c.chr_pages > 8;
        c.wram_size = c.wram_present ? 8192 : 0;
        c.wram_readable = c.wram_writable = c.wram_present;
    }
    cyc_cart_set_linear_banks();
}

bool g101_header_ok(const cyc_cart_header *h) {
    return cyc_cart_chr_kind_ok(h) && h->submapper <= 1 && !h->four_screen;
}
bool ntdec_header_ok(const cyc_cart_header *h) {
    // PRG must be exactly 64 KB, eight 8 KB banks, since the board fixes banks 4, 5, 6 and 7 and
    // switches with a 3-bit number. PRG RAM is refused because ntdec_read shows ROM at
    // $6000-$7FFF.
    return cyc_cart_chr_kind_ok(h) && h->submapper == 0 && h->prg_size == 64 * KB &&
           h->chr_size <= 8 * KB && h->prg_ram_size + h->prg_nvram_size == 0 && !h->four_screen;
}
bool sunsoft4_header_ok(const cyc_cart_header *h) {
    return cyc_cart_chr_kind_ok(h) && h->submapper == 0 && !h->four_screen && h->chr_size &&
           (uint64_t)h->prg_ram_size + h->prg_nvram_size <= 8 * KB;
}
bool irem_74161_header_ok(const cyc_cart_header *h) {
    const uint8_t sub = h->submapper;
    // Submapper 2 is not accepted. A four-screen flag is refused too, so irem_74161_fall_back has
    // to clear it for the dumps it recognises.
    return cyc_cart_chr_kind_ok(h) && (sub == 0 || sub == 1 || sub == 3) && !h->four_screen;
}
// Holy Diver's iNES 1.0 dumps set the four-screen bit for its own mirroring.
void irem_74161_fall_back(cyc_cart_header *h) {
    // The bit is reinterpreted only for an iNES 1.0 header without a submapper. A NES 2.0 header
    // that sets it keeps it and fails irem_74161_header_ok.
    if (h->submapper == 0 && !h->nes2 && h->four_screen) {
        h->submapper = 3;
        h->four_screen = 0;
    }
}
void cprom_fix_up(cyc_cart_header *h) {
    // An image with CHR ROM is left as it is. Otherwise the size becomes 16 KB, four 4 KB banks,
    // whatever was stated before.
    if (h->chr_size == 0) h->chr_ram_size = 16 * KB;
}
void oeka_kids_fix_up(cyc_cart_header *h) {
    // oeka_kids_header_ok requires exactly this size and no CHR ROM, so an image that does carry
    // CHR ROM is left alone here and refused there.
    if (h->chr_size == 0) h->chr_ram_size = 32 * KB;
}
bool oeka_kids_header_ok(const cyc_cart_header *h) {
    return cyc_cart_chr_kind_ok(h) && h->submapper == 0 && !h->chr_size &&
           h->chr_ram_size == 32 * KB && h->prg_size <= 128 * KB;
}
// CHR RAM beside CHR ROM, and four nametables.
void lrog017_fix_up(cyc_cart_header *h) {
    // Both values are forced even when CHR ROM is present, and lrog017_header_ok insists on both.
    h->four_screen = 1;
    h->chr_ram_size = 8 * KB;
}
bool lrog017_header_ok(const cyc_cart_header *h) {
    // The other header checks start from cyc_cart_chr_kind_ok; this one tests the CHR sizes
    // itself, because the board needs ROM and RAM together.
    return h->submapper == 0 && h->four_screen && h->chr_size >= 1 && h->chr_size <= 32 * KB &&
           h->chr_ram_size == 8 * KB && !h->chr_nvram_size && h->prg_size <= 512 * KB;
}

// ---- Start banks ------------------------------------------------------------------

void cprom_reset() {
    cyc_cart_set_linear_banks();
    // The linear banks must be set first: this moves the second 4 KB of pattern space from its
    // linear place to bank 0. Mirroring 1 is vertical.
    cyc_cart_set_chr_4k(1, 0);
    cyc_cart.mirroring = 1;
}
void nsf_reset() {
    // prg_off holds byte offsets for eight 4 KB slots. Seven start on the first page; the last,
    // $F000-$FFFF with the CPU vectors, shows the final page, offset 28672 in a ROM of 8 pages.
    for (uint32_t i = 0; i < 7; i++) cyc_cart.prg_off[i] = 0;
    cyc_cart.prg_off[7] = (cyc_cart.prg_pages - 1) * 4096;
    cyc_cart_set_chr_8k(0);
}
void ntdec_reset() {
    cyc_cart_set_prg_8k(0, 4);
    cyc_cart_set_prg_8k(1, 5);
    // Slot 2 is the one at $C000 that ntdec_write changes later; slots 0, 1 and 3 keep the banks
    // given here. Bank 6 needs no slot, since ntdec_read fetches it directly.
    cyc_cart_set_prg_8k(2, 0);
    cyc_cart_set_prg_8k(3, 7);
    cyc_cart_set_chr_8k(0);
}
void vertical_linear_reset() {
    cyc_cart_set_linear_banks();
    cyc_cart.mirroring = 1;
}
void vrc1_reset() {
    cyc_cart_set_linear_banks();
    // Slot 3, $E000-$FFFF, goes to the last bank after the linear set-up, so the CPU vectors come
    // from the end of a ROM of any size.
    cyc_cart_set_prg_8k(3, LAST_BANK);
    cyc_cart_set_chr_4k(1, 0);
    cyc_cart.mirroring = 1;
}
void namco109_reset() {
    cyc_cart_set_default_banks();
    // namco109_write reloads both switchable PRG slots on each data write, even one meant for CHR.
    // If reg[7] were left at 0, the first such write would turn the bank at $A000 from 1 to 0.
    cyc_cart.reg[7] = 1;
    for (int i = 0; i < 4; i++) cyc_cart_set_chr_2k(i, 0);
}
// CHR enabled.
void sunsoft2_r_reset() {
    cyc_cart_set_default_banks();
    // sunsoft2_r_chr_read takes 0 as CHR disabled, so without this the pattern tables would read
    // as address bytes from the start.
    cyc_cart.ctrl = 1;
}
// With CHR disabled the pattern reads see the address's low byte.
uint8_t sunsoft2_r_chr_read(uint16_t address) {
    // The PPU shares its low address lines with the data bus, so an undriven read returns what was
    // left there: $1234 reads as $34.
    if (cyc_cart.ctrl == 0) return (uint8_t)(address & 0xFF);
    return cyc_cart_chr_plain(address);
}
void tam_s1_reset() {
    // The reverse of the usual start: the last 16 KB sit at $8000 and the first at $C000, so the
    // vectors come from bank 0.
    cyc_cart_set_prg_16k(0, LAST_BANK);
    cyc_cart_set_prg_16k(1, 0);
    cyc_cart_set_chr_8k(0);
}
void one_screen_reset() {
    cyc_cart_set_default_banks();
    // Mirroring 2 is one-screen. It is set after the default banks so that their set-up cannot
    // replace it.
    cyc_cart.mirroring = 2;
}
void crazy_climber_reset() {
    // Both halves start on bank 0, so the vectors come from the first 16 KB; the default banks
    // would put the last bank at $C000.
    cyc_cart_set_prg_16k(0, 0);
    cyc_cart_set_prg_16k(1, 0);
    cyc_cart_set_chr_8k(0);
}
void sunsoft1_reset() {
    cyc_cart_set_linear_banks();
    // The upper half of pattern space starts at bank 4, 16 KB into CHR, instead of the linear bank
    // 1.
    cyc_cart_set_chr_4k(1, 4);
}
void quattro_reset() {
    cyc_cart_set_prg_16k(0, 0);
    // Bank 3 is the end of the first 64 KB block, not of the ROM. The default banks would start
    // from the last block instead.
    cyc_cart_set_prg_16k(1, 3);
    cyc_cart_set_chr_8k(0);
}

// MMC2 / MMC4-style pattern latch registers of Oeka Kids, for the hash.
const cyc_cart_field pattern_hash_fields[] = {
    CYC_CART_FIELD(pattern_pending, CYC_FMT_DEC, CYC_FIELD_HASH | CYC_FIELD_LIVE),
    CYC_CART_FIELD(pattern_addr, CYC_FMT_HEX4, CYC_FIELD_HASH | CYC_FIELD_LIVE),
};

}  // namespace

// Table and count travel together so that they cannot be mixed up. C++ wants designated
// initialisers in declaration order, so the macro has to stand where .fields belongs, as in the
// VRC6 table between .nametable_select and .famicom_audio.
#define VRC_FIELDS .fields = cyc_cart_vrc_fields, .field_count = cyc_cart_vrc_field_count

// A const object at namespace scope is private to its file by default; the extern gives the table
// external linkage so that a board's file can name it in .base. Members left out of a table are
// zero or null.
extern const cyc_board_ops cyc_board_mmc5_start = {
    .name = "MMC5",
    .ines1_prg_ram = mmc5_ram,
    .header_ok = mmc5_header_ok,
    .save_layout = mmc5_save_layout,
    .read_strobe = 1,
    .low_writes = 1,
    .board_ram = 1024,
};

extern const cyc_board_ops cyc_board_bandai_16_start = {
    .name = "Bandai FCG / LZ93D50",
    .ines1_fix_up = bandai_16_fix_up,
    .header_ok = bandai_16_header_ok,
    .eeprom_capacity = bandai_eeprom,
    .save_layout = bandai_save_layout,
    .reset = no_wram,
    VRC_FIELDS,
};
// There is no .reset: no_wram, which the other Bandai tables use, would take away the RAM this
// board saves.
extern const cyc_board_ops cyc_board_bandai_153_start = {
    .name = "Bandai BA-JUMP2",
    .ines1_fix_up = bandai_153_fix_up,
    .header_ok = bandai_153_header_ok,
    .load = ba_jump2_load,
    .outer_bank_consistent = ba_jump2_outer_bank_consistent,
    VRC_FIELDS,
};
extern const cyc_board_ops cyc_board_bandai_157_start = {
    .name = "Bandai Datach",
    .ines1_fix_up = bandai_157_fix_up,
    .header_ok = bandai_157_header_ok,
    .eeprom_capacity = datach_eeprom,
    .save_layout = datach_save_layout,
    .reset = no_wram,
    VRC_FIELDS,
};
// It shares bandai_eeprom and the save layout with mapper 16; the 128 bytes come from the header,
// not from a rule of its own.
extern const cyc_board_ops cyc_board_bandai_159_start = {
    .name = "Bandai LZ93D50 / X24C01",
    .ines1_fix_up = bandai_159_fix_up,
    .header_ok = bandai_159_header_ok,
    .eeprom_capacity = bandai_eeprom,
    .save_layout = bandai_save_layout,
    .reset = no_wram,
    VRC_FIELDS,
};

extern const cyc_board_ops cyc_board_ss88006_start = {
    .name = "Jaleco SS88006",
    .ines1_prg_ram = ram_8k_with_battery,
    .header_ok = small_ram,
};

// The table in board_namco163.cpp names this one as its .base and sets no header, save or RAM
// rules itself. .board_ram must cover the 128 bytes that sound_cell can address.
extern const cyc_board_ops cyc_board_namco163_start = {
    .name = "Namco 163",
    .ines1_prg_ram = ram_8k_with_battery,
    .header_ok = namco163_header_ok,
    .save_layout = namco163_save_layout,
    .nametable_select = first_page,
    .famicom_audio = 1,
    .board_ram = 128,
};
extern const cyc_board_ops cyc_board_namco175_start = {
    .name = "Namco 175 / 340",
    .ines1_prg_ram = ram_8k_with_battery,
    .ines1_fix_up = namco175_fix_up,
    .db_fall_back = namco175_fall_back,
    .header_ok = namco175_header_ok,
    .db_nes2 = 1,
};

extern const cyc_board_ops cyc_board_vrc4ac_start = {
    .name = "VRC4a/c",
    .ines1_prg_ram = ram_8k,
    .header_ok = sub_below_3,
    VRC_FIELDS,
};
extern const cyc_board_ops cyc_board_vrc2a_start = {
    .name = "VRC2a",
    VRC_FIELDS,
};
extern const cyc_board_ops cyc_board_vrc2b4ef_start = {
    .name = "VRC2b / VRC2c / VRC4b/d/e/f",
    .ines1_prg_ram = ram_8k,
    .header_ok = sub_below_4,
    VRC_FIELDS,
};
extern const cyc_board_ops cyc_board_vrc6_start = {
    .name = "VRC6",
    .ines1_prg_ram = ram_8k,
    .nametable_select = first_page,
    VRC_FIELDS,
    .famicom_audio = 1,
};
extern const cyc_board_ops cyc_board_vrc3_start = {
    .name = "VRC3",
    .ines1_prg_ram = ram_8k,
    .reset = cyc_cart_set_default_banks,
    VRC_FIELDS,
};
extern const cyc_board_ops cyc_board_vrc7_start = {
    .name = "VRC7",
    .ines1_prg_ram = ram_8k,
    .header_ok = sub_below_3,
    VRC_FIELDS,
    .famicom_audio = 1,
};
extern const cyc_board_ops cyc_board_vrc1_start = {
    .name = "VRC1",
    .reset = vrc1_reset,
};

extern const cyc_board_ops cyc_board_h3001_start = {
    .name = "Irem H3001",
    VRC_FIELDS,
};
extern const cyc_board_ops cyc_board_g101_start = {
    .name = "Irem G-101",
    .header_ok = g101_header_ok,
};
extern const cyc_board_ops cyc_board_tam_s1_start = {
    .name = "Irem TAM-S1",
    .reset = tam_s1_reset,
};
extern const cyc_board_ops cyc_board_irem_74161_start = {
    .name = "Irem 74HC161 / Jaleco JF-16",
    .db_fall_back = irem_74161_fall_back,
    .header_ok = irem_74161_header_ok,
    .reset = cyc_cart_set_default_banks,
};
extern const cyc_board_ops cyc_board_lrog017_start = {
    .name = "Irem LROG017",
    .ines1_fix_up = lrog017_fix_up,
    .header_ok = lrog017_header_ok,
};

// Both repairs are needed: the fix-up replaces the sizes of an iNES 1.0 header, the fall-back
// supplies a size where none is stated.
extern const cyc_board_ops cyc_board_x1_start = {
    .name = "Taito X1-005 / X1-017",
    .ines1_fix_up = x1_fix_up,
    .db_fall_back = x1_fall_back,
    .header_ok = small_ram,
    .fields = cyc_cart_vrc_hash_fields,
    .field_count = cyc_cart_vrc_hash_field_count,
};
// The NES 2.0 mapper of the X1-017: no iNES 1.0 rule.
extern const cyc_board_ops cyc_board_x1_017_nes2_start = {
    .name = "Taito X1-017 (NES 2.0)",
    .db_fall_back = x1_fall_back,
    .header_ok = small_ram,
    .fields = cyc_cart_vrc_hash_fields,
    .field_count = cyc_cart_vrc_hash_field_count,
};
extern const cyc_board_ops cyc_board_x1_207_start = {
    .name = "Taito X1-005 (CHR mirroring)",
    .ines1_fix_up = x1_fix_up,
    .db_fall_back = x1_fall_back,
    .header_ok = small_ram,
    .nametable_select = first_page,
    .fields = cyc_cart_vrc_hash_fields,
    .field_count = cyc_cart_vrc_hash_field_count,
};
extern const cyc_board_ops cyc_board_taito_tc0190_start = {.name = "Taito TC0190 / TC0690"};

extern const cyc_board_ops cyc_board_rambo1_start = {.name = "Tengen RAMBO-1"};
extern const cyc_board_ops cyc_board_tengen_800037_start = {
    .name = "Tengen 800037",
    .nametable_select = first_page,
};

extern const cyc_board_ops cyc_board_fme7_start = {
    .name = "Sunsoft FME-7 / 5B",
    .ines1_prg_ram = ram_8k,
};
extern const cyc_board_ops cyc_board_sunsoft4_start = {
    .name = "Sunsoft-4",
    .ines1_prg_ram = ram_8k,
    .header_ok = sunsoft4_header_ok,
};
extern const cyc_board_ops cyc_board_sunsoft3_start = {
    .name = "Sunsoft-3",
    .reset = cyc_cart_set_default_banks,
    VRC_FIELDS,
};
// The reset and the CHR read work as a pair through ctrl; replacing one without the other can
// leave CHR disabled at the start.
extern const cyc_board_ops cyc_board_sunsoft2_r_start = {
    .name = "Sunsoft-2 (Sunsoft-3R board)",
    .reset = sunsoft2_r_reset,
    .chr_read = sunsoft2_r_chr_read,
};
extern const cyc_board_ops cyc_board_sunsoft1_start = {
    .name = "Sunsoft-1",
    .reset = sunsoft1_reset,
};

extern const cyc_board_ops cyc_board_ntdec_start = {
    .name = "NTDEC 2722",
    .header_ok = ntdec_header_ok,
    .reset = ntdec_reset,
    VRC_FIELDS,
};
extern const cyc_board_ops cyc_board_nsf_start = {
    .name = "NSF cartridge",
    .reset = nsf_reset,
};
extern const cyc_board_ops cyc_board_caltron_start = {
    .name = "Caltron 6-in-1",
    .reset = vertical_linear_reset,
};
extern const cyc_board_ops cyc_board_namco109_start = {
    .name = "Namco 109",
    .reset = namco109_reset,
};
extern const cyc_board_ops cyc_board_oeka_kids_start = {
    .name = "Bandai Oeka Kids",
    .ines1_fix_up = oeka_kids_fix_up,
    .header_ok = oeka_kids_header_ok,
    CYC_BOARD_FIELDS(pattern_hash_fields),
};
extern const cyc_board_ops cyc_board_one_screen_start = {
    .name = "Bandai 74161/7432 (one-screen)",
    .reset = one_screen_reset,
};
extern const cyc_board_ops cyc_board_crazy_climber_start = {
    .name = "Crazy Climber",
    .reset = crazy_climber_reset,
};
extern const cyc_board_ops cyc_board_quattro_start = {
    .name = "Camerica Quattro",
    .header_ok = sub_below_2,
    .reset = quattro_reset,
};
extern const cyc_board_ops cyc_board_camerica_start = {
    .name = "Camerica",
    .header_ok = sub_below_2,
    .reset = cyc_cart_set_default_banks,
};
// .ines1_prg_ram covers images with a header and bnrom_reset those without; both tell NINA-001
// from BNROM by the CHR size.
extern const cyc_board_ops cyc_board_bnrom_start = {
    .name = "BNROM / NINA-001",
    .ines1_prg_ram = nina_ram,
    .header_ok = sub_below_3,
    .reset = bnrom_reset,
};
extern const cyc_board_ops cyc_board_cprom_start = {
    .name = "CPROM",
    .ines1_fix_up = cprom_fix_up,
    .reset = cprom_reset,
};
// Latch boards whose start is the first 16 KB at $8000 and the last at $C000.
extern const cyc_board_ops cyc_board_latch_16k_start = {
    .name = "16 KB latch board",
    .reset = cyc_cart_set_default_banks,
};
// Latch boards whose start is the first 32 KB of PRG and 8 KB of CHR.
extern const cyc_board_ops cyc_board_latch_32k_start = {.name = "32 KB latch board"};
