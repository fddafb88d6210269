// Mod packages between a room's host and a guest: the guest asks the host
// through a lobby signal, and the package travels over a direct link between
// the two players that an ICE agent negotiates. This program builds no ICE
// agent: creating one always fails, so every transfer ends at its first step.
#pragma once

#include <cstddef>

// Guest: asks the host for a package. 0 asked; -1 not possible or the link
// could not open; -2 a transfer is already running.
int knet_lobby_request_mod(const char *id, const char *version);
// 1 while a transfer runs.
int knet_lobby_xfer_active();
// Percent while active; when idle -2 after a failure, else -1.
int knet_lobby_xfer_status();
// 1 with the last failure text, 0 when there is none.
int knet_lobby_xfer_error(char *out, size_t size);
// The package in transfer, else empty.
const char *knet_lobby_xfer_name();
void knet_lobby_xfer_cancel();
