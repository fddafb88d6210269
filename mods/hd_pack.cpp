// HD packs: checks of a feature's resources, the verification and fingerprint
// of the committed pack, and the IPS subset its patch may use. A pack is a
// folder of ordinary files and folders inside its package; a symbolic link
// anywhere is refused, even one that points inside, since what it reaches can
// change behind the fingerprint's back.
#include "mods/catalog.h"

#include "platform/digest.h"
#include "platform/plat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char *const HD_PACK_PLUGIN = "tobrin.hd-pack";

std::vector<std::string> path_elements(const std::string &relative) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t slash = relative.find('/', start);
        std::string e = relative.substr(start, slash == std::string::npos ? std::string::npos
                                                                          : slash - start);
        if (!e.empty()) out.push_back(e);
        if (slash == std::string::npos) return out;
        start = slash + 1;
    }
}

bool is_ordinary_file(const std::string &path) {
    plat_file_info info;
    return plat_stat(path.c_str(), true, &info) == 0 && info.kind == PLAT_KIND_FILE;
}

bool asset_usable(const mod_package &pkg, const std::string &relative, std::string *message) {
    std::string path;
    return hd_pack_check_asset_path(pkg, relative, &path, message) && is_ordinary_file(path);
}

struct pack_file {
    std::vector<std::string> elements;  // relative to the pack folder
    std::string path;
};

// Walk the pack folder without following links; false with `message` set.
bool walk_pack(const std::string &dir, std::vector<std::string> &prefix,
               std::vector<pack_file> &files, uint64_t &total, std::string *message) {
    std::vector<std::string> names;
    int err = plat_list_dir(dir.c_str(), names);
    if (err) {
        *message = std::string("Cannot inspect HD pack assets: ") + plat_error_text(err);
        return false;
    }
    for (const std::string &name : names) {
        std::string path = dir + "/" + name;
        plat_file_info info;
        if (plat_stat(path.c_str(), false, &info) != 0 ||
            (info.kind != PLAT_KIND_DIR && info.kind != PLAT_KIND_FILE)) {
            *message = "HD pack assets must be ordinary files and directories";
            return false;
        }
        prefix.push_back(name);
        if (info.kind == PLAT_KIND_DIR) {
            if (!walk_pack(path, prefix, files, total, message)) return false;
        } else {
            files.push_back({prefix, path});
            total += info.size;
            if (total > MOD_HD_PACK_MAX_BYTES || files.size() > MOD_HD_PACK_MAX_FILES) {
                *message = "HD pack exceeds package asset limits";
                return false;
            }
        }
        prefix.pop_back();
    }
    return true;
}

void append_item(std::string &input, const std::string &item) {
    input += item;
    input.push_back('\0');
}

}  // namespace

bool hd_pack_check_asset_path(const mod_package &pkg, const std::string &relative,
                              std::string *path, std::string *message) {
    if (!mod_relative_path_valid(relative)) {
        if (message) *message = "HD pack asset path must be relative to its package";
        return false;
    }
    std::string full = pkg.directory;
    for (const std::string &e : path_elements(relative)) {
        full += "/" + e;
        plat_file_info info;
        if (plat_stat(full.c_str(), false, &info) != 0 || info.kind == PLAT_KIND_LINK) {
            if (message) *message = "HD pack asset is missing or is a link: " + relative;
            return false;
        }
    }
    if (path) *path = full;
    return true;
}

bool mod_catalog_resolve_resources(mod_catalog *cat, const mod_package &pkg,
                                   const mod_feature &feature, bool reverify,
                                   std::vector<mod_issue> *issues) {
    bool ok = true;
    for (const mod_hd_pack &h : pkg.hd_packs) {
        if (h.feature != feature.id) continue;
        std::string message;
        if (asset_usable(pkg, h.directory + "/hires.txt", &message) &&
            (h.patch.empty() || asset_usable(pkg, h.patch, &message)))
            continue;
        ok = false;
        if (issues)
            issues->push_back({pkg.id, feature.id, "", "", "hd-pack:assets",
                               message.empty() ? "HD pack assets are unavailable." : message});
    }
    for (const mod_external_rom &rom : pkg.external_roms) {
        if (rom.feature != feature.id) continue;
        if (!rom.required && !mod_catalog_resource_selected(cat, pkg, rom)) continue;
        mod_external_rom_status st = mod_external_rom_verify(cat, pkg, rom, reverify);
        if (st.verified) continue;
        ok = false;
        if (issues)
            issues->push_back({pkg.id, feature.id, "", "", "external-rom:" + rom.id,
                               rom.label + ": " + st.status});
    }
    return ok;
}

void hd_pack_clear(mod_catalog *cat) {
    cat->hd_pack_key.clear();
    cat->hd_pack_directory.clear();
    cat->hd_pack_patched_rom.clear();
    cat->hd_pack_view = mod_hd_pack_view{};
}

bool hd_pack_verify(mod_catalog *cat, const mod_resolution &res, const std::string &rom_path,
                    std::string *message) {
    std::string msg;
    auto fail = [&](const std::string &text) {
        if (message) *message = text.empty() ? msg : text;
        return false;
    };
    const mod_committed_plugin *plugin = nullptr;
    for (const mod_committed_plugin &p : res.plugins) {
        if (p.plugin_id == HD_PACK_PLUGIN) {
            plugin = &p;
            break;
        }
    }
    if (!plugin) return true;
    const mod_package *pkg = mod_catalog_find_package(cat, plugin->package_id);
    const mod_hd_pack *pack = nullptr;
    for (size_t i = 0; pkg && !pack && i < pkg->hd_packs.size(); i++) {
        if (pkg->hd_packs[i].feature == plugin->feature_id) pack = &pkg->hd_packs[i];
    }
    if (!pack) return fail("HD pack feature has no asset descriptor");
    std::string dir;
    if (!hd_pack_check_asset_path(*pkg, pack->directory, &dir, &msg)) return fail("");
    plat_file_info info;
    if (plat_stat(dir.c_str(), true, &info) != 0 || info.kind != PLAT_KIND_DIR ||
        !is_ordinary_file(dir + "/hires.txt"))
        return fail("HD pack directory must contain hires.txt");

    std::vector<pack_file> files;
    std::vector<std::string> prefix;
    uint64_t total = 0;
    if (!walk_pack(dir, prefix, files, total, &msg)) return fail("");
    std::sort(files.begin(), files.end(),
              [](const pack_file &a, const pack_file &b) { return a.elements < b.elements; });

    std::string input;
    for (const std::string *item : std::initializer_list<const std::string *>{&pkg->id, &pkg->version, &plugin->feature_id, &cat->game_id,
                                    &cat->target_crc32, &pack->directory, &pack->patched_rom_crc32})
        append_item(input, *item);
    for (const pack_file &f : files) {
        std::vector<uint8_t> data;
        if (!mod_read_file(f.path.c_str(), data, &msg)) return fail("");
        std::string relative;
        for (const std::string &e : f.elements) relative += (relative.empty() ? "" : "/") + e;
        append_item(input, relative);
        append_item(input, mod_sha1_hex(data.data(), data.size()));
    }

    std::vector<uint8_t> patched;
    if (!pack->patch.empty()) {
        std::string patch_path;
        std::vector<uint8_t> patch;
        if (!hd_pack_check_asset_path(*pkg, pack->patch, &patch_path, &msg) ||
            !mod_read_file(patch_path.c_str(), patch, &msg))
            return fail("");
        append_item(input, pack->patch);
        append_item(input, mod_sha1_hex(patch.data(), patch.size()));
        std::vector<uint8_t> image;
        if (rom_path.empty() || !mod_read_file(rom_path.c_str(), image, nullptr) ||
            image.size() < 16 || memcmp(image.data(), "NES\x1a", 4) != 0)
            return fail("HD pack patch requires the verified stock iNES ROM");
        size_t first = (image[6] & 0x04) ? 528 : 16;
        if (image.size() < first) return fail("HD pack patch requires the verified stock iNES ROM");
        if (!hd_pack_apply_ips(patch.data(), patch.size(), image.data(), image.size(), first, &msg))
            return fail("");
        char crc[9];
        snprintf(crc, sizeof crc, "%08x", crc32_buffer(image.data() + 16, image.size() - 16));
        if (crc != pack->patched_rom_crc32)
            return fail("HD pack patched ROM does not match its declared CRC32");
        patched.assign(image.begin() + (ptrdiff_t)first, image.end());
    }

    mod_hd_pack_view view = {};
    sha1_digest((const uint8_t *)input.data(), input.size(), view.fingerprint);
    if (dir.size() >= MOD_HD_PACK_PATH_MAX)
        return fail("HD pack directory path is too long for the renderer");

    cat->hd_pack_directory = dir;
    cat->hd_pack_key = pkg->id + ":" + pkg->version + ":" + plugin->feature_id;
    cat->hd_pack_patched_rom = std::move(patched);
    view.directory = cat->hd_pack_directory.c_str();
    view.patched_rom = cat->hd_pack_patched_rom.empty() ? nullptr : cat->hd_pack_patched_rom.data();
    view.patched_rom_size = (int32_t)cat->hd_pack_patched_rom.size();
    cat->hd_pack_view = view;
    return true;
}

bool hd_pack_apply_ips(const uint8_t *q, size_t m, uint8_t *image, size_t n, size_t w,
                       std::string *message) {
    auto refuse = [&]() {
        if (message) *message = "Invalid or incompatible HD pack IPS patch";
        return false;
    };
    if (m < 8 || memcmp(q, "PATCH", 5) != 0) return refuse();
    size_t p = 5;
    auto remain = [&]() { return m - p; };
    auto read_be = [&](int bytes) {
        size_t v = 0;
        for (int i = 0; i < bytes; i++) v = v << 8 | q[p++];
        return v;
    };
    for (;;) {
        if (remain() < 3) return refuse();
        if (memcmp(q + p, "EOF", 3) == 0) break;
        size_t t = read_be(3);
        if (remain() < 2) return refuse();
        size_t length = read_be(2);
        size_t count = length;
        if (length == 0) {
            if (remain() < 3) return refuse();
            count = read_be(2);
            if (count == 0) return refuse();
        }
        if (t < w || t > n || count > n - t) return refuse();
        if (length == 0) {
            memset(image + t, q[p], count);
            p += 1;
        } else {
            if (remain() < count) return refuse();
            memcpy(image + t, q + p, count);
            p += count;
        }
        if (remain() < 3) return refuse();
    }
    p += 3;
    if (p == m) return true;
    if (m - p == 3 && read_be(3) == n) return true;
    return refuse();
}
