// Entry sets by the closure rule, their functions, straddle records and hook
// exits (the rule is told in entries.h).
//
// Contents:
//   [bytes]    the bytes a region reads, with the next page after it
//   [closure]  the closure of one region from its seeds
//   [facts]    what each function does: runs, ways out, stores that leave
//   [hooks]    check values and the placement of hook exits
//   [check]    the self-check of the result
//   [entry]    tr_translate
#include "tools/translate/entries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/digest.h"
#include "machine/cpu_ops.h"

namespace {

// ---- [bytes] ----------------------------------------------------------------

struct prg_view {
    const uint8_t *prg;
    uint32_t pages;
};

prg_view prg_of(const tr_image *image) {
    return prg_view{image->bytes.data() + image->header.data_offset,
                    image->header.prg_size / 0x1000};
}

// The units that share one closure region, by window.
struct region {
    uint16_t lo, hi;
    std::vector<size_t> unit_of_window;  // index into the results, per window of the region
    std::vector<uint16_t> seeds;
};

// The byte at CPU address a as the region's translation reads it: inside the
// region from the unit of a's window, past its end from the page after the
// last unit's page (what the dispatcher's straddle test makes sure is mapped
// there). False where no byte can be known: past $FFFF the CPU wraps to
// $0000, and past the last page of the image there is no next page.
bool region_byte(const prg_view &v, const region &r, const std::vector<tr_unit_result> &units,
                 uint32_t a, uint8_t *out) {
    if (a <= r.hi) {
        const tr_unit &u = units[r.unit_of_window[(a - r.lo) >> 12]].unit;
        *out = v.prg[u.page * 0x1000 + (a & 0xFFF)];
        return true;
    }
    if (r.hi == 0xFFFF) return false;
    const uint32_t next = units[r.unit_of_window.back()].unit.page + 1;
    if (next >= v.pages) return false;
    *out = v.prg[next * 0x1000 + (a - r.hi - 1)];
    return true;
}

// ---- [closure] --------------------------------------------------------------

// Decodes the instruction at a. False (with the reason) when its bytes cannot
// be known, so it cannot be translated.
bool decode(const prg_view &v, const region &r, const std::vector<tr_unit_result> &units,
            uint16_t a, tr_insn *insn, std::string *why) {
    *insn = tr_insn{};
    insn->pc = a;
    region_byte(v, r, units, a, &insn->bytes[0]);
    const cyc_op_desc &d = cyc_op_table[insn->bytes[0]];
    insn->length = d.length;
    // The bytes its translation depends on: BRK's second byte is read by the
    // interrupt sequence from whatever is mapped there, so a BRK at the end of
    // a window straddles nothing.
    const uint32_t known = d.cls == CYC_CLASS_BRK ? 1 : d.length;
    for (uint32_t i = 1; i < known; i++) {
        const uint32_t at = uint32_t(a) + i;
        if (!region_byte(v, r, units, at, &insn->bytes[i])) {
            why->clear();
            tr_appendf(why, "the instruction at $%04X runs past %s: left to the interpreter", a,
                       at > 0xFFFF ? "$FFFF, where the CPU continues at $0000"
                                   : "the last page of the image");
            return false;
        }
        // Past the end of its own window the instruction reads the next page,
        // which the dispatcher checks is mapped there before it runs it.
        if ((a & 0xFFF) + i >= 0x1000) insn->straddles = true;
    }
    return true;
}

// The static successors of an instruction, by the closure rule.
int successors(const tr_insn &insn, uint16_t out[2]) {
    const cyc_op_desc &d = cyc_op_table[insn.bytes[0]];
    const uint16_t a = insn.pc;
    const uint16_t target = uint16_t(insn.bytes[1] | insn.bytes[2] << 8);
    switch (d.cls) {
        case CYC_CLASS_RTS:
        case CYC_CLASS_RTI:
        case CYC_CLASS_JAM:
            return 0;
        case CYC_CLASS_JMP:
            if (d.mode == CYC_MODE_IND) return 0;
            out[0] = target;
            return 1;
        case CYC_CLASS_JSR:
            out[0] = target;
            out[1] = uint16_t(a + 3);
            return 2;
        case CYC_CLASS_BRK:
            out[0] = uint16_t(a + 2);  // where RTI resumes; the byte BRK skips is not followed
            return 1;
        case CYC_CLASS_BRANCH:
            out[0] = uint16_t(a + 2);
            out[1] = cyc_branch_target(a, insn.bytes[1]);
            return 2;
        default:
            out[0] = uint16_t(a + d.length);
            return 1;
    }
}

// The closure of one region: every instruction it reaches, by address.
std::vector<tr_insn> close_region(const prg_view &v, const region &r,
                                  const std::vector<tr_unit_result> &units,
                                  std::vector<std::string> *warnings) {
    std::vector<uint8_t> seen(uint32_t(r.hi) - r.lo + 1, 0);
    std::vector<uint16_t> work;
    std::vector<tr_insn> found;
    auto reach = [&](uint16_t a) {
        if (a < r.lo || a > r.hi || seen[a - r.lo]) return;
        seen[a - r.lo] = 1;
        work.push_back(a);
    };
    for (uint16_t s : r.seeds) reach(s);
    while (!work.empty()) {
        const uint16_t a = work.back();
        work.pop_back();
        tr_insn insn;
        std::string why;
        if (!decode(v, r, units, a, &insn, &why)) {
            warnings->push_back(why);
            continue;
        }
        found.push_back(insn);
        uint16_t next[2];
        const int n = successors(insn, next);
        for (int i = 0; i < n; i++) reach(next[i]);
    }
    std::sort(found.begin(), found.end(),
              [](const tr_insn &x, const tr_insn &y) { return x.pc < y.pc; });
    return found;
}

// ---- [facts] ----------------------------------------------------------------

tr_store_exit store_exit(const tr_insn &insn) {
    const cyc_op_desc &d = cyc_op_table[insn.bytes[0]];
    if (d.cls != CYC_CLASS_STORE && d.cls != CYC_CLASS_STORE_H && d.cls != CYC_CLASS_RMW)
        return TR_STORE_NEVER;
    const uint32_t base = uint32_t(insn.bytes[1] | insn.bytes[2] << 8);
    switch (d.mode) {
        case CYC_MODE_ABS:
            return base >= 0x8000 ? TR_STORE_ALWAYS : TR_STORE_NEVER;
        case CYC_MODE_ABX:
        case CYC_MODE_ABY:
            // The index reaches base .. base + 255, wrapping past $FFFF.
            if (base + 255 > 0xFFFF) return TR_STORE_RUNTIME;
            if (base >= 0x8000) return TR_STORE_ALWAYS;
            return base + 255 < 0x8000 ? TR_STORE_NEVER : TR_STORE_RUNTIME;
        case CYC_MODE_IZX:
        case CYC_MODE_IZY:
            return TR_STORE_RUNTIME;
        default:  // zero page and accumulator forms
            return TR_STORE_NEVER;
    }
}

void describe(tr_function *f) {
    std::set<uint16_t> own;
    for (const tr_insn &i : f->insns) own.insert(i.pc);
    auto is_own = [&](uint16_t pc) {
        // A straddling instruction is entered only through the dispatcher,
        // which checks the next window first.
        if (!own.count(pc)) return false;
        for (const tr_insn &i : f->insns)
            if (i.pc == pc) return !i.straddles;
        return false;
    };
    uint32_t covered_end = 0;
    for (const tr_insn &insn : f->insns) {
        // Runs: maximal stretches of bytes that translated instructions cover.
        if (f->runs.empty() || insn.pc > covered_end) f->runs.push_back({insn.pc, insn.pc, 0});
        f->runs.back().last = insn.pc;
        f->runs.back().entries++;
        covered_end = std::max(covered_end, uint32_t(insn.pc) + insn.length);

        const cyc_op_desc &d = cyc_op_table[insn.bytes[0]];
        if (!d.official) f->unofficial.push_back(insn.pc);
        if (d.cls == CYC_CLASS_BRK) f->brk++;
        if (d.cls == CYC_CLASS_JAM) f->jam++;
        if (d.cls == CYC_CLASS_RTS || d.cls == CYC_CLASS_RTI ||
            (d.cls == CYC_CLASS_JMP && d.mode == CYC_MODE_IND))
            f->computed_exits++;
        const tr_store_exit s = store_exit(insn);
        if (s == TR_STORE_ALWAYS) f->stores_always++;
        if (s == TR_STORE_RUNTIME) f->stores_runtime++;
        // Constant next PCs outside the function: the function stores them
        // and returns. (JSR's return point is reached through RTS, not here.)
        uint16_t next[2];
        const int n = successors(insn, next);
        for (int k = 0; k < n; k++) {
            if (d.cls == CYC_CLASS_JSR && k == 1) continue;
            if (d.cls == CYC_CLASS_BRK) continue;
            if (!is_own(next[k])) f->leaves.push_back({insn.pc, next[k]});
        }
    }
}

// ---- [hooks] ----------------------------------------------------------------

// The bytes from pc on with `page` mapped at pc's window and page + 1 after
// it, as the run-time content check reads them.
bool check_bytes(const prg_view &v, uint32_t page, uint16_t pc, uint32_t length,
                 std::vector<uint8_t> *out) {
    out->clear();
    for (uint32_t i = 0; i < length; i++) {
        const uint32_t o = (pc & 0xFFF) + i;
        const uint32_t p = page + (o >> 12);
        if (p >= v.pages) return false;
        out->push_back(v.prg[p * 0x1000 + (o & 0xFFF)]);
    }
    return true;
}

}  // namespace

uint32_t tr_check_value(const tr_image *image, uint32_t page, uint16_t pc, uint32_t length) {
    std::vector<uint8_t> b;
    if (!check_bytes(prg_of(image), page, pc, length, &b)) return 0;
    return crc32_buffer(b.data(), b.size());
}

// ---- [check] ----------------------------------------------------------------

bool tr_self_check(const tr_translation *t, char *msg, size_t msg_cap) {
    for (const tr_unit_result &u : t->units) {
        const uint32_t page = u.unit.page;
        const uint32_t w = (u.unit.window >> 12) & 7;
        uint8_t bits[512] = {};
        for (uint32_t q = 0; q < 4; q++) {
            const tr_function &f = u.functions[q];
            for (const tr_insn &i : f.insns) {
                const uint32_t o = i.pc - u.unit.window;
                if (o >= 0x1000 || (o >> 10) != q) {
                    snprintf(msg, msg_cap, "%s holds $%04X, which is not in its quarter",
                             f.name.c_str(), i.pc);
                    return false;
                }
                bits[o >> 3] |= uint8_t(1 << (o & 7));
                const bool at_end = o >= 0xFFE && i.straddles;
                const tr_straddle &s = u.straddle[o & 1];
                if (o >= 0xFFE && bool(s.present) != at_end) {
                    snprintf(msg, msg_cap, "page %u: the straddle record of $%04X is wrong", page,
                             i.pc);
                    return false;
                }
            }
            for (uint16_t pc : f.hook_exits) {
                bool entry = false;
                for (const tr_insn &i : f.insns) entry |= i.pc == pc;
                if (!entry) {
                    snprintf(msg, msg_cap, "%s: hook exit at $%04X, which is no entry",
                             f.name.c_str(), pc);
                    return false;
                }
            }
        }
        if (memcmp(bits, u.entry_bits, sizeof bits) != 0) {
            snprintf(msg, msg_cap,
                     "page %u at $%04X: the entry bits differ from the functions' instructions",
                     page, u.unit.window);
            return false;
        }
        for (uint32_t k = 0; k < 2; k++) {
            const tr_straddle &s = u.straddle[k];
            if (!s.present) continue;
            // The CPU wraps to $0000 after $FFFF: no next page can be
            // checked there, so no such record may exist.
            if (w == 7) {
                snprintf(msg, msg_cap, "page %u: a straddle record in window 7 ($%04X)", page,
                         0xFFFE + k);
                return false;
            }
            if (s.next_offset != (page + 1) * 0x1000 || s.next_count < 1 || s.next_count > 2) {
                snprintf(msg, msg_cap, "page %u: malformed straddle record at offset $%03X", page,
                         0xFFE + k);
                return false;
            }
        }
    }
    return true;
}

// ---- [entry] ----------------------------------------------------------------

namespace {

// The plan's units with their bytes (each page and the two bytes after it);
// false when a unit names a page the image lacks.
bool take_units(const prg_view &v, const tr_plan *plan, tr_translation *t, char *msg, size_t msg_cap) {
    for (const tr_unit &u : plan->units) {
        if (u.page >= v.pages) {
            snprintf(msg, msg_cap, "%s:%d: page %u is not in the image (%u pages of PRG ROM)",
                     plan->name.c_str(), u.line, u.page, v.pages);
            return false;
        }
        tr_unit_result r{};
        r.unit = u;
        for (uint32_t i = 0; i < 0x1002; i++) {
            const uint32_t p = u.page + (i >> 12);
            r.bytes[i] = p < v.pages ? v.prg[p * 0x1000 + (i & 0xFFF)] : 0;
        }
        t->units.push_back(r);
    }
    return true;
}

// Regions, with their units by window and their seeds. A region of several
// windows is one closure for all its units; a unit of one window is a
// closure of its own, even beside other pages at that window.
std::vector<region> group_regions(const tr_plan *plan, tr_translation *t) {
    std::vector<region> regions;
    for (size_t k = 0; k < t->units.size(); k++) {
        const tr_unit &u = t->units[k].unit;
        const bool shared = u.region_hi - u.region_lo > 0xFFF;
        region *r = nullptr;
        for (region &x : regions)
            if (shared && x.lo == u.region_lo && x.hi == u.region_hi) r = &x;
        if (!r) {
            regions.push_back(region{u.region_lo, u.region_hi, {}, {}});
            r = &regions.back();
            r->unit_of_window.resize(((uint32_t(u.region_hi) - u.region_lo) >> 12) + 1);
        }
        r->unit_of_window[(u.window - u.region_lo) >> 12] = k;
    }
    for (const tr_seed &s : plan->seeds) {
        bool used = false;
        for (region &r : regions) {
            if (s.address < r.lo || s.address > r.hi) continue;
            if (t->units[r.unit_of_window[(s.address - r.lo) >> 12]].unit.page != s.page) continue;
            r.seeds.push_back(s.address);
            used = true;
        }
        used ? t->seeds_used++ : t->seeds_skipped++;
    }
    return regions;
}

// The CPU reads its vectors from whatever is mapped at $FFFA-$FFFF; their
// targets seed the region of that unit.
void seed_vectors(std::vector<region> &regions, tr_translation *t) {
    for (region &r : regions) {
        if (r.hi != 0xFFFF) continue;
        const tr_unit_result &top = t->units[r.unit_of_window.back()];
        for (uint32_t k = 0; k < 3; k++) {
            const uint32_t o = 0xFFA + 2 * k;
            const uint16_t target = uint16_t(top.bytes[o] | top.bytes[o + 1] << 8);
            if (target >= r.lo) {
                r.seeds.push_back(target);
                t->seeds_used++;
            } else {
                std::string w;
                tr_appendf(&w,
                           "the vector at $%04X leads to $%04X, outside the region "
                           "$%04X-$FFFF of page %u",
                           0xF000 + o, target, r.lo, top.unit.page);
                t->warnings.push_back(w);
            }
        }
    }
}

// Each region's closure: its instructions placed in their units' functions
// (an instruction that runs into the next page keeps that page's bytes),
// then every function named and described.
void close_regions(const prg_view &v, const std::vector<region> &regions, tr_translation *t) {
    for (const region &r : regions) {
        for (const tr_insn &insn : close_region(v, r, t->units, &t->warnings)) {
            tr_unit_result &u = t->units[r.unit_of_window[(insn.pc - r.lo) >> 12]];
            const uint32_t o = insn.pc & 0xFFF;
            u.entry_bits[o >> 3] |= uint8_t(1 << (o & 7));
            u.functions[o >> 10].insns.push_back(insn);
            if (insn.straddles) {
                tr_straddle &s = u.straddle[o - 0xFFE];
                s.next_offset = (u.unit.page + 1) * 0x1000;
                s.next_count = uint8_t(o + insn.length - 0x1000);
                s.present = 1;
                for (uint32_t i = 0; i < s.next_count; i++)
                    s.next_bytes[i] = insn.bytes[0x1000 - o + i];
            }
        }
    }
    for (tr_unit_result &u : t->units) {
        for (uint32_t q = 0; q < 4; q++) {
            tr_function &f = u.functions[q];
            f.page = u.unit.page;
            f.window = u.unit.window;
            f.quarter = q;
            f.name = tr_function_name(f.page, uint16_t(f.window + q * 0x400));
            describe(&f);
        }
    }
}

// Hook sites: the check value from the owner page; an exit wherever a
// translated page holds those very bytes at an entry. False when the check
// bytes are not in the image.
bool place_hook_sites(const prg_view &v, const tr_plan *plan, tr_translation *t, char *msg, size_t msg_cap) {
    for (const tr_hook_row &h : plan->hooks) {
        std::vector<uint8_t> b;
        if (h.owner_page >= v.pages || !check_bytes(v, h.owner_page, h.pc, h.check_length, &b)) {
            snprintf(msg, msg_cap,
                     "%s:%d: the check bytes of the site at $%04X are not in page %u "
                     "of the image (%u pages)",
                     plan->name.c_str(), h.line, h.pc, h.owner_page, v.pages);
            return false;
        }
        tr_site s{h, crc32_buffer(b.data(), b.size()), false, false};
        for (tr_unit_result &u : t->units) {
            if (u.unit.window != (h.pc & 0xF000)) continue;
            const uint32_t o = h.pc & 0xFFF;
            const bool entry = (u.entry_bits[o >> 3] >> (o & 7)) & 1;
            if (u.unit.page == h.owner_page) {
                s.owner_translated = true;
                s.owner_has_entry = entry;
            }
            std::vector<uint8_t> mine;
            if (entry && check_bytes(v, u.unit.page, h.pc, h.check_length, &mine) && mine == b)
                u.functions[o >> 10].hook_exits.push_back(h.pc);
        }
        t->sites.push_back(s);
    }
    return true;
}

// The exits the plan forces and the calls it writes in place; a forced exit
// must be an entry. False when one is not.
bool place_forced_rows(const tr_plan *plan, tr_translation *t, char *msg, size_t msg_cap) {
    for (const tr_force &x : plan->forces) {
        for (tr_unit_result &u : t->units) {
            if (u.unit.page != x.page || u.unit.window != (x.pc & 0xF000)) continue;
            const uint32_t o = x.pc & 0xFFF;
            if (!((u.entry_bits[o >> 3] >> (o & 7)) & 1)) {
                snprintf(msg, msg_cap, "%s:%d: the forced exit at $%04X is no entry of page %u",
                         plan->name.c_str(), x.line, x.pc, x.page);
                return false;
            }
            u.functions[o >> 10].hook_exits.push_back(x.pc);
        }
    }
    for (const tr_inline &x : plan->inlines) {
        for (tr_unit_result &u : t->units) {
            if (u.unit.page != x.page || u.unit.window != (x.pc & 0xF000)) continue;
            const uint32_t o = x.pc & 0xFFF;
            if ((u.entry_bits[o >> 3] >> (o & 7)) & 1) {
                u.functions[o >> 10].in_place.push_back(x.pc);
                continue;
            }
            std::string w;
            tr_appendf(&w, "%s:%d: $%04X is no entry of page %u; nothing is written in place",
                       plan->name.c_str(), x.line, x.pc, x.page);
            t->warnings.push_back(w);
        }
    }
    return true;
}

// Exits and in-place calls in address order, each exit once; a warning for
// each hook site its owner page translates without an entry there.
void tidy_exits(tr_translation *t) {
    for (tr_unit_result &u : t->units) {
        for (tr_function &f : u.functions) {
            std::sort(f.in_place.begin(), f.in_place.end());
            std::sort(f.hook_exits.begin(), f.hook_exits.end());
            f.hook_exits.erase(std::unique(f.hook_exits.begin(), f.hook_exits.end()),
                               f.hook_exits.end());
        }
    }
    for (const tr_site &s : t->sites) {
        if (s.owner_translated && !s.owner_has_entry) {
            std::string w;
            tr_appendf(&w,
                       "hook site %s at $%04X is no entry of page %u: a seed there would "
                       "translate it",
                       s.row.has_name ? s.row.name.c_str() : "-", s.row.pc, s.row.owner_page);
            t->warnings.push_back(w);
        }
    }
}

}  // namespace

bool tr_translate(const tr_image *image, const tr_plan *plan, tr_translation *t, char *msg,
                  size_t msg_cap) {
    *t = tr_translation{};
    const prg_view v = prg_of(image);
    if (!take_units(v, plan, t, msg, msg_cap)) return false;
    std::vector<region> regions = group_regions(plan, t);
    if (plan->vectors) seed_vectors(regions, t);
    close_regions(v, regions, t);
    if (!place_hook_sites(v, plan, t, msg, msg_cap)) return false;
    if (!place_forced_rows(plan, t, msg, msg_cap)) return false;
    tidy_exits(t);
    return true;
}
