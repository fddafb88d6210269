#include "emit_cases.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine/cpu_ops.h"

namespace {

// Where the instruction stands. The end of the page is where its bytes may
// straddle into the next window; the end of window 7 takes only instructions
// that end at $FFFF (the dispatcher never runs one that would wrap).
const uint16_t positions[] = {0x8123, 0x81FF, 0x83FE, 0x83FF, 0x8400,
                              0x8FFE, 0x8FFF, 0xFFFE, 0xFFFF};

// Operand variants per opcode: the choices that change what the translation
// decides (branch targets in or out of the function and across pages, write
// addresses below, at or across $8000, pointers at $xxFF, index carries).
int variants_of(uint8_t opcode) {
    const cyc_op_desc &d = cyc_op_table[opcode];
    switch (d.cls) {
        case CYC_CLASS_BRANCH:
            return 4;
        case CYC_CLASS_JSR:
            return 2;
        case CYC_CLASS_JMP:
            return 2;
        case CYC_CLASS_STORE:
        case CYC_CLASS_STORE_H:
        case CYC_CLASS_RMW:
            return (d.mode == CYC_MODE_ABS || d.mode == CYC_MODE_ABX || d.mode == CYC_MODE_ABY) ? 4
                                                                                                : 2;
        case CYC_CLASS_READ:
            return 2;
        default:
            return 1;
    }
}

struct slot {
    uint16_t pc;
    uint8_t opcode;
    uint8_t variant;
};

bool fits(uint16_t pc, uint8_t opcode) {
    // BRK's second byte is no code the translation uses.
    const uint32_t len =
        cyc_op_table[opcode].cls == CYC_CLASS_BRK ? 1 : cyc_op_table[opcode].length;
    return pc < 0xF000 || uint32_t(pc) + len <= 0x10000;
}

const std::vector<slot> &slots() {
    static std::vector<slot> list;
    if (list.empty()) {
        for (uint16_t pc : positions)
            for (int op = 0; op < 256; op++)
                if (fits(pc, uint8_t(op)))
                    for (int v = 0; v < variants_of(uint8_t(op)); v++)
                        list.push_back({pc, uint8_t(op), uint8_t(v)});
    }
    return list;
}

// Operand bytes for a variant.
void operands(const slot &s, emit_rng &r, uint8_t *lo, uint8_t *hi) {
    const cyc_op_desc &d = cyc_op_table[s.opcode];
    *lo = r.byte();
    *hi = r.byte();
    const uint16_t quarter = uint16_t(s.pc & ~0x3FF);
    switch (d.cls) {
        case CYC_CLASS_BRANCH: {
            const uint16_t next = uint16_t(s.pc + 2);
            if (s.variant == 0) *lo = uint8_t(2 + r.below(0x20));  // a little forward
            if (s.variant == 1)
                *lo = uint8_t(-int(next & 0xFF) - 1 - r.below(0x40));  // back a page
            if (s.variant == 2) *lo = 0xFE;                            // to itself
            break;
        }
        case CYC_CLASS_JSR:
        case CYC_CLASS_JMP:
            if (d.mode == CYC_MODE_IND) {
                if (s.variant == 0) *lo = 0xFF;  // the pointer's high byte wraps in its page
                *hi = uint8_t(r.below(8));       // pointers in RAM
            } else if (s.variant == 0) {
                const uint16_t t = uint16_t(quarter + r.below(0x400));
                *lo = uint8_t(t);
                *hi = uint8_t(t >> 8);
            }
            break;
        case CYC_CLASS_STORE:
        case CYC_CLASS_STORE_H:
        case CYC_CLASS_RMW:
            if (d.mode == CYC_MODE_ABS || d.mode == CYC_MODE_ABX || d.mode == CYC_MODE_ABY) {
                static const uint16_t first[] = {0x0000, 0x8000, 0x7F01, 0xFF01};
                static const uint16_t span[] = {0x0800, 0x7F00, 0x00FF, 0x00FF};
                const uint16_t base = uint16_t(first[s.variant] + r.below(span[s.variant]));
                *lo = uint8_t(base);
                *hi = uint8_t(base >> 8);
            } else if (s.variant == 1) {
                *lo = 0xFF;  // zero-page wrap
            }
            break;
        case CYC_CLASS_READ:
            if (s.variant == 1) {
                if (d.mode == CYC_MODE_ABX || d.mode == CYC_MODE_ABY)
                    *lo = 0x00;  // can never carry
                else
                    *lo = 0xFF;  // zero-page wrap
            }
            if (s.variant == 0 &&
                (d.mode == CYC_MODE_ABS || d.mode == CYC_MODE_ABX || d.mode == CYC_MODE_ABY))
                *hi = uint8_t(r.below(0x20));  // internal RAM and its mirrors
            break;
        default:
            break;
    }
}

// The byte at a CPU address of the case's two windows (nothing follows
// window 7: the CPU wraps to $0000 there).
uint8_t *byte_at(emit_case *c, uint16_t a) {
    const uint32_t o = uint32_t(a) - c->window_base;
    if (a < c->window_base) return nullptr;
    if (o < 0x1000) return &c->page[o];
    if (o < 0x2000 && c->window_base != 0xF000) return &c->next[o - 0x1000];
    return nullptr;
}

uint32_t length_of(uint8_t opcode) {
    return cyc_op_table[opcode].length;
}

// The constant successors of the instruction at pc: where it goes on, and
// the target of a branch, JMP or JSR.
void successors(uint16_t pc, uint8_t opcode, uint8_t lo, uint8_t hi, std::vector<uint16_t> *out) {
    const cyc_cycle_script &sc = cyc_op_script(opcode);
    switch (sc.flow) {
        case CYC_FLOW_NEXT:
            out->push_back(uint16_t(pc + length_of(opcode)));
            break;
        case CYC_FLOW_BRANCH:
            out->push_back(uint16_t(pc + 2));
            out->push_back(cyc_branch_target(pc, lo));
            break;
        case CYC_FLOW_JUMP:
            out->push_back(uint16_t(hi << 8 | lo));
            if (cyc_op_table[opcode].cls == CYC_CLASS_JSR) out->push_back(uint16_t(pc + 3));
            break;
        case CYC_FLOW_BRK:
            out->push_back(uint16_t(pc + 2));
            break;
        default:
            break;
    }
}

// Whether an entry can stand in the quarter of `first`: its bytes must not
// run past $FFFF.
bool entry_ok(uint16_t quarter_first, uint16_t e, uint8_t opcode) {
    return e >= quarter_first && e < quarter_first + 0x400 && fits(e, opcode);
}

}  // namespace

int emit_case_count() {
    return int(slots().size());
}

void emit_case_build(int id, emit_case *c) {
    const slot &s = slots()[size_t(id)];
    emit_rng r(uint64_t(id) + 1);
    c->id = id;
    c->opcode = s.opcode;
    c->pc = s.pc;
    c->window_base = uint16_t(s.pc & 0xF000);
    for (int i = 0; i < 0x1000; i++) c->page[i] = r.byte();
    for (int i = 0; i < 0x1000; i++) c->next[i] = r.byte();
    uint8_t lo, hi;
    operands(s, r, &lo, &hi);
    const uint8_t bytes[3] = {s.opcode, lo, hi};
    for (uint32_t k = 0; k < length_of(s.opcode); k++)
        if (uint8_t *b = byte_at(c, uint16_t(s.pc + k))) *b = bytes[k];
    snprintf(c->label, sizeof c->label, "%02X %s mode%u @$%04X #%u", s.opcode,
             cyc_op_names[cyc_op_table[s.opcode].op], unsigned(cyc_op_table[s.opcode].mode),
             unsigned(s.pc), unsigned(s.variant));

    const uint16_t quarter = uint16_t(s.pc & ~0x3FF);
    std::vector<uint16_t> next;
    successors(s.pc, s.opcode, lo, hi, &next);
    c->entries.assign(1, s.pc);
    for (uint16_t e : next) {
        if (e < quarter || e >= quarter + 0x400) continue;
        if (std::find(c->entries.begin(), c->entries.end(), e) == c->entries.end() &&
            entry_ok(quarter, e, *byte_at(c, e)))
            c->entries.push_back(e);
    }
}

void emit_golden_page(uint8_t page[0x1000], std::vector<uint16_t> *entries) {
    memset(page, 0xEA, 0x1000);
    struct {
        uint16_t pc;
        uint8_t bytes[3];
        int n;
    } const code[] = {
        {0x804E, {0x8D, 0x00, 0x80}, 3},  // STA $8000
        {0x8051, {0xA9, 0x06}, 2},        // LDA #$06
        {0x8053, {0x8D, 0x01, 0x80}, 3},  // STA $8001
        {0x8056, {0xB1, 0xC1}, 2},        // LDA ($C1),Y
        {0x8058, {0xEA}, 1},              // NOP
        {0x8100, {0x20, 0x06, 0x81}, 3},  // JSR $8106
        {0x8103, {0xEA}, 1},              // NOP
        {0x8106, {0x60}, 1},              // RTS
        {0x8200, {0xD0, 0x05}, 2},        // BNE $8207
        {0x8202, {0xEA}, 1},              // NOP
        {0x8207, {0xEA}, 1},              // NOP
        {0x8210, {0x4C, 0x07, 0x82}, 3},  // JMP $8207
        {0x8328, {0x6E, 0x86, 0xAC}, 3},  // ROR $AC86
        {0x832B, {0xEA}, 1},              // NOP
        {0x83FF, {0xA5}, 1},              // LDA $C3, operand in the next quarter
    };
    entries->clear();
    for (const auto &k : code) {
        for (int i = 0; i < k.n; i++) page[k.pc - 0x8000 + i] = k.bytes[i];
        entries->push_back(k.pc);
    }
    page[0x400] = 0xC3;
}

void emit_noise_page(uint8_t page[0x1000], uint8_t next[0x1000], std::vector<uint16_t> *entries) {
    emit_rng r(0x500);
    for (int i = 0; i < 0x1000; i++) page[i] = r.byte();
    for (int i = 0; i < 0x1000; i++) next[i] = r.byte();
    const uint16_t first = 0x8800;
    std::vector<bool> seen(0x400, false);
    std::vector<uint16_t> work;
    entries->clear();
    for (uint16_t seed = first; seed < first + 0x400 && entries->size() < 500; seed += 4) {
        work.push_back(seed);
        while (!work.empty() && entries->size() < 500) {
            const uint16_t pc = work.back();
            work.pop_back();
            if (pc < first || pc >= first + 0x400 || seen[pc - first]) continue;
            seen[pc - first] = true;
            entries->push_back(pc);
            const uint8_t op = page[pc - 0x8000];
            std::vector<uint16_t> out;
            successors(pc, op, page[(pc + 1 - 0x8000) & 0xFFF], page[(pc + 2 - 0x8000) & 0xFFF],
                       &out);
            for (uint16_t e : out) work.push_back(e);
        }
    }
    std::sort(entries->begin(), entries->end());
}

void emit_straddle_page(uint8_t page[0x1000], uint8_t next[0x1000],
                        std::vector<uint16_t> *entries) {
    memset(page, 0xEA, 0x1000);
    memset(next, 0xEA, 0x1000);
    page[0xFFD] = 0xA9;
    page[0xFFE] = 0x01;
    page[0xFFF] = 0x20;
    next[0] = 0x82;
    next[1] = 0xE4;
    *entries = {0x8FFD, 0x8FFF};
}
