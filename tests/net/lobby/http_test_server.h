// A tiny HTTP server for tests on 127.0.0.1: a thread that answers each
// connection with the next canned response and keeps the requests it read.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct http_test_server {
    int listener = -1;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::string> requests;
    // Answers a request; an empty answer leaves the connection open and silent.
    std::function<std::string(const std::string &)> answer;
    bool close_after = true;
    std::thread thread;

    explicit http_test_server(std::function<std::string(const std::string &)> fn) : answer(std::move(fn)) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, (sockaddr *)&a, sizeof a);
        socklen_t len = sizeof a;
        getsockname(listener, (sockaddr *)&a, &len);
        port = ntohs(a.sin_port);
        listen(listener, 8);
        thread = std::thread([this] { run(); });
    }
    ~http_test_server() {
        stop = true;
        thread.join();
        close(listener);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> g(lock);
        return requests;
    }
    void run() {
        while (!stop) {
            pollfd p = {listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(listener, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[4096];
            // Read the header, then a body of Content-Length bytes.
            while (!stop) {
                pollfd q = {c, POLLIN, 0};
                if (poll(&q, 1, 20) <= 0) continue;
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, (size_t)n);
                size_t end = req.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                size_t cl = req.find("Content-Length: ");
                size_t body = cl == std::string::npos ? 0 : std::stoul(req.substr(cl + 16));
                if (req.size() >= end + 4 + body) break;
            }
            {
                std::lock_guard<std::mutex> g(lock);
                requests.push_back(req);
            }
            std::string out = answer(req);
            if (!out.empty()) {
                size_t at = 0;
                while (at < out.size()) {
                    ssize_t n = write(c, out.data() + at, out.size() - at);
                    if (n <= 0) break;
                    at += (size_t)n;
                }
            }
            if (close_after || out.empty()) {
                // Hold a silent connection until the test ends it.
                while (out.empty() && !stop) usleep(5000);
                close(c);
            }
        }
    }
};
