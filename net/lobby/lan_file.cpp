// The same-machine LAN lobby file.
#include "net/lobby/lan_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/lobby/netif.h"
#include "platform/plat.h"

namespace {

// Keeps a LAN room as a text file with one value per line, where position alone tells the fields
// apart, so the reader and the writer must keep the same order. The first line must be one of
// these tags; its index plus one is the format number, and later formats only append lines.
// Claiming a seat, clearing it and marking a start each read the whole room, change a field or
// two, and write everything back in the newest format.
const char *const versions[] = {"KNET_LAN_LOBBY_1", "KNET_LAN_LOBBY_2", "KNET_LAN_LOBBY_3"};

// The file's lines in order, each cut to its read buffer (size - 1 bytes; the
// rest of an overlong line is skipped), trailing CR and LF removed.
struct line_reader {
    // Both point into the caller's buffer, which must outlive the reader.
    const char *p, *end;
    bool next_field(char *out, size_t size) {
        // An empty line still succeeds with an empty string; false means the data is used up, so a
        // final LF adds no extra field.
        if (p >= end) return false;
        const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p));
        const char *line_end = lf ? lf : end;
        size_t n = (size_t)(line_end - p);
        while (n && (p[n - 1] == '\r' || p[n - 1] == '\n')) n--;
        knet_copy_bounded(out, size, p, n);
        // Moves on from the LF, not from the bytes copied, so an overlong value cannot shift the
        // fields after it.
        p = lf ? lf + 1 : end;
        return true;
    }
};

// Stops at the first non-digit, so "12x" gives 12 and text without a number gives 0, which callers
// then bring into range.
int leading_int(const char *text) { return (int)strtol(text, nullptr, 10); }

// A line break inside a value would push every later field down one line, so CR and LF each become
// a space.
void put_line(std::string &out, const char *text) {
    for (const char *c = text; *c; c++) out += (*c == '\r' || *c == '\n') ? ' ' : *c;
    out += '\n';
}

knet_lan_room normalised(const knet_lan_room &r) {
    knet_lan_room n = r;
    n.started = r.started ? 1 : 0;
    n.option_flag = r.option_flag ? 1 : 0;
    n.host_seat = r.host_seat == 1 ? 1 : 0;
    n.input_delay = r.input_delay < 2 ? 2 : r.input_delay > 20 ? 20 : r.input_delay;
    // Anything below 2, an unset 0 included, becomes the default 4 here, while the reader turns it
    // into 2.
    n.prediction = r.prediction < 2 ? 4 : r.prediction > 16 ? 16 : r.prediction;
    return n;
}

}  // namespace

int knet_lan_lobby_read(const char *path, const char *game, const char *version, knet_lan_room *out) {
    if (!path || !*path || !out) return -1;
    std::vector<uint8_t> data;
    if (plat_read_file_max(path, 1 << 20, data) != PLAT_READ_OK) return -1;
    line_reader in{(const char *)data.data(), (const char *)data.data() + data.size()};
    knet_lan_room r{};
    // These stand for a format 1 file, which has neither line; format 2 replaces only the delay.
    r.input_delay = 2;
    r.prediction = 4;
    char head[32], started[16], seat[16], number[16];
    // These ten lines are required in every format, and || reads them left to right in file order.
    if (!in.next_field(head, sizeof head) || !in.next_field(r.name, sizeof r.name) || !in.next_field(r.game, sizeof r.game) ||
        !in.next_field(r.version, sizeof r.version) || !in.next_field(r.endpoint, sizeof r.endpoint) ||
        !in.next_field(r.host_name, sizeof r.host_name) || !in.next_field(r.guest_name, sizeof r.guest_name) ||
        !in.next_field(r.password, sizeof r.password) || !in.next_field(started, sizeof started) || !in.next_field(seat, sizeof seat))
        return -1;
    int format = 0;
    for (int i = 0; i < 3; i++)
        if (!strcmp(head, versions[i])) format = i + 1;
    // An unknown tag leaves format at 0 and is refused further down, after the required lines, so
    // a file that is also too short gives -1 rather than -4.
    if (format >= 2) {
        if (!in.next_field(number, sizeof number)) return -1;
        int d = leading_int(number);
        r.input_delay = d <= 1 ? 2 : d > 20 ? 20 : d;
    }
    if (format == 3) {
        char flag[16];
        if (!in.next_field(flag, sizeof flag) || !in.next_field(number, sizeof number)) return -1;
        r.option_flag = leading_int(flag) != 0;
        int p = leading_int(number);
        r.prediction = p < 2 ? 2 : p > 16 ? 16 : p;
        // The last three lines may be absent: the session id and variant then stay 0 and the extra
        // text empty.
        if (in.next_field(number, sizeof number)) r.session_id = (uint32_t)strtoul(number, nullptr, 10);
        if (in.next_field(number, sizeof number)) r.variant = leading_int(number);
        in.next_field(r.extra, sizeof r.extra);
    }
    if (!format || !r.endpoint[0]) return -4;
    if (game && *game && strcmp(game, r.game) != 0) return -4;
    if (version && *version && strcmp(version, r.version) != 0) return -4;
    // Only the exact text "1" counts as set; "01" reads as 0.
    r.started = !strcmp(started, "1");
    r.host_seat = !strcmp(seat, "1");
    *out = r;
    return 0;
}

int knet_lan_lobby_write(const char *path, const knet_lan_room *room) {
    if (!path || !*path || !room) return -1;
    std::string out = std::string(versions[2]) + "\n";
    for (const char *text : {room->name, room->game, room->version, room->endpoint, room->host_name, room->guest_name,
                             room->password})
        put_line(out, text);
    char numbers[160];
    // Ranges are applied here too, because claiming and clearing write without the normalised
    // copy. The longest output is 35 characters, well inside the buffer.
    snprintf(numbers, sizeof numbers, "%d\n%d\n%d\n%d\n%d\n%u\n%d\n", room->started ? 1 : 0, room->host_seat == 1 ? 1 : 0,
             room->input_delay < 2 ? 2 : room->input_delay > 20 ? 20 : room->input_delay, room->option_flag ? 1 : 0,
             room->prediction < 2 ? 4 : room->prediction > 16 ? 16 : room->prediction, room->session_id, room->variant);
    out += numbers;
    put_line(out, room->extra);
    // Replaced whole, readable by the owner only: the file holds the room
    // password. Not flushed to the disk: it only tells the programs running
    // on this machine about a room, and the host writes it from its frame
    // loop, where a flush could hold the room's messages for a third of a
    // second on a busy disk.
    char msg[256];
    return plat_write_file_atomic_unsynced(path, out.data(), out.size(), msg, sizeof msg) ? 0 : -1;
}

int knet_lan_lobby_store(const char *path, const knet_lan_room *room) {
    // The reader refuses an empty endpoint, so such a room is not written at all.
    if (!room || !room->game[0] || !room->version[0] || !room->endpoint[0]) return -4;
    knet_lan_room n = normalised(*room);
    return knet_lan_lobby_write(path, &n);
}

int knet_lan_lobby_claim_guest(const char *path, const char *game, const char *version, const char *password,
                               const char *player, knet_lan_room *out) {
    knet_lan_room r;
    int e = knet_lan_lobby_read(path, game, version, &r);
    if (e != 0) return e;
    // A null password equals an empty one. This comes before the seat check, so a wrong password
    // on a full room gives -3.
    if (strcmp(password ? password : "", r.password) != 0) return -3;
    if (r.guest_name[0]) return -2;
    const char *name = player && *player ? player : "Player";
    knet_copy_bounded(r.guest_name, sizeof r.guest_name, name, strlen(name));
    r.started = 0;
    int w = knet_lan_lobby_write(path, &r);
    // The caller's room is filled only once the claim is in the file.
    if (w == 0 && out) *out = r;
    return w;
}

int knet_lan_lobby_clear(const char *path, bool remove_file) {
    if (!path || !*path) return -1;
    if (remove_file) return plat_remove_file(path) ? 0 : -1;
    knet_lan_room r;
    if (knet_lan_lobby_read(path, nullptr, nullptr, &r) != 0) return -1;
    // Without removal the room stays listed, with its guest seat free and its start mark taken
    // back.
    r.guest_name[0] = 0;
    r.started = 0;
    return knet_lan_lobby_write(path, &r);
}

void knet_lan_lobby_set_started(const char *path, int started) {
    knet_lan_room r;
    if (knet_lan_lobby_read(path, nullptr, nullptr, &r) != 0) return;
    r.started = started ? 1 : 0;
    knet_lan_lobby_write(path, &r);
}
