// Hostile save states against the loader (see state_fuzz.h).
#include "state_fuzz.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cartridge/board.h"
#include "state_chunks.h"
#include "state_machine.h"
#include "support/rng.h"

namespace {

// An MMC1 board with PRG RAM and CHR RAM: the board check, the CHR RAM
// chunk and the PRG RAM bank all take part. The picture is on (64 sprites on
// the first lines) and every sound channel plays, so that what a state sets
// is used.
const std::vector<uint8_t> program = {
    0xA9, 0x80, 0x8D, 0x00, 0x20,  // LDA #$80 / STA $2000 (NMI on)
    0xA9, 0x1E, 0x8D, 0x01, 0x20,  // LDA #$1E / STA $2001 (background and sprites on)
    0xA9, 0x1F, 0x8D, 0x15, 0x40,  // LDA #$1F / STA $4015 (every channel on)
    0xA9, 0xBF, 0x8D, 0x00, 0x40,  // LDA #$BF / STA $4000
    0xA9, 0x89, 0x8D, 0x01, 0x40,  // LDA #$89 / STA $4001 (pulse 1 with a sweep)
    0xA9, 0x40, 0x8D, 0x02, 0x40,  // LDA #$40 / STA $4002
    0xA9, 0x08, 0x8D, 0x03, 0x40,  // LDA #$08 / STA $4003
    0xA9, 0xFF, 0x8D, 0x08, 0x40,  // LDA #$FF / STA $4008
    0xA9, 0x40, 0x8D, 0x0A, 0x40,  // LDA #$40 / STA $400A
    0xA9, 0x08, 0x8D, 0x0B, 0x40,  // LDA #$08 / STA $400B (triangle)
    0xA9, 0x3F, 0x8D, 0x0C, 0x40,  // LDA #$3F / STA $400C
    0xA9, 0x05, 0x8D, 0x0E, 0x40,  // LDA #$05 / STA $400E
    0xA9, 0x08, 0x8D, 0x0F, 0x40,  // LDA #$08 / STA $400F (noise)
    0xA9, 0x4F, 0x8D, 0x10, 0x40,  // LDA #$4F / STA $4010
    0xA9, 0x00, 0x8D, 0x12, 0x40,  // LDA #$00 / STA $4012
    0xA9, 0x01, 0x8D, 0x13, 0x40,  // LDA #$01 / STA $4013 (a looping sample)
    0xEE, 0x00, 0x60,              // loop: INC $6000
    0xAD, 0x00, 0x60, 0x8D, 0x07, 0x20,  // LDA $6000 / STA $2007
    0xA9, 0x00, 0x8D, 0x00, 0xE0,  // LDA #0 / STA $E000 (one serial bit)
    0x4C, 0x50, 0x80,              // JMP loop
};

struct fuzz_machine {
    bool ready = false;
    std::vector<uint8_t> good;   // a state of the machine
    std::vector<uint8_t> bytes;  // the machine right after `good` was loaded
};
fuzz_machine m;

bool load(const std::vector<uint8_t> &state, char *message, size_t size) {
    return cyc_state_load_buffer(state.data(), state.size(), message, size);
}

bool ensure_machine(std::string *why) {
    if (m.ready) return true;
    std::vector<uint8_t> image = state_nrom_image(program, true, 1);
    image[8] = 1;  // 8 KiB of PRG RAM
    if (!state_boot(image, 1)) {
        *why = "the machine does not boot";
        return false;
    }
    cyc_machine_audio_enable(48000);
    state_run(3);
    uint8_t *data = nullptr;
    size_t length = 0;
    char message[256] = "";
    if (!cyc_state_save_buffer(&data, &length, message, sizeof message)) {
        *why = message;
        return false;
    }
    m.good.assign(data, data + length);
    free(data);
    if (!load(m.good, message, sizeof message)) {
        *why = std::string("the good state does not load: ") + message;
        return false;
    }
    m.bytes = state_machine_bytes();
    m.ready = true;
    return true;
}

// The fields the loader checks, by chunk: where they are and how wide.
struct checked_field {
    const char *tag;  // "" for the header
    uint32_t offset;
    uint32_t size;
};

const checked_field checked[] = {
    {"", 8, 4},   {"", 12, 4}, {"", 16, 4}, {"", 20, 4}, {"", 24, 4}, {"", 28, 4},
    {"HW  ", 0, 1}, {"HW  ", 1, 1},
    {"TIME", 0, 2}, {"TIME", 2, 2}, {"TIME", 4, 1}, {"TIME", 5, 3},
    {"PPU ", offsetof(cyc_ppu_state, scanline), 2}, {"PPU ", offsetof(cyc_ppu_state, dot), 2},
    {"PPU ", offsetof(cyc_ppu_state, oam2_addr), 1}, {"PPU ", offsetof(cyc_ppu_state, emphasis), 1},
    {"PPU ", offsetof(cyc_ppu_state, fine_x), 1},
    {"APU ", offsetof(cyc_apu_state, pulse) + 4, 1}, {"APU ", offsetof(cyc_apu_state, pulse) + 7, 1},
    {"APU ", offsetof(cyc_apu_state, pulse) + 14, 1}, {"APU ", offsetof(cyc_apu_state, pulse) + 17, 1},
    {"APU ", offsetof(cyc_apu_state, tri_step), 1}, {"APU ", offsetof(cyc_apu_state, tri_output), 1},
    {"APU ", offsetof(cyc_apu_state, noise_env_decay), 1}, {"APU ", offsetof(cyc_apu_state, dmc_level), 1},
    {"AOUT", 0, 4}, {"AOUT", 4, 4}, {"AOUT", 8, 4}, {"AOUT", 12, 4}, {"AOUT", 16, 4}, {"AOUT", 20, 4},
    {"AOUT", 24, 8}, {"AOUT", 32, 8}, {"AOUT", 40, 8}, {"AOUT", 96, 8},
    {"CART", offsetof(cyc_cart_record, prg_rom_offset), 8}, {"CART", offsetof(cyc_cart_record, chr_offset), 8},
    {"CART", offsetof(cyc_cart_record, prg_rom_size), 4}, {"CART", offsetof(cyc_cart_record, prg_pages), 4},
    {"CART", offsetof(cyc_cart_record, chr_size), 4}, {"CART", offsetof(cyc_cart_record, chr_pages), 4},
    {"CART", offsetof(cyc_cart_record, chr_is_ram), 1}, {"CART", offsetof(cyc_cart_record, chr_ram_offset), 4},
    {"CART", offsetof(cyc_cart_record, chr_ram_size), 4}, {"CART", offsetof(cyc_cart_record, pad0), 3},
    {"CART", offsetof(cyc_cart_record, header), 4}, {"CART", offsetof(cyc_cart_record, header) + 8, 4},
    {"CART", offsetof(cyc_cart_record, wram_size), 4}, {"CART", offsetof(cyc_cart_record, wram_off), 4},
    {"CART", offsetof(cyc_cart_record, mapper), 2}, {"CART", offsetof(cyc_cart_record, mirroring), 1},
    {"CART", offsetof(cyc_cart_record, ppu_watch), 1}, {"CART", offsetof(cyc_cart_record, cpu_tick), 1},
    {"CART", offsetof(cyc_cart_record, wram_present), 1}, {"CART", offsetof(cyc_cart_record, pad2), 7},
    {"CART", offsetof(cyc_cart_record, shift), 1}, {"CART", offsetof(cyc_cart_record, shift_count), 1},
    {"CART", offsetof(cyc_cart_record, pad4), 7}, {"CART", offsetof(cyc_cart_record, pad6), 3},
    {"CART", offsetof(cyc_cart_record, prg_off), 4}, {"CART", offsetof(cyc_cart_record, prg_off) + 12, 4},
    {"CART", offsetof(cyc_cart_record, prg_off) + 28, 4}, {"CART", offsetof(cyc_cart_record, chr_off), 4},
    {"CART", offsetof(cyc_cart_record, chr_off) + 28, 4},
};

// Values that sit on the edges of what the checks allow.
uint64_t edge_value(test_rng &rng, uint32_t size) {
    static const uint64_t edges[] = {0,   1,   2,   3,   4,    5,    7,    8,    12,    13,         15,   16,   17,
                                     31,  32,  127, 128, 239,  240,  255,  256,  261,   262,        311,  312,  340,
                                     341, 0x1000, 0x7FFF, 0x8000, 0x1FFFF, 0x20000, 0x40000000, 0x80000000, 0xFFFFFFFF};
    if (rng.below(4) == 0) return ((uint64_t)rng.next() << 32 | rng.next()) >> (64 - 8 * size);
    return edges[rng.below(sizeof edges / sizeof edges[0])];
}

void put(std::vector<uint8_t> &v, size_t at, uint64_t value, uint32_t size) {
    for (uint32_t i = 0; i < size && at + i < v.size(); i++) v[at + i] = (uint8_t)(value >> (8 * i));
}

// Chunk heads of a well-formed state: (offset of the head).
std::vector<size_t> chunk_heads(const std::vector<uint8_t> &s) {
    std::vector<size_t> heads;
    size_t pos = 32;
    while (pos + 8 <= s.size()) {
        heads.push_back(pos);
        uint32_t n;
        memcpy(&n, s.data() + pos + 4, 4);
        pos += 8 + (size_t)n;
    }
    return heads;
}

std::vector<uint8_t> mutate(test_rng &rng) {
    std::vector<uint8_t> s = m.good;
    switch (rng.below(6)) {
        case 0:  // truncation
            s.resize(rng.below((uint32_t)s.size()));
            break;
        case 1:  // bit flips
            for (uint32_t i = 0, n = 1 + rng.below(8); i < n; i++) s[rng.below((uint32_t)s.size())] ^= (uint8_t)(1u << rng.below(8));
            break;
        case 2: {  // a chunk's length
            std::vector<size_t> heads = chunk_heads(s);
            const size_t at = heads[rng.below((uint32_t)heads.size())] + 4;
            uint32_t n;
            memcpy(&n, s.data() + at, 4);
            const uint32_t choices[] = {0, n - 1, n + 1, n + 8, 0xFFFFFFFFu, 0x7FFFFFFFu, rng.next()};
            put(s, at, choices[rng.below(7)], 4);
            break;
        }
        case 3:
        case 4: {  // checked fields, one or several
            state_parts p = state_parts::split(s);
            for (uint32_t i = 0, n = 1 + rng.below(3); i < n; i++) {
                const checked_field &f = checked[rng.below(sizeof checked / sizeof checked[0])];
                std::vector<uint8_t> *bytes = &p.header;
                if (f.tag[0]) {
                    state_chunk_copy *c = p.find(f.tag);
                    if (!c) continue;
                    bytes = &c->payload;
                }
                put(*bytes, f.offset, edge_value(rng, f.size), f.size);
            }
            s = p.join();
            break;
        }
        default: {  // chunks added, removed, doubled or changed in kind
            state_parts p = state_parts::split(s);
            switch (rng.below(6)) {
                case 0: {
                    std::vector<uint8_t> z(24, 0);
                    for (uint8_t &b : z) b = (uint8_t)edge_value(rng, 1);
                    p.set_version(3);
                    p.add("ZAPP", z);
                    break;
                }
                case 1:
                    p.chunks.erase(p.chunks.begin() + rng.below((uint32_t)p.chunks.size() - 1));
                    break;
                case 2: {
                    const state_chunk_copy c = p.chunks[rng.below((uint32_t)p.chunks.size() - 1)];
                    p.add(c.tag, c.payload);
                    break;
                }
                case 3:
                    p.add("MOD ", state_mod_payload("some section", std::vector<uint8_t>(rng.below(100), 7)));
                    break;
                case 4:
                    p.add(rng.below(2) ? "FDSM" : "HOST", std::vector<uint8_t>(rng.below(100)));
                    break;
                default:
                    p.set_version(rng.below(6));
                    break;
            }
            s = p.join();
            break;
        }
    }
    return s;
}

}  // namespace

namespace {

// The state read through a reader that makes each byte only when the loader
// asks for it: the bytes it was not asked for hold a pattern, so a check
// that read one would see what the state does not hold.
struct lazy_state {
    const uint8_t *state;
    std::vector<uint8_t> made;
    bool outside = false;  // a range past the state was asked for
};
void lazy_view(void *user, size_t offset, size_t n) {
    lazy_state &l = *(lazy_state *)user;
    if (offset > l.made.size() || n > l.made.size() - offset) {
        l.outside = true;
        return;
    }
    memcpy(l.made.data() + offset, l.state + offset, n);
}
void lazy_copy(void *user, size_t offset, size_t n, void *dst) {
    lazy_state &l = *(lazy_state *)user;
    if (offset > l.made.size() || n > l.made.size() - offset) {
        l.outside = true;
        return;
    }
    memcpy(dst, l.state + offset, n);
}

// The reader's load against the buffer's: the same answer, the same
// message, the same machine after it. Leaves the machine as the buffer's
// load left it.
bool same_through_reader(const uint8_t *data, size_t size, std::string *why) {
    // Kept between inputs: a fresh one each time would cost more than the loads.
    static lazy_state l;
    l.state = data;
    l.made.assign(size, 0xA5);
    l.outside = false;
    const cyc_state_reader reader = {&l, l.made.data(), size, lazy_view, lazy_copy};
    char message[256] = "", message_read[256] = "";
    const bool taken_read = cyc_state_load_reader(&reader, message_read, sizeof message_read);
    // A refusal leaves the machine as it was, which the caller checks.
    std::vector<uint8_t> after_read;
    if (taken_read) {
        after_read = state_machine_bytes();
        if (!load(m.good, message, sizeof message)) {
            *why = std::string("the good state stopped loading: ") + message;
            return false;
        }
    }
    const bool taken = cyc_state_load_buffer(data, size, message, sizeof message);
    if (l.outside) {
        *why = "the reader was asked for bytes past the state";
        return false;
    }
    if (taken != taken_read || strcmp(message, message_read) != 0) {
        *why = std::string("read through a reader: ") + (taken_read ? "taken" : message_read) + "; as a buffer: " +
               (taken ? "taken" : message);
        return false;
    }
    if (taken && state_first_difference(after_read, state_machine_bytes()) != -1) {
        *why = "a state read through a reader made another machine";
        return false;
    }
    return true;
}

}  // namespace

bool state_fuzz_one(const uint8_t *data, size_t size, std::string *why) {
    if (!ensure_machine(why)) return false;
    // Read through a reader, then as a buffer: the same outcome.
    if (!same_through_reader(data, size, why)) return false;
    char message[256] = "";
    if (!cyc_state_load_buffer(data, size, message, sizeof message)) {
        if (!message[0]) {
            *why = "a refusal without a message";
            return false;
        }
        if (state_first_difference(m.bytes, state_machine_bytes()) != -1) {
            *why = std::string("a refused state changed the machine: ") + message;
            return false;
        }
        return true;
    }
    // Accepted: a frame must run, then the machine goes back to the good state.
    state_run(1);
    if (!load(m.good, message, sizeof message)) {
        *why = std::string("the good state stopped loading: ") + message;
        return false;
    }
    return true;
}

bool state_fuzz_edit(const uint8_t *ops, size_t size, std::string *why) {
    if (!ensure_machine(why)) return false;
    std::vector<uint8_t> s = m.good;
    // Six bytes an edit: u32 place, value, kind.
    for (size_t i = 0; i + 6 <= size && !s.empty(); i += 6) {
        uint32_t place;
        memcpy(&place, ops + i, 4);
        const uint8_t value = ops[i + 4], kind = ops[i + 5];
        const size_t at = place % s.size();
        switch (kind % 4) {
            case 0: s[at] = value; break;
            case 1: s[at] ^= value; break;
            case 2: s.resize(at); break;
            default: {
                std::vector<size_t> heads = chunk_heads(s);
                if (!heads.empty()) put(s, heads[place % heads.size()] + 4, (uint64_t)value << (8 * (kind >> 6)), 4);
                break;
            }
        }
    }
    return state_fuzz_one(s.data(), s.size(), why);
}

bool state_fuzz_fields(uint8_t fill, std::string *why) {
    if (!ensure_machine(why)) return false;
    struct row {
        const char *tag;
        uint64_t offset, size;
        std::string name;
    };
    std::vector<row> rows;
    for (uint64_t i = 0; i < 20; i++) rows.push_back({"CPU ", i, i == 0 ? 2u : 1u, "byte " + std::to_string(i)});
    const struct {
        const char *name;
        uint64_t offset, size;
    } bus[] = {{"tick", 0, 1},         {"align", 1, 1},      {"pad0", 2, 6},     {"cycles", 8, 8},
               {"cpu_addr", 16, 2},    {"cpu_reading", 18, 1}, {"data_bus", 19, 1}, {"internal_bus", 20, 1},
               {"data_driven", 21, 1}, {"irq_line", 22, 1},  {"pad1", 2071, 1}};
    for (const auto &b : bus) rows.push_back({"HW  ", b.offset, b.size, b.name});
    for (uint64_t i = 0; i < 8; i++) rows.push_back({"TIME", i, 1, "byte " + std::to_string(i)});
    for (uint32_t i = 0; i < cyc_cart_field_count; i++)
        rows.push_back({"CART", cyc_cart_fields[i].offset, (uint64_t)cyc_cart_fields[i].size * cyc_cart_fields[i].count,
                        cyc_cart_fields[i].name});
    for (uint32_t i = 0; i < cyc_board.field_count; i++)
        rows.push_back({"CART", cyc_board.fields[i].offset, (uint64_t)cyc_board.fields[i].size * cyc_board.fields[i].count,
                        std::string("board ") + cyc_board.fields[i].name});
    for (const cyc_field_desc &f : cyc_ppu_fields) rows.push_back({"PPU ", f.offset, f.count, f.name});
    for (uint64_t i = 0; i < 32; i++)
        rows.push_back({"PPU ", offsetof(cyc_ppu_state, palette) + i, 1, "palette " + std::to_string(i)});
    rows.push_back({"PPU ", offsetof(cyc_ppu_state, oam), 4, "oam 0"});
    for (const cyc_field_desc &f : cyc_apu_fields) rows.push_back({"APU ", f.offset, f.count, f.name});
    for (uint64_t i = 0; i < 104; i += i < 24 ? 4 : 8) rows.push_back({"AOUT", i, i < 24 ? 4u : 8u, "at " + std::to_string(i)});
    rows.push_back({"TRAC", 0, 8, "hash"});
    rows.push_back({"TRAC", 8, 4, "cycle"});
    for (uint64_t i = 0; i < 6; i++) rows.push_back({"PICL", i, 1, "row 0 byte " + std::to_string(i)});
    rows.push_back({"PICI", 0, 2, "pixel 0"});
    rows.push_back({"PICB", 0, 1, "pixel 0"});
    for (const row &r : rows) {
        state_parts p = state_parts::split(m.good);
        state_chunk_copy *c = p.find(r.tag);
        if (!c || r.offset + r.size > c->payload.size()) continue;
        memset(c->payload.data() + r.offset, fill, r.size);
        const std::vector<uint8_t> s = p.join();
        if (!state_fuzz_one(s.data(), s.size(), why)) {
            *why = std::string(r.tag) + " " + r.name + ": " + *why;
            return false;
        }
    }
    return true;
}

bool state_fuzz_duplicates(std::string *why) {
    if (!ensure_machine(why)) return false;
    const state_parts good = state_parts::split(m.good);
    for (size_t i = 0; i + 1 < good.chunks.size(); i++) {
        state_parts p = good;
        p.chunks.insert(p.chunks.begin() + (long)i + 1, p.chunks[i]);
        const std::vector<uint8_t> s = p.join();
        char message[256] = "";
        if (cyc_state_load_buffer(s.data(), s.size(), message, sizeof message)) {
            *why = "a state with two \"" + good.chunks[i].tag + "\" chunks was taken";
            load(m.good, message, sizeof message);
            return false;
        }
        if (!state_fuzz_one(s.data(), s.size(), why)) return false;
    }
    return true;
}

bool state_fuzz_loop(uint64_t seed, int count, std::string *why) {
    if (!ensure_machine(why)) return false;
    test_rng rng{seed ? seed : 1};
    for (int i = 0; i < count; i++) {
        const std::vector<uint8_t> s = mutate(rng);
        if (!state_fuzz_one(s.data(), s.size(), why)) {
            *why = "input " + std::to_string(i) + ": " + *why;
            return false;
        }
    }
    return true;
}
