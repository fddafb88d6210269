// The folder of the user's files (settings, saves, pointer files, mods) and
// whether anything can be kept there, as plat_user_dir chooses it.
#pragma once

#include <string>

struct plat_user_folder {
    std::string program;  // the executable's folder
    std::string dir;      // where the user's files go: `program` or the data folder
    bool takes_files;     // false: neither folder takes new files
    std::string problem;  // why not, in words for the player ("" when it does)
};

// The choice, made once per process (or the one a test put in place).
const plat_user_folder &plat_user_folder_get();
// A test's own choice in place of the system's (null: the system's again).
void plat_user_folder_set(const plat_user_folder *folder);
// The choice from what was found: the executable's folder and whether it
// takes files; the data folder (empty: the system names none) and 0 when it
// was made and takes files, else the system's error number (-1: it exists
// but takes no files).
plat_user_folder plat_user_folder_pick(const char *exe_dir, bool exe_takes_files, const std::string &base,
                                       int base_error);
