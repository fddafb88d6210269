// Package installation (mod_package_install, declared in mods/catalog.h): a
// `.nesmod` archive becomes a new package version <mods>/packages/<id>/<version>.
// The archive is extracted into a private staging folder
// <mods>/.staging-<process id>-<n> and published with one rename, so a scan of
// the packages folder sees either the complete version or nothing. An
// installed version is never replaced. A staging folder left by a process
// that was killed is removed at the next start or install.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mods/catalog.h"
#include "mods/manifest.h"
#include "mods/zip.h"
#include "platform/plat.h"

namespace {

std::string join_path(const std::string &a, const std::string &b) {
    if (a.empty()) return b;
    return a.back() == '/' ? a + b : a + "/" + b;
}

// The extension rule: from the file name's last '.', unless that dot begins
// the name, and without anything from a ':' on; case counts.
bool has_nesmod_extension(const std::string &path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot);
    return ext.substr(0, ext.find(':')) == ".nesmod";
}

// A version becomes one folder name below the package's folder.
bool version_is_one_folder(const std::string &v) {
    return v != "." && v != ".." && v.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

bool fail(std::string *error, const std::string &message) {
    if (error) *error = message;
    return false;
}

// Failures after the staging folder may exist remove it first; errors while
// removing are not reported.
bool fail_staged(const std::string &staging, std::string *error, const std::string &message) {
    plat_remove_tree(staging.c_str());
    return fail(error, message);
}

constexpr const char *staging_prefix = ".staging-";

// The process that made a staging folder, from its name; 0 for a name of
// the older form ".staging-<n>", which does not say.
uint32_t staging_owner(const std::string &name) {
    const char *p = name.c_str() + strlen(staging_prefix);
    char *end = nullptr;
    const unsigned long long pid = strtoull(p, &end, 10);
    return end != p && *end == '-' && pid <= UINT32_MAX ? (uint32_t)pid : 0;
}

}  // namespace

int mod_remove_stale_staging(const std::string &mods_root) {
    std::vector<std::string> names;
    if (plat_list_dir(mods_root.c_str(), names) != 0) return 0;
    const uint32_t self = plat_process_id();
    // An install takes seconds: a folder of the older form (no process id in
    // its name) that is an hour old was left by a process that ended.
    const int64_t hour_ago = (plat_wall_seconds() - 3600) * 1000000000ll;
    int removed = 0;
    for (const std::string &name : names) {
        if (name.compare(0, strlen(staging_prefix), staging_prefix) != 0) continue;
        const std::string path = join_path(mods_root, name);
        plat_file_info info;
        if (plat_stat(path.c_str(), false, &info) != 0 || info.kind != PLAT_KIND_DIR) continue;
        const uint32_t owner = staging_owner(name);
        const bool stale = owner ? owner != self && !plat_process_running(owner) : info.write_time < hour_ago;
        if (stale && plat_remove_tree(path.c_str()) == 0) removed++;
    }
    return removed;
}

bool mod_package_install(const std::string &mods_root, const std::string &archive_path,
                         std::string *id, std::string *version, std::string *error) {
    if (!has_nesmod_extension(archive_path))
        return fail(error, "NES mod archives must use the .nesmod extension");

    std::vector<uint8_t> archive;
    std::string message;
    if (!mod_read_file(archive_path.c_str(), archive, &message)) return fail(error, message);
    std::vector<zip_entry> entries;
    if (!zip_read_directory(archive.data(), archive.size(), entries, &message))
        return fail(error, message);
    // The entries' paths are normalised and each names its own file, so the
    // manifest is the one entry whose path is "manifest.toml".
    bool has_manifest = false;
    for (const zip_entry &e : entries) has_manifest |= !e.is_directory && e.path == "manifest.toml";
    if (!has_manifest) return fail(error, "archive has no root manifest.toml");

    const std::string &root = mods_root;
    mod_remove_stale_staging(root);
    std::string staging = join_path(root, staging_prefix + std::to_string(plat_process_id()) + "-" +
                                              std::to_string(plat_monotonic_ns()));
    if (!zip_extract_all(archive.data(), archive.size(), entries, staging.c_str(), &message))
        return fail_staged(staging, error, message);

    mod_package pkg;
    if (!mod_manifest_parse(join_path(staging, "manifest.toml").c_str(), &pkg, &message))
        return fail_staged(staging, error, message);
    if (!version_is_one_folder(pkg.version))
        return fail_staged(staging, error,
                           "package version is not a single folder name: " + pkg.version);

    std::string packages_dir = join_path(root, "packages");
    std::string package_dir = join_path(packages_dir, pkg.id);
    std::string target = join_path(package_dir, pkg.version);
    plat_file_info info;
    // A linked folder on the way would publish the package wherever it points.
    for (const std::string &dir : {packages_dir, package_dir})
        if (plat_stat(dir.c_str(), false, &info) == 0 && info.kind == PLAT_KIND_LINK)
            return fail_staged(staging, error, "cannot publish installed package: " + dir + " is a symbolic link");
    int err = plat_stat(target.c_str(), false, &info);
    if (err == 0)
        return fail_staged(staging, error, pkg.id + " " + pkg.version + " is already installed");
    // A file standing where a folder of the path should be reads as absence
    // here; creating the package folder then reports it.
    if (err != ENOENT && err != ENOTDIR)
        return fail_staged(staging, error,
                           "cannot check installed package: " + std::string(plat_error_text(err)));

    err = plat_make_dirs_err(package_dir.c_str());
    if (!err) err = plat_rename_new(staging.c_str(), target.c_str());
    if (err)
        return fail_staged(
            staging, error,
            "cannot publish installed package: " + std::string(plat_error_text(err)));

    if (id) *id = pkg.id;
    if (version) *version = pkg.version;
    return true;
}
