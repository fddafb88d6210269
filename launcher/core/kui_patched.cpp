// The patched-ROM cache and the MSU-1 patch offer.
#include "launcher/core/kui_patched.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/digest.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_ini.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_patch.h"
#include "launcher/core/kui_pointer.h"
#include "platform/plat.h"

namespace {

// Builds patched copies of the user's ROM on disk, in two flows that share the file reading and
// the patchers. The setter, toggle and clear functions change the patch choice in the settings and
// drop results made from an earlier choice; kui_prepare_patched_rom later acts on it and writes a
// cache file named after both inputs. The MSU-1 flow writes its result beside the ROM and selects
// that file as the game. The `owned` buffers free themselves on each return path, so they must not
// be copied, and an early free has to null the pointer.
struct owned {
    unsigned char *data = nullptr;
    size_t size = 0;
    ~owned() { free(data); }
};

std::string sha1_hex(const unsigned char *data, size_t size) {
    uint8_t digest[20];
    sha1_digest(data, size, digest);
    // Twenty bytes make 40 hex digits, plus one place for the terminator that the conversion to
    // std::string relies on.
    char hex[41];
    digest_hex(digest, 20, hex);
    return hex;
}

// Returns false so that a caller can record the reason and stop in one statement.
bool fail_patch(kui_model *m, const char *why) {
    kui_copy_text(m->patch_status, why);
    return false;
}

// The earlier file stays until the new one is complete (1: it could not be
// written, 2: not published).
int publish_patched(const std::string &name, const unsigned char *data, size_t size) {
    char msg[256];
    int r = plat_write_file_replacing(name.c_str(), data, size, nullptr, msg, sizeof msg);
    return r == PLAT_REPLACE_OK ? 0 : r == PLAT_REPLACE_RENAME_FAILED ? 2 : 1;
}

}  // namespace

bool kui_prepare_patched_rom(kui_model *m) {
    if (!m) return false;
    kui_settings &s = m->settings;
    // Having no patch to apply counts as success: results of an earlier patch are cleared and the
    // game's own file is the one to launch.
    if (!m->desc.offers_rom_patch || !s.rom_patch_enabled) {
        m->patched_rom_path[0] = m->patched_sha1[0] = 0;
        kui_copy_text(s.launch_path, m->game_path);
        s.patched_sha1[0] = s.patched_crc32[0] = 0;
        return true;
    }
    // The 40 digits also become part of the cache file name below, so a missing or cut hash must
    // not get past here.
    if (!kui_game_file_verified(m) || strlen(m->game_sha1) != 40)
        return fail_patch(m, "The source ROM must verify before applying a patch.");
    if (!s.rom_patch_path[0] || !m->desc.patch_cache_dir || !m->desc.patch_cache_dir[0])
        return fail_patch(m, "Patch file or cache directory is unavailable.");
    owned source, patch, target;
    if (!kui_read_file(m->game_path, &source.data, &source.size, kui_game_file_max) ||
        !kui_read_file(s.rom_patch_path, &patch.data, &patch.size, kui_game_file_max))
        return fail_patch(m, "Could not read the source ROM or patch file.");
    bool applied = kui_apply_rom_patch(source.data, source.size, patch.data, patch.size, &target.data, &target.size);
    // Both inputs can be large, so each is released as soon as it is no longer needed. Nulling the
    // pointer keeps the destructor from freeing it again.
    free(source.data);
    source.data = nullptr;
    if (!applied) return fail_patch(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    std::string patch_sha1 = sha1_hex(patch.data, patch.size);
    std::string patched_sha1 = sha1_hex(target.data, target.size);
    free(patch.data);
    patch.data = nullptr;
    // The expected hash is optional. When one is set, a patch that applied without error is still
    // refused if it yields another ROM, and nothing has been written to the cache yet.
    if (m->desc.expected_patched_sha1 && m->desc.expected_patched_sha1[0] &&
        patched_sha1 != m->desc.expected_patched_sha1)
        return fail_patch(m, "This executable was built for a different patch release.");
    kui_format_text(s.patched_crc32, sizeof s.patched_crc32, "%08x", crc32_buffer(target.data, target.size));

    std::string name = m->desc.patch_cache_dir;
    // The directory was checked to be non-empty above, which back() requires.
    if (name.back() != '/' && name.back() != '\\') name += '/';
    const char *file = kui_file_name_part(m->game_path);
    const char *dot = strrchr(file, '.');
    // The extension is kept when it has at most 12 characters, dot included, so "game.sfc" gives
    // ".sfc". A longer or missing one becomes ".rom".
    std::string ext = dot && strlen(dot) <= 12 ? dot : ".rom";
    // The name is <source SHA-1>-<patch SHA-1><extension>, so another ROM or another patch gets
    // its own file, while repeating the same pair replaces the earlier one.
    name += std::string(m->game_sha1) + "-" + patch_sha1 + ext;
    if (name.size() > 511 || name.size() + 4 > 519) return fail_patch(m, "The patched-ROM cache path is too long.");
    switch (publish_patched(name, target.data, target.size)) {
    case 1: return fail_patch(m, "Could not write the patched-ROM cache.");
    case 2: return fail_patch(m, "Could not publish the patched-ROM cache.");
    default: break;
    }
    // The path and hash are recorded only once the file is in place. launch_path keeps the
    // unpatched ROM; the patched one is found through patched_rom_path.
    kui_copy_text(m->patched_rom_path, name.c_str());
    kui_copy_text(m->patched_sha1, patched_sha1.c_str());
    kui_copy_text(s.patched_sha1, patched_sha1.c_str());
    kui_copy_text(s.launch_path, m->game_path);
    kui_copy_text(m->patch_status, "Patch prepared and checksum-verified.");
    return true;
}

void kui_set_rom_patch_path(kui_model *m, const char *path) {
    if (!m || !m->desc.offers_rom_patch) return;
    kui_copy_text(m->settings.rom_patch_path, path);
    // An empty path turns patching off, so choosing a file and enabling it are one step.
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
    m->patched_rom_path[0] = m->patched_sha1[0] = m->patch_status[0] = 0;
}

void kui_toggle_rom_patch(kui_model *m) {
    if (!m || !m->desc.offers_rom_patch) return;
    // Enabling needs a chosen file. Without one the switch is forced off and the status line tells
    // the user what to do.
    if (m->settings.rom_patch_path[0]) {
        m->patched_rom_path[0] = m->patched_sha1[0] = 0;
        m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
    } else {
        m->settings.rom_patch_enabled = 0;
        kui_copy_text(m->patch_status, "Select a patch file first.");
    }
}

// Works even when the game offers no patch, unlike the setter and the toggle. It empties
// launch_path too, which kui_prepare_patched_rom fills again.
void kui_clear_rom_patch(kui_model *m) {
    if (!m) return;
    kui_settings &s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.launch_path[0] = s.patched_sha1[0] = s.patched_crc32[0] = 0;
    m->patched_rom_path[0] = m->patched_sha1[0] = m->patch_status[0] = 0;
}

void kui_write_msu1_patched_rom(kui_model *m) {
    if (!m || !m->msu1_offer_open || !m->game_selected || !m->desc.msu1_patch_path || !m->desc.msu1_patch_path[0])
        return;
    owned rom, patch, target;
    if (!kui_read_file(m->game_path, &rom.data, &rom.size, kui_game_file_max) ||
        !kui_read_file(m->desc.msu1_patch_path, &patch.data, &patch.size, kui_game_file_max))
        return;
    // Calls the IPS patcher directly, so a BPS file is refused here. Each failure in this function
    // returns with the offer still open and unanswered.
    if (!kui_apply_ips_patch(rom.data, rom.size, patch.data, patch.size, &target.data, &target.size)) {
        fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->desc.msu1_patch_path);
        return;
    }
    // <folder><stem>.msu1<extension>, beside the user's ROM.
    const char *file = kui_file_name_part(m->game_path);
    const char *dot = strrchr(file, '.');
    // The dot is searched only in the file name, so one in a folder name is not mistaken for an
    // extension. "/roms/game.sfc" gives "/roms/game.msu1.sfc", and "/roms/game" gives
    // "/roms/game.msu1".
    std::string out(m->game_path, dot ? size_t(dot - m->game_path) : strlen(m->game_path));
    out += ".msu1";
    if (dot) out += dot;
    if (out.size() >= 600) return;
    char msg[256];
    if (!plat_write_file_atomic(out.c_str(), target.data, target.size, msg, sizeof msg)) {
        fprintf(stderr, "launcher: cannot write %s\n", out.c_str());
        return;
    }
    fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out.c_str());
    // Set before the new file is selected, so the selection already sees the offer as answered.
    m->msu1_offer_answered = 1;
    kui_select_game_file(m, out.c_str());
}

// Does nothing unless the offer is open, so a stray call cannot mark it as answered.
void kui_skip_msu1_patch(kui_model *m) {
    if (!m || !m->msu1_offer_open) return;
    m->msu1_offer_open = 0;
    m->msu1_offer_answered = 1;
}
