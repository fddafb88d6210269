// One fuzz input through the QA server's framing, dispatch and field scan,
// against a table of test commands that read every kind of field, with the
// replies kept in memory. Shared by the seeded loop in test_qa_server.cpp
// and the libFuzzer target fuzz_qa.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "window/qa_server.h"

namespace qa_fuzz {

inline std::string replies;

inline void sink(const char *bytes, size_t length, void *) { replies.append(bytes, length); }

inline void fields(int id, const char *line) {
    char text[16], quoted[64];
    int32_t n = 0;
    bool b = false;
    int got = cyc_qa_get_text(line, "path", text, sizeof text);
    cyc_qa_get_int(line, "addr", &n);
    cyc_qa_get_bool(line, "on", &b);
    cyc_qa_json_quote(got == 1 ? text : "", quoted, sizeof quoted);
    char out[128];
    snprintf(out, sizeof out, "\"path\":%s,\"addr\":%d,\"on\":%s", quoted, n, b ? "true" : "false");
    cyc_qa_reply_ok(id, out);
}

inline void fail(int id, const char *line) { cyc_qa_reply_error(id, line); }

// Every reply is one line holding one object with its id and ok.
inline bool replies_whole(const std::string &r) {
    size_t start = 0;
    while (start < r.size()) {
        size_t end = r.find('\n', start);
        if (end == std::string::npos) return false;
        std::string line = r.substr(start, end - start);
        if (line.rfind("{\"id\":", 0) != 0 || line.back() != '}') return false;
        if (line.find(",\"ok\":true") == std::string::npos && line.find(",\"ok\":false,\"err\":\"") == std::string::npos)
            return false;
        start = end + 1;
    }
    return true;
}

// The first byte picks the size of the pieces the rest arrives in.
inline bool one(const uint8_t *data, size_t size) {
    cyc_qa_reset_table();
    cyc_qa_register_command("fields", "reads every kind of field", fields);
    cyc_qa_register_command("fail", nullptr, fail);
    replies.clear();
    cyc_qa_set_test_sink(sink, nullptr);
    size_t piece = size ? 1 + data[0] * 16u : 1;
    for (size_t at = size ? 1 : 0; at < size; at += piece)
        cyc_qa_feed((const char *)data + at, size - at < piece ? size - at : piece);
    cyc_qa_feed("\n", 1);
    cyc_qa_set_test_sink(nullptr, nullptr);
    return replies_whole(replies);
}

}  // namespace qa_fuzz
