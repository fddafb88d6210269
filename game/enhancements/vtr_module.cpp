// Stand-in until the game module lands: a descriptor whose slots are all
// empty, so the game offers no options, callbacks or pictures of its own.
#include "driver/game_module.h"

namespace {
const game_module_descriptor vtr_game_module = {};
}

const game_module_descriptor *vtr_get_game_module() { return &vtr_game_module; }
