// The disk drive and the RAM Adapter's registers: the sides in memory, the
// drive stepped once per CPU cycle (motor, rewind, one byte every 150
// cycles, reads, writes and their CRCs, timer and disk IRQs), the host's
// disk operations, and the drive's save-state chunk, dump and hashes.
//
// [sides]    loading an image, side access, replacing a side
// [drive]    the CRC register, storing bytes, the tick
// [regs]     $4020-$4092 and the RAM at $6000-$DFFF
// [host]     eject and insert
// [state]    snapshots, the save-state chunk, dump and hashes
// [board]    the RAM Adapter's board table
#include "cartridge/fds.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/event_kinds.h"
#include "cartridge/ines.h"
#include "platform/digest.h"

namespace {

using side_data = cyc_fds_side_bytes;

// One row per drive profile: "mesen", "mesen2", "hardware".
struct drive_profile {
    // The tick that finds the delay at zero moves the byte, so 149 makes a period of 150 ticks:
    // 149 that count down and one that transfers.
    int32_t byte_delay;
    // Loaded when the head goes back to the start. With 50000 the first byte moves on the 50001st
    // tick after the one that rewound.
    int32_t rewind_delay;
    uint8_t end_irq;       // a disk IRQ at the end of the side
    // The later rows drop bit 3 from the mask (0x2C to 0x24) because mirror_bit then drives that
    // bit; leaving it in would mix bus noise into the mirroring report.
    uint8_t bus_mask;      // $4030 bits taken from the data bus
    uint8_t mirror_bit;    // $4030 bit 3 reports horizontal mirroring
    uint8_t end_bit;       // $4030 bit 6 reports the end of the side
    uint8_t table_crc;     // CRC register: per-byte table style, else drive shift
    uint8_t ext_bit7;      // $4033 bit 7 reflects the drive
    uint8_t pad[2];
};
static_assert(sizeof(drive_profile) == 16);
// The row number is the profile option itself, so the order must stay as it is. Save states and
// hashes carry that number too.
constexpr drive_profile profiles[3] = {
    {149, 50000, 0, 0x2C, 0, 0, 0, 0, {}},
    {149, 50000, 1, 0x24, 1, 0, 1, 0, {}},
    {149, 50000, 1, 0x24, 1, 1, 1, 1, {}},
};

// The side contents live in the cartridge object, apart from the drive block, so copying the drive
// block alone does not save or restore them.
std::vector<side_data> &sides = cyc_cartridge.fds_sides;
cyc_fds_drive_block &drive = cyc_fds_drive;

// The 64-bit FNV prime. The content hashes below XOR a value in and then multiply by it, so the
// order of the changes matters.
constexpr uint64_t fnv_prime = 0x100000001B3ull;

inline cyc_fds_regs &regs() {
    return cyc_fds_regs_block().drive;
}

// A profile outside 0 to 2 falls back to row 0, so the table is never indexed out of bounds even
// when a restored drive block holds an odd number.
const drive_profile &profile() {
    int32_t p = drive.options.profile;
    return profiles[p >= 0 && p <= 2 ? p : 0];
}

// The sink is called without a null test. It starts out as no_event, and whoever replaces it must
// put a callable function there.
void event(uint32_t kind, int a, uint32_t b, uint32_t third = 0) {
    cyc_fds_event_sink(kind, a, b, third);
}

void no_event(uint32_t, int, uint32_t, uint32_t) {}

// The sign is tested before the cast, as -1 would turn into 4294967295. Code that indexes the
// sides with the inserted number relies on this check having passed.
bool inserted_ok() {
    return drive.inserted >= 0 && (uint32_t)drive.inserted < sides.size();
}

}  // namespace

void (*cyc_fds_event_sink)(uint32_t kind, int a, uint32_t b, uint32_t third) = no_event;

// The registers and the sound state are a view of the raw disk bytes in the cartridge record, so
// whatever copies or hashes those bytes takes them along. The struct's layout is therefore part of
// the state format.
cyc_fds_block &cyc_fds_regs_block() {
    return *reinterpret_cast<cyc_fds_block *>(cyc_cart.disk);
}

// ---- [sides] ------------------------------------------------------------------

bool cyc_fds_is_loaded() {
    return cyc_cart.mapper == 20;
}

// These values must keep passing ram_adapter_header_ok: 8 KB of PRG for the BIOS, 32 KB of disk
// RAM, 8 KB of CHR RAM, and zero in the other fields that check looks at.
cyc_cart_header cyc_fds_disk_header() {
    cyc_cart_header h = {};
    h.prg_size = 8192;
    h.prg_ram_size = 32768;
    h.chr_ram_size = 8192;
    h.mapper = 20;
    h.vertical = 1;
    return h;
}

// Everything is parsed and built in locals first. A bad image or a failed allocation returns false
// with the previous disk and drive state untouched.
bool cyc_fds_load_image(const uint8_t *image, size_t size, const cyc_fds_load_options *options) {
    cyc_fds_load_options o;
    if (options)
        o = *options;
    else
        cyc_fds_load_options_init(&o);
    cyc_fds_image_layout layout;
    if (!cyc_fds_parse_image(image, size, o.force_quickdisk != 0, &layout)) return false;
    const int profile_number = o.profile >= 0 && o.profile <= 2 ? o.profile : 0;
    std::vector<side_data> built;
    try {
        built.resize(layout.side_count);
        for (uint32_t s = 0; s < layout.side_count; s++) {
            // The builder runs twice: with no buffer it only gives the side's length, then it
            // fills a buffer of exactly that size. Both calls must get the same arguments.
            size_t n = cyc_fds_build_side(&layout, s, profile_number, o.crc_mode == 1, nullptr, 0);
            built[s].current.resize(n);
            cyc_fds_build_side(&layout, s, profile_number, o.crc_mode == 1, built[s].current.data(), n);
            // The second copy stays as loaded while writes change the first. Save states use it to
            // recognise the disk.
            built[s].loaded = built[s].current;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Nothing can fail from here on. The old sides move into the local vector and are freed on
    // return.
    sides.swap(built);
    drive = {};
    drive.options = o;
    drive.side_count = layout.side_count;
    drive.quickdisk = layout.format == CYC_FDS_FORMAT_QUICKDISK;
    // A boot side the disk lacks leaves the drive empty: 2 on a two-sided disk gives -1, as sides
    // count from 0.
    drive.inserted = o.boot_side >= 0 && (uint32_t)o.boot_side < layout.side_count ? o.boot_side : -1;
    return true;
}

void cyc_fds_unload() {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<side_data>().swap(sides);
    drive = {};
    // Must follow the clearing assignment, as zero would name the first side.
    drive.inserted = -1;
}

uint32_t cyc_fds_side_count() {
    return (uint32_t)sides.size();
}
int32_t cyc_fds_current_side() {
    return inserted_ok() ? drive.inserted : -1;
}
// The pointer goes straight into the side's vector. It holds only until the side is replaced,
// unloaded or restored from a state; drive writes change the bytes in place. An unknown side gives
// null and leaves the length alone.
const uint8_t *cyc_fds_side_data(uint32_t side, size_t *length) {
    if (side >= sides.size()) return nullptr;
    if (length) *length = sides[side].current.size();
    return sides[side].current.data();
}
const uint8_t *cyc_fds_side_original(uint32_t side, size_t *length) {
    if (side >= sides.size()) return nullptr;
    if (length) *length = sides[side].loaded.size();
    return sides[side].loaded.data();
}
uint64_t cyc_fds_revision() {
    return drive.revision;
}
uint32_t cyc_fds_bytes_written() {
    return drive.bytes_written;
}
const cyc_fds_load_options *cyc_fds_options() {
    return &drive.options;
}
// The board is tested first because on other mappers the register block does not hold a disk
// drive's registers.
bool cyc_fds_motor_on() {
    return cyc_fds_is_loaded() && inserted_ok() && regs().motor;
}
bool cyc_fds_writing() {
    return cyc_fds_motor_on() && drive.run_open;
}

// Refuses an empty replacement and refuses the inserted side while the motor runs, so the bytes do
// not change under a moving head. The loaded copy is left as it was, so saved states still match
// the disk.
bool cyc_fds_replace_side(uint32_t side, const uint8_t *data, size_t length) {
    if (side >= sides.size() || !data || length == 0) return false;
    if ((int32_t)side == drive.inserted && cyc_fds_motor_on()) return false;
    std::vector<uint8_t> &cur = sides[side].current;
    bool resized = cur.size() != length;
    // Must be worked out before the assignment overwrites the old bytes. The length test comes
    // first, so memcmp only runs on equal lengths.
    bool changed = resized || memcmp(cur.data(), data, length) != 0;
    try {
        cur.assign(data, data + length);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Identical data adds 0, other bytes of the same length add 1, and a new length adds 2.
    drive.revision += (resized ? 1 : 0) + (changed ? 1 : 0);
    uint32_t crc = crc32_buffer(data, length);
    drive.content_hash = (drive.content_hash ^ ((uint64_t)side << 40 | crc)) * fnv_prime;
    // Keeps a parked head inside the shorter side. With the head at 70000 and a new length of
    // 65500 it moves to 65499; the length is known not to be zero here.
    if ((int32_t)side == drive.inserted && regs().position >= length) regs().position = (uint32_t)(length - 1);
    return true;
}

// ---- [drive] ------------------------------------------------------------------

void cyc_fds_crc_update(uint8_t byte) {
    cyc_fds_regs &r = regs();
    if (profile().table_crc) {
        r.crc = cyc_fds_crc16(r.crc, &byte, 1);
        return;
    }
    cyc_fds_crc_shift_byte(byte);
}

// Bits enter at the top, lowest bit first, with the reflected CCITT polynomial. A byte is fully
// worked in only after 16 more bits: from 0, byte 0x01 gives 0x0100, and two zero bytes then give
// 0x1189, the value the table style reaches at once.
void cyc_fds_crc_shift_byte(uint8_t byte) {
    cyc_fds_regs &r = regs();
    uint16_t crc = r.crc;
    for (int bit = 0; bit < 8; bit++) {
        bool out = crc & 1;
        crc >>= 1;
        if (out) crc ^= 0x8408;
        if (byte & (1 << bit)) crc ^= 0x8000;
    }
    r.crc = crc;
}

// Reports the open run, if there is one, and clears the run and block tracking. Calling it with no
// run open sends nothing. A block still in progress is dropped without a block event.
void cyc_fds_close_write_run() {
    if (drive.run_open) {
        uint32_t changed = drive.run_changed > 65535 ? 65535 : drive.run_changed;
        // The side goes in the top 8 bits and the start in the low 24: side 1 from 0x1234 is sent
        // as 0x01001234.
        event(CYC_EV_FDS_WRUN, (int)changed, (uint32_t)drive.run_side << 24 | drive.run_start,
                        drive.run_bytes);
    }
    drive.run_open = 0;
    drive.run_side = 0;
    drive.run_start = drive.run_bytes = drive.run_changed = 0;
    drive.block_state = drive.block_start = drive.block_count = 0;
    drive.block_code = 0;
}

// Stores one byte on the inserted side and keeps the counters, the write run and the block tracker
// in step. On a protected disk, an empty drive or a position past the end it does nothing, and
// flag 0x20 stays clear.
void cyc_fds_write_byte(uint32_t position, uint8_t byte, uint8_t *flags) {
    if (drive.options.write_protect || !inserted_ok()) return;
    std::vector<uint8_t> &side = sides[(size_t)drive.inserted].current;
    if (position >= side.size()) return;
    const cyc_fds_regs &r = regs();
    bool changed = side[position] != byte;
    // Rewriting the same value leaves the revision, the byte counter and the hash alone, but still
    // counts in the run's length below.
    if (changed) {
        side[position] = byte;
        drive.bytes_written++;
        drive.revision++;
        drive.content_hash = (drive.content_hash ^ ((uint64_t)drive.inserted << 32 | (uint64_t)position << 8 | byte)) *
                             fnv_prime;
    }
    if (flags) *flags |= 0x20;
    if (!drive.run_open) {
        drive.run_open = 1;
        drive.run_side = drive.inserted;
        drive.run_start = position;
    }
    drive.run_bytes++;
    if (changed) drive.run_changed++;

    // With transfers off the drive writes gap, so a half-seen block is forgotten and the tracker
    // waits for the next start mark.
    if (!r.transfer_enabled) {
        drive.block_state = 0;
        return;
    }
    // State 0 waits for the first nonzero byte, the mark that ends the gap. State 1 takes the byte
    // after it as the block code, and state 2 counts up to the CRC.
    switch (drive.block_state) {
        case 0:
            // The CRC control test keeps a checksum byte from being taken for the mark of a new
            // block.
            if (byte != 0 && !r.crc_control) {
                drive.block_state = 1;
                drive.block_start = position;
                drive.block_count = 1;
            }
            break;
        case 1:
            drive.block_code = byte;
            drive.block_count++;
            drive.block_state = 2;
            break;
        default:
            // The count includes the mark and both CRC bytes: a 56-byte block, code included,
            // closes at 1 + 56 + 2 = 59.
            drive.block_count++;
            // The second CRC byte closes the block: the first came when CRC
            // control rose (the count then stands one past it).
            if (r.crc_control && r.prev_crc_control) {
                event(CYC_EV_FDS_WBLOCK, (int)((uint32_t)drive.inserted << 8 | (uint8_t)drive.block_code),
                                drive.block_start, drive.block_count);
                drive.block_state = 0;
                drive.block_count = 0;
            }
            break;
    }
}

namespace {

// The event goes out only when the IRQ was not already pending, while the 0x08 flag marks each
// byte that asked for one. With $4025 bit 7 clear nothing happens.
void raise_disk_irq(uint8_t *flags) {
    cyc_fds_regs &r = regs();
    if (!r.disk_irq_enabled) return;
    if (!r.disk_irq) event(CYC_EV_FDS_IRQ, 0, 2);
    r.disk_irq = 1;
    if (flags) *flags |= 0x08;
}

// Moves one byte under the head, then advances it. The caller must have checked that a side is
// inserted, because the side is indexed without a test. The flags in the byte event mean: 0x01
// write, 0x02 gap ended, 0x04 transferred, 0x08 IRQ, 0x10 CRC control, 0x20 stored.
void transfer_byte() {
    cyc_fds_regs &r = regs();
    const drive_profile &p = profile();
    std::vector<uint8_t> &side = sides[(size_t)drive.inserted].current;
    uint8_t flags = 0;
    if (!r.scanning) {
        event(CYC_EV_FDS_READY, 0, r.position);
        r.scanning = 1;
        cyc_fds_hle_note_scan();
    }
    if (!r.transfer_reset) cyc_fds_hle_note_disk_io();
    uint8_t byte;
    if (r.read_mode) {
        // One read byte ends a write run, so a run covers consecutive writes only.
        cyc_fds_close_write_run();
        byte = r.position < side.size() ? side[r.position] : 0;
        // The byte on which CRC control is first seen high is still fed, and the register is
        // tested below on that same byte. The result is zero for good data only if control rises
        // between the two CRC bytes.
        if (!r.prev_crc_control) cyc_fds_crc_update(byte);
        // In the gap the register is held at zero, so the checksum starts with the mark byte.
        if (!r.transfer_enabled) {
            r.gap_ended = 0;
            r.crc = 0;
            if (p.table_crc) r.bad_crc = 0;
        } else if (byte != 0 && !r.gap_ended) {
            // The mark itself is offered in the data register but raises no IRQ; the IRQs begin
            // with the byte after it.
            r.gap_ended = 1;
            r.read_data = byte;
            r.transferred = 1;
            flags |= 0x02 | 0x04;
        } else if (r.gap_ended) {
            r.read_data = byte;
            r.transferred = 1;
            flags |= 0x04;
            raise_disk_irq(&flags);
        }
        if (r.crc_control && !r.prev_crc_control) {
            // Running a CRC over the data and its own CRC leaves zero, so anything else means a
            // damaged block.
            r.bad_crc = r.crc != 0;
            event(CYC_EV_FDS_CRC, r.bad_crc, r.crc);
        }
    } else {
        flags |= 0x01;
        byte = 0;
        // While CRC control is on, the byte comes from the CRC register: the program is not asked
        // for data, and neither the transfer flag nor the IRQ is set.
        if (!r.crc_control) {
            byte = r.write_data;
            r.transferred = 1;
            flags |= 0x04;
            raise_disk_irq(&flags);
        }
        if (!r.transfer_enabled) {
            // The gap is written as zeros whatever the program supplied, though its byte was still
            // taken and acknowledged above.
            byte = 0;
            if (p.table_crc) r.crc = 0;
        } else if (r.crc_control) {
            // The shift style still owes 16 bits at this point, so two zero bytes flush it, once,
            // before the first CRC byte. The table style is already complete.
            if (!p.table_crc && !r.prev_crc_control) {
                cyc_fds_crc_shift_byte(0);
                cyc_fds_crc_shift_byte(0);
            }
            // Low byte first: a register of 0x1189 writes 0x89, then 0x11. Further bytes with
            // control still on are 0x00.
            byte = (uint8_t)r.crc;
            r.crc >>= 8;
        } else {
            cyc_fds_crc_update(byte);
        }
        if (drive.options.write_position == 1) {
            // In this mode bytes land two places behind the head. The test drops the bytes at
            // positions 0 and 1, where the unsigned subtraction would wrap.
            if (r.position >= 2) cyc_fds_write_byte(r.position - 2, byte, &flags);
        } else {
            cyc_fds_write_byte(r.position, byte, &flags);
        }
        // A later switch to reading must find a mark again before it delivers data.
        r.gap_ended = 0;
        if (p.table_crc) r.bad_crc = 0;
    }
    if (r.crc_control) flags |= 0x10;
    event(CYC_EV_FDS_BYTE, flags, (uint32_t)byte << 24 | (r.position & 0xFFFFFF));
    // Must stay after the CRC steps and cyc_fds_write_byte, which compare the old value with the
    // current one to tell the first CRC byte from the second.
    r.prev_crc_control = r.crc_control;

    r.position++;
    if (r.position < side.size()) {
        r.delay = p.byte_delay;
        return;
    }
    // The side has run out: the drive stops its own motor and clears the motor bit in the $4025
    // copy to match. The next tick sees the motor off and sets end_of_head, so starting it again
    // rewinds.
    cyc_fds_close_write_run();
    r.motor = 0;
    r.control &= (uint8_t)~1u;
    r.at_end = 1;
    event(CYC_EV_FDS_END, 0, (uint32_t)side.size());
    event(CYC_EV_FDS_MOTOR, 1, 0);
    // No flags are passed because this byte's event has already gone out.
    if (p.end_irq) raise_disk_irq(nullptr);
}

}  // namespace

// One CPU cycle of the adapter. The timer and the sound run first because the disk part below
// returns early in several places and they must not depend on it.
void cyc_fds_drive_tick() {
    cyc_fds_regs &r = regs();
    if (r.timer_irq_enabled) {
        // The cycle that finds zero fires, so a reload of N gives a period of N + 1: with 2 the
        // counter goes 2, 1, 0 and the third tick raises the IRQ.
        if (r.timer_counter != 0) {
            r.timer_counter--;
        } else {
            if (!r.timer_irq) event(CYC_EV_FDS_IRQ, 0, 1);
            r.timer_irq = 1;
            r.timer_counter = r.timer_reload;
            // A one-shot timer turns itself off, but its IRQ stays pending until it is
            // acknowledged.
            if (!r.timer_repeat) r.timer_irq_enabled = 0;
        }
    }
    cyc_fds_audio_tick();
    if (!inserted_ok() || !r.motor) {
        if (drive.run_open) cyc_fds_close_write_run();
        // Set on each tick without a turning disk, so the next start begins with a rewind.
        r.end_of_head = 1;
        r.scanning = 0;
        return;
    }
    // Transfer reset holds the head only before the first byte. Once the scan has started, bytes
    // keep passing even with the bit set.
    if (r.transfer_reset && !r.scanning) return;
    // This tick only sets up the rewind. The delay counts down from the next tick on, and the
    // first byte then comes from position 0.
    if (r.end_of_head) {
        if (drive.run_open) cyc_fds_close_write_run();
        r.end_of_head = r.gap_ended = r.at_end = 0;
        r.position = 0;
        r.delay = profile().rewind_delay;
        event(CYC_EV_FDS_REWIND, 0, (uint32_t)r.delay);
        cyc_fds_hle_note_rewind();
        return;
    }
    if (r.delay > 0) {
        r.delay--;
        return;
    }
    transfer_byte();
}

bool cyc_fds_irq_line() {
    const cyc_fds_regs &r = regs();
    return r.timer_irq || r.disk_irq;
}

// ---- [regs] -------------------------------------------------------------------

namespace {

// Clears the chosen IRQs and reports only those that were pending: 1 for the timer, 2 for the
// disk, 3 for both. An acknowledge that clears nothing sends no event.
void acknowledge(uint16_t address, bool timer, bool disk) {
    cyc_fds_regs &r = regs();
    uint32_t cleared = (timer && r.timer_irq ? 1u : 0u) | (disk && r.disk_irq ? 2u : 0u);
    if (timer) r.timer_irq = 0;
    if (disk) r.disk_irq = 0;
    if (cleared) event(CYC_EV_FDS_ACK, address, cleared);
}

}  // namespace

void cyc_fds_write_register(uint16_t address, uint8_t value) {
    cyc_fds_regs &r = regs();
    event(CYC_EV_FDS_WRITE, address, value);
    // $4023 is left out of this gate, as it is the register that turns the disk registers back on.
    // The write event above is sent even for ignored writes.
    if (!r.disk_regs && address >= 0x4024 && address <= 0x4026) return;
    if (address >= 0x4040) {
        if (r.sound_regs) cyc_fds_audio_write(address, value);
        return;
    }
    switch (address) {
        case 0x4020:
            // Changes the reload value only. The running counter picks it up when it next expires
            // or when $4022 starts the timer.
            r.timer_reload = (uint16_t)((r.timer_reload & 0xFF00) | value);
            break;
        case 0x4021:
            r.timer_reload = (uint16_t)((r.timer_reload & 0x00FF) | value << 8);
            break;
        case 0x4022:
            r.timer_repeat = value & 1;
            // Starting the timer needs the disk registers enabled. Otherwise the write counts as a
            // stop, which also drops a pending timer IRQ.
            if ((value & 2) && r.disk_regs) {
                r.timer_counter = r.timer_reload;
                r.timer_irq_enabled = 1;
            } else {
                r.timer_irq_enabled = 0;
                acknowledge(address, true, false);
            }
            break;
        case 0x4023:
            r.disk_regs = value & 1;
            r.sound_regs = (value >> 1) & 1;
            // Turning the disk registers off also stops the timer and clears both IRQs, so the
            // line cannot stay held by registers that no longer answer.
            if (!r.disk_regs) {
                r.timer_irq_enabled = 0;
                acknowledge(address, true, true);
            }
            break;
        case 0x4024:
            r.write_data = value;
            acknowledge(address, false, true);
            r.transferred = 0;
            cyc_fds_hle_note_disk_io();
            break;
        case 0x4025: {
            uint8_t motor = value & 1;
            if (motor != r.motor) event(CYC_EV_FDS_MOTOR, 0, motor);
            // The whole byte is kept as written for the dump, while the fields below hold the bits
            // the drive tests.
            r.control = value;
            r.motor = motor;
            r.transfer_reset = (value >> 1) & 1;
            r.read_mode = (value >> 2) & 1;
            // Bit 3 set selects horizontal mirroring, stored as 0; $4030 reads it back from the
            // same field.
            cyc_cart.mirroring = (value & 8) ? 0 : 1;
            r.crc_control = (value >> 4) & 1;
            r.transfer_enabled = (value >> 6) & 1;
            r.disk_irq_enabled = (value >> 7) & 1;
            // A write to $4025 acknowledges the disk IRQ whatever its value; the timer IRQ stays.
            acknowledge(address, false, true);
            break;
        }
        case 0x4026:
            r.ext_out = value;
            break;
        default:
            break;
    }
}

// Returns false for an address that does not answer, and then sends no event. The sound registers
// are tried first and do not depend on the disk enable.
bool cyc_fds_read_register(uint16_t address, uint8_t *value) {
    cyc_fds_regs &r = regs();
    if (address >= 0x4040 && r.sound_regs) {
        if (!cyc_fds_audio_read(address, value)) return false;
        event(CYC_EV_FDS_READ, address, *value);
        return true;
    }
    if (!r.disk_regs || address < 0x4030 || address > 0x4033) return false;
    const drive_profile &p = profile();
    const bool empty = !inserted_ok();
    uint8_t v = 0;
    switch (address) {
        case 0x4030: {
            // Built before the flags are cleared below. With mask 0x24, a bus of 0xFF, a byte
            // ready and a timer IRQ, the first step gives 0x24 + 2 + 1 = 0x27.
            v = (uint8_t)((cyc_board_data_bus() & p.bus_mask) | (r.transferred ? 2 : 0) | (r.timer_irq ? 1 : 0));
            if (p.mirror_bit && cyc_cart.mirroring == 0) v |= 0x08;
            // A bad CRC shows in bit 4 only if the option asks for it, on profile 2, or on profile
            // 1 with a QuickDisk image. Otherwise the program never sees it.
            bool report = drive.options.crc_check || drive.options.profile == 2 ||
                          (drive.options.profile == 1 && drive.quickdisk);
            if (r.bad_crc && report) v |= 0x10;
            if (p.end_bit && r.at_end) v |= 0x40;
            r.transferred = 0;
            // Reading has side effects: $4030 clears both IRQs and the transfer flag, while $4031
            // clears the flag and the disk IRQ only.
            acknowledge(address, true, true);
            break;
        }
        case 0x4031:
            v = r.read_data;
            acknowledge(address, false, true);
            r.transferred = 0;
            cyc_fds_hle_note_disk_io();
            break;
        case 0x4032:
            // The drive sets the low three bits and the upper five come from the bus. An empty
            // drive reports all three, so it reads as 7 in the low bits.
            v = (uint8_t)(cyc_board_data_bus() & 0xF8);
            if (empty) v |= 0x01;
            if (empty || !r.scanning) v |= 0x02;
            if (empty || drive.options.write_protect) v |= 0x04;
            cyc_fds_hle_note_status_read();
            break;
        default:
            v = r.ext_out;
            // Bit 7 is not the written value here: it reads 1 unless transfer reset is on.
            if (p.ext_bit7) v = (uint8_t)((r.ext_out & 0x7F) | (r.transfer_reset ? 0 : 0x80));
            break;
    }
    *value = v;
    event(CYC_EV_FDS_READ, address, v);
    return true;
}

bool cyc_fds_read(uint16_t address, uint8_t *value) {
    if (address >= 0x4020 && address <= 0x4092) return cyc_fds_read_register(address, value);
    if (address >= 0x6000 && address <= 0xDFFF) {
        *value = cyc_cart.wram[address - 0x6000];
        return true;
    }
    return false;
}

void cyc_fds_write(uint16_t address, uint8_t value) {
    if (address >= 0x4020 && address <= 0x4092) {
        cyc_fds_write_register(address, value);
    } else if (address >= 0x6000 && address <= 0xDFFF) {
        uint32_t off = address - 0x6000u;
        // The service is called before the store, while the RAM still holds the old byte.
        cyc_board_services.wram_write(off, value);
        cyc_cart.wram[off] = value;
    }
}

// ---- [host] -------------------------------------------------------------------

bool cyc_fds_eject_quiet(int cause) {
    if (!inserted_ok()) return false;
    // The run must close while the side is still inserted, so that its event comes before the one
    // for the removal.
    cyc_fds_close_write_run();
    // The registers are left alone. The next tick finds the drive empty and sets end_of_head,
    // which makes a later disk start with a rewind.
    drive.inserted = -1;
    event(CYC_EV_FDS_SIDE, cause, 255);
    return true;
}

bool cyc_fds_insert_quiet(int side, int cause) {
    // A side already in the drive is not swapped out: the caller must eject first.
    if (inserted_ok() || side < 0 || (uint32_t)side >= sides.size()) return false;
    drive.inserted = side;
    event(CYC_EV_FDS_SIDE, cause, (uint32_t)side);
    return true;
}

bool cyc_fds_eject() {
    // A swap the emulator has under way is cancelled first, even if the eject then fails, so it
    // cannot act on the disk after the host has stepped in. The quiet versions skip this and the
    // notification.
    cyc_fds_hle_cancel_swap();
    if (!cyc_fds_eject_quiet(0)) return false;
    if (cyc_fds_disk_notify) cyc_fds_disk_notify('E', -1);
    return true;
}

bool cyc_fds_insert(int side) {
    cyc_fds_hle_cancel_swap();
    if (!cyc_fds_insert_quiet(side, 0)) return false;
    if (cyc_fds_disk_notify) cyc_fds_disk_notify('I', side);
    return true;
}

// ---- [state] ------------------------------------------------------------------

void cyc_fds_reset() {
    cyc_fds_block &b = cyc_fds_regs_block();
    // Clears the drive registers and the sound state together, so the sound setup below has to
    // come after it.
    memset(&b, 0, sizeof b);
    // With both left at zero, $4024-$4026 and the sound registers would ignore writes until the
    // program wrote $4023.
    b.drive.disk_regs = b.drive.sound_regs = 1;
    // Cleared by hand instead of through cyc_fds_close_write_run, so a run cut off by a reset
    // sends no event.
    drive.run_open = 0;
    drive.run_side = 0;
    drive.run_start = drive.run_bytes = drive.run_changed = 0;
    drive.block_state = drive.block_start = drive.block_count = 0;
    drive.block_code = 0;
    // An inserted side stays in across a reset; only a number that names no side is turned into
    // -1.
    if (!inserted_ok()) drive.inserted = -1;
    cyc_fds_audio_set_profile(drive.options.profile);
    cyc_fds_audio_reset();
    cyc_cart.mirroring = 1;
    event(CYC_EV_FDS_SIDE, 1, inserted_ok() ? (uint32_t)drive.inserted : 255u);
    cyc_fds_hle_reset();
}

size_t cyc_fds_drive_block_size() {
    return sizeof drive;
}
// A raw copy of the drive struct, without the side contents. Its layout is that of the running
// program, unlike the chunk further down.
void cyc_fds_drive_block_save(void *out) {
    memcpy(out, &drive, sizeof drive);
}
void cyc_fds_drive_block_restore(const void *in) {
    uint32_t count = drive.side_count;
    memcpy(&drive, in, sizeof drive);
    // The sides are not part of the copy, so their count has to stay that of the disk now loaded.
    drive.side_count = count;
}

namespace {

// The last head field ends at byte 92; the rest, up to 96, is zero.
constexpr size_t chunk_head = 96;

// Written byte by byte, lowest first, so the chunk is the same whatever the host's byte order.
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
void put64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t get64(const uint8_t *p) {
    return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32;
}

// Twenty bytes that the restore compares as a whole. A change of order or size here makes existing
// chunks fail to match.
void options_bytes(const cyc_fds_load_options &o, uint8_t *p) {
    put32(p, (uint32_t)o.profile);
    put32(p + 4, (uint32_t)o.crc_mode);
    put32(p + 8, (uint32_t)o.write_position);
    p[12] = o.crc_check;
    p[13] = o.write_protect;
    p[14] = o.force_quickdisk;
    p[15] = 0;
    put32(p + 16, (uint32_t)o.boot_side);
}

}  // namespace

// Returns the size needed and writes nothing if the buffer is null or too small, so a caller asks
// with null first and treats a result above its capacity as not saved.
size_t cyc_fds_state_save(uint8_t *buffer, size_t capacity) {
    size_t need = chunk_head;
    for (const side_data &s : sides) need += 12 + s.current.size();
    if (!buffer || capacity < need) return need;
    // The unused bytes between the fields must be zero, so that equal states give equal chunks.
    memset(buffer, 0, chunk_head);
    options_bytes(drive.options, buffer);
    put32(buffer + 20, (uint32_t)sides.size());
    put32(buffer + 24, (uint32_t)drive.inserted);
    buffer[28] = drive.quickdisk;
    put64(buffer + 32, drive.content_hash);
    put32(buffer + 40, drive.bytes_written);
    put64(buffer + 48, drive.revision);
    buffer[56] = drive.run_open;
    put32(buffer + 60, (uint32_t)drive.run_side);
    put32(buffer + 64, drive.run_start);
    put32(buffer + 68, drive.run_bytes);
    put32(buffer + 72, drive.run_changed);
    put32(buffer + 76, drive.block_state);
    put32(buffer + 80, drive.block_start);
    put32(buffer + 84, drive.block_count);
    put32(buffer + 88, (uint32_t)drive.block_code);
    uint8_t *p = buffer + chunk_head;
    for (const side_data &s : sides) {
        put32(p, (uint32_t)s.loaded.size());
        // The loaded contents are not stored, only their length and CRC, which tie the chunk to
        // the same disk. The current contents follow in full.
        put32(p + 4, crc32_buffer(s.loaded.data(), s.loaded.size()));
        put32(p + 8, (uint32_t)s.current.size());
        memcpy(p + 12, s.current.data(), s.current.size());
        p += 12 + s.current.size();
    }
    return need;
}

// With apply false this only checks the chunk. The checks come before the first change, so a chunk
// they refuse leaves the drive as it was.
bool cyc_fds_state_restore(const uint8_t *chunk, size_t length, bool apply) {
    if (!chunk || length < chunk_head) return false;
    uint8_t want[20];
    options_bytes(drive.options, want);
    if (memcmp(chunk, want, sizeof want) != 0) return false;
    if (get32(chunk + 20) != sides.size()) return false;
    const int32_t inserted = (int32_t)get32(chunk + 24);
    // -1 is a valid value, an empty drive. The wide cast keeps the comparison signed.
    if (inserted < -1 || inserted >= (int64_t)sides.size()) return false;
    // Walk the side records before anything changes.
    size_t at = chunk_head;
    std::vector<std::pair<size_t, uint32_t>> records;  // data offset, length
    for (const side_data &s : sides) {
        if (length - at < 12) return false;
        const uint8_t *p = chunk + at;
        if (get32(p) != s.loaded.size() || get32(p + 4) != crc32_buffer(s.loaded.data(), s.loaded.size()))
            return false;
        uint32_t n = get32(p + 8);
        // Subtracting on the length side avoids overflow from a huge n. It also keeps the offset
        // within the chunk, so the subtraction at the next record cannot wrap.
        if (n == 0 || n > length - at - 12) return false;
        records.emplace_back(at + 12, n);
        at += 12 + (size_t)n;
    }
    // The records must fill the chunk exactly; leftover bytes refuse it.
    if (at != length) return false;
    if (!apply) return true;
    try {
        for (size_t i = 0; i < sides.size(); i++)
            sides[i].current.assign(chunk + records[i].first, chunk + records[i].first + records[i].second);
    } catch (const std::bad_alloc &) {
        return false;
    }
    drive.inserted = inserted;
    drive.quickdisk = chunk[28] != 0;
    drive.content_hash = get64(chunk + 32);
    drive.bytes_written = get32(chunk + 40);
    drive.run_open = chunk[56] != 0;
    drive.run_side = (int32_t)get32(chunk + 60);
    drive.run_start = get32(chunk + 64);
    drive.run_bytes = get32(chunk + 68);
    drive.run_changed = get32(chunk + 72);
    drive.block_state = get32(chunk + 76);
    drive.block_start = get32(chunk + 80);
    drive.block_count = get32(chunk + 84);
    drive.block_code = (int32_t)get32(chunk + 88);
    // The saved revision is not taken over. The number moves on from its present value, so code
    // that compares revisions sees that the contents may have changed.
    drive.revision++;
    return true;
}

void cyc_fds_dump_text(FILE *f) {
    const cyc_fds_regs &r = regs();
    fprintf(f, "fds.side %d\n", cyc_fds_current_side());
    fprintf(f, "fds.profile %d\n", drive.options.profile);
    fprintf(f, "fds.irq_reload %04X\n", r.timer_reload);
    fprintf(f, "fds.irq_counter %04X\n", r.timer_counter);
    fprintf(f, "fds.irq_enabled %u\n", r.timer_irq_enabled);
    fprintf(f, "fds.irq_repeat %u\n", r.timer_repeat);
    fprintf(f, "fds.disk_regs %u\n", r.disk_regs);
    fprintf(f, "fds.sound_regs %u\n", r.sound_regs);
    fprintf(f, "fds.write_data %02X\n", r.write_data);
    fprintf(f, "fds.ctrl %02X\n", r.control);
    fprintf(f, "fds.ext_out %02X\n", r.ext_out);
    fprintf(f, "fds.timer_irq %u\n", r.timer_irq);
    fprintf(f, "fds.disk_irq %u\n", r.disk_irq);
    fprintf(f, "fds.transfer %u\n", r.transferred);
    fprintf(f, "fds.read_data %02X\n", r.read_data);
    fprintf(f, "fds.bad_crc %u\n", r.bad_crc);
    fprintf(f, "fds.end_of_head %u\n", r.end_of_head);
    fprintf(f, "fds.gap_ended %u\n", r.gap_ended);
    fprintf(f, "fds.scanning %u\n", r.scanning);
    fprintf(f, "fds.prev_crc_control %u\n", r.prev_crc_control);
    fprintf(f, "fds.at_end %u\n", r.at_end);
    fprintf(f, "fds.crc %04X\n", r.crc);
    fprintf(f, "fds.delay %u\n", (unsigned)r.delay);
    fprintf(f, "fds.position %u\n", r.position);
    fprintf(f, "fds.disk_writes %u\n", drive.bytes_written);
}

// Each step multiplies by 131 and adds, so the order of the values is part of the result: moving a
// line changes the hashes.
uint64_t cyc_fds_hash(uint64_t h) {
    const uint8_t *b = cyc_cart.disk;
    for (size_t i = 0; i < sizeof cyc_cart.disk; i++) h = h * 131 + b[i];
    // The + 1 turns an empty drive's -1 into 0 and the first side into 1.
    h = h * 131 + (uint64_t)(int64_t)(cyc_fds_current_side() + 1);
    h = h * 131 + (uint64_t)(int64_t)drive.options.profile;
    h = h * 131 + (uint64_t)(int64_t)drive.options.write_position;
    const cyc_fds_hle_state &a = cyc_fds_hle;
    // The swap state counts only when automatic swapping is on, so with it off differences there
    // cannot change the hash.
    if (a.config.auto_swap) {
        const uint8_t swap[] = {a.swap_state,
                                a.wait_frames,
                                a.target,
                                a.bump_armed,
                                a.bump_count,
                                a.bump_blocked,
                                a.ejected,
                                (uint8_t)a.poll_frames,
                                (uint8_t)(a.poll_frames >> 8),
                                (uint8_t)a.quiet_frames,
                                (uint8_t)(a.quiet_frames >> 8),
                                (uint8_t)a.hold,
                                a.rewinding};
        for (uint8_t b : swap) h = h * 131 + b;
    }
    return h * 131 + 165;
}

uint64_t cyc_fds_content_hash(uint64_t h) {
    // The side number plus one goes into the top byte, 0x01 for side 0, so the same contents hash
    // differently with another side inserted. The eight bytes are then folded in FNV-1a fashion,
    // lowest first.
    uint64_t v = ((uint64_t)(int64_t)(cyc_fds_current_side() + 1) << 56) ^ drive.content_hash;
    for (int i = 0; i < 8; i++) h = (h ^ ((v >> (8 * i)) & 0xFF)) * fnv_prime;
    return h;
}

// ---- [board] ------------------------------------------------------------------

namespace {

// $6000-$DFFF is the disk RAM (its $8000-$DFFF through RAM entries of the
// PRG table from offset $2000 on), $E000-$FFFF the BIOS.
void ram_adapter_reset() {
    cyc_cart_record &c = cyc_cart;
    // Six 4 KB entries cover $8000-$DFFF: the first points at RAM offset 0x2000 and the last at
    // 0x7000. That matches the address minus $6000 used by cyc_fds_read and cyc_fds_write, so both
    // paths reach the same bytes.
    for (uint32_t i = 0; i < 6; i++) c.prg_off[i] = CYC_PRG_RAM | (0x2000 + i * 0x1000);
    // The 8 KB slot at $E000 gets PRG bank 0, the BIOS.
    cyc_cart_set_prg_8k(3, 0);
    cyc_cart_set_chr_8k(0);
    cyc_fds_reset();
}

// The description the disk loader writes for a disk program.
bool ram_adapter_header_ok(const cyc_cart_header *h) {
    constexpr uint32_t KB = 1024;
    return cyc_cart_chr_kind_ok(h) && h->submapper == 0 && !h->nes2 && !h->four_screen && !h->battery &&
           !h->trainer && h->prg_size == 8 * KB && h->chr_ram_size == 8 * KB && !h->chr_size &&
           h->prg_ram_size == 32 * KB && !h->prg_nvram_size;
}

double ram_adapter_audio() {
    return cyc_fds_audio_output();
}

void ram_adapter_dump(FILE *f) {
    cyc_fds_dump_text(f);
    cyc_fds_audio_dump_text(f);
}

// A state's disk block must hold values the sound channel can be in: the
// positions index 64-entry tables, the master volume picks one of four, the
// table entries are 3 bits and the samples 6.
bool ram_adapter_state_check(const cyc_cart_record *state, char *why, size_t why_size) {
    // Looks at the state handed in, not at the live cartridge, so a bad one can be refused before
    // it is used.
    const cyc_fds_sound &s = reinterpret_cast<const cyc_fds_block *>(state->disk)->sound;
    const char *bad = nullptr;
    if (s.wave_pos > 63)
        bad = "wave_pos";
    else if (s.mod_pos > 63)
        bad = "mod_pos";
    else if (s.master_vol > 3)
        bad = "master_vol";
    // The loop stops at the first bad entry, and the message names a single field.
    for (int i = 0; i < 64 && !bad; i++) {
        if (s.mod_table[i] > 7) bad = "mod_table";
        if (s.wave[i] > 63) bad = "wave";
    }
    if (!bad) return true;
    snprintf(why, why_size, "the disk sound's %s is out of range", bad);
    return false;
}

// The whole disk block is board state the hash must see.
const cyc_cart_field disk_rows[] = {
    cyc_cart_field{"disk", (uint32_t)offsetof(cyc_cart_record, disk), 1, 220, CYC_FMT_HEX2,
                   CYC_FIELD_HASH | CYC_FIELD_LIVE},
};

}  // namespace

// A const object at namespace scope is private to its source file by default; extern makes the
// table visible to the others.
extern const cyc_board_ops cyc_board_fds = {
    .name = "FDS RAM Adapter",
    .header_ok = ram_adapter_header_ok,
    .reset = ram_adapter_reset,
    .cpu_read = cyc_fds_read,
    .cpu_write = cyc_fds_write,
    .read_snoop = cyc_fds_hle_snoop,
    .drive_tick = cyc_fds_drive_tick,
    .irq_line = cyc_fds_irq_line,
    .audio_level = ram_adapter_audio,
    CYC_BOARD_FIELDS(disk_rows),
    .state_check = ram_adapter_state_check,
    .famicom_audio = 1,
    .dump_text = ram_adapter_dump,
    .hash = cyc_fds_hash,
};
