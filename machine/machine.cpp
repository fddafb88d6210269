// The machine interface: loading a medium, region, power-on, accessors,
// inputs, audio, battery storage, and the machine-wide dumps and hashes.
//
// Contents
//   [settings]   region and RAM fill, the constants by region
//   [loading]    iNES / NES 2.0 images; the disk system
//   [power]      power-on in its fixed order
//   [access]     memories, outputs, peek
//   [inputs]     extra scanlines, pads, light gun
//   [audio]      output stage and profile
//   [battery]    save regions as flat byte images
//   [dumps]      machine-state text, memory text, timing and memory hashes
#include "machine/machine.h"

#include <cstdlib>
#include <cstring>

#include "cartridge/battery.h"
#include "cartridge/cart.h"
#include "cartridge/fds.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/ppu.h"
#include "machine/ring.h"
#include "machine/trace.h"

// ---- [settings] -----------------------------------------------------------

static bool palette_built;

// Only the setting changes here; the running region stays until power-on copies it into
// cyc_region, so the clock, period and region accessors keep giving the old one. Region 1 is
// refused while a disk is loaded.
bool cyc_machine_set_region(int region) {
    if (region == 0 || (region == 1 && !cyc_fds_is_loaded())) {
        cyc_region_setting = (uint8_t)region;
        return true;
    }
    return false;
}

int cyc_machine_region() {
    return cyc_region ? 1 : 0;
}

// The timing field counts only under an NES 2.0 header, so a plain iNES image gives false whatever
// its bytes say.
bool cyc_machine_header_pal() {
    return cyc_cart.header.nes2 && cyc_cart.header.timing == 1;
}

double cyc_machine_cpu_clock() {
    return cyc_region ? 1662607.03125 : 1789772.6666666667;
}

double cyc_machine_frame_period() {
    // Seconds per frame. Region 1 is 33247.5 CPU cycles at the clock above: 312 lines of 341 dots,
    // at 3.2 dots per cycle. Region 0 is 1 / 60.0988.
    return cyc_region ? 0.019997208826311463 : 0.016639267339780495;
}

const char *cyc_machine_program_name() {
    return "tobrin";
}

// ---- [loading] ------------------------------------------------------------

const char *cyc_load_refusal_name(cyc_load_refusal reason) {
    // Indexed by the enum's value, so the strings must stay in its order. A reason added after
    // CYC_LOAD_ALLOCATION needs a string here and a new bound below, or it prints as "?".
    static const char *const names[] = {"none", "parse", "mapper", "board", "disk", "allocation"};
    return reason <= CYC_LOAD_ALLOCATION ? names[reason] : "?";
}

static bool refuse_load(cyc_load_refusal reason) {
    cyc_machine_load_refusal = reason;
    return false;
}

// The checks work on a local header and come before cyc_cart_load, so a parse, mapper or board
// refusal returns before the new image is handed to the cartridge. The reason stays in
// cyc_machine_load_refusal for the caller.
bool cyc_machine_load_ines(const uint8_t *image, size_t size) {
    cyc_machine_load_refusal = CYC_LOAD_OK;
    cyc_cart_header h;
    if (!image || !cyc_cart_parse_image(image, size, &h)) return refuse_load(CYC_LOAD_PARSE);
    // Mapper 20 is the disk system's, which no cartridge image carries.
    if (!cyc_cart_mapper_supported(h.mapper) || h.mapper == 20) return refuse_load(CYC_LOAD_MAPPER);
    if (!cyc_cart_validate_board(&h)) return refuse_load(CYC_LOAD_BOARD);
    // PRG and CHR lie back to back from data_offset. With an offset of 16, 32768 PRG bytes and
    // 8192 CHR bytes the image needs at least 40976 bytes; a longer one passes and its tail is not
    // counted.
    if (h.data_offset + h.prg_size + h.chr_size > size) return refuse_load(CYC_LOAD_PARSE);
    const uint8_t *prg = image + h.data_offset;
    if (!cyc_cart_load(&h, prg, prg + h.prg_size)) return refuse_load(CYC_LOAD_ALLOCATION);
    // Cleared only after the load has succeeded: a refused image leaves both values as they were
    // for the cartridge still in place.
    cyc_native_blocked = 0;
    cyc_prg_refetch = 0;
    return true;
}

// The BIOS must be exactly 8 KiB, since it is loaded as the PRG of a cartridge whose header the
// disk system supplies. Null options mean the defaults.
bool cyc_machine_load_fds(const uint8_t *bios, size_t bios_size, const uint8_t *image, size_t image_size,
                          const cyc_fds_load_options *options) {
    cyc_machine_load_refusal = CYC_LOAD_OK;
    if (!bios || bios_size != 8192) return refuse_load(CYC_LOAD_DISK);
    cyc_fds_load_options defaults;
    cyc_fds_load_options_init(&defaults);
    // The drive takes the sides first: a refused image leaves the cartridge
    // and the previous disk as they were.
    if (!cyc_fds_load_image(image, image_size, options ? options : &defaults)) return refuse_load(CYC_LOAD_DISK);
    const cyc_cart_header h = cyc_fds_disk_header();
    if (!cyc_cart_load(&h, bios, nullptr)) return refuse_load(CYC_LOAD_ALLOCATION);
    cyc_native_blocked = 0;
    cyc_prg_refetch = 0;
    return true;
}

// ---- [power] --------------------------------------------------------------

static void fill_ram(uint8_t *ram) {
    // Mode 1 fills with $00 and mode 2 with $FF; other values take the pattern below. There $00
    // and $01 get $F0, $02 and $03 get $0F, and $10 starts the next row inverted with $0F.
    if (cyc_ram_init_mode == 1 || cyc_ram_init_mode == 2) {
        memset(ram, cyc_ram_init_mode == 1 ? 0x00 : 0xFF, 2048);
        return;
    }
    // $F0 where bits 1 and 4 of the address agree, $0F where they differ.
    for (uint32_t i = 0; i < 2048; i++) ram[i] = (((i >> 1) ^ (i >> 4)) & 1) ? 0x0F : 0xF0;
}

// The low two bits of align set the bus alignment, and align modulo 5 sets the PAL phase: 7 gives
// alignment 3, and phase 2 in region 1. The steps depend on their order, as the clears must
// precede the values and resets that build on them.
void cyc_machine_power_on(uint32_t align) {
    if (!palette_built) {
        cyc_palette_build();
        palette_built = true;
    }
    memset(&cyc_cpu_fast, 0, sizeof cyc_cpu_fast);
    memset(&cyc_stats.native_intervals, 0, sizeof cyc_stats.native_intervals);
    cyc_stats.loop_cycles = 0;
    // A recorded pass is matched by its cycle counts, and those restart at 0 here. Without this, a
    // pass from the previous run could match the new counts and have cycles skipped on its
    // account.
    cyc_cpu_loop_pass_forget();
    // This wipes the console RAM and the alignment along with the counters, so both are set
    // further down.
    memset(&cyc_bus, 0, sizeof cyc_bus);

    // The extra line count goes back to 0 too, so a caller that wants extra scanlines sets them
    // again after power-on.
    memset(&cyc_extra_lines, 0, sizeof cyc_extra_lines);
    // The setting takes effect here, ahead of the phase, the resets and the half-dot test, which
    // must see the new region.
    cyc_region = cyc_region_setting;
    cyc_pal_phase = cyc_region ? (uint8_t)(align % 5) : 0;

    cyc_trace_reset();
    // The port is cleared as well, so the light gun must be plugged in again after power-on. The
    // aim is -1 because 0 is a real screen position.
    cyc_zapper = {};
    cyc_zapper.x = cyc_zapper.y = -1;

    cyc_bus.align = (uint8_t)(align & 3);
    cyc_ring_reset();
    fill_ram(cyc_bus.ram);

    cyc_cart_reset();
    cyc_ppu_reset();
    cyc_apu_reset();

    cyc_stop_flag = 0;
    // The whole record was cleared at the top; this drops whatever the resets in between may have
    // counted.
    cyc_cpu_fast.dma_halts = 0;

    // The rest of master tick 0: the second half-dot when it falls there,
    // then one APU cycle. The board and the first half-dot wait.
    if ((cyc_region ? cyc_pal_phase : cyc_bus.align) == 2) cyc_ppu_half_dot_b();
    cyc_apu_tick();
    // Tick 0 has been carried out by hand above, so the bus goes on from 1 and does not run it
    // twice.
    cyc_bus.tick = 1;
}

// ---- [access] -------------------------------------------------------------

// PRG RAM as the record can hold it: a header may describe more.
static uint32_t wram_bytes() {
    if (!cyc_cart.wram_present) return 0;
    uint32_t n = cyc_cart.wram_size;
    // The clamp keeps the dumps, the hash and peek inside the array when the header claims more
    // than it holds.
    return n < sizeof(cyc_cart.wram) ? n : (uint32_t)sizeof(cyc_cart.wram);
}

uint8_t *cyc_machine_ram() {
    return cyc_bus.ram;
}

uint8_t *cyc_machine_wram(size_t *size) {
    uint32_t n = wram_bytes();
    if (size) *size = n;
    // The pointer is the live memory, not a copy. It depends on the present flag alone, so callers
    // go by the size.
    return cyc_cart.wram_present ? cyc_cart.wram : nullptr;
}

uint8_t *cyc_machine_chr_ram(size_t *size) {
    const cyc_cart_record &c = cyc_cart;
    uint8_t *chr = cyc_cart_medium.chr;
    // CHR RAM is a part of the medium's CHR buffer, starting at chr_ram_offset; without it the
    // size is 0 and the pointer null.
    bool any = chr && c.chr_ram_size != 0;
    if (size) *size = any ? c.chr_ram_size : 0;
    return any ? chr + c.chr_ram_offset : nullptr;
}

uint8_t *cyc_machine_ciram(size_t *size) {
    if (size) *size = cyc_cart.header.four_screen ? 4096 : 2048;
    return cyc_ppu.nametable;
}

uint8_t *cyc_machine_oam() {
    return cyc_ppu.oam;
}

uint8_t *cyc_machine_palette_ram() {
    return cyc_ppu.palette;
}

uint16_t *cyc_machine_frame() {
    return cyc_ppu_frame;
}

uint32_t *cyc_machine_frame_argb() {
    // The picture is converted afresh on each call into one shared buffer, so the next call
    // overwrites the last result. The mask keeps the index within 512 entries.
    for (uint32_t i = 0; i < 256 * 240; i++)
        cyc_frame_argb[i] = cyc_palette_argb[cyc_ppu_frame[i] & 0x1FF];
    return cyc_frame_argb;
}

// Batched cycles not yet flushed count too.
uint64_t cyc_machine_cycles() {
    return cyc_bus.cycles + cyc_cpu_fast.taken;
}

uint32_t cyc_machine_extra_scanlines() {
    return cyc_extra_lines.count;
}

bool cyc_machine_extra_scanlines_allowed() {
    return cyc_board.extra_lines != 0;
}

// FNV-1a over the image's PRG bytes, not the padded buffer (taken at load).
uint32_t cyc_machine_prg_hash() {
    // With no PRG this is the FNV-1a offset basis, the hash of zero bytes.
    return cyc_cart_medium.prg ? cyc_cart_medium.prg_hash : 0x811C9DC5u;
}

// Reads the memories directly instead of making a bus cycle, so the cycle count does not move.
// $2000 to $5FFF is refused, and on false *out is left untouched.
bool cyc_machine_peek(uint16_t address, uint8_t *out) {
    const cyc_cart_record &c = cyc_cart;
    if (address < 0x2000) {
        *out = cyc_bus.ram[address & 0x7FF];
        return true;
    }
    if (address >= 0x8000) {
        if (!cyc_cart_prg_answers(address)) return false;
        *out = cyc_cart_prg_byte(address, 0);
        return true;
    }
    if (address >= 0x6000) {
        uint32_t span = wram_bytes();
        if (span == 0) return false;
        *out = c.wram[((address & 0x1FFFu) + c.wram_off) % span];
        // The bank offset is added before wrapping, so small RAM mirrors: with 2 KiB and offset 0,
        // $6900 reads byte $100. The test above keeps the modulus from being 0.
        return true;
    }
    return false;
}

// ---- [inputs] -------------------------------------------------------------

bool cyc_machine_set_extra_scanlines(uint32_t n) {
    // Zero is accepted on every board, so the extra lines can always be switched off.
    if (n > 262 || (n > 0 && !cyc_machine_extra_scanlines_allowed())) return false;
    cyc_extra_lines.count = (uint16_t)n;
    return true;
}

void cyc_machine_set_pad(int port, uint8_t buttons) {
    // Only the low bit of the port counts: 2 means port 0 and 3 means port 1.
    cyc_apu_set_buttons(port & 1, buttons);
}

bool cyc_machine_set_zapper_port(uint32_t port) {
    if (port > 2) return false;
    // Choosing a port, even the same one, also drops the aim, the trigger and the light timing.
    // Port 0 leaves the gun out of the timing hash.
    cyc_zapper = {};
    cyc_zapper.port = (uint8_t)port;
    cyc_zapper.x = cyc_zapper.y = -1;
    return true;
}

void cyc_machine_set_zapper_aim(uint32_t x, uint32_t y, int trigger) {
    // One coordinate off the screen voids both: (300, 10) is stored as (-1, -1). The trigger is
    // still recorded, so a shot away from the screen works.
    bool aimed = x < 256 && y < 240;
    cyc_zapper.x = aimed ? (int16_t)x : -1;
    cyc_zapper.y = aimed ? (int16_t)y : -1;
    cyc_zapper.trigger = (uint8_t)trigger;
}

void cyc_machine_zapper_info(cyc_zapper_info *out) {
    out->port = cyc_zapper.port;
    out->aim_x = cyc_zapper.x;
    out->aim_y = cyc_zapper.y;
    out->trigger = cyc_zapper.trigger;
    out->light_sensed = cyc_zapper.light_clock < cyc_zapper.light_until;
}

// ---- [audio] --------------------------------------------------------------

bool cyc_machine_audio_enable(int rate) {
    cyc_apu_output_enable(rate > 0, rate);
    // False after a rate of 0 or less reports that output is off, not that the call failed.
    return rate > 0;
}

size_t cyc_machine_audio_read(int16_t *out, size_t n) {
    if (!out || n == 0) return 0;
    return (size_t)cyc_audio_ring_read(out, n);
}

int cyc_machine_audio_profile() {
    return cyc_apu_effective_profile();
}

void cyc_machine_set_audio_profile(int setting) {
    cyc_apu_set_profile(setting);
}

const char *cyc_machine_audio_profile_name(int profile) {
    return profile == 1 ? "nes" : profile == 2 ? "famicom" : "default";
}

// ---- [battery] ------------------------------------------------------------

size_t cyc_machine_battery_size(int region) {
    // Size, save and load all look up the same spans, so a buffer of this size matches the layout
    // the other two use while the cartridge stays the same.
    cyc_cart_battery_span spans = cyc_cart_battery_regions(region);
    return (size_t)cyc_cart_battery_span_size(&spans);
}

bool cyc_machine_battery_save(int region, uint8_t *dst, size_t size) {
    cyc_cart_battery_span spans = cyc_cart_battery_regions(region);
    return cyc_cart_battery_span_read(&spans, dst, size);
}

bool cyc_machine_battery_load(int region, const uint8_t *src, size_t size) {
    cyc_cart_battery_span spans = cyc_cart_battery_regions(region);
    return cyc_cart_battery_span_write(&spans, src, size);
}

// ---- [dumps] --------------------------------------------------------------

void cyc_machine_dump_hw(FILE *f) {
    const cyc_bus_state &b = cyc_bus;
    fprintf(f, "hw.tick %02X\n", b.tick);
    fprintf(f, "hw.align %02X\n", b.align);
    fprintf(f, "hw.cycles %llu\n", (unsigned long long)b.cycles);
    fprintf(f, "hw.cpu_addr %04X\n", b.cpu_addr);
    fprintf(f, "hw.cpu_reading %02X\n", b.cpu_reading);
    fprintf(f, "hw.data_bus %02X\n", b.data_bus);
    fprintf(f, "hw.internal_bus %02X\n", b.internal_bus);
    fprintf(f, "hw.data_driven %02X\n", b.data_driven);
    fprintf(f, "hw.irq_line %02X\n", b.irq_line);
    // Region 0 writes no region lines, so their absence is what marks it in the text.
    if (cyc_region) {
        fprintf(f, "region.pal 1\n");
        fprintf(f, "region.phase %u\n", (unsigned)cyc_pal_phase);
    }
    cyc_cart_dump_text(f);
    fprintf(f, "extra.scanlines %u\n", (unsigned)cyc_extra_lines.count);
    fprintf(f, "extra.line %u\n", (unsigned)cyc_extra_lines.line);
    fprintf(f, "extra.active %u\n", (unsigned)cyc_extra_lines.active);
    cyc_ppu_dump_fields(f);
    cyc_apu_dump_text(f);
}

uint64_t cyc_machine_timing_hash() {
    const cyc_bus_state &b = cyc_bus;
    uint64_t v = b.cpu_addr;
    v = cyc_fold_value(v, b.cpu_reading);
    v = cyc_fold_value(v, b.data_bus);
    v = cyc_fold_value(v, b.internal_bus);
    v = cyc_fold_value(v, b.data_driven);
    v = cyc_fold_value(v, b.irq_line);
    // The first word packs alignment and tick from bit 32, the dot from bit 16 and the scanline
    // below: alignment 2 and tick 5 give $205 in the upper half. Changing the packing or the order
    // of the folds changes every hash.
    uint64_t h = cyc_trace_mix(
        (uint64_t)(b.align * 256u + b.tick) << 32 | (uint64_t)cyc_ppu.dot << 16 | cyc_ppu.scanline,
        v);
    const cyc_extra_lines_state &e = cyc_extra_lines;
    // Mixed in only when in use, so a machine without extra lines hashes the same as if they did
    // not exist. The light gun and region 1 below follow the same rule.
    if (e.count || e.active)
        h = cyc_trace_mix(h, (uint64_t)e.active << 32 | (uint64_t)e.line << 16 | e.count);
    const cyc_zapper_state &z = cyc_zapper;
    if (z.port) {
        h = cyc_trace_mix(h, z.light_clock);
        h = cyc_trace_mix(h, z.light_until);
        // The casts to 16 bits turn -1 into $FFFF; sign extension would otherwise overwrite the
        // port and trigger bits above.
        h = cyc_trace_mix(h, (uint64_t)z.trigger << 40 | (uint64_t)z.port << 32 |
                                 (uint64_t)(uint16_t)z.y << 16 | (uint16_t)z.x);
    }
    // The set low bit keeps phase 0 distinct from a zero word; phase 3 mixes in $301.
    if (cyc_region) h = cyc_trace_mix(h, (uint64_t)cyc_pal_phase << 8 | 1);
    h = cyc_cart_hash(h);
    h = cyc_ppu_hash_fields(h);
    return cyc_apu_hash(h);
}

// The board's internal RAM that the memory text and hash carry after the
// console's own memories: MMC5 ExRAM or Namco 163 RAM.
static uint32_t board_ram_bytes() {
    return cyc_board.board_ram;
}

void cyc_machine_dump_memory(FILE *f) {
    size_t ciram_len, chr_len, wram_len;
    uint8_t *ciram = cyc_machine_ciram(&ciram_len);
    uint8_t *chr = cyc_machine_chr_ram(&chr_len);
    uint8_t *wram = cyc_machine_wram(&wram_len);
    cyc_dump_memory_text(f, cyc_machine_cycles(), cyc_bus.ram, ciram, ciram_len, cyc_ppu.oam,
                         cyc_ppu.palette, chr, chr_len, wram, wram_len, cyc_ppu_frame);
    uint32_t n = board_ram_bytes();
    // Rows of 32 bytes, the last one shorter if n is not a multiple of 32. A board without such
    // RAM has n = 0 and adds no rows.
    for (uint32_t i = 0; i < n; i += 32) {
        fputs("exram", f);
        for (uint32_t k = i; k < i + 32 && k < n; k++) fprintf(f, " %02X", cyc_cart.exram[k]);
        fputc('\n', f);
    }
}

uint64_t cyc_machine_memory_hash() {
    size_t ciram_len, chr_len, wram_len;
    uint8_t *ciram = cyc_machine_ciram(&ciram_len);
    uint8_t *chr = cyc_machine_chr_ram(&chr_len);
    uint8_t *wram = cyc_machine_wram(&wram_len);
    uint64_t h = cyc_hash_memory(cyc_machine_cycles(), cyc_bus.ram, ciram, ciram_len, cyc_ppu.oam,
                                 cyc_ppu.palette, chr, chr_len, wram, wram_len, cyc_ppu_frame);
    const cyc_cart_record &c = cyc_cart;
    // The EEPROMs go into the hash but are not passed to the memory text, so two machines with
    // equal text can still differ here.
    for (uint32_t i = 0, n = cyc_cart_eeprom_capacity(&c.header, 0); i < n; i++)
        h = cyc_trace_mix(h, c.eeprom.data[i]);
    for (uint32_t i = 0, n = cyc_cart_eeprom_capacity(&c.header, 1); i < n; i++)
        h = cyc_trace_mix(h, c.eeprom2.data[i]);
    for (uint32_t i = 0, n = board_ram_bytes(); i < n; i++) h = cyc_trace_mix(h, c.exram[i]);
    // The disk's sides are memory too: their content hash stands for them.
    if (cyc_fds_is_loaded()) h = cyc_fds_content_hash(h);
    return h;
}

bool cyc_machine_datach_barcode(const char *digits, int cycles_per_bit) {
    // The bit length is checked while still signed, as a negative value would become a huge
    // unsigned one in the cast. The code is timed from the current cycle, batched cycles included.
    if (cyc_cart.mapper != 157 || cycles_per_bit <= 0) return false;
    return cyc_board_datach_barcode_encode(&cyc_cart.barcode, digits, (uint32_t)cycles_per_bit,
                                           cyc_machine_cycles());
}
