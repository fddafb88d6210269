// Hand-built datagrams for the link tests: any type and payload, sealed with
// a good trailer, so that a test reaches the checks behind the trailer.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "net/session/link/knet_wire.h"

// Header, payload and trailer into buf: the datagram's length, or -1.
inline int32_t wire_kit_raw(uint8_t *buf, size_t cap, uint32_t magic, uint16_t type,
                            uint32_t session, const std::vector<uint8_t> &payload) {
    if (cap < KNET_HEADER_SIZE + payload.size()) return -1;
    const uint8_t header[10] = {(uint8_t)magic,   (uint8_t)(magic >> 8),    (uint8_t)(magic >> 16),
                                (uint8_t)(magic >> 24), (uint8_t)type,     (uint8_t)(type >> 8),
                                (uint8_t)session, (uint8_t)(session >> 8), (uint8_t)(session >> 16),
                                (uint8_t)(session >> 24)};
    memcpy(buf, header, sizeof header);
    if (!payload.empty()) memcpy(buf + KNET_HEADER_SIZE, payload.data(), payload.size());
    return knet_wire_seal(buf, KNET_HEADER_SIZE + payload.size(), cap);
}
