// The launcher core as the program driver calls it.
#pragma once

// Why an online match ended or could not start (up to 96 characters; null
// clears it), reported to the lobby by the next launcher run.
void cyc_launcher_set_refusal(const char *reason);
// The reason kept for the next launcher run.
const char *cyc_launcher_refusal();
