// libFuzzer target for the chat filter and the chat report builder (see
// lobby.cmake); built like fuzz_lobby:
//   ninja -C build/fuzz fuzz_chat && build/fuzz/tests/net/lobby/fuzz_chat -max_len=4000
#include <cstdlib>

#include "chat_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!chat_fuzz_one(data, size)) abort();
    return 0;
}
