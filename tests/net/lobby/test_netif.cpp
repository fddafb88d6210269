// Local interfaces: the ranking of addresses, the adapter list of this
// machine, free UDP ports and bound sockets.
#include "net/lobby/netif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

knet_netif_entry entry(const char *dotted, const char *name) {
    knet_netif_entry e{};
    unsigned a, b, c, d;
    sscanf(dotted, "%u.%u.%u.%u", &a, &b, &c, &d);
    e.address = a << 24 | b << 16 | c << 8 | d;
    strcpy(e.name, name);
    return e;
}

uint32_t ip(const char *dotted) { return entry(dotted, "").address; }

std::vector<std::string> rank(const std::vector<knet_netif_entry> &entries, const char *def, int capacity, int *result) {
    std::vector<knet_netif_row> rows((size_t)(capacity > 0 ? capacity : 1));
    *result = knet_netif_rank_rows(entries.data(), entries.size(), def ? ip(def) : 0, rows.data(), capacity);
    std::vector<std::string> out;
    for (int i = 0; i < *result && i < capacity; i++) out.push_back(std::string(rows[(size_t)i].address) + " " + rows[(size_t)i].name);
    return out;
}

// Holds ports bound until it goes; records which it could take.
struct port_holder {
    std::vector<knet_socket> sockets;
    bool hold(int port) {
        int bound = 0;
        knet_socket s = knet_udp_open_bound((uint16_t)port, &bound);
        if (!knet_sock_is_valid(s)) return false;
        sockets.push_back(s);
        return true;
    }
    ~port_holder() {
        for (knet_socket &s : sockets) knet_sock_close(&s);
    }
};

}  // namespace

TEST(Netif, addresses_rank_default_route_first_then_by_class) {
    std::vector<knet_netif_entry> e = {
        entry("127.0.0.1", "lo"),         entry("169.254.3.4", "link"),   entry("8.8.4.4", "public"),
        entry("100.64.1.1", "vpn"),       entry("192.168.1.20", "wifi"),  entry("10.0.0.5", "eth"),
        entry("172.20.0.1", "docker"),    entry("172.32.0.1", "notprivate"),
        entry("0.1.2.3", "zero"),         entry("224.0.0.1", "multicast"), entry("255.255.255.255", "bcast"),
    };
    int n;
    std::vector<std::string> rows = rank(e, nullptr, 16, &n);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(rows, (std::vector<std::string>{"10.0.0.5 eth", "172.20.0.1 docker", "192.168.1.20 wifi",
                                              "100.64.1.1 vpn", "8.8.4.4 public", "172.32.0.1 notprivate",
                                              "169.254.3.4 link", "127.0.0.1 lo"}));
    // The default-route address comes first whatever its class.
    rows = rank(e, "100.64.1.1", 16, &n);
    EXPECT_EQ(rows[0], "100.64.1.1 vpn");
    EXPECT_EQ(rows[1], "10.0.0.5 eth");
    // Capacity 1 with three distinct addresses: one row, and the count.
    rows = rank({entry("10.0.0.1", "a"), entry("10.0.0.2", "b"), entry("127.0.0.1", "lo")}, nullptr, 1, &n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(rows, std::vector<std::string>{"10.0.0.1 a"});
    // Only loopback and link-local: link-local first.
    rows = rank({entry("127.0.0.1", "lo"), entry("169.254.0.9", "ll")}, nullptr, 4, &n);
    EXPECT_EQ(rows, (std::vector<std::string>{"169.254.0.9 ll", "127.0.0.1 lo"}));
}

TEST(Netif, one_row_per_address_named_after_the_first_name) {
    int n;
    std::vector<std::string> rows =
        rank({entry("10.0.0.1", "wlan0"), entry("10.0.0.1", "eth0"), entry("10.0.0.3", "")},
             nullptr, 8, &n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(rows, (std::vector<std::string>{"10.0.0.1 eth0", "10.0.0.3 Unnamed interface"}));
    rows = rank({}, nullptr, 4, &n);
    EXPECT_EQ(n, 0);
    knet_netif_row row;
    EXPECT_EQ(knet_netif_rank_rows(nullptr, 1, 0, &row, 1), -1);
    knet_netif_entry one = entry("10.0.0.1", "x");
    EXPECT_EQ(knet_netif_rank_rows(&one, 1, 0, nullptr, 1), -1);
    EXPECT_EQ(knet_netif_rank_rows(&one, 1, 0, nullptr, 0), 1);
    EXPECT_EQ(knet_netif_list_ipv4(nullptr, 2), -1);
}

TEST(Netif, this_machine_lists_its_loopback_address) {
    knet_netif_set_route_target("127.0.0.1");
    knet_netif_row rows[16];
    int n = knet_netif_list_ipv4(rows, 16);
    ASSERT_GE(n, 1);
    // Routed to 127.0.0.1, the default-route address is the loopback one.
    EXPECT_STREQ(rows[0].address, "127.0.0.1");
    EXPECT_STRNE(rows[0].name, "");
    knet_netif_row first;
    EXPECT_EQ(knet_netif_list_ipv4(&first, 1), n);
    knet_netif_set_route_target(nullptr);
}

TEST(Netif, the_port_search_stays_within_its_range) {
    // 7777..7808 for a start of 0 and a count of 0.
    {
        port_holder held;
        std::vector<int> mine;
        for (int p = 7777; p <= 7808; p++)
            if (held.hold(p)) mine.push_back(p);
        EXPECT_EQ(knet_netif_find_free_udp_port(0, 0), -1);
        // Free the last one of the range, when it was ours: the search finds it.
        if (!mine.empty() && mine.back() == 7808) {
            knet_sock_close(&held.sockets.back());
            held.sockets.pop_back();
            EXPECT_EQ(knet_netif_find_free_udp_port(0, 0), 7808);
            EXPECT_EQ(knet_netif_find_free_udp_port(7808, 1), 7808);
        }
    }
    // From 65530 only up to 65535.
    {
        port_holder held;
        for (int p = 65530; p <= 65535; p++) held.hold(p);
        EXPECT_EQ(knet_netif_find_free_udp_port(65530, 32), -1);
        knet_sock_close(&held.sockets.back());
        held.sockets.pop_back();
        EXPECT_EQ(knet_netif_find_free_udp_port(65530, 32), 65535);
    }
    // Outside 1..65535 the search starts at 7777. Another test running
    // beside this one may hold 7777 itself: the port found lies in the
    // window from there.
    int from_default = knet_netif_find_free_udp_port(65536, 64);
    EXPECT_GE(from_default, 7777);
    EXPECT_LT(from_default, 7777 + 64);
}

TEST(Netif, a_bound_socket_reports_its_binding) {
    int bound = 7;
    knet_socket s = knet_udp_open_bound(0, &bound);
    ASSERT_TRUE(knet_sock_is_valid(s));
    EXPECT_EQ(bound, 1);
    knet_sock_addr local;
    ASSERT_EQ(knet_sock_local_addr(s, &local), 0);
    uint16_t port = knet_sock_addr_port(&local);
    EXPECT_NE(port, 0);
    // The same port again cannot be bound.
    knet_socket t = knet_udp_open_bound(port, &bound);
    EXPECT_FALSE(knet_sock_is_valid(t));
    EXPECT_EQ(bound, 0);
    knet_sock_close(&s);
    s = knet_udp_open_bound(port, nullptr);
    EXPECT_TRUE(knet_sock_is_valid(s));
    knet_sock_close(&s);
}

TEST(Netif, bounded_copies_always_terminate) {
    char out[4] = "xyz";
    knet_copy_bounded(out, 1, "abc", 3);
    EXPECT_STREQ(out, "");
    knet_copy_bounded(out, sizeof out, "abcdef", 6);
    EXPECT_STREQ(out, "abc");
    knet_copy_bounded(out, sizeof out, "abcdef", 2);
    EXPECT_STREQ(out, "ab");
    out[0] = 'q';
    knet_copy_bounded(out, 0, "abc", 3);
    EXPECT_EQ(out[0], 'q');
}
