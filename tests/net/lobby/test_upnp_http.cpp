// The UPnP HTTP client against a test HTTP server on 127.0.0.1, and the
// parsers of SSDP answers, device descriptions and URLs.
#include "net/lobby/upnp_http.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http_test_server.h"

namespace {

// Polls until the request ends either way. 5000 rounds of 1 ms outlast the 2000 ms deadlines used
// below, so the client's own deadline comes first; -1 means it reached neither state and keeps the
// test from hanging.
int run(knet_http_client *c) {
    for (int i = 0; i < 5000; i++) {
        int s = knet_http_poll(c);
        if (s == KNET_HTTP_COMPLETE || s == KNET_HTTP_FAILED) return s;
        usleep(1000);
    }
    return -1;
}

}  // namespace

// Blanks around the value are trimmed, and a value of nothing but blanks counts as no header, with
// 0 returned.
TEST(UpnpHttp, the_location_header_is_found_in_any_case) {
    char out[512];
    EXPECT_EQ(knet_ssdp_parse_location("HTTP/1.1 200 OK\r\nST: x\r\nLOCATION:  http://10.0.0.1:5000/d.xml \t\r\n\r\n",
                                       out, sizeof out), 1);
    EXPECT_STREQ(out, "http://10.0.0.1:5000/d.xml");
    EXPECT_EQ(knet_ssdp_parse_location("HTTP/1.1 200 OK\r\nLoCaTiOn: http://a/b\r\n", out, sizeof out), 1);
    EXPECT_STREQ(out, "http://a/b");
    // A header whose name merely ends in "location" is not it.
    EXPECT_EQ(knet_ssdp_parse_location("HTTP/1.1 200 OK\r\nX-Location: http://a/b\r\n", out, sizeof out), 0);
    EXPECT_EQ(knet_ssdp_parse_location("HTTP/1.1 200 OK\r\nLocation:   \r\n", out, sizeof out), 0);
}

// A leading slash keeps only the scheme, host and port of the base. Other relative URLs replace
// what follows the last slash of the base's path, so ctl on /a/b/desc.xml becomes /a/b/ctl; a base
// without a path gets a slash first. An absolute URL, or an empty base, leaves the URL as it is.
TEST(UpnpHttp, relative_urls_resolve_against_their_base) {
    struct row {
        const char *url, *base, *want;
    } rows[] = {
        {"/ctl/IPConn", "http://10.0.0.1:5000/root/desc.xml", "http://10.0.0.1:5000/ctl/IPConn"},
        {"ctl/IPConn", "http://10.0.0.1:5000/", "http://10.0.0.1:5000/ctl/IPConn"},
        {"ctl/IPConn", "http://10.0.0.1:5000/desc.xml", "http://10.0.0.1:5000/ctl/IPConn"},
        {"ctl", "http://10.0.0.1:5000/a/b/desc.xml", "http://10.0.0.1:5000/a/b/ctl"},
        {"ctl", "http://10.0.0.1", "http://10.0.0.1/ctl"},
        {"http://other/x", "http://10.0.0.1/", "http://other/x"},
        {"ctl", "", "ctl"},
    };
    for (const row &r : rows) {
        char out[512];
        ASSERT_EQ(knet_url_resolve(r.url, r.base, out, sizeof out), 1);
        EXPECT_STREQ(out, r.want) << r.url << " on " << r.base;
    }
    char out[8];
    EXPECT_EQ(knet_url_resolve(nullptr, "x", out, sizeof out), 0);
}

TEST(UpnpHttp, the_description_prefers_ip_connection_2_then_1_then_ppp) {
    auto service = [](const char *type, const char *control) {
        return std::string("<service><serviceType>") + type + "</serviceType><controlURL>" + control +
               "</controlURL></service>";
    };
    std::string v1 = service("urn:schemas-upnp-org:service:WANIPConnection:1", "/ip1");
    std::string v2 = service("urn:schemas-upnp-org:service:WANIPConnection:2", "ip2");
    std::string ppp = service("urn:schemas-upnp-org:service:WANPPPConnection:1", "/ppp");
    char control[512], type[96];
    // The services stand in reverse order of preference, so taking the first match would fail.
    // URLBase has port 49000 and the description's own URL 5000, which shows which of the two the
    // relative ip2 was resolved against.
    std::string d = "<root><URLBase>http://10.0.0.1:49000/</URLBase>" + ppp + v1 + v2 + "</root>";
    ASSERT_EQ(knet_upnp_parse_description(d.c_str(), "http://10.0.0.1:5000/x.xml", control, type), 1);
    EXPECT_STREQ(type, "urn:schemas-upnp-org:service:WANIPConnection:2");
    EXPECT_STREQ(control, "http://10.0.0.1:49000/ip2");
    // Without a URLBase the control URL resolves against the address the description came from.
    d = "<root>" + ppp + "</root>";
    ASSERT_EQ(knet_upnp_parse_description(d.c_str(), "http://10.0.0.1:5000/x.xml", control, type), 1);
    EXPECT_STREQ(type, "urn:schemas-upnp-org:service:WANPPPConnection:1");
    EXPECT_STREQ(control, "http://10.0.0.1:5000/ppp");
    EXPECT_EQ(knet_upnp_parse_description("<root></root>", "http://a/", control, type), 0);
    // Prefixed elements match, closing tags do not.
    char v[64];
    ASSERT_TRUE(knet_xml_element("<s:Body><m:NewExternalIPAddress>1.2.3.4</m:NewExternalIPAddress>",
                                 "NewExternalIPAddress", v, sizeof v));
    EXPECT_STREQ(v, "1.2.3.4");
    EXPECT_FALSE(knet_xml_element("</NewExternalIPAddress>", "NewExternalIPAddress", v, sizeof v));
    // Here the name is an attribute inside another element's tag, which must not match.
    EXPECT_FALSE(knet_xml_element("<a b:NewExternalIPAddress>", "NewExternalIPAddress", v, sizeof v));
    // Names and values alternate, and the count passed below is of pairs, so 2 covers these four
    // strings. An empty value still yields its element.
    const char *args[] = {"NewRemoteHost", "", "NewExternalPort", "7777"};
    char body[1024];
    ASSERT_GT(knet_soap_body(body, sizeof body, "DeletePortMapping", "urn:x:1", args, 2), 0);
    EXPECT_NE(strstr(body, "<u:DeletePortMapping xmlns:u=\"urn:x:1\"><NewRemoteHost></NewRemoteHost>"
                           "<NewExternalPort>7777</NewExternalPort></u:DeletePortMapping></s:Body></s:Envelope>\r\n"),
              nullptr);
    // The action element alone is longer than 100 bytes, so the body cannot fit and the call fails
    // instead of cutting it.
    EXPECT_EQ(knet_soap_body(body, 100, "DeletePortMapping", "urn:x:1", args, 2), -1);
}

// One client serves all requests in turn: initialised once, begun again after each one ends, and
// freed at the end.
TEST(UpnpHttp, requests_complete_on_their_length_on_close_or_fail) {
    http_test_server server([](const std::string &req) -> std::string {
        if (req.find("GET /len") == 0) return "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
        if (req.find("GET /close") == 0) return "HTTP/1.1 200 OK\r\n\r\nuntil close";
        if (req.find("POST /soap") == 0) return "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
        // Any other path gets an empty reply, which the /silent request below relies on to run
        // into its deadline.
        return "";
    });
    server.close_after = false;   // the length alone must end the first request
    knet_http_client c;
    knet_http_init(&c);
    ASSERT_EQ(knet_http_begin(&c, (server.base() + "/len").c_str(), nullptr, nullptr, 2000), 0);
    ASSERT_EQ(run(&c), KNET_HTTP_COMPLETE);
    EXPECT_EQ(c.status, 200);
    EXPECT_STREQ(knet_http_body(&c), "hello");
    // The server's port varies, so the match stops at the colon after the host.
    EXPECT_NE(server.taken()[0].find("GET /len HTTP/1.1\r\nHost: 127.0.0.1:"), std::string::npos);
    // The /close reply carries no Content-Length, so only the closed connection can mark the end
    // of its body. The flag has to be set before that request begins.
    server.close_after = true;
    ASSERT_EQ(knet_http_begin(&c, (server.base() + "/close").c_str(), nullptr, nullptr, 2000), 0);
    ASSERT_EQ(run(&c), KNET_HTTP_COMPLETE);
    EXPECT_STREQ(knet_http_body(&c), "until close");
    // An action and a body turn the request into a POST; the client puts the quotes around the
    // action and counts the length, 4 for <b/>.
    ASSERT_EQ(knet_http_begin(&c, (server.base() + "/soap").c_str(), "urn:x:1#Act", "<b/>", 2000), 0);
    ASSERT_EQ(run(&c), KNET_HTTP_COMPLETE);
    // An HTTP error status is still a completed request: callers have to look at the status, as
    // FAILED does not cover it.
    EXPECT_EQ(c.status, 500);
    // Requests are kept in order of arrival: /len is 0, /close 1 and /soap 2. A request added
    // before this one would shift the index.
    std::string post = server.taken()[2];
    EXPECT_NE(post.find("SOAPAction: \"urn:x:1#Act\"\r\nContent-Length: 4\r\n"), std::string::npos) << post;
    EXPECT_EQ(post.substr(post.size() - 4), "<b/>");
    // A server that never answers: the deadline fails the request.
    ASSERT_EQ(knet_http_begin(&c, (server.base() + "/silent").c_str(), nullptr, nullptr, 100), 0);
    EXPECT_EQ(run(&c), KNET_HTTP_FAILED);
    // An unsupported scheme, an empty host and port 0 are refused by the begin call itself, with
    // nothing to poll.
    EXPECT_EQ(knet_http_begin(&c, "https://127.0.0.1/", nullptr, nullptr, 100), -1);
    EXPECT_EQ(knet_http_begin(&c, "http://:80/", nullptr, nullptr, 100), -1);
    EXPECT_EQ(knet_http_begin(&c, "http://127.0.0.1:0/", nullptr, nullptr, 100), -1);
    knet_http_free(&c);
}
