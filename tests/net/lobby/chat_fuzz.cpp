#include "chat_fuzz.h"

#include <cstring>
#include <string>
#include <vector>

#include "net/lobby/account.h"
#include "net/lobby/chat_filter.h"

namespace {

// The filter never lengthens a text, keeps it terminated within its buffer,
// and leaves a text it masked nothing in unchanged.
bool fuzz_filter(const std::string &text) {
    for (size_t size : {text.size() + 1, (size_t)256, (size_t)7}) {
        std::vector<char> buffer(size + 1, 'Z');
        size_t n = text.size() < size ? text.size() : size;
        memcpy(buffer.data(), text.data(), n);
        if (n < size) buffer[n] = 0;
        std::string before(buffer.data(), strnlen(buffer.data(), size));
        int matches = knet_chat_filter_apply(buffer.data(), size);
        if (buffer[size] != 'Z' || matches < 0) return false;
        size_t after = strnlen(buffer.data(), size);
        if (matches == 0 && std::string(buffer.data(), after) != before) return false;
        if (matches > 0 && (after >= size || after > before.size())) return false;
    }
    return true;
}

// A report is either nothing or one object that ends where its length says.
bool fuzz_report(const std::string &text) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (parts.size() < 24) {
        size_t next = text.find('|', at);
        parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    while (parts.size() < 4) parts.push_back("");
    std::vector<const char *> ids;
    for (size_t i = 2; i < parts.size(); i++) ids.push_back(parts[i].c_str());
    knet_chat_report_context context{"Voltan Rising", parts[0].c_str(), "linux", "ws://x", "L1", "lobby"};
    for (size_t size : {(size_t)64, (size_t)300, (size_t)2048}) {
        std::vector<char> out(size + 1, 'Z');
        int n = knet_chat_report_build(out.data(), size, ids.data(), (int)ids.size(), parts[1].c_str(),
                                       parts[0].c_str(), &context);
        if (out[size] != 'Z' || n < 0 || (size_t)n >= size) return false;
        if (n == 0 && out[0] != 0) return false;
        if (n > 0 && (strlen(out.data()) != (size_t)n || out[n - 1] != '}')) return false;
    }
    return true;
}

// A field read from a reply fits its buffer and is present exactly when it is
// not empty.
bool fuzz_account_reply(const std::string &text) {
    for (const char *name : {"session", "handle", "nonce", "url", "code", "x"}) {
        for (size_t size : {(size_t)1, (size_t)5, (size_t)128}) {
            std::vector<char> out(size + 1, 'Z');
            bool present = knet_account_reply_field(text.c_str(), name, out.data(), size);
            if (out[size] != 'Z' || strnlen(out.data(), size) >= size) return false;
            if (present != (out[0] != 0)) return false;
        }
    }
    return true;
}

}  // namespace

bool chat_fuzz_one(const uint8_t *data, size_t size) {
    if (size == 0) return true;
    std::string text((const char *)data + 1, size - 1);
    switch (data[0] % CHAT_FUZZ_TARGETS) {
        case CHAT_FUZZ_FILTER: return fuzz_filter(text);
        case CHAT_FUZZ_REPORT: return fuzz_report(text);
        default: return fuzz_account_reply(text.c_str());
    }
}
