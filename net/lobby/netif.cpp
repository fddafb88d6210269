// Local network interfaces: the adapter scan, the ranking and free UDP ports.
#include "net/lobby/netif.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Where the default route leads: any address outside this machine serves, as a
// connected UDP socket only picks its route and sends nothing. A documentation
// address, so that it can never be a real peer.
char route_target[16] = "192.0.2.1";

// Used at the scan when an adapter gives no name, and again at ranking, which also accepts entries
// that did not come from the scan.
const char unnamed[] = "Unnamed interface";

int address_class(uint32_t a) {
    uint32_t o1 = a >> 24, o2 = (a >> 16) & 0xFF;
    if (o1 == 10 || (o1 == 172 && o2 >= 16 && o2 <= 31) || (o1 == 192 && o2 == 168)) return 0;
    if (o1 == 100 && o2 >= 64 && o2 <= 127) return 1;
    if (o1 == 169 && o2 == 254) return 3;
    if (o1 == 127) return 4;
    return 2;
}

int compare(const void *a, const void *b) {
    return knet_netif_row_compare((const knet_netif_entry *)a, (const knet_netif_entry *)b);
}

bool append_address(knet_netif_list *list, uint32_t address, const char *name) {
    if (list->count == list->capacity) {
        size_t want = list->capacity ? list->capacity * 2 : 16;
        // The new block goes into `grown` first: when realloc fails, the list still owns its old
        // entries and can be freed as usual.
        knet_netif_entry *grown = (knet_netif_entry *)realloc(list->entries, want * sizeof *grown);
        if (!grown) return false;
        list->entries = grown;
        list->capacity = want;
    }
    knet_netif_entry &e = list->entries[list->count++];
    // Zeroes is_default and address_class too; knet_netif_rank_rows sets both later on its own
    // copy.
    memset(&e, 0, sizeof e);
    e.address = address;
    knet_copy_bounded(e.name, sizeof e.name, name && *name ? name : unnamed, strlen(name && *name ? name : unnamed));
    return true;
}

// The scan callback returns nothing, so a failed append is remembered here. Later addresses are
// then skipped, and knet_netif_scan_adapters turns the flag into -1.
struct scan_state {
    knet_netif_list *list;
    bool failed;
};

void take_address(const char *name, uint32_t address, void *user) {
    scan_state *s = (scan_state *)user;
    if (!s->failed && !append_address(s->list, address, name)) s->failed = true;
}

// Connects a UDP socket towards route_target and reads back the local address the system chose for
// it. Each failure gives 0, which the ranking takes as "no default address", so the listing still
// works without a route.
uint32_t default_route_address() {
    knet_sock_addr to;
    if (knet_sock_resolve_ipv4(route_target, 53, &to) != 0) return 0;
    knet_socket s = knet_sock_open_udp();
    if (!knet_sock_is_valid(s)) return 0;
    knet_sock_addr local;
    uint32_t address = 0;
    if (knet_sock_connect(s, &to) == 0 && knet_sock_local_addr(s, &local) == 0)
        address = knet_sock_addr_host(&local);
    knet_sock_close(&s);
    return address;
}

}  // namespace

// `length` is trusted over any terminator in `src`, and one byte of `size` is kept for the final
// zero: size 16 with length 20 copies 15 bytes. A null `src` gives an empty string.
void knet_copy_bounded(char *dst, size_t size, const char *src, size_t length) {
    if (!dst || size == 0) return;
    size_t n = length < size - 1 ? length : size - 1;
    if (n && src) memcpy(dst, src, n);
    dst[src ? n : 0] = 0;
}

void knet_netif_set_route_target(const char *ipv4) {
    const char *use = ipv4 && *ipv4 ? ipv4 : "192.0.2.1";
    knet_copy_bounded(route_target, sizeof route_target, use, strlen(use));
}

// Entries with one address get the same flag and class from the ranking, so they end up side by
// side, which its duplicate check needs. The name comes last to make the order among them fixed.
int knet_netif_row_compare(const knet_netif_entry *a, const knet_netif_entry *b) {
    if (a->is_default != b->is_default) return a->is_default ? -1 : 1;
    if (a->address_class != b->address_class) return a->address_class < b->address_class ? -1 : 1;
    if (a->address != b->address) return a->address < b->address ? -1 : 1;
    return strcmp(a->name, b->name);
}

// Works on a private copy, so the caller's entries stay unchanged: filter and classify first, then
// sort, then drop duplicates while formatting rows.
int knet_netif_rank_rows(const knet_netif_entry *entries, size_t count, uint32_t default_address,
                         knet_netif_row *rows, int capacity) {
    if ((!entries && count) || (!rows && capacity > 0) || count > 0x7FFFFFFFu) return -1;
    // Asks for at least one entry, so that a null result means out of memory even for an empty
    // list.
    knet_netif_entry *kept = (knet_netif_entry *)malloc((count ? count : 1) * sizeof *kept);
    if (!kept) return -1;
    size_t n = 0;
    for (size_t i = 0; i < count; i++) {
        uint32_t a = entries[i].address;
        if ((a >> 24) == 0 || (a >> 24) >= 224 || a == 0xFFFFFFFFu) continue;
        kept[n] = entries[i];
        // Forces a terminator, as the strcmp in the sort and the strlen below rely on one.
        kept[n].name[sizeof kept[n].name - 1] = 0;
        if (!kept[n].name[0]) strcpy(kept[n].name, unnamed);
        kept[n].is_default = default_address && a == default_address;
        kept[n].address_class = address_class(a);
        n++;
    }
    qsort(kept, n, sizeof *kept, compare);
    long long distinct = 0;
    for (size_t i = 0; i < n; i++) {
        if (i > 0 && kept[i].address == kept[i - 1].address) continue;
        // Counting goes on when the rows are full: three distinct addresses with capacity 2 fill
        // two rows and return 3. Null rows with capacity 0 only count.
        if (distinct < capacity) {
            knet_netif_row &r = rows[distinct];
            uint32_t a = kept[i].address;
            snprintf(r.address, sizeof r.address, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
            knet_copy_bounded(r.name, sizeof r.name, kept[i].name, strlen(kept[i].name));
        }
        distinct++;
    }
    free(kept);
    return distinct > 0x7FFFFFFF ? -1 : (int)distinct;
}

// Appends to what the list already holds. After a failure the entries gathered so far remain, so
// the caller must free the list in either case.
int knet_netif_scan_adapters(knet_netif_list *list) {
    if (!list) return -1;
    scan_state s{list, false};
    if (knet_sock_for_each_ipv4(take_address, &s) != 0 || s.failed) return -1;
    return 0;
}

void knet_netif_list_free(knet_netif_list *list) {
    if (!list) return;
    free(list->entries);
    *list = {};
}

int knet_netif_list_ipv4(knet_netif_row *rows, int capacity) {
    if (!rows && capacity > 0) return -1;
    knet_netif_list list{};
    if (knet_netif_scan_adapters(&list) != 0) {
        knet_netif_list_free(&list);
        return -1;
    }
    int r = knet_netif_rank_rows(list.entries, list.count, default_route_address(), rows, capacity);
    knet_netif_list_free(&list);
    return r;
}

// The caller owns the returned socket. `bound` is cleared before anything can fail, so it is 1
// only together with a valid socket.
knet_socket knet_udp_open_bound(uint16_t port, int *bound) {
    if (bound) *bound = 0;
    knet_socket s = knet_sock_open_udp();
    if (!knet_sock_is_valid(s)) return KNET_INVALID_SOCKET;
    knet_sock_addr any = knet_sock_addr_ipv4(0, port);
    if (knet_sock_bind(s, &any) != 0) {
        knet_sock_close(&s);
        return KNET_INVALID_SOCKET;
    }
    if (bound) *bound = 1;
    knet_sock_set_nonblocking(s);
    return s;
}

// Binds a throwaway socket to each port in turn and closes it again, so the result is not reserved
// and the caller still has to bind it. With start 65530 and count 10, only the six ports up to
// 65535 are tried.
int knet_netif_find_free_udp_port(int start, int count) {
    int first = start >= 1 && start <= 65535 ? start : 7777;
    int tries = count > 0 ? count : 32;
    for (int port = first; port < first + tries && port <= 65535; port++) {
        knet_socket s = knet_sock_open_udp();
        // A socket that cannot be opened still uses up one of the tries.
        if (!knet_sock_is_valid(s)) continue;
        knet_sock_addr any = knet_sock_addr_ipv4(0, (uint16_t)port);
        bool ok = knet_sock_bind(s, &any) == 0;
        knet_sock_close(&s);
        if (ok) return port;
    }
    return -1;
}
