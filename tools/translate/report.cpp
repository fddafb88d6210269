// The per-function report printed when a build translates its image, and the
// comparison with the figures the plan expects.
#include <algorithm>
#include <cstdio>

#include "machine/cpu_ops.h"
#include "tools/translate/entries.h"

namespace {

// Compares a finished translation with the figures its plan expects and renders the whole result
// as text. The comparison sorts each difference into errors or warnings, and the caller hands both
// lists to the report, which prints them last, so the comparison has to run first. Both parts use
// the same test and the same wording of figures, so the lines under a function agree with the
// messages at the end. Functions are matched with expectations by name, and the translation and
// plan are only read.
const tr_function *find_function(const tr_translation *t, const std::string &name,
                                 const tr_unit **unit) {
    for (const tr_unit_result &u : t->units) {
        for (const tr_function &f : u.functions) {
            if (f.name == name) {
                *unit = &u.unit;
                return &f;
            }
        }
    }
    return nullptr;
}

// Joins the names of all sites at one PC, as several rows may share it. The result points into
// *buf and holds only until the buffer is changed or used for the next call.
const char *site_names(const tr_translation *t, uint16_t pc, std::string *buf) {
    buf->clear();
    for (const tr_site &s : t->sites) {
        if (s.row.pc != pc) continue;
        if (!buf->empty()) *buf += ", ";
        *buf += s.row.has_name ? s.row.name : "-";
    }
    // An unnamed site has already added "-", so an empty buffer means that no site has this PC.
    if (buf->empty()) *buf = "(forced)";
    return buf->c_str();
}

}  // namespace

namespace {

// "426 $802D-$83FD runs 2", or "no entries".
std::string found_figures(const tr_function &f) {
    std::string out;
    // front() and back() below need at least one instruction.
    if (f.insns.empty()) return "no entries";
    tr_appendf(&out, "%zu $%04X-$%04X runs %zu", f.insns.size(), f.insns.front().pc,
               f.insns.back().pc, f.runs.size());
    return out;
}

// Worded like found_figures so that the two can be read side by side. The run count appears only
// when the plan gives one.
std::string expected_figures(const tr_expect &e) {
    std::string out;
    if (!e.entries) return "no entries";
    tr_appendf(&out, "%u $%04X-$%04X", e.entries, e.first, e.last);
    if (e.runs >= 0) tr_appendf(&out, " runs %d", e.runs);
    return out;
}

bool as_expected(const tr_expect &e, const tr_function &f) {
    const uint32_t n = uint32_t(f.insns.size());
    // The count is compared first: once it matches, n == 0 skips the ends, which an empty function
    // does not have. A run count of -1 matches whatever was found. For "426 $802D-$83FD" any
    // number of runs will do; with "runs 2" it must be 2.
    return n == e.entries &&
           (n == 0 || (f.insns.front().pc == e.first && f.insns.back().pc == e.last)) &&
           (e.runs < 0 || size_t(e.runs) == f.runs.size());
}

// The first match is enough, because a parsed plan cannot expect the same function twice.
const tr_expect *expect_of(const tr_plan *plan, const tr_function &f) {
    for (const tr_expect &e : plan->expects)
        if (e.function == f.name) return &e;
    return nullptr;
}

}  // namespace

void tr_compare_expected(const tr_translation *t, const tr_plan *plan,
                         std::vector<std::string> *errors, std::vector<std::string> *warnings) {
    for (const tr_expect &e : plan->expects) {
        const tr_unit *unit = nullptr;
        const tr_function *f = find_function(t, e.function, &unit);
        if (!f || as_expected(e, *f)) continue;  // the plan check made sure the unit exists
        std::string text;
        // The message starts with the plan's name and the line of the expectation, the place to
        // edit if the new figures are right. An incomplete unit turns it into a warning.
        tr_appendf(&text, "%s:%d: %s: expected %s, found %s", plan->name.c_str(), e.line,
                   e.function.c_str(), expected_figures(e).c_str(), found_figures(*f).c_str());
        (unit->incomplete ? warnings : errors)->push_back(text);
    }
}

std::string tr_report(const tr_translation *t, const tr_plan *plan,
                      const std::vector<std::string> &errors,
                      const std::vector<std::string> &warnings) {
    std::string out;
    uint32_t entries = 0, functions = 0;
    for (const tr_unit_result &u : t->units)
        for (const tr_function &f : u.functions) {
            entries += uint32_t(f.insns.size());
            // Adds 1 only for functions with instructions, so quarters without entries are not in
            // the total.
            functions += !f.insns.empty();
        }
    tr_appendf(&out,
               "translation plan %s: %zu units, %u functions, %u entries; %u seeds (%u more "
               "skipped: their page is not translated at their window); %zu hook sites\n",
               plan->name.c_str(), t->units.size(), functions, entries, t->seeds_used,
               t->seeds_skipped, t->sites.size());
    // One buffer serves every site_names call below; each result is copied into `out` before the
    // next call overwrites it.
    std::string names;
    for (const tr_unit_result &u : t->units) {
        uint32_t n = 0;
        for (const tr_function &f : u.functions) n += uint32_t(f.insns.size());
        tr_appendf(&out, "page %u at $%04X (region $%04X-$%04X%s): %u entries\n", u.unit.page,
                   u.unit.window, u.unit.region_lo, u.unit.region_hi,
                   u.unit.incomplete ? ", seeds incomplete" : "", n);
        for (uint32_t k = 0; k < 2; k++) {
            // Only an instruction at one of the last two addresses of a window can run into the
            // next page, as instructions have at most three bytes. For the window $8000 these are
            // $8FFE and $8FFF.
            const tr_straddle &s = u.straddle[k];
            if (!s.present) continue;
            tr_appendf(&out,
                       "  straddle at $%04X: %u byte(s) of page %u:", u.unit.window + 0xFFE + k,
                       s.next_count, u.unit.page + 1);
            for (uint32_t i = 0; i < s.next_count; i++) tr_appendf(&out, " $%02X", s.next_bytes[i]);
            out += "\n";
        }
        for (const tr_function &f : u.functions) {
            if (f.insns.empty()) continue;
            tr_appendf(&out, "  %s: %zu entries $%04X-$%04X\n", f.name.c_str(), f.insns.size(),
                       f.insns.front().pc, f.insns.back().pc);
            out += "    runs:";
            for (const tr_function::run &r : f.runs)
                tr_appendf(&out, " $%04X-$%04X (%u)", r.first, r.last, r.entries);
            out += "\n";
            std::vector<uint16_t> targets;
            for (const tr_leave &l : f.leaves) targets.push_back(l.to);
            // std::unique drops only neighbours that are equal, so the targets must be sorted
            // first.
            std::sort(targets.begin(), targets.end());
            targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
            // The number counts every leave, while the list holds each target once: three jumps to
            // $9000 print as "3 to constant PCs ($9000)".
            tr_appendf(&out, "    ways out: %zu to constant PCs", f.leaves.size());
            for (size_t i = 0; i < targets.size() && i < 16; i++)
                tr_appendf(&out, "%s$%04X", i ? " " : " (", targets[i]);
            // At most 16 targets are printed. The first one opens the parenthesis, so it is closed
            // only if there was one; a 17th target shows up as "...".
            if (!targets.empty()) out += targets.size() > 16 ? " ...)" : ")";
            tr_appendf(&out,
                       ", %u computed (RTS, RTI, JMP indirect), %u BRK, %u JAM; stores that "
                       "leave: %u always, %u tested at run time\n",
                       f.computed_exits, f.brk, f.jam, f.stores_always, f.stores_runtime);
            if (!f.unofficial.empty()) {
                tr_appendf(&out, "    unofficial opcodes (%zu):", f.unofficial.size());
                for (uint16_t pc : f.unofficial) {
                    // Every PC in `unofficial` must be that of an instruction in `insns`: the
                    // pointer found here is used without a test to read the opcode byte.
                    const tr_insn *i = nullptr;
                    for (const tr_insn &x : f.insns)
                        if (x.pc == pc) i = &x;
                    tr_appendf(&out, " $%04X %s", pc, cyc_op_names[cyc_op_table[i->bytes[0]].op]);
                }
                out += "\n";
            }
            for (uint16_t pc : f.hook_exits)
                tr_appendf(&out, "    hook exit at $%04X: %s\n", pc, site_names(t, pc, &names));
            // Functions without an expectation get no line. One that matches prints "as found",
            // another prints the figures found instead.
            if (const tr_expect *e = expect_of(plan, f))
                tr_appendf(&out, "    expected %s: %s%s\n", expected_figures(*e).c_str(),
                           as_expected(*e, f) ? "as found" : "found ",
                           as_expected(*e, f) ? "" : found_figures(f).c_str());
            if (!f.in_place.empty()) {
                out += "    hook test and RAM-read step in place at";
                for (uint16_t pc : f.in_place) tr_appendf(&out, " $%04X", pc);
                out += "\n";
            }
            // Sites at entries of this function that get no exit: their check
            // bytes are another page's.
            for (const tr_site &s : t->sites) {
                bool entry = false, exit = false;
                for (const tr_insn &i : f.insns) entry |= i.pc == s.row.pc;
                for (uint16_t pc : f.hook_exits) exit |= pc == s.row.pc;
                // A site that is not an entry here does not concern this function, and one with an
                // exit, forced or not, was listed above.
                if (entry && !exit)
                    tr_appendf(
                        &out, "    no hook exit at $%04X (%s): the check bytes are page %u's\n",
                        s.row.pc, s.row.has_name ? s.row.name.c_str() : "-", s.row.owner_page);
            }
        }
    }
    // The translator's own warnings come before those of the comparison, and errors come last.
    for (const std::string &w : t->warnings) tr_appendf(&out, "warning: %s\n", w.c_str());
    for (const std::string &w : warnings) tr_appendf(&out, "warning: %s\n", w.c_str());
    for (const std::string &e : errors) tr_appendf(&out, "error: %s\n", e.c_str());
    // Printed only if the plan expects something and both lists passed in are empty. The
    // translator's own warnings do not prevent it, since they say nothing about the expected
    // figures.
    if (!plan->expects.empty() && errors.empty() && warnings.empty())
        tr_appendf(&out, "all %zu expected functions as found\n", plan->expects.size());
    return out;
}
