// BIOS selection and its state in the model (kui_bios_check is declared with
// the model). The launcher asks the host's check callback about each file.
#pragma once

struct kui_model;

void kui_select_bios(kui_model *m, const char *path);
void kui_set_bios_path(kui_model *m, const char *path);
void kui_bios_revert_pending(kui_model *m);
bool kui_bios_missing(const kui_model *m);
bool kui_system_section_visible(const kui_model *m);
bool kui_bios_needs_rebuild(const kui_model *m);
bool kui_play_needs_bios_rebuild(const kui_model *m);
void kui_open_bios_not_ready(kui_model *m);
void kui_close_bios_not_ready(kui_model *m);
void kui_bios_not_ready_use_openbios(kui_model *m);
// "Generate & rebuild" of the two popups: the second first takes the pending
// file, keeping the current one to go back to when the build fails.
void kui_bios_not_ready_generate(kui_model *m);
void kui_bios_switch_generate(kui_model *m);
void kui_bios_switch_cancel(kui_model *m);
