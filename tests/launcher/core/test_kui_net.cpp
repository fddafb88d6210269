// Host:port texts and free UDP ports, the latter on real loopback sockets.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "launcher/core/kui_net_address.h"

namespace {

TEST(KuiNet, PortOfAText) {
    struct port_case {
        const char *text;
        int port;
    } cases[] = {
        {"[::1]:9000", 9000}, {"host:", 7777},  {"1.2.3.4:70000", 7777}, {":7777", 7777},
        {":7780", 7780},      {"h:0", 7777},    {"h:+80", 7777},         {"h: 80", 7777},
        {"host", 7777},       {"", 7777},       {nullptr, 7777},         {"a:65535", 65535},
        {"a:1", 1},           {"a:99999999999999999999", 7777},          {"a:80:81", 81},
    };
    for (const port_case &c : cases) EXPECT_EQ(kui_net_port_of(c.text), c.port) << (c.text ? c.text : "(null)");
}

TEST(KuiNet, WithPort) {
    struct with_case {
        const char *text;
        size_t size;
        int port;
        const char *result;  // null: -1 and the buffer untouched
    } cases[] = {
        {"1.2.3.4:7777", 64, 7780, "1.2.3.4:7780"},
        {":7777", 64, 7780, "0.0.0.0:7780"},
        {"", 64, 7780, "0.0.0.0:7780"},
        {"host", 64, 1, "host:1"},
        {"[::1]:9000", 64, 7780, "[::1]:7780"},
        {"1.2.3.4:7777", 13, 7780, "1.2.3.4:7780"},
        {"1.2.3.4:7777", 12, 7780, nullptr},
        {"1.2.3.4:7777", 64, 0, nullptr},
        {"1.2.3.4:7777", 64, 65536, nullptr},
        {"a:1", 3, 2, nullptr},
    };
    for (const with_case &c : cases) {
        char buffer[128];
        snprintf(buffer, sizeof buffer, "%s", c.text);
        int r = kui_net_with_port(buffer, c.size, c.port);
        EXPECT_EQ(r, c.result ? 0 : -1) << c.text << " " << c.size;
        EXPECT_STREQ(buffer, c.result ? c.result : c.text) << c.text;
    }
    // A host over 63 characters is refused rather than cut into another name.
    std::string long_host(64, 'h');
    char buffer[128];
    snprintf(buffer, sizeof buffer, "%s:1", long_host.c_str());
    EXPECT_EQ(kui_net_with_port(buffer, sizeof buffer, 2), -1);
    snprintf(buffer, sizeof buffer, "%s:1", long_host.substr(1).c_str());
    EXPECT_EQ(kui_net_with_port(buffer, sizeof buffer, 2), 0);
    EXPECT_EQ(kui_net_with_port(nullptr, 64, 2), -1);
}

// A UDP socket holding a port of the loopback interface's any-address.
struct held_port {
    int fd = -1;
    held_port(int port, bool reuse) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        if (bind(fd, (sockaddr *)&a, sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~held_port() {
        if (fd >= 0) close(fd);
    }
};

TEST(KuiNet, FreePortsOnRealSockets) {
    for (int port = 7777; port <= 7781; port++)
        if (!kui_net_udp_port_is_free(port))
            GTEST_SKIP() << "UDP port " << port << " is held by another program";
    {
        held_port a(7778, false), b(7779, false);
        ASSERT_GE(a.fd, 0);
        ASSERT_GE(b.fd, 0);
        char address[32];
        ASSERT_EQ(kui_net_guest_bind_address(address, sizeof address), 0);
        EXPECT_STREQ(address, "0.0.0.0:7780");
        EXPECT_EQ(kui_net_guest_bind_address(address, 15), -1);
        EXPECT_EQ(kui_net_find_free_udp_port(7778, 2), -1);
        // The guest's port is held from the join to the match: no other
        // program takes it meanwhile, this one does not count it free, and
        // the next join uses it again.
        EXPECT_EQ(kui_net_find_free_udp_port(7778, 3), -1);
        EXPECT_EQ(kui_net_find_free_udp_port(7778, 4), 7781);
        held_port other(7780, true);
        EXPECT_LT(other.fd, 0) << "another program took the guest's port";
        ASSERT_EQ(kui_net_guest_bind_address(address, sizeof address), 0);
        EXPECT_STREQ(address, "0.0.0.0:7780");
        EXPECT_EQ(kui_net_find_free_udp_port(70000, 0), 7777);
    }
    // A match's endpoint sets SO_REUSEADDR: its port must still count as taken.
    held_port match(7777, true);
    ASSERT_GE(match.fd, 0);
    EXPECT_FALSE(kui_net_udp_port_is_free(7777));
    EXPECT_EQ(kui_net_find_free_udp_port(0, -3), 7778);
    EXPECT_FALSE(kui_net_udp_port_is_free(0));
    EXPECT_FALSE(kui_net_udp_port_is_free(65536));
}

}  // namespace
