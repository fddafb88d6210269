// The disk assistant.
#include "cartridge/fds.h"

cyc_fds_hle_state cyc_fds_hle = {};

uint8_t *cyc_fds_hle_state_block(size_t *size) {
    if (size) *size = sizeof cyc_fds_hle;
    return reinterpret_cast<uint8_t *>(&cyc_fds_hle);
}

// Stand-in until the disk assistant lands: nothing to do after a frame.
void cyc_fds_hle_frame() {}
