// MMC5 (mapper 5): PRG in four modes with RAM in any window but the last,
// CHR in four page sizes with a second register set used only with 8x16
// sprites, 1 KB of ExRAM (nametable, extended attributes, or plain RAM),
// per-quarter nametable sources with a fill mode, a vertical split, a
// scanline IRQ, a multiplier, the MMC5A timer, and two pulses with a PCM
// channel.
//
// The chip has no scanline input: it follows the PPU's reads. The PPU fetches
// the same nametable byte three times around the start of every rendered
// line (the two dummy fetches at the end of a line and the first fetch of the
// next), and stops reading altogether when rendering is off or in vertical
// blank. Counting reads from those points tells the chip which tile of which
// line each fetch belongs to; everything line-based (IRQ, split, extended
// attributes, the CHR set for 8x16 sprites) hangs on that count.
//
// Contents
//   [block]      the register block, PRG RAM banks and PRG rebuild
//   [sound]      pulses, PCM and the level
//   [tracking]   the fetch counter, the end of a frame, the per-cycle step
//   [cpu side]   reads, writes, the read snoop, the IRQ line
//   [ppu side]   pattern and nametable reads and writes
//   [table]      fields, state check and the board's table
#include <cstdio>

#include "cartridge/cart.h"
#include "platform/plat.h"

extern const cyc_board_ops cyc_board_mmc5_start;  // cartridge/board_start.cpp

namespace {

// ---- [block] ------------------------------------------------------------------

inline cyc_board_mmc5 &m5() {
    return cyc_cart.mmc5;
}

constexpr uint32_t KB = 1024;

// A PRG window of 8 KB: ROM bank, or a RAM / open-bus entry.
void map_8k_entry(int slot, uint32_t entry) {
    cyc_cart.prg_off[slot * 2] = entry;
    cyc_cart.prg_off[slot * 2 + 1] = (entry & CYC_PRG_OPEN_BUS) ? entry : entry + 0x1000;
}

void map_rom(int slot, uint8_t bank) {
    cyc_cart_set_prg_8k(slot, bank & 0x7Fu);
}

// Bit 7 chooses ROM; otherwise the value names a RAM bank.
void map_rom_or_ram(int slot, uint8_t bank) {
    if (bank & 0x80)
        map_rom(slot, bank);
    else
        map_8k_entry(slot, cyc_board_mmc5_ram_offset(bank));
}

// The entry of the RAM bank at $6000-$7FFF.
uint32_t low_ram_entry() {
    return cyc_board_mmc5_ram_offset(m5().prg_regs[0]);
}

void reset_mmc5() {
    cyc_board_mmc5 &m = m5();
    m.prg_mode = 3;
    m.prg_regs[1] = 0x80;
    m.prg_regs[2] = 0x81;
    m.prg_regs[3] = 0x82;
    m.prg_regs[4] = 0xFF;
    m.ram_protect[0] = 1;
    m.ram_protect[1] = 2;
    m.exram_mode = 3;
    m.cl3[0] = 0xC0;
    m.pcm_level = 255;
    m.last_nt = 0xFFFF;
    cyc_cart_set_linear_banks();
    cyc_board_mmc5_prg_banks();
}

}  // namespace

uint32_t cyc_board_mmc5_ram_offset(uint8_t v) {
    const cyc_cart_record &c = cyc_cart;
    const uint32_t n = c.header.prg_ram_size, nv = c.header.prg_nvram_size, w = c.wram_size;
    if (w == 0) return CYC_PRG_OPEN_BUS;
    const uint32_t chip_bank = (v & 3u) * 8 * KB;
    const bool second_chip = (v & 4) != 0;
    // Two chips: the battery-backed one (behind the volatile one in `wram`)
    // answers while bit 2 is clear.
    if (n && nv) return CYC_PRG_RAM | (second_chip ? chip_bank % n : n + chip_bank % nv);
    switch (w) {
        case 8 * KB:
            return second_chip ? CYC_PRG_OPEN_BUS : CYC_PRG_RAM;
        case 16 * KB:
            return CYC_PRG_RAM | (second_chip ? 8 * KB : 0);
        case 32 * KB:
            return second_chip ? CYC_PRG_OPEN_BUS : CYC_PRG_RAM | chip_bank;
        default:
            return CYC_PRG_RAM | (((v & 0xFu) * 8 * KB) % w);
    }
}

void cyc_board_mmc5_prg_banks() {
    const cyc_board_mmc5 &m = m5();
    const uint8_t *r = m.prg_regs;
    switch (m.prg_mode) {
        case 0:
            for (int i = 0; i < 4; i++) map_rom(i, (uint8_t)((r[4] & 0x7C) + i));
            break;
        case 1:
            map_rom_or_ram(0, r[2] & 0xFE);
            map_rom_or_ram(1, r[2] | 1);
            map_rom(2, r[4] & 0x7E);
            map_rom(3, r[4] | 1);
            break;
        case 2:
            map_rom_or_ram(0, r[2] & 0xFE);
            map_rom_or_ram(1, r[2] | 1);
            map_rom_or_ram(2, r[3]);
            map_rom(3, r[4]);
            break;
        default:
            map_rom_or_ram(0, r[1]);
            map_rom_or_ram(1, r[2]);
            map_rom_or_ram(2, r[3]);
            map_rom(3, r[4]);
            break;
    }
}

// ---- [sound] ------------------------------------------------------------------

namespace {

// The APU's length counter loads.
constexpr uint8_t length_table[32] = {
    10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
    12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30,
};
constexpr uint8_t duty_patterns[4] = {0x02, 0x06, 0x1E, 0xF9};

// The chip's own frame clock: every 7,457 CPU cycles, with the quarter and
// half frames together.
constexpr uint16_t FRAME_PERIOD = 7457;

void pulse_write(cyc_board_mmc5_pulse &p, int reg, uint8_t v, bool enabled) {
    if (reg == 1) return;  // no sweep unit
    p.regs[reg] = v;
    if (reg != 3) return;
    if (enabled) p.length = length_table[v >> 3];
    p.step = 0;
    p.start = 1;
}

void pulse_frame(cyc_board_mmc5_pulse &p) {
    const bool loop = p.regs[0] & 0x20;
    if (p.length && !loop) p.length--;
    if (p.start) {
        p.start = 0;
        p.divider = p.regs[0] & 15;
        p.decay = 15;
    } else if (p.divider) {
        p.divider--;
    } else {
        p.divider = p.regs[0] & 15;
        if (p.decay)
            p.decay--;
        else if (loop)
            p.decay = 15;
    }
}

inline void pulse_timer(cyc_board_mmc5_pulse &p) {
    if (p.timer) {
        p.timer--;
        return;
    }
    p.timer = (uint16_t)((((p.regs[3] & 7u) << 8 | p.regs[2]) << 1) + 1);
    p.step = (p.step + 1) & 7;
}

int pulse_output(const cyc_board_mmc5_pulse &p) {
    if (!p.length || !((duty_patterns[p.regs[0] >> 6] >> p.step) & 1)) return 0;
    return (p.regs[0] & 0x10) ? (p.regs[0] & 15) : p.decay;
}

void sound_cycle() {
    cyc_board_mmc5 &m = m5();
    bool frame = false;
    if (m.frame_count == FRAME_PERIOD - 1) {
        m.frame_count = 0;
        frame = true;
    } else {
        m.frame_count++;
    }
    for (cyc_board_mmc5_pulse &p : m.pulse) {
        pulse_timer(p);
        if (frame) pulse_frame(p);
    }
}

void sound_write(uint16_t address, uint8_t v) {
    cyc_board_mmc5 &m = m5();
    if (address <= 0x5007) {
        const int ch = (address >> 2) & 1;
        pulse_write(m.pulse[ch], address & 3, v, (m.status >> ch) & 1);
    } else if (address == 0x5010) {
        m.pcm_ctrl = v;
    } else if (address == 0x5011) {
        if (m.pcm_ctrl & 1) return;  // read mode: the level follows PRG reads
        if (v)
            m.pcm_level = v;
        else
            m.pcm_irq = 1;
    } else if (address == 0x5015) {
        m.status = v & 3;
        for (int ch = 0; ch < 2; ch++)
            if (!((m.status >> ch) & 1)) m.pulse[ch].length = 0;
    }
}

}  // namespace

double cyc_board_mmc5_audio_level() {
    const cyc_board_mmc5 &m = m5();
    const int pulses = pulse_output(m.pulse[0]) + pulse_output(m.pulse[1]);
    return -(m.pcm_level * 0.004420049150665695 + pulses * 0.00992);
}

// ---- [tracking] ---------------------------------------------------------------

namespace {

constexpr uint16_t NO_NAMETABLE = 0xFFFF;

inline uint8_t next_row(uint8_t y) {
    return y == 239 ? 0 : (uint8_t)(y + 1);
}
inline bool rendering() {
    return (m5().ppu_mask & 0x18) != 0;
}
inline bool is_attribute(uint16_t address) {
    return (address & 0x3FF) >= 0x3C0;
}

void trace_fetch(uint16_t address) {
    static int enabled = -1;  // looked up on the first fetch
    if (enabled < 0) enabled = plat_env("CYC_MMC5_TRACE") != nullptr;
    if (!enabled) return;
    const cyc_board_mmc5 &m = m5();
    fprintf(stderr, "M5 %04x fetch=%u line=%u frame=%u repeats=%u split=%u y=%u nt=%u\n", address,
            m.fetch, m.line, m.in_frame, m.repeats, m.in_split, m.split_y, m.split_nt);
}

// The PPU has stopped reading: rendering is off or the picture is done.
void leave_frame_idle() {
    cyc_board_mmc5 &m = m5();
    m.split_y = m.split_scroll;
    m.in_split = m.bg_fetch = m.repeats = m.in_frame = 0;
    m.last_nt = NO_NAMETABLE;
}

// The CPU fetched the NMI vector: vertical blank has begun.
void leave_frame_at_nmi() {
    cyc_board_mmc5 &m = m5();
    m.in_frame = m.irq_pending = m.line = m.repeats = 0;
    m.last_nt = NO_NAMETABLE;
    m.split_y = m.split_scroll;
}

// A nametable fetch of the background: where it lies against the split, and
// the ExRAM bytes the split and the extended attributes use.
void background_tile(uint16_t address) {
    cyc_board_mmc5 &m = m5();
    const bool prefetch = m.fetch >= 128;
    const uint32_t t = prefetch ? (uint32_t)(m.fetch - 160) / 4 : ((m.fetch / 4u) + 2) & 31;
    m.ext_attr = cyc_cart.exram[address & 0x3FF];
    const uint32_t threshold = m.split_ctrl & 31;
    const bool right = m.split_ctrl & 0x40;
    m.in_split = (m.split_ctrl & 0x80) && m.exram_mode <= 1 &&
                 (right ? t >= threshold : t < threshold);
    // The first two tiles of a line are fetched at the end of the line
    // before it, and its third by the third identical name fetch, before the
    // line counts: all three take the next row.
    const bool next_line = prefetch || (m.repeats == 3 && m.in_frame);
    const uint8_t y = next_line ? next_row(m.split_y) : m.split_y;
    m.split_nt = (uint16_t)(((y / 8u) * 32 + t) & 0x3FF);
    m.split_tile = cyc_cart.exram[m.split_nt];
}

}  // namespace

void cyc_board_mmc5_fetch(uint16_t address) {
    cyc_board_mmc5 &m = m5();
    if (m.fetch_seen) return;
    m.fetch_seen = 1;
    trace_fetch(address);
    if (m.repeats == 3) {
        if (m.in_frame) {
            if (++m.line == 240) {
                m.last_nt = NO_NAMETABLE;
                m.irq_pending = m.in_frame = m.line = 0;
                m.split_y = next_row(m.split_scroll);
            } else {
                if (m.irq_scanline && m.line == m.irq_scanline) m.irq_pending = 1;
                m.split_y = next_row(m.split_y);
            }
        } else {
            m.split_y = m.split_scroll;
            m.in_frame = 1;
            m.line = 0;
            m.irq_pending = 0;
        }
        m.fetch = 1;
        m.repeats = 0;
    } else if (m.in_frame) {
        m.fetch++;
    }
    const bool nametable = address >= 0x2000 && address < 0x3000;
    if (nametable)
        m.repeats = address == m.last_nt ? (uint8_t)(m.repeats + 1) : 1;
    else
        m.repeats = 0;
    m.last_nt = address;
    if (m.repeats == 3) m.fetch = 0;
    m.bg_fetch = rendering() && (m.in_frame || m.repeats == 3) && !(m.fetch >= 128 && m.fetch < 160);
    if (nametable && m.bg_fetch && !is_attribute(address)) background_tile(address);
}

void cyc_board_mmc5_cycle() {
    cyc_board_mmc5 &m = m5();
    if (m.idle_cycles < 3 && ++m.idle_cycles == 3) leave_frame_idle();
    if (m.timer_run && cyc_board_cpu_cycles() != m.timer_cycle && --m.timer == 0) {
        m.timer_run = 0;
        m.timer_irq = 1;
    }
    sound_cycle();
}

namespace {

// The end of each PPU read re-arms the tracking; a read under way keeps the
// chip in the frame.
void read_done(bool under_way) {
    if (under_way)
        m5().idle_cycles = 0;
    else
        m5().fetch_seen = 0;
}

}  // namespace

// ---- [cpu side] ---------------------------------------------------------------

namespace {

bool ram_writable() {
    return m5().ram_protect[0] == 2 && m5().ram_protect[1] == 1;
}

// A write through a PRG table entry; `within` is the offset from the
// entry's start.
void ram_store(uint32_t entry, uint32_t within, uint8_t v) {
    if (!(entry & CYC_PRG_RAM) || (entry & CYC_PRG_OPEN_BUS) || !ram_writable()) return;
    const uint32_t offset = ((entry & ~CYC_PRG_RAM) + within) & 0x1FFFF;
    cyc_board_services.wram_write(offset, v);
    cyc_cart.wram[offset] = v;
}

}  // namespace

bool cyc_board_mmc5_read(uint16_t address, uint8_t *value) {
    cyc_board_mmc5 &m = m5();
    if (address >= 0x6000) {
        const uint32_t e = low_ram_entry();
        if (e & CYC_PRG_OPEN_BUS) return false;
        *value = cyc_cart.wram[((e & ~CYC_PRG_RAM) + (address & 0x1FFFu)) & 0x1FFFF];
        return true;
    }
    if (address >= 0x5C00) {
        if (m.exram_mode < 2) return false;
        *value = cyc_cart.exram[address & 0x3FF];
        return true;
    }
    switch (address) {
        case 0x5010:
            *value = (m.pcm_irq && (m.pcm_ctrl & 0x80)) ? 0x81 : 0x01;
            m.pcm_irq = 0;
            return true;
        case 0x5015:
            *value = (uint8_t)((m.pulse[0].length ? 1 : 0) | (m.pulse[1].length ? 2 : 0));
            return true;
        case 0x5204:
            *value = (uint8_t)((m.irq_pending << 7) | (m.in_frame << 6));
            m.irq_pending = 0;
            return true;
        case 0x5205:
        case 0x5206: {
            const uint16_t product = (uint16_t)(m.mul[0] * m.mul[1]);
            *value = (uint8_t)(address == 0x5205 ? product : product >> 8);
            return true;
        }
        case 0x5208:
            *value = (uint8_t)((~m.cl3[0] & m.cl3[1] & 0xC0) | (*value & 0x3F));
            return true;
        case 0x5209:
            *value = m.timer_irq ? 0x80 : 0;
            m.timer_irq = 0;
            return true;
        default:
            return false;
    }
}

void cyc_board_mmc5_write(uint16_t address, uint8_t v) {
    cyc_board_mmc5 &m = m5();
    if (address >= 0x8000) {
        ram_store(cyc_cart.prg_off[(address >> 12) & 7], address & 0xFFFu, v);
        return;
    }
    if (address >= 0x6000) {
        ram_store(low_ram_entry(), address & 0x1FFFu, v);
        return;
    }
    if (address >= 0x5C00) {
        if (m.exram_mode > 2) return;
        // While the PPU is not rendering, the nametable modes cannot store.
        cyc_cart.exram[address & 0x3FF] = (m.exram_mode < 2 && !m.in_frame) ? 0 : v;
        return;
    }
    if (address >= 0x5120 && address <= 0x512B) {
        const uint32_t bank = (uint32_t)m.chr_upper * 256 + v;
        m.chr_regs[address - 0x5120] = (uint16_t)(((bank << (3 - m.chr_mode)) | (v & 1)) & 0x3FF);
        m.last_chr_b = address >= 0x5128;
        return;
    }
    if (address >= 0x5113 && address <= 0x5117) {
        m.prg_regs[address - 0x5113] = v;
        cyc_board_mmc5_prg_banks();
        return;
    }
    if (address >= 0x5000 && address <= 0x5015) {
        sound_write(address, v);
        return;
    }
    switch (address) {
        case 0x2000:
            m.ppu_ctrl = v;
            break;
        case 0x2001:
            if (!(m.ppu_mask & 0x18) && (v & 0x18)) {
                m.repeats = 0;
                m.last_nt = NO_NAMETABLE;
                m.split_y = m.split_scroll;
                m.irq_pending = m.in_frame = m.line = 0;
            }
            if (!(v & 0x18)) m.bg_fetch = m.in_split = 0;
            m.ppu_mask = v;
            break;
        case 0x5100:
            m.prg_mode = v & 3;
            cyc_board_mmc5_prg_banks();
            break;
        case 0x5101: m.chr_mode = v & 3; break;
        case 0x5102: m.ram_protect[0] = v & 3; break;
        case 0x5103: m.ram_protect[1] = v & 3; break;
        case 0x5104: m.exram_mode = v & 3; break;
        case 0x5105: m.nt_mapping = v; break;
        case 0x5106: m.fill_tile = v; break;
        case 0x5107: m.fill_attr = v & 3; break;
        case 0x5130: m.chr_upper = v & 3; break;
        case 0x5200: m.split_ctrl = v; break;
        case 0x5201:
            m.split_scroll = v;
            if (!m.in_frame) m.split_y = v;
            break;
        case 0x5202: m.split_bank = v; break;
        case 0x5203: m.irq_scanline = v; break;
        case 0x5204: m.irq_enable = v >> 7; break;
        case 0x5205: m.mul[0] = v; break;
        case 0x5206: m.mul[1] = v; break;
        case 0x5207: m.cl3[0] = v; break;
        case 0x5208: m.cl3[1] = v; break;
        case 0x5209:
            m.timer = (uint16_t)((m.timer & 0xFF00) | v);
            m.timer_run = m.timer != 0;
            m.timer_cycle = cyc_board_cpu_cycles() + 1;
            break;
        case 0x520A:
            m.timer = (uint16_t)((m.timer & 0x00FF) | v << 8);
            m.timer_cycle = cyc_board_cpu_cycles() + 1;
            break;
        default:
            break;
    }
}

namespace {

// The NMI vector fetch ends the frame; in PCM read mode the bytes the CPU
// reads from $8000-$BFFF become the PCM level.
void read_snoop(uint16_t address, uint8_t value) {
    if (address < 0xC000) {
        cyc_board_mmc5 &m = m5();
        if (!(m.pcm_ctrl & 1)) return;
        if (value)
            m.pcm_level = value;
        m.pcm_irq = value == 0;
    } else if (address == 0xFFFA || address == 0xFFFB) {
        leave_frame_at_nmi();
    }
}

bool irq_line() {
    const cyc_board_mmc5 &m = m5();
    return (m.irq_enable && m.irq_pending) || m.timer_irq || (m.pcm_irq && (m.pcm_ctrl & 0x80));
}

// ---- [ppu side] ---------------------------------------------------------------

uint8_t chr_read(uint16_t address) {
    cyc_board_mmc5_fetch(address);
    const uint8_t *chr = cyc_cart_medium.chr;
    return chr ? chr[cyc_board_mmc5_chr_address(address)] : 0;
}

}  // namespace

uint32_t cyc_board_mmc5_chr_address(uint16_t address) {
    const cyc_board_mmc5 &m = m5();
    const cyc_cart_record &c = cyc_cart;
    const uint32_t s = 1u << (3 - m.chr_mode);  // pages per bank
    const uint32_t slot = (address >> 10) & 7;
    uint32_t page;
    if (m.bg_fetch && m.in_split) {
        page = m.split_bank * 4u + (slot & 3);
    } else if (m.bg_fetch && m.exram_mode == 1) {
        page = ((m.ext_attr & 0x3Fu) | (uint32_t)m.chr_upper << 6) * 4 + (slot & 3);
    } else {
        // Set B ($5128-$512B) exists for 8x16 sprites, whose tiles may come
        // from either pattern table: the sprites then need all eight of set
        // A, and the background gets four registers of its own. So with 8x16
        // sprites the chip gives the background's fetches B and the sprites'
        // A while the PPU renders, and outside rendering, where it cannot
        // tell whose read a $2007 access is, the set written last. With 8x8
        // sprites the background and the sprites each pick a pattern table
        // through $2000, set A already banks both, and the chip ignores B:
        // every fetch and $2007 use A, whichever set was written last.
        const bool frame = m.in_frame && rendering();
        const bool set_b = (m.ppu_ctrl & 0x20) && (frame ? m.bg_fetch : m.last_chr_b);
        const uint32_t r = set_b ? 8 + (((s - 1) | slot) & 3) : ((s - 1) | slot);
        page = (m.chr_regs[r] & ~(s - 1)) | (slot & (s - 1));
    }
    uint32_t i = (page & (c.chr_pages - 1)) * 1024 + (address & 0x3FFu);
    if (c.chr_is_ram && c.chr_size != 0) i %= c.chr_size;
    return i;
}

namespace {

// The source of a nametable quarter: 0 and 1 the CIRAM pages, 2 ExRAM,
// 3 the fill tile.
inline uint32_t quarter_source(uint16_t address) {
    return (m5().nt_mapping >> (((address >> 10) & 3) * 2)) & 3;
}

uint16_t nametable_select(uint16_t address) {
    return (quarter_source(address) & 1) ? 0x400 : 0;
}

bool nametable_read(uint16_t address, bool strobe, uint8_t *value) {
    if (strobe) cyc_board_mmc5_fetch(address);
    const cyc_board_mmc5 &m = m5();
    const bool attribute = is_attribute(address);
    if (m.bg_fetch && m.in_split) {
        if (attribute) {
            const uint32_t nt = m.split_nt;
            const uint8_t a = cyc_cart.exram[0x3C0 + (nt >> 7) * 8 + ((nt & 31) >> 2)];
            *value = (uint8_t)(((a >> (((nt >> 4) & 4) | (nt & 2))) & 3) * 0x55);
        } else {
            *value = m.split_tile;
        }
        return true;
    }
    if (m.bg_fetch && m.exram_mode == 1 && attribute) {
        *value = (uint8_t)((m.ext_attr >> 6) * 0x55);
        return true;
    }
    switch (quarter_source(address)) {
        case 2:
            *value = m.exram_mode >= 2 ? 0 : cyc_cart.exram[address & 0x3FF];
            return true;
        case 3:
            *value = attribute ? (uint8_t)(m.fill_attr * 0x55) : m.fill_tile;
            return true;
        default:
            return false;  // CIRAM, through nametable_select
    }
}

bool nametable_write(uint16_t address, uint8_t value) {
    switch (quarter_source(address)) {
        case 2:
            if (m5().exram_mode < 2) cyc_cart.exram[address & 0x3FF] = value;
            return true;
        case 3:
            return true;
        default:
            return false;
    }
}

// ---- [table] ------------------------------------------------------------------

constexpr uint8_t STATE = CYC_FIELD_DUMP | CYC_FIELD_HASH | CYC_FIELD_LIVE;

// A row for a field of the MMC5 block, named "mmc5.<field>".
#define MMC5_ROW(field, elem_size, n, format)                                                 \
    cyc_cart_field {                                                                          \
        "mmc5." #field,                                                                       \
            (uint32_t)(offsetof(cyc_cart_record, mmc5) + offsetof(cyc_board_mmc5, field)),    \
            elem_size, n, format, STATE                                                       \
    }
#define MMC5_PULSE_ROW(ch, field, elem_size, n, format)                                        \
    cyc_cart_field {                                                                           \
        "mmc5.pulse" #ch "." #field,                                                           \
            (uint32_t)(offsetof(cyc_cart_record, mmc5) + offsetof(cyc_board_mmc5, pulse) +     \
                       (ch - 1) * sizeof(cyc_board_mmc5_pulse) +                               \
                       offsetof(cyc_board_mmc5_pulse, field)),                                 \
            elem_size, n, format, STATE                                                        \
    }
#define MMC5_PULSE_ROWS(ch)                                          \
    MMC5_PULSE_ROW(ch, regs, 1, 4, CYC_FMT_HEX2),                    \
        MMC5_PULSE_ROW(ch, length, 1, 1, CYC_FMT_DEC),               \
        MMC5_PULSE_ROW(ch, step, 1, 1, CYC_FMT_DEC),                 \
        MMC5_PULSE_ROW(ch, decay, 1, 1, CYC_FMT_DEC),                \
        MMC5_PULSE_ROW(ch, divider, 1, 1, CYC_FMT_DEC),              \
        MMC5_PULSE_ROW(ch, start, 1, 1, CYC_FMT_DEC),                \
        MMC5_PULSE_ROW(ch, timer, 2, 1, CYC_FMT_DEC)

const cyc_cart_field mmc5_fields[] = {
    MMC5_ROW(prg_regs, 1, 5, CYC_FMT_HEX2),
    MMC5_ROW(chr_regs, 2, 12, CYC_FMT_HEX3),
    MMC5_ROW(prg_mode, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(chr_mode, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(ram_protect, 1, 2, CYC_FMT_DEC),
    MMC5_ROW(exram_mode, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(nt_mapping, 1, 1, CYC_FMT_HEX2),
    MMC5_ROW(fill_tile, 1, 1, CYC_FMT_HEX2),
    MMC5_ROW(fill_attr, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(chr_upper, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(last_chr_b, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(ppu_ctrl, 1, 1, CYC_FMT_HEX2),
    MMC5_ROW(ppu_mask, 1, 1, CYC_FMT_HEX2),
    MMC5_ROW(split_ctrl, 1, 1, CYC_FMT_HEX2),
    MMC5_ROW(split_scroll, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(split_bank, 1, 1, CYC_FMT_HEX2),
    MMC5_ROW(split_y, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(split_tile, 1, 1, CYC_FMT_HEX2),
    MMC5_ROW(in_split, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(mul, 1, 2, CYC_FMT_HEX2),
    MMC5_ROW(irq_scanline, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(irq_enable, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(irq_pending, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(in_frame, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(line, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(fetch_seen, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(idle_cycles, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(repeats, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(fetch, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(ext_attr, 1, 1, CYC_FMT_HEX2),
    MMC5_ROW(bg_fetch, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(last_nt, 2, 1, CYC_FMT_HEX4),
    MMC5_ROW(split_nt, 2, 1, CYC_FMT_HEX3),
    MMC5_ROW(cl3, 1, 2, CYC_FMT_HEX2),
    MMC5_ROW(timer_run, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(timer_irq, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(timer, 2, 1, CYC_FMT_HEX4),
    MMC5_ROW(timer_cycle, 8, 1, CYC_FMT_DEC),
    MMC5_PULSE_ROWS(1),
    MMC5_PULSE_ROWS(2),
    MMC5_ROW(frame_count, 2, 1, CYC_FMT_DEC),
    MMC5_ROW(status, 1, 1, CYC_FMT_HEX2),
    MMC5_ROW(pcm_ctrl, 1, 1, CYC_FMT_HEX2),
    MMC5_ROW(pcm_irq, 1, 1, CYC_FMT_DEC),
    MMC5_ROW(pcm_level, 1, 1, CYC_FMT_DEC),
};

// Fields the board uses as an index, a shift or a bit position.
bool state_check(const cyc_cart_record *s, char *why, size_t why_size) {
    const cyc_board_mmc5 &m = s->mmc5;
    const char *bad = nullptr;
    if (m.prg_mode > 3)
        bad = "prg_mode";
    else if (m.chr_mode > 3)
        bad = "chr_mode";
    else if (m.exram_mode > 3)
        bad = "exram_mode";
    else if (m.pulse[0].step > 7 || m.pulse[1].step > 7)
        bad = "a pulse's duty step";
    else if (m.split_nt > 0x3FF)
        bad = "split_nt";
    if (!bad) return true;
    if (why && why_size) snprintf(why, why_size, "MMC5 %s out of range", bad);
    return false;
}

}  // namespace

extern const cyc_board_ops cyc_board_mmc5_table = {
    .name = "MMC5",
    .base = &cyc_board_mmc5_start,
    .reset = reset_mmc5,
    .cpu_read = cyc_board_mmc5_read,
    .cpu_write = cyc_board_mmc5_write,
    .read_snoop = read_snoop,
    .tick = cyc_board_mmc5_cycle,
    .irq_line = irq_line,
    .chr_read = chr_read,
    .ppu_read_done = read_done,
    .nametable_select = nametable_select,
    .nametable_read = nametable_read,
    .nametable_write = nametable_write,
    .audio_level = cyc_board_mmc5_audio_level,
    CYC_BOARD_FIELDS(mmc5_fields),
    .state_check = state_check,
    .read_strobe = 1,
    .low_writes = 1,
    .board_ram = 1024,
};
