// The code emitter: walks the opcode rows and cycle scripts of
// machine/cpu_ops.h, the interpreter's own description, and writes for each
// entry the C++ that makes the same bus cycles with the addresses and bytes
// the translation knows.
//
// Contents:
//   [bytes]     what the translation knows of the page and the next window
//   [text]      disassembly for the comments, hex helpers
//   [insn]      one instruction: locals, addresses, steps, exits
//   [function]  the entry switch and the instructions in address order
#include "tools/translate/emit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "machine/cpu_ops.h"
#include "platform/plat_format.h"

namespace {

// ---- [bytes] --------------------------------------------------------------

std::string hex2(unsigned v) {
    char b[8];
    snprintf(b, sizeof b, "0x%02X", v & 0xFF);
    return b;
}
std::string hex4(unsigned v) {
    char b[8];
    snprintf(b, sizeof b, "0x%04X", v & 0xFFFF);
    return b;
}

// The bytes of an instruction the translated code depends on: BRK's second
// byte is read by the interrupt sequence from whatever is mapped.
uint32_t code_length(uint8_t opcode) {
    const cyc_op_desc &d = cyc_op_table[opcode];
    return d.cls == CYC_CLASS_BRK ? 1 : d.length;
}

struct page_view {
    const tr_emit_unit *u;
    uint32_t base;  // window base

    bool in_page(uint32_t address) const { return address >= base && address < base + 0x1000; }
    // The byte known at a CPU address: the page, or (for the bytes of an
    // instruction that straddles) the first bytes of the next page.
    bool known_byte(uint32_t address, uint8_t *out) const {
        if (in_page(address)) {
            *out = u->page[address - base];
            return true;
        }
        if (u->next_page && base != 0xF000 && address >= base + 0x1000 && address < base + 0x1002) {
            *out = u->next_page[address - base - 0x1000];
            return true;
        }
        return false;
    }
    uint8_t at(uint32_t address) const {
        uint8_t b = 0;
        known_byte(address, &b);
        return b;
    }
};

// ---- [text] ---------------------------------------------------------------

std::string disassemble(const page_view &pv, uint16_t pc) {
    const uint8_t opcode = pv.at(pc);
    const cyc_op_desc &d = cyc_op_table[opcode];
    const uint8_t lo = code_length(opcode) > 1 ? pv.at(uint16_t(pc + 1)) : 0;
    const uint8_t hi = code_length(opcode) > 2 ? pv.at(uint16_t(pc + 2)) : 0;
    const unsigned abs = unsigned(hi << 8 | lo);
    char b[40];
    const char *name = cyc_op_names[d.op];
    const cyc_mode_syntax &syntax = cyc_mode_syntaxes[d.mode];
    // BRK's padding byte is read as an immediate but is no operand.
    const unsigned digits = d.cls == CYC_CLASS_BRK ? 0 : syntax.digits;
    const unsigned value = d.mode == CYC_MODE_REL ? unsigned(cyc_branch_target(pc, lo)) : digits == 4 ? abs : lo;
    if (digits)
        snprintf(b, sizeof b, digits == 4 ? "%s %s%04X%s" : "%s %s%02X%s", name, syntax.before, value & 0xFFFFu,
                 syntax.after);
    else if (syntax.before[0])
        snprintf(b, sizeof b, "%s %s", name, syntax.before);
    else
        snprintf(b, sizeof b, "%s", name);
    char line[96];
    char bytes[12] = "";
    int n = 0;
    for (uint32_t k = 0; k < code_length(opcode); k++)
        n += snprintf(bytes + n, sizeof bytes - n, k ? " %02X" : "%02X", pv.at(uint16_t(pc + k)));
    snprintf(line, sizeof line, "// $%04X: %-9s %s%s\n", pc, bytes, b,
             d.official ? "" : " (undocumented)");
    return line;
}

std::string op_name(uint8_t op) {
    return std::string("CYC_OP_") + cyc_op_names[op];
}

// ---- [insn] ---------------------------------------------------------------

enum write_exit { EXIT_NEVER, EXIT_ALWAYS, EXIT_TEST };

struct function_emitter;

// One instruction's body: the cycles after the opcode fetch, the register
// effects and the way on.
struct insn_emitter {
    function_emitter &fn;
    const page_view &pv;
    uint16_t pc;
    uint8_t opcode;
    cyc_op_desc d;
    const cyc_cycle_script &sc;
    uint8_t lo, hi;
    uint16_t abs_base;  // hi:lo
    std::string out;
    // Locals defined so far in the instruction's block.
    bool has_idx = false, has_base = false, has_ea = false;

    insn_emitter(function_emitter &f, const page_view &p, uint16_t at);

    void line(const char *fmt, ...) PLAT_PRINTF(2, 3) {
        char b[256];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(b, sizeof b, fmt, ap);
        va_end(ap);
        out += "        ";
        out += b;
        out += '\n';
    }

    bool indirect() const { return d.mode == CYC_MODE_IZX || d.mode == CYC_MODE_IZY; }
    bool indexed_abs() const { return d.mode == CYC_MODE_ABX || d.mode == CYC_MODE_ABY; }
    char index_reg() const { return cyc_mode_index(d.mode) == 'X' ? 'x' : 'y'; }

    void need_idx() {
        if (has_idx) return;
        line("const uint8_t idx = cyc_cpu.%c;", index_reg());
        has_idx = true;
    }
    // The pointer of the indirect modes, once both of its bytes are read.
    void need_base() {
        if (has_base || !indirect()) return;
        line("const uint16_t base = uint16_t(phi << 8 | plo);");
        has_base = true;
    }
    std::string base_expr() const { return indirect() ? "base" : hex4(abs_base); }

    // The effective address: a constant for zero page and absolute, a local
    // for the indexed and indirect modes.
    bool ea_const(uint16_t *v) const {
        if (d.mode == CYC_MODE_ZP) {
            *v = lo;
            return true;
        }
        if (d.mode == CYC_MODE_ABS || d.mode == CYC_MODE_IND) {
            *v = abs_base;
            return true;
        }
        return false;
    }
    std::string need_ea() {
        uint16_t v;
        if (ea_const(&v)) return hex4(v);
        if (!has_ea) {
            switch (d.mode) {
                case CYC_MODE_ZPX:
                case CYC_MODE_ZPY:
                    need_idx();
                    line("const uint16_t ea = uint8_t(%s + idx);", hex2(lo).c_str());
                    break;
                case CYC_MODE_ABX:
                case CYC_MODE_ABY:
                    need_idx();
                    line("const uint16_t ea = uint16_t(%s + idx);", hex4(abs_base).c_str());
                    break;
                case CYC_MODE_IZX:
                    need_base();
                    line("const uint16_t ea = base;");
                    break;
                case CYC_MODE_IZY:
                    need_base();
                    need_idx();
                    line("const uint16_t ea = uint16_t(base + idx);");
                    break;
                default:
                    break;
            }
            has_ea = true;
        }
        return "ea";
    }

    // The lowest and highest effective address the mode can form, when the
    // operand bytes bound it (wrap: the range passes $FFFF).
    bool ea_range(uint32_t *first, uint32_t *last) const {
        uint16_t v;
        if (ea_const(&v)) {
            *first = *last = v;
            return true;
        }
        if (d.mode == CYC_MODE_ZPX || d.mode == CYC_MODE_ZPY) {
            *first = 0;
            *last = 0xFF;
            return true;
        }
        if (indexed_abs()) {
            *first = abs_base;
            *last = uint32_t(abs_base) + 0xFF;
            return true;
        }
        return false;
    }

    // Whether the final write can reach a board register.
    write_exit exit_rule() const {
        if (sc.flow != CYC_FLOW_NEXT) return EXIT_NEVER;
        if (d.cls != CYC_CLASS_STORE && d.cls != CYC_CLASS_STORE_H && d.cls != CYC_CLASS_RMW)
            return EXIT_NEVER;
        uint32_t first, last;
        if (!ea_range(&first, &last)) return EXIT_TEST;
        if (last > 0xFFFF) return EXIT_TEST;  // from $FFxx on through $00xx
        if (first >= 0x8000) return EXIT_ALWAYS;
        if (last < 0x8000) return EXIT_NEVER;
        return EXIT_TEST;
    }

    // Whether a load from the effective address can be CPU RAM, where the
    // RAM-read hook acts.
    bool may_be_ram() const {
        uint32_t first, last;
        if (!ea_range(&first, &last)) return true;
        return first < 0x2000 || last > 0xFFFF;
    }
    bool surely_ram() const {
        uint32_t first, last;
        return ea_range(&first, &last) && last < 0x2000;
    }

    std::string address(uint8_t at, bool *constant, uint16_t *value) {
        *constant = false;
        auto c = [&](uint32_t v) {
            *constant = true;
            *value = uint16_t(v);
            return hex4(v);
        };
        switch (at) {
            case CYC_AT_PC1:
                return c(uint16_t(pc + 1));
            case CYC_AT_PC2:
                return c(uint16_t(pc + 2));
            case CYC_AT_ZP:
                return c(lo);
            case CYC_AT_ZP_IDX:
                need_idx();
                return "uint8_t(" + hex2(lo) + " + idx)";
            case CYC_AT_ZP_IDX1:
                need_idx();
                return "uint8_t(" + hex2(lo) + " + idx + 1)";
            case CYC_AT_ZP1:
                return c(uint8_t(lo + 1));
            case CYC_AT_BASE:
                if (indirect()) {
                    need_base();
                    return "base";
                }
                return c(abs_base);
            case CYC_AT_BASE_WRAP1:
                return c(cyc_addr_wrap1(abs_base));
            case CYC_AT_BASE_FIX:
                need_base();
                need_idx();
                return "cyc_addr_fix(" + base_expr() + ", idx)";
            case CYC_AT_EA: {
                uint16_t v;
                if (ea_const(&v)) return c(v);
                return need_ea();
            }
            case CYC_AT_EA_H: {
                std::string ea = need_ea();
                return "cyc_exec_store_h_addr(" + op_name(d.op) + ", " + base_expr() + ", " + ea +
                       ")";
            }
            case CYC_AT_STACK:
                return "uint16_t(0x0100 | cyc_cpu.s)";
            case CYC_AT_STACK_M1:
                return "uint16_t(0x0100 | uint8_t(cyc_cpu.s - 1))";
            case CYC_AT_STACK_P1:
                return "uint16_t(0x0100 | uint8_t(cyc_cpu.s + 1))";
            case CYC_AT_STACK_P2:
                return "uint16_t(0x0100 | uint8_t(cyc_cpu.s + 2))";
            case CYC_AT_STACK_P3:
                return "uint16_t(0x0100 | uint8_t(cyc_cpu.s + 3))";
            case CYC_AT_TARGET:
                return "uint16_t(thi << 8 | tlo)";
            case CYC_AT_BRANCH_FIX:
                return c(cyc_branch_fix(pc, lo));
        }
        return "0";
    }

    // The read of one step: an operand fetch with the known byte where the
    // address holds this function's code, a bus read elsewhere (a dummy read
    // that falls into the next window reads whatever is mapped there).
    std::string read_call(const cyc_cycle_step &st, const std::string &addr, bool constant,
                          uint16_t value) {
        char b[160];
        if (st.access == CYC_ACCESS_FETCH && constant) {
            const bool insn_byte = st.data != CYC_DATA_DISCARD;
            uint8_t known;
            if ((pv.in_page(value) || insn_byte) && pv.known_byte(value, &known)) {
                snprintf(b, sizeof b, "gen_operand_fetch(%s, %s, %u)", addr.c_str(),
                         hex2(known).c_str(), unsigned(st.flags));
                return b;
            }
        }
        snprintf(b, sizeof b, "gen_read(%s, %u)", addr.c_str(), unsigned(st.flags));
        return b;
    }

    // The byte a write step puts on the bus.
    std::string write_value(uint8_t data) const {
        switch (data) {
            case CYC_DATA_OLD:
                return "old";
            case CYC_DATA_NEW:
                return "res";
            case CYC_DATA_STORE:
                return "v";
            case CYC_DATA_PUSH:
                return "cyc_exec_push(" + op_name(d.op) + ")";
            case CYC_DATA_RET_HI:
                return hex2(uint16_t(pc + 2) >> 8);
            case CYC_DATA_RET_LO:
                return hex2(uint16_t(pc + 2));
            default:
                return "0";
        }
    }

    void step(const cyc_cycle_step &st);
    void ram_read_in_place(const std::string &addr);
    void operate();
    void steps(int taken);  // taken: -1 not a branch, else the arm
    void loop_pass(uint16_t target);
    void go_on(uint16_t target);
    void emit();
};

struct function_emitter {
    const tr_emit_unit &u;
    page_view pv;
    std::vector<uint16_t> entries;   // sorted
    std::vector<uint16_t> hooks;     // sorted
    std::vector<uint16_t> in_place;  // sorted
    tr_emit_stats st{};

    bool is_entry(uint16_t pc) const {
        return std::binary_search(entries.begin(), entries.end(), pc);
    }
    bool is_hook(uint16_t pc) const { return std::binary_search(hooks.begin(), hooks.end(), pc); }
    bool is_in_place(uint16_t pc) const {
        return std::binary_search(in_place.begin(), in_place.end(), pc);
    }
    // An instruction whose bytes run into the next window is entered only
    // through the dispatcher, which checks that the next page is mapped.
    bool straddles(uint16_t pc) const {
        return uint32_t(pc) + cyc_op_table[pv.at(pc)].length > pv.base + 0x1000;
    }
    bool continues_to(uint16_t pc) const { return is_entry(pc) && !straddles(pc); }
};

// Whether a step made `when` belongs to the arm of a branch (taken: 1 the
// branch taken, 0 not, -1 no branch) whose target lies `crossed` in another
// page. A step made on an indexed page crossing belongs to every arm: its
// condition is tested where it runs.
bool arm_makes_step(uint8_t when, int taken, bool crossed) {
    switch (when) {
        case CYC_WHEN_NOT_TAKEN: return taken == 0;
        case CYC_WHEN_TAKEN: return taken == 1;
        case CYC_WHEN_TAKEN_SAME_PAGE: return taken == 1 && !crossed;
        case CYC_WHEN_TAKEN_CROSSED: return taken == 1 && crossed;
        default: return true;
    }
}

// The cycles of the instruction at pc when they never vary (taken: a branch
// taken to its target), or 0.
uint32_t fixed_cycles(const page_view &pv, uint16_t pc, bool taken) {
    const uint8_t opcode = pv.at(pc);
    const cyc_cycle_script &sc = cyc_op_script(opcode);
    const bool crossed = cyc_pages_differ(uint16_t(pc + 2), cyc_branch_target(pc, pv.at(uint16_t(pc + 1))));
    uint32_t cycles = 1;
    for (int i = 0; i < sc.count; i++) {
        if (sc.steps[i].when == CYC_WHEN_CROSSED) return 0;  // an indexed read's page crossing
        cycles += arm_makes_step(sc.steps[i].when, taken ? 1 : 0, crossed);
    }
    return cycles;
}

// The cycles of a pass of the loop that the backward branch or jump at pc
// closes, going back to target, when the body only reads, runs straight on
// inside the function and always takes the same cycles; 0 when it does not.
// *sites: the loop holds a hook site (the branch or jump included).
uint32_t loop_pass_cycles(const function_emitter &fn, uint16_t target, uint16_t pc, bool *sites) {
    *sites = fn.is_hook(pc);
    if (target > pc || !fn.continues_to(pc)) return 0;
    uint32_t cycles = 0;
    uint32_t a = target;
    for (; a < pc; a += cyc_op_table[fn.pv.at(uint16_t(a))].length) {
        const uint16_t at = uint16_t(a);
        if (!fn.continues_to(at)) return 0;
        *sites |= fn.is_hook(at);
        const uint8_t cls = cyc_op_table[fn.pv.at(at)].cls;
        if (cls != CYC_CLASS_IMPLIED && cls != CYC_CLASS_IMMEDIATE && cls != CYC_CLASS_READ) return 0;
        const uint32_t c = fixed_cycles(fn.pv, at, false);
        if (c == 0) return 0;
        cycles += c;
    }
    if (a != pc) return 0;
    const uint32_t c = fixed_cycles(fn.pv, pc, true);
    return c ? cycles + c : 0;
}

// Whether the backward branch or jump at pc closes a loop, going back to
// target, whose body only reads but for calls (JSR) to subroutines this
// function cannot see, each returning into the body: its passes are checked
// as they run (cyc_cpu_native_call_loop_pass).
bool call_loop(const function_emitter &fn, uint16_t target, uint16_t pc) {
    if (target > pc || !fn.continues_to(pc)) return false;
    bool calls = false;
    uint32_t a = target;
    for (; a < pc; a += cyc_op_table[fn.pv.at(uint16_t(a))].length) {
        const uint16_t at = uint16_t(a);
        if (!fn.continues_to(at)) return false;
        const uint8_t cls = cyc_op_table[fn.pv.at(at)].cls;
        if (cls == CYC_CLASS_JSR) {
            calls = true;
            continue;
        }
        if (cls != CYC_CLASS_IMPLIED && cls != CYC_CLASS_IMMEDIATE && cls != CYC_CLASS_READ) return false;
    }
    return a == pc && calls;
}

insn_emitter::insn_emitter(function_emitter &f, const page_view &p, uint16_t at)
    : fn(f), pv(p), pc(at), opcode(p.at(at)), d(cyc_op_table[opcode]), sc(cyc_op_script(opcode)) {
    lo = code_length(opcode) > 1 ? pv.at(uint16_t(pc + 1)) : 0;
    hi = code_length(opcode) > 2 ? pv.at(uint16_t(pc + 2)) : 0;
    abs_base = uint16_t(hi << 8 | lo);
}

void insn_emitter::operate() {
    const std::string op = op_name(d.op);
    switch (d.cls) {
        case CYC_CLASS_IMPLIED:
            line("cyc_exec_implied(%s);", op.c_str());
            break;
        case CYC_CLASS_IMMEDIATE:
        case CYC_CLASS_READ:
            line("cyc_exec_read(%s, m);", op.c_str());
            break;
        case CYC_CLASS_RMW:
            line("const uint8_t res = cyc_exec_rmw(%s, old);", op.c_str());
            break;
        case CYC_CLASS_PULL:
            line("cyc_exec_pull(%s, m);", op.c_str());
            break;
        default:
            break;
    }
}

// cyc_cpu_ram_read written out: the address test (left out where the address
// is surely RAM), the hook test, the flush, the hook call.
void insn_emitter::ram_read_in_place(const std::string &addr) {
    if (surely_ram())
        line("if (cyc_cpu_read_hook) {");
    else
        line("if (%s < 0x2000 && cyc_cpu_read_hook) {", addr.c_str());
    line("    cyc_bus_fast_flush();");
    line("    m = cyc_cpu_read_hook(%s, uint32_t(%s & 0x7FF), m);", hex4(pc).c_str(), addr.c_str());
    line("}");
    fn.st.ram_reads_in_place++;
}

void insn_emitter::step(const cyc_cycle_step &st) {
    // The locals a condition needs are defined before it, outside its block.
    std::string cond;
    if (st.when == CYC_WHEN_CROSSED) {
        if (indexed_abs() && lo == 0) return;  // the low byte cannot carry
        need_base();
        std::string ea = need_ea();
        cond = "cyc_pages_differ(" + base_expr() + ", " + ea + ")";
    }
    bool constant;
    uint16_t value;
    const std::string addr = address(st.at, &constant, &value);
    const std::string ind = cond.empty() ? "" : "    ";
    if (!cond.empty()) line("if (%s) {", cond.c_str());

    if (st.access == CYC_ACCESS_WRITE) {
        if (st.data == CYC_DATA_STORE)  // the value first: TAS sets S as it forms it
            line("%sconst uint8_t v = cyc_exec_store(%s, %s);", ind.c_str(), op_name(d.op).c_str(),
                 d.cls == CYC_CLASS_STORE_H ? "h" : "0");
        const std::string v = write_value(st.data);
        line("%sgen_write(%s, %s, %u);", ind.c_str(), addr.c_str(), v.c_str(),
             unsigned(st.flags));
    } else {
        const std::string call = read_call(st, addr, constant, value);
        switch (st.data) {
            case CYC_DATA_PTR_LO:
                line("const uint8_t plo = %s;", call.c_str());
                break;
            case CYC_DATA_PTR_HI:
                line("const uint8_t phi = %s;", call.c_str());
                break;
            case CYC_DATA_OLD:
                line("const uint8_t old = %s;", call.c_str());
                break;
            case CYC_DATA_TARGET_LO:
                line("const uint8_t tlo = %s;", call.c_str());
                break;
            case CYC_DATA_TARGET_HI:
                line("const uint8_t thi = %s;", call.c_str());
                break;
            case CYC_DATA_P:
                line("cyc_cpu_set_p(%s);", call.c_str());
                break;
            case CYC_DATA_OPERAND:
                line("uint8_t m = %s;", call.c_str());
                if (d.ram_hook && st.access == CYC_ACCESS_READ && may_be_ram()) {
                    if (fn.is_in_place(pc))
                        ram_read_in_place(addr);
                    else
                        line("m = gen_ram_read(%s, %s, m);", hex4(pc).c_str(), addr.c_str());
                    fn.st.ram_reads++;
                }
                break;
            default:  // a dummy read, or an address byte the translation knows
                line("%s%s;", ind.c_str(), call.c_str());
                break;
        }
    }

    if (st.effect == CYC_EFFECT_OPERATE)
        operate();
    else if (st.effect == CYC_EFFECT_SAMPLE_H)
        line("const uint8_t h = cyc_exec_store_h(%s);", base_expr().c_str());
    if (st.s_delta)
        line("%scyc_cpu.s = uint8_t(cyc_cpu.s %c %d);", ind.c_str(), st.s_delta < 0 ? '-' : '+',
             st.s_delta < 0 ? -st.s_delta : st.s_delta);
    if (!cond.empty()) line("}");
}

void insn_emitter::steps(int taken) {
    const bool crossed = cyc_pages_differ(uint16_t(pc + 2), cyc_branch_target(pc, lo));
    for (int i = 0; i < sc.count; i++)
        if (arm_makes_step(sc.steps[i].when, taken, crossed)) step(sc.steps[i]);
}

// The mark of a loop pass at a backward branch or jump to `target` that
// closes a loop whose passes can be taken at once (loop_pass_cycles). A loop
// that holds a hook site has its own mark: the site leaves to the run loop
// on every pass while hooks are on, so its passes are taken only while they
// are off.
void insn_emitter::loop_pass(uint16_t target) {
    bool sites = false;
    if (const uint32_t cycles = loop_pass_cycles(fn, target, pc, &sites)) {
        line("%s(%s, %u);", sites ? "cyc_cpu_native_site_loop_pass" : "cyc_cpu_native_loop_pass", hex4(pc).c_str(),
             unsigned(cycles));
        fn.st.loop_passes++;
    } else if (call_loop(fn, target, pc)) {
        line("cyc_cpu_native_call_loop_pass(%s);", hex4(pc).c_str());
        fn.st.loop_passes++;
    }
}

// Continue at a constant next PC: straight on inside the function when it is
// one of its entries, else leave with it.
void insn_emitter::go_on(uint16_t target) {
    if (fn.continues_to(target)) {
        line("goto L%04X;", target);
        fn.st.inside++;
    } else {
        line("cyc_cpu.pc = %s;", hex4(target).c_str());
        line("return;");
        fn.st.outside++;
    }
}

void insn_emitter::emit() {
    const std::string p = hex4(pc);
    if (sc.flow == CYC_FLOW_BRANCH) {
        line("if (cyc_exec_taken(%s)) {", op_name(d.op).c_str());
        size_t mark = out.size();
        steps(1);
        loop_pass(cyc_branch_target(pc, lo));
        go_on(cyc_branch_target(pc, lo));
        // Indent the taken arm one level deeper.
        std::string arm = out.substr(mark), indented;
        for (size_t i = 0; i < arm.size();) {
            size_t e = arm.find('\n', i);
            indented += "    " + arm.substr(i, e - i + 1);
            i = e + 1;
        }
        out.resize(mark);
        out += indented;
        line("}");
        steps(0);
        go_on(uint16_t(pc + 2));
        return;
    }

    steps(-1);
    switch (sc.flow) {
        case CYC_FLOW_NEXT: {
            const uint16_t next = uint16_t(pc + d.length);
            switch (exit_rule()) {
                case EXIT_ALWAYS:
                    // A board register may have switched the bank under the PC.
                    line("cyc_cpu.pc = %s;", hex4(next).c_str());
                    line("return;");
                    fn.st.write_exits++;
                    return;
                case EXIT_TEST:
                    line("if (ea >= 0x8000) {");
                    line("    cyc_cpu.pc = %s;", hex4(next).c_str());
                    line("    return;");
                    line("}");
                    fn.st.write_tests++;
                    break;
                case EXIT_NEVER:
                    break;
            }
            go_on(next);
            break;
        }
        case CYC_FLOW_JUMP:
            loop_pass(abs_base);
            go_on(abs_base);
            break;
        case CYC_FLOW_JUMP_LOADED:
            line("cyc_cpu.pc = uint16_t(thi << 8 | tlo);");
            line("return;");
            fn.st.returns++;
            break;
        case CYC_FLOW_RETURN:
            line("cyc_cpu.pc = uint16_t((thi << 8 | tlo) + 1);");
            line("if (cyc_cpu_rts_hook) cyc_cpu_rts_hook();");
            line("return;");
            fn.st.returns++;
            break;
        case CYC_FLOW_BRK:
            line("cyc_cpu.pc = %s;", p.c_str());
            line("cyc_cpu_interrupt(true);");
            line("return;");
            fn.st.brks++;
            break;
        case CYC_FLOW_JAM:
            line("cyc_cpu.pc = %s;", p.c_str());
            line("cyc_cpu_jam();");
            line("return;");
            fn.st.jams++;
            break;
    }
}

bool fail_emit(char *msg, size_t cap, const char *fmt, ...) PLAT_PRINTF(3, 4);
bool fail_emit(char *msg, size_t cap, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (msg && cap) vsnprintf(msg, cap, fmt, ap);
    va_end(ap);
    return false;
}

// The prologue of a site whose hook-exit test is written out: the STOP test,
// then cyc_native_hook_exit's four steps (hooks inactive, an interrupt
// pending, the declined mark), then the opcode fetch.
std::string hook_exit_in_place(uint16_t pc, uint8_t opcode) {
    char b[640];
    snprintf(b, sizeof b,
             "L%04X:\n"
             "    if (cyc_stop_flag) {\n"
             "        cyc_cpu.pc = 0x%04X;\n"
             "        return;\n"
             "    }\n"
             "    if (cyc_hooks_enabled &&\n"
             "        !(cyc_cpu.nmi_pending | cyc_cpu.irq_pending | cyc_cpu.reset_pending)) {\n"
             "        if (cyc_hook_declined_pc == 0x%04X) {\n"
             "            cyc_hook_declined_pc = -1;\n"
             "        } else {\n"
             "            cyc_hook_exit_flag = 1;\n"
             "            cyc_cpu.pc = 0x%04X;\n"
             "            return;\n"
             "        }\n"
             "    }\n"
             "    if (gen_fetch(0x%04X, 0x%02X)) return;\n",
             pc, pc, pc, pc, pc, opcode);
    return b;
}

}  // namespace

// ---- [function] -----------------------------------------------------------

std::string tr_emit_function_name(uint32_t page, uint16_t quarter_address) {
    char b[32];
    snprintf(b, sizeof b, "gen_page%03u_%04x", page, unsigned(quarter_address));
    return b;
}

std::string tr_emit_prelude() {
    return "#include <cstdint>\n"
           "\n"
           "#include \"game/translated/gen_support.h\"\n\n";
}

bool tr_emit_function(const tr_emit_unit &u, std::string *source, tr_emit_stats *stats, char *msg,
                      size_t msg_cap) {
    if (!u.page) return fail_emit(msg, msg_cap, "no page bytes");
    if (u.window_base < 0x8000 || (u.window_base & 0xFFF) || u.quarter > 3)
        return fail_emit(msg, msg_cap, "window $%04X quarter %u: not a quarter of $8000-$FFFF",
                    unsigned(u.window_base), unsigned(u.quarter));
    function_emitter fn{u, page_view{&u, u.window_base}, u.entries, u.hook_pcs, u.in_place, {}};
    for (std::vector<uint16_t> *v : {&fn.entries, &fn.hooks, &fn.in_place}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }

    const uint32_t first = u.window_base + u.quarter * 0x400u;
    for (uint16_t e : fn.entries) {
        if (e < first || e >= first + 0x400)
            return fail_emit(msg, msg_cap, "entry $%04X lies outside the quarter $%04X-$%04X", e, first,
                        first + 0x3FF);
        const uint32_t end = uint32_t(e) + code_length(fn.pv.at(e));
        if (end > u.window_base + 0x1000u) {
            if (u.window_base == 0xF000)
                return fail_emit(msg, msg_cap, "the instruction at $%04X runs past $FFFF", e);
            if (!u.next_page)
                return fail_emit(msg, msg_cap,
                            "the instruction at $%04X runs into the next window, whose bytes "
                            "were not given",
                            e);
        }
    }
    for (uint16_t h : fn.hooks)
        if (!fn.is_entry(h)) return fail_emit(msg, msg_cap, "hook site $%04X is not an entry", h);
    for (uint16_t h : fn.in_place)
        if (!fn.is_entry(h))
            return fail_emit(msg, msg_cap, "$%04X, to be written in place, is not an entry", h);

    const std::string name =
        u.name.empty() ? tr_emit_function_name(u.page_number, uint16_t(first)) : u.name;
    // Flattened so that every operation of cpu_exec.h folds on its constant
    // opcode instead of being called with it.
    std::string out = "[[gnu::flatten]] void " + name + "() {\n";
    out += "    switch (cyc_cpu.pc) {\n";
    for (uint16_t e : fn.entries) {
        char b[48];
        snprintf(b, sizeof b, "        case 0x%04X: goto L%04X;\n", e, e);
        out += b;
    }
    out += "        default: return;\n    }\n";

    for (uint16_t e : fn.entries) {
        insn_emitter ins(fn, fn.pv, e);
        out += disassemble(fn.pv, e);
        const bool site = fn.is_hook(e);
        if (site && fn.is_in_place(e)) {
            out += hook_exit_in_place(e, ins.opcode);
            fn.st.hook_exits_in_place++;
        } else {
            char b[96];
            snprintf(b, sizeof b, "L%04X:\n    if (%s(0x%04X, 0x%02X)) return;\n", e,
                     site ? "gen_enter_site" : "gen_enter", e, ins.opcode);
            out += b;
        }
        out += "    {\n";
        ins.emit();
        out += ins.out;
        out += "    }\n";
        fn.st.entries++;
        if (!ins.d.official) fn.st.unofficial++;
        if (site) fn.st.hook_exits++;
        if (fn.straddles(e)) fn.st.straddlers++;
    }
    out += "}\n";
    *source += out;
    if (stats) *stats = fn.st;
    return true;
}
