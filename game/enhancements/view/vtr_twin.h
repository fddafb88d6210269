// Sections made of a working record and the record latched at the sprite
// DMA, working first, each beginning with its magic: the capture, the native
// sprites and the native HUD keep their frames this way.
#pragma once

#include <cstdint>
#include <cstring>

template <typename Record>
int vtr_twin_save(uint8_t *dst, int capacity, Record &working, Record &latched, const char magic[4]) {
    const int bytes = int(2 * sizeof(Record));
    if (!dst || capacity < bytes) return -1;
    memcpy(working.magic, magic, 4);
    memcpy(latched.magic, magic, 4);
    memcpy(dst, &working, sizeof working);
    memcpy(dst + sizeof working, &latched, sizeof latched);
    return bytes;
}

// Both records of a present section, each checked by `ok` (a zero-length
// section is the caller's to judge).
template <typename Record>
bool vtr_twin_valid(const uint8_t *data, int length, bool (*ok)(const Record &)) {
    if (!data || length != int(2 * sizeof(Record))) return false;
    static Record scratch;  // some records are too large for the stack
    for (int i = 0; i < 2; i++) {
        memcpy(&scratch, data + i * sizeof(Record), sizeof(Record));
        if (!ok(scratch)) return false;
    }
    return true;
}

template <typename Record>
void vtr_twin_copy_in(const uint8_t *data, Record &working, Record &latched) {
    memcpy(&working, data, sizeof working);
    memcpy(&latched, data + sizeof working, sizeof latched);
}
