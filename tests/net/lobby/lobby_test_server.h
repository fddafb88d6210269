// Runs the test lobby server (lobby_server.py) as a child process on a port
// the system picks, and drives it through its control commands.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

#if !defined(LOBBY_SERVER_SCRIPT) || !defined(LOBBY_PYTHON)
#error "LOBBY_SERVER_SCRIPT names the test server, LOBBY_PYTHON the Python 3 that runs it"
#endif

extern char **environ;

struct lobby_test_server {
    pid_t pid = -1;
    FILE *to = nullptr;
    FILE *from = nullptr;
    int port = 0;

    bool secure = false;

    // Extra arguments: "--tls CERT KEY" serves TLS, "--proxy-to PORT
    // --upstream-ca CA" makes a man in the middle.
    bool start(const std::vector<std::string> &args = {}) {
        for (size_t i = 0; i < args.size(); i++) secure = secure || args[i] == "--tls";
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        char python[] = LOBBY_PYTHON, script[] = LOBBY_SERVER_SCRIPT;
        std::vector<char *> argv = {python, script};
        for (const std::string &a : args) argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        int r = posix_spawn(&pid, python, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        if (r != 0) {
            pid = -1;
            close(in[1]);
            close(out[0]);
            return false;
        }
        to = fdopen(in[1], "w");
        from = fdopen(out[0], "r");
        std::string first = line();
        return sscanf(first.c_str(), "PORT %d", &port) == 1 && port > 0;
    }

    std::string line() {
        char buf[1 << 16];
        std::string all;
        while (fgets(buf, sizeof buf, from)) {
            all += buf;
            if (!all.empty() && all.back() == '\n') {
                all.pop_back();
                return all;
            }
        }
        return all.empty() ? "<server gone>" : all;
    }

    // One command; the data of its "OK" answer. A refused command fails the test.
    std::string cmd(const std::string &command) {
        fprintf(to, "%s\n", command.c_str());
        fflush(to);
        std::string answer = line();
        EXPECT_EQ(answer.substr(0, 2), "OK") << command << " -> " << answer;
        return answer.size() > 3 ? answer.substr(3) : "";
    }

    std::string url() const {
        return (secure ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(port) + "/lobby";
    }

    ~lobby_test_server() {
        if (to) fclose(to);   // the server ends when its control input closes
        if (from) fclose(from);
        if (pid > 0) {
            int status;
            for (int i = 0; i < 500; i++) {
                if (waitpid(pid, &status, WNOHANG) == pid) return;
                usleep(10000);
            }
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
};
