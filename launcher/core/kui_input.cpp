// Player counts, Transfer Pak slots and memory-card inspection.
#include <cstring>

#include "launcher/core/kui_model.h"

int kui_max_players(const kui_model *m) {
    if (!m || m->max_players <= 0) return 1;
    int n = m->max_players > 8 ? 8 : m->max_players;
    // Past two players a PlayStation needs its multitap.
    if (n > 2 && m->profile && strcmp(m->profile->id, "psx") == 0 && !m->settings.multitap) n = 2;
    return n;
}

int kui_pak_slot_count(const kui_model *m) {
    if (!m) return 0;
    int n = kui_max_players(m);
    if (!(m->profile && m->profile->ignore_host_pak_count) && m->pak_slot_count < n) n = m->pak_slot_count;
    return n < 0 ? 0 : n > 4 ? 4 : n;
}

void kui_tpak_inspect(kui_model *m, int slot) {
    if (!m || slot < 0 || slot >= kui_pak_slot_count(m)) return;
    memset(&m->tpak_info[slot], 0, sizeof m->tpak_info[slot]);
    m->tpak_valid[slot] = 0;
    const char *rom = m->settings.tpak_rom[slot];
    const char *save = m->settings.tpak_save[slot];
    if (!m->inspect_tpak || !rom[0]) return;
    kui_tpak_info info{};
    if (m->inspect_tpak(rom, save[0] ? save : nullptr, &info)) {
        m->tpak_info[slot] = info;
        m->tpak_valid[slot] = 1;
    }
}

void kui_memcard_inspect(kui_model *m, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    m->memcard_inspected[slot] = 0;
    m->memcard_formatted[slot] = 0;
    const char *path = m->settings.memcard_path[slot];
    if (!m->inspect_memcard || !path[0]) return;
    kui_memcard_info info{};
    if (!m->inspect_memcard(path, &info)) return;
    uint16_t used = 0;
    for (int block = 0; block < 15; ++block)
        if (info.used[block]) used |= static_cast<uint16_t>(1u << block);
    m->memcard_used_blocks[slot] = used;
    m->memcard_formatted[slot] = info.formatted ? 1 : 0;
    m->memcard_inspected[slot] = 1;
}
