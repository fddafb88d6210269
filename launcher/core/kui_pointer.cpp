// Pointer files: reading at start, publishing the selection, recording the
// game image at exit.
#include "launcher/core/kui_pointer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/kui_game.h"
#include "launcher/core/kui_ini.h"
#include "launcher/core/kui_model.h"
#include "platform/plat.h"

namespace {

// Keeps small text files that name the chosen game, its discs and the BIOS, so that a later start
// can find them again. At start kui_init_game_file looks the game up through them and selects it;
// kui_cfg_publish_selection writes the current choice to several folders and tells the host, and
// kui_cfg_publish_rom_path records the game image's absolute path. Reading and writing share the
// program folder from kui_exe_dir, so an override has to be set before either.
std::string exe_dir_override;
bool exe_dir_overridden = false;

bool readable_file(const char *path) {
    plat_file_info info{};
    return path[0] && plat_stat(path, true, &info) == 0 && info.kind == PLAT_KIND_FILE;
}

// The first line of a pointer file, when it names a readable file.
bool read_first_line(const char *path, char *out, size_t size) {
    char line[1024];
    if (!plat_read_pointer_file(path, line, sizeof line)) return false;
    kui_copy_text(out, size, line);
    return true;
}

// Tells a bare name from one that already says where it lies; only bare names are also tried in
// the program folder. A drive needs something after the colon, so "C:x" counts and "C:" does not.
bool has_folder_or_drive(const char *name) {
    return strchr(name, '/') || strchr(name, '\\') || (strlen(name) > 2 && name[1] == ':');
}

// A path with a line break would write a pointer naming some other file.
bool writable_value(const char *value) { return !strpbrk(value, "\r\n"); }

// `lines`: a disc list, whose entries were checked one by one.
void write_pointer_file(const std::string &path, const char *value, bool lines = false) {
    if (path.size() >= 1100) return;
    // An empty value removes the file, so that a cleared choice does not come back at the next
    // start.
    if (!value || !value[0]) {
        plat_remove_file(path.c_str());
        return;
    }
    // A refused value leaves the earlier file as it was. A disc list skips this test because its
    // line breaks are intended.
    if (!lines && !writable_value(value)) return;
    std::string line = std::string(value) + "\n";
    char msg[256];
    plat_write_file_atomic(path.c_str(), line.data(), line.size(), msg, sizeof msg);
}

std::string pointer_path(const char *folder, const char *name) {
    std::string path;
    if (folder && folder[0]) {
        path = folder;
        // Adds a separator only where one is missing. An empty or null folder yields the bare
        // name, which means the working folder.
        if (path.back() != '/' && path.back() != '\\') path += '/';
    }
    return path + name;
}

const char *pointer_name(const kui_host_desc *desc) {
    return desc && desc->rom_pointer_file && desc->rom_pointer_file[0] ? desc->rom_pointer_file : "rom.cfg";
}

}  // namespace

void kui_cfg_set_exe_dir(const char *dir) {
    // The flag is separate from the text because an empty override differs from none: null returns
    // to plat_user_dir, while "" makes kui_exe_dir fail, so only the working folder is searched.
    exe_dir_overridden = dir != nullptr;
    exe_dir_override = dir ? dir : "";
}

bool kui_exe_dir(char *out, size_t size) {
    if (!out || size == 0) return false;
    // The pointer files live with the user's other files: beside the program
    // unless its folder takes no new files.
    const char *dir = exe_dir_overridden ? exe_dir_override.c_str() : plat_user_dir();
    // A folder that does not fit is refused whole, since a shortened path would name a different
    // place.
    if (!dir[0] || strlen(dir) >= size) return false;
    kui_copy_text(out, size, dir);
    return true;
}

bool kui_cfg_read_pointer(const char *name, char *out, size_t size) {
    if (!out || size == 0 || !name || !name[0]) return false;
    // The name as given comes first, so for a bare name the working folder wins over the program
    // folder.
    if (read_first_line(name, out, size)) return true;
    char dir[1024];
    if (!has_folder_or_drive(name) && kui_exe_dir(dir, sizeof dir))
        return read_first_line(pointer_path(dir, name).c_str(), out, size);
    return false;
}

bool kui_cfg_find_game_path(const kui_host_desc *desc, const char *initial, char *out, size_t size) {
    const char *name = pointer_name(desc);
    // A file the player named is shown as it is, whatever is wrong with it.
    if (initial && initial[0] && (readable_file(initial) || (desc && desc->initial_game_named))) return false;
    if (kui_cfg_read_pointer(name, out, size)) return true;
    const char *base = kui_file_name_part(name);
    // The host's own name was tried above, so the two standard names follow only if they differ
    // from it: a host using "rom.cfg" falls back to "disc.cfg" alone.
    if (!kui_ascii_iequal(base, "rom.cfg") && kui_cfg_read_pointer("rom.cfg", out, size)) return true;
    if (!kui_ascii_iequal(base, "disc.cfg") && kui_cfg_read_pointer("disc.cfg", out, size)) return true;
    return false;
}

void kui_cfg_write_pointer(const char *folder, const char *name, const char *value) {
    if (!name || !name[0]) return;
    write_pointer_file(pointer_path(folder, name), value);
}

void kui_cfg_publish_selection(kui_model *m) {
    if (!m) return;
    // Without a selected game the text stays empty, which later deletes the pointer files instead
    // of writing them. The BIOS path is likewise empty when the host needs none.
    std::string game = m->game_selected && m->game_path[0] ? m->game_path : "";
    std::string bios = m->desc.requires_bios && m->settings.bios_path[0] ? m->settings.bios_path : "";
    std::string discs = game;
    bool list = false;
    if (m->desc.disc_count >= 2 && kui_located_disc_count(m) > 0) {
        std::string joined;
        bool usable = true;
        for (int i = 0; i < m->desc.disc_count && usable; ++i) {
            const char *entry = kui_disc_path(m, i);
            // The length is checked before an entry is added. One entry that is too long or holds
            // a line break drops the whole list, and disc.cfg then gets the single game path.
            usable = joined.size() + strlen(entry) < 4158 && writable_value(entry);
            if (i) joined += '\n';
            joined += entry;
        }
        if (usable) {
            discs = joined;
            list = true;
        }
    }
    if (!m->desc.no_pointer_files) {
        // The empty entry is the working folder; the program folder and the build output's folder
        // join it when they are known.
        std::vector<std::string> folders = {""};
        char dir[1024];
        if (kui_exe_dir(dir, sizeof dir)) folders.push_back(dir);
        const char *out = m->build_output_path;
        const char *slash = nullptr;
        for (const char *p = out; *p; ++p)
            if (*p == '/' || *p == '\\') slash = p;
        // Requires text before the last separator, so an output directly under "/" or without any
        // folder adds nothing.
        if (slash && slash > out && slash - out < 1024) folders.emplace_back(out, slash);
        for (const std::string &folder : folders) {
            kui_cfg_write_pointer(folder.c_str(), "rom.cfg", game.c_str());
            // Calls the writer directly because kui_cfg_write_pointer cannot pass the list flag,
            // and a joined list would be refused for its line breaks.
            write_pointer_file(pointer_path(folder.c_str(), "disc.cfg"), discs.c_str(), list);
            kui_cfg_write_pointer(folder.c_str(), "bios.cfg", bios.c_str());
        }
    }
    // The host is told even when pointer files are switched off. The disc callback takes
    // precedence over the plain one, gets at most 8 paths, and receives a BIOS pointer that is
    // valid only during the call.
    if (m->desc.disc_count > 1 && m->desc.on_disc_selection) {
        const char *paths[8];
        int n = m->desc.disc_count < 8 ? m->desc.disc_count : 8;
        for (int i = 0; i < n; ++i) paths[i] = kui_disc_path(m, i);
        m->desc.on_disc_selection(m->desc.selection_user, paths, n, bios.c_str());
    } else if (m->desc.on_selection) {
        m->desc.on_selection(m->desc.selection_user, game.c_str(), bios.c_str());
    }
}

void kui_cfg_publish_rom_path(kui_model *m) {
    if (!m || m->desc.generate_mode || m->desc.disc_count > 1 || m->profile->requires_verified_media) return;
    if (!m->game_path[0] || !readable_file(m->game_path)) return;
    // When the host lists checksums, an image that has not been verified against them is not
    // recorded.
    if ((m->desc.expected_crc32_given || m->desc.expected_sha256_count || m->desc.expected_sha1_count) &&
        !kui_game_file_verified(m))
        return;
    char full[1024];
    // The path is made absolute so that the pointer still leads to the image when the next start
    // has another working folder.
    if (!plat_absolute_path(m->game_path, full, sizeof full) || !full[0]) return;
    const char *name = m->desc.rom_pointer_file && m->desc.rom_pointer_file[0] ? m->desc.rom_pointer_file : "rom.cfg";
    kui_cfg_write_pointer(nullptr, name, full);
    char dir[1024];
    // A name with its own folder has one fixed place and is written once; a bare name goes to the
    // program folder as well.
    if (!has_folder_or_drive(name) && kui_exe_dir(dir, sizeof dir)) kui_cfg_write_pointer(dir, name, full);
}

bool kui_read_file(const char *path, unsigned char **data, size_t *size, size_t max_size) {
    if (!path || !data || !size) return false;
    std::vector<uint8_t> bytes;
    if (!readable_file(path) || plat_read_file_max(path, max_size, bytes) != PLAT_READ_OK) return false;
    // malloc(0) may return null, which would look like a failure, so an empty file gets one byte
    // and succeeds with size 0. The caller owns the buffer and releases it with free.
    auto *buf = static_cast<unsigned char *>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (!buf) return false;
    if (!bytes.empty()) memcpy(buf, bytes.data(), bytes.size());
    *data = buf;
    *size = bytes.size();
    return true;
}

void kui_init_game_file(kui_model *m, const char *initial_game_path) {
    if (!m) return;
    char found[1024];
    const char *start = initial_game_path ? initial_game_path : "";
    // start may point into found, so that buffer has to live until the selection is made. With no
    // path from either source, the selection still runs with an empty one.
    if (kui_cfg_find_game_path(&m->desc, initial_game_path, found, sizeof found)) start = found;
    kui_select_game_file(m, start);
    kui_load_game_password(m);
}
