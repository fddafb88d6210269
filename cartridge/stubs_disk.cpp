// The disk system's load options and side names, and stand-ins for the
// scheduled disk events and disk saves, which come later: the command line
// checks its disk options through these, nothing is scheduled yet and
// nothing is saved.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "cartridge/fds.h"

void cyc_fds_load_options_init(cyc_fds_load_options *options) { memset(options, 0, sizeof *options); }

int cyc_disk_parse_side_name(const char *text) {
    if (!text || !text[0]) return -1;
    if (text[1] == 0) {
        if (text[0] == 'A' || text[0] == 'a') return 0;
        if (text[0] == 'B' || text[0] == 'b') return 1;
    }
    if (text[2] == 0 && text[1] && text[0] >= '1' && text[0] <= '9') {
        char side = (char)toupper((unsigned char)text[1]);
        if (side == 'A' || side == 'B') return (text[0] - '1') * 2 + (side == 'B');
    }
    for (const char *p = text; *p; p++)
        if (*p < '0' || *p > '9') return -1;
    long n = strtol(text, nullptr, 10);
    return n < 256 ? (int)n : -1;
}

static uint32_t disk_events;

static bool disk_event_valid(int32_t frame, const char *action, const char *argument) {
    if (frame < 0 || !action) return false;
    bool has_arg = argument && argument[0];
    if (has_arg && cyc_disk_parse_side_name(argument) < 0) return false;
    if (!strcmp(action, "eject") || !strcmp(action, "DISK_EJECT")) return true;
    if (!strcmp(action, "insert") || !strcmp(action, "DISK_INSERT")) return true;
    if (!strcmp(action, "select") || !strcmp(action, "DISK_SELECT")) return has_arg;
    if (!strcmp(action, "action") || !strcmp(action, "DISK_ACTION")) return !has_arg;
    return false;
}

// Only counted: nothing applies them yet.
bool cyc_disk_schedule(int32_t frame, const char *action, const char *argument) {
    if (!disk_event_valid(frame, action, argument)) return false;
    disk_events++;
    return true;
}

uint32_t cyc_disk_event_count() { return disk_events; }

void cyc_disk_events_apply(int32_t) {}
void cyc_disk_save_tick(int32_t) {}
bool cyc_disk_save_write(int) { return true; }

uint32_t cyc_disk_saves_written() { return 0; }
