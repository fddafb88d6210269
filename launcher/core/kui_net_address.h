// Host:port texts and free local UDP ports for hosting and joining online
// matches.
#pragma once

#include <cstddef>

constexpr int KUI_NET_DEFAULT_PORT = 7777;
constexpr int KUI_NET_GUEST_FIRST_PORT = 7778;
constexpr int KUI_NET_GUEST_PORTS = 32;

// The port after the last ":" when it is all digits and in 1..65535, else 7777.
int kui_net_port_of(const char *text);
// Rewrite a host:port text in place with `port`: the host is the text before
// the last ":" (all of it without one), "0.0.0.0" when empty. -1 (buffer
// untouched) for a null buffer, a size below 4, a port outside 1..65535, a host
// over 63 characters, or a result that does not fit.
int kui_net_with_port(char *buffer, size_t size, int port);
// A UDP socket can be bound to 0.0.0.0 at `port` (and is closed at once). No
// address-reuse option is set: a port a running match holds with one counts
// as taken. The port this program holds for its guest counts as taken.
bool kui_net_udp_port_is_free(int port);
// The first bindable port of start .. start + tries - 1 (never past 65535);
// start outside 1..65535 means 7777, tries of 0 or less 32. -1 when none.
int kui_net_find_free_udp_port(int start, int tries);
// "0.0.0.0:<port>" with the first bindable port of 7778..7809, held for the
// program until one of its sockets binds it (knet_sock_hold_udp_port); the
// port it already holds for its guest when it has one. -1 when none is free,
// the buffer is null or 15 bytes or less, or the text does not fit.
int kui_net_guest_bind_address(char *buffer, size_t size);
