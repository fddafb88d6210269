// Replay segments read back: the header, the frame groups, the re-run's
// script and schedule, and the comparison with the re-run's hash lines.
#include "driver/replay_reader.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "driver/game_module.h"
#include "platform/plat.h"
#include "platform/plat_format.h"

namespace {

// ---- [tokens] ---------------------------------------------------------------
// A strict reader of one line: fields separated by single spaces, numbers in
// the exact form the recorder writes.
struct fields {
    const char *p;
    const char *end;

    bool done() const { return p == end; }
    bool space() {
        if (p == end || *p != ' ') return false;
        p++;
        return true;
    }
    bool word(const char *w) {
        const size_t n = strlen(w);
        if ((size_t)(end - p) < n || memcmp(p, w, n) != 0) return false;
        p += n;
        return true;
    }
    bool dec(uint64_t max, uint64_t *out) {
        uint64_t v = 0;
        const char *start = p;
        while (p < end && *p >= '0' && *p <= '9') {
            const uint64_t digit = (uint64_t)(*p - '0');
            if (v > (max - digit) / 10) return false;
            v = v * 10 + digit;
            p++;
        }
        *out = v;
        return p != start;
    }
    bool u32(uint32_t *out) {
        uint64_t v;
        if (!dec(UINT32_MAX, &v)) return false;
        *out = (uint32_t)v;
        return true;
    }
    bool i32(int32_t *out) {
        const bool negative = p < end && *p == '-';
        if (negative) p++;
        uint64_t v;
        if (!dec(negative ? 2147483648ull : 2147483647ull, &v)) return false;
        *out = negative ? (int32_t)(-(int64_t)v) : (int32_t)v;
        return true;
    }
    bool hex(int digits, uint64_t *out) {
        if (end - p < digits) return false;
        uint64_t v = 0;
        for (int i = 0; i < digits; i++) {
            const char c = *p++;
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v << 4 | (uint64_t)d;
        }
        *out = v;
        return true;
    }
    template <typename T>
    bool hex_as(int digits, T *out) {
        uint64_t v;
        if (!hex(digits, &v)) return false;
        *out = (T)v;
        return true;
    }
    std::string rest() {
        std::string s(p, end);
        p = end;
        return s;
    }
};

// ---- [frame lines] ------------------------------------------------------------
enum line_kind { LINE_BAD, LINE_P, LINE_D, LINE_Z, LINE_E, LINE_I, LINE_H };

struct parsed_line {
    line_kind kind;
    uint32_t frame;
    cyc_replay_poke poke;
    cyc_replay_disk_event disk;
    int32_t zapper[3];
    uint32_t extra[4];
    uint8_t bytes[8];
    cyc_replay_frame_group hashes;  // the H fields only
};

parsed_line parse_frame_line(fields f) {
    parsed_line l{};
    l.kind = LINE_BAD;
    if (f.end - f.p < 2 || f.p[1] != ' ') return l;
    const char k = *f.p;
    f.p += 2;
    if (!f.u32(&l.frame)) return l;
    bool ok = false;
    switch (k) {
    case 'P':
        ok = f.space() && f.hex_as(4, &l.poke.address) && f.space() && f.hex_as(2, &l.poke.value);
        l.poke.frame = l.frame;
        if (ok) l.kind = LINE_P;
        break;
    case 'D':
        l.disk.frame = l.frame;
        if (f.space() && f.word("E")) {
            ok = true;
            l.disk.what = 'E';
        } else if (f.word("I") && f.space() && f.u32(&l.disk.side)) {
            ok = true;
            l.disk.what = 'I';
        }
        if (ok) l.kind = LINE_D;
        break;
    case 'Z':
        ok = f.space() && f.i32(&l.zapper[0]) && f.space() && f.i32(&l.zapper[1]) && f.space() && f.i32(&l.zapper[2]) &&
             (l.zapper[2] == 0 || l.zapper[2] == 1);
        if (ok) l.kind = LINE_Z;
        break;
    case 'E':
        ok = true;
        for (uint32_t &w : l.extra) ok = ok && f.space() && f.hex_as(8, &w);
        if (ok) l.kind = LINE_E;
        break;
    case 'I':
        ok = true;
        for (uint8_t &b : l.bytes) ok = ok && f.space() && f.hex_as(2, &b);
        if (ok) l.kind = LINE_I;
        break;
    case 'H': {
        cyc_replay_frame_group &h = l.hashes;
        ok = f.space() && f.hex_as(16, &h.memory_hash) && f.space() && f.hex_as(16, &h.timing_hash) && f.space() &&
             f.hex_as(4, &h.pc) && f.space() && f.hex_as(2, &h.a) && f.space() && f.hex_as(2, &h.x) && f.space() &&
             f.hex_as(2, &h.y) && f.space() && f.hex_as(2, &h.s) && f.space() && f.hex_as(2, &h.p) && f.space() &&
             f.dec(UINT64_MAX, &h.cycles);
        if (ok) l.kind = LINE_H;
        break;
    }
    default: break;
    }
    if (!f.done()) l.kind = LINE_BAD;
    return l;
}

// ---- [header] -------------------------------------------------------------------
enum : uint32_t {
    H_SEGMENT = 1u << 0,
    H_SESSION = 1u << 1,
    H_FIRST = 1u << 2,
    H_WHY = 1u << 3,
    H_PROGRAM = 1u << 4,
    H_REGION = 1u << 5,
    H_FDS = 1u << 6,
    H_EXTRA = 1u << 7,
    H_NATIVE = 1u << 8,
    H_POLICY = 1u << 9,
    H_MODS = 1u << 10,
    H_VIDEO = 1u << 11,
    H_REQUIRED = (1u << 12) - 1,
};

bool flag01(fields &f, int *out) {
    uint32_t v;
    if (!f.u32(&v) || v > 1) return false;
    *out = (int)v;
    return true;
}

// One header line into `s`; false when it is not one.
bool header_line(fields f, cyc_replay_segment *s, uint32_t *seen, unsigned line_number) {
    auto key = [&](const char *word, uint32_t bit) {
        if (!f.word(word) || !f.space()) return false;
        *seen |= bit;
        return true;
    };
    fields start = f;
    if (key("SEGMENT", H_SEGMENT)) return f.u32(&s->number) && f.done();
    f = start;
    if (key("SESSION", H_SESSION)) return s->session = f.rest(), true;
    f = start;
    if (key("FIRST_FRAME", H_FIRST)) return f.u32(&s->first_frame) && f.done();
    f = start;
    if (key("WHY", H_WHY)) return s->why = f.rest(), true;
    f = start;
    if (key("PROGRAM", H_PROGRAM)) {
        const char *space = (const char *)memchr(f.p, ' ', (size_t)(f.end - f.p));
        if (!space || space == f.p) return false;
        s->program.assign(f.p, space);
        f.p = space;
        return f.space() && f.word("prg=") && f.hex_as(8, &s->prg_hash) && f.space() && f.word("cart=") &&
               f.hex_as(8, &s->cart_hash) && f.done();
    }
    f = start;
    if (key("REGION", H_REGION)) {
        if (f.word("ntsc")) s->region = 0;
        else if (f.word("pal")) s->region = 1;
        else return false;
        return f.done();
    }
    f = start;
    if (key("FDS", H_FDS)) return flag01(f, &s->fds) && f.done();
    f = start;
    if (key("EXTRA_SCANLINES", H_EXTRA)) return f.u32(&s->extra_scanlines) && f.done();
    f = start;
    if (key("NATIVE", H_NATIVE)) return flag01(f, &s->native) && f.done();
    f = start;
    if (key("HLE", 0)) {
        s->has_hle = true;
        return f.word("auto_swap=") && flag01(f, &s->hle_auto_swap) && f.space() && f.word("fast_load=") &&
               flag01(f, &s->hle_fast_load) && f.done();
    }
    f = start;
    if (key("POLICY", H_POLICY)) return f.hex_as(8, &s->policy) && f.done();
    f = start;
    if (key("MODS", H_MODS)) return flag01(f, &s->mods) && f.done();
    f = start;
    if (key("VIDEO", H_VIDEO)) {
        int32_t v[4];
        const bool ok = f.i32(&v[0]) && f.space() && f.i32(&v[1]) && f.space() && f.i32(&v[2]) && f.space() &&
                        f.i32(&v[3]) && f.done();
        for (int i = 0; i < 4; i++) s->video[i] = v[i];
        return ok;
    }
    f = start;
    if (key("VIEW_MODE", 0)) {
        s->has_view_mode = true;
        int32_t v;
        const bool ok = f.i32(&v) && f.done();
        s->view_mode = v;
        return ok;
    }
    f = start;
    if (key("OPTION", 0)) {
        std::string text = f.rest();
        if (text.empty()) return false;
        s->options.push_back(text);
        s->option_lines.push_back(line_number);
        return true;
    }
    return false;
}

void say(char *message, size_t size, const char *format, unsigned line) {
    if (size) snprintf(message, size, format, line);
}

// Pad buttons as a script lists them ("-" for none).
void buttons(uint8_t bits, char *out, size_t size) {
    static const char *const names[8] = {"A", "B", "SELECT", "START", "UP", "DOWN", "LEFT", "RIGHT"};
    size_t n = 0;
    out[0] = 0;
    for (int i = 0; i < 8; i++)
        if (bits & (0x80 >> i)) n += (size_t)snprintf(out + n, size - n, "%s%s", n ? "+" : "", names[i]);
    if (!n) snprintf(out, size, "-");
}

const char *extra_buttons(uint32_t word) {
    static const char *const names[4] = {"-", "L", "R", "L+R"};
    return names[word & 3];
}

}  // namespace

namespace {

// The frame being gathered from the lines after BEGIN.
struct frame_reader {
    cyc_replay_frame_group group{};
    bool started = false, has_input = false, has_extra = false;
    uint32_t first_frame = 0;
};

// Lines of a frame come in one order: P and D, Z, E, I, then H.
bool line_fits(const frame_reader &r, const parsed_line &l) {
    const cyc_replay_frame_group &g = r.group;
    switch (l.kind) {
    case LINE_BAD: return false;
    case LINE_P:
    case LINE_D:
    case LINE_Z: return !r.has_input && !r.has_extra && !g.has_zapper;
    case LINE_E: return !r.has_input && !r.has_extra && (!g.has_zapper || l.frame == g.frame);
    case LINE_I: return !r.has_input && r.has_extra && l.frame == g.frame;
    case LINE_H: return r.has_input && l.frame == g.frame;
    default: return true;
    }
}

// The frame a segment cut short at `l` ends at: the frame being gathered,
// else the one the line names, else the one after the last whole frame.
uint32_t cut_frame(const frame_reader &r, const parsed_line &l, const cyc_replay_segment &out) {
    return r.has_input || r.has_extra || r.group.has_zapper ? r.group.frame
           : r.started                                        ? r.first_frame
           : l.kind != LINE_BAD                               ? l.frame
           : out.frames.empty()                               ? out.first_frame
                                                              : out.frames.back().frame + 1;
}

// A line that fits, into the frame; the H line ends the frame.
void take_frame_line(frame_reader &r, const parsed_line &l, cyc_replay_segment *out) {
    if (!r.started) r.first_frame = l.frame;
    r.started = true;
    cyc_replay_frame_group &group = r.group;
    switch (l.kind) {
    case LINE_P: group.pokes.push_back(l.poke); break;
    case LINE_D: group.disks.push_back(l.disk); break;
    case LINE_Z:
        group.has_zapper = true;
        group.frame = l.frame;
        group.zapper_x = l.zapper[0];
        group.zapper_y = l.zapper[1];
        group.zapper_trigger = l.zapper[2];
        break;
    case LINE_E:
        r.has_extra = true;
        group.frame = l.frame;
        memcpy(group.extra, l.extra, sizeof group.extra);
        break;
    case LINE_I:
        r.has_input = true;
        memcpy(group.gathered, l.bytes, 2);
        memcpy(group.module, l.bytes + 2, 4);
        memcpy(group.applied, l.bytes + 6, 2);
        break;
    case LINE_H: {
        const cyc_replay_frame_group &h = l.hashes;
        group.memory_hash = h.memory_hash;
        group.timing_hash = h.timing_hash;
        group.pc = h.pc;
        group.a = h.a;
        group.x = h.x;
        group.y = h.y;
        group.s = h.s;
        group.p = h.p;
        group.cycles = h.cycles;
        out->frames.push_back(std::move(group));
        r = frame_reader{};
        break;
    }
    default: break;
    }
}

enum header_step { HEADER_NEXT, HEADER_DONE, HEADER_BAD };

// One line of the header: the magic line first, BEGIN last once every
// required field was given.
header_step read_header_line(fields &f, unsigned line_number, cyc_replay_segment *out, uint32_t *seen,
                             char *message, size_t size) {
    if (line_number == 1) {
        if (f.word("CYCREPLAY 2") && f.done()) return HEADER_NEXT;
        say(message, size, "not a replay segment (line %u)", line_number);
        return HEADER_BAD;
    }
    if (f.word("BEGIN") && f.done()) {
        if ((*seen & H_REQUIRED) == H_REQUIRED) return HEADER_DONE;
        say(message, size, "the header is incomplete (line %u)", line_number);
        return HEADER_BAD;
    }
    if (header_line(f, out, seen, line_number)) return HEADER_NEXT;
    say(message, size, "malformed header line %u", line_number);
    return HEADER_BAD;
}

}  // namespace

bool cyc_replay_read_segment(const char *text, size_t length, cyc_replay_segment *out, char *message, size_t size) {
    *out = cyc_replay_segment{};
    out->video[1] = 256;
    if (size) message[0] = 0;
    const char *p = text, *end = text + length;
    unsigned line_number = 0;
    bool in_header = true;
    uint32_t seen = 0;
    frame_reader r;

    while (p < end) {
        const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
        const bool terminated = nl != nullptr;
        const char *line_end = terminated ? nl : end;
        fields f{p, line_end};
        p = terminated ? nl + 1 : end;
        line_number++;
        const bool last = p >= end;

        if (in_header) {
            if (!terminated) break;  // a header cut short has no BEGIN
            const header_step step = read_header_line(f, line_number, out, &seen, message, size);
            if (step == HEADER_BAD) return false;
            if (step == HEADER_DONE) in_header = false;
            continue;
        }

        const parsed_line l = terminated ? parse_frame_line(f) : parsed_line{};
        if (!line_fits(r, l)) {
            // Only the end of a segment can be cut short by a killed process.
            if (last) {
                out->incomplete = true;
                out->incomplete_frame = cut_frame(r, l, *out);
                return true;
            }
            say(message, size, "malformed line %u", line_number);
            return false;
        }
        take_frame_line(r, l, out);
    }
    if (in_header) {
        say(message, size, "no BEGIN line (%u lines)", line_number);
        return false;
    }
    if (r.started) {
        out->incomplete = true;
        out->incomplete_frame = r.has_input || r.has_extra || r.group.has_zapper ? r.group.frame : r.first_frame;
    }
    return true;
}

bool cyc_replay_check_options(const cyc_replay_segment &s, const game_module_option *options, size_t count,
                              char *message, size_t size) {
    for (size_t i = 0; i < s.options.size(); i++) {
        const std::string &o = s.options[i];
        const size_t space = o.find(' ');
        const std::string name = o.substr(0, space);
        const bool has_value = space != std::string::npos;
        const game_module_option *row = nullptr;
        for (size_t k = 0; options && k < count && !row; k++)
            if (options[k].name && name == options[k].name) row = &options[k];
        const char *why = !row                                                 ? "is not an option of this game"
                          : (row->takes_value & GAME_MODULE_OPTION_NAMES_FILE) ? "names a file"
                          : (row->takes_value & 0xFF) && !has_value            ? "needs a value"
                          : !(row->takes_value & 0xFF) && has_value            ? "takes no value"
                                                                               : nullptr;
        if (why) {
            if (size) snprintf(message, size, "line %u: OPTION %.64s %s", s.option_lines[i], name.c_str(), why);
            return false;
        }
    }
    return true;
}

void cyc_replay_segment_script(const cyc_replay_segment &s, std::string *script, std::string *zapper) {
    script->clear();
    zapper->clear();
    char line[160];
    uint8_t pads[4] = {};
    uint32_t words[4] = {};
    bool first = true;
    for (const cyc_replay_frame_group &g : s.frames) {
        for (const cyc_replay_poke &k : g.pokes) {
            snprintf(line, sizeof line, "%u POKE $%04X %02X\n", k.frame, k.address, k.value);
            *script += line;
        }
        for (int port = 0; port < 4; port++) {
            if (first || g.module[port] != pads[port]) {
                char list[64];
                buttons(g.module[port], list, sizeof list);
                snprintf(line, sizeof line, "%u %d:%s\n", g.frame, port + 1, list);
                *script += line;
            }
            if (first || g.extra[port] != words[port]) {
                snprintf(line, sizeof line, "%u X%d:%s\n", g.frame, port + 1, extra_buttons(g.extra[port]));
                *script += line;
            }
            pads[port] = g.module[port];
            words[port] = g.extra[port];
        }
        if (g.has_zapper) {
            snprintf(line, sizeof line, "%u %d %d %d\n", g.frame, (int)g.zapper_x, (int)g.zapper_y,
                     (int)g.zapper_trigger);
            *zapper += line;
        }
        first = false;
    }
}

bool cyc_replay_parse_hash_line(const char *line, cyc_replay_hash_line *out) {
    *out = {};
    unsigned long long trace, mem, cycles, hw;
    unsigned pc, a, x, y, s, p, nmi, irq;
    long frame;
    int used = 0;
    if (sscanf(line,
               "%ld trace=%16llX mem=%16llX PC=%4X A=%2X X=%2X Y=%2X S=%2X P=%2X int=%1u%1u cycles=%llu "
               "hw=%16llX%n",
               &frame, &trace, &mem, &pc, &a, &x, &y, &s, &p, &nmi, &irq, &cycles, &hw, &used) != 13)
        return false;
    out->frame = frame;
    out->memory_hash = mem;
    out->timing_hash = hw;
    out->pc = (uint16_t)pc;
    out->a = (uint8_t)a;
    out->x = (uint8_t)x;
    out->y = (uint8_t)y;
    out->s = (uint8_t)s;
    out->p = (uint8_t)p;
    out->cycles = cycles;
    return true;
}

void cyc_replay_disk_arguments(const cyc_replay_segment &s, std::vector<std::string> *args) {
    // The disk assistant as it was resolved: it swaps sides by itself, and
    // those swaps are not in the D lines.
    if (s.has_hle) {
        const char *hle = s.hle_auto_swap && s.hle_fast_load ? "auto-swap,fast-load"
                          : s.hle_auto_swap                  ? "auto-swap"
                          : s.hle_fast_load                  ? "fast-load"
                                                             : "off";
        args->insert(args->end(), {"--fds-hle", hle});
    }
    // The host's ejects and inserts (the disk button, the QA drive) happen
    // between frames, ahead of the frame whose lines carry them: each runs
    // again at the start of that frame.
    for (const cyc_replay_frame_group &g : s.frames)
        for (const cyc_replay_disk_event &d : g.disks)
            args->insert(args->end(), {"--fds-event", d.what == 'E' ? std::to_string(g.frame) + ":eject"
                                                                   : std::to_string(g.frame) + ":insert=" +
                                                                         std::to_string(d.side)});
}

namespace {

// One line of a re-run's report.
void report_line(std::string *report, const char *format, ...) PLAT_PRINTF(2, 3);
void report_line(std::string *report, const char *format, ...) {
    char line[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *report += line;
    *report += '\n';
}

// Whether this program may re-run the segment: recorded by the same program
// and image, with its mods folder given, its options known and its
// checkpoint beside it. Empty when it may, else the reason.
std::string rerun_refusal(const cyc_replay_segment &s, const cyc_replay_identity &identity, const char *mods_root,
                          const std::string &state) {
    char message[160];
    if (s.program != identity.program || s.prg_hash != identity.prg_hash || s.cart_hash != identity.cart_hash) {
        char text[2048];
        snprintf(text, sizeof text, "it was recorded by another program (%s prg=%08X cart=%08X)", s.program.c_str(),
                 s.prg_hash, s.cart_hash);
        return text;
    }
    if (s.mods && !(mods_root && *mods_root))
        return "it was recorded with mods; give the mods folder it was recorded with";
    if (!cyc_replay_check_options(s, identity.options, identity.option_count, message, sizeof message))
        return message;
    if (!plat_file_exists(state.c_str())) return "its checkpoint " + state + " is missing";
    return "";
}

// The headless run that replays the segment from its checkpoint and writes
// a hash line a frame.
std::vector<std::string> rerun_arguments(const cyc_replay_segment &s, const char *program, const char *image_path,
                                         const char *mods_root, const std::string &state,
                                         const std::string &script_path, const std::string &zapper_path,
                                         bool zapper, const std::string &hash_path) {
    std::vector<std::string> args = {program, image_path, "--headless", "--load-state", state, "--input", script_path,
                                     "--replay-exact", "--hash-out", hash_path, "--frames",
                                     std::to_string((unsigned long long)s.frames.back().frame + 1), "--region",
                                     s.region ? "pal" : "ntsc"};
    if (zapper) args.insert(args.end(), {"--zapper-input", zapper_path});
    if (s.extra_scanlines) args.insert(args.end(), {"--extra-scanlines", std::to_string(s.extra_scanlines)});
    if (!s.native) args.push_back("--interp-only");
    if (s.mods) args.insert(args.end(), {"--mods-root", mods_root});
    if (s.fds) cyc_replay_disk_arguments(s, &args);
    // The stock geometry is what a run has without the option.
    if (s.video[0] != 0 || s.video[1] != 256 || s.video[2] != 0 || s.video[3] != 0) {
        char video[64];
        snprintf(video, sizeof video, "%d,%d,%d,%d", s.video[0], s.video[1], s.video[2], s.video[3]);
        args.insert(args.end(), {"--replay-video", video});
    }
    if (s.has_view_mode) args.insert(args.end(), {"--replay-view", std::to_string(s.view_mode)});
    for (const std::string &o : s.options) {
        const size_t space = o.find(' ');
        args.push_back(o.substr(0, space));
        if (space != std::string::npos) args.push_back(o.substr(space + 1));
    }
    return args;
}

// The recorded frames held against the re-run's hash lines: 0 when every
// frame matches, 1 when one differs or has no line.
int compare_rerun_hashes(const cyc_replay_segment &s, const std::string &hash_path, const char *segment_path,
                         std::string *report) {
    std::vector<uint8_t> hashes;
    plat_read_file_max(hash_path.c_str(), 1ull << 30, hashes);
    std::map<long, cyc_replay_hash_line> by_frame;
    hashes.push_back(0);
    for (char *l = (char *)hashes.data(); l && *l;) {
        char *next = strchr(l, '\n');
        if (next) *next++ = 0;
        cyc_replay_hash_line h;
        if (cyc_replay_parse_hash_line(l, &h)) by_frame[h.frame] = h;
        l = next;
    }
    int result = 0;
    unsigned matched = 0;
    for (const cyc_replay_frame_group &g : s.frames) {
        auto it = by_frame.find((long)g.frame);
        if (it == by_frame.end()) {
            report_line(report, "segment %s: frame %u has no hash line in the re-run", segment_path, g.frame);
            result = 1;
            continue;
        }
        const cyc_replay_hash_line &h = it->second;
        std::string diff;
        auto differs = [&](const char *name, uint64_t want, uint64_t got) {
            if (want == got) return;
            char field[96];
            snprintf(field, sizeof field, " %s %llX/%llX", name, (unsigned long long)want, (unsigned long long)got);
            diff += field;
        };
        differs("mem", g.memory_hash, h.memory_hash);
        differs("hw", g.timing_hash, h.timing_hash);
        differs("PC", g.pc, h.pc);
        differs("A", g.a, h.a);
        differs("X", g.x, h.x);
        differs("Y", g.y, h.y);
        differs("S", g.s, h.s);
        differs("P", g.p, h.p);
        differs("cycles", g.cycles, h.cycles);
        if (diff.empty()) {
            matched++;
        } else {
            report_line(report, "segment %s: frame %u differs (recorded/re-run):%s", segment_path, g.frame,
                        diff.c_str());
            result = 1;
        }
    }
    if (s.incomplete)
        report_line(report, "segment %s ends at frame %u: incomplete last frame", segment_path, s.incomplete_frame);
    report_line(report, "segment %s: %u of %zu frames match", segment_path, matched, s.frames.size());
    return result;
}

}  // namespace

int cyc_replay_rerun(const char *program, const cyc_replay_identity &identity, const char *segment_path,
                     const char *image_path, const char *mods_root, const char *work, std::string *report) {
    report->clear();
    std::vector<uint8_t> bytes;
    if (plat_read_file_max(segment_path, 1ull << 30, bytes) != PLAT_READ_OK) {
        report_line(report, "segment %s: cannot be read", segment_path);
        return 2;
    }
    cyc_replay_segment s;
    char message[160];
    if (!cyc_replay_read_segment((const char *)bytes.data(), bytes.size(), &s, message, sizeof message)) {
        report_line(report, "segment %s is refused: %s", segment_path, message);
        return 2;
    }
    const std::string state = std::string(segment_path) + ".state";
    const std::string refusal = rerun_refusal(s, identity, mods_root, state);
    if (!refusal.empty()) {
        report_line(report, "segment %s is refused: %s", segment_path, refusal.c_str());
        return 2;
    }
    if (s.frames.empty()) {
        if (s.incomplete)
            report_line(report, "segment %s ends at frame %u: incomplete last frame", segment_path,
                        s.incomplete_frame);
        report_line(report, "segment %s: no complete frame to compare", segment_path);
        return 0;
    }

    std::string script, zapper;
    cyc_replay_segment_script(s, &script, &zapper);
    const std::string dir = work;
    const std::string script_path = dir + "/segment.input", zapper_path = dir + "/segment.zapper",
                      hash_path = dir + "/segment.hashes", out_path = dir + "/run.out", err_path = dir + "/run.err";
    char err[256];
    if (!plat_write_file_atomic(script_path.c_str(), script.data(), script.size(), err, sizeof err) ||
        (!zapper.empty() &&
         !plat_write_file_atomic(zapper_path.c_str(), zapper.data(), zapper.size(), err, sizeof err))) {
        report_line(report, "segment %s: %s", segment_path, err);
        return 2;
    }
    const std::vector<std::string> args = rerun_arguments(s, program, image_path, mods_root, state, script_path,
                                                          zapper_path, !zapper.empty(), hash_path);
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // The outputs are made new, never written through whatever stands there:
    // an earlier re-run's files go first.
    plat_remove_file(out_path.c_str());
    plat_remove_file(err_path.c_str());
    int signal = 0;
    const int status = plat_run_program(argv.data(), out_path.c_str(), err_path.c_str(), &signal);
    if (status != 0) {
        std::vector<uint8_t> why;
        plat_read_file_max(err_path.c_str(), 1 << 16, why);
        std::string first(why.begin(), why.end());
        first = first.substr(0, first.find('\n'));
        if (first.rfind("--load-state", 0) == 0)
            report_line(report, "segment %s is refused: its checkpoint does not load (%s)", segment_path,
                        first.c_str());
        else
            report_line(report, "segment %s: the re-run failed (status %d, signal %d): %s", segment_path, status,
                        signal, first.c_str());
        return 2;
    }
    return compare_rerun_hashes(s, hash_path, segment_path, report);
}
