// AccuracyCoin automation, report and row runner.
//
// The menu reader walks text in PRG that a damaged or foreign ROM may never
// terminate: every walk is bounded by the 64 KB address space, so a PRG
// without $FF bytes gives empty pages instead of an endless loop.
#include "driver/testrom.h"

#include <cstring>

namespace {

enum : uint8_t {
    pad_a = 0x80,
    pad_start = 0x10,
    pad_up = 0x08,
    pad_down = 0x04,
    pad_right = 0x01,
};
enum : uint16_t {
    ram_page = 0x14,
    ram_row = 0x16,
    ram_running = 0x35,
    ram_menu_ready = 0xEC,
    menu_pages = 0x8100,
};
const uint32_t walk_limit = 0x10000;  // bytes of the address space

struct menu {
    const uint8_t *prg;
    size_t size;

    uint8_t byte(uint16_t address) const { return size ? prg[(uint16_t)(address - 0x8000) % size] : 0xFF; }
    uint16_t word(uint16_t address) const { return (uint16_t)(byte(address) | byte((uint16_t)(address + 1)) << 8); }

    int page_count() const {
        if (!size) return 0;
        int first = word(menu_pages);
        if (first < menu_pages) return 0;
        // The menu keeps its page number in one byte of RAM.
        int count = (first - menu_pages) / 2;
        return count < 256 ? count : 256;
    }

    // Skips a name ended by $FF at *a (copying its printable form into `out`
    // when given); false when no $FF ends it within the address space.
    bool name(uint16_t *a, uint32_t *walked, char *out, size_t cap) const {
        size_t n = 0;
        while (*walked < walk_limit) {
            uint8_t c = byte(*a);
            *a = (uint16_t)(*a + 1);
            ++*walked;
            if (c == 0xFF) {
                if (out) out[n] = 0;
                return true;
            }
            if (out && n + 1 < cap) out[n++] = c >= 32 && c <= 126 ? (char)c : '?';
        }
        if (out) out[n] = 0;
        return false;
    }
};

// Walks one page: `visit` gets index -1 with the page's name, then each
// entry's index, name and result address (headings included) until it
// returns false.
template <typename F>
void walk_page(const menu &m, int page, F visit) {
    uint16_t a = m.word((uint16_t)(menu_pages + 2 * page));
    uint32_t walked = 0;
    char page_name[96];
    if (!m.name(&a, &walked, page_name, sizeof page_name) || !visit(-1, page_name, 0)) return;
    for (int index = 0; walked < walk_limit && m.byte(a) != 0xFF; index++) {
        char entry[96];
        if (!m.name(&a, &walked, entry, sizeof entry)) return;
        uint16_t result = m.word(a);
        a = (uint16_t)(a + 4);
        walked += 4;
        if (!visit(index, entry, result)) return;
    }
}

bool is_heading(uint16_t result) { return result >= 0x300 && result <= 0x3FF; }

char code_char(uint8_t b) { return (char)(b < 40 ? 48 + b / 4 : 55 + b / 4); }

bool random_bit(uint32_t *x) {
    *x ^= *x << 13;
    *x ^= *x >> 17;
    *x ^= *x << 5;
    return *x & 1;
}

}  // namespace

void cyc_testrom_reset(cyc_testrom_accuracycoin *a) { memset(a, 0, sizeof *a); }

uint8_t cyc_testrom_accuracycoin_step(cyc_testrom_accuracycoin *a, const uint8_t *ram) {
    int32_t n = ++a->frames_in_state;
    auto go = [a](int32_t state) {
        a->state = state;
        a->frames_in_state = 0;
    };
    bool ready = ram[ram_menu_ready] >= 10;
    switch (a->state) {
    case 0:
        if (ready && n > 30) {
            go(1);
        } else if (n > 3600) {
            a->done = a->timed_out = 1;
            go(5);
        }
        return 0;
    case 1:
        if (n >= 4) go(2);
        return pad_start;
    case 2:
        if (ram[ram_running] == 1) {
            a->steady_frames = 0;
            go(3);
        } else if (n > 120) {
            go(1);
        }
        return 0;
    case 3:
        if (ram[ram_running] == 0 && ready) {
            if (++a->steady_frames >= 60) {
                go(4);
                return 0;
            }
        } else {
            a->steady_frames = 0;
        }
        if (n > 72000) {
            a->timed_out = 1;
            go(4);
        }
        return 0;
    case 4:
        if (n > 120) {
            a->done = 1;
            go(5);
        }
        return 0;
    default:
        return 0;
    }
}

cyc_testrom_totals cyc_testrom_accuracycoin_report(cyc_testrom_totals *out, const uint8_t *prg, size_t prg_size,
                                                   const uint8_t *ram, FILE *stream, bool verbose) {
    cyc_testrom_totals t = {};
    menu m = {prg, prg_size};
    int pages = m.page_count();
    for (int p = 0; p < pages; p++) {
        walk_page(m, p, [&](int index, const char *name, uint16_t result) {
            if (index < 0) {
                if (verbose) fprintf(stream, "Page %d: %s\n", p + 1, name);
                return true;
            }
            if (is_heading(result)) return true;
            t.total++;
            uint8_t b = ram[result % 2048];
            const char *status;
            char suffix[16] = "";
            if (b == 0xFF) {
                status = "SKIP";
                t.skipped++;
            } else if (b & 1) {
                status = "PASS";
                t.passed++;
                if (b > 3) snprintf(suffix, sizeof suffix, " (code %c)", code_char(b));
            } else if (b & 2) {
                status = "FAIL";
                t.failed++;
                snprintf(suffix, sizeof suffix, " (error %c)", code_char(b));
            } else {
                status = "----";
                t.not_run++;
            }
            if (verbose || strcmp(status, "PASS") != 0)
                fprintf(stream, "  [%s] %-28s $%03X=%02X%s\n", status, name, result, b, suffix);
            return true;
        });
    }
    fprintf(stream, "AccuracyCoin: %d/%d passed, %d failed, %d skipped, %d not run\n", t.passed, t.total, t.failed,
            t.skipped, t.not_run);
    if (out) *out = t;
    return t;
}

uint16_t cyc_testrom_result_address(const uint8_t *prg, size_t prg_size, int page, int entry) {
    menu m = {prg, prg_size};
    if (page < 0 || page >= m.page_count() || entry < 0) return 0;
    uint16_t found = 0;
    walk_page(m, page, [&](int index, const char *, uint16_t result) {
        if (index != entry) return true;
        found = result;
        return false;
    });
    return found;
}

void cyc_testrom_spam_init(cyc_testrom_spam *s, const uint8_t *prg, size_t prg_size, int page, int row,
                           uint32_t seed, bool use_dpad) {
    memset(s, 0, sizeof *s);
    s->page = page;
    s->row = row;
    s->random = seed ? seed : 1;
    s->use_dpad = use_dpad;
    s->result_address[0] = cyc_testrom_result_address(prg, prg_size, page, row);
    s->result_address[1] = cyc_testrom_result_address(prg, prg_size, page, row + 1);
}

uint8_t cyc_testrom_spam_step(cyc_testrom_spam *s, const uint8_t *ram, FILE *stream) {
    s->frames++;
    int32_t n = ++s->frames_in_state;
    auto go = [s](int32_t state) {
        s->state = state;
        s->frames_in_state = 0;
    };
    switch (s->state) {
    case 0:
        if (ram[ram_menu_ready] >= 10 && n > 30) go(1);
        return 0;
    case 1:
        if (ram[ram_page] == (uint8_t)s->page) {
            go(2);
            return 0;
        }
        return random_bit(&s->random) ? pad_right : 0;
    case 2:
        if (ram[ram_row] != 0xFF) {
            go(3);
            return 0;
        }
        return random_bit(&s->random) ? pad_down : 0;
    case 3:
        if (ram[ram_row] >= (uint8_t)s->row) {
            go(4);
            if (stream)
                fprintf(stream, "spam: page %d row %d, results $%03X and $%03X\n", s->page + 1, s->row,
                        s->result_address[0], s->result_address[1]);
            return 0;
        }
        return random_bit(&s->random) ? pad_down : 0;
    default: {
        for (int i = 0; i < 2; i++) {
            uint16_t address = s->result_address[i];
            uint8_t b = ram[address % 2048];
            // Only a change away from "running" is a result.
            if (s->last_result[i] == 3 && b != 3 && b != 0) {
                s->results++;
                if (b & 1) s->passed++;
                else if (stream)
                    fprintf(stream, "frame %ld: row %d FAIL error %u ($%03X=%02X) after %d results\n", (long)s->frames,
                            s->row + i, b / 4u, address, b, s->results);
            }
            s->last_result[i] = b;
        }
        uint8_t pad = random_bit(&s->random) ? pad_a : 0;
        if (s->use_dpad && random_bit(&s->random)) pad |= ram[ram_row] == (uint8_t)s->row ? pad_down : pad_up;
        return pad;
    }
    }
}
