// The first-run set-up and the generate flow: which set-up step may continue,
// when the set-up may close, why generating is blocked, and how a generate
// request becomes prepare and rebuild jobs.
#pragma once

struct kui_model;

bool kui_toolchain_can_continue(const kui_model *m);
void kui_skip_toolchain_update(kui_model *m);
bool kui_can_generate(const kui_model *m);
void kui_setup_finish(kui_model *m);
bool kui_generate_available(const kui_model *m);
// Null when nothing blocks, or when the BIOS needs no rebuild.
const char *kui_generate_blocked_reason(const kui_model *m);
void kui_generate_and_rebuild(kui_model *m);
void kui_begin_generate(kui_model *m);
