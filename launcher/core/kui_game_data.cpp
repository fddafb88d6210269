// The game password record and the battery-save actions.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "platform/plat.h"

namespace {

uint8_t password_check(const uint8_t digits[12]) {
    uint8_t h = digits[0] ^ 0x9A;
    for (int i = 1; i < 12; ++i) h = static_cast<uint8_t>(h * 33) ^ digits[i];
    return h;
}

int32_t record_offset(const kui_model *m) { return m->desc.password_offset > 0 ? m->desc.password_offset : 0; }

// A save file's bytes; false when it is not a regular file within the cap.
bool read_regular(const char *path, std::vector<uint8_t> &out) {
    plat_file_info info{};
    if (plat_stat(path, true, &info) != 0 || info.kind != PLAT_KIND_FILE) return false;
    return plat_read_file_max(path, kui_game_file_max, out) == PLAT_READ_OK;
}

// Writes `data` as `path` through a temporary, then reads it back.
bool write_checked(const std::string &path, const std::vector<uint8_t> &data) {
    char msg[256];
    if (!plat_write_file_atomic(path.c_str(), data.data(), data.size(), msg, sizeof msg)) return false;
    std::vector<uint8_t> back;
    return read_regular(path.c_str(), back) && back == data;
}

// The current save copied to "<save>.bak" and checked; true when there is
// no save to keep.
bool back_up_save(const char *save) {
    if (!plat_file_exists(save)) return true;
    std::vector<uint8_t> current;
    if (!read_regular(save, current)) return false;
    std::string backup = std::string(save) + ".bak";
    return backup.size() < 600 && write_checked(backup, current);
}

}  // namespace

bool kui_save_game_password(kui_model *m, const char *text) {
    if (!m || !text) return false;
    if (m->desc.password_save_path && m->desc.password_save_path[0]) {
        kui_password_record rec{};
        memcpy(rec.magic, "QRVPASS", 8);
        rec.version = 1;
        int n = 0;
        for (const char *p = text; *p; ++p) {
            if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
            if (*p < '1' || *p > '8' || n == 12) return false;
            rec.digits[n++] = static_cast<uint8_t>(*p - '0');
        }
        if (n != 12) return false;
        rec.check = password_check(rec.digits);
        // The record goes into a copy of the file, grown with zeros to its
        // size, which then replaces the file whole.
        std::vector<uint8_t> bytes;
        if (plat_file_exists(m->desc.password_save_path) && !read_regular(m->desc.password_save_path, bytes))
            return false;
        size_t want = m->desc.password_file_size > 0 ? size_t(m->desc.password_file_size) : 2048;
        size_t end = size_t(record_offset(m)) + sizeof rec;
        if (end > want) want = end;
        if (bytes.size() < want) bytes.resize(want, 0);
        memcpy(bytes.data() + record_offset(m), &rec, sizeof rec);
        char msg[256];
        if (!plat_write_file_atomic(m->desc.password_save_path, bytes.data(), bytes.size(), msg, sizeof msg))
            return false;
    } else if (m->desc.password_text_path && m->desc.password_text_path[0]) {
        std::string line = std::string(text) + "\n";
        char msg[256];
        if (!plat_write_file_atomic(m->desc.password_text_path, line.data(), line.size(), msg, sizeof msg))
            return false;
    } else {
        return false;
    }
    kui_load_game_password(m);
    return true;
}

void kui_load_game_password(kui_model *m) {
    if (!m) return;
    m->game_password[0] = 0;
    if (m->desc.password_save_path && m->desc.password_save_path[0]) {
        FILE *f = fopen(m->desc.password_save_path, "rb");
        if (!f) return;
        kui_password_record rec{};
        bool got = fseek(f, record_offset(m), SEEK_SET) == 0 && fread(&rec, sizeof rec, 1, f) == 1;
        fclose(f);
        if (!got || memcmp(rec.magic, "QRVPASS", 8) != 0 || rec.version != 1) return;
        for (uint8_t d : rec.digits)
            if (d < 1 || d > 8) return;
        if (rec.check != password_check(rec.digits)) return;
        const uint8_t *d = rec.digits;
        kui_format_text(m->game_password, sizeof m->game_password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2],
                        d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (m->desc.password_text_path && m->desc.password_text_path[0]) {
        FILE *f = fopen(m->desc.password_text_path, "r");
        if (!f) return;
        char line[128] = "";
        if (fgets(line, sizeof line, f)) {
            size_t n = strlen(line);
            while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
            kui_copy_text(m->game_password, line);
        }
        fclose(f);
    }
}

// Deletes the save only once a checked copy of it is in "<save>.bak".
bool kui_clear_battery_save(kui_model *m) {
    if (!m || !m->has_battery_save) return false;
    const char *save = m->desc.battery_save_path;
    if (!plat_file_exists(save)) return true;
    return back_up_save(save) && plat_remove_file(save);
}

// The chosen file is read before anything is written, so importing the save
// itself or its backup loses nothing; the save is replaced in one step.
bool kui_import_battery_save(kui_model *m, const char *path) {
    if (!m || !m->has_battery_save || !path || !path[0]) return false;
    std::vector<uint8_t> chosen;
    if (!read_regular(path, chosen)) return false;
    const char *save = m->desc.battery_save_path;
    if (!back_up_save(save)) return false;
    char msg[256];
    return plat_write_file_atomic(save, chosen.data(), chosen.size(), msg, sizeof msg);
}

bool kui_copy_file(const char *source, const char *destination) {
    if (!source || !destination) return false;
    std::vector<uint8_t> bytes;
    if (!read_regular(source, bytes)) return false;
    char msg[256];
    return plat_write_file_atomic(destination, bytes.data(), bytes.size(), msg, sizeof msg);
}
