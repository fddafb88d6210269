// Stand-ins for driver services that have not landed yet. The callers
// already call them where they belong.

// The replay recorder's policy: whether recording is allowed with the mods
// that run now. Until the recorder lands there is nothing to decide.
void cyc_replay_apply_policy() {}
