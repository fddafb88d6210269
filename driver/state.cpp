// Save states: the CYCSTATE writer, the parser and the all-or-nothing loader,
// the section registry and the files.
//
//   [format]    layout id, header
//   [buffer]    the growing output
//   [registry]  sections, the host section, the disk system's part
//   [chunks]    the machine's sections: the blocks with a chunk, and the
//               parts that are not a block's plain bytes
//   [save]      cyc_state_save_buffer
//   [parse]     cyc_state_parse
//   [checks]    what a state must satisfy before anything of it is used
//   [load]      cyc_state_load_buffer
//   [files]     cyc_state_save_file, cyc_state_load_file
#include "driver/state.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/expansion_audio.h"
#include "cartridge/fds.h"
#include "driver/build_info.h"
#include "machine/apu.h"
#include "machine/blocks.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ramview.h"
#include "machine/ring.h"
#include "machine/trace.h"
#include "platform/digest.h"
#include "platform/plat.h"

// ---- [format] ---------------------------------------------------------------

namespace {

// The machine's chunks are the machine's blocks with a chunk (machine/blocks.h:
// their tags, order, sizes and the versions that hold them); the chip
// headers fix the sizes. These tags are the ones the checks look at by name.
constexpr uint32_t TAG_CPU = cyc_state_tag("CPU "), TAG_HW = cyc_state_tag("HW  "),
                   TAG_TIME = cyc_state_tag("TIME"), TAG_REGN = cyc_state_tag("REGN"),
                   TAG_ZAPP = cyc_state_tag("ZAPP"), TAG_CART = cyc_state_tag("CART"),
                   TAG_CHRR = cyc_state_tag("CHRR"), TAG_PPU = cyc_state_tag("PPU "),
                   TAG_APU = cyc_state_tag("APU "), TAG_AOUT = cyc_state_tag("AOUT"),
                   TAG_TRAC = cyc_state_tag("TRAC"), TAG_FDSM = cyc_state_tag("FDSM"),
                   TAG_FDSH = cyc_state_tag("FDSH"), TAG_HOST = cyc_state_tag("HOST"),
                   TAG_MOD = cyc_state_tag("MOD "), TAG_END = cyc_state_tag("END "),
                   TAG_PICI = cyc_state_tag("PICI"), TAG_PICL = cyc_state_tag("PICL"),
                   TAG_PICB = cyc_state_tag("PICB");

constexpr uint32_t VERSION_MIN = 1, VERSION_MAX = 4;
constexpr size_t FIRST_ALLOCATION = 1024 * 1024;
// The largest file the loader reads: the machine chunks, 32 full sections
// and a host chunk fit many times over.
constexpr uint64_t FILE_LIMIT = 256ull * 1024 * 1024;

void put_u32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get_u32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void say(char *message, size_t size, const char *text) {
    if (message && size) snprintf(message, size, "%s", text);
}

uint32_t program_name_crc() {
    const char *name = cyc_build_program_name ? cyc_build_program_name : "";
    return crc32_update(0, (const uint8_t *)name, strlen(name));
}

uint32_t block_tag(const cyc_machine_block &b) {
    return (uint32_t)(uint8_t)b.name[0] | (uint32_t)(uint8_t)b.name[1] << 8 | (uint32_t)(uint8_t)b.name[2] << 16 |
           (uint32_t)(uint8_t)b.name[3] << 24;
}

// A state is of the newest version among the chunks it holds: the clock
// phase makes it 4, a light gun 3, the extra lines 2.
uint32_t state_version() {
    uint32_t version = VERSION_MIN;
    for (uint32_t i = 0; i < cyc_machine_block_count; i++) {
        const cyc_machine_block &b = cyc_machine_blocks[i];
        if (cyc_machine_block_has_chunk(b)) version = std::max<uint32_t>(version, b.since);
    }
    return version;
}

void fill_header(uint8_t h[CYC_STATE_HEADER_SIZE]) {
    memcpy(h, "CYCSTATE", 8);
    put_u32(h + 8, state_version());
    put_u32(h + 12, cyc_machine_prg_hash());
    put_u32(h + 16, cyc_build_info.expected_metadata_hash);
    put_u32(h + 20, cyc_state_layout_id());
    put_u32(h + 24, program_name_crc());
    put_u32(h + 28, cyc_frame_count);
}

}  // namespace

uint32_t cyc_state_layout_id() {
    const uint64_t sizes[] = {sizeof(cyc_cpu_regs),   sizeof(cyc_bus_state),
                              sizeof(cyc_cart_record), sizeof(cyc_ppu_state),
                              sizeof(cyc_apu_state),  CYC_STATE_FDS_ASSISTANT_SIZE,
                              6,                      cyc_build_info.ram_view_count,
                              sizeof(cyc_audio_output_state)};
    uint32_t h = 0x811C9DC5u;
    for (uint64_t v : sizes)
        for (int i = 0; i < 8; i++) {
            h ^= (uint8_t)(v >> (8 * i));
            h *= 16777619u;
        }
    return h;
}

uint32_t cyc_state_load_count = 0;

// ---- [buffer] ---------------------------------------------------------------

namespace {

bool buffer_reserve(cyc_state_buffer *b, size_t more) {
    if (b->failed) return false;
    if (more > SIZE_MAX - b->length) {
        b->failed = true;
        return false;
    }
    const size_t need = b->length + more;
    if (need <= b->capacity) return true;
    size_t cap = b->capacity ? b->capacity : FIRST_ALLOCATION;
    while (cap < need) {
        if (cap > SIZE_MAX / 2) {
            b->failed = true;
            return false;
        }
        cap *= 2;
    }
    uint8_t *p = (uint8_t *)realloc(b->data, cap);
    if (!p) {
        b->failed = true;
        return false;
    }
    b->data = p;
    b->capacity = cap;
    return true;
}

// Opens a chunk of `length` bytes at the end of the buffer and returns where
// its payload goes (valid until the next append), or null once the buffer
// has failed. The payload's bytes are the caller's to write.
uint8_t *open_chunk(cyc_state_buffer *b, uint32_t tag, size_t length) {
    if (length > UINT32_MAX) {
        b->failed = true;
        return nullptr;
    }
    if (!buffer_reserve(b, 8 + length)) return nullptr;
    uint8_t *head = b->data + b->length;
    put_u32(head, tag);
    put_u32(head + 4, (uint32_t)length);
    b->length += 8 + length;
    return head + 8;
}

}  // namespace

void cyc_state_buffer_append(cyc_state_buffer *b, uint32_t tag, const void *data, size_t length) {
    uint8_t *body = open_chunk(b, tag, length);
    if (body && length) memcpy(body, data, length);
}

// ---- [registry] -------------------------------------------------------------

namespace {

cyc_state_section sections[CYC_STATE_SECTION_MAX];
int section_count = 0;
cyc_state_host_section host = {};
cyc_state_disk_ops disk = {};
bool disk_set = false;

int find_section(const char *name) {
    for (int i = 0; i < section_count; i++)
        if (strcmp(sections[i].name, name) == 0) return i;
    return -1;
}

}  // namespace

int cyc_state_register_section(const char *name, cyc_state_save_fn save, cyc_state_load_fn load) {
    if (!name || !name[0] || strnlen(name, CYC_STATE_NAME_FIELD) >= CYC_STATE_NAME_FIELD || !save || !load)
        return 0;
    int i = find_section(name);
    if (i < 0) {
        if (section_count >= (int)CYC_STATE_SECTION_MAX) return 0;
        i = section_count++;
        memset(&sections[i], 0, sizeof sections[i]);
        memcpy(sections[i].name, name, strlen(name) + 1);
    }
    sections[i].save = save;
    sections[i].load = load;
    return 1;
}

int cyc_state_unregister_section(const char *name) {
    const int i = name ? find_section(name) : -1;
    if (i < 0) return 0;
    memmove(&sections[i], &sections[i + 1], sizeof sections[0] * (size_t)(section_count - i - 1));
    section_count--;
    memset(&sections[section_count], 0, sizeof sections[0]);
    return 1;
}

int cyc_state_set_validator(const char *name, cyc_state_validate_fn validate) {
    if (!name || !validate) return 0;
    int i = find_section(name);
    if (i < 0) return 0;
    sections[i].validate = validate;
    return 1;
}

int cyc_state_section_count() { return section_count; }

const char *cyc_state_section_name(int i) {
    return i >= 0 && i < section_count ? sections[i].name : nullptr;
}

cyc_state_save_fn cyc_state_section_saver(int i) {
    return i >= 0 && i < section_count ? sections[i].save : nullptr;
}

cyc_state_validate_fn cyc_state_section_validator(int i) {
    return i >= 0 && i < section_count ? sections[i].validate : nullptr;
}

cyc_state_load_fn cyc_state_section_loader(const char *name) {
    if (!name) return nullptr;
    int i = find_section(name);
    return i < 0 ? nullptr : sections[i].load;
}

void cyc_state_set_host_section(const cyc_state_host_section *pair) {
    host = pair ? *pair : cyc_state_host_section{};
}

void cyc_state_set_disk_ops(const cyc_state_disk_ops *ops) {
    disk = ops ? *ops : cyc_state_disk_ops{};
    disk_set = ops != nullptr;
}

namespace {

static_assert(sizeof(cyc_fds_hle_state) == CYC_STATE_FDS_ASSISTANT_SIZE);

uint64_t drive_chunk_save(uint8_t *dst, uint64_t capacity) {
    return cyc_fds_state_save(dst, (size_t)std::min<uint64_t>(capacity, SIZE_MAX));
}
bool drive_chunk_restore(const uint8_t *src, uint64_t length, bool apply) {
    return length <= SIZE_MAX && cyc_fds_state_restore(src, (size_t)length, apply);
}
uint64_t drive_block_save(uint8_t *dst, uint64_t capacity) {
    const size_t n = cyc_fds_drive_block_size();
    if (dst && capacity >= n) cyc_fds_drive_block_save(dst);
    return n;
}
void drive_block_restore(const uint8_t *src, uint64_t length) {
    if (length == cyc_fds_drive_block_size()) cyc_fds_drive_block_restore(src);
}

}  // namespace

void cyc_state_use_disk_system() {
    cyc_state_disk_ops ops = {drive_chunk_save, drive_chunk_restore, drive_block_save, drive_block_restore,
                              cyc_fds_hle_state_block(nullptr), (uint32_t)sizeof(cyc_fds_hle_config)};
    cyc_state_set_disk_ops(&ops);
}

// For the snapshots (driver/snapshot.cpp).
const cyc_state_disk_ops *cyc_state_disk_part() {
    return disk_set ? &disk : nullptr;
}

// ---- [chunks] ---------------------------------------------------------------

namespace {

// Where a load reads a state: a buffer that holds every byte, or a reader
// that makes them as they are asked for (cyc_state_load_reader).
struct state_source {
    const cyc_state_reader *reader;  // null: the buffer holds every byte
    const uint8_t *base;
    // The n bytes from p on become readable.
    void view(const uint8_t *p, size_t n) const {
        if (reader && n) reader->view(reader->user, (size_t)(p - base), n);
    }
    void copy(void *dst, const uint8_t *p, size_t n) const {
        if (reader)
            reader->copy(reader->user, (size_t)(p - base), n, dst);
        else
            memcpy(dst, p, n);
    }
};

// A machine chunk that is not its block's bytes as they stand: its owner
// sizes, writes, checks and takes it. A null member stands for the block's
// own bytes (its size, a copy, a size check, a copy back); a load is given
// null when the state holds no such chunk. A chunk with a check of its own
// (the extra lines, the region, the light gun, the disk) is left to that
// check, which has a message of its own.
struct chunk_part {
    uint32_t tag;
    bool own_check;
    uint64_t (*size)();
    void (*save)(uint8_t *dst, uint64_t length);  // into zeroed bytes, unless `writes_all`
    // The save writes every byte of the chunk: it needs no zeroing first
    // (the record, CHR RAM and the audio ring are most of a state).
    bool writes_all;
    bool (*fits)(const cyc_state_chunk &c);
    // c null: the state holds none. The bulk of a chunk that is only copied
    // (copied_span) comes through the source.
    void (*load)(const cyc_state_chunk *c, const state_source &from);
};

// The padding byte is written as zero whatever it holds.
void cpu_save(uint8_t *dst, uint64_t) {
    memcpy(dst, &cyc_cpu, sizeof cyc_cpu);
    dst[offsetof(cyc_cpu_regs, zero)] = 0;
}

void time_load(const cyc_state_chunk *c, const state_source &) {
    if (c)
        memcpy(&cyc_extra_lines, c->data, sizeof cyc_extra_lines);
    else
        cyc_extra_lines = {};
}

void region_load(const cyc_state_chunk *c, const state_source &) {
    if (c)
        memcpy(&cyc_clock, c->data, sizeof cyc_clock);
    else
        cyc_clock = {};
}

void zapper_load(const cyc_state_chunk *c, const state_source &) {
    if (c) {
        memcpy(&cyc_zapper, c->data, sizeof cyc_zapper);
    } else {
        cyc_zapper = {};
        cyc_zapper.x = cyc_zapper.y = -1;
    }
}

// The record without where the medium lies in memory: a loader keeps its own.
void cart_save(uint8_t *dst, uint64_t) {
    memcpy(dst, &cyc_cart, sizeof(cyc_cart_record));
    memset(dst + offsetof(cyc_cart_record, prg_rom_offset), 0, sizeof(uint64_t));
    memset(dst + offsetof(cyc_cart_record, chr_offset), 0, sizeof(uint64_t));
}
// PRG RAM, the bulk of the record, comes through the source.
constexpr size_t CART_WRAM_AT = offsetof(cyc_cart_record, wram), WRAM_SIZE = sizeof(cyc_cart_record::wram),
                 CART_AFTER_WRAM = CART_WRAM_AT + WRAM_SIZE;
void cart_load(const cyc_state_chunk *c, const state_source &from) {
    if (!c) return;
    const uint64_t prg_rom_offset = cyc_cart.prg_rom_offset, chr_offset = cyc_cart.chr_offset;
    uint8_t *record = (uint8_t *)&cyc_cart;
    memcpy(record, c->data, CART_WRAM_AT);
    from.copy(record + CART_WRAM_AT, c->data + CART_WRAM_AT, WRAM_SIZE);
    memcpy(record + CART_AFTER_WRAM, c->data + CART_AFTER_WRAM, sizeof(cyc_cart_record) - CART_AFTER_WRAM);
    cyc_cart.prg_rom_offset = prg_rom_offset;
    cyc_cart.chr_offset = chr_offset;
}

uint64_t chr_ram_size() { return cyc_cart.chr_ram_size; }
void chr_ram_save(uint8_t *dst, uint64_t length) {
    memcpy(dst, cyc_cart_medium.chr + cyc_cart.chr_ram_offset, length);
}
bool chr_ram_fits(const cyc_state_chunk &c) { return c.length == cyc_cart.chr_ram_size; }
void chr_ram_load(const cyc_state_chunk *c, const state_source &from) {
    if (!c) return;
    from.copy(cyc_cart_medium.chr + cyc_cart.chr_ram_offset, c->data, c->length);
}

uint64_t audio_size() { return cyc_apu_output_save(nullptr, 0); }
void audio_save(uint8_t *dst, uint64_t length) { cyc_apu_output_save(dst, length); }
constexpr size_t RING_AT = offsetof(cyc_audio_output_state, ring), RING_SIZE = sizeof(cyc_audio_output_state::ring);
bool audio_fits(const cyc_state_chunk &c) { return cyc_apu_output_restore_fields(c.data, c.length, false, nullptr); }
void audio_load(const cyc_state_chunk *c, const state_source &from) {
    int16_t *samples = nullptr;
    if (c && cyc_apu_output_restore_fields(c->data, c->length, true, &samples) && samples)
        from.copy(samples, c->data + RING_AT, RING_SIZE);
}

uint64_t trace_size() { return CYC_TRACE_CHUNK_SIZE; }
void trace_save(uint8_t *dst, uint64_t) { cyc_trace_chunk_save(dst); }
void trace_load(const cyc_state_chunk *c, const state_source &) {
    if (c) cyc_trace_chunk_load(c->data, c->length);
}

uint64_t drive_size() { return disk.drive_chunk_save(nullptr, 0); }
void drive_save(uint8_t *dst, uint64_t length) { disk.drive_chunk_save(dst, length); }
void drive_load(const cyc_state_chunk *c, const state_source &) {
    if (c) disk.drive_chunk_restore(c->data, c->length, true);
}

void assistant_save(uint8_t *dst, uint64_t length) { memcpy(dst, disk.assistant, length); }
// The assistant's leading configuration keeps the running values.
void assistant_load(const cyc_state_chunk *c, const state_source &) {
    if (!c) return;
    const uint32_t keep = disk.assistant_config_size;
    memcpy(disk.assistant + keep, c->data + keep, CYC_STATE_FDS_ASSISTANT_SIZE - keep);
}

const chunk_part parts[] = {
    {TAG_CPU, false, nullptr, cpu_save, true, nullptr, nullptr},
    {TAG_TIME, true, nullptr, nullptr, false, nullptr, time_load},
    {TAG_REGN, true, nullptr, nullptr, false, nullptr, region_load},
    {TAG_ZAPP, true, nullptr, nullptr, false, nullptr, zapper_load},
    {TAG_CART, false, nullptr, cart_save, true, nullptr, cart_load},
    {TAG_CHRR, false, chr_ram_size, chr_ram_save, true, chr_ram_fits, chr_ram_load},
    {TAG_AOUT, false, audio_size, audio_save, true, audio_fits, audio_load},
    {TAG_TRAC, false, trace_size, trace_save, false, nullptr, trace_load},
    {TAG_FDSM, true, drive_size, drive_save, false, nullptr, drive_load},
    {TAG_FDSH, true, nullptr, assistant_save, false, nullptr, assistant_load},
};

// Where the bulk of a part's chunk lies in the machine, for a save that
// names it instead of copying it: the chunk's bytes [at, at + n) are those
// bytes as they stand, and `around` writes the rest of the chunk.
struct bulk_part {
    uint32_t tag;
    const uint8_t *(*where)(uint64_t length, size_t *at, size_t *n);
    void (*around)(uint8_t *dst, uint64_t length);
};

static_assert(offsetof(cyc_cart_record, prg_rom_offset) + sizeof(uint64_t) <= CART_WRAM_AT ||
                  offsetof(cyc_cart_record, prg_rom_offset) >= CART_AFTER_WRAM,
              "the medium's offsets lie outside PRG RAM");
static_assert(offsetof(cyc_cart_record, chr_offset) + sizeof(uint64_t) <= CART_WRAM_AT ||
                  offsetof(cyc_cart_record, chr_offset) >= CART_AFTER_WRAM,
              "the medium's offsets lie outside PRG RAM");

const uint8_t *cart_bulk(uint64_t, size_t *at, size_t *n) {
    *at = CART_WRAM_AT, *n = WRAM_SIZE;
    return cyc_cart.wram;
}
void cart_around(uint8_t *dst, uint64_t) {
    const uint8_t *record = (const uint8_t *)&cyc_cart;
    memcpy(dst, record, CART_WRAM_AT);
    memcpy(dst + CART_AFTER_WRAM, record + CART_AFTER_WRAM, sizeof(cyc_cart_record) - CART_AFTER_WRAM);
    memset(dst + offsetof(cyc_cart_record, prg_rom_offset), 0, sizeof(uint64_t));
    memset(dst + offsetof(cyc_cart_record, chr_offset), 0, sizeof(uint64_t));
}
const uint8_t *chr_ram_bulk(uint64_t length, size_t *at, size_t *n) {
    *at = 0, *n = (size_t)length;
    return cyc_cart_medium.chr + cyc_cart.chr_ram_offset;
}
void chr_ram_around(uint8_t *, uint64_t) {}
const uint8_t *audio_bulk(uint64_t, size_t *at, size_t *n) {
    *at = RING_AT, *n = RING_SIZE;
    return (const uint8_t *)cyc_apu_output_samples();
}
void audio_around(uint8_t *dst, uint64_t) { cyc_apu_output_save_fields(dst); }

const bulk_part bulk_parts[] = {
    {TAG_CART, cart_bulk, cart_around},
    {TAG_CHRR, chr_ram_bulk, chr_ram_around},
    {TAG_AOUT, audio_bulk, audio_around},
};

const bulk_part *bulk_of(uint32_t tag) {
    for (const bulk_part &p : bulk_parts)
        if (p.tag == tag) return &p;
    return nullptr;
}

const chunk_part *part_of(uint32_t tag) {
    for (const chunk_part &p : parts)
        if (p.tag == tag) return &p;
    return nullptr;
}

// The bytes of a chunk that a load only copies into the machine and no check
// reads: CHR RAM, PRG RAM and the audio ring's samples. (The picture is
// checked, so a reader makes it readable like the small chunks.) A reader writes them straight where they go; every other byte
// is made readable before the checks.
struct span {
    size_t at, n;
};
span copied_span(const cyc_state_chunk &c) {
    switch (c.tag) {
        case TAG_CHRR: return {0, c.length};
        case TAG_CART: return c.length == sizeof(cyc_cart_record) ? span{CART_WRAM_AT, WRAM_SIZE} : span{0, 0};
        case TAG_AOUT: return c.length == sizeof(cyc_audio_output_state) ? span{RING_AT, RING_SIZE} : span{0, 0};
        default: return {0, 0};
    }
}

// The sections a save state walks: the machine's blocks with a chunk, in
// the blocks' order, each with its tag and its part.
struct section_row {
    const cyc_machine_block *block;
    const chunk_part *part;  // null: the block's bytes
    uint32_t tag;
};
constexpr int SECTIONS_MAX = 32;

struct section_table {
    section_row rows[SECTIONS_MAX];
    int count;
};

section_table make_sections() {
    section_table t = {};
    for (uint32_t i = 0; i < cyc_machine_block_count; i++) {
        const cyc_machine_block &b = cyc_machine_blocks[i];
        if (b.chunk == CYC_CHUNK_NONE) continue;
        if (t.count == SECTIONS_MAX) {
            fprintf(stderr, "[cyc state] more machine chunks than the save state has room for\n");
            abort();
        }
        t.rows[t.count++] = {&b, part_of(block_tag(b)), block_tag(b)};
    }
    return t;
}

const section_table &sections_of_machine() {
    static const section_table table = make_sections();
    return table;
}

uint64_t section_size(const section_row &r) {
    return r.part && r.part->size ? r.part->size() : r.block->size;
}

}  // namespace

// ---- [save] -----------------------------------------------------------------

namespace {

bool fail_save(char *message, size_t size, const char *text) {
    say(message, size, text);
    return false;
}

}  // namespace

namespace {

// A save's spans: null `spans` copies everything.
struct span_list {
    cycle_rollback_span *spans;
    size_t max, count;
    bool overflow;
};

// Blocks smaller than this are copied: a span costs its reader a step of its own.
constexpr size_t SPAN_MIN = 4096;

void add_span(span_list &list, size_t offset, size_t n, const uint8_t *bytes) {
    if (list.count == list.max) {
        list.overflow = true;
        return;
    }
    list.spans[list.count++] = {offset, n, bytes};
}

bool save_state(cyc_state_buffer *out, span_list *list, char *message, size_t size);

}  // namespace

bool cyc_state_save_into(cyc_state_buffer *out, char *message, size_t size) {
    return save_state(out, nullptr, message, size);
}

bool cyc_state_save_spans(cyc_state_buffer *out, cycle_rollback_span *spans, size_t max, size_t *count,
                          char *message, size_t size) {
    span_list list = {spans, max, 0, false};
    *count = 0;
    if (!save_state(out, &list, message, size)) return false;
    if (list.overflow) return fail_save(message, size, "more spans than the caller has room for");
    *count = list.count;
    return true;
}

namespace {

bool save_state(cyc_state_buffer *out, span_list *list, char *message, size_t size) {
    out->length = 0;
    out->failed = false;
    cyc_bus_fast_flush();
    if (cyc_fds_is_loaded() && !disk_set) return fail_save(message, size, "the disk system cannot save its state");

    // Every chunk is written in place: a buffer kept between saves makes a
    // save one pass over the machine's blocks, with no allocation.
    if (!buffer_reserve(out, FIRST_ALLOCATION)) return fail_save(message, size, "out of memory");
    fill_header(out->data);
    out->length = CYC_STATE_HEADER_SIZE;

    const section_table &machine = sections_of_machine();
    for (int i = 0; i < machine.count; i++) {
        const section_row &r = machine.rows[i];
        if (!cyc_machine_block_has_chunk(*r.block)) continue;
        const uint64_t n = section_size(r);
        uint8_t *chunk = open_chunk(out, r.tag, n);
        if (!chunk) break;
        const size_t offset = (size_t)(chunk - out->data);
        if (list && r.part && r.part->save) {
            if (const bulk_part *bulk = bulk_of(r.tag)) {
                size_t at = 0, count = 0;
                const uint8_t *bytes = bulk->where(n, &at, &count);
                if (count >= SPAN_MIN && at + count <= n) {
                    bulk->around(chunk, n);
                    add_span(*list, offset + at, count, bytes);
                    continue;
                }
            }
        } else if (list && !r.part && n >= SPAN_MIN) {
            add_span(*list, offset, (size_t)n, (const uint8_t *)r.block->data);
            continue;
        }
        if (r.part && r.part->save) {
            if (!r.part->writes_all) memset(chunk, 0, n);
            r.part->save(chunk, n);
        } else {
            memcpy(chunk, r.block->data, n);
        }
    }

    if (host.save) {
        const size_t n = host.save(nullptr, 0);
        uint8_t *h = open_chunk(out, TAG_HOST, n);
        if (h) memset(h, 0, n);
        if (h && host.save(h, n) != n) return fail_save(message, size, "host section failed");
    }

    for (int i = 0; i < section_count; i++) {
        if (!sections[i].save) continue;
        // Room for the largest payload; the chunk is then cut to what was written.
        const size_t start = out->length;
        uint8_t *mod = open_chunk(out, TAG_MOD, CYC_STATE_NAME_FIELD + CYC_STATE_SECTION_CAPACITY);
        if (!mod) break;
        memset(mod, 0, CYC_STATE_NAME_FIELD);
        memcpy(mod, sections[i].name, strlen(sections[i].name));
        const int n = sections[i].save(mod + CYC_STATE_NAME_FIELD, (int)CYC_STATE_SECTION_CAPACITY);
        if (n < 0 || n > (int)CYC_STATE_SECTION_CAPACITY) {
            char text[160];
            snprintf(text, sizeof text, "mod state '%s' does not fit; nothing saved", sections[i].name);
            return fail_save(message, size, text);
        }
        put_u32(out->data + start + 4, CYC_STATE_NAME_FIELD + (uint32_t)n);
        out->length = start + 8 + CYC_STATE_NAME_FIELD + (size_t)n;
    }

    cyc_state_buffer_append(out, TAG_END, nullptr, 0);
    if (out->failed) return fail_save(message, size, "out of memory");

    cyc_ring_event3(CYC_EV_STATE, 0, cyc_frame_count, (uint32_t)out->length);
    return true;
}

}  // namespace

bool cyc_state_save_buffer(uint8_t **out, size_t *length, char *message, size_t size) {
    if (out) *out = nullptr;
    if (length) *length = 0;
    cyc_state_buffer b = {};
    if (!cyc_state_save_into(&b, message, size)) {
        free(b.data);
        return false;
    }
    if (length) *length = b.length;
    if (!out) {
        free(b.data);
        return true;
    }
    // A caller may keep many states: give back the room the writer reserved.
    uint8_t *fitted = (uint8_t *)realloc(b.data, b.length);
    *out = fitted ? fitted : b.data;
    return true;
}

// ---- [parse] ----------------------------------------------------------------

namespace {

int parse(const state_source &from, const uint8_t *data, size_t length, cyc_state_chunk *chunks, char *message,
          size_t size) {
    if (data && length >= CYC_STATE_HEADER_SIZE) from.view(data, CYC_STATE_HEADER_SIZE);
    if (!data || length < CYC_STATE_HEADER_SIZE || memcmp(data, "CYCSTATE", 8) != 0) {
        say(message, size, "not a save state");
        return -1;
    }
    const uint32_t version = get_u32(data + 8);
    if (version < VERSION_MIN || version > VERSION_MAX) {
        say(message, size, "save state of another version");
        return -1;
    }
    if (get_u32(data + 12) != cyc_machine_prg_hash() || get_u32(data + 16) != cyc_build_info.expected_metadata_hash ||
        get_u32(data + 24) != program_name_crc()) {
        say(message, size, "save state of another program");
        return -1;
    }
    if (get_u32(data + 20) != cyc_state_layout_id()) {
        say(message, size, "save state of another build");
        return -1;
    }
    // Positions and lengths in 64 bits: no chunk length can wrap them.
    uint64_t pos = CYC_STATE_HEADER_SIZE;
    const uint64_t end = length;
    for (int n = 0;; n++) {
        if (n >= (int)CYC_STATE_MAX_CHUNKS || end - pos < 8) {
            say(message, size, "truncated save state");
            return -1;
        }
        from.view(data + pos, 8);
        const uint32_t tag = get_u32(data + pos);
        const uint64_t len = get_u32(data + pos + 4);
        if (len > end - pos - 8) {
            say(message, size, "truncated save state");
            return -1;
        }
        chunks[n] = {tag, (uint32_t)len, data + pos + 8};
        pos += 8 + len;
        if (tag == TAG_END) {
            if (pos != end) {
                say(message, size, "trailing bytes after the save state");
                return -1;
            }
            return n;
        }
    }
}

// What the checks read of a state that a reader makes.
void view_checked(const state_source &from, const cyc_state_chunk *chunks, int count) {
    if (!from.reader) return;
    for (int i = 0; i < count; i++) {
        const span skip = copied_span(chunks[i]);
        from.view(chunks[i].data, skip.at);
        from.view(chunks[i].data + skip.at + skip.n, chunks[i].length - skip.at - skip.n);
    }
}

}  // namespace

int cyc_state_parse(const uint8_t *data, size_t length, cyc_state_chunk *chunks, char *message, size_t size) {
    return parse(state_source{nullptr, data}, data, length, chunks, message, size);
}

// ---- [checks] ---------------------------------------------------------------

namespace {

// The chunks a load uses, found by tag.
struct state_view {
    uint32_t version;
    uint32_t frame;
    int count;
    const cyc_state_chunk *section[SECTIONS_MAX];  // per machine section, or null
    const cyc_state_chunk *hostc;
    const cyc_state_chunk *mod[CYC_STATE_SECTION_MAX];  // per registered section, or null
    // The chunks the checks look at by name.
    const cyc_state_chunk *cpu, *hw, *time, *regn, *zapp, *cart, *ppu, *apu, *fdsm, *fdsh;
    const cyc_state_chunk *pici, *picl, *picb, *trac;
};

const cyc_state_chunk *first(const cyc_state_chunk *chunks, int count, uint32_t tag) {
    for (int i = 0; i < count; i++)
        if (chunks[i].tag == tag) return &chunks[i];
    return nullptr;
}

void find_blocks(state_view &v, const cyc_state_chunk *chunks) {
    const section_table &machine = sections_of_machine();
    for (int i = 0; i < machine.count; i++) v.section[i] = first(chunks, v.count, machine.rows[i].tag);
    auto by_tag = [&](uint32_t tag) { return first(chunks, v.count, tag); };
    v.cpu = by_tag(TAG_CPU);
    v.hw = by_tag(TAG_HW);
    v.time = by_tag(TAG_TIME);
    v.regn = by_tag(TAG_REGN);
    v.zapp = by_tag(TAG_ZAPP);
    v.cart = by_tag(TAG_CART);
    v.ppu = by_tag(TAG_PPU);
    v.apu = by_tag(TAG_APU);
    v.fdsm = by_tag(TAG_FDSM);
    v.fdsh = by_tag(TAG_FDSH);
    v.pici = by_tag(TAG_PICI);
    v.picl = by_tag(TAG_PICL);
    v.picb = by_tag(TAG_PICB);
    v.trac = by_tag(TAG_TRAC);
    v.hostc = first(chunks, v.count, TAG_HOST);
}

// Every chunk without a check of its own is there exactly when the machine
// as it is would write it, and has the size its block or part gives.
bool sections_fit(const state_view &v) {
    const section_table &machine = sections_of_machine();
    for (int i = 0; i < machine.count; i++) {
        const section_row &r = machine.rows[i];
        if (r.part && r.part->own_check) continue;
        const cyc_state_chunk *c = v.section[i];
        if (!cyc_machine_block_has_chunk(*r.block)) {
            if (c) return false;
            continue;
        }
        if (!c) return false;
        if (r.part && r.part->fits ? !r.part->fits(*c) : c->length != section_size(r)) return false;
    }
    return true;
}

bool sized(const cyc_state_chunk *c, uint64_t length) {
    return c && c->length == length;
}

// The cartridge record of the state against the running one. Everything
// the image fixes (sizes, page counts, CHR RAM place, PRG RAM size, header,
// mapper, what the board has) must agree, padding must be zero, and every
// bank entry must point into memory that exists; the board then checks the
// registers it uses as an index, a shift or a count.
bool cart_fits(const cyc_cart_record *s) {
    const cyc_cart_record &live = cyc_cart;
    // Where the medium lies is the running machine's business alone.
    if (s->prg_rom_offset != 0 || s->chr_offset != 0) return false;
    auto rows_fit = [&](const cyc_cart_field *rows, uint32_t count) {
        for (uint32_t i = 0; i < count; i++) {
            const cyc_cart_field &r = rows[i];
            const uint8_t *a = (const uint8_t *)s + r.offset;
            const uint8_t *b = (const uint8_t *)&live + r.offset;
            const uint64_t n = (uint64_t)r.size * r.count;
            if (r.offset == offsetof(cyc_cart_record, prg_rom_offset) || r.offset == offsetof(cyc_cart_record, chr_offset))
                continue;
            if (r.use & (CYC_FIELD_IMAGE | CYC_FIELD_DERIVED)) {
                if (memcmp(a, b, n) != 0) return false;
            } else if (r.use & CYC_FIELD_PAD) {
                for (uint64_t k = 0; k < n; k++)
                    if (a[k]) return false;
            }
        }
        return true;
    };
    if (!rows_fit(cyc_cart_fields, cyc_cart_field_count)) return false;
    if (!rows_fit(cyc_board.fields, cyc_board.field_count)) return false;

    const uint64_t prg_bytes = (uint64_t)live.prg_pages * 4096;
    for (uint32_t e : s->prg_off) {
        if (e & CYC_PRG_OPEN_BUS) continue;
        if (e & CYC_PRG_RAM) {
            if (((e & ~CYC_PRG_RAM) | 0xFFFu) >= sizeof live.wram) return false;
        } else if ((uint64_t)(e | 0xFFFu) >= prg_bytes) {
            return false;
        }
    }
    const uint64_t chr_bytes = cyc_cart_medium.bytes && cyc_cart_medium.size > live.chr_offset
                                   ? cyc_cart_medium.size - live.chr_offset
                                   : 0;
    // CHR RAM reads wrap at its size; everything else reads the table's offset.
    const bool chr_wraps = live.chr_is_ram && live.chr_size != 0;
    for (uint32_t e : s->chr_off)
        if (!chr_wraps && (uint64_t)(e | 0x3FFu) >= chr_bytes && e != 0) return false;
    if (s->wram_off >= sizeof live.wram) return false;
    if (s->mirroring > 3) return false;
    char why[128];
    return cyc_board.state_check(s, why, sizeof why);
}

// What the machine uses as an index, a shift or a count, for every version,
// and the flags and padding of the blocks: a state holds nothing the machine
// could never have made itself.
bool machine_fits(const state_view &v) {
    // The payload is bytes in the caller's buffer, aligned or not.
    cyc_cpu_regs cpu;
    memcpy(&cpu, v.cpu->data, sizeof cpu);
    const uint8_t cpu_flags[] = {cpu.c,           cpu.z,        cpu.i,           cpu.d,           cpu.v,
                                 cpu.n,           cpu.nmi_line, cpu.nmi_edge,    cpu.nmi_pending, cpu.irq_pending,
                                 cpu.reset_pending, cpu.halted, cpu.reset_requested};
    for (uint8_t f : cpu_flags)
        if (f > 1) return false;
    if (cpu.zero != 0) return false;

    const uint8_t *hw = v.hw->data;
    const uint8_t tick = hw[offsetof(cyc_bus_state, tick)], align = hw[offsetof(cyc_bus_state, align)];
    const bool pal = cyc_region == 1;
    if (tick > (pal ? 16 : 12) || align > 3) return false;
    for (size_t i = 0; i < sizeof cyc_bus.pad0; i++)
        if (hw[offsetof(cyc_bus_state, pad0) + i]) return false;
    if (hw[offsetof(cyc_bus_state, pad1)] || hw[offsetof(cyc_bus_state, cpu_reading)] > 1 ||
        hw[offsetof(cyc_bus_state, data_driven)] > 1 || hw[offsetof(cyc_bus_state, irq_line)] > 1)
        return false;

    cyc_ppu_state p;
    memcpy(&p, v.ppu->data, sizeof p);
    if (p.scanline > (pal ? 311 : 261) || p.dot > 340) return false;
    if (p.oam2_addr >= 32 || p.emphasis > 7 || p.fine_x > 7) return false;
    // The scroll registers are 15 bits, the PPU's bus 14; the rendering count
    // saturates at 5.
    if (p.v > 0x7FFF || p.t > 0x7FFF || p.vbus > 0x3FFF || p.render_count > 5) return false;
    const uint8_t ppu_flags[] = {p.odd_frame, p.skipped_dot, p.nmi_enable, p.inc32,       p.sprite16,   p.sprite_table,
                                 p.bg_table,  p.greyscale,   p.show_bg8,   p.show_spr8,   p.show_bg,    p.show_spr,
                                 p.eval_bg,   p.eval_spr,    p.instant_bg, p.instant_spr, p.addr_latch, p.vblank,
                                 p.vblank_pending, p.read2002, p.copy_v,   p.palc_disabled};
    for (uint8_t f : ppu_flags)
        if (f > 1) return false;
    if (p.pad0 != 0 || p.pad1 != 0) return false;

    // The mixer's tables are indexed by the channel levels, the timers count
    // from the periods.
    cyc_apu_state a;
    memcpy(&a, v.apu->data, sizeof a);
    return cyc_apu_state_fits(&a, cyc_region);
}

// The picture and the trace as the PPU and the bus leave them: a pixel is
// emphasis << 6 | a 6-bit colour, a scanline row holds the 15-bit scroll, a
// fine x below 8, only the three control bits it records and a zero pad, an
// opacity byte is 0 or 1, and the traced cycles are never more than the
// cycles since power-on.
bool picture_fits(const state_view &v) {
    for (uint32_t row = 0; row < v.picl->length / sizeof(cyc_ppu_line_info); row++) {
        cyc_ppu_line_info line;
        memcpy(&line, v.picl->data + row * sizeof line, sizeof line);
        if (line.v > 0x7FFF || line.fine_x > 7 || (line.ctrl & ~0x38) != 0 || line.pad != 0) return false;
    }
    // Eight bytes at a time (the sizes are whole words): four pixels, in the
    // machine's own byte order, or eight opacity bytes.
    auto any_bits = [](const cyc_state_chunk *c, uint64_t outside) {
        uint64_t seen = 0;
        for (uint32_t i = 0; i + 8 <= c->length; i += 8) {
            uint64_t word;
            memcpy(&word, c->data + i, 8);
            seen |= word & outside;
        }
        return seen != 0;
    };
    if (any_bits(v.pici, 0xFE00FE00FE00FE00ull) || any_bits(v.picb, 0xFEFEFEFEFEFEFEFEull)) return false;
    uint64_t cycles;
    memcpy(&cycles, v.hw->data + offsetof(cyc_bus_state, cycles), sizeof cycles);
    const uint32_t traced = get_u32(v.trac->data + 8);
    return cycles > UINT32_MAX || traced <= cycles;
}

bool time_fits(const state_view &v) {
    if (v.version == 1) return v.time == nullptr;
    if (!sized(v.time, sizeof(cyc_extra_lines_state))) return false;
    cyc_extra_lines_state t;
    memcpy(&t, v.time->data, sizeof t);
    if (t.count > 262 || t.line > 262 || t.active > 1) return false;
    if (t.count != 0 && !cyc_machine_extra_scanlines_allowed()) return false;
    if ((t.line != 0) != (t.active == 1)) return false;
    return t.pad[0] == 0 && t.pad[1] == 0 && t.pad[2] == 0;
}

bool zapper_fits(const state_view &v) {
    if (v.version == 3 && !v.zapp) return false;
    if (v.version <= 2 && v.zapp) return false;
    if (!v.zapp) return true;
    if (v.zapp->length != sizeof(cyc_zapper_state)) return false;
    cyc_zapper_state z;
    memcpy(&z, v.zapp->data, sizeof z);
    if (z.port != 1 && z.port != 2) return false;
    if (z.trigger > 1) return false;
    if (z.x == -1 && z.y == -1) {
    } else if ((uint16_t)z.x > 255 || (uint16_t)z.y > 239) {
        return false;
    }
    if (z.pad[0] || z.pad[1]) return false;
    if (z.light_until > z.light_clock && z.light_until - z.light_clock > 6820) return false;
    return true;
}

bool region_fits(const state_view &v) {
    cyc_region_state r = {};
    if (v.version == 4) {
        if (!sized(v.regn, sizeof r)) return false;
        memcpy(&r, v.regn->data, sizeof r);
    } else if (v.regn) {
        return false;
    }
    if (r.region != cyc_region) return false;
    if (r.region == 1 ? r.pal_phase >= 5 : r.pal_phase != 0) return false;
    for (uint8_t b : r.pad)
        if (b) return false;
    if (v.version == 4) {
        const uint8_t tick = v.hw->data[offsetof(cyc_bus_state, tick)];
        const uint8_t align = v.hw->data[offsetof(cyc_bus_state, align)];
        uint16_t scanline, dot;
        memcpy(&scanline, v.ppu->data + offsetof(cyc_ppu_state, scanline), 2);
        memcpy(&dot, v.ppu->data + offsetof(cyc_ppu_state, dot), 2);
        if (r.region != 1 || tick > 16 || align >= 4 || scanline > 311 || dot > 340) return false;
    }
    return true;
}

bool disk_fits(const state_view &v, char *message, size_t size) {
    if (cyc_fds_is_loaded()) {
        if (!disk_set || !v.fdsm || !sized(v.fdsh, CYC_STATE_FDS_ASSISTANT_SIZE) ||
            !disk.drive_chunk_restore(v.fdsm->data, v.fdsm->length, false)) {
            say(message, size, "save state of another disk image or FDS options");
            return false;
        }
    } else if (v.fdsm || v.fdsh) {
        say(message, size, "save state of a disk program");
        return false;
    }
    return true;
}

// The "MOD " chunk of each registered section: the last one that names it.
void find_sections(state_view &v, const cyc_state_chunk *chunks) {
    for (int s = 0; s < section_count; s++) {
        v.mod[s] = nullptr;
        for (int i = 0; i < v.count; i++)
            if (chunks[i].tag == TAG_MOD && chunks[i].length >= CYC_STATE_NAME_FIELD &&
                strncmp((const char *)chunks[i].data, sections[s].name, CYC_STATE_NAME_FIELD) == 0)
                v.mod[s] = &chunks[i];
    }
}

// A chunk given twice: every tag once, "MOD " once per section name. Which
// of two copies counts would otherwise be the reader's guess, and a second
// copy may carry what the checks of the first never saw.
bool has_duplicate(const cyc_state_chunk *chunks, int count) {
    for (int i = 0; i < count; i++)
        for (int k = i + 1; k < count; k++) {
            if (chunks[i].tag != chunks[k].tag) continue;
            if (chunks[i].tag != TAG_MOD) return true;
            const bool named = chunks[i].length >= CYC_STATE_NAME_FIELD && chunks[k].length >= CYC_STATE_NAME_FIELD;
            if (!named || strncmp((const char *)chunks[i].data, (const char *)chunks[k].data, CYC_STATE_NAME_FIELD) == 0)
                return true;
        }
    return false;
}

const uint8_t *section_payload(const state_view &v, int s, int *length) {
    const cyc_state_chunk *c = v.mod[s];
    *length = c ? (int)(c->length - CYC_STATE_NAME_FIELD) : 0;
    return c ? c->data + CYC_STATE_NAME_FIELD : nullptr;
}

}  // namespace

// ---- [load] -----------------------------------------------------------------

namespace {

bool fail_load(char *message, size_t size, const char *text) {
    if (text) say(message, size, text);
    cyc_ring_event3(CYC_EV_STATE, 2, cyc_frame_count, 0);
    return false;
}

void apply(const state_view &v, const state_source &from) {
    cyc_cpu_fast.budget = 0;
    cyc_cpu_fast.taken = 0;
    cyc_cpu_fast.enabled = 0;

    const section_table &machine = sections_of_machine();
    for (int i = 0; i < machine.count; i++) {
        const section_row &r = machine.rows[i];
        const cyc_state_chunk *c = v.section[i];
        if (r.part && r.part->load)
            r.part->load(c, from);
        else if (c)
            from.copy(r.block->data, c->data, r.block->size);
    }

    cyc_ppu_redecide_mode();
    cyc_board_vrc7_audio_rebuild();
    cyc_board.state_loaded();
    cyc_ramview_reset_states();
    cyc_bus_opcode_fetch = 0;
    cyc_frame_done = 0;
    cyc_capture_hit = 0;
    cyc_stop_flag = 0;
    cyc_hook_declined_pc = -1;
    cyc_hook_exit_flag = 0;
    cyc_frame_count = v.frame;
}

}  // namespace

namespace {

bool load_state(const state_source &from, const uint8_t *data, size_t length, char *message, size_t size) {
    cyc_state_chunk chunks[CYC_STATE_MAX_CHUNKS];
    state_view v = {};
    v.count = parse(from, data, length, chunks, message, size);
    if (v.count < 0) return fail_load(message, size, nullptr);
    view_checked(from, chunks, v.count);
    if (has_duplicate(chunks, v.count)) return fail_load(message, size, "save state holds a chunk twice");
    v.version = get_u32(data + 8);
    v.frame = get_u32(data + 28);
    find_blocks(v, chunks);
    find_sections(v, chunks);

    const char *mismatch = "save state sections do not match this machine";
    if (!sections_fit(v)) return fail_load(message, size, mismatch);
    if (!time_fits(v)) return fail_load(message, size, "invalid CPU budget enhancement state");
    if (!zapper_fits(v)) return fail_load(message, size, "invalid Zapper state");
    if (!region_fits(v)) return fail_load(message, size, "save state has incompatible region or invalid clock phase");
    if (!machine_fits(v) || !picture_fits(v)) return fail_load(message, size, mismatch);
    {
        // The record is checked from an aligned copy: the payload may sit
        // anywhere. Too large for the stack, and a match loads often; PRG
        // RAM, which no check reads, is not copied.
        static cyc_cart_record cart;
        uint8_t *record = (uint8_t *)&cart;
        memcpy(record, v.cart->data, CART_WRAM_AT);
        memcpy(record + CART_AFTER_WRAM, v.cart->data + CART_AFTER_WRAM, sizeof cart - CART_AFTER_WRAM);
        if (!cart_fits(&cart)) return fail_load(message, size, mismatch);
    }
    if (!disk_fits(v, message, size)) return fail_load(message, size, nullptr);
    if (host.load ? !v.hostc || !host.load(v.hostc->data, v.hostc->length, false) : v.hostc != nullptr)
        return fail_load(message, size, "save state's host section does not match this host");
    for (int s = 0; s < section_count; s++) {
        // No section saves more than its capacity: a larger chunk is not one of ours.
        const bool too_large = v.mod[s] && v.mod[s]->length - CYC_STATE_NAME_FIELD > CYC_STATE_SECTION_CAPACITY;
        int n = 0;
        const uint8_t *payload = too_large ? nullptr : section_payload(v, s, &n);
        if (too_large || (sections[s].validate && !sections[s].validate(payload, n))) {
            char text[160];
            snprintf(text, sizeof text, "mod state '%s' is incompatible; nothing loaded", sections[s].name);
            return fail_load(message, size, text);
        }
    }

    // Everything has been checked: from here on the load cannot fail.
    apply(v, from);
    if (host.load) host.load(v.hostc->data, v.hostc->length, true);
    for (int s = 0; s < section_count; s++) {
        cyc_state_load_fn load = cyc_state_section_loader(sections[s].name);
        if (!load) continue;
        int n = 0;
        const uint8_t *payload = section_payload(v, s, &n);
        if (!load(payload, n)) {
            fprintf(stderr, "[cyc state] mod '%s' did not take its state\n", sections[s].name);
            fflush(stderr);
        }
    }
    cyc_ring_event3(CYC_EV_STATE, 1, cyc_frame_count, (uint32_t)length);
    cyc_state_load_count++;
    return true;
}

}  // namespace

bool cyc_state_load_buffer(const uint8_t *data, size_t length, char *message, size_t size) {
    return load_state(state_source{nullptr, data}, data, length, message, size);
}

bool cyc_state_load_reader(const cyc_state_reader *reader, char *message, size_t size) {
    if (!reader || !reader->view || !reader->copy) return fail_load(message, size, "not a save state");
    return load_state(state_source{reader, reader->bytes}, reader->bytes, reader->length, message, size);
}

// ---- [files] ----------------------------------------------------------------

bool cyc_state_save_file(const char *path, char *message, size_t size) {
    // The buffer stays for the next save: a fresh one would be faulted in
    // page by page at every save, which took longer than writing the state.
    static cyc_state_buffer kept = {};
    if (!cyc_state_save_into(&kept, message, size)) return false;
    // The name of the temporary must fit the bounds the format keeps.
    if (!path || strlen(path) + 4 >= 1100) {
        say(message, size, "cannot write the save state file: the path is too long");
        return false;
    }
    // A failure says the system's reason (a full disk, a folder that takes
    // no files), else the writer's.
    char why[256] = "";
    int error = 0;
    if (plat_write_file_replacing(path, kept.data, kept.length, &error, why, sizeof why) == PLAT_REPLACE_OK) return true;
    if (message && size)
        snprintf(message, size, "cannot write the save state file: %s", error ? plat_error_text(error) : why);
    return false;
}

bool cyc_state_load_file(const char *path, char *message, size_t size) {
    std::vector<uint8_t> bytes;
    const int r = path ? plat_read_file_max(path, FILE_LIMIT, bytes) : PLAT_READ_OPEN_FAILED;
    if (r == PLAT_READ_OPEN_FAILED) {
        say(message, size, "no save state there");
        return false;
    }
    if (r != PLAT_READ_OK || bytes.empty()) {
        say(message, size, "cannot read the save state file");
        return false;
    }
    return cyc_state_load_buffer(bytes.data(), bytes.size(), message, size);
}
