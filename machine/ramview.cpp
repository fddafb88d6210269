// RAM views: the index, find, validate and run, the write watch, the view
// states; and the RAM-code capture with its log.
#include "machine/ramview.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/cpu_ops.h"
#include "machine/machine.h"
#include "machine/ring.h"
#include "platform/plat.h"
#include "platform/plat_format.h"

namespace {

// ---- Views ------------------------------------------------------------------

const cyc_ramview *const *&table = cyc_machine.ramview.table;
uint32_t &table_count = cyc_machine.ramview.table_count;
// The index inside the machine record. Its null pointers mean "not built"; find, the write watch
// and the state functions test for that before reading the lists.
cyc_ramview_index &vi = cyc_machine.ramview.index;

// Index to CPU address, the reverse of cyc_ramview_index_of: index 0x7FF is address 0x07FF, and
// index 0x800 is 0x800 + 0x5800 = 0x6000. The gap between the two ranges has no index.
uint16_t address_of(uint32_t index) { return (uint16_t)(index < 0x800 ? index : index + 0x5800); }

// Reads the backing arrays directly, whether or not cartridge RAM is mapped at the moment;
// cyc_ramview_find makes the mapping check before a compare gets here.
uint8_t memory_at(uint32_t index) { return index < 0x800 ? cyc_bus.ram[index] : cyc_cart.wram[index - 0x800]; }

// Clears each pointer as well as freeing it, so it can run again at once, and later finds and
// watched writes see an index that is not there.
void free_index() {
    free(vi.states);
    free(vi.entry_off);
    free(vi.entry_list);
    free(vi.cover_off);
    free(vi.cover_view);
    free(vi.cover_byte);
    vi.states = nullptr;
    vi.entry_off = vi.entry_list = vi.cover_off = vi.cover_view = nullptr;
    vi.cover_byte = nullptr;
    vi.usable = 0;
}

// The expected bytes of all runs lie end to end in run order, so one pointer walks through them.
// Only the start of a run is translated to an index: cyc_ramview_usable has already refused runs
// whose indexes are not consecutive.
bool matches_memory(const cyc_ramview &v) {
    const uint8_t *expected = v.expected;
    for (uint32_t r = 0; r < v.run_count; r++) {
        uint32_t first = (uint32_t)cyc_ramview_index_of(v.runs[2 * r]);
        for (uint32_t k = 0; k < v.runs[2 * r + 1]; k++)
            if (memory_at(first + k) != *expected++) return false;
    }
    return true;
}

// Find's work at an index: the first valid view entered there, else the
// first unknown one that memory matches (each compared once per change).
int find_at(uint16_t pc) {
    int32_t index = cyc_ramview_index_of(pc);
    if (index < 0) return -1;
    // The views entered at an index are entry_list[from, to). Reading index + 1 is why the offsets
    // have one element more than the index space.
    uint32_t from = vi.entry_off[index], to = vi.entry_off[index + 1];
    if (from == to) return -1;
    // A valid view needs no compare: any watched write to a byte it covers takes that state away
    // first.
    for (uint32_t k = from; k < to; k++)
        if (vi.states[vi.entry_list[k]] == CYC_RAMVIEW_VALID) return (int)vi.entry_list[k];
    for (uint32_t k = from; k < to; k++) {
        uint32_t view = vi.entry_list[k];
        // An invalid view is passed over without a compare until a write to one of its bytes makes
        // it unknown again.
        if (vi.states[view] != CYC_RAMVIEW_UNKNOWN) continue;
        if (matches_memory(*table[view])) {
            vi.states[view] = CYC_RAMVIEW_VALID;
            vi.valid_frame++;
            cyc_ramview_stats.value[CYC_RAMVIEW_VALIDATED]++;
            cyc_ring_event(CYC_EV_VIEW_VALID, pc, view);
            return (int)view;
        }
        // The failure is remembered, so a loop of interpreted code does not pay for the same
        // compare on every find.
        vi.states[view] = CYC_RAMVIEW_INVALID;
        cyc_ramview_stats.value[CYC_RAMVIEW_REJECTED]++;
        cyc_ring_event(CYC_EV_VIEW_REJECT, pc, view);
    }
    return -1;
}

// ---- Capture tables ------------------------------------------------------------

}  // namespace

// The capture's tables; the live capture is a section of the machine record.
enum { chunk_bytes = 1026, row_snapshots_max = 256 };

// One instruction seen at an index, with its opcode and operand bytes. The same opcode with
// another operand is a separate variant.
struct cyc_ramview_insn_variant {
    uint8_t length;
    uint8_t bytes[3];
    uint32_t count;
};
// The variants seen at one index, grown on demand. The 16-bit capacity doubles from 2 and stops at
// 32768, as 65536 would not fit.
struct cyc_ramview_insn_slot {
    uint16_t count, capacity;
    cyc_ramview_insn_variant *variants;
};

// A 1 KB chunk of RAM plus two bytes, so that a three-byte instruction at the last offset still
// fits: 0x3FF + 3 = 0x402 = 1026.
struct cyc_ramview_snapshot {
    uint8_t data[chunk_bytes];
    // One bit per chunk offset, 128 * 8 = 1024, set where an instruction was seen to start. Offset
    // 0x0B is bit 3 of byte 1.
    uint8_t entry_bits[128];
    uint32_t count;
};

// A slot of an open-addressing hash table keyed by address, value and image together; used tells a
// filled slot from an empty one.
struct cyc_ramview_volatile {
    uint32_t image;
    uint32_t count;
    uint16_t address;
    uint8_t value;
    uint8_t used;
};

namespace {

enum { chunk_rows = CYC_RAMVIEW_CHUNK_ROWS };
using insn_variant = cyc_ramview_insn_variant;
using insn_slot = cyc_ramview_insn_slot;
using snapshot = cyc_ramview_snapshot;
using chunk_row = cyc_ramview_chunk_row;
using volatile_entry = cyc_ramview_volatile;
// A non-null cap.insns is what turns live recording on; the rows and the volatile table have no
// switch of their own.
cyc_ramview_capture &cap = cyc_machine.ramview.capture;

// Adds counts but stops at the maximum instead of wrapping. With a = 0xFFFFFFFE and b = 3, a is
// above 0xFFFFFFFC, so the result is 0xFFFFFFFF.
uint32_t add_sat(uint32_t a, uint32_t b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }

// Used when the table grows: it looks for no duplicate, since the old entries already differ.
// Capacity must be a power of two for the mask to work, and a slot must be free or the probe never
// ends.
void volatile_insert(volatile_entry *slots, uint32_t capacity, const volatile_entry &e) {
    // The same hash as in cyc_ramview_capture_volatile. Both must change together, or entries
    // moved by a growth are no longer found.
    uint32_t slot = ((uint32_t)e.address * 0x9E3779B1u ^ (uint32_t)e.value * 0x9E37u ^ e.image) & (capacity - 1);
    while (slots[slot].used) slot = (slot + 1) & (capacity - 1);
    slots[slot] = e;
}

// ---- Log text ------------------------------------------------------------------

struct text_out {
    std::string s;
    void put(const char *format, ...) PLAT_PRINTF(2, 3) {
        char buf[64];
        va_list args;
        va_start(args, format);
        int n = vsnprintf(buf, sizeof buf, format, args);
        va_end(args);
        // vsnprintf returns the full length even when it had to cut the text, so the append is
        // held to the 63 characters that are in the buffer.
        if (n > 0) s.append(buf, (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1);
    }
};

// FNV-1a, 32 bits. The log carries it for a chunk's data, but merge_code skips the field when
// reading.
uint32_t fnv1a(const uint8_t *p, size_t n) {
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Fields of a log line, parsed with bounds: every number must fit its field.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The next blank-separated word of [*p, end).
bool next_word(const char **p, const char *end, const char **word, size_t *length) {
    const char *q = *p;
    while (q < end && (*q == ' ' || *q == '\t')) q++;
    const char *w = q;
    while (q < end && *q != ' ' && *q != '\t') q++;
    *p = q;
    *word = w;
    *length = (size_t)(q - w);
    // False when only blanks were left. The caller's pointer now stands at the end of the word, so
    // repeated calls walk the fields of a line in order.
    return q > w;
}

bool parse_hex(const char *w, size_t n, uint32_t max, uint32_t *out) {
    // Eight digits fill 32 bits exactly, so the shifts below cannot lose a digit. The caller's max
    // then narrows the range: "1FF" fails for a byte field.
    if (n == 0 || n > 8) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < n; i++) {
        int d = hex_digit(w[i]);
        if (d < 0) return false;
        v = v << 4 | (uint32_t)d;
    }
    if (v > max) return false;
    *out = v;
    return true;
}

bool parse_count(const char *w, size_t n, uint32_t *out) {
    // Ten digits at most keep the sum far inside 64 bits, so the range test after the loop sees
    // the true value: 4294967295 passes and 4294967296 does not.
    if (n == 0 || n > 10) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        if (w[i] < '0' || w[i] > '9') return false;
        v = v * 10 + (uint64_t)(w[i] - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    *out = (uint32_t)v;
    return true;
}

bool starts_with(const char *line, size_t n, const char *word) {
    // The length is tested first so that memcmp does not read past the end of a short line.
    size_t k = strlen(word);
    return n >= k && memcmp(line, word, k) == 0;
}

// Reads "ADDR BYTES COUNT" and records only when every field parsed, so a damaged line adds
// nothing at all.
void merge_insn(const char *p, const char *end) {
    const char *w;
    size_t n;
    uint32_t address, count;
    if (!next_word(&p, end, &w, &n) || !parse_hex(w, n, 0xFFFF, &address)) return;
    // Depends on the cartridge flags set by cyc_ramview_build_index: a logged address that has no
    // index with the present cartridge is left out of the merge.
    int32_t index = cyc_ramview_index_of((uint16_t)address);
    if (index < 0) return;
    const char *bytes_text;
    size_t bytes_n;
    if (!next_word(&p, end, &bytes_text, &bytes_n) || bytes_n > 15) return;
    if (!next_word(&p, end, &w, &n) || !parse_count(w, n, &count)) return;
    size_t length = bytes_n / 2;
    if (length < 1 || length > 3) return;
    uint8_t bytes[3];
    // Two digits make a byte: "A901" has length 2 and gives 0xA9, 0x01.
    for (size_t i = 0; i < length; i++) {
        int hi = hex_digit(bytes_text[2 * i]), lo = hex_digit(bytes_text[2 * i + 1]);
        if (hi < 0 || lo < 0) return;
        bytes[i] = (uint8_t)(hi << 4 | lo);
    }
    // Takes the same route as live recording, so a known variant has its count raised and a new
    // one is added.
    cyc_ramview_capture_insn((uint32_t)index, bytes, (uint8_t)length, count);
}

// Reads "ADDR VALUE IMAGE COUNT" and, like merge_insn, records nothing unless all four fields are
// good.
void merge_volatile(const char *p, const char *end) {
    const char *w;
    size_t n;
    uint32_t address, value, image, count;
    if (!next_word(&p, end, &w, &n) || !parse_hex(w, n, 0xFFFF, &address)) return;
    if (!next_word(&p, end, &w, &n) || !parse_hex(w, n, 0xFF, &value)) return;
    if (!next_word(&p, end, &w, &n) || !parse_hex(w, n, 0xFFFFFFFFu, &image)) return;
    if (!next_word(&p, end, &w, &n) || !parse_count(w, n, &count)) return;
    cyc_ramview_capture_volatile((uint16_t)address, (uint8_t)value, image, count);
}

// A "code" line and its "data " line. False when the code line is not one
// (the next line is then tried on its own).
bool merge_code(const char *p, const char *end, const char *data, size_t data_n) {
    const char *w;
    size_t n;
    uint32_t address, count;
    if (!next_word(&p, end, &w, &n) || !parse_hex(w, n, 0xFFFF, &address)) return false;
    if (!next_word(&p, end, &w, &n) || n > 15) return false;  // the hash, recomputed on writing
    if (!next_word(&p, end, &w, &n) || !parse_count(w, n, &count)) return false;
    while (p < end && (*p == ' ' || *p == '\t')) p++;
    // The rest of the line is the comma-separated list of PCs; it is parsed last because the data
    // bytes are needed to tell each instruction's length.
    const char *pcs = p;
    if (pcs == end) return false;
    // The data line: "data " and exactly two hexadecimal digits per byte.
    if (!data || !starts_with(data, data_n, "data ")) return false;
    if (data_n != 5 + 2 * chunk_bytes) return true;  // malformed: dropped with its code line
    uint8_t bytes[chunk_bytes];
    for (size_t i = 0; i < chunk_bytes; i++) {
        int hi = hex_digit(data[5 + 2 * i]), lo = hex_digit(data[6 + 2 * i]);
        // True here too: the data line belongs to this code line, so both are dropped together.
        if (hi < 0 || lo < 0) return true;
        bytes[i] = (uint8_t)(hi << 4 | lo);
    }
    int32_t index = cyc_ramview_index_of((uint16_t)address);
    // A chunk must begin on a 0x400 boundary of the index space: 0x6000 is index 0x800 and passes,
    // 0x0410 does not.
    if (index < 0 || (index & 0x3FF) != 0) return true;
    // Every PC must lie inside the chunk: a PC below the chunk's address
    // must not wrap around into an offset that looks valid.
    bool first = true;
    for (const char *q = pcs; q < end;) {
        const char *comma = q;
        while (comma < end && *comma != ',') comma++;
        const char *e = comma;
        while (e > q && (e[-1] == ' ' || e[-1] == '\t')) e--;
        uint32_t pc;
        if (parse_hex(q, (size_t)(e - q), 0xFFFF, &pc) && pc >= address && pc - address < 0x400) {
            uint32_t o = pc - address;
            // The length comes from the opcode in the logged data. A length outside 1 to 3 is
            // refused by cyc_ramview_capture_chunk.
            uint8_t length = cyc_op_table[bytes[o]].length;
            // The count belongs to the whole snapshot, so only the first good PC carries it and
            // the others just mark their entry bits. A count of 5 with three PCs adds 5, 0 and 0.
            // The row is index >> 10, so 0x6000 goes to row 2.
            cyc_ramview_capture_chunk((uint32_t)index >> 10, (uint16_t)pc, bytes, bytes + o, length,
                                      first ? count : 0);
            first = false;
        }
        q = comma < end ? comma + 1 : end;
    }
    return true;
}

}  // namespace

// ---- Views ---------------------------------------------------------------------

void cyc_ramview_install_table(const cyc_ramview *const *views, uint32_t count) {
    // Only the pointer is kept, so the table must outlive its use here. The index still describes
    // the former table until cyc_ramview_build_index runs.
    table = views;
    table_count = views ? count : 0;
}

uint32_t cyc_ramview_count() { return table_count; }
uint32_t cyc_ramview_usable_count() { return vi.usable; }

// Maps an address to the compact index space, or -1 where no view can lie. With disk views 0x6000
// gives 0x800 and 0xDFFF gives 0x87FF; with PRG RAM views the range ends at 0x7FFF. The two flags
// must be set before the answer means anything.
int32_t cyc_ramview_index_of(uint16_t a) {
    if (a < 0x800) return a;
    if (a >= 0x6000 && ((vi.disk_views && a < 0xE000) || (vi.wram_views && a < 0x8000))) return a - 0x5800;
    return -1;
}

// Checks a table entry once, while the index is built, so that the later loops can use its indexes
// without testing them again.
bool cyc_ramview_usable(uint32_t view) {
    if (view >= table_count || !table[view]) return false;
    const cyc_ramview &v = *table[view];
    if (!v.run || v.entry_count == 0) return false;
    for (uint32_t e = 0; e < v.entry_count; e++)
        if (cyc_ramview_index_of(v.entries[e]) < 0) return false;
    for (uint32_t r = 0; r < v.run_count; r++) {
        uint32_t start = v.runs[2 * r], length = v.runs[2 * r + 1];
        // A zero length is refused first, as length - 1 would wrap. The end may be 0xFFFF at most,
        // so the cast to 16 bits below keeps its value.
        if (length == 0 || start + length - 1 > 0xFFFF) return false;
        int32_t first = cyc_ramview_index_of((uint16_t)start);
        int32_t last = cyc_ramview_index_of((uint16_t)(start + length - 1));
        // Both ends must be as far apart in the index space as in addresses, which refuses a run
        // across the gap. From 0x07FF to 0x6000 the indexes differ by 1 but the addresses by
        // 0x5801.
        if (first < 0 || last < 0 || (uint32_t)(last - first) != length - 1) return false;
        // The stack page changes with every call: nothing there is compiled.
        if (start < 0x200 && start + length - 1 > 0xFF) return false;
    }
    return true;
}

void cyc_ramview_build_index() {
    memset(&cyc_ramview_stats, 0, sizeof cyc_ramview_stats);
    vi.runs_frame = vi.valid_frame = 0;
    cyc_ramview_exit_flag = 0;
    cyc_ramview_wram_watch = 0;
    // These two flags steer cyc_ramview_index_of, so they are set before the first view is
    // checked.
    vi.disk_views = cyc_cart.mapper == 20;
    vi.wram_views = cyc_board_mmc1_wram_eligible();
    vi.count = table_count;
    free_index();
    // Marks from a former table are cleared; only bytes covered by the present usable views are
    // marked again below.
    memset(cyc_write_watch, 0, sizeof cyc_write_watch);
    cyc_write_watch_callback = cyc_ramview_write_watch;
    const size_t offsets = CYC_RAMVIEW_INDEX_SPACE + 1;
    vi.entry_off = (uint32_t *)calloc(offsets, sizeof(uint32_t));
    vi.cover_off = (uint32_t *)calloc(offsets, sizeof(uint32_t));
    // With an empty table the offsets are all zero, so every list is empty and find_at returns -1.
    if (vi.count == 0 || !vi.entry_off || !vi.cover_off) return;
    vi.states = (uint8_t *)malloc(vi.count);
    if (!vi.states) {
        memset(vi.entry_off, 0, offsets * sizeof(uint32_t));
        return;
    }
    // Count entries and covered bytes per index, then turn the counts into
    // offsets and fill the lists in table order.
    uint32_t entries = 0, covered = 0;
    for (uint32_t view = 0; view < vi.count; view++) {
        if (!cyc_ramview_usable(view)) {
            vi.states[view] = CYC_RAMVIEW_UNUSABLE;
            continue;
        }
        vi.states[view] = CYC_RAMVIEW_UNKNOWN;
        vi.usable++;
        const cyc_ramview &v = *table[view];
        // Only the first entry address decides whether the view counts as a PRG RAM view here.
        if (vi.wram_views && v.entries[0] >= 0x6000) cyc_ramview_wram_watch = 1;
        // Each count goes one slot above its index, so that summing turns it into a start offset.
        // Two entries at index 5 and one at 6 put 2 in slot 6 and 1 in slot 7; the sums are then
        // 0, 2 and 3 for slots 5 to 7, so index 5 owns items 0 and 1 and index 6 owns item 2.
        for (uint32_t e = 0; e < v.entry_count; e++, entries++) vi.entry_off[cyc_ramview_index_of(v.entries[e]) + 1]++;
        for (uint32_t r = 0; r < v.run_count; r++) {
            uint32_t first = (uint32_t)cyc_ramview_index_of(v.runs[2 * r]);
            for (uint32_t k = 0; k < v.runs[2 * r + 1]; k++, covered++) vi.cover_off[first + k + 1]++;
        }
    }
    for (uint32_t i = 1; i < offsets; i++) {
        vi.entry_off[i] += vi.entry_off[i - 1];
        vi.cover_off[i] += vi.cover_off[i - 1];
    }
    // At least one element is asked for, because malloc may return null for a size of zero and
    // that would look like a failure.
    vi.entry_list = (uint32_t *)malloc((entries ? entries : 1) * sizeof(uint32_t));
    vi.cover_view = (uint32_t *)malloc((covered ? covered : 1) * sizeof(uint32_t));
    vi.cover_byte = (uint8_t *)malloc(covered ? covered : 1);
    // Copies of the start offsets serve as write positions. The offsets themselves must stay as
    // they are for the lookups.
    std::vector<uint32_t> entry_fill(vi.entry_off, vi.entry_off + CYC_RAMVIEW_INDEX_SPACE);
    std::vector<uint32_t> cover_fill(vi.cover_off, vi.cover_off + CYC_RAMVIEW_INDEX_SPACE);
    if (!vi.entry_list || !vi.cover_view || !vi.cover_byte) {
        // Without its lists no view can be found: the code runs interpreted.
        memset(vi.entry_off, 0, offsets * sizeof(uint32_t));
        memset(vi.cover_off, 0, offsets * sizeof(uint32_t));
        return;
    }
    // Filling in table order means that, of several views that could match at one entry, find_at
    // tries the earlier one first.
    for (uint32_t view = 0; view < vi.count; view++) {
        if (vi.states[view] == CYC_RAMVIEW_UNUSABLE) continue;
        const cyc_ramview &v = *table[view];
        for (uint32_t e = 0; e < v.entry_count; e++)
            vi.entry_list[entry_fill[(size_t)cyc_ramview_index_of(v.entries[e])]++] = view;
        const uint8_t *expected = v.expected;
        for (uint32_t r = 0; r < v.run_count; r++) {
            uint32_t first = (uint32_t)cyc_ramview_index_of(v.runs[2 * r]);
            for (uint32_t k = 0; k < v.runs[2 * r + 1]; k++) {
                // Runs are walked in the same order as in matches_memory, so each covered index is
                // paired with the byte that the compare will expect there.
                uint32_t at = cover_fill[first + k]++;
                vi.cover_view[at] = view;
                vi.cover_byte[at] = *expected++;
                // The watch is indexed by index, not by CPU address, and is set only once the
                // lists exist.
                cyc_write_watch[first + k] = 1;
            }
        }
    }
}

int cyc_ramview_find(uint16_t pc) {
    if (!vi.entry_off) return -1;
    bool in_wram = pc >= 0x6000 && pc < 0x8000;
    // While native code is blocked, only views in PRG RAM may still run.
    if (cyc_native_blocked && !(in_wram && vi.wram_views)) return -1;
    // With cartridge RAM unmapped, memory_at would compare bytes that the CPU does not see at this
    // address.
    if (pc >= 0x6000 && vi.wram_views && !cyc_board_mmc1_wram_mapped()) return -1;
    return find_at(pc);
}

void cyc_ramview_run(int view) {
    // Runs views back to back: after each one the new PC is looked up, and the loop ends when no
    // view matches there or a stop is asked for.
    while (view >= 0) {
        cyc_ramview_stats.value[CYC_RAMVIEW_RUNS]++;
        vi.runs_frame++;
        // Cleared before every run, so that after it a set flag means a valid view lost a byte
        // during this run.
        cyc_ramview_exit_flag = 0;
        // PRG RAM views run batched, as translated code does; views in CPU
        // RAM and disk RAM run unbatched.
        uint16_t pc = cyc_cpu.pc;
        // Decided from the PC before the run, because the view moves it; the same answer must
        // serve both enable and disable.
        bool batched = vi.wram_views && pc >= 0x6000 && pc < 0x8000;
        if (batched) cyc_bus_fast_enable();
        table[view]->run();
        if (batched) cyc_bus_fast_disable();
        if (cyc_ramview_exit_flag) {
            cyc_ramview_stats.value[CYC_RAMVIEW_BLOCK_EXITS]++;
            cyc_ring_event(CYC_EV_VIEW_EXIT, cyc_cpu.pc, (uint32_t)view);
        }
        // Tested before the next find, so that a halt or a stop does not start another view.
        if (cyc_stop_flag || cyc_hook_exit_flag || cyc_cpu.halted) return;
        view = cyc_ramview_find(cyc_cpu.pc);
    }
}

// Takes an index and the byte written. A valid view that covers the byte falls back to unknown
// even when the value is the one it expects; the next find settles it with a full compare.
void cyc_ramview_write_watch(uint32_t index, uint8_t value) {
    if (index >= CYC_RAMVIEW_INDEX_SPACE || !vi.cover_off || !vi.states) return;
    uint32_t from = vi.cover_off[index], to = vi.cover_off[index + 1];
    if (from == to) return;
    bool expected = false;
    for (uint32_t k = from; k < to; k++) {
        uint32_t view = vi.cover_view[k];
        // True if any covering view expects this value. With views expecting A9 and 4C at one
        // byte, writing 4C is not captured as volatile but writing 00 is.
        if (vi.cover_byte[k] == value) expected = true;
        uint8_t &s = vi.states[view];
        if (s == CYC_RAMVIEW_VALID) {
            s = CYC_RAMVIEW_UNKNOWN;
            cyc_ramview_stats.value[CYC_RAMVIEW_INVALIDATED]++;
            // Lets running code see that a valid view has changed under it; cyc_ramview_run counts
            // the exit. Any valid view sets it, not just the one that is running.
            cyc_ramview_exit_flag = 1;
            cyc_ring_event(CYC_EV_VIEW_INVALID, address_of(index), view);
        } else if (s == CYC_RAMVIEW_INVALID) {
            s = CYC_RAMVIEW_UNKNOWN;  // compared again when next needed
        }
    }
    // Logged under the image of the first covering view, even if views of several images share the
    // byte.
    if (cap.insns && !expected)
        cyc_ramview_capture_volatile(address_of(index), value, table[vi.cover_view[from]]->image, 1);
}

void cyc_ramview_frame_event() {
    // A frame in which nothing ran and nothing was validated leaves no event.
    if (vi.runs_frame || vi.valid_frame)
        cyc_ring_event(CYC_EV_VIEW_FRAME, (int)(vi.valid_frame < 0xFFFF ? vi.valid_frame : 0xFFFF), vi.runs_frame);
    vi.runs_frame = vi.valid_frame = 0;
}

uint8_t cyc_ramview_state_of(uint32_t view) {
    return vi.states && view < vi.count ? vi.states[view] : (uint8_t)CYC_RAMVIEW_UNUSABLE;
}

// The size that a buffer for the states must have. Save and load copy nothing when the size
// differs, which also covers an index that was not built.
size_t cyc_ramview_states_size() { return vi.states ? vi.count : 0; }

void cyc_ramview_save_states(uint8_t *dst, size_t size) {
    if (vi.states && size == vi.count) memcpy(dst, vi.states, size);
}

void cyc_ramview_load_states(const uint8_t *src, size_t size) {
    // find_at takes a loaded valid state as proven, without a compare, so the states must go with
    // the memory contents and the table they were saved with.
    if (vi.states && size == vi.count) memcpy(vi.states, src, size);
}

// Makes every usable view prove itself again at its next find. Unusable ones keep their state, as
// that follows from the table and not from memory.
void cyc_ramview_reset_states() {
    for (uint32_t v = 0; vi.states && v < vi.count; v++)
        if (vi.states[v] != CYC_RAMVIEW_UNUSABLE) vi.states[v] = CYC_RAMVIEW_UNKNOWN;
    cyc_ramview_exit_flag = 0;
}

void cyc_ramview_print(FILE *f) {
    static const char *const names[] = {"unknown", "valid", "invalid", "unusable"};
    fprintf(f, "# RAM views: index hash first-last entries folded-bytes runs state\n");
    for (uint32_t view = 0; view < table_count; view++) {
        const cyc_ramview &v = *table[view];
        uint32_t folded = 0;
        for (uint32_t r = 0; r < v.run_count; r++) folded += v.runs[2 * r + 1];
        uint16_t first = v.entry_count ? v.entries[0] : 0, last = v.entry_count ? v.entries[v.entry_count - 1] : 0;
        // The mask keeps the lookup inside the four names, whose order must follow the state
        // values.
        const char *state = vi.states && view < vi.count ? names[vi.states[view] & 3] : "-";
        fprintf(f, "view %u %08X %04X-%04X %u %u %u %s\n", view, v.hash, first, last, v.entry_count, folded,
                v.run_count, state);
    }
}

// The statistic and the event are made for each call; the rest runs only while capture is on.
void cyc_ramview_note_interp(uint16_t pc) {
    cyc_ramview_stats.value[CYC_RAMVIEW_RAM_INTERPRETED]++;
    cyc_ring_event(CYC_EV_RAM_INTERP, pc, pc & 0xFC00u);
    if (!cap.insns) return;
    int32_t index = cyc_ramview_index_of(pc);
    // The stack page is left out, just as cyc_ramview_usable refuses runs that touch it.
    if (index < 0 || (pc >= 0x100 && pc < 0x200)) return;
    if (pc >= 0x6000 && vi.wram_views && !cyc_board_mmc1_wram_mapped()) return;
    uint8_t bytes[3] = {0, 0, 0};
    cyc_machine_peek(pc, &bytes[0]);
    uint8_t length = cyc_op_table[bytes[0]].length;
    // Operand bytes that cannot be peeked count as zero.
    for (uint8_t i = 1; i < length && i < 3; i++)
        if (!cyc_machine_peek((uint16_t)(pc + i), &bytes[i])) bytes[i] = 0;
    // The instruction is recorded before the chunk, because cyc_ramview_capture_chunk counts the
    // variants at this index to detect a rewritten operand, and this one must be among them.
    cyc_ramview_capture_insn((uint32_t)index, bytes, length, 1);
    cyc_ramview_capture_chunk((uint32_t)index >> 10, pc, nullptr, bytes, length, 1);
}

void cyc_ramview_free() {
    free_index();
    // The write watch marks are not cleared here, but cyc_ramview_write_watch returns at once when
    // the index pointers are null.
    vi = {};
    cyc_ramview_capture_free();
}

// ---- Capture -------------------------------------------------------------------

bool cyc_ramview_capture_enable() {
    // A second call keeps what was gathered. The zeroed slots have null variant lists, which both
    // realloc and free accept.
    if (!cap.insns) cap.insns = (insn_slot *)calloc(CYC_RAMVIEW_INDEX_SPACE, sizeof(insn_slot));
    return cap.insns != nullptr;
}

bool cyc_ramview_capture_enabled() { return cap.insns != nullptr; }

uint32_t cyc_ramview_capture_dropped() { return cap.dropped; }

void cyc_ramview_capture_free() {
    if (cap.insns)
        for (uint32_t i = 0; i < CYC_RAMVIEW_INDEX_SPACE; i++) free(cap.insns[i].variants);
    free(cap.insns);
    for (chunk_row &r : cap.rows) free(r.snapshots);
    free(cap.volatiles);
    // Also turns capture off, since cap.insns is null afterwards.
    cap = {};
}

void cyc_ramview_capture_insn(uint32_t index, const uint8_t *bytes, uint8_t length, uint32_t count) {
    if (!cap.insns || index >= CYC_RAMVIEW_INDEX_SPACE || length < 1 || length > 3) return;
    insn_slot &s = cap.insns[index];
    for (uint32_t i = 0; i < s.count; i++) {
        insn_variant &v = s.variants[i];
        if (v.length == length && memcmp(v.bytes, bytes, length) == 0) {
            v.count = add_sat(v.count, count);
            return;
        }
    }
    if (s.count == s.capacity) {
        uint32_t grown = s.capacity ? s.capacity * 2u : 2u;
        // A failed realloc leaves the old list intact, so the slot takes the new pointer only
        // after the test and keeps its earlier variants.
        insn_variant *v = grown > 0xFFFF ? nullptr : (insn_variant *)realloc(s.variants, grown * sizeof *v);
        if (!v) {
            cap.dropped = add_sat(cap.dropped, 1);
            return;
        }
        s.variants = v;
        s.capacity = (uint16_t)grown;
    }
    insn_variant &v = s.variants[s.count++];
    v = {};
    v.length = length;
    memcpy(v.bytes, bytes, length);
    v.count = count;
}

void cyc_ramview_capture_chunk(uint32_t row, uint16_t pc, const uint8_t *data, const uint8_t *bytes, uint8_t length,
                               uint32_t count) {
    if (row >= chunk_rows || length < 1 || length > 3) return;
    uint32_t base_index = row * 0x400;
    uint16_t base = address_of(base_index);
    // Subtracted in 16 bits: a PC below the base wraps to a large offset and is refused, as 0x03FF
    // - 0x0400 gives 0xFFFF.
    uint32_t o = (uint32_t)(uint16_t)(pc - base);
    if (o >= 0x400) return;
    // An opcode seen with two different operands here is code whose operand
    // is rewritten as it runs: only the opcode is compared, so that every
    // rewrite stays in one snapshot.
    uint32_t n = length;
    if (cap.insns) {
        const insn_slot &s = cap.insns[base_index + o];
        uint32_t same_opcode = 0;
        for (uint32_t i = 0; i < s.count; i++)
            if (s.variants[i].bytes[0] == bytes[0]) same_opcode++;
        // After A9 01 and A9 02 were both seen at this offset, any snapshot with A9 there matches,
        // whatever its operand.
        if (same_opcode >= 2) n = 1;
    }
    chunk_row &r = cap.rows[row];
    // Newest first. Only this instruction's bytes are compared, not the whole chunk, so one
    // snapshot gathers the entry points of all code that agrees with it, and the first instruction
    // that differs from every snapshot starts another.
    for (uint32_t i = r.count; i-- > 0;) {
        snapshot &s = r.snapshots[i];
        if (memcmp(s.data + o, bytes, n) == 0) {
            s.entry_bits[o >> 3] |= (uint8_t)(1u << (o & 7));
            s.count = add_sat(s.count, count);
            return;
        }
    }
    if (r.count >= row_snapshots_max) {
        cap.dropped = add_sat(cap.dropped, 1);
        return;
    }
    if (r.count == r.capacity) {
        uint32_t grown = r.capacity ? r.capacity * 2 : 2;
        snapshot *s = (snapshot *)realloc(r.snapshots, grown * sizeof *s);
        if (!s) {
            cap.dropped = add_sat(cap.dropped, 1);
            return;
        }
        r.snapshots = s;
        r.capacity = grown;
    }
    snapshot &s = r.snapshots[r.count++];
    memset(&s, 0, sizeof s);
    // A merge hands in the logged bytes; live capture passes null and the chunk is read from
    // memory as it is now, with unreadable bytes set to zero.
    if (data) {
        memcpy(s.data, data, chunk_bytes);
    } else {
        for (uint32_t i = 0; i < chunk_bytes; i++)
            if (!cyc_machine_peek((uint16_t)(base + i), &s.data[i])) s.data[i] = 0;
    }
    s.entry_bits[o >> 3] |= (uint8_t)(1u << (o & 7));
    s.count = count;
}

void cyc_ramview_capture_volatile(uint16_t address, uint8_t value, uint32_t image, uint32_t count) {
    // Grows before the table is more than half full: at 1024 slots the 513th entry causes it. This
    // keeps free slots in the table, so the probe below is sure to end.
    if ((cap.volatile_used * 2 + 2) > cap.volatile_capacity) {
        uint32_t grown = cap.volatile_capacity ? cap.volatile_capacity * 2 : 1024;
        volatile_entry *slots = (volatile_entry *)calloc(grown, sizeof *slots);
        if (!slots) {
            cap.dropped = add_sat(cap.dropped, 1);
            return;
        }
        // The slot depends on the capacity through the mask, so every entry is placed anew instead
        // of copied across.
        for (uint32_t i = 0; i < cap.volatile_capacity; i++)
            if (cap.volatiles[i].used) volatile_insert(slots, grown, cap.volatiles[i]);
        free(cap.volatiles);
        cap.volatiles = slots;
        cap.volatile_capacity = grown;
    }
    uint32_t mask = cap.volatile_capacity - 1;
    uint32_t slot = ((uint32_t)address * 0x9E3779B1u ^ (uint32_t)value * 0x9E37u ^ image) & mask;
    for (;; slot = (slot + 1) & mask) {
        volatile_entry &e = cap.volatiles[slot];
        // Entries are not removed one by one, so an empty slot proves that the key is not in the
        // table.
        if (!e.used) {
            e = {image, count, address, value, 1};
            cap.volatile_used++;
            return;
        }
        if (e.image == image && e.address == address && e.value == value) {
            e.count = add_sat(e.count, count);
            return;
        }
    }
}

void cyc_ramview_capture_merge_text(const char *text, size_t size) {
    const char *end = text + size;
    // Lines without their line breaks and carriage returns.
    std::vector<std::string> lines;
    // The last line is taken even when no line break follows it.
    for (const char *p = text; p < end;) {
        const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
        const char *e = nl ? nl : end;
        std::string line;
        line.reserve((size_t)(e - p));
        for (const char *q = p; q < e; q++)
            if (*q != '\r') line.push_back(*q);
        lines.push_back(std::move(line));
        p = nl ? nl + 1 : end;
    }
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        const char *p = l.data(), *e = l.data() + l.size();
        // Lines with any other start, such as the "#" header, are passed over.
        if (starts_with(p, l.size(), "insn ")) {
            merge_insn(p + 5, e);
        } else if (starts_with(p, l.size(), "volatile ")) {
            merge_volatile(p + 9, e);
        } else if (starts_with(p, l.size(), "code ")) {
            const std::string *next = i + 1 < lines.size() ? &lines[i + 1] : nullptr;
            if (merge_code(p + 5, e, next ? next->data() : nullptr, next ? next->size() : 0)) i++;
        }
    }
}

void cyc_ramview_capture_merge(const char *path) {
    std::vector<uint8_t> bytes;
    // A log that cannot be read, a first run's missing one included, adds nothing and raises no
    // error.
    if (plat_read_file_max(path, (uint64_t)1 << 30, bytes) != PLAT_READ_OK) return;
    cyc_ramview_capture_merge_text((const char *)bytes.data(), bytes.size());
}

// Hands back a malloc'd, null-terminated text that the caller frees; the size leaves out the
// terminator. Instruction lines come first, so that a merge knows the operand variants before it
// reaches the code lines.
void cyc_ramview_capture_text(const char *program, char **out, size_t *size, long *insn_lines) {
    text_out t;
    t.s += "# RAM code that ran on the interpreter with no compiled view (cycle backend).\n# Written by ";
    t.s += program && program[0] ? program : "cyc_interp";
    t.s += " --capture-log (merged across runs); game.toml [game] cycle_capture_file.\n"
           "# insn ADDR BYTES COUNT | code ADDR HASH COUNT PCS + data HEX (1026 bytes) | volatile ADDR VALUE IMAGE "
           "COUNT\n";
    long lines = 0;
    for (uint32_t i = 0; cap.insns && i < CYC_RAMVIEW_INDEX_SPACE; i++) {
        const insn_slot &s = cap.insns[i];
        for (uint32_t k = 0; k < s.count; k++) {
            const insn_variant &v = s.variants[k];
            t.put("insn %04X ", address_of(i));
            for (uint32_t b = 0; b < v.length; b++) t.put("%02X", v.bytes[b]);
            t.put(" %u\n", v.count);
            lines++;
        }
    }
    for (uint32_t row = 0; row < chunk_rows; row++) {
        const chunk_row &r = cap.rows[row];
        uint16_t base = address_of(row * 0x400);
        for (uint32_t k = 0; k < r.count; k++) {
            const snapshot &s = r.snapshots[k];
            t.put("code %04X %08X %u ", base, fnv1a(s.data, chunk_bytes), s.count);
            bool first = true;
            for (uint32_t o = 0; o < 0x400; o++) {
                // Turns the entry bits back into PCs: with base 0x0400, bit 3 of byte 1 is offset
                // 0x0B and is written as 040B.
                if (!(s.entry_bits[o >> 3] & (1u << (o & 7)))) continue;
                t.put(first ? "%04X" : ",%04X", (unsigned)(uint16_t)(base + o));
                first = false;
            }
            t.s += "\ndata ";
            static const char hex[] = "0123456789ABCDEF";
            for (uint32_t b = 0; b < chunk_bytes; b++) {
                t.s.push_back(hex[s.data[b] >> 4]);
                t.s.push_back(hex[s.data[b] & 15]);
            }
            t.s += "\n";
        }
    }
    // Written in slot order, which follows the hash and not the address.
    for (uint32_t i = 0; i < cap.volatile_capacity; i++) {
        const volatile_entry &e = cap.volatiles[i];
        if (e.used) t.put("volatile %04X %02X %08X %u\n", e.address, e.value, e.image, e.count);
    }
    if (cap.dropped) t.put("# %u captures dropped (too many snapshots of one chunk)\n", cap.dropped);
    *size = t.s.size();
    *out = (char *)malloc(t.s.size() + 1);
    if (*out) memcpy(*out, t.s.c_str(), t.s.size() + 1);
    *insn_lines = lines;
}

long cyc_ramview_capture_write(const char *path, const char *program) {
    if (!cap.insns) return -1;
    // The old log is added to the counts in memory before writing, so the new file holds both.
    // Those counts stay in memory, so one write per gathered capture is expected: another would
    // add the file's counts once more.
    cyc_ramview_capture_merge(path);
    char *text = nullptr;
    size_t size = 0;
    long lines = 0;
    cyc_ramview_capture_text(program, &text, &size, &lines);
    if (!text) return -1;
    // The whole log goes to a temporary file that replaces the old one only
    // when every byte reached the disk: a failed write keeps what earlier
    // runs gathered.
    char msg[256];
    bool ok = plat_write_file_atomic(path, text, size, msg, sizeof msg);
    free(text);
    // The result is the number of instruction lines, which may be 0; -1 means that nothing was
    // written.
    return ok ? lines : -1;
}
