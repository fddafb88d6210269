// The players the user has ignored (chat hidden) or blocked (hidden
// everywhere, and the matchmaker asked not to pair them), by the lobby
// server's account id, kept in "moderation.ini" beside the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int KUI_MODERATION_MAX = 512;

struct kui_moderation_entry {
    char id[40];      // the account id, at most 39 characters
    char label[64];   // the name the player had: shown, never matched
    int32_t state;    // 0 none, 1 ignored, 2 blocked
};

// Empty the list, mark it loaded and read moderation.ini of `folder` ("."
// for null or empty). A missing file leaves the list empty. -1 (and the list
// not loaded) for a path over 1023 characters; a file that exists but cannot
// be read leaves the list empty (a line on stderr) and is never written over.
int kui_moderation_load(const char *folder);
// Read the lines of a moderation file into the list (what the load does after
// emptying it).
void kui_moderation_parse(const std::string &text);
// Write the whole list; -1 before a load or when the file cannot be replaced
// (the old file is then left as it was).
int kui_moderation_save();
// The file as the save writes it, and the comments it starts with.
std::string kui_moderation_format();
extern const char kui_moderation_file_header[];

// State 1 or 2 lists the id (a non-empty label replaces the shown name), 0
// removes it; other entries with the same id go. The list is then saved.
// Returns 1 when changed and saved, 0 when nothing changed, -1 when refused
// (an id that would not read back as written: control characters, "=", blanks
// at either end, a first "[", "#" or ";", over 39 characters; a full list) or
// when the save failed, which leaves the list as it was.
int kui_moderation_set(const char *id, const char *label, int state);
int kui_moderation_state(const char *id);
bool kui_moderation_is_listed(const char *id);
bool kui_moderation_is_blocked(const char *id);
const kui_moderation_entry *kui_moderation_find(const char *id);
int kui_moderation_count();
int kui_moderation_row(int index, char *id, size_t id_size, char *label, size_t label_size,
                       int *state);
// The blocked ids joined by ";", appended while they fit with the terminator;
// returns the length the whole text needs.
size_t kui_moderation_blocked_list(char *buffer, size_t size);
