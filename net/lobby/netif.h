// This machine's IPv4 addresses, ranked (the default-route address first, then
// private, shared, other, link-local and loopback addresses), and free UDP
// ports. Nothing is cached: every call reads the adapters afresh.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/knet_sock.h"

struct knet_netif_row {
    char address[16];    // dotted decimal
    char name[128];      // the adapter's name, UTF-8
};

struct knet_netif_entry {
    uint32_t address;    // host byte order
    char name[128];
    int32_t is_default;
    int32_t address_class;   // 0 private, 1 shared, 2 other, 3 link-local, 4 loopback
};

// The scan list: grows from 16 entries by doubling; freed by its owner.
struct knet_netif_list {
    knet_netif_entry *entries;
    size_t count;
    size_t capacity;
};

// Up to `capacity` rows, the default-route address first; returns the number
// of distinct addresses (which may exceed the capacity), 0 when there is none,
// -1 when `rows` is null with a capacity, the scan fails or memory runs out.
int knet_netif_list_ipv4(knet_netif_row *rows, int capacity);
// Appends every usable address of every adapter that is up: 0 or -1.
int knet_netif_scan_adapters(knet_netif_list *list);
void knet_netif_list_free(knet_netif_list *list);
// Filters, classifies, sorts, de-duplicates and formats; results as for
// knet_netif_list_ipv4.
int knet_netif_rank_rows(const knet_netif_entry *entries, size_t count, uint32_t default_address,
                         knet_netif_row *rows, int capacity);
int knet_netif_row_compare(const knet_netif_entry *a, const knet_netif_entry *b);
// The address whose route a connected UDP socket reveals (nothing is sent to
// it): a setting, so that tests use 127.0.0.1. Dotted quad; null restores the
// default.
void knet_netif_set_route_target(const char *ipv4);

// The first port from `start` (7777 when outside 1..65535) that binds, trying
// `count` ports (32 when not positive) and never past 65535; -1 when none.
int knet_netif_find_free_udp_port(int start, int count);
// A non-blocking UDP socket bound to 0.0.0.0:port (0: the system chooses);
// `bound` (may be null) is set to 1 once it is bound.
knet_socket knet_udp_open_bound(uint16_t port, int *bound);
// Copies min(length, size - 1) bytes and terminates; nothing for size 0.
void knet_copy_bounded(char *dst, size_t size, const char *src, size_t length);
