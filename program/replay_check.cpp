// tobrin_replay_check: re-runs replay segments with the program beside it
// and compares every recorded frame with the re-run.
//
//   tobrin_replay_check IMAGE SEGMENT... [--program PATH] [--mods-root DIR]
//
// IMAGE is the image the session ran; each SEGMENT is a ".cycreplay" file
// with its ".state" beside it. The report has one line per finding. Exit
// status: 0 every complete frame matched, 1 a frame differed, 2 a segment was
// refused or could not be re-run (the highest over all segments).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/build_info.h"
#include "driver/game_module.h"
#include "driver/replay_reader.h"
#include "platform/plat.h"

int main(int argc, char **argv) {
    std::string program = std::string(plat_exe_dir()) + "/tobrin";
    const char *mods_root = nullptr;
    std::vector<const char *> paths;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--program") && i + 1 < argc) program = argv[++i];
        else if (!strcmp(argv[i], "--mods-root") && i + 1 < argc) mods_root = argv[++i];
        else paths.push_back(argv[i]);
    }
    if (paths.size() < 2) {
        fprintf(stderr, "usage: %s IMAGE SEGMENT... [--program PATH] [--mods-root DIR]\n", argv[0]);
        return 2;
    }
    // A fresh folder of our own: one that somebody made beforehand, or a
    // link planted in it, could send the re-run's files anywhere.
    char work[4096], message[4400];
    if (!plat_make_private_dir("tobrin-replay-check-", work, sizeof work, message, sizeof message)) {
        fprintf(stderr, "%s\n", message);
        return 2;
    }
    const game_module_descriptor *module = game_module_descriptor_get();
    const cyc_replay_identity identity = {cyc_build_program_name, cyc_build_info.expected_prg_hash,
                                          cyc_build_info.expected_metadata_hash, module ? module->options : nullptr,
                                          module ? (size_t)module->option_count : 0};
    int worst = 0;
    for (size_t i = 1; i < paths.size(); i++) {
        std::string report;
        const int result = cyc_replay_rerun(program.c_str(), identity, paths[i], paths[0], mods_root, work, &report);
        fputs(report.c_str(), stdout);
        if (result > worst) worst = result;
    }
    plat_remove_tree(work);
    return worst;
}
