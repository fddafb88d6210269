// The game file: selection and identity (CRC-32, SHA-256, SHA-1 of the
// image data against the description's expectations), whether PLAY and
// netplay may start, multi-disc sets, the game password record and the
// battery-save actions.
#pragma once

#include <cstddef>
#include <cstdint>

struct kui_model;

// Files the user picks are read only when they are regular files of at most
// this size; anything else gets no identity and a reason.
constexpr uint64_t kui_game_file_max = 256ull << 20;

// What is wrong with the game file at `path` before its bytes are judged,
// in the words the launcher shows under it (the file was not found, is a
// folder or no regular file, is empty or too large, or cannot be opened):
// true with the sentence in `why`; false and "" for a file worth reading.
bool kui_game_file_problem(const char *path, char *why, size_t size);

void kui_select_game_file(kui_model *m, const char *path);
bool kui_game_file_verified(const kui_model *m);
bool kui_can_play(const kui_model *m);
bool kui_netplay_media_ready(const kui_model *m);
const char *kui_game_path(const kui_model *m);
const char *kui_boot_path(const kui_model *m);

// Disc sets. Indexes outside the set give an empty text, 0 or false.
int kui_disc_count(const kui_model *m);
const char *kui_disc_label(kui_model *m, int i);
int kui_disc_number(const kui_model *m, int i);
const char *kui_disc_path(const kui_model *m, int i);
bool kui_disc_file_exists(const kui_model *m, int i);
const char *kui_disc_default_file_name(const kui_model *m, int i);
int kui_located_disc_count(const kui_model *m);
int kui_selected_disc_index(const kui_model *m);
void kui_select_disc(kui_model *m, int i);
void kui_set_disc_path(kui_model *m, int i, const char *path);
void kui_sync_disc_index(kui_model *m);
int kui_find_sibling_discs(kui_model *m);
void kui_identify_disc(kui_model *m);
bool kui_is_sbi_path(const char *path);
void kui_file_stem_lower(const char *path, char *out, size_t size);
int kui_sibling_disc_path(const char *source, const char *word, bool spaced, int from, int to, char *out,
                          size_t size);

// The 22-byte password record kept inside a save file.
struct kui_password_record {
    char magic[8];  // "QRVPASS" and a zero byte
    uint8_t version;  // 1
    uint8_t digits[12];  // 1..8 each
    uint8_t check;
};
static_assert(sizeof(kui_password_record) == 22);

bool kui_save_game_password(kui_model *m, const char *text);
void kui_load_game_password(kui_model *m);

bool kui_clear_battery_save(kui_model *m);
bool kui_import_battery_save(kui_model *m, const char *path);
bool kui_copy_file(const char *source, const char *destination);
