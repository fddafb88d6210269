// A build record whose sites the registry tests bind plug-ins to.
#include "driver/build_info.h"
#include "driver/hooks.h"

static const cyc_hook_site sites[] = {
    {"vtr.view.frame", 0xD1D4, 8, 0, 0},
    {nullptr, 0xC100, 0, 0, 0},
};

const cyc_build_record cyc_build_info = {0, 0, 0, 1, nullptr, 0, 2, sites, nullptr, nullptr};

const char cyc_build_image_crc[9] = "00000000";
const char cyc_build_image_sha256[65] = "";
