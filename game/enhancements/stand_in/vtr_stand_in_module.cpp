// The stand-in game module of programs made for other images (the demo, the
// public test ROMs, fixtures): a descriptor whose slots are all empty, so the
// program offers no game options, callbacks or pictures of its own. Those
// images declare none of the game's hook sites, which the game module's
// plug-ins would need.
#include "driver/game_module.h"

namespace {
const game_module_descriptor stand_in_module = {};
}

const game_module_descriptor *vtr_get_game_module() { return &stand_in_module; }
