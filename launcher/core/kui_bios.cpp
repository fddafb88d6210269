// The BIOS state of the launcher.
#include "launcher/core/kui_model.h"

// Until BIOS files are checked, a BIOS counts as neither verified nor
// refused.
void kui_bios_check(kui_model *) {}
