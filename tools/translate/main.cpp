// tobrin_translate --image <file> [--bios <file>] [--title <text>] --record <out.cpp>
// tobrin_translate --bios <file> --bios-toml <out.toml>
// tobrin_translate --image <file> --plan <plan> [--seeds <miss log>] [--title <text>] --out <folder>
//
// The first form writes the build record of an image alone; a disk image
// needs the BIOS the build is made with. The second writes the CRC-32 and
// size of a BIOS that is not the standard one as the ".toml" that stands
// beside it, so that the check accepts it. The second
// translates the image by the plan and writes into the folder: record.cpp
// (the build record with the plan's hook sites), tables.cpp (the dispatch
// tables), one gen_pageNNN_qqqq.cpp for each quarter of each unit (with
// nothing in it for a quarter without instruction starts), and report.txt,
// whose first line, warnings and errors are also printed on the standard
// output. A miss log given with
// --seeds (the seed lines a headless run writes with --miss-log) adds its
// seeds to the plan's. The record's title (the window's title, the saves'
// and replays' names) is the image's file name without its extension unless
// --title names it.
//
// Exit status 0 on success; 1 when the image, the plan or an output fails,
// when the self-check finds the tables and functions disagree, or when a
// function differs from the plan's expected figures in a unit whose seeds are
// complete; 2 for usage errors.
#include <cstdio>
#include <cstring>

#include "platform/digest.h"
#include "platform/plat.h"
#include "tools/translate/output.h"
#include "tools/translate/translate.h"

namespace {

int usage(const char *argv0) {
    fprintf(stderr,
            "usage: %s --image <file> [--bios <file>] [--title <text>] --record <out.cpp>\n"
            "       %s --bios <file> --bios-toml <out.toml>\n"
            "       %s --image <file> --plan <plan> [--seeds <miss log>] [--title <text>] --out <folder>\n",
            argv0, argv0, argv0);
    return 2;
}

int fail_usage(const char *msg) {
    fprintf(stderr, "tobrin_translate: %s\n", msg);
    return 1;
}

// The build log gets the report's first line and its warnings and errors;
// the functions' details stay in report.txt.
void print_summary(const std::string &report, const std::string &dir) {
    size_t end = report.find('\n');
    printf("%s (report: %s/report.txt)\n", report.substr(0, end).c_str(), dir.c_str());
    for (size_t at = end; at != std::string::npos && at + 1 < report.size();) {
        size_t next = report.find('\n', at + 1);
        std::string line = report.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        if (line.rfind("warning: ", 0) == 0 || line.rfind("error: ", 0) == 0) printf("%s\n", line.c_str());
        at = next;
    }
}

int translate(const tr_image *image, const char *plan_path, const char *seeds_path,
              const std::string &dir) {
    char msg[1024];
    tr_plan plan;
    if (!tr_plan_load(plan_path, &plan, msg, sizeof msg)) return fail_usage(msg);
    if (seeds_path && !tr_plan_load_seeds(seeds_path, &plan, msg, sizeof msg)) return fail_usage(msg);
    tr_translation t;
    if (!tr_translate(image, &plan, &t, msg, sizeof msg)) return fail_usage(msg);
    if (!tr_self_check(&t, msg, sizeof msg)) return fail_usage(msg);
    std::vector<std::string> errors, warnings;
    tr_compare_expected(&t, &plan, &errors, &warnings);
    const std::string report = tr_report(&t, &plan, errors, warnings);
    print_summary(report, dir);

    if (!plat_make_dirs(dir.c_str(), msg, sizeof msg)) return fail_usage(msg);
    for (const tr_unit_result &u : t.units) {
        for (const tr_function &f : u.functions) {
            std::string src;
            if (!tr_function_source(u, f, &src, msg, sizeof msg) ||
                !tr_write_if_changed(dir + "/" + f.name + ".cpp", src, msg, sizeof msg))
                return fail_usage(msg);
        }
    }
    std::vector<tr_record_site> sites;
    for (const tr_site &s : t.sites)
        sites.push_back({s.row.name, s.row.pc, s.row.check_length, s.check_value});
    if (!tr_write_if_changed(dir + "/tables.cpp", tr_tables_source(&t), msg, sizeof msg) ||
        !tr_write_if_changed(dir + "/record.cpp", tr_build_record_source(image, sites), msg,
                             sizeof msg) ||
        !tr_write_if_changed(dir + "/report.txt", report, msg, sizeof msg))
        return fail_usage(msg);
    if (!errors.empty()) {
        fprintf(stderr, "tobrin_translate: %zu function(s) differ from the figures %s expects\n",
                errors.size(), plan_path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const char *image_path = nullptr, *record_path = nullptr, *plan_path = nullptr,
               *seeds_path = nullptr, *out_dir = nullptr, *bios_path = nullptr, *toml_path = nullptr,
               *title = nullptr;
    for (int i = 1; i < argc; i++) {
        const char **slot = strcmp(argv[i], "--image") == 0    ? &image_path
                            : strcmp(argv[i], "--record") == 0 ? &record_path
                            : strcmp(argv[i], "--plan") == 0   ? &plan_path
                            : strcmp(argv[i], "--seeds") == 0  ? &seeds_path
                            : strcmp(argv[i], "--out") == 0    ? &out_dir
                            : strcmp(argv[i], "--bios") == 0   ? &bios_path
                            : strcmp(argv[i], "--bios-toml") == 0 ? &toml_path
                            : strcmp(argv[i], "--title") == 0  ? &title
                                                               : nullptr;
        if (!slot || i + 1 >= argc) return usage(argv[0]);
        *slot = argv[++i];
    }
    char msg[1024];
    if (toml_path) {
        if (!bios_path || image_path || record_path || plan_path || seeds_path || out_dir || title)
            return usage(argv[0]);
        std::vector<uint8_t> bios;
        if (!plat_read_file(bios_path, bios, msg, sizeof msg)) return fail_usage(msg);
        char text[96];
        int n = snprintf(text, sizeof text, "crc32 = 0x%08X\nsize = %zu\n", crc32_buffer(bios.data(), bios.size()),
                         bios.size());
        if (!plat_write_file_atomic(toml_path, text, (size_t)n, msg, sizeof msg)) return fail_usage(msg);
        return 0;
    }
    const bool record_only = record_path && !plan_path && !seeds_path && !out_dir;
    const bool translation = plan_path && out_dir && !record_path && !bios_path;
    if (!image_path || (!record_only && !translation)) return usage(argv[0]);

    tr_image image;
    if (!tr_load_image(image_path, &image, msg, sizeof msg, bios_path)) return fail_usage(msg);
    if (title) {
        if (!*title) return usage(argv[0]);
        image.title = title;
    }
    if (translation) return translate(&image, plan_path, seeds_path, out_dir);
    std::string source = tr_build_record_source(&image, {});
    if (!plat_write_file_atomic(record_path, source.data(), source.size(), msg, sizeof msg))
        return fail_usage(msg);
    return 0;
}
