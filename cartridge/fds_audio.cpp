// The disk system's sound channel.
#include "cartridge/fds.h"

// Stand-in until the disk sound lands: no events to report.
void cyc_fds_audio_flush_events() {}
