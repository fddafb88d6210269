// The patched-ROM cache that PLAY fills when the user boots with a patch,
// and the one-time MSU-1 patch offer.
#pragma once

struct kui_model;

// PLAY's patch step: false stops the launch and patch_status says why.
bool kui_prepare_patched_rom(kui_model *m);
void kui_set_rom_patch_path(kui_model *m, const char *path);
void kui_toggle_rom_patch(kui_model *m);
void kui_clear_rom_patch(kui_model *m);
void kui_write_msu1_patched_rom(kui_model *m);
void kui_skip_msu1_patch(kui_model *m);
