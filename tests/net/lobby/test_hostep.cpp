// Host endpoint discovery against a router and a STUN server of the test's
// own on 127.0.0.1 (SSDP, the UPnP device, NAT-PMP and the route table are
// settings pointed at them), the reachability probe, and the controller.
#include "net/lobby/hostep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "http_test_server.h"
#include "net/lobby/stun.h"
#include "net_test_peers.h"
#include "support/scratch.h"

namespace {

// Answers SSDP searches, NAT-PMP requests and STUN requests from the test's
// own loop, each as the test sets it.
struct fake_router {
    udp_peer ssdp, natpmp, stun;
    std::string location;                  // empty: SSDP stays silent
    int natpmp_result = 0;                 // 0 good, else the mapping's result code
    uint16_t natpmp_port = 0;              // the external port it grants
    bool stun_answers = true;
    int stun_requests = 0;
    // Takes every datagram waiting on the three sockets; a negative receive result ends each loop.
    // The short sleep gives packets just sent over loopback time to arrive. Tests call this
    // between discovery steps, so no thread is needed.
    void service() {
        usleep(1000);
        char buf[2048];
        knet_sock_addr from;
        int wb, n;
        while ((n = knet_sock_recvfrom(ssdp.s, buf, sizeof buf, &from, &wb)) >= 0) {
            if (location.empty()) continue;
            std::string r = "HTTP/1.1 200 OK\r\nST: x\r\nLocation: " + location + "\r\n\r\n";
            knet_sock_sendto(ssdp.s, r.data(), r.size(), &from);
        }
        while ((n = knet_sock_recvfrom(natpmp.s, buf, sizeof buf, &from, &wb)) >= 0) {
            uint8_t r[16] = {0};
            if (n == 2) {
                uint8_t a[12] = {0, 128, 0, 0, 0, 0, 0, 1, 198, 51, 100, 7};
                knet_sock_sendto(natpmp.s, a, 12, &from);
            } else if (n == 12 && buf[1] == 1) {
                // Reply to a UDP mapping request: opcode 129 is 1 + 128, byte 3 is the low byte of
                // the result code, bytes 8 and 9 echo the internal port, and bytes 10 and 11 give
                // the granted external port, high byte first.
                r[1] = 129;
                r[3] = (uint8_t)natpmp_result;
                r[8] = (uint8_t)buf[4];
                r[9] = (uint8_t)buf[5];
                r[10] = (uint8_t)(natpmp_port >> 8);
                r[11] = (uint8_t)natpmp_port;
                // Bytes 6 and 7 hold the external port the client suggests; a delete sends zero
                // there.
                if (buf[6] || buf[7]) knet_sock_sendto(natpmp.s, r, 16, &from);   // a delete gets no answer
            }
        }
        while ((n = knet_sock_recvfrom(stun.s, buf, sizeof buf, &from, &wb)) >= 0) {
            // A binding request without attributes is just the 20-byte STUN header; other sizes
            // are ignored.
            if (n != 20) continue;
            // Counted before the check for silence, so a test can count the requests a mute server
            // received.
            stun_requests++;
            if (!stun_answers) continue;
            // Success response header: type 0x0101, 12 bytes of attributes, then the magic cookie.
            // The 12-byte transaction ID is copied from the request so that the client can match
            // the reply.
            uint8_t r[32] = {0x01, 0x01, 0, 12, 0x21, 0x12, 0xA4, 0x42};
            memcpy(r + 8, buf + 8, 12);
            // XOR-MAPPED-ADDRESS hides the port with the upper half of the cookie and the address
            // with all of it: 40001 is 0x9C41 and goes out as 0xBD53.
            uint16_t port = 40001 ^ 0x2112;
            uint32_t a = 0xCB007107u ^ 0x2112A442u;   // 203.0.113.7
            uint8_t attr[12] = {0x00, 0x20, 0, 8, 0, 1, (uint8_t)(port >> 8), (uint8_t)port,
                                (uint8_t)(a >> 24), (uint8_t)(a >> 16), (uint8_t)(a >> 8), (uint8_t)a};
            memcpy(r + 20, attr, 12);
            knet_sock_sendto(stun.s, r, 32, &from);
        }
    }
};

struct HostEp : ::testing::Test {
    test_clock clock;
    fake_router router;
    temp_dir dir;
    knet_hostep_ctl *ctl = knet_hostep_ctl_create();
    void SetUp() override {
        knet_hostep_set_ssdp_target(router.ssdp.endpoint().c_str());
        knet_hostep_set_natpmp_port(router.natpmp.port);
        // The gateway is hex in little-endian byte order, so 0100007F is 127.0.0.1. That makes
        // loopback the default gateway, where the fake NAT-PMP socket listens.
        std::string routes = "Iface\tDestination\tGateway\tFlags\nlo\t00000000\t0100007F\t0003\n";
        std::string path = dir / "route";
        plat_write_file_staged(path.c_str(), routes.data(), routes.size());
        knet_hostep_set_route_file(path.c_str());
        // Some tests set these variables and TearDown leaves them in the environment, so each test
        // starts by removing them.
        unsetenv("KNET_HOST_RELAY_ENDPOINT");
        unsetenv("KNET_HOST_RELAY_NO_ROUTER");
    }
    void TearDown() override {
        // The controller is reset before its memory is freed, and the settings below are cleared
        // because they are not part of the controller and would still name this test's sockets and
        // file.
        knet_hostep_ctl_reset(ctl);
        free(ctl);
        knet_hostep_set_ssdp_target(nullptr);
        knet_hostep_set_natpmp_port(0);
        knet_hostep_set_route_file(nullptr);
    }
    int start() { return knet_hostep_start(ctl, 0, router.stun.endpoint().c_str(), 1); }
    // Steps the discovery, serving the router, until it is done; the clock
    // moves `ms` per step.
    const knet_hostep_status &run(uint64_t ms = 10) {
        // One round lets the discovery send, the router answer and the clock move; the next step
        // reads the answer. The limit of 2000 rounds turns a stuck discovery into a failed
        // expectation instead of a hang. The returned reference points into the discovery and must
        // not be used once that is released or reset.
        for (int i = 0; i < 2000 && !ctl->discovery->status.done; i++) {
            knet_hostep_step(ctl->discovery);
            router.service();
            test_clock::now += ms;
        }
        return ctl->discovery->status;
    }
};

// The smallest device description these tests need: one WANIPConnection service and its control
// URL, which callers pass with or without a leading slash.
std::string description(const char *control) {
    return std::string("<root><device><serviceList><service><serviceType>urn:schemas-upnp-org:service:"
                       "WANIPConnection:1</serviceType><controlURL>") +
           control + "</controlURL></service></serviceList></device></root>";
}

std::string ok(const std::string &body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

TEST(HostEpRoutes, the_default_gateway_is_the_first_default_route_with_a_next_hop) {
    char gw[48];
    // The first row is no default route and the second has no next hop, so the third wins over the
    // equally valid fourth. 0101A8C0 read from its last byte gives C0 A8 01 01, or 192.168.1.1.
    EXPECT_EQ(knet_hostep_read_gateway("Iface\tDestination\tGateway\n"
                                       "eth0\t0000A8C0\t00000000\n"
                                       "eth0\t00000000\t00000000\n"
                                       "eth0\t00000000\t0101A8C0\n"
                                       "eth1\t00000000\t0201A8C0\n",
                                       gw, sizeof gw),
              1);
    EXPECT_STREQ(gw, "192.168.1.1");
    EXPECT_EQ(knet_hostep_read_gateway("Iface\tDestination\tGateway\n", gw, sizeof gw), 0);
    EXPECT_EQ(knet_hostep_read_gateway("", gw, sizeof gw), 0);
}

TEST_F(HostEp, a_forced_endpoint_is_done_at_once_and_probes_are_answered) {
    setenv("KNET_HOST_RELAY_ENDPOINT", "198.51.100.9:7777", 1);
    ASSERT_EQ(start(), 0);
    const knet_hostep_status &s = ctl->discovery->status;
    EXPECT_EQ(s.done, 1);
    EXPECT_STREQ(s.method, "env");
    EXPECT_STREQ(s.endpoint, "198.51.100.9:7777");
    EXPECT_STREQ(s.message, "Advertising KNET_HOST_RELAY_ENDPOINT (test override).");
    router.service();
    // With a forced endpoint no public address has to be looked up, so the STUN server must stay
    // unasked.
    EXPECT_EQ(router.stun_requests, 0);
    // Probes reach the hosting port in the done state too.
    udp_peer guest;
    guest.send("TAVOR_HOSTPROBE1 12345", s.port);
    guest.send("TAVOR_HOSTPROBE1 ", s.port);   // the bare prefix
    // The sleeps let the probe and then the answer cross loopback, since a single step only
    // handles what has already arrived.
    usleep(2000);
    knet_hostep_step(ctl->discovery);
    usleep(2000);
    std::vector<std::string> got = guest.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "TAVOR_HOSTPROBE1_ACK 12345");
    EXPECT_EQ(s.probe_answers, 1);
}

TEST_F(HostEp, a_upnp_router_maps_the_port_and_the_release_deletes_it) {
    http_test_server device([](const std::string &req) -> std::string {
        if (req.find("GET /desc.xml") == 0) return ok(description("/ctl"));
        if (req.find("#AddPortMapping") != std::string::npos) return ok("<ok/>");
        if (req.find("#GetExternalIPAddress") != std::string::npos)
            return ok("<s:Body><u:R><NewExternalIPAddress>203.0.113.5</NewExternalIPAddress></u:R></s:Body>");
        return ok("");
    });
    router.location = device.base() + "/desc.xml";
    ASSERT_EQ(start(), 0);
    // At 1 ms a round the clock moves at most 2000 ms, less than the 2500 ms after which a silent
    // SSDP search is given up, while the HTTP exchange runs in real time.
    const knet_hostep_status &s = run(1);
    EXPECT_STREQ(s.method, "upnp");
    EXPECT_EQ(s.endpoint, "203.0.113.5:" + std::to_string(s.port));
    EXPECT_EQ(s.message, "Your router forwards UDP port " + std::to_string(s.port) + " (UPnP).");
    std::vector<std::string> reqs = device.taken();
    // Description, mapping and address query, in that order. The list keeps growing across calls,
    // so the delete shows up later as the fourth entry.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_NE(reqs[1].find("<NewExternalPort>" + std::to_string(s.port) + "</NewExternalPort><NewProtocol>UDP"),
              std::string::npos);
    EXPECT_NE(reqs[1].find("<NewInternalClient>127.0.0.1</NewInternalClient>"), std::string::npos) << reqs[1];
    // Sends the delete and drops the discovery, so the status reference s is not read after this.
    knet_hostep_release(ctl);
    EXPECT_EQ(ctl->discovery, nullptr);
    reqs = device.taken();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_NE(reqs[3].find("#DeletePortMapping"), std::string::npos);
}

TEST_F(HostEp, a_router_without_an_address_falls_through_to_nat_pmp) {
    http_test_server device([](const std::string &req) -> std::string {
        // The control URL has no leading slash here, so it has to be resolved against the
        // description's address.
        if (req.find("GET /desc.xml") == 0) return ok(description("ctl"));
        if (req.find("#AddPortMapping") != std::string::npos) return ok("");
        return ok("<NewExternalIPAddress>0.0.0.0</NewExternalIPAddress>");
    });
    router.location = device.base() + "/desc.xml";
    // The advertised endpoint must carry the port the router granted, not the one requested.
    router.natpmp_port = 41000;   // another port than asked for
    // A stranger answering NAT-PMP first is not heard.
    ASSERT_EQ(start(), 0);
    const knet_hostep_status &s = run(1);
    EXPECT_STREQ(s.method, "nat-pmp");
    EXPECT_STREQ(s.endpoint, "198.51.100.7:41000");
    EXPECT_STREQ(s.message, "Your router forwards UDP port 41000 (NAT-PMP).");
}

TEST_F(HostEp, a_refused_mapping_goes_to_stun_and_silence_ends_with_nothing) {
    router.natpmp_result = 2;
    ASSERT_EQ(start(), 0);   // no SSDP answer: NAT-PMP after 2500 ms
    // At 50 ms a round the 2500 ms of SSDP silence pass in about 50 rounds.
    const knet_hostep_status &s = run(50);
    EXPECT_STREQ(s.method, "stun");
    EXPECT_STREQ(s.endpoint, "203.0.113.7:40001");
    EXPECT_NE(std::string(s.message).find("No UPnP or NAT-PMP router answered."), std::string::npos);
    knet_hostep_ctl_reset(ctl);
    // No router allowed and a silent STUN server: three requests, then nothing.
    setenv("KNET_HOST_RELAY_NO_ROUTER", "1", 1);
    router.stun_answers = false;
    // Zeroed so that requests from the first discovery do not count towards the three expected
    // below.
    router.stun_requests = 0;
    ASSERT_EQ(start(), 0);
    // Checked before any step: without a router to ask, the discovery starts directly in this
    // state.
    EXPECT_EQ(ctl->discovery->state, 6);
    const knet_hostep_status &none = run(100);
    EXPECT_EQ(router.stun_requests, 3);
    EXPECT_STREQ(none.endpoint, "");
    EXPECT_STREQ(none.method, "");
    EXPECT_STREQ(none.message, "Could not find a public address for this machine: the lobby server will relay the match.");
}

TEST_F(HostEp, a_guest_probes_the_host_and_reports_the_path) {
    setenv("KNET_HOST_RELAY_ENDPOINT", "127.0.0.1:1", 1);
    // The host side: a discovery of its own that answers probes on its port.
    knet_hostep_ctl *host = knet_hostep_ctl_create();
    // The override finishes this discovery at once, without a STUN server. Its advertised port 1
    // plays no part, because the guest is pointed at the real port taken from the status.
    ASSERT_EQ(knet_hostep_start(host, 0, nullptr, 0), 0);
    uint16_t port = host->discovery->status.port;
    std::vector<std::string> sent;
    auto send = [](const char *json, void *user) {
        ((std::vector<std::string> *)user)->push_back(json);
        return 0;
    };
    std::string target = "127.0.0.1:" + std::to_string(port);
    knet_hostep_params p{1, 0, 0, target.c_str(), nullptr, send, &sent};
    knet_hostep_pump(ctl, &p);   // sets up the series
    EXPECT_EQ(ctl->mode, 2u);
    // Each round the guest pumps, the host steps and answers, and the guest reads the answer on
    // its next pump. The sleeps give the packets real time, while the test clock moves 100 ms.
    for (int i = 0; i < 20 && sent.empty(); i++) {
        knet_hostep_pump(ctl, &p);
        usleep(2000);
        knet_hostep_step(host->discovery);
        usleep(2000);
        test_clock::now += 100;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "{\"op\":\"path_report\",\"path\":\"direct\"}");
    EXPECT_STREQ(ctl->reported_path, "direct");
    // A target that never answers: six probes 400 ms apart, then "fail".
    udp_peer silent;
    target = silent.endpoint();
    // Assigning to target may move its buffer, so the pointer in the parameters is taken afresh.
    p.probe_target = target.c_str();
    sent.clear();
    // Forty rounds make 4000 ms, enough for six probes 400 ms apart plus the wait after the last
    // one.
    for (int i = 0; i < 40 && sent.empty(); i++) {
        knet_hostep_pump(ctl, &p);
        test_clock::now += 100;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "{\"op\":\"path_report\",\"path\":\"fail\"}");
    usleep(2000);
    EXPECT_EQ(silent.drain().size(), 6u);
    // This second controller belongs to the test, so TearDown does not clean it up.
    knet_hostep_ctl_reset(host);
    free(host);
}

TEST_F(HostEp, a_host_reports_each_new_endpoint_once) {
    setenv("KNET_HOST_RELAY_ENDPOINT", "198.51.100.9:7777", 1);
    std::vector<std::string> sent;
    // The callback reads this through a pointer, so the test can switch from refusing to accepting
    // between pumps.
    int refuse = 1;
    struct ctx {
        std::vector<std::string> *sent;
        int *refuse;
    } c{&sent, &refuse};
    auto send = [](const char *json, void *user) {
        ctx *x = (ctx *)user;
        if (*x->refuse) return -1;
        x->sent->push_back(json);
        return 0;
    };
    knet_hostep_params p{1, 1, 0, nullptr, nullptr, send, &c};
    knet_hostep_pump(ctl, &p);   // refused: tried again next time
    EXPECT_TRUE(sent.empty());
    refuse = 0;
    knet_hostep_pump(ctl, &p);
    // The endpoint was accepted on the previous pump, so this one must send nothing.
    knet_hostep_pump(ctl, &p);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"198.51.100.9:7777\"}");
    // The same endpoint after a restart is not sent again; a new one is.
    knet_hostep_ctl_on_launch(ctl);
    knet_hostep_pump(ctl, &p);
    EXPECT_EQ(sent.size(), 1u);
    knet_hostep_ctl_on_launch(ctl);
    // Set after the restart but before the pump: the new value is picked up when the pump starts
    // the next discovery.
    setenv("KNET_HOST_RELAY_ENDPOINT", "198.51.100.9:7778", 1);
    knet_hostep_pump(ctl, &p);
    ASSERT_EQ(sent.size(), 2u);
    // Inactive: no discovery.
    p.active = 0;
    // Pumping while inactive tears down the running discovery and returns the mode to 0.
    knet_hostep_pump(ctl, &p);
    EXPECT_EQ(ctl->discovery, nullptr);
    EXPECT_EQ(ctl->mode, 0u);
}
