// The launcher's one-shot digests: the game file's identity, the build's
// expected image digest and the names of patched-ROM cache files.
#pragma once

#include <cstddef>
#include <cstdint>

void kui_sha256(const uint8_t *data, size_t length, uint8_t out[32]);
void kui_sha1(const uint8_t *data, size_t length, uint8_t out[20]);
// 40 lower-case hexadecimal digits and a zero byte.
void kui_sha1_hex(const uint8_t digest[20], char out[41]);
