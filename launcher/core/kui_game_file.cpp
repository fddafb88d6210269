// The game file the launcher starts with.
#include "launcher/core/kui_model.h"

// Until the game file's identity is worked out, the launcher starts with
// nothing selected.
void kui_init_game_file(kui_model *, const kui_host_desc *, const char *) {}
void kui_cfg_publish_rom_path(kui_model *) {}
