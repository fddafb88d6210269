// The disk assistant.
#include "cartridge/fds.h"

// Stand-in until the disk assistant lands: nothing to do after a frame.
void cyc_fds_hle_frame() {}
