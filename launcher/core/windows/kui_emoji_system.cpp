// Colour emoji on Windows: no back end yet, so the probe reports "none" and
// emoji stay text (flags still come from the flag sheet).
#include "launcher/core/kui_emoji.h"

const kui_emoji_backend *kui_emoji_system_backend() { return nullptr; }
