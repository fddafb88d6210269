// Build-time generator of the emitter test: translates every case page of
// emit_cases.cpp, and the pages of the worked examples, into C++ that the
// test compiles.
//
// usage: test_emit_gen <output folder> <shards>
//   writes emit_cases_<k>.cpp (k < shards), emit_cases_table.cpp and
//   emit_pages.cpp.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emit_cases.h"
#include "platform/plat.h"
#include "tools/translate/emit.h"

namespace {

bool emit(const tr_emit_unit &u, std::string *out) {
    char msg[256];
    if (!tr_emit_function(u, out, nullptr, msg, sizeof msg)) {
        fprintf(stderr, "test_emit_gen: %s: %s\n", u.name.c_str(), msg);
        return false;
    }
    return true;
}

bool write(const std::string &path, const std::string &text) {
    char msg[512];
    if (!plat_write_file_atomic(path.c_str(), text.data(), text.size(), msg, sizeof msg)) {
        fprintf(stderr, "test_emit_gen: %s\n", msg);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <output folder> <shards>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int shards = atoi(argv[2]);
    if (shards < 1) return 2;

    const int count = emit_case_count();
    std::vector<std::string> files(size_t(shards), tr_emit_prelude());
    static emit_case c;
    for (int id = 0; id < count; id++) {
        emit_case_build(id, &c);
        tr_emit_unit u;
        u.page = c.page;
        u.next_page = c.window_base == 0xF000 ? nullptr : c.next;
        u.window_base = c.window_base;
        u.quarter = uint8_t((c.pc >> 10) & 3);
        u.entries = c.entries;
        u.name = "emit_case_" + std::to_string(id);
        std::string &f = files[size_t(id % shards)];
        f += "// case " + std::string(c.label) + "\n";
        if (!emit(u, &f)) return 1;
        f += "\n";
    }
    for (int k = 0; k < shards; k++)
        if (!write(dir + "/emit_cases_" + std::to_string(k) + ".cpp", files[size_t(k)])) return 1;

    std::string table = "// Generated: the case functions in case order.\n";
    for (int id = 0; id < count; id++) table += "void emit_case_" + std::to_string(id) + "();\n";
    table += "extern void (*const emit_case_fns[])();\n";
    table += "void (*const emit_case_fns[])() = {\n";
    for (int id = 0; id < count; id++) table += "    emit_case_" + std::to_string(id) + ",\n";
    table += "};\nextern const int emit_case_fn_count;\nconst int emit_case_fn_count = " +
             std::to_string(count) + ";\n";
    if (!write(dir + "/emit_cases_table.cpp", table)) return 1;

    // The pages of the worked examples, of the straddling JSR and of a quarter
    // of noise, with and without hook sites.
    std::string pages = tr_emit_prelude();
    static uint8_t page[0x1000], next[0x1000];
    tr_emit_unit u;
    u.page = page;
    u.window_base = 0x8000;
    u.page_number = 104;
    emit_golden_page(page, &u.entries);
    u.name = "emit_golden";
    if (!emit(u, &pages)) return 1;
    u.name = "emit_golden_sites";
    u.hook_pcs = {0x8058, 0x8106};
    if (!emit(u, &pages)) return 1;
    // The same with the hook-exit tests and RAM-read steps written in place.
    u.name = "emit_golden_sites_in_place";
    u.in_place = u.entries;
    if (!emit(u, &pages)) return 1;
    u.hook_pcs.clear();
    u.in_place.clear();

    emit_straddle_page(page, next, &u.entries);
    u.next_page = next;
    u.quarter = 3;
    u.name = "emit_straddle";
    if (!emit(u, &pages)) return 1;

    emit_noise_page(page, next, &u.entries);
    u.quarter = 2;
    u.name = "emit_noise";
    tr_emit_stats st;
    char msg[256];
    if (!tr_emit_function(u, &pages, &st, msg, sizeof msg)) {
        fprintf(stderr, "test_emit_gen: noise: %s\n", msg);
        return 1;
    }
    u.name = "emit_noise_in_place";
    u.in_place = u.entries;
    if (!emit(u, &pages)) return 1;
    return write(dir + "/emit_pages.cpp", pages) ? 0 : 1;
}
