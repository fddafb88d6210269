// A seeded fuzz loop over the boot packet and capability checks and the
// scripted-input reader: valid packets and records with a few bytes laid
// over them, raw bytes, and scripted-input texts made of good lines with
// some characters changed. fuzz_netplay.cpp is the same body as a libFuzzer
// target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netplay_fuzz.h"
#include "net/session/link/knet_sim.h"

TEST(NetplayFuzz, mutated_packets_records_and_scripts_stay_clean) {
    uint32_t state = 0x1F2E3D4Cu;
    auto next = [&] { return knet_sim_next(&state); };
    const char *lines[] = {"120 1f 3\n", "# note\n", "\n", "7 ff 0\r\n", "4294967295 0 0\n", "12 0x1f 1\n"};
    int broken = 0;
    std::vector<uint8_t> input;
    for (int i = 0; i < 4000; i++) {
        input.clear();
        uint8_t pick = (uint8_t)(next() % 5);
        input.push_back(pick);
        if (pick == 4) {
            std::string text;
            for (int n = (int)(next() % 6); n > 0; n--) text += lines[next() % 6];
            for (int m = (int)(next() % 3); m > 0 && !text.empty(); m--) text[next() % text.size()] = (char)next();
            input.insert(input.end(), text.begin(), text.end());
        } else {
            // Offset, length change, then the bytes laid over the record.
            uint32_t r = next();
            input.push_back((uint8_t)r);
            input.push_back((uint8_t)(r >> 8) & 0x01);
            input.push_back((uint8_t)(next() % 7 == 0 ? next() : 0));
            for (int n = (int)(next() % 12); n > 0; n--) input.push_back((uint8_t)next());
        }
        if (!netplay_fuzz_one(input.data(), input.size()) && ++broken <= 5)
            ADD_FAILURE() << "invariant broken at iteration " << i;
    }
    EXPECT_EQ(broken, 0);
}
