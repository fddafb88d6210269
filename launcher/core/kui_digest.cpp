// The project's SHA code under the launcher's names.
#include "launcher/core/kui_digest.h"

#include "driver/digest.h"

void kui_sha256(const uint8_t *data, size_t length, uint8_t out[32]) { sha256_digest(data, length, out); }
void kui_sha1(const uint8_t *data, size_t length, uint8_t out[20]) { sha1_digest(data, length, out); }
void kui_sha1_hex(const uint8_t digest[20], char out[41]) { digest_hex(digest, 20, out); }
