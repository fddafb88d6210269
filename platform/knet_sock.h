// Sockets, the millisecond clock, short sleeps and random bytes for the
// network code. Every socket call of the peer link, the LAN rooms and the lobby
// goes through these free functions, so that the operating system is reached in
// one place. IPv4 only. Callers run on the main thread, except the account's
// worker, which keeps to sockets of its own.
//
// Results follow the network code's convention: 0 (or a byte count) on
// success, -1 on failure; nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Addresses ---------------------------------------------------------
// The system's IPv4 socket address record, byte for byte: family (AF_INET, 2),
// port and address in network byte order, 8 zero bytes. Two addresses are the
// same when family, port and address are.
struct knet_sock_addr {
    uint16_t family;
    uint16_t port_be;
    uint32_t addr_be;
    uint8_t zero[8];
};
static_assert(sizeof(knet_sock_addr) == 16);

bool knet_sock_addr_equal(const knet_sock_addr *a, const knet_sock_addr *b);
// An AF_INET address from a host-order address (0x7F000001 is 127.0.0.1) and port.
knet_sock_addr knet_sock_addr_ipv4(uint32_t addr, uint16_t port);
// The port in host order.
uint16_t knet_sock_addr_port(const knet_sock_addr *a);
// The address in host order (127.0.0.1 is 0x7F000001).
uint32_t knet_sock_addr_host(const knet_sock_addr *a);
// "a.b.c.d:port", cut to the buffer (22 bytes always suffice).
void knet_sock_addr_format(const knet_sock_addr *a, char *out, size_t size);

// Splits "host:port" at the last ':' (so "::1:80" is host "::1", port 80).
// With a host buffer of non-zero size the host is copied there, terminated
// ("0.0.0.0" for an empty host); a host that does not fit fails. The port is
// the whole decimal rest, 0..65535. 0 or -1.
int knet_sock_split_host_port(const char *text, char *host, size_t host_size, uint16_t *port);
// An address for a host and a port: a missing or empty host and "0.0.0.0" give
// the any-address, a dotted quad is taken as it is (it never reaches the name
// service), anything else is looked up as an IPv4 name. 0 or -1.
int knet_sock_resolve_ipv4(const char *host, uint16_t port, knet_sock_addr *out);

// ---- Sockets -----------------------------------------------------------
// A socket is the system's handle for it (a descriptor, or Winsock's
// SOCKET); KNET_INVALID_SOCKET marks none.
#ifdef _WIN32
typedef uintptr_t knet_socket;
constexpr knet_socket KNET_INVALID_SOCKET = ~(uintptr_t)0;
#else
typedef int knet_socket;
constexpr knet_socket KNET_INVALID_SOCKET = -1;
#endif

// Starts the system's socket layer where it has one to start (Winsock),
// once per process; every opening call asks for it, callers may too.
void knet_sock_startup();
knet_socket knet_sock_open_udp();
bool knet_sock_is_valid(knet_socket s);
// Closes the socket held in *s, when valid, and stores KNET_INVALID_SOCKET
// there; a null pointer is ignored.
void knet_sock_close(knet_socket *s);
// Binds; a port this program holds (knet_sock_hold_udp_port) is handed over
// to the socket that binds it.
int knet_sock_bind(knet_socket s, const knet_sock_addr *addr);
// Keeps a UDP port for a socket this program binds later (a guest's game
// port, told to the host when it joins a room and bound when the match
// starts): a socket bound to 0.0.0.0 at `port` without address reuse, so no
// other program takes the port meanwhile. Held until a socket of this
// program binds the port (knet_sock_bind hands it over) or another port is
// held; one port at a time. 0 when held (also when it already was), -1 when
// it cannot be bound.
int knet_sock_hold_udp_port(uint16_t port);
// The port held for this program, 0 when none.
uint16_t knet_sock_held_udp_port();
// The address the socket is bound to (the port the system chose for port 0).
int knet_sock_local_addr(knet_socket s, knet_sock_addr *out);
int knet_sock_set_nonblocking(knet_socket s);
int knet_sock_set_broadcast(knet_socket s, bool on);
int knet_sock_set_rcvbuf(knet_socket s, int bytes);
int knet_sock_set_sndbuf(knet_socket s, int bytes);
int knet_sock_set_reuseaddr(knet_socket s, bool on);

// One datagram: the byte count sent, or -1.
int knet_sock_sendto(knet_socket s, const void *bytes, size_t length, const knet_sock_addr *to);
// One datagram into `buffer`: its length, or -1 with *would_block set when
// nothing is waiting, or -1 alone for an error. A datagram longer than `size`
// is dropped (never delivered cut) and the next one is read in the same call.
// `from` and `would_block` may be null.
int knet_sock_recvfrom(knet_socket s, void *buffer, size_t size, knet_sock_addr *from,
                       int *would_block);
// Asks the system to note when each datagram arrives (0), or -1 where it
// cannot (Windows): knet_sock_recvfrom_waited then says 0.
int knet_sock_set_arrival_stamps(knet_socket s);
// knet_sock_recvfrom that also says how long the datagram waited in the
// socket before this read, in whole milliseconds (0 when the system noted no
// arrival). A round trip measured by a loop that reads once a frame takes
// the frame's wait out with it.
int knet_sock_recvfrom_waited(knet_socket s, void *buffer, size_t size, knet_sock_addr *from, int *would_block,
                              uint32_t *waited_ms);
// Waits up to `ms` milliseconds (a negative wait polls) for the socket to have
// something to read: 1 readable, hung up or in error, 0 not, -1 when the
// socket is invalid or the wait failed.
int knet_sock_wait_readable(knet_socket s, int ms);
// The same for room to send: 1 writable, hung up or in error, 0 not, -1.
int knet_sock_wait_writable(knet_socket s, int ms);

// ---- Time and randomness -----------------------------------------------
// Milliseconds of a monotonic clock from an arbitrary origin; the default clock
// of every timer in the network code.
uint64_t knet_sock_now_ms();
// Sleeps at least that many microseconds; 0 returns at once.
void knet_sock_sleep_us(uint64_t us);

// A stand-in for the clock and the sleep, so that tests run the network
// timers without waiting. Either function may be null (the system's is used
// for it). knet_sock_set_clock copies the table; null restores the system's.
struct knet_sock_clock {
    uint64_t (*now_ms)(void *user);
    void (*sleep_us)(void *user, uint64_t us);
    void *user;
};
void knet_sock_set_clock(const knet_sock_clock *clock);

// Fills the buffer from the system's secure generator: 0, or -1 when the
// buffer is missing or the generator fails. 0 bytes succeed at once.
int knet_sock_random_bytes(void *buffer, size_t length);

// ---- TCP and interfaces (platform/knet_tcp.cpp) ------------------------
// A TCP socket (blocking until knet_sock_set_nonblocking).
knet_socket knet_sock_open_tcp();
// Connects (a TCP socket blocks until it is accepted or refused; a UDP socket
// only picks its route and peer, sending nothing). 0 or -1.
int knet_sock_connect(knet_socket s, const knet_sock_addr *to);
// Sends on a connected stream socket without raising a signal when the peer is
// gone; interrupted calls are retried. The byte count, or -1 with *would_block
// set when the socket is full, or -1 alone for an error.
int64_t knet_sock_send(knet_socket s, const void *bytes, size_t length, int *would_block);
// Receives from a stream socket: the byte count (0: the peer closed), or -1
// with *would_block set when nothing is waiting, or -1 alone for an error.
int64_t knet_sock_recv(knet_socket s, void *buffer, size_t size, int *would_block);
// The IPv4 stream addresses of a host (a dotted quad is taken as it is), at
// most `max`, in the resolver's order: their count, or -1. On failure `why`
// (when given) holds the resolver's own reason ("Temporary failure in name
// resolution" on a machine with no network, "Name or service not known"),
// without a trailing period, cut to the buffer.
int knet_sock_resolve_tcp(const char *host, uint16_t port, knet_sock_addr *out, int max, char *why = nullptr,
                          size_t why_size = 0);
// A stand-in for the name service of knet_sock_resolve_tcp, so that tests can
// give a name several addresses, or make its look-up fail for a reason,
// without touching the system's files: asked first for every host, it
// answers like knet_sock_resolve_tcp (a failure's code in *error, as the
// system's resolver gives it: EAI_AGAIN, EAI_NONAME), or below -1 to leave the
// host to the system. Null restores the system's alone. Set it before the
// threads that resolve start.
typedef int (*knet_sock_resolver_fn)(const char *host, uint16_t port, knet_sock_addr *out, int max, int *error,
                                     void *user);
void knet_sock_set_resolver(knet_sock_resolver_fn fn, void *user);
// Calls fn with the name and the host-order address of every IPv4 address of
// every interface that is up and running. 0, or -1 when the list cannot be read.
int knet_sock_for_each_ipv4(void (*fn)(const char *name, uint32_t address, void *user), void *user);
// Starts a connect on a non-blocking TCP socket: 0 connected at once, 1 under
// way (see knet_sock_connect_state), -1 refused or failed. On failure *error
// (when given) holds the system's error code, for knet_sock_error_text.
int knet_sock_connect_start(knet_socket s, const knet_sock_addr *to, int *error = nullptr);
// Without waiting: 1 the connect completed, 0 still under way, -1 it failed
// (with the system's error code in *error when given; 0 when it gave none).
int knet_sock_connect_state(knet_socket s, int *error = nullptr);
// The system's words for an error code of the calls above ("Connection
// refused"), without a trailing period or line break; cut to the buffer.
void knet_sock_error_text(int error, char *out, size_t size);
// Waits up to `ms` milliseconds (a negative wait polls) until one of `n`
// connects started without waiting ends, made or failed (invalid sockets are
// skipped): 1 one did, 0 none, -1 the wait failed. On Windows a refusal is
// seen through select's except set, which every version reports.
int knet_sock_wait_connects(const knet_socket *s, int n, int ms);
// Sends small writes at once instead of gathering them (TCP_NODELAY).
int knet_sock_set_nodelay(knet_socket s);
// Listens on a bound TCP socket with that many pending connections. 0 or -1.
int knet_sock_listen(knet_socket s, int backlog);
// Takes one pending connection: the new socket (blocking until
// knet_sock_set_nonblocking), or KNET_INVALID_SOCKET with *would_block set when
// none waits on a non-blocking listener, or alone for an error. `from` may be null.
knet_socket knet_sock_accept(knet_socket s, knet_sock_addr *from, int *would_block);

// ---- Connecting to a name of several addresses (platform/knet_dial.cpp) --
// A host name may stand for several addresses, and the first may never
// answer (a firewall that drops, a dead route). The attempts are staggered as
// browsers do: the first address starts at once, the next one after
// KNET_DIAL_STAGGER_MS while the ones before still try (at once when they
// all failed), and the first connect made wins; the others are closed. No
// call waits, except knet_sock_dial_wait; the caller keeps the deadline.
constexpr int KNET_DIAL_MAX = 8;
constexpr uint32_t KNET_DIAL_STAGGER_MS = 250;

struct knet_sock_dial {
    knet_sock_addr addrs[KNET_DIAL_MAX];
    knet_socket socks[KNET_DIAL_MAX];  // the first `started`: attempts under way (invalid: failed or closed)
    int32_t count;                     // addresses
    int32_t started;                   // addresses whose attempt has started
    int32_t won;                       // 1 + the attempt that connected; 0 none (so a zeroed record holds none)
    int32_t error;                     // the system's code of the last attempt that failed (0: none said)
    uint64_t next_ms;                  // when the next address starts though the ones before still try
};

// Takes up to KNET_DIAL_MAX addresses and starts the first attempt: as
// knet_sock_dial_step. The record needs no other set-up; a zeroed one holds
// no attempt and no winner (every call on it is harmless).
int knet_sock_dial_start(knet_sock_dial *d, const knet_sock_addr *addrs, int count, uint64_t now_ms);
// Looks at every attempt and starts the next address when its time has come:
// 1 one connected (knet_sock_dial_take), 0 still trying, -1 every address
// failed (the last one's reason in `error`, for knet_sock_error_text).
int knet_sock_dial_step(knet_sock_dial *d, uint64_t now_ms);
// Waits up to `ms` for an attempt to end, or less when the next address is
// due sooner.
void knet_sock_dial_wait(const knet_sock_dial *d, uint64_t now_ms, int ms);
// The socket that connected (non-blocking), now the caller's, and its
// address in *addr when given; every other attempt is closed.
// KNET_INVALID_SOCKET when none connected.
knet_socket knet_sock_dial_take(knet_sock_dial *d, knet_sock_addr *addr);
// Closes every attempt; the record may be started again. A zeroed record
// holds none.
void knet_sock_dial_close(knet_sock_dial *d);
