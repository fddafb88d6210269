// The window's neighbours: each slot reaches the neighbour where it exists
// and a stand-in where it has not landed yet (the stand-ins are marked; a
// neighbour that lands takes its slot over here and nowhere else).
#include "window/services.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cartridge/disk_control.h"
#include "cartridge/disk_save.h"
#include "cartridge/fds.h"
#include "driver/cheat.h"
#include "driver/game_module.h"
#include "driver/presentation.h"
#include "driver/replay.h"
#include "driver/script.h"
#include "driver/state.h"
#include "machine/machine.h"
#include "net/session/netplay.h"
#include "platform/plat.h"
#include "window/menu.h"
#include "window/qa_server.h"
#include "window/states.h"
#include "window/window.h"

namespace {

// A disk image: the fwNES header or a raw side's disk-info block.
bool probe_disk_file(const char *path) {
    if (!path || !*path) return false;
    std::vector<uint8_t> head;
    bool missing;
    char err[128];
    if (!plat_read_file_prefix(path, 16, head, &missing, err, sizeof err) || head.size() < 15) return false;
    if (!memcmp(head.data(), "FDS\x1A", 4)) return true;
    return !memcmp(head.data(), "\x01*NINTENDO-HVC*", 15);
}

// ---- The disk system ---------------------------------------------------------
int32_t disk_button(uint64_t ms, uint32_t frame) { return cyc_disk_button(ms, (long)frame); }
void disk_frame(uint64_t ms, uint32_t frame) { cyc_disk_swap_frame(ms, (long)frame); }
void disk_save_frame(uint32_t frame) { cyc_disk_save_tick((int32_t)frame); }
int32_t disk_side(uint64_t ms, uint32_t frame, int32_t side) { return cyc_disk_request_side(ms, (long)frame, side); }
int32_t disk_eject(uint32_t frame) { return cyc_disk_eject((long)frame); }
int32_t disk_insert(uint32_t frame, int32_t side) { return cyc_disk_insert((long)frame, side); }
void disk_view(cyc_disk_view *out) {
    *out = {};
    out->side = cyc_fds_current_side();
    out->sides = cyc_fds_side_count();
    out->motor = cyc_fds_motor_on();
    out->writing = cyc_fds_writing();
    snprintf(out->hle_status, sizeof out->hle_status, "%s", cyc_disk_hle_status_text());
    snprintf(out->save_status, sizeof out->save_status, "%s", cyc_disk_save_status_text());
}
int32_t hle_axis(const char *word) {
    for (int32_t i = 0; i < 2; i++)
        if (word && cyc_fds_hle_word_equals(word, strlen(word), cyc_fds_hle_switches[i].word)) return i;
    return -1;
}
void set_hle(int32_t axis, int32_t value) { cyc_disk_set_hle_toggle(axis, value < 0 ? 0x80 : value); }

// ---- Input scripts -----------------------------------------------------------
void script_input(uint32_t frame, uint8_t *pads, int32_t count) {
    cyc_script_frame_input((int32_t)frame, pads, count > 0 ? (size_t)count : 0);
}
// Ports without a scripted word keep the word the window gathered.
void script_words(int32_t *words, int32_t count) {
    uint32_t w[4] = {};
    const size_t n = count < 0 ? 0 : count > 4 ? 4 : (size_t)count;
    for (size_t i = 0; i < n; i++) w[i] = (uint32_t)words[i];
    cyc_script_extra_words(w, n);
    for (size_t i = 0; i < n; i++) words[i] = (int32_t)w[i];
}

// ---- Replays ------------------------------------------------------------------
void replay_settings_path(const char *path) {
    cyc_replay_set_rom_path(path && *path ? path : cyc_settings_default_path());
}
void replay_policy(int32_t view_mode) { cyc_replay_set_policy((uint32_t)view_mode); }

// ---- Stand-ins -------------------------------------------------------------
// Online play: the session's per-frame hand-over. The local seat plays the
// pad the session names; its extra input bits travel with the pad.
int32_t net_admit(uint8_t pad, int32_t word) { return nes_netplay_admit_frame_ex(pad, (uint32_t)word & 3); }
void cheat_frame(uint32_t frame) { cyc_cheat_frame((int32_t)frame); }
bool state_buffer(uint8_t **buffer, uint64_t *size, char *message, uint64_t message_size) {
    size_t length = 0;
    const bool ok = cyc_state_save_buffer(buffer, &length, message, (size_t)message_size);
    *size = length;
    return ok;
}
void apply_pending_width() { cyc_presentation_apply_pending(); }
// Runtime menu, state slots, rewind.
void ui_open_states(bool rewind) { cyc_ui_open_states(rewind); }
void rewind_configure(int32_t enabled, int32_t depth, int32_t interval) {
    cyc_rewind_configure(enabled != 0, depth, interval);
}
// Cheats: a QA cheat text is parsed and run at once (a POKE writes now, a
// hold is re-applied by every offline frame). A QA poke is a POKE of the
// cheat engine too: it writes only plain RAM (CPU RAM and its mirrors, PRG
// RAM when the board has it), write watchers see it, and the replay
// recorder logs it, so that a re-run of the segment makes the same write.
bool cheat_run(const char *text, char *message, size_t size) {
    cyc_cheat_command command;
    if (!cyc_cheat_parse(text, &command, message, size)) return false;
    cyc_cheat_run_now(&command);
    return true;
}
void cheat_poke(uint16_t address, uint8_t value) {
    cyc_cheat_command poke = {};
    poke.kind = CYC_CHEAT_POKE;
    poke.first = poke.last = address;
    poke.value = value;
    cyc_cheat_run_now(&poke);
}
uint32_t cheat_holds(char *text, size_t size) {
    cyc_cheat_list_holds(text, size);
    return cyc_cheat_hold_count();
}
bool presentation_mode(uint32_t mode, char *message, size_t size) {
    if (mode > CYC_PRESENT_FIT) {
        snprintf(message, size, "video: mode is stock, 16:9, 21:9, 32:9 or fit");
        return false;
    }
    cyc_presentation_set_mode(mode);
    return true;
}
const cyc_window_services defaults = {
    cyc_machine_run_frame,
    cyc_fds_is_loaded,
    probe_disk_file,
    disk_button,
    disk_frame,
    disk_save_frame,
    cyc_disk_fast_loading,
    cyc_disk_status_box,
    nes_netplay_active,
    nes_netplay_run_start,
    nes_netplay_input_player,
    net_admit,
    nes_netplay_frame_is_replay,
    nes_netplay_pace_restart,
    nes_netplay_apply_input,
    nes_netplay_frame_end,
    nes_netplay_match_over,
    script_input,
    script_words,
    cheat_frame,
    replay_settings_path,
    cyc_replay_init,
    replay_policy,
    cyc_replay_frame_begin,
    cyc_replay_frame_end,
    cyc_replay_pause,
    cyc_replay_stop,
    cyc_state_save_file,
    cyc_state_load_file,
    state_buffer,
    cyc_state_load_buffer,
    cyc_presentation_compose,
    cyc_presentation_margin_for,
    cyc_presentation_defer_changes,
    apply_pending_width,
    cyc_presentation_set_drawable,
    cyc_ui_init,
    cyc_ui_visible,
    cyc_ui_toggle,
    cyc_ui_handle_event,
    cyc_ui_navigate,
    cyc_ui_draw_frame,
    cyc_ui_set_toast,
    ui_open_states,
    cyc_ui_shutdown,
    cyc_states_capture_thumbnail,
    rewind_configure,
    cyc_rewind_capture_due,
    cyc_rewind_capture,
    cyc_rewind_reset,
    game_module_mods_changed,
    cyc_qa_start,
    cyc_qa_service,
    cyc_qa_tick_holds,
    cyc_qa_close,
    nullptr,
    disk_side,
    disk_eject,
    disk_insert,
    disk_view,
    hle_axis,
    set_hle,
    cheat_run,
    cheat_poke,
    cheat_holds,
    presentation_mode,
    cyc_ui_status_members,
    nes_netplay_status_line,
    nes_netplay_end_reason,
    nes_netplay_say_goodbye,
    nes_netplay_idle,
    nes_netplay_set_wait_hook,
};

cyc_window_services current = defaults;
bool installed = false;
decltype(cyc_window_services::launcher_run) launcher = nullptr;

}  // namespace

const cyc_window_services *cyc_window_services_default() { return &defaults; }

const cyc_window_services *cyc_window_services_get() {
    if (!installed) current.launcher_run = launcher;
    return &current;
}

void cyc_window_services_install(const cyc_window_services *services) {
    installed = services != nullptr;
    current = services ? *services : defaults;
}

void cyc_window_services_set_launcher(int (*run)(cyc_settings_record *, const char *, const game_module_descriptor *,
                                                 char **, bool, const cyc_launcher_launch *,
                                                 const kui_mods_provider *)) {
    launcher = run;
}
