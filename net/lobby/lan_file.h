// The same-machine LAN lobby file: a host writes its LAN room to a small text
// file, and another instance on the same machine lists it, claims its guest
// seat and watches it for the start. Rewritten in place; versions 1 to 3 are
// read, 3 is written. It holds the room password in clear, as its format
// does, so it is readable by its owner only.
#pragma once

#include "net/lobby/lan_direct.h"

// 0; -1 missing path or output, unreadable file or a required line missing;
// -4 an unknown first line, an empty endpoint, or another game or version than
// the (non-empty) ones given.
int knet_lan_lobby_read(const char *path, const char *game, const char *version, knet_lan_room *out);
// 0, or -1 when the path is missing or the file cannot be written.
int knet_lan_lobby_write(const char *path, const knet_lan_room *room);
// -4 without game, version or endpoint; else writes a normalised copy.
int knet_lan_lobby_store(const char *path, const knet_lan_room *room);
// 0; the read's error; -3 another password; -2 the seat is taken.
int knet_lan_lobby_claim_guest(const char *path, const char *game, const char *version, const char *password,
                               const char *player, knet_lan_room *out);
int knet_lan_lobby_clear(const char *path, bool remove_file);
void knet_lan_lobby_set_started(const char *path, int started);
