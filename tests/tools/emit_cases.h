// The tiny pages of the emitter's differential test, built the same way by
// the build-time generator (which translates them) and by the test (which
// loads them into memory and runs them interpreted).
//
// A case is one instruction of one opcode at one position of a PRG page:
// mid-page, at $xxFF, around the end of a quarter, at the start of one, at
// the end of the page (where its bytes may straddle into the next window),
// and at the end of window 7. The rest of the page and of the next page is
// seeded noise. The case's function has the instruction and its constant
// successors inside the same quarter as entries, so that continuing inside
// the function is exercised as well as leaving it.
#pragma once

#include <cstdint>
#include <vector>

struct emit_case {
    int id;
    char label[64];  // "A9 LDA imm @$83FF #1"
    uint8_t opcode;
    uint16_t window_base;  // $8000 or $F000
    uint16_t pc;
    uint8_t page[0x1000];
    uint8_t next[0x1000];  // the page mapped at window_base + $1000 (none for $F000)
    std::vector<uint16_t> entries;
};

int emit_case_count();
// Fills `c` for case `id` (0 <= id < emit_case_count()).
void emit_case_build(int id, emit_case *c);

// A small seeded generator shared by both sides.
struct emit_rng {
    uint64_t s;
    explicit emit_rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 16);
    }
    uint8_t byte() { return uint8_t(next()); }
    uint32_t below(uint32_t n) { return next() % n; }
};

// The page of the worked examples (window $8000, quarter $8000-$83FF) and its
// entries.
void emit_golden_page(uint8_t page[0x1000], std::vector<uint16_t> *entries);

// A quarter of seeded noise ($8800-$8BFF of a page at $8000) whose entries
// are every instruction start that the decoding reaches from every fourth
// byte: about 500 entries, overlapping decodings, loops and chains.
void emit_noise_page(uint8_t page[0x1000], uint8_t next[0x1000], std::vector<uint16_t> *entries);

// The end of a page like page 112's: LDA #$01 at $8FFD, then a JSR at $8FFF
// whose address bytes $82 $E4 are the first bytes of the next page.
void emit_straddle_page(uint8_t page[0x1000], uint8_t next[0x1000], std::vector<uint16_t> *entries);
