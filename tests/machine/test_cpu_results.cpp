// Register, flag and memory results of the operations, official and
// unofficial, with hand-derived expectations. Status bytes are written in the
// reported form NV--DIZC.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_test_bus.h"

namespace {

// Bits 4 and 5 have no name because the reported status leaves them clear. The enum is unscoped so
// that flags can be joined with | directly in the table; the results are constants that fit a
// byte, so they may initialise the uint8_t fields.
enum : uint8_t { C = 0x01, Z = 0x02, I = 0x04, D = 0x08, V = 0x40, N = 0x80 };
// Lies outside 0 to 255, so it cannot be mistaken for a byte value. This is why the two memory
// fields are int while the registers are uint8_t.
constexpr int keep = -1;

// One instruction with the full register state before and after it. For example, RRA starts with A
// = $10, C set and $01 in memory: rotating C in gives $80 and moves a 1 out into C, and $10 + $80
// + 1 = $91 is the expected A.
struct result_case {
    const char *name;
    // Holds exactly one instruction and no padding, because its size is also the expected advance
    // of the program counter. Jumps and taken branches therefore do not fit this table.
    std::vector<uint8_t> code;  // at $0600
    // Cases reach this byte in different ways: STX zp,Y with operand $7F and Y = 1 lands on $80,
    // and so does STY zp,X with $70 and X = $10.
    int m80;                    // byte at $0080 before, or keep
    uint8_t a, x, y, s, p;
    // Registers that an instruction should leave alone are repeated here with their old values, so
    // an unwanted change fails the case. The status byte must have bits 4 and 5 clear, as the
    // reported form never shows them.
    uint8_t want_a, want_x, want_y, want_s, want_p;
    // With keep the byte is not compared at all, so a case that must show memory untouched has to
    // give the value, as BIT and NOP zp do.
    int want_m80;  // byte at $0080 after, or keep
};

// clang-format off
const result_case cases[] = {
    // name                                code               m80   A     X     Y     S     P        A     X     Y     S     P        m80
    {"ADC $7F+$01 overflows",              {0x69, 0x01},      keep, 0x7F, 0,    0,    0xFD, 0,       0x80, 0,    0,    0xFD, N | V,   keep},
    {"ADC ignores D",                      {0x69, 0x01},      keep, 0x09, 0,    0,    0xFD, D,       0x0A, 0,    0,    0xFD, D,       keep},
    {"ADC carries out to zero",            {0x69, 0x01},      keep, 0xFF, 0,    0,    0xFD, 0,       0x00, 0,    0,    0xFD, Z | C,   keep},
    {"ADC adds the carry",                 {0x69, 0x10},      keep, 0x10, 0,    0,    0xFD, C,       0x21, 0,    0,    0xFD, 0,       keep},
    {"SBC $80-$01 overflows",              {0xE9, 0x01},      keep, 0x80, 0,    0,    0xFD, C,       0x7F, 0,    0,    0xFD, V | C,   keep},
    {"SBC borrows without D",              {0xE9, 0x01},      keep, 0x05, 0,    0,    0xFD, D,       0x03, 0,    0,    0xFD, D | C,   keep},
    {"SBC below zero clears C",            {0xE9, 0x06},      keep, 0x05, 0,    0,    0xFD, C,       0xFF, 0,    0,    0xFD, N,       keep},
    {"$EB is SBC #imm",                    {0xEB, 0x01},      keep, 0x80, 0,    0,    0xFD, C,       0x7F, 0,    0,    0xFD, V | C,   keep},
    {"CMP less",                           {0xC9, 0x80},      keep, 0x7F, 0,    0,    0xFD, 0,       0x7F, 0,    0,    0xFD, N,       keep},
    {"CMP equal",                          {0xC9, 0x80},      keep, 0x80, 0,    0,    0xFD, N,       0x80, 0,    0,    0xFD, Z | C,   keep},
    {"CPX greater",                        {0xE0, 0x10},      keep, 0,    0x20, 0,    0xFD, 0,       0,    0x20, 0,    0xFD, C,       keep},
    {"CPY less, V kept",                   {0xC0, 0x30},      keep, 0,    0,    0x20, 0xFD, V,       0,    0,    0x20, 0xFD, N | V,   keep},
    {"BIT takes N and V from memory",      {0x24, 0x80},      0xC0, 0x00, 0,    0,    0xFD, 0,       0x00, 0,    0,    0xFD, N|V|Z,   0xC0},
    {"BIT clears what memory clears",      {0x2C, 0x80, 0x00},0x40, 0xFF, 0,    0,    0xFD, N | Z,   0xFF, 0,    0,    0xFD, V,       0x40},
    {"LDA zero",                           {0xA9, 0x00},      keep, 0x12, 0,    0,    0xFD, N,       0x00, 0,    0,    0xFD, Z,       keep},
    {"LDX negative",                       {0xA6, 0x80},      0x90, 0,    0,    0,    0xFD, 0,       0,    0x90, 0,    0xFD, N,       0x90},
    {"LDY",                                {0xA0, 0x01},      keep, 0,    0,    0x80, 0xFD, N | Z,   0,    0,    0x01, 0xFD, 0,       keep},
    {"AND",                                {0x29, 0x0F},      keep, 0xF3, 0,    0,    0xFD, 0,       0x03, 0,    0,    0xFD, 0,       keep},
    {"ORA",                                {0x09, 0x80},      keep, 0x01, 0,    0,    0xFD, 0,       0x81, 0,    0,    0xFD, N,       keep},
    {"EOR",                                {0x49, 0xFF},      keep, 0xFF, 0,    0,    0xFD, 0,       0x00, 0,    0,    0xFD, Z,       keep},
    {"ASL memory",                         {0x06, 0x80},      0x80, 0,    0,    0,    0xFD, 0,       0,    0,    0,    0xFD, Z | C,   0x00},
    {"ROL memory takes C in",              {0x26, 0x80},      0x80, 0,    0,    0,    0xFD, C,       0,    0,    0,    0xFD, C,       0x01},
    {"LSR memory",                         {0x46, 0x80},      0x03, 0,    0,    0,    0xFD, N,       0,    0,    0,    0xFD, C,       0x01},
    {"ROR memory takes C in",              {0x66, 0x80},      0x02, 0,    0,    0,    0xFD, C,       0,    0,    0,    0xFD, N,       0x81},
    {"INC wraps",                          {0xE6, 0x80},      0xFF, 0,    0,    0,    0xFD, 0,       0,    0,    0,    0xFD, Z,       0x00},
    {"DEC wraps",                          {0xC6, 0x80},      0x00, 0,    0,    0,    0xFD, 0,       0,    0,    0,    0xFD, N,       0xFF},
    {"LSR A",                              {0x4A},            keep, 0x01, 0,    0,    0xFD, 0,       0x00, 0,    0,    0xFD, Z | C,   keep},
    {"LSR A clears N",                     {0x4A},            keep, 0xFF, 0,    0,    0xFD, N,       0x7F, 0,    0,    0xFD, C,       keep},
    {"ROR A",                              {0x6A},            keep, 0x00, 0,    0,    0xFD, C,       0x80, 0,    0,    0xFD, N,       keep},
    {"ASL A",                              {0x0A},            keep, 0xC0, 0,    0,    0xFD, 0,       0x80, 0,    0,    0xFD, N | C,   keep},
    {"ROL A",                              {0x2A},            keep, 0x80, 0,    0,    0xFD, 0,       0x00, 0,    0,    0xFD, Z | C,   keep},
    {"DEY wraps",                          {0x88},            keep, 0,    0,    0x00, 0xFD, 0,       0,    0,    0xFF, 0xFD, N,       keep},
    {"INX wraps",                          {0xE8},            keep, 0,    0xFF, 0,    0xFD, 0,       0,    0x00, 0,    0xFD, Z,       keep},
    {"DEX",                                {0xCA},            keep, 0,    0x01, 0,    0xFD, 0,       0,    0x00, 0,    0xFD, Z,       keep},
    {"INY",                                {0xC8},            keep, 0,    0,    0x7F, 0xFD, 0,       0,    0,    0x80, 0xFD, N,       keep},
    {"TAX",                                {0xAA},            keep, 0x80, 0,    0,    0xFD, 0,       0x80, 0x80, 0,    0xFD, N,       keep},
    {"TAY",                                {0xA8},            keep, 0x00, 0,    5,    0xFD, 0,       0x00, 0,    0,    0xFD, Z,       keep},
    {"TXA",                                {0x8A},            keep, 0,    0x01, 0,    0xFD, Z,       0x01, 0x01, 0,    0xFD, 0,       keep},
    {"TYA",                                {0x98},            keep, 0,    0,    0xFF, 0xFD, 0,       0xFF, 0,    0xFF, 0xFD, N,       keep},
    {"TXS changes no flag",                {0x9A},            keep, 0,    0x00, 0,    0xFD, 0,       0,    0x00, 0,    0x00, 0,       keep},
    {"TSX sets N and Z",                   {0xBA},            keep, 0,    0,    0,    0x80, Z,       0,    0x80, 0,    0x80, N,       keep},
    {"CLC",                                {0x18},            keep, 0,    0,    0,    0xFD, 0xCF,    0,    0,    0,    0xFD, 0xCE,    keep},
    {"SEC",                                {0x38},            keep, 0,    0,    0,    0xFD, 0,       0,    0,    0,    0xFD, C,       keep},
    {"CLI",                                {0x58},            keep, 0,    0,    0,    0xFD, I,       0,    0,    0,    0xFD, 0,       keep},
    {"SEI",                                {0x78},            keep, 0,    0,    0,    0xFD, 0,       0,    0,    0,    0xFD, I,       keep},
    {"CLV",                                {0xB8},            keep, 0,    0,    0,    0xFD, V | N,   0,    0,    0,    0xFD, N,       keep},
    {"CLD",                                {0xD8},            keep, 0,    0,    0,    0xFD, D,       0,    0,    0,    0xFD, 0,       keep},
    {"SED",                                {0xF8},            keep, 0,    0,    0,    0xFD, 0,       0,    0,    0,    0xFD, D,       keep},
    {"NOP",                                {0xEA},            keep, 1,    2,    3,    0xFD, 0xC3,    1,    2,    3,    0xFD, 0xC3,    keep},
    {"PLA",                                {0x68},            keep, 0,    0,    0,    0x7F, 0,       0x00, 0,    0,    0x80, Z,       keep},
    {"STA",                                {0x85, 0x80},      0x00, 0x5A, 0,    0,    0xFD, 0xC3,    0x5A, 0,    0,    0xFD, 0xC3,    0x5A},
    {"STX zp,Y",                           {0x96, 0x7F},      0x00, 0,    0x66, 1,    0xFD, 0,       0,    0x66, 1,    0xFD, 0,       0x66},
    {"STY zp,X",                           {0x94, 0x70},      0x00, 0,    0x10, 0x77, 0xFD, 0,       0,    0x10, 0x77, 0xFD, 0,       0x77},
    // Unofficial
    {"SLO",                                {0x07, 0x80},      0x81, 0x01, 0,    0,    0xFD, 0,       0x03, 0,    0,    0xFD, C,       0x02},
    {"RLA",                                {0x27, 0x80},      0x81, 0xFF, 0,    0,    0xFD, 0,       0x02, 0,    0,    0xFD, C,       0x02},
    {"SRE",                                {0x47, 0x80},      0x03, 0xFF, 0,    0,    0xFD, 0,       0xFE, 0,    0,    0xFD, N | C,   0x01},
    {"RRA rotates C in, then adds it",     {0x67, 0x80},      0x01, 0x10, 0,    0,    0xFD, C,       0x91, 0,    0,    0xFD, N,       0x80},
    {"DCP",                                {0xC7, 0x80},      0x00, 0xFF, 0,    0,    0xFD, 0,       0xFF, 0,    0,    0xFD, Z | C,   0xFF},
    {"ISC",                                {0xE7, 0x80},      0xFF, 0x05, 0,    0,    0xFD, C,       0x05, 0,    0,    0xFD, C,       0x00},
    {"SAX stores A and X, no flags",       {0x87, 0x80},      0x00, 0xF0, 0x3C, 0,    0xFD, 0xC3,    0xF0, 0x3C, 0,    0xFD, 0xC3,    0x30},
    {"LAX",                                {0xA7, 0x80},      0x80, 0,    0,    0,    0xFD, 0,       0x80, 0x80, 0,    0xFD, N,       0x80},
    {"LAS",                                {0xBB, 0x80, 0x00},0x5F, 0,    0,    0,    0xF3, 0,       0x53, 0x53, 0,    0x53, 0,       0x5F},
    {"ANC copies N into C",                {0x0B, 0xC6},      keep, 0xFF, 0,    0,    0xFD, 0,       0xC6, 0,    0,    0xFD, N | C,   keep},
    {"ANC $2B",                            {0x2B, 0x7F},      keep, 0xFF, 0,    0,    0xFD, C,       0x7F, 0,    0,    0xFD, 0,       keep},
    {"ALR",                                {0x4B, 0x03},      keep, 0xFF, 0,    0,    0xFD, N,       0x01, 0,    0,    0xFD, C,       keep},
    {"ARR with C set",                     {0x6B, 0xFF},      keep, 0xFF, 0,    0,    0xFD, C,       0xFF, 0,    0,    0xFD, N | C,   keep},
    {"ARR sets V from bits 6 and 5",       {0x6B, 0x40},      keep, 0xFF, 0,    0,    0xFD, 0,       0x20, 0,    0,    0xFD, V,       keep},
    {"ANE ignores the old A",              {0x8B, 0x3C},      keep, 0xFF, 0xF0, 0,    0xFD, 0,       0x30, 0xF0, 0,    0xFD, 0,       keep},
    {"LXA loads A and X",                  {0xAB, 0x06},      keep, 0xFF, 0x00, 0,    0xFD, Z,       0x06, 0x06, 0,    0xFD, 0,       keep},
    {"SBX without borrow",                 {0xCB, 0x00},      keep, 0xF0, 0x3C, 0,    0xFD, V,       0xF0, 0x30, 0,    0xFD, V | C,   keep},
    {"SBX with borrow",                    {0xCB, 0x41},      keep, 0xF0, 0x3C, 0,    0xFD, C,       0xF0, 0xEF, 0,    0xFD, N,       keep},
    {"NOP #imm",                           {0x80, 0xFF},      keep, 1,    2,    3,    0xFD, 0,       1,    2,    3,    0xFD, 0,       keep},
    {"NOP zp",                             {0x04, 0x80},      0x00, 1,    2,    3,    0xFD, 0,       1,    2,    3,    0xFD, 0,       0x00},
};
// clang-format on

TEST(cpu_results, every_case_gives_its_registers_flags_and_memory) {
    // Each case starts from a reset and then sets all registers and flags itself, so the order of
    // the table does not matter and cases can be added anywhere.
    for (const result_case &k : cases) {
        SCOPED_TRACE(k.name);
        // Comes before any setup, so that nothing written for this case is lost to the reset.
        test_bus_reset();
        cyc_cpu.pc = 0x0600;
        for (size_t i = 0; i < k.code.size(); i++) tbus.mem[0x0600 + i] = k.code[i];
        // Without a value the byte stays as the reset left it, which suits instructions that do
        // not touch it.
        if (k.m80 != keep) tbus.mem[0x0080] = uint8_t(k.m80);
        // A pull raises S first and then reads page one: $7F becomes $80, so the byte comes from
        // $0180. It is written for every case, which does no harm as only PLA reads it.
        tbus.mem[0x0180] = 0x00;  // pulled by PLA with S = $7F
        cyc_cpu.a = k.a, cyc_cpu.x = k.x, cyc_cpu.y = k.y, cyc_cpu.s = k.s;
        // The flags are separate fields of cyc_cpu, so the status byte goes through the setter and
        // not into a single register.
        cyc_cpu_set_p(k.p);
        test_step();
        EXPECT_EQ(cyc_cpu.a, k.want_a);
        EXPECT_EQ(cyc_cpu.x, k.want_x);
        EXPECT_EQ(cyc_cpu.y, k.want_y);
        EXPECT_EQ(cyc_cpu.s, k.want_s);
        // Compares the whole status byte, so a case also proves which flags stay as they were. CLC
        // starts from $CF and expects $CE: only C may change.
        EXPECT_EQ(cyc_cpu_p_reported(), k.want_p);
        if (k.want_m80 != keep) {
            EXPECT_EQ(tbus.mem[0x0080], k.want_m80);
        }
        // Shows that the step consumed the operand bytes as well as the opcode. The three-byte
        // BIT, for instance, must end at $0603. This also covers the NOPs with operands, whose
        // registers would not reveal a wrong length.
        EXPECT_EQ(cyc_cpu.pc, 0x0600 + k.code.size());
    }
}

// Runs three instructions in a row on one stack. S goes from $FD to $FC and $FB with the two
// pushes, then back to $FC with the pull, so the PLP reads the byte that the second PHP wrote.
TEST(cpu_results, php_pushes_bits_4_and_5_and_plp_ignores_them) {
    test_bus_reset();
    cyc_cpu.pc = 0x0600;
    cyc_cpu.s = 0xFD;
    tbus.mem[0x0600] = 0x08;  // PHP
    tbus.mem[0x0601] = 0x08;  // PHP
    tbus.mem[0x0602] = 0x28;  // PLP
    cyc_cpu_set_p(0);
    test_step();
    // All flags are clear, so the $30 on the stack consists of bits 4 and 5 alone.
    EXPECT_EQ(tbus.mem[0x01FD], 0x30);
    // Changes the flags between two steps without touching S or the program counter, so the second
    // PHP follows on from the first.
    cyc_cpu_set_p(0xFF);
    // The same state reads as $CF here and is pushed as $FF below. The two forms differ only in
    // bits 4 and 5.
    EXPECT_EQ(cyc_cpu_p_reported(), 0xCF);
    test_step();
    EXPECT_EQ(tbus.mem[0x01FC], 0xFF);
    // Replaces the pushed byte with one that has only the two ignored bits set. As every flag was
    // set before the pull, a reported $00 shows both that PLP loaded all the flags and that it
    // dropped bits 4 and 5.
    tbus.mem[0x01FC] = 0x30;
    test_step();
    EXPECT_EQ(cyc_cpu_p_reported(), 0x00);
}

// Calls the two functions without fetching an instruction, so the operand is passed in and no
// program bytes are needed. D stays set throughout to show that both calculate in binary.
TEST(cpu_results, adc_and_sbc_work_directly_on_a) {
    test_bus_reset();
    cyc_cpu.a = 0x7F;
    cyc_cpu.d = 1;
    // The expected $80 needs a carry-in of 0, which the test takes from the reset. As signed
    // numbers 127 + 1 leaves the range of a byte, so V is set, while the unsigned sum stays below
    // 256 and C is clear.
    cyc_cpu_adc(0x01);
    EXPECT_EQ(cyc_cpu.a, 0x80);
    EXPECT_EQ(cyc_cpu.v, 1);
    EXPECT_EQ(cyc_cpu.n, 1);
    EXPECT_EQ(cyc_cpu.c, 0);
    cyc_cpu.a = 0x80;
    // For a subtraction a set carry means no borrow. Left at 0 from the addition above, it would
    // take off one more and give $7E.
    cyc_cpu.c = 1;
    cyc_cpu_sbc(0x01);
    EXPECT_EQ(cyc_cpu.a, 0x7F);
    // Signed, -128 - 1 does not fit a byte, so V is set. Unsigned, $80 is not below $01, so C
    // stays set to show that nothing was borrowed.
    EXPECT_EQ(cyc_cpu.v, 1);
    EXPECT_EQ(cyc_cpu.c, 1);
}

// The argument selects bit 4: true is the form that BRK pushes, false the form without it. Bit 5
// is set in both, even when every flag is clear.
TEST(cpu_results, pushed_status_has_bit_5_and_bit_4_only_for_brk) {
    test_bus_reset();
    cyc_cpu_set_p(0x00);
    EXPECT_EQ(cyc_cpu_p_pushed(true), 0x30);
    EXPECT_EQ(cyc_cpu_p_pushed(false), 0x20);
    cyc_cpu_set_p(0xFF);
    // The setter was given bit 4 as well, yet it must not reappear: $FF without $10 is $EF. The
    // argument alone decides that bit.
    EXPECT_EQ(cyc_cpu_p_pushed(false), 0xEF);
}

// Walks the line through rise, hold, fall and second rise. The line's level and the remembered
// edge are separate fields, and the first check needs the line to be low after the reset.
TEST(cpu_results, nmi_line_sets_the_edge_only_when_rising) {
    test_bus_reset();
    cyc_cpu_set_nmi_line(1);
    EXPECT_EQ(cyc_cpu.nmi_edge, 1);
    // Cleared by hand so that the next call can show whether a line that is already high sets it
    // again. A line held high must count as one request.
    cyc_cpu.nmi_edge = 0;
    cyc_cpu_set_nmi_line(1);
    EXPECT_EQ(cyc_cpu.nmi_edge, 0);
    // A fall is recorded in the level but is no request. It is still needed, because only a line
    // that has gone low can rise again, as the last call shows.
    cyc_cpu_set_nmi_line(0);
    EXPECT_EQ(cyc_cpu.nmi_line, 0);
    EXPECT_EQ(cyc_cpu.nmi_edge, 0);
    cyc_cpu_set_nmi_line(1);
    EXPECT_EQ(cyc_cpu.nmi_edge, 1);
}

}  // namespace
