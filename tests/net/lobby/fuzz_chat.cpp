// libFuzzer target for the chat filter, the chat report builder and the
// account reply reader (see lobby.cmake); built like fuzz_lobby:
//   ninja -C build/fuzz fuzz_chat && build/fuzz/tests/net/lobby/fuzz_chat -max_len=4000
#include <cstdlib>

#include "chat_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!chat_fuzz_one(data, size)) abort();
    return 0;
}
