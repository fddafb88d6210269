// Fresh PlayStation memory-card images.
#include "launcher/core/kui_memcard.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "launcher/core/kui_ini.h"

namespace {

// Builds the card image in memory, frame by frame, and writes it out in one replace. The 64 frames
// of block 0 get the card's tables, and the other 15 blocks stay filled with 0xFF.
constexpr size_t FRAME = 128;

// Must come last on a frame, since the check byte covers bytes 0 to 126; the header's is 0x4D ^
// 0x43 = 0x0E.
void seal(uint8_t *frame) { frame[127] = kui_memcard_checksum(frame); }

}  // namespace

uint8_t kui_memcard_checksum(const uint8_t *frame) {
    uint8_t x = 0;
    for (size_t i = 0; i < 127; i++) x ^= frame[i];
    return x;
}

void kui_format_memory_card(uint8_t *card) {
    memset(card + 0x80, 0xFF, KUI_MEMCARD_SIZE - 0x80);
    // Header frame.
    memset(card, 0, FRAME);
    card[0] = 'M';
    card[1] = 'C';
    seal(card);
    // Directory: every save block free, no next block.
    for (int f = 1; f <= 15; f++) {
        uint8_t *p = card + f * FRAME;
        memset(p, 0, FRAME);
        p[0] = 0xA0;
        p[8] = p[9] = 0xFF;
        seal(p);
    }
    // Broken-sector list: none.
    for (int f = 16; f <= 35; f++) {
        uint8_t *p = card + f * FRAME;
        memset(p, 0, FRAME);
        p[0] = p[1] = p[2] = p[3] = 0xFF;
        p[8] = p[9] = 0xFF;
        seal(p);
    }
    // Frames 36 to 62. They need no seal: the XOR of zeros is 0, which byte 127 already holds.
    memset(card + 36 * FRAME, 0, 27 * FRAME);
    // The write-test frame repeats the header.
    memcpy(card + 63 * FRAME, card, FRAME);
}

int kui_write_new_memory_card(const char *path) {
    if (!path || !*path) return -1;
    std::vector<uint8_t> card(KUI_MEMCARD_SIZE);
    kui_format_memory_card(card.data());
    std::string_view bytes(reinterpret_cast<const char *>(card.data()), card.size());
    return kui_file_replace(path, bytes) ? 0 : -1;
}
