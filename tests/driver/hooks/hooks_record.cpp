// The build record of the hook-site fixture (hooks_rom.s): its declared
// sites, in dispatch order. The tests fill in the check values of the sites
// that must match, from the fixture's own bytes.
#include "driver/build_info.h"
#include "driver/hooks.h"

cyc_hook_site hooks_test_sites[] = {
    {"vtr.test.sub", 0xC00C, 8, 0, 0},
    {"vtr.test.after", 0xC007, 8, 0, 0xDEADBEEFu},  // other bytes than the fixture's
    {"vtr.test.sub-second", 0xC00C, 8, 0, 0},
    {nullptr, 0xC00F, 0, 0, 0},               // plug-ins match it by PC
    {"vtr.test.too-long", 0xC012, 17, 0, 0},  // a check above 16 bytes never passes
};

const cyc_build_record cyc_build_info = {
    0, 0, 0, 1, nullptr, 0, sizeof hooks_test_sites / sizeof hooks_test_sites[0], hooks_test_sites, nullptr, nullptr,
};

const char cyc_build_image_crc[9] = "00000000";
const char cyc_build_image_sha256[65] = "";
