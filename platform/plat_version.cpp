// The build gives the number (platform/CMakeLists.txt), to this file alone.
#include "platform/plat_version.h"

const char *plat_version() { return TOBRIN_VERSION; }
