// Generated code against the interpreter, instruction by instruction: every
// opcode at every position of emit_cases.cpp, translated at build time, runs
// from the same seeded state as the interpreter on the CPU test bus. The two
// must make the same bus cycles (kind, address, value, flags, boundary, the
// interrupt latches after each poll), leave the same registers, flags, PC and
// halt, write the same memory and call the RAM-read and after-RTS hooks alike.
// IRQ and NMI are raised at every cycle offset, and a DMA halt is placed on
// every cycle of the unstable stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emit_cases.h"
#include "machine/cpu.h"
#include "machine/cpu_ops.h"
#include "machine/cpu_test_bus.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "native_stand_in.h"

extern void (*const emit_case_fns[])();
extern const int emit_case_fn_count;
void emit_noise();
void emit_noise_in_place();

namespace {

// What one run left behind.
struct outcome {
    std::vector<test_cycle> log;
    cyc_cpu_regs regs;
    std::vector<std::pair<uint16_t, uint8_t>> memory;  // written addresses, final bytes
    std::vector<uint64_t> hook_calls;                  // pc, RAM offset and byte of each call
    int rts_hooks;
    int flushes;  // batched cycles applied: before each RAM-read hook call
};

// How a run is disturbed.
enum disturb { NONE, IRQ_AT, NMI_AT, DMA_AT };

struct run_plan {
    uint64_t seed;
    disturb what;
    uint64_t at;  // cycle index
    bool hooks;   // a RAM-read hook and an after-RTS hook are installed
};

uint8_t base_mem[0x10000];
std::vector<uint16_t> written;
std::vector<uint64_t> hook_calls;
int rts_hooks;

// The hooks also change registers, which generated code must then read
// afresh.
uint8_t ram_hook(uint16_t pc, uint32_t offset, uint8_t value) {
    hook_calls.push_back(uint64_t(pc) << 32 | uint64_t(offset) << 8 | value);
    cyc_cpu.y++;
    cyc_cpu.c ^= 1;
    return uint8_t(value ^ 0xA5);
}
void rts_hook() {
    rts_hooks++;
    cyc_cpu.a ^= 0x3C;
}

// Watches the PC during the translated run.
bool watching;
bool pc_moved;
uint16_t start_pc, last_opcode_pc;

// Stops a function that loops inside itself.
const uint64_t stop_at = 64;

// The whole 64 KB of the case: seeded noise, its page at its window and the
// next page behind it.
void load_case(const emit_case &c) {
    emit_rng r(uint64_t(c.id) * 7919 + 17);
    for (int i = 0; i < 0x10000; i++) base_mem[i] = r.byte();
    memcpy(base_mem + c.window_base, c.page, 0x1000);
    if (c.window_base != 0xF000) memcpy(base_mem + c.window_base + 0x1000, c.next, 0x1000);
    test_bus_reset();
    memcpy(tbus.mem, base_mem, sizeof tbus.mem);
    written.clear();
}

// Puts memory back, then seeds the registers, zero page and stack page.
void prepare(const emit_case &c, const run_plan &p) {
    for (uint16_t a : written) tbus.mem[a] = base_mem[a];
    written.clear();
    emit_rng r(p.seed);
    for (int a = 0; a < 0x200; a++) tbus.mem[a] = r.byte();
    cyc_cpu = cyc_cpu_regs{};
    cyc_cpu.pc = c.pc;
    cyc_cpu.a = r.byte();
    cyc_cpu.x = r.byte();
    cyc_cpu.y = r.byte();
    cyc_cpu.s = r.byte();
    uint8_t f = r.byte();
    cyc_cpu.c = f & 1, cyc_cpu.z = f >> 1 & 1, cyc_cpu.i = f >> 2 & 1;
    cyc_cpu.d = f >> 3 & 1, cyc_cpu.v = f >> 4 & 1, cyc_cpu.n = f >> 5 & 1;
    if (p.what == IRQ_AT) cyc_cpu.i = 0;
    cyc_cpu_fast.dma_halts = 0;
    tbus.log.clear();
    tbus.cycles = 0;
    tbus.irq_line = false;
    tbus.mirror_ram = true;
    tbus.read_io = nullptr;
    // The page windows are ROM; every other write is noted so that memory
    // can be compared and put back.
    tbus.write_io = [](uint16_t a, uint8_t) {
        if (a >= 0x8000) return true;
        written.push_back(a < 0x2000 ? uint16_t(a & 0x7FF) : a);
        return false;
    };
    const disturb what = p.what;
    const uint64_t at = p.at;
    tbus.on_begin = [what, at](uint64_t cycle, uint16_t address, int kind) {
        if (watching) {
            if (cyc_cpu.pc != start_pc && cyc_cpu.pc != last_opcode_pc) pc_moved = true;
            if (kind == CYC_KIND_OPCODE) last_opcode_pc = address;
        }
        if (cycle >= stop_at) cyc_stop_flag = 1;
        if (cycle != at) return;
        if (what == IRQ_AT) tbus.irq_line = true;
        if (what == NMI_AT) cyc_cpu_set_nmi_line(1);
        if (what == DMA_AT) cyc_cpu_fast.dma_halts = 1;
    };
    cyc_stop_flag = 0;
    cyc_cpu_read_hook = p.hooks ? ram_hook : nullptr;
    cyc_cpu_rts_hook = p.hooks ? rts_hook : nullptr;
    hook_calls.clear();
    rts_hooks = 0;
    tbus.flush_calls = 0;
}

outcome finish() {
    outcome o;
    o.log = tbus.log;
    o.regs = cyc_cpu;
    std::vector<uint16_t> w = written;
    std::sort(w.begin(), w.end());
    w.erase(std::unique(w.begin(), w.end()), w.end());
    for (uint16_t a : w) o.memory.push_back({a, tbus.mem[a]});
    o.hook_calls = hook_calls;
    o.rts_hooks = rts_hooks;
    o.flushes = tbus.flush_calls;
    return o;
}

int starts(const std::vector<test_cycle> &log) {
    return int(std::count_if(log.begin(), log.end(),
                             [](const test_cycle &c) { return c.kind == CYC_KIND_OPCODE; }));
}

std::string regs_text(const cyc_cpu_regs &r) {
    char b[160];
    snprintf(b, sizeof b,
             "PC=%04X A=%02X X=%02X Y=%02X S=%02X CZIDVN=%u%u%u%u%u%u nmi=%u/%u irq=%u halted=%u",
             r.pc, r.a, r.x, r.y, r.s, r.c, r.z, r.i, r.d, r.v, r.n, r.nmi_edge, r.nmi_pending,
             r.irq_pending, r.halted);
    return b;
}

std::string log_text(const std::vector<test_cycle> &log) {
    std::string out;
    char b[64];
    for (const test_cycle &c : log) {
        snprintf(b, sizeof b, "%c %04X %02X f%u%s nmi%u irq%u\n", "-RWO"[c.kind & 3], c.addr,
                 c.value, unsigned(c.flags), c.boundary ? " last" : "", c.nmi_pending,
                 c.irq_pending);
        out += b;
    }
    return out;
}

bool same_log(const std::vector<test_cycle> &a, const std::vector<test_cycle> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        const test_cycle &x = a[i], &y = b[i];
        if (x.kind != y.kind || x.addr != y.addr || x.value != y.value || x.flags != y.flags ||
            x.boundary != y.boundary || x.nmi_pending != y.nmi_pending ||
            x.irq_pending != y.irq_pending)
            return false;
    }
    return true;
}

// What only the translated run must hold to: every opcode it fetches is an
// entry of its function, and only the first may straddle into the next
// window; nothing runs after a write to $8000-$FFFF; the PC in cyc_cpu stays
// the entry PC until the function leaves (or hands over to an interrupt
// sequence, BRK or JAM, with the PC of that instruction).
std::string contract_fault(const emit_case &c, const std::vector<test_cycle> &log, bool pc_moved) {
    bool board_written = false;
    for (size_t i = 0; i < log.size(); i++) {
        const test_cycle &x = log[i];
        if (x.kind == CYC_KIND_WRITE && x.addr >= 0x8000) board_written = true;
        if (x.kind != CYC_KIND_OPCODE) continue;
        if (board_written) return "an instruction ran after a write to $8000-$FFFF";
        if (std::find(c.entries.begin(), c.entries.end(), x.addr) == c.entries.end())
            return "an opcode fetched outside the function's entries";
        const uint32_t len = cyc_op_table[x.value].length;
        if (i > 0 && uint32_t(x.addr & 0xFFF) + len > 0x1000 &&
            cyc_op_table[x.value].cls != CYC_CLASS_BRK)
            return "a straddling instruction reached without the dispatcher";
    }
    if (pc_moved) return "the PC was written before the function left";
    return "";
}

// Runs `fn` from the case's PC, then the interpreter for as many instruction
// starts from the same state, and compares. Returns the translated run's
// cycle count.
int failures;

// `fn` null: the dispatcher runs the installed tables instead, calling the
// functions again after every return whose PC has an entry.
size_t compare_run(const emit_case &c, void (*fn)(), const run_plan &p, const char *what) {
    prepare(c, p);
    watching = fn != nullptr;
    pc_moved = false;
    start_pc = last_opcode_pc = c.pc;
    if (fn)
        fn();
    else
        cyc_native_dispatch();
    watching = false;
    const outcome nat = finish();
    const std::string fault = fn ? contract_fault(c, nat.log, pc_moved) : "";
    prepare(c, p);
    for (int n = starts(nat.log); n > 0; n--) cyc_cpu_step();
    const outcome ref = finish();

    const bool ok = fault.empty() && same_log(nat.log, ref.log) &&
                    memcmp(&nat.regs, &ref.regs, sizeof ref.regs) == 0 &&
                    nat.memory == ref.memory && nat.hook_calls == ref.hook_calls &&
                    nat.rts_hooks == ref.rts_hooks && nat.flushes == ref.flushes;
    if (!ok && ++failures <= 12) {
        ADD_FAILURE() << c.label << " (" << what << " at " << p.at << ", seed " << p.seed << ") "
                      << fault << "\ntranslated: " << regs_text(nat.regs) << " hooks "
                      << nat.hook_calls.size() << "/" << nat.rts_hooks << "\n"
                      << log_text(nat.log) << "interpreter: " << regs_text(ref.regs) << " hooks "
                      << ref.hook_calls.size() << "/" << ref.rts_hooks << "\n"
                      << log_text(ref.log);
    }
    return nat.log.size();
}

class emit_diff : public ::testing::Test {
protected:
    void SetUp() override {
        failures = 0;
        ASSERT_EQ(emit_case_fn_count, emit_case_count())
            << "the generated functions and the case table disagree";
    }
    static emit_case c;
};
emit_case emit_diff::c;

TEST_F(emit_diff, every_opcode_at_every_position_matches_the_interpreter) {
    int opcodes_seen[256] = {};
    for (int id = 0; id < emit_case_count(); id++) {
        emit_case_build(id, &c);
        load_case(c);
        for (int k = 0; k < 6; k++) {
            const run_plan p{uint64_t(id) * 64 + uint64_t(k), NONE, 0, k >= 3};
            compare_run(c, emit_case_fns[id], p, k >= 3 ? "hooks" : "plain");
        }
        opcodes_seen[c.opcode]++;
    }
    for (int op = 0; op < 256; op++) EXPECT_GE(opcodes_seen[op], 2) << "opcode " << op;
    EXPECT_EQ(failures, 0);
}

TEST_F(emit_diff, irq_and_nmi_at_every_cycle_offset_match_the_interpreter) {
    for (int id = 0; id < emit_case_count(); id++) {
        emit_case_build(id, &c);
        load_case(c);
        const uint64_t seed = uint64_t(id) * 64 + 32;
        const size_t n = compare_run(c, emit_case_fns[id], {seed, NONE, 0, false}, "plain");
        for (uint64_t at = 0; at <= n; at++) {
            compare_run(c, emit_case_fns[id], {seed, IRQ_AT, at, false}, "IRQ");
            compare_run(c, emit_case_fns[id], {seed + 1, NMI_AT, at, false}, "NMI");
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(emit_diff, dma_halt_on_every_cycle_of_the_unstable_stores_matches_the_interpreter) {
    int cases = 0;
    for (int id = 0; id < emit_case_count(); id++) {
        emit_case_build(id, &c);
        if (cyc_op_table[c.opcode].cls != CYC_CLASS_STORE_H) continue;
        load_case(c);
        cases++;
        for (uint64_t k = 0; k < 4; k++) {
            const uint64_t seed = uint64_t(id) * 64 + 40 + k;
            const size_t n = compare_run(c, emit_case_fns[id], {seed, NONE, 0, false}, "plain");
            for (uint64_t at = 0; at <= n; at++)
                compare_run(c, emit_case_fns[id], {seed, DMA_AT, at, false}, "DMA halt");
        }
    }
    EXPECT_GT(cases, 5 * 9);  // SHA twice, SHX, SHY, TAS at every position
    EXPECT_EQ(failures, 0);
}

// The noise quarter as a case whose PC the test sets.
void load_noise(emit_case *c, int id) {
    c->id = id;
    c->window_base = 0x8000;
    emit_noise_page(c->page, c->next, &c->entries);
    load_case(*c);
}

// A quarter of noise with about 500 entries: chains through overlapping
// decodings, loops, stores and jumps, entered at every entry; once as
// generated by default, once with every RAM-read step written in place.
class emit_noise_diff : public emit_diff, public ::testing::WithParamInterface<bool> {};

TEST_P(emit_noise_diff, noise_quarter_matches_the_interpreter_from_every_entry) {
    void (*const fn)() = GetParam() ? emit_noise_in_place : emit_noise;
    load_noise(&c, 0x500);
    ASSERT_GE(c.entries.size(), 500u);
    const std::vector<uint16_t> entries = c.entries;
    size_t longest = 0;
    for (uint16_t e : entries) {
        c.pc = e;
        for (uint64_t k = 0; k < 3; k++) {
            snprintf(c.label, sizeof c.label, "noise quarter from $%04X", e);
            longest = std::max(longest, compare_run(c, fn, {e * 8ull + k, NONE, 0, k == 2},
                                                    k == 2 ? "hooks" : "plain"));
        }
    }
    EXPECT_GE(longest, size_t(stop_at));  // some runs chain until STOP
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(forms, emit_noise_diff, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "in_place" : "called");
                         });

// The same quarter installed in dispatch tables as page 0 at $8000: the
// dispatcher calls the function again after each return (after a write to
// the board, say) for as long as the PC has an entry.
int noise_calls;
void counted_noise() {
    noise_calls++;
    emit_noise();
}

TEST_F(emit_diff, noise_quarter_through_the_dispatcher_matches_the_interpreter) {
    load_noise(&c, 0x501);
    const std::vector<uint16_t> entries = c.entries;
    static uint8_t bits[512];
    static cyc_native_fn slots[4] = {nullptr, nullptr, counted_noise, nullptr};
    static cyc_native_page_table pages;
    static cyc_native_straddle straddle;
    for (uint16_t e : entries) bits[(e & 0xFFF) >> 3] |= uint8_t(1 << (e & 7));
    pages[0][0] = {bits, slots};
    const cyc_native_tables tables = {pages, straddle};
    char msg[256];
    ASSERT_TRUE(cyc_native_install_tables(&tables, msg, sizeof msg)) << msg;

    int called_again = 0;
    for (uint16_t e : entries) {
        c.pc = e;
        snprintf(c.label, sizeof c.label, "noise quarter dispatched from $%04X", e);
        for (uint64_t k = 0; k < 2; k++) {
            noise_calls = 0;
            compare_run(c, nullptr, {e * 8ull + 4 + k, NONE, 0, k == 1}, "dispatch");
            called_again += noise_calls > 1;
        }
    }
    cyc_native_install_tables(nullptr, msg, sizeof msg);
    EXPECT_GT(called_again, 50);
    EXPECT_EQ(failures, 0);
}

}  // namespace
