// The opcode description against the instruction set as documented: which
// mnemonic, addressing mode and access class every opcode byte has, and which
// reads pass the RAM-read hook. Built from the description header alone, as a
// host tool uses it: no machine runtime is linked here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/cpu_ops.h"

namespace {

// Columns of the documented opcode matrix.
enum col { IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IZX, IZY, ACC, NCOLS };
// Indexed by the enum above, so the two must keep the same order: column 8, IZY, yields
// CYC_MODE_IZY. Implied, relative and indirect modes have no column, and opcodes using them are
// listed in singles or jams instead.
const uint8_t col_mode[NCOLS] = {CYC_MODE_IMM, CYC_MODE_ZP,  CYC_MODE_ZPX, CYC_MODE_ZPY,
                                 CYC_MODE_ABS, CYC_MODE_ABX, CYC_MODE_ABY, CYC_MODE_IZX,
                                 CYC_MODE_IZY, CYC_MODE_ACC};

// kind: 'R' read (immediate column is the immediate class), 'S' store,
// 'M' read-modify-write (accumulator column is implied), 'H' unstable store.
struct matrix_row {
    // Need not be unique. A row holds one opcode per column, so a mnemonic with several opcodes in
    // one mode takes several rows, as NOP does for $80, $82 and $89.
    const char *mn;
    char kind;
    // Spell out all NCOLS cells in every row. A cell left off the end would be initialised to 0,
    // which is not empty but opcode $00, and BRK would then be counted twice.
    int op[NCOLS];
};

// Marks an empty cell. It has to be negative because every value from 0 to 255 is an opcode.
constexpr int no = -1;
// Together with singles and jams this has to cover each opcode byte exactly once: 202 cells here,
// 42 singles and 12 jams make 256. Moving an opcode from one table to another means removing it
// from the first.
const matrix_row matrix[] = {
    //         imm   zp    zpx   zpy   abs   abx   aby   izx   izy   acc
    {"ORA", 'R', {0x09, 0x05, 0x15, no, 0x0D, 0x1D, 0x19, 0x01, 0x11, no}},
    {"AND", 'R', {0x29, 0x25, 0x35, no, 0x2D, 0x3D, 0x39, 0x21, 0x31, no}},
    {"EOR", 'R', {0x49, 0x45, 0x55, no, 0x4D, 0x5D, 0x59, 0x41, 0x51, no}},
    {"ADC", 'R', {0x69, 0x65, 0x75, no, 0x6D, 0x7D, 0x79, 0x61, 0x71, no}},
    {"STA", 'S', {no, 0x85, 0x95, no, 0x8D, 0x9D, 0x99, 0x81, 0x91, no}},
    {"LDA", 'R', {0xA9, 0xA5, 0xB5, no, 0xAD, 0xBD, 0xB9, 0xA1, 0xB1, no}},
    {"CMP", 'R', {0xC9, 0xC5, 0xD5, no, 0xCD, 0xDD, 0xD9, 0xC1, 0xD1, no}},
    {"SBC", 'R', {0xE9, 0xE5, 0xF5, no, 0xED, 0xFD, 0xF9, 0xE1, 0xF1, no}},
    {"ASL", 'M', {no, 0x06, 0x16, no, 0x0E, 0x1E, no, no, no, 0x0A}},
    {"ROL", 'M', {no, 0x26, 0x36, no, 0x2E, 0x3E, no, no, no, 0x2A}},
    {"LSR", 'M', {no, 0x46, 0x56, no, 0x4E, 0x5E, no, no, no, 0x4A}},
    {"ROR", 'M', {no, 0x66, 0x76, no, 0x6E, 0x7E, no, no, no, 0x6A}},
    {"STX", 'S', {no, 0x86, no, 0x96, 0x8E, no, no, no, no, no}},
    {"LDX", 'R', {0xA2, 0xA6, no, 0xB6, 0xAE, no, 0xBE, no, no, no}},
    {"DEC", 'M', {no, 0xC6, 0xD6, no, 0xCE, 0xDE, no, no, no, no}},
    {"INC", 'M', {no, 0xE6, 0xF6, no, 0xEE, 0xFE, no, no, no, no}},
    {"STY", 'S', {no, 0x84, 0x94, no, 0x8C, no, no, no, no, no}},
    {"LDY", 'R', {0xA0, 0xA4, 0xB4, no, 0xAC, 0xBC, no, no, no, no}},
    {"CPY", 'R', {0xC0, 0xC4, no, no, 0xCC, no, no, no, no, no}},
    {"CPX", 'R', {0xE0, 0xE4, no, no, 0xEC, no, no, no, no, no}},
    {"BIT", 'R', {no, 0x24, no, no, 0x2C, no, no, no, no, no}},
    // Unofficial
    {"SLO", 'M', {no, 0x07, 0x17, no, 0x0F, 0x1F, 0x1B, 0x03, 0x13, no}},
    {"RLA", 'M', {no, 0x27, 0x37, no, 0x2F, 0x3F, 0x3B, 0x23, 0x33, no}},
    {"SRE", 'M', {no, 0x47, 0x57, no, 0x4F, 0x5F, 0x5B, 0x43, 0x53, no}},
    {"RRA", 'M', {no, 0x67, 0x77, no, 0x6F, 0x7F, 0x7B, 0x63, 0x73, no}},
    {"DCP", 'M', {no, 0xC7, 0xD7, no, 0xCF, 0xDF, 0xDB, 0xC3, 0xD3, no}},
    {"ISC", 'M', {no, 0xE7, 0xF7, no, 0xEF, 0xFF, 0xFB, 0xE3, 0xF3, no}},
    {"SAX", 'S', {no, 0x87, no, 0x97, 0x8F, no, no, 0x83, no, no}},
    {"LAX", 'R', {no, 0xA7, no, 0xB7, 0xAF, no, 0xBF, 0xA3, 0xB3, no}},
    {"LAS", 'R', {no, no, no, no, no, no, 0xBB, no, no, no}},
    {"ANC", 'R', {0x0B, no, no, no, no, no, no, no, no, no}},
    {"ANC", 'R', {0x2B, no, no, no, no, no, no, no, no, no}},
    {"ALR", 'R', {0x4B, no, no, no, no, no, no, no, no, no}},
    {"ARR", 'R', {0x6B, no, no, no, no, no, no, no, no, no}},
    {"ANE", 'R', {0x8B, no, no, no, no, no, no, no, no, no}},
    {"LXA", 'R', {0xAB, no, no, no, no, no, no, no, no, no}},
    {"SBX", 'R', {0xCB, no, no, no, no, no, no, no, no, no}},
    {"SBC", 'R', {0xEB, no, no, no, no, no, no, no, no, no}},
    {"SHA", 'H', {no, no, no, no, no, no, 0x9F, no, 0x93, no}},
    {"SHX", 'H', {no, no, no, no, no, no, 0x9E, no, no, no}},
    {"SHY", 'H', {no, no, no, no, no, 0x9C, no, no, no, no}},
    {"TAS", 'H', {no, no, no, no, no, no, 0x9B, no, no, no}},
    {"NOP", 'R', {0x80, 0x04, 0x14, no, 0x0C, 0x1C, no, no, no, no}},
    {"NOP", 'R', {0x82, 0x44, 0x34, no, no, 0x3C, no, no, no, no}},
    {"NOP", 'R', {0x89, 0x64, 0x54, no, no, 0x5C, no, no, no, no}},
    {"NOP", 'R', {0xC2, no, 0x74, no, no, 0x7C, no, no, no, no}},
    {"NOP", 'R', {0xE2, no, 0xD4, no, no, 0xDC, no, no, no, no}},
    {"NOP", 'R', {no, no, 0xF4, no, no, 0xFC, no, no, no, no}},
};

// One opcode with its mode and class written out, for instructions whose mode has no column or
// whose class cannot be derived from a matrix kind. The opcode is used as an index without a
// check, so the empty marker must not appear here.
struct single {
    int op;
    const char *mn;
    uint8_t mode, cls;
};
// JSR and the direct JMP are absolute and could sit in the ABS column, but each needs a class of
// its own. BRK is entered as immediate because it is counted as two bytes long.
const single singles[] = {
    {0x00, "BRK", CYC_MODE_IMM, CYC_CLASS_BRK},     {0x08, "PHP", CYC_MODE_IMP, CYC_CLASS_PUSH},
    {0x18, "CLC", CYC_MODE_IMP, CYC_CLASS_IMPLIED}, {0x20, "JSR", CYC_MODE_ABS, CYC_CLASS_JSR},
    {0x28, "PLP", CYC_MODE_IMP, CYC_CLASS_PULL},    {0x38, "SEC", CYC_MODE_IMP, CYC_CLASS_IMPLIED},
    {0x40, "RTI", CYC_MODE_IMP, CYC_CLASS_RTI},     {0x48, "PHA", CYC_MODE_IMP, CYC_CLASS_PUSH},
    {0x4C, "JMP", CYC_MODE_ABS, CYC_CLASS_JMP},     {0x6C, "JMP", CYC_MODE_IND, CYC_CLASS_JMP},
    {0x58, "CLI", CYC_MODE_IMP, CYC_CLASS_IMPLIED}, {0x60, "RTS", CYC_MODE_IMP, CYC_CLASS_RTS},
    {0x68, "PLA", CYC_MODE_IMP, CYC_CLASS_PULL},    {0x78, "SEI", CYC_MODE_IMP, CYC_CLASS_IMPLIED},
    {0x88, "DEY", CYC_MODE_IMP, CYC_CLASS_IMPLIED}, {0x8A, "TXA", CYC_MODE_IMP, CYC_CLASS_IMPLIED},
    {0x98, "TYA", CYC_MODE_IMP, CYC_CLASS_IMPLIED}, {0x9A, "TXS", CYC_MODE_IMP, CYC_CLASS_IMPLIED},
    {0xA8, "TAY", CYC_MODE_IMP, CYC_CLASS_IMPLIED}, {0xAA, "TAX", CYC_MODE_IMP, CYC_CLASS_IMPLIED},
    {0xB8, "CLV", CYC_MODE_IMP, CYC_CLASS_IMPLIED}, {0xBA, "TSX", CYC_MODE_IMP, CYC_CLASS_IMPLIED},
    {0xC8, "INY", CYC_MODE_IMP, CYC_CLASS_IMPLIED}, {0xCA, "DEX", CYC_MODE_IMP, CYC_CLASS_IMPLIED},
    {0xD8, "CLD", CYC_MODE_IMP, CYC_CLASS_IMPLIED}, {0xE8, "INX", CYC_MODE_IMP, CYC_CLASS_IMPLIED},
    {0xEA, "NOP", CYC_MODE_IMP, CYC_CLASS_IMPLIED}, {0xF8, "SED", CYC_MODE_IMP, CYC_CLASS_IMPLIED},
    {0x10, "BPL", CYC_MODE_REL, CYC_CLASS_BRANCH},  {0x30, "BMI", CYC_MODE_REL, CYC_CLASS_BRANCH},
    {0x50, "BVC", CYC_MODE_REL, CYC_CLASS_BRANCH},  {0x70, "BVS", CYC_MODE_REL, CYC_CLASS_BRANCH},
    {0x90, "BCC", CYC_MODE_REL, CYC_CLASS_BRANCH},  {0xB0, "BCS", CYC_MODE_REL, CYC_CLASS_BRANCH},
    {0xD0, "BNE", CYC_MODE_REL, CYC_CLASS_BRANCH},  {0xF0, "BEQ", CYC_MODE_REL, CYC_CLASS_BRANCH},
    {0x1A, "NOP", CYC_MODE_IMP, CYC_CLASS_IMPLIED}, {0x3A, "NOP", CYC_MODE_IMP, CYC_CLASS_IMPLIED},
    {0x5A, "NOP", CYC_MODE_IMP, CYC_CLASS_IMPLIED}, {0x7A, "NOP", CYC_MODE_IMP, CYC_CLASS_IMPLIED},
    {0xDA, "NOP", CYC_MODE_IMP, CYC_CLASS_IMPLIED}, {0xFA, "NOP", CYC_MODE_IMP, CYC_CLASS_IMPLIED},
};
// Only the bytes are listed, since build_documented gives them all the same mnemonic, mode and
// class.
const int jams[] = {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2};

// SBC and NOP belong here although some of their opcodes are unofficial. Those opcodes are taken
// out one by one in build_documented, not by this list.
const char *const official_mn[] = {
    "ADC", "AND", "ASL", "BCC", "BCS", "BEQ", "BIT", "BMI", "BNE", "BPL", "BRK", "BVC",
    "BVS", "CLC", "CLD", "CLI", "CLV", "CMP", "CPX", "CPY", "DEC", "DEX", "DEY", "EOR",
    "INC", "INX", "INY", "JMP", "JSR", "LDA", "LDX", "LDY", "LSR", "NOP", "ORA", "PHA",
    "PHP", "PLA", "PLP", "ROL", "ROR", "RTI", "RTS", "SBC", "SEC", "SED", "SEI", "STA",
    "STX", "STY", "TAX", "TAY", "TSX", "TXA", "TXS", "TYA"};

// The defaults matter: a null mnemonic marks a byte that no table has filled, and official stays
// false until the last pass of build_documented.
struct documented {
    const char *mn = nullptr;
    uint8_t mode = 0, cls = 0;
    bool official = false;
};

// Compares the text and not the pointers, since equal string literals need not share an address.
// The argument must not be null, which the caller tests first.
bool is_official_mnemonic(const char *mn) {
    for (const char *o : official_mn)
        if (!std::strcmp(o, mn)) return true;
    return false;
}

// The documented row of every opcode byte, built from the tables above.
void build_documented(documented (&out)[256], int (&seen)[256]) {
    // The caller's counters arrive uninitialised. The rows in out are not cleared here, so the
    // function expects a freshly constructed array.
    for (int i = 0; i < 256; i++) seen[i] = 0;
    for (const matrix_row &r : matrix) {
        for (int c = 0; c < NCOLS; c++) {
            int op = r.op[c];
            if (op < 0) continue;
            // A duplicate is counted and then overwritten by the later entry. The counter is
            // therefore the only trace of it, and the caller has to check for exactly 1.
            seen[op]++;
            documented &d = out[op];
            d.mn = r.mn;
            d.mode = col_mode[c];
            // The class depends on both the row's kind and the column. There is no default branch,
            // so a new kind letter needs its own case or cls stays 0.
            switch (r.kind) {
                case 'R':
                    // For LDA, $A9 in the immediate column becomes CYC_CLASS_IMMEDIATE, while $A5
                    // in the zero page column becomes CYC_CLASS_READ.
                    d.cls = c == IMM ? CYC_CLASS_IMMEDIATE : CYC_CLASS_READ;
                    break;
                case 'S':
                    d.cls = CYC_CLASS_STORE;
                    break;
                case 'M':
                    // ASL shows the split: $0A works on the accumulator and has no memory cycle to
                    // repeat, so it is implied, while $0E is a read-modify-write. Its mode still
                    // stays CYC_MODE_ACC.
                    d.cls = c == ACC ? CYC_CLASS_IMPLIED : CYC_CLASS_RMW;
                    break;
                case 'H':
                    d.cls = CYC_CLASS_STORE_H;
                    break;
            }
        }
    }
    for (const single &s : singles) {
        seen[s.op]++;
        // The braces leave official at its default of false; the pass at the end sets it once
        // every mnemonic is known.
        out[s.op] = documented{s.mn, s.mode, s.cls};
    }
    for (int op : jams) {
        seen[op]++;
        out[op] = documented{"JAM", CYC_MODE_IMP, CYC_CLASS_JAM};
    }
    // The official set: the documented mnemonics, except the unofficial
    // copies ($EB SBC and the NOPs other than $EA).
    for (int op = 0; op < 256; op++)
        out[op].official = out[op].mn && is_official_mnemonic(out[op].mn) && op != 0xEB &&
                           (std::strcmp(out[op].mn, "NOP") || op == 0xEA);
}

// Checks the tables of this file for completeness and cyc_op_table against them in the same loop,
// so a failure may lie on either side.
TEST(cpu_ops, every_opcode_has_the_documented_mnemonic_mode_and_class) {
    documented doc[256];
    int seen[256];
    build_documented(doc, seen);
    int official = 0;
    for (int op = 0; op < 256; op++) {
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << op);
        // Has to be an ASSERT and come first: with a count of 0 the expected mnemonic is null and
        // the comparisons below mean nothing. The later checks are EXPECTs, so one run reports
        // every differing opcode.
        ASSERT_EQ(seen[op], 1);
        const cyc_op_desc &d = cyc_op_table[op];
        EXPECT_STREQ(cyc_op_names[d.op], doc[op].mn);
        EXPECT_EQ(d.mode, doc[op].mode);
        EXPECT_EQ(d.cls, doc[op].cls);
        EXPECT_EQ(bool(d.official), doc[op].official);
        // Adds the raw field, so the total also relies on the flag being stored as 1.
        official += d.official;
    }
    // The matrix rows above the unofficial ones hold 115 opcodes, and singles adds 36 once its six
    // unofficial NOPs are left out.
    EXPECT_EQ(official, 151);
}

// Takes mnemonic and mode from cyc_op_table itself, so it relies on the previous test to show that
// those are right.
TEST(cpu_ops, only_memory_operands_of_read_instructions_pass_the_ram_hook) {
    const char *hooked[] = {"ORA", "AND", "EOR", "ADC", "SBC", "CMP", "CPX", "CPY",
                            "BIT", "LDA", "LDX", "LDY", "LAX", "LAS", "NOP"};
    for (int op = 0; op < 256; op++) {
        const cyc_op_desc &d = cyc_op_table[op];
        bool listed = false;
        for (const char *mn : hooked) listed |= !std::strcmp(mn, cyc_op_names[d.op]);
        // Relative, indirect and accumulator modes also pass this condition, but no mnemonic in
        // the list uses them. For NOP, $04 expects the hook, while $80 (immediate) and $EA
        // (implied) do not.
        bool memory = d.mode != CYC_MODE_IMM && d.mode != CYC_MODE_IMP;
        EXPECT_EQ(bool(d.ram_hook), listed && memory) << "opcode $" << std::hex << op;
    }
}

// The length includes the opcode byte: 1 for implied, 2 with a one-byte operand such as (zp),Y,
// and 3 with a two-byte operand.
TEST(cpu_ops, lengths_follow_the_mode_and_brk_counts_two) {
    EXPECT_EQ(cyc_op_table[0x00].length, 2);
    EXPECT_EQ(cyc_op_table[0xEA].length, 1);
    EXPECT_EQ(cyc_op_table[0xA9].length, 2);
    EXPECT_EQ(cyc_op_table[0xB1].length, 2);
    EXPECT_EQ(cyc_op_table[0x6C].length, 3);
    EXPECT_EQ(cyc_op_table[0x9E].length, 3);
}

// Every script ends with exactly one last cycle on each path, and polls there
// except on a taken branch.
TEST(cpu_ops, scripts_mark_one_last_cycle_per_path) {
    for (int i = 0; i < cyc_script_count; i++) {
        const cyc_cycle_script &s = cyc_scripts[i];
        // An empty script has no last cycle, so it would fail the count at the end of the loop.
        if (s.count == 0) continue;  // hand-overs
        SCOPED_TRACE(testing::Message() << "script " << i);
        int last_always = 0;
        for (int k = 0; k < s.count; k++) {
            const cyc_cycle_step &st = s.steps[k];
            if (st.flags & CYC_CYCLE_LAST) {
                // Steps that are last only under some condition end one path among several. They
                // are left out of this count, and only the general flag check below applies to
                // them.
                if (st.when == CYC_WHEN_ALWAYS) {
                    last_always++;
                    // An unconditional last cycle ends every path that reaches it, so a step
                    // placed after it could not run.
                    EXPECT_EQ(k, s.count - 1);
                    EXPECT_EQ(st.flags, 5);
                }
            }
            // Among the three low bits this admits bit 1 only together with bit 2 and without bit
            // 0, which rules out 2, 3 and 7.
            EXPECT_TRUE(st.flags == 0 || st.flags == 1 || st.flags == 4 || st.flags == 5 ||
                        st.flags == 6);
        }
        // Branch scripts end on conditional steps as well, so the number of unconditional last
        // cycles is not fixed for them.
        if (s.cls != CYC_CLASS_BRANCH) {
            EXPECT_EQ(last_always, 1);
        }
    }
}

}  // namespace
