// The game file: selection, identity, PLAY and netplay readiness, disc sets,
// the game password record and the battery-save actions.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "platform/digest.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_ini.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_text.h"
#include "platform/plat.h"

namespace {

const char *const sbi_message = "Select a supported disc first, then select its matching SBI file.";

bool is_disc_console(const kui_model *m) { return m->profile && m->profile->requires_verified_media; }

bool opens_for_reading(const char *path) {
    if (!path || !path[0]) return false;
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

// The identity of the selected file: size text, CRC-32, SHA-256 and SHA-1
// of its image data against the expectations. What is wrong with a file
// that has no identity is said in the game message.
void identify(kui_model *m) {
    if (kui_game_file_problem(m->game_path, m->game_message, sizeof m->game_message)) return;
    plat_file_info info{};
    if (const int err = plat_stat(m->game_path, true, &info)) {
        kui_format_text(m->game_message, sizeof m->game_message, "The file cannot be read: %s.", plat_error_text(err));
        return;
    }
    kui_format_text(m->game_size_text, sizeof m->game_size_text, "%.2f MB (%ld Mbit)", info.size / 1048576.0,
                    static_cast<long>(info.size * 8 / 1048576));
    if (is_disc_console(m)) return;
    std::vector<uint8_t> data;
    int err = 0;
    if (plat_read_file_max(m->game_path, kui_game_file_max, data, &err) != PLAT_READ_OK) {
        kui_format_text(m->game_message, sizeof m->game_message, "The file cannot be read: %s.",
                        plat_error_text(err ? err : EIO));
        m->game_size_text[0] = 0;
        return;
    }
    size_t offset = image_data_offset(data.data(), data.size());
    const uint8_t *image = data.data() + offset;
    size_t size = data.size() - offset;
    m->crc32_match = m->desc.expected_crc32_given && crc32_buffer(image, size) == m->desc.expected_crc32;
    if (m->desc.expected_sha256_count) {
        uint8_t digest[32];
        sha256_digest(image, size, digest);
        for (uint64_t i = 0; i < m->desc.expected_sha256_count && !m->sha256_match; ++i)
            m->sha256_match = memcmp(digest, m->desc.expected_sha256 + 32 * i, 32) == 0;
    }
    if (m->desc.expected_sha1_count) {
        uint8_t digest[20];
        sha1_digest(image, size, digest);
        digest_hex(digest, 20, m->game_sha1);
        for (uint64_t i = 0; i < m->desc.expected_sha1_count && !m->sha1_match; ++i)
            m->sha1_match = m->desc.expected_sha1[i] && strcasecmp(m->desc.expected_sha1[i], m->game_sha1) == 0;
    }
}

bool game_has_size(const kui_model *m) {
    return m->game_selected && m->game_size_text[0] && strcmp(m->game_size_text, "--") != 0;
}

bool in_set(const kui_model *m, int i) { return m && i >= 0 && i < m->desc.disc_count; }

// The disc's image: the user's choice, else the row's default.
const char *disc_image(const kui_model *m, int i) {
    if (m->disc_paths[i][0]) return m->disc_paths[i];
    const char *d = m->desc.disc_set[i].default_path;
    return d ? d : "";
}

}  // namespace

bool kui_game_file_problem(const char *path, char *why, size_t size) {
    if (!why || !size) return false;
    why[0] = 0;
    plat_file_info info{};
    if (const int err = plat_stat(path ? path : "", true, &info)) {
        if (err == ENOENT || err == ENOTDIR) kui_copy_text(why, size, "The file was not found.");
        else kui_format_text(why, size, "The file cannot be read: %s.", plat_error_text(err));
    } else if (info.kind == PLAT_KIND_DIR) {
        kui_copy_text(why, size, "This is a folder, not a game file.");
    } else if (info.kind != PLAT_KIND_FILE) {
        kui_copy_text(why, size, "This is not a regular file, so it cannot be a game file.");
    } else if (info.size == 0) {
        kui_copy_text(why, size, "The file is empty.");
    } else if (info.size > kui_game_file_max) {
        kui_format_text(why, size, "The file is larger than %llu MB.",
                        static_cast<unsigned long long>(kui_game_file_max >> 20));
    } else if (const int err = plat_open_error(path, false)) {
        kui_format_text(why, size, "The file cannot be read: %s.", plat_error_text(err));
    }
    return why[0] != 0;
}

void kui_select_game_file(kui_model *m, const char *path) {
    if (!m) return;
    if (!path) path = "";
    if (kui_is_sbi_path(path)) {
        m->game_message[0] = 0;
        if (m->game_selected && m->desc.pair_sbi) {
            char result[512] = "";
            int ok =
                m->desc.pair_sbi(m->game_path, path, result, sizeof result, m->game_message, sizeof m->game_message);
            result[sizeof result - 1] = 0;
            m->game_message[sizeof m->game_message - 1] = 0;
            if (ok) kui_select_game_file(m, result);
        } else {
            kui_copy_text(m->game_message, sbi_message);
        }
        return;
    }
    m->game_message[0] = 0;
    m->game_selected = path[0] != 0;
    kui_copy_text(m->game_path, path);
    m->game_sha1[0] = m->patched_rom_path[0] = m->patched_sha1[0] = 0;
    const char *name = kui_file_name_part(m->game_path);
    // The name as shown: a newline or an escape in a file name is drawn as
    // "\n" or "\x1b", never as a second line or a terminal's command.
    kui_escape_text(m->game_name, name[0] ? name : "(none)");
    m->game_size_text[0] = 0;
    m->crc32_match = m->sha256_match = m->sha1_match = 0;
    if (m->game_selected) identify(m);
    if (!m->game_size_text[0]) kui_copy_text(m->game_size_text, "--");
    kui_sync_disc_index(m);
    kui_identify_disc(m);
    m->msu1_offer_open = m->desc.offers_msu1 && m->desc.msu1_patch_path && m->desc.msu1_patch_path[0] &&
                         m->game_selected && m->crc32_match && !m->msu1_offer_answered;
    if (m->desc.requires_bios && m->desc.bios_check_ex) kui_bios_check(m);
}

bool kui_game_file_verified(const kui_model *m) {
    if (!m || !m->game_selected) return false;
    bool any = false;
    if (m->desc.expected_crc32_given) {
        any = true;
        if (!m->crc32_match) return false;
    }
    if (m->desc.expected_sha256_count) {
        any = true;
        if (!m->sha256_match) return false;
    }
    if (m->desc.expected_sha1_count) {
        any = true;
        if (!m->sha1_match) return false;
    }
    return any;
}

bool kui_can_play(const kui_model *m) {
    if (!m || !game_has_size(m)) return false;
    if (m->desc.offers_rom_patch && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return false;
    if (is_disc_console(m)) {
        if (m->disc_identity.verdict == 0 || m->disc_identity.verdict == 3) return false;
    } else if (m->desc.expected_crc32_given || m->desc.expected_sha256_count || m->desc.expected_sha1_count) {
        if (!kui_game_file_verified(m)) return false;
    }
    if (m->desc.requires_bios && !m->bios_verified) return false;
    return !m->job_running;
}

bool kui_netplay_media_ready(const kui_model *m) {
    if (!m || !m->desc.netplay_enabled) return false;
    if (!is_disc_console(m)) return true;
    return m->game_selected && m->disc_identity.verdict == 1 && m->disc_identity.tracks_ok &&
           m->disc_identity.title[0];
}

const char *kui_game_path(const kui_model *m) { return m ? m->game_path : ""; }

const char *kui_boot_path(const kui_model *m) {
    if (!m) return "";
    return m->patched_rom_path[0] ? m->patched_rom_path : m->game_path;
}

// ---- Discs

int kui_disc_count(const kui_model *m) { return m ? m->desc.disc_count : 0; }

const char *kui_disc_label(kui_model *m, int i) {
    if (!in_set(m, i)) return "";
    const char *label = m->desc.disc_set[i].label;
    if (label && label[0])
        kui_copy_text(m->disc_labels[i], label);
    else
        kui_format_text(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", kui_disc_number(m, i));
    return m->disc_labels[i];
}

int kui_disc_number(const kui_model *m, int i) {
    if (!in_set(m, i)) return 0;
    return m->desc.disc_set[i].number > 0 ? m->desc.disc_set[i].number : i + 1;
}

const char *kui_disc_path(const kui_model *m, int i) { return in_set(m, i) ? disc_image(m, i) : ""; }

bool kui_disc_file_exists(const kui_model *m, int i) { return in_set(m, i) && opens_for_reading(disc_image(m, i)); }

const char *kui_disc_default_file_name(const kui_model *m, int i) {
    if (!in_set(m, i) || !m->desc.disc_set[i].default_path) return "";
    return kui_file_name_part(m->desc.disc_set[i].default_path);
}

int kui_located_disc_count(const kui_model *m) {
    int n = 0;
    for (int i = 0; m && i < m->desc.disc_count; ++i) n += kui_disc_file_exists(m, i);
    return n;
}

int kui_selected_disc_index(const kui_model *m) {
    if (!m || m->desc.disc_count <= 0) return -1;
    return m->disc_index < 0 ? 0 : m->disc_index >= m->desc.disc_count ? m->desc.disc_count - 1 : m->disc_index;
}

void kui_select_disc(kui_model *m, int i) {
    if (!in_set(m, i) || i == m->disc_index) return;
    m->disc_index = i;
    char path[512];
    kui_copy_text(path, disc_image(m, i));
    kui_select_game_file(m, path);
}

void kui_set_disc_path(kui_model *m, int i, const char *path) {
    if (!in_set(m, i)) return;
    char chosen[512];
    kui_copy_text(chosen, path);
    if (kui_is_sbi_path(chosen)) {
        const char *image = disc_image(m, i);
        if (!image[0] || !m->desc.pair_sbi) {
            kui_copy_text(m->game_message, sbi_message);
            return;
        }
        char result[512] = "";
        m->game_message[0] = 0;
        if (!m->desc.pair_sbi(image, chosen, result, sizeof result, m->game_message, sizeof m->game_message)) {
            m->game_message[sizeof m->game_message - 1] = 0;
            return;
        }
        result[sizeof result - 1] = 0;
        kui_copy_text(chosen, result);
    }
    kui_copy_text(m->disc_paths[i], chosen);
    if (i == m->disc_index) {
        kui_copy_text(chosen, disc_image(m, i));
        kui_select_game_file(m, chosen);
    }
}

void kui_sync_disc_index(kui_model *m) {
    if (!m) return;
    if (m->desc.disc_count <= 0) {
        m->disc_index = -1;
        m->settings.disc_number = 0;
        return;
    }
    if (m->disc_index < 0 || m->disc_index >= m->desc.disc_count) m->disc_index = 0;
    if (m->game_selected) {
        char game_stem[512], stem[512];
        kui_file_stem_lower(m->game_path, game_stem, sizeof game_stem);
        int found = -1;
        for (int i = 0; i < m->desc.disc_count && found < 0; ++i) {
            kui_file_stem_lower(disc_image(m, i), stem, sizeof stem);
            if (strcmp(disc_image(m, i), m->game_path) == 0 || (stem[0] && strcmp(stem, game_stem) == 0)) found = i;
        }
        if (found >= 0)
            m->disc_index = found;
        else
            kui_copy_text(m->disc_paths[m->disc_index], m->game_path);
    }
    m->settings.disc_number = kui_disc_number(m, m->disc_index);
}

int kui_find_sibling_discs(kui_model *m) {
    if (!m || m->desc.disc_count < 2) return kui_located_disc_count(m);
    int model = -1;
    for (int i = 0; i < m->desc.disc_count && model < 0; ++i)
        if (kui_disc_file_exists(m, i)) model = i;
    if (model < 0) return 0;
    char source[512];
    kui_copy_text(source, disc_image(m, model));
    int from = kui_disc_number(m, model);
    for (int i = 0; i < m->desc.disc_count; ++i) {
        int to = kui_disc_number(m, i);
        if (i == model || to == from || kui_disc_file_exists(m, i)) continue;
        const struct {
            const char *word;
            bool spaced;
        } tries[] = {{"disc", true}, {"disc", false}, {"cd", true}, {"cd", false}};
        for (const auto &t : tries) {
            char candidate[512];
            if (kui_sibling_disc_path(source, t.word, t.spaced, from, to, candidate, sizeof candidate) > 0 &&
                opens_for_reading(candidate)) {
                kui_set_disc_path(m, i, candidate);
                break;
            }
        }
    }
    return kui_located_disc_count(m);
}

int kui_sibling_disc_path(const char *source, const char *word, bool spaced, int from, int to, char *out,
                          size_t size) {
    if (!source || !word || !word[0] || !out || size == 0) return 0;
    char from_text[16], to_text[16];
    snprintf(from_text, sizeof from_text, "%d", from);
    snprintf(to_text, sizeof to_text, "%d", to);
    size_t word_len = strlen(word), from_len = strlen(from_text), to_len = strlen(to_text), n = 0;
    int replaced = 0;
    auto put = [&](const char *s, size_t len) {
        if (n + len >= size) return false;
        memcpy(out + n, s, len);
        n += len;
        return true;
    };
    for (const char *p = source; *p;) {
        size_t gap = spaced ? 1 : 0;
        if (strncasecmp(p, word, word_len) == 0 && (!spaced || p[word_len] == ' ') &&
            strncmp(p + word_len + gap, from_text, from_len) == 0 &&
            !isdigit(static_cast<unsigned char>(p[word_len + gap + from_len]))) {
            if (!put(p, word_len + gap) || !put(to_text, to_len)) return 0;
            p += word_len + gap + from_len;
            ++replaced;
        } else {
            if (!put(p, 1)) return 0;
            ++p;
        }
    }
    out[n] = 0;
    return replaced;
}

void kui_identify_disc(kui_model *m) {
    if (!m || !is_disc_console(m)) return;
    memset(&m->disc_identity, 0, sizeof m->disc_identity);
    kui_disc_identity &id = m->disc_identity;
    if (m->desc.identify_disc && m->game_selected) {
        kui_disc_identity got{};
        if (m->desc.identify_disc(m->game_path, &got)) {
            got.serial[sizeof got.serial - 1] = got.region[sizeof got.region - 1] = 0;
            got.title[sizeof got.title - 1] = got.message[sizeof got.message - 1] = 0;
            id = got;
            return;
        }
    }
    if (m->profile->identify_disc_fallback) {
        kui_disc_identity got{};
        if (m->profile->identify_disc_fallback(m, &got)) {
            id = got;
            return;
        }
    }
    if (!m->game_selected) return;
    kui_copy_text(id.serial, "SXXX-00000");
    kui_copy_text(id.region, m->desc.region && m->desc.region[0] ? m->desc.region : "NTSC-U");
    id.header_ok = 1;
    id.verdict = 1;
}

bool kui_is_sbi_path(const char *path) {
    size_t n = path ? strlen(path) : 0;
    return n >= 4 && strcasecmp(path + n - 4, ".sbi") == 0;
}

void kui_file_stem_lower(const char *path, char *out, size_t size) {
    if (!out || size == 0) return;
    const char *name = kui_file_name_part(path ? path : "");
    const char *dot = strrchr(name, '.');
    size_t len = dot && dot != name ? size_t(dot - name) : strlen(name);
    if (len > size - 1) len = size - 1;
    for (size_t i = 0; i < len; ++i) out[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
    out[len] = 0;
}
