// The image a whole-ROM test binary runs: one record per binary, generated
// from the test table of whole_rom.cmake.
#pragma once

struct whole_rom_case {
    const char *name;
    const char *image;
    int frames;
    // "" none, "acccoin" AccuracyCoin's automation, or frame ranges with the
    // pad byte held: "30-39:08,120-139:04".
    const char *input;
    int min_translated_percent;  // of the run's cycles spent in translated code
};

extern const whole_rom_case whole_rom_this;
