// Reading the translation plan (the format is described in plan.h).
#include "tools/translate/plan.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/plat.h"

// Turns the text of a plan into the lists of a tr_plan in two passes. The first cuts the text into
// lines and fields and hands each non-empty line to the parser its first field selects, which
// checks that line alone and appends one record. The second looks across the finished lists, so
// items may stand in any order in the file. One parser value carries the current line number and
// the message buffer through both passes, and the first failure ends the work. Seed files go
// through the same line reader but are added to an existing plan without the second pass.
std::string tr_function_name(uint32_t page, uint16_t quarter_address) {
    char buf[32];
    snprintf(buf, sizeof buf, "gen_page%03u_%04x", page, quarter_address);
    return buf;
}

namespace {

// Where a message points to and where it is written. for_each_item counts `line` up while reading;
// check_plan sets it back to the line of the item it examines, so late messages still name the
// right place.
struct parser {
    const char *name;
    int line;
    char *msg;
    size_t msg_cap;
};

// Returns false in every case, so a caller can report and give up in one return statement. The
// text is cut to the local buffer first and then to msg_cap, so a long field from the file cannot
// overrun either.
bool fail(parser *p, const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    snprintf(p->msg, p->msg_cap, "%s:%d: %s", p->name, p->line, text);
    return false;
}

// Takes bare digits without a prefix, in either case, and leaves *out alone on failure. digits_max
// also guards against overflow: more than 8 digits would not fit v, and the callers here ask for
// at most 4.
bool parse_hex(const std::string &s, size_t digits_min, size_t digits_max, uint32_t *out) {
    if (s.size() < digits_min || s.size() > digits_max) return false;
    uint32_t v = 0;
    for (char c : s) {
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) return false;
        // "1E" gives 1, then 1 * 16 + 14 = 30.
        v = v * 16 + uint32_t(d);
    }
    *out = v;
    return true;
}

// "$XXXX": a 16-bit CPU address.
bool parse_address(const std::string &s, uint16_t *out) {
    uint32_t v;
    // The test for an empty string must come before s[0] and substr(1). At most four digits are
    // accepted, so the value fits the 16-bit result.
    if (s.empty() || s[0] != '$' || !parse_hex(s.substr(1), 1, 4, &v)) return false;
    *out = uint16_t(v);
    return true;
}

// "$XXXX-$YYYY", first not above last.
bool parse_range(const std::string &s, uint16_t *lo, uint16_t *hi) {
    size_t dash = s.find('-');
    // *lo may already be written when the second half or the order test fails, so callers must
    // drop their record on false. Equal ends are accepted as a range of one address.
    return dash != std::string::npos && parse_address(s.substr(0, dash), lo) &&
           parse_address(s.substr(dash + 1), hi) && *lo <= *hi;
}

bool parse_decimal(const std::string &s, long long max, uint32_t *out) {
    long long v;
    // `max` may not exceed 0xFFFFFFFF, or the cast to 32 bits below would lose the upper part.
    if (!plat_parse_int(s.c_str(), 0, max, &v)) return false;
    *out = uint32_t(v);
    return true;
}

bool parse_page(parser *p, const std::string &s, uint32_t *out) {
    if (!parse_decimal(s, 127, out))
        return fail(p, "\"%s\" is no PRG page number (0 to 127)", s.c_str());
    return true;
}

// Fills a local unit and appends it only after every check has passed, so a bad line leaves no
// half-filled unit in the plan.
bool parse_unit(parser *p, const std::vector<std::string> &f, tr_plan *plan) {
    tr_unit u{};
    u.line = p->line;
    if (f.size() < 3) return fail(p, "a unit needs a page and a window");
    if (!parse_page(p, f[1], &u.page)) return false;
    // The low 12 bits must be zero because windows are 4 KB: $9000 passes, $9400 leaves $400 and
    // is refused.
    if (!parse_address(f[2], &u.window) || u.window < 0x8000 || (u.window & 0xFFF))
        return fail(p, "\"%s\" is no CPU window ($8000, $9000 ... $F000)", f[2].c_str());
    // Without a region field the region is the window itself, $8000 giving $8000-$8FFF. check_plan
    // recognises single windows by this size.
    u.region_lo = u.window;
    u.region_hi = uint16_t(u.window + 0xFFF);
    for (size_t i = 3; i < f.size(); i++) {
        if (f[i] == "incomplete") {
            u.incomplete = true;
        } else if (f[i] == "region" && i + 1 < f.size()) {
            // The range is consumed here, so the loop goes on with the field after it. A "region"
            // that ends the line has no range and falls through to the unexpected-field message.
            const std::string &r = f[++i];
            // Whole windows start at $x000 and end at $xFFF, so $C000-$DFFF passes and $C000-$D7FF
            // does not.
            if (!parse_range(r, &u.region_lo, &u.region_hi) || (u.region_lo & 0xFFF) ||
                (u.region_hi & 0xFFF) != 0xFFF || u.region_lo < 0x8000)
                return fail(p, "\"%s\" is no region of whole windows ($C000-$DFFF)", r.c_str());
            if (u.window < u.region_lo || u.window > u.region_hi)
                return fail(p, "the region %s does not hold the unit's window $%04X", r.c_str(),
                            u.window);
        } else {
            return fail(p, "unexpected \"%s\" in a unit", f[i].c_str());
        }
    }
    // Only the pair of page and window must be unique: several pages may be translated for one
    // window, and one page for several windows.
    for (const tr_unit &o : plan->units) {
        if (o.page == u.page && o.window == u.window)
            return fail(p, "page %u at $%04X is already a unit (line %d)", u.page, u.window,
                        o.line);
    }
    plan->units.push_back(u);
    return true;
}

// "4k:PP:AAAA" with an optional count after it.
bool parse_seed(parser *p, const std::vector<std::string> &f, tr_plan *plan) {
    const std::string &s = f[0];
    uint32_t page, address;
    // The length test comes first because the fixed positions after it rely on ten characters. The
    // "4k:" in front was matched by the caller. "4k:1E:8123" yields page 30 and address $8123. The
    // page is not held to 127 here, since a log may name pages the plan does not translate.
    if (s.size() != 10 || s[2] != ':' || s[5] != ':' || !parse_hex(s.substr(3, 2), 2, 2, &page) ||
        !parse_hex(s.substr(6, 4), 4, 4, &address))
        return fail(p, "\"%s\" is no seed line (4k:PP:AAAA)", s.c_str());
    if (f.size() > 2) return fail(p, "a seed line holds a seed and at most a count");
    uint32_t count;
    // The count is parsed only to refuse a malformed line; its value is dropped. Repeated seeds
    // are not filtered out here.
    if (f.size() == 2 && !parse_decimal(f[1], 0xFFFFFFFFll, &count))
        return fail(p, "\"%s\" is no count", f[1].c_str());
    plan->seeds.push_back(tr_seed{page, uint16_t(address), p->line});
    return true;
}

// The item is a switch, so repeating it changes nothing but the line that check_plan names if the
// unit at $F000 is absent.
bool parse_vectors(parser *p, const std::vector<std::string> &f, tr_plan *plan) {
    if (f.size() != 1) return fail(p, "\"vectors\" stands alone");
    plan->vectors = true;
    plan->vectors_line = p->line;
    return true;
}

// Rows are appended in file order, which is the order of the hook table, and several rows may
// share a PC. The check bytes may end exactly at $FFFF: a site at $FFF8 can have 8 of them, since
// $FFF8 + 8 is $10000, but not 9. The sum is taken in 32 bits so that it cannot wrap.
bool parse_hook(parser *p, const std::vector<std::string> &f, tr_plan *plan) {
    if (f.size() != 5) return fail(p, "a hook site needs a name, a PC, a check length and a page");
    tr_hook_row h{};
    h.line = p->line;
    // "-" leaves the name empty, which also lets it pass the character loop below without a test.
    h.has_name = f[1] != "-";
    if (h.has_name) h.name = f[1];
    for (char c : h.name) {
        // The name becomes a string literal of the generated build record.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-'))
            return fail(p, "a site name holds only letters, digits, '.', '_' and '-'");
    }
    uint32_t len;
    if (!parse_address(f[2], &h.pc) || h.pc < 0x8000)
        return fail(p, "\"%s\" is no PC in PRG ROM ($8000-$FFFF)", f[2].c_str());
    if (!parse_decimal(f[3], 16, &len))
        return fail(p, "\"%s\" is no check length (0 to 16)", f[3].c_str());
    h.check_length = uint8_t(len);
    if (!parse_page(p, f[4], &h.owner_page)) return false;
    // The check bytes are read from the owner page at the site's window and
    // from the next page after it; past $FFFF the CPU reads $0000, which no
    // page holds.
    if (uint32_t(h.pc) + h.check_length > 0x10000)
        return fail(p, "the check bytes of the site at $%04X run past $FFFF", h.pc);
    plan->hooks.push_back(h);
    return true;
}

// "force PAGE $PC" and "inline PAGE $PC".
bool parse_page_pc(parser *p, const std::vector<std::string> &f, const char *what, uint32_t *page,
                   uint16_t *pc) {
    if (f.size() != 3) return fail(p, "%s needs a page and a PC", what);
    if (!parse_page(p, f[1], page)) return false;
    if (!parse_address(f[2], pc) || *pc < 0x8000)
        return fail(p, "\"%s\" is no PC in PRG ROM ($8000-$FFFF)", f[2].c_str());
    return true;
}

bool parse_force(parser *p, const std::vector<std::string> &f, tr_plan *plan) {
    tr_force x{};
    x.line = p->line;
    if (!parse_page_pc(p, f, "a forced exit", &x.page, &x.pc)) return false;
    plan->forces.push_back(x);
    return true;
}

bool parse_inline(parser *p, const std::vector<std::string> &f, tr_plan *plan) {
    tr_inline x{};
    x.line = p->line;
    if (!parse_page_pc(p, f, "an in-place instruction", &x.page, &x.pc)) return false;
    plan->inlines.push_back(x);
    return true;
}

bool parse_expect(parser *p, const std::vector<std::string> &f, tr_plan *plan) {
    // Counted with the keyword, 3 fields are the form for no entries, 4 add the range and 6 add
    // "runs N". Five would be "runs" without its number.
    if (f.size() != 3 && f.size() != 4 && f.size() != 6)
        return fail(p,
                    "expected figures are: expect FUNCTION ENTRIES $FIRST-$LAST [runs N], "
                    "or expect FUNCTION 0");
    tr_expect e{};
    e.line = p->line;
    e.function = f[1];
    // Zero would be a figure to compare with, so -1 stands for a run count that was not given.
    e.runs = -1;
    uint32_t page, quarter;
    // The length of 16 is checked first, which makes the fixed positions valid: 8 characters of
    // prefix, 3 digits, '_' and 4 hex digits. A quarter starts on a $400 boundary, hence the mask
    // $3FF. Building the name again and comparing refuses other spellings of the same numbers,
    // such as gen_page005_8C00 for gen_page005_8c00; functions are later looked up by the exact
    // string.
    if (f[1].size() != 16 || f[1].compare(0, 8, "gen_page") != 0 || f[1][11] != '_' ||
        !parse_decimal(f[1].substr(8, 3), 127, &page) ||
        !parse_hex(f[1].substr(12), 4, 4, &quarter) || (quarter & 0x3FF) || quarter < 0x8000 ||
        tr_function_name(page, uint16_t(quarter)) != f[1])
        return fail(p, "\"%s\" is no function name (gen_pageNNN_qqqq)", f[1].c_str());
    e.page = page;
    e.quarter = uint16_t(quarter);
    // A quarter spans $400 addresses, so it cannot have more than 1024 entries.
    if (!parse_decimal(f[2], 1024, &e.entries))
        return fail(p, "\"%s\" is no entry count (0 to 1024)", f[2].c_str());
    // The short form is complete only for a quarter without entries; `first` and `last` then stay
    // zero and are not compared.
    if (f.size() == 3) {
        if (e.entries != 0) return fail(p, "the first and last entry are missing");
        plan->expects.push_back(e);
        return true;
    }
    if (!parse_range(f[3], &e.first, &e.last))
        return fail(p, "\"%s\" is no range of entries ($FIRST-$LAST)", f[3].c_str());
    if (f.size() == 6) {
        uint32_t runs;
        if (f[4] != "runs" || !parse_decimal(f[5], 1024, &runs))
            return fail(p, "expected \"runs N\" after the range");
        e.runs = int(runs);
    }
    plan->expects.push_back(e);
    return true;
}

// Runs of blanks count as one separator. '\r' is a blank too, so a file with CRLF line ends parses
// like any other. A blank line gives an empty list.
std::vector<std::string> split_fields(const std::string &line) {
    std::vector<std::string> f;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') j++;
        // After trailing blanks j equals i at the end of the line, and no empty field may be
        // added.
        if (j > i) f.push_back(line.substr(i, j - i));
        i = j;
    }
    return f;
}

// What the items say together: the units of a region of several windows are
// closed over as one, so each window of it needs exactly one of them; forced
// exits and expectations must name something the plan translates.
bool check_plan(parser *p, const tr_plan *plan) {
    for (const tr_unit &u : plan->units) {
        p->line = u.line;
        // The ends of a single window differ by $FFF. Such units need no partners, and several
        // pages may each have one at the same address.
        if (u.region_hi - u.region_lo < 0x1000) continue;  // a window of its own
        // w is 32 bits wide because a region may end at $FFFF: after $F000 it becomes $10000 and
        // the loop ends, where a 16-bit value would wrap to 0 and go on.
        for (uint32_t w = u.region_lo; w <= u.region_hi; w += 0x1000) {
            // Only units that give exactly the same region count. For $C000-$DFFF there must be
            // one at $C000 and one at $D000.
            int found = 0;
            for (const tr_unit &o : plan->units)
                found += o.window == w && o.region_lo == u.region_lo && o.region_hi == u.region_hi;
            if (found != 1)
                return fail(p, "%s unit translates window $%04X of the region $%04X-$%04X",
                            found ? "more than one" : "no", w, u.region_lo, u.region_hi);
        }
        // An instruction that runs into the next window of a region reads the
        // next page there: the region's pages follow one another.
        for (const tr_unit &o : plan->units) {
            if (o.region_lo != u.region_lo || o.region_hi != u.region_hi ||
                o.window != u.window + 0x1000)
                continue;
            // With page 30 at $C000, the unit at $D000 must have page 31.
            if (o.page != u.page + 1)
                return fail(p,
                            "the region $%04X-$%04X maps page %u after page %u; the pages of "
                            "a region follow one another",
                            u.region_lo, u.region_hi, o.page, u.page);
        }
    }
    if (plan->vectors) {
        p->line = plan->vectors_line;
        bool unit = false;
        for (const tr_unit &u : plan->units) unit |= u.window == 0xF000;
        if (!unit)
            return fail(p, "the vectors are read from the unit at $F000, which the plan lacks");
    }
    for (const tr_force &x : plan->forces) {
        p->line = x.line;
        // A forced exit needs both a unit for its page and window and a hook row at its PC. The
        // row's owner page is not compared, as the exit is meant for pages whose bytes may differ.
        bool unit = false, site = false;
        for (const tr_unit &u : plan->units)
            unit |= u.page == x.page && (x.pc & 0xF000) == u.window;
        for (const tr_hook_row &h : plan->hooks) site |= h.pc == x.pc;
        if (!unit) return fail(p, "page %u is not translated at $%04X", x.page, x.pc & 0xF000);
        // An exit at a PC the run loop does not know as a site would come
        // straight back to the same exit.
        if (!site) return fail(p, "no hook site is declared at $%04X", x.pc);
    }
    // Unlike a forced exit, an in-place instruction needs no hook site, only a unit that
    // translates its page at that window.
    for (const tr_inline &x : plan->inlines) {
        p->line = x.line;
        bool unit = false;
        for (const tr_unit &u : plan->units)
            unit |= u.page == x.page && (x.pc & 0xF000) == u.window;
        if (!unit) return fail(p, "page %u is not translated at $%04X", x.page, x.pc & 0xF000);
    }
    for (const tr_expect &e : plan->expects) {
        p->line = e.line;
        bool unit = false;
        for (const tr_unit &u : plan->units)
            unit |= u.page == e.page && (e.quarter & 0xF000) == u.window;
        if (!unit) return fail(p, "%s belongs to no unit of the plan", e.function.c_str());
        // Comparing line numbers keeps an item from matching itself and puts the message on the
        // later of two, with the earlier line named in it.
        for (const tr_expect &o : plan->expects)
            if (o.function == e.function && o.line < e.line)
                return fail(p, "%s is expected twice (line %d)", e.function.c_str(), o.line);
    }
    return true;
}

// Each line of `text`, comments removed, as fields; `item` parses those that
// are not empty.
template <typename F>
bool for_each_item(const std::string &text, parser *p, F item) {
    size_t pos = 0;
    // `<=` lets a last line without a newline through and also handles empty text. For "vectors\n"
    // the second pass sees an empty line at position 8, then pos becomes 9 and the loop ends.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before parsing and for blank and comment lines too, so the numbers match the
        // file as an editor shows it, starting at 1.
        p->line++;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::vector<std::string> f = split_fields(line);
        // `item` may read f[0] without a test because empty lists never reach it. Records from
        // lines before a failing one stay in the plan.
        if (!f.empty() && !item(f)) return false;
    }
    return true;
}

bool read_text(const char *path, std::string *text, char *msg, size_t msg_cap) {
    std::vector<uint8_t> bytes;
    if (!plat_read_file(path, bytes, msg, msg_cap)) return false;
    text->assign(bytes.begin(), bytes.end());
    // The parsers hand fields on as C strings, which would end early at a NUL, so such a file is
    // refused whole.
    if (text->find('\0') != std::string::npos) {
        snprintf(msg, msg_cap, "%s is not a text file", path);
        return false;
    }
    return true;
}

}  // namespace

// Clears the plan before reading, so nothing of an earlier parse survives. After false the plan
// may be partly filled and must not be used.
bool tr_plan_parse(const std::string &text, const char *name, tr_plan *plan, char *msg,
                   size_t msg_cap) {
    *plan = tr_plan{};
    plan->name = name;
    parser p{name, 0, msg, msg_cap};
    const bool ok = for_each_item(text, &p, [&](const std::vector<std::string> &f) {
        return f[0] == "unit"                   ? parse_unit(&p, f, plan)
               : f[0].compare(0, 3, "4k:") == 0 ? parse_seed(&p, f, plan)
               : f[0] == "vectors"              ? parse_vectors(&p, f, plan)
               : f[0] == "hook"                 ? parse_hook(&p, f, plan)
               : f[0] == "force"                ? parse_force(&p, f, plan)
               : f[0] == "inline"               ? parse_inline(&p, f, plan)
               : f[0] == "expect"               ? parse_expect(&p, f, plan)
                                                : fail(&p, "unknown item \"%s\"", f[0].c_str());
    });
    // The cross-checks need complete lists, so they run only when every line has parsed.
    return ok && check_plan(&p, plan);
}

bool tr_plan_load(const char *path, tr_plan *plan, char *msg, size_t msg_cap) {
    std::string text;
    return read_text(path, &text, msg, msg_cap) && tr_plan_parse(text, path, plan, msg, msg_cap);
}

// Keeps what the plan holds and appends to it. A parser of its own starts the line count again and
// puts the seed file's name in messages. The cross-checks are not repeated, because none of them
// looks at seeds. On failure the seeds read so far remain.
bool tr_plan_add_seeds(const std::string &text, const char *name, tr_plan *plan, char *msg,
                       size_t msg_cap) {
    parser p{name, 0, msg, msg_cap};
    return for_each_item(text, &p, [&](const std::vector<std::string> &f) {
        return f[0].compare(0, 3, "4k:") == 0
                   ? parse_seed(&p, f, plan)
                   : fail(&p, "a seed file holds seed lines only, not \"%s\"", f[0].c_str());
    });
}

bool tr_plan_load_seeds(const char *path, tr_plan *plan, char *msg, size_t msg_cap) {
    std::string text;
    return read_text(path, &text, msg, msg_cap) &&
           tr_plan_add_seeds(text, path, plan, msg, msg_cap);
}
