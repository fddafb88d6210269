// Synthetic disk images for the disk system's tests: sides made of a
// disk-info block, a file-amount block, and file header / file data pairs.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/fds.h"
#include "machine/ring.h"

struct test_disk_file {
    uint8_t kind = 0;       // 0 PRG RAM, 1 CHR RAM, 2 VRAM
    uint16_t address = 0;   // load address
    std::vector<uint8_t> data;
};

// One side in image order: blocks back to back, zeros up to `side_size`
// (blocks may run past it).
inline std::vector<uint8_t> test_disk_side(const std::vector<test_disk_file> &files, uint32_t side_size = 65500,
                                           uint8_t side_number = 0) {
    std::vector<uint8_t> s(56, 0);
    s[0] = 1;
    memcpy(&s[1], "*NINTENDO-HVC*", 14);
    s[15] = 0x01;  // maker
    s[16] = 'T';
    s[17] = 'O';
    s[18] = 'B';
    s[21] = side_number;
    s.push_back(2);
    s.push_back((uint8_t)files.size());
    uint8_t id = 0;
    for (const test_disk_file &f : files) {
        uint8_t header[16] = {3, id, id, 'F', 'I', 'L', 'E', (uint8_t)('0' + id), ' ', ' ', 0, 0, 0, 0, 0, 0};
        header[11] = (uint8_t)f.address;
        header[12] = (uint8_t)(f.address >> 8);
        header[13] = (uint8_t)f.data.size();
        header[14] = (uint8_t)(f.data.size() >> 8);
        header[15] = f.kind;
        s.insert(s.end(), header, header + 16);
        s.push_back(4);
        s.insert(s.end(), f.data.begin(), f.data.end());
        id++;
    }
    if (s.size() < side_size) s.resize(side_size, 0);
    return s;
}

// A headered image of the given sides.
inline std::vector<uint8_t> test_disk_headered(const std::vector<std::vector<uint8_t>> &sides) {
    std::vector<uint8_t> img(16, 0);
    memcpy(img.data(), "FDS\x1A", 4);
    img[4] = (uint8_t)sides.size();
    for (const auto &s : sides) img.insert(img.end(), s.begin(), s.end());
    return img;
}

// The held events of a kind, oldest first.
inline std::vector<cyc_ring_entry> test_ring_events(uint32_t kind) {
    std::vector<cyc_ring_entry> out;
    const cyc_event_ring_state &r = cyc_event_ring;
    if (!r.entries) return out;
    uint64_t first = r.count > CYC_RING_CAPACITY ? r.count - CYC_RING_CAPACITY : 0;
    for (uint64_t i = first; i < r.count; i++) {
        const cyc_ring_entry &e = r.entries[i % CYC_RING_CAPACITY];
        if (e.kind == kind) out.push_back(e);
    }
    return out;
}
