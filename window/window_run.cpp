// cyc_window_run: the window's start-up, its loop pass by pass, and its
// shutdown. The order of the steps is the contract with the menu, the QA
// server, the replays and online play; keep it.
//
// [host]     callbacks handed to the menu and the state slots
// [events]   SDL events, menu navigation
// [pass]     shortcuts, frames, audio, presentation, pacing
// [run]      start-up, loop, shutdown
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/capture.h"
#include "driver/diagnostics.h"
#include "driver/game_module.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "machine/ppu.h"
#include "net/session/link/knet_farewell.h"
#include "platform/knet_sock.h"
#include "platform/plat.h"
#include "platform/plat_window_fit.h"
#include "window/pacing.h"
#include "window/qa_server.h"
#include "window/services.h"
#include "window/settings.h"
#include "window/window.h"
#include "window/window_internal.h"

namespace {

const cyc_window_services *svc() { return cyc_window_services_get(); }
cyc_settings_record &settings() { return *cyc_settings_current(); }
bool online() { return svc()->net_active(); }
bool menu_visible() { return cyc_window.menu_available && svc()->ui_visible(); }

// What lives from pass to pass of one run.
struct run_state {
    char title[256];
    char state_path[1200];
    cyc_ui_host host;
    cyc_pacing pacing;
    cyc_pace_clock clock;
    uint64_t bench_start;
    uint32_t start_frame;
    uint8_t shortcut_before[CYC_SHORTCUTS];
    bool menu_was_visible;  // in the previous pass
    bool suppress_input;
    int32_t shot_counter;
    uint64_t produced_samples, queued_samples;
    // Online: when the window closes after saying that the match ended (0
    // while it runs), and the pace of the first 600 ticks.
    uint64_t match_end_at;
    uint64_t pace_start;
    uint32_t pace_start_frame;
    bool pace_reported;
    bool waited_for_peer;  // the start of a match showed its waiting box
};

run_state run;

uint64_t clock_now(void *) { return SDL_GetPerformanceCounter(); }
// During a match the wait for the next frame keeps reading the link, a
// millisecond at a time: the other seat's rows and round-trip pings are
// taken when they arrive, not up to a frame later.
void clock_delay(void *, uint32_t ms) {
    if (!online() || !svc()->net_idle) {
        SDL_Delay(ms);
        return;
    }
    uint64_t end = SDL_GetTicks64() + ms;
    do {
        SDL_Delay(1);
        svc()->net_idle();
    } while (SDL_GetTicks64() < end);
}

}  // namespace

// ---- [host] -----------------------------------------------------------------

uint32_t cyc_window_frame_counter() { return cyc_window.frame_counter; }

void cyc_window_audio_counts(uint64_t *produced, uint64_t *queued) {
    *produced = run.produced_samples;
    *queued = run.queued_samples;
}
uint64_t cyc_window_ticks() { return SDL_GetTicks64(); }
void cyc_window_request_quit() { cyc_window.running = false; }
bool cyc_window_states_available() { return !online(); }

namespace {

void state_toast(bool ok, const char *good, const char *bad, const char *message) {
    cyc_window_state &w = cyc_window;
    copy_text_n(w.toast_title, sizeof w.toast_title, ok ? good : bad);
    copy_text_n(w.toast_text, sizeof w.toast_text, ok ? "" : message);
    w.toast_deadline = SDL_GetTicks64() + 2500;
    printf("[cyc state] f=%ld %s%s%s\n", (long)w.frame_counter, w.toast_title, message[0] ? ": " : "", message);
    fflush(stdout);
}

}  // namespace

void cyc_window_post_toast(uint64_t now, const char *title, const char *text, uint32_t ms) {
    cyc_window_state &w = cyc_window;
    if (w.toast_deadline <= now) {
        copy_text_n(w.toast_title, sizeof w.toast_title, title);
        copy_text_n(w.toast_text, sizeof w.toast_text, text);
        w.toast_deadline = now + ms;
        return;
    }
    const int32_t max = (int32_t)(sizeof w.toasts_waiting / sizeof w.toasts_waiting[0]);
    if (w.toasts_waiting_count >= max) return;
    cyc_window_state::waiting_toast &t = w.toasts_waiting[w.toasts_waiting_count++];
    copy_text_n(t.title, sizeof t.title, title);
    copy_text_n(t.text, sizeof t.text, text);
    t.ms = ms;
}

void cyc_window_next_toast(uint64_t now) {
    cyc_window_state &w = cyc_window;
    if (w.toast_deadline > now || w.toasts_waiting_count <= 0) return;
    const cyc_window_state::waiting_toast t = w.toasts_waiting[0];
    w.toasts_waiting_count--;
    memmove(&w.toasts_waiting[0], &w.toasts_waiting[1], sizeof t * (size_t)w.toasts_waiting_count);
    cyc_window_post_toast(now, t.title, t.text, t.ms);
}

bool cyc_window_save_settings(char *brief, size_t brief_size) {
    cyc_window_state &w = cyc_window;
    char why[sizeof w.toast_text];
    const bool saved = cyc_settings_save(why, sizeof why, brief, brief_size);
    if (saved) {
        cyc_window_post_settings_notices();
        return true;
    }
    copy_text_n(w.toast_title, sizeof w.toast_title, "SETTINGS NOT SAVED");
    copy_text_n(w.toast_text, sizeof w.toast_text, why);
    w.toast_deadline = SDL_GetTicks64() + 6000;
    return false;
}

void cyc_window_post_settings_notices() {
    // Where settings and saves cannot be kept, on screen once when the
    // launcher was skipped and did not say it: after the sound's notice
    // when both come, each for its own time.
    if (const char *notice = cyc_window_take_keeping_notice())
        cyc_window_post_toast(SDL_GetTicks64(), "SETTINGS AND SAVES NOT KEPT", notice, 10000);
    const char *title = nullptr;
    if (const char *notice = cyc_window_take_settings_file_notice(&title))
        cyc_window_post_toast(SDL_GetTicks64(), title, notice, 10000);
}

void cyc_window_after_state_load() {
    cyc_window.frame_counter = cyc_frame_count;
    game_module_after_state_load();
    if (cyc_window.audio_device) SDL_ClearQueuedAudio(cyc_window.audio_device);
}

bool cyc_window_save_state() {
    char message[256] = "";
    bool ok = false;
    if (online()) snprintf(message, sizeof message, "Save states are unavailable during online play");
    else ok = svc()->state_save_file(run.state_path, message, sizeof message);
    if (ok) message[0] = 0;
    state_toast(ok, "STATE SAVED", "STATE NOT SAVED", message);
    return ok;
}

bool cyc_window_load_state() {
    char message[256] = "";
    bool ok = false;
    if (online()) snprintf(message, sizeof message, "Load state is unavailable during online play");
    else ok = svc()->state_load_file(run.state_path, message, sizeof message);
    if (ok) {
        message[0] = 0;
        cyc_window_after_state_load();
        svc()->rewind_reset();
    }
    state_toast(ok, "STATE LOADED", "STATE NOT LOADED", message);
    return ok;
}

bool cyc_window_load_state_bytes(const uint8_t *bytes, size_t length, char *message, size_t size) {
    if (online()) {
        snprintf(message, size, "State loading is unavailable during online play");
        return false;
    }
    if (!svc()->state_load_buffer(bytes, length, message, size)) return false;
    cyc_window_after_state_load();
    return true;
}

void cyc_window_mods_changed() {
    svc()->rewind_reset();
    svc()->mods_changed();
}

// ---- [events] ---------------------------------------------------------------

namespace {

bool is_return(SDL_Scancode sc) { return sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER; }

// The player whose controller sent an axis event, or -1.
int32_t axis_event_player(const SDL_Event &e) {
    cyc_window_state &w = cyc_window;
    uint8_t keys[CYC_KEY_COUNT];
    cyc_input_snapshot snap;
    cyc_window_input_snapshot(&snap, keys);
    int32_t idx[2];
    cyc_bindings_assign_pads(&settings().bindings, &snap, idx);
    int32_t player = -1;
    for (int p = 0; p < 2; p++) {
        if (idx[p] < 0 || !w.controllers[idx[p]]) continue;
        SDL_Joystick *j = SDL_GameControllerGetJoystick(w.controllers[idx[p]]);
        if (j && SDL_JoystickInstanceID(j) == e.caxis.which) player = p;
    }
    return player;
}

void navigate(const SDL_Event &e) {
    const cyc_binding &menu = settings().bindings.shortcuts[CYC_SHORTCUT_MENU];
    if (e.type == SDL_KEYDOWN) {
        bool repeat = e.key.repeat != 0;
        switch (e.key.keysym.scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
        case SDL_SCANCODE_SPACE: return svc()->ui_navigate(6, repeat);
        case SDL_SCANCODE_ESCAPE:
            if (menu.key != SDL_SCANCODE_ESCAPE) svc()->ui_navigate(1, repeat);
            return;
        case SDL_SCANCODE_BACKSPACE: return svc()->ui_navigate(1, repeat);
        case SDL_SCANCODE_UP: return svc()->ui_navigate(2, repeat);
        case SDL_SCANCODE_DOWN: return svc()->ui_navigate(3, repeat);
        case SDL_SCANCODE_LEFT: return svc()->ui_navigate(4, repeat);
        case SDL_SCANCODE_RIGHT: return svc()->ui_navigate(5, repeat);
        default: return;
        }
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        if (menu.pad == e.cbutton.button + 1) return;
        switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: return svc()->ui_navigate(6, false);
        case SDL_CONTROLLER_BUTTON_B: return svc()->ui_navigate(1, false);
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return svc()->ui_navigate(2, false);
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return svc()->ui_navigate(3, false);
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return svc()->ui_navigate(4, false);
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return svc()->ui_navigate(5, false);
        default: return;
        }
    }
}

void handle_events(bool menu_at_start, bool paused) {
    cyc_window_state &w = cyc_window;
    cyc_window_clear_presses();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && is_return(e.key.keysym.scancode) &&
            ((e.key.keysym.mod & KMOD_ALT) || w.qa_key_holds[SDL_SCANCODE_LALT] > 0 ||
             w.qa_key_holds[SDL_SCANCODE_RALT] > 0 || w.return_latch)) {
            // Alt+Return is the window's own: the menu and the game never see
            // it, but its press is noted, or a tap let go within the frame
            // would be lost before the keyboard is read. The event's own
            // modifiers say Alt was down at that moment: noted with it, a tap
            // whose Alt went down in the frame before and up in this one
            // still reads as the chord.
            cyc_window_note_press(e);
            if (e.type == SDL_KEYDOWN && !e.key.repeat && (e.key.keysym.mod & KMOD_ALT))
                w.pressed_keys[(e.key.keysym.mod & KMOD_LALT) ? SDL_SCANCODE_LALT : SDL_SCANCODE_RALT] = 1;
            continue;
        }
        cyc_window_note_press(e);
        svc()->ui_handle_event(&e);
        if (!online()) {
            bool withheld = e.type != SDL_CONTROLLERDEVICEREMOVED && (menu_visible() || paused);
            if (!withheld)
                game_module_window_event(&e, e.type == SDL_CONTROLLERAXISMOTION ? axis_event_player(e) : -1);
        }
        switch (e.type) {
        case SDL_QUIT: w.running = false; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                cyc_window_update_integer_scale();
                int ow = 0, oh = 0;
                SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
                svc()->set_drawable(ow, oh);
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED: cyc_window_scan_controllers(); break;
        default: break;
        }
        if (menu_at_start) navigate(e);
    }
}

// ---- [pass] -----------------------------------------------------------------

void toggle_fullscreen() {
    cyc_settings_record &r = settings();
    r.fullscreen = r.fullscreen == 0 ? 1 : 0;
    cyc_window_apply_display();
    cyc_window_save_settings();
}

// Numbered from 0 in each run; names that exist are skipped, so an earlier
// run's screenshots are never overwritten.
void screenshot() {
    char name[64];
    do snprintf(name, sizeof name, "cyc_shot_%04d.png", run.shot_counter++);
    while (plat_file_exists(name) && run.shot_counter < 100000);
    int width = 0, height = 0;
    const uint32_t *pixels = cyc_window_picture(&width, &height);
    if (pixels && cyc_capture_write_png(name, pixels, width, height)) {
        printf("saved %s\n", name);
        fflush(stdout);
    }
}

void shortcuts(const uint8_t held[CYC_SHORTCUTS], bool menu_at_start) {
    cyc_window_state &w = cyc_window;
    bool edge[CYC_SHORTCUTS];
    for (int i = 0; i < CYC_SHORTCUTS; i++) {
        edge[i] = held[i] && !run.shortcut_before[i];
        run.shortcut_before[i] = held[i];
    }
    if (edge[CYC_SHORTCUT_MENU] && w.menu_available && (!menu_at_start || svc()->ui_visible())) {
        svc()->ui_toggle();
        printf("[cyc ui] f=%ld menu %s\n", (long)w.frame_counter, svc()->ui_visible() ? "open" : "closed");
        fflush(stdout);
    }
    if (edge[CYC_SHORTCUT_DISK] && w.disk_program) svc()->disk_button(SDL_GetTicks64(), w.frame_counter);
    if (edge[CYC_SHORTCUT_FULLSCREEN]) toggle_fullscreen();
    if ((edge[CYC_SHORTCUT_STATE_MENU] || edge[CYC_SHORTCUT_REWIND]) && w.menu_available) {
        int width = 0, height = 0;
        const uint32_t *pixels = cyc_window_picture(&width, &height);
        svc()->states_capture_thumbnail(pixels, width, height);
        svc()->ui_open_states(edge[CYC_SHORTCUT_REWIND]);
    }
    if (edge[CYC_SHORTCUT_SCREENSHOT]) screenshot();
}

void show_toast() {
    cyc_window_state &w = cyc_window;
    char title[64] = "", text[256] = "";
    bool any = false;
    cyc_window_next_toast(SDL_GetTicks64());
    if (w.disk_program) {
        char label[96];
        cyc_bindings_label(&settings().bindings.shortcuts[CYC_SHORTCUT_DISK], label, sizeof label);
        any = svc()->disk_status(SDL_GetTicks64(), label, title, sizeof title, text, sizeof text);
    }
    if (!any && w.toast_deadline > SDL_GetTicks64()) {
        copy_text_n(title, sizeof title, w.toast_title);
        copy_text_n(text, sizeof text, w.toast_text);
        any = true;
    }
    // During a match a small line tells who is on the other side, the round
    // trip and how much was re-simulated.
    if (!any && online() && svc()->net_status_line && svc()->net_status_line(text, sizeof text)) {
        copy_text_n(title, sizeof title, "ONLINE");
        any = true;
    }
    w.toast_showing = any;
    copy_text_n(w.shown_title, sizeof w.shown_title, any ? title : "");
    copy_text_n(w.shown_text, sizeof w.shown_text, any ? text : "");
    svc()->ui_set_toast(any ? title : nullptr, any ? text : nullptr);
}

// The frame's inputs after scripts and the hold-off after the menu closed.
void frame_inputs(uint8_t pads[2], int32_t words[2]) {
    svc()->script_frame_input(cyc_window.frame_counter, pads, 2);
    svc()->script_extra_words(words, 2);
    if (!run.suppress_input) return;
    if (pads[0] || pads[1] || words[0] || words[1]) pads[0] = pads[1] = 0, words[0] = words[1] = 0;
    else run.suppress_input = false;
}

void local_frame(uint8_t pads[2], const int32_t words[2]) {
    cyc_window_state &w = cyc_window;
    svc()->disk_swap_frame(SDL_GetTicks64(), w.frame_counter);
    uint8_t before[2] = {pads[0], pads[1]};
    uint32_t extra[2] = {(uint32_t)words[0], (uint32_t)words[1]};
    game_module_set_pads(pads, 2);
    game_module_set_extra_inputs(extra, 2);
    game_module_input(pads);
    cyc_machine_set_pad(0, pads[0]);
    cyc_machine_set_pad(1, pads[1]);
    cyc_window_zapper_update();
    svc()->cheat_frame(w.frame_counter);
    const game_module_descriptor *d = w.descriptor;
    svc()->replay_set_policy(d && d->get_view_mode ? d->get_view_mode(d->user_data) : 0);
    svc()->replay_frame_begin(before, game_module_pad_record, pads);
    game_module_frame_begin();
    svc()->run_frame();
    game_module_frame_end();
    svc()->replay_frame_end();
}

// 0: no frame ran and the pass ends here; 1: a frame ran; 2: a catch-up frame ran.
// What the window says when a match ends, from the session's reason.
const char *match_end_text(const char *reason) {
    if (!reason || !reason[0]) return "The match has ended.";
    if (!strcmp(reason, "peer_left")) return "The other player left the match.";
    if (!strcmp(reason, "peer_disconnected")) return "The connection to the other player was lost.";
    if (!strcmp(reason, "connect_timeout")) return "The other player could not be reached.";
    return "The match could not go on; the room says why.";
}

// While the match waits for the other player before its first frame, the
// window says so, with the time waited and the way back, instead of
// staying black.
void waiting_for_peer(uint32_t waited_ms, uint32_t limit_ms, void *) {
    cyc_window_state &w = cyc_window;
    char text[256];
    if (limit_ms)
        snprintf(text, sizeof text, "Waiting for the other player to connect (%u of %u s). Press Escape to go back to the room.",
                 waited_ms / 1000, limit_ms / 1000);
    else
        snprintf(text, sizeof text, "Waiting for the other player to connect (%u s). Press Escape to go back to the room.",
                 waited_ms / 1000);
    run.waited_for_peer = true;
    copy_text_n(w.toast_title, sizeof w.toast_title, "CONNECTING");
    copy_text_n(w.toast_text, sizeof w.toast_text, text);
    w.toast_deadline = SDL_GetTicks64() + 500;
    show_toast();
    cyc_window_present();
    SDL_RenderPresent(w.renderer);
}

// A match that ended is said on screen for two seconds before the window
// closes and the launcher's room comes back.
void match_over() {
    cyc_window_state &w = cyc_window;
    uint64_t now = SDL_GetTicks64();
    if (run.match_end_at == 0) {
        run.match_end_at = now + 2000;
        const char *reason = svc()->net_end_reason ? svc()->net_end_reason() : "";
        copy_text_n(w.toast_title, sizeof w.toast_title, "MATCH OVER");
        copy_text_n(w.toast_text, sizeof w.toast_text, match_end_text(reason));
        w.toast_deadline = run.match_end_at;
        fprintf(stderr, "[cyc net] match over (%s) - back to the lobby\n", reason && reason[0] ? reason : "ended");
        fflush(stderr);
        show_toast();
    }
    if (now >= run.match_end_at || w.hidden) w.running = false;
}

// The pace of an online match over its first 600 ticks, once.
void report_pace() {
    cyc_window_state &w = cyc_window;
    if (run.pace_reported) return;
    uint64_t now = SDL_GetPerformanceCounter();
    if (run.pace_start == 0) {
        run.pace_start = now;
        run.pace_start_frame = w.frame_counter;
        return;
    }
    if (w.frame_counter - run.pace_start_frame < 600) return;
    run.pace_reported = true;
    double seconds = (double)(now - run.pace_start) / (double)SDL_GetPerformanceFrequency();
    char line[160] = "";
    if (svc()->net_status_line) svc()->net_status_line(line, sizeof line);
    fprintf(stderr, "[cyc net] pace 600 ticks in %.3f s = %.2f ticks/s; %s\n", seconds,
            seconds > 0 ? 600.0 / seconds : 0.0, line);
    fflush(stderr);
}

int online_frame(uint8_t pads[2], const int32_t words[2], bool hold_input) {
    cyc_window_state &w = cyc_window;
    if (svc()->net_match_over()) {
        match_over();
        return -1;
    }
    int32_t player = svc()->net_input_player();
    if (player > 1 || player < 0) player = 0;
    uint8_t pad = hold_input ? 0 : pads[player];
    int32_t word = hold_input ? 0 : words[player];
    if (svc()->net_admit(pad, word) == 0) {
        SDL_Delay(1);
        return 0;
    }
    w.frame_counter = cyc_frame_count;
    // Held to come in step with the other seat: the held time is not run up.
    if (svc()->net_pace_restart && svc()->net_pace_restart()) run.pacing.deadline = SDL_GetPerformanceCounter();
    bool catch_up = svc()->net_frame_is_replay();
    svc()->net_apply_input(pads);
    svc()->replay_pause("online play");
    game_module_frame_begin();
    svc()->run_frame();
    game_module_frame_end();
    svc()->replay_frame_end();
    svc()->net_frame_end();
    return catch_up ? 2 : 1;
}

void drain_audio(bool catch_up, bool fast, bool paused) {
    cyc_window_state &w = cyc_window;
    cyc_settings_record &r = settings();
    int16_t block[CYC_AUDIO_BLOCK];
    size_t n;
    while ((n = cyc_machine_audio_read(block, CYC_AUDIO_BLOCK)) > 0) {
        game_module_audio_samples(block, (uint32_t)n);
        run.produced_samples += n;
        cyc_audio_gate g = {catch_up, w.audio_device != 0, fast, menu_visible(), paused, r.audio_enabled != 0,
                            w.audio_device ? SDL_GetQueuedAudioSize(w.audio_device) : 0, w.audio_rate};
        if (!cyc_audio_queue_allowed(&g)) continue;
        cyc_audio_scale(block, n, r.volume);
        if (SDL_QueueAudio(w.audio_device, block, (uint32_t)(n * sizeof *block)) == 0) run.queued_samples += n;
    }
}

void present_and_pace(bool catch_up, bool fast, bool paused) {
    cyc_window_state &w = cyc_window;
    uint64_t now = SDL_GetPerformanceCounter();
    if (catch_up) {
        run.pacing.deadline = now;
        svc()->apply_pending();
        return;
    }
    bool free_running = fast || w.uncapped;
    bool want_vsync = cyc_pacing_vsync_wanted(settings().vsync != 0, free_running);
    if (want_vsync != w.vsync_on && w.vsync_toggle_available && SDL_RenderSetVSync(w.renderer, want_vsync) == 0)
        w.vsync_on = want_vsync;
    bool disk_fast = w.disk_program && svc()->disk_fast_loading();
    bool capture = w.present_out[0] && w.present_every > 0 && run.pacing.paced % w.present_every == 0;
    cyc_present_inputs in = {free_running, menu_visible(), paused, w.vsync_on, disk_fast, capture};
    if (cyc_pacing_present_due(&run.pacing, now, &in)) {
        cyc_window_present();
        cyc_qa_present_hook();
        if (capture) cyc_window_capture_output();
        SDL_RenderPresent(w.renderer);
        run.pacing.last_present = SDL_GetPerformanceCounter();
    }
    // A new width starts at the frame boundary whether or not this frame was
    // presented: a late frame skips its present, and the width must not wait
    // for the next one.
    svc()->apply_pending();
    run.pacing.paced++;
    if (w.exit_after >= 0 && (long)w.frame_counter >= w.exit_after) w.running = false;
    cyc_pacing_wait(&run.pacing, &run.clock, free_running);
}

void pass() {
    cyc_window_state &w = cyc_window;
    cyc_settings_record &r = settings();
    svc()->rewind_configure(r.rewind_enabled, r.rewind_depth, r.rewind_interval);
    cyc_window_apply_virtual_pad();
    svc()->qa_service();
    svc()->qa_tick_holds();
    // The goodbye of a match that ended or was refused goes on beside the
    // frames.
    knet_farewell_pump((uint32_t)knet_sock_now_ms());
    bool menu_at_start = menu_visible();
    bool paused = w.pause_unfocused && !w.hidden && !(SDL_GetWindowFlags(w.window) & SDL_WINDOW_INPUT_FOCUS);
    handle_events(menu_at_start, paused);
    // SIGTERM, SIGINT or SIGHUP: the program ends (a shutdown, a closed
    // terminal), in a match as anywhere else.
    if (plat_interrupt_signal()) {
        w.running = false;
        return;
    }

    uint8_t keys[CYC_KEY_COUNT];
    cyc_input_snapshot snap;
    cyc_window_input_snapshot(&snap, keys);
    cyc_bindings_result in;
    cyc_bindings_evaluate(&r.bindings, &snap, &in);
    // A shortcut acts on a key or button that went down in this pass's
    // events even when it was let go before the keyboard was read: a quick
    // tap of F7 or F12 is not lost. The game's pads keep what is held.
    if (cyc_window_snapshot_add_presses(&snap, keys)) {
        cyc_bindings_result tapped;
        cyc_bindings_evaluate(&r.bindings, &snap, &tapped);
        for (int i = 0; i < CYC_SHORTCUTS; i++) in.shortcut_held[i] |= tapped.shortcut_held[i];
    }
    uint8_t pads[2] = {in.pads[0], in.pads[1]};
    int32_t words[2] = {in.game_bits[0], in.game_bits[1]};
    for (int p = 0; p < 2; p++) {
        for (int j = 0; j < 8; j++)
            if (w.qa_nes_holds[p][j] > 0) pads[p] |= (uint8_t)(0x80 >> j);
        for (int g = 0; g < 2; g++)
            if (w.qa_game_holds[p][g] > 0) words[p] |= 1 << g;
    }
    for (int i = 0; i < CYC_SHORTCUTS; i++)
        if (w.qa_shortcut_holds[i] > 0) in.shortcut_held[i] = 1;
    shortcuts(in.shortcut_held, menu_at_start);

    bool menu_now = menu_visible();
    if (menu_now && w.audio_device) SDL_ClearQueuedAudio(w.audio_device);
    if (run.menu_was_visible && !menu_now) run.suppress_input = w.menu_closed_latch = true;
    run.menu_was_visible = menu_now;
    show_toast();
    // The window may have lost focus while the events were read.
    paused = w.pause_unfocused && !w.hidden && !(SDL_GetWindowFlags(w.window) & SDL_WINDOW_INPUT_FOCUS);

    bool catch_up = false;
    bool ran = false;
    if (online()) {
        frame_inputs(pads, words);
        int f = online_frame(pads, words, menu_now || paused || run.suppress_input);
        if (f < 0 && w.running) {
            // The match is over: the message stays on screen a moment.
            present_and_pace(false, false, true);
            SDL_Delay(15);
        }
        if (f < 0 || f == 0) return;  // match over, or no frame admitted yet
        catch_up = f == 2;
        ran = true;
        if (!catch_up) report_pace();
    } else if (!menu_now && !paused) {
        frame_inputs(pads, words);
        local_frame(pads, words);
        ran = true;
    }
    if (ran) {
        w.frame_counter++;
        svc()->disk_save_frame(w.frame_counter);
        if (w.menu_available && svc()->rewind_capture_due(w.frame_counter)) {
            int width = 0, height = 0;
            const uint32_t *pixels = cyc_window_picture(&width, &height);
            svc()->states_capture_thumbnail(pixels, width, height);
            svc()->rewind_capture(w.frame_counter);
        }
    }
    bool fast = !online() && (in.shortcut_held[CYC_SHORTCUT_FAST_FORWARD] ||
                              (w.disk_program && svc()->disk_fast_loading()));
    drain_audio(catch_up, fast, paused);
    present_and_pace(catch_up, fast, paused);
}

// ---- [run] ------------------------------------------------------------------

// File name of `path`, without its extension when `path` had a folder part.
void make_title(const char *path, char *out, size_t size) {
    const char *name = path ? path : "";
    bool folder = false;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1, folder = true;
    snprintf(out, size, "%.255s", name);
    char *dot = strrchr(out, '.');
    if (folder && dot && dot != out) *dot = 0;
}

void error_box_and_quit(const char *format) {
    char text[512];
    snprintf(text, sizeof text, format, SDL_GetError());
    // Said on stderr too, as every other refusal to start is: the box may
    // not come (no display) or nobody may be there to read it.
    fprintf(stderr, "%s\n", text);
    cyc_window_error_box("Cannot start game", text);
}

SDL_Renderer *make_renderer(SDL_Window *window) {
    SDL_Renderer *r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    return r ? r : SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

void probe_vsync() {
    cyc_window_state &w = cyc_window;
    w.vsync_toggle_available = w.vsync_on = false;
    if (!settings().vsync || !w.renderer) return;
    if (SDL_RenderSetVSync(w.renderer, 1) != 0) return;
    if (SDL_RenderSetVSync(w.renderer, 0) != 0) {
        // It switched on but not off: start over without touching it.
        SDL_DestroyRenderer(w.renderer);
        w.renderer = make_renderer(w.window);
        return;
    }
    w.vsync_toggle_available = true;
    bool want = settings().vsync && !w.uncapped;
    if (SDL_RenderSetVSync(w.renderer, want) == 0) w.vsync_on = want;
}

void open_audio() {
    cyc_window_state &w = cyc_window;
    SDL_AudioSpec want = {}, have = {};
    want.freq = (int)game_module_audio_rate(48000);
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    w.audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    w.audio_rate = 0;
    if (w.audio_device) {
        w.audio_rate = have.freq;
        if (cyc_machine_audio_enable(have.freq)) SDL_PauseAudioDevice(w.audio_device, 0);
    } else {
        diagnostics_error("SDL audio: %s (continuing without sound)\n", SDL_GetError());
        // Said once in the window too: a player rarely reads the terminal.
        cyc_window_post_toast(SDL_GetTicks64(), "NO SOUND", "No sound device could be opened; the game runs silently.",
                              6000);
    }
    cyc_window_post_settings_notices();
    const char *driver = SDL_GetCurrentAudioDriver();
    diagnostics_log("audio device=%u driver=%s rate=%d game_controllers=%d", w.audio_device,
                    w.audio_device && driver ? driver : "none", w.audio_rate, SDL_NumJoysticks());
}

void build_host() {
    cyc_window_state &w = cyc_window;
    cyc_window_state_path(run.state_path, sizeof run.state_path);
    cyc_ui_host &h = run.host;
    h = {};
    h.settings = cyc_settings_current();
    h.descriptor = w.descriptor;
    h.is_disk_program = w.disk_program;
    h.apply_display = cyc_window_apply_display;
    h.save_settings = cyc_window_save_settings;
    h.settings_kept = [] { return !cyc_window_settings_in_memory() && !cyc_settings_read_only(); };
    h.request_quit = cyc_window_request_quit;
    h.frame_counter = cyc_window_frame_counter;
    h.ticks = cyc_window_ticks;
    h.title = run.title;
    h.save_state = cyc_window_save_state;
    h.load_state = cyc_window_load_state;
    h.catalog_ops = game_module_catalog_ops();
    h.game_path = w.game_path;
    h.mods_changed = cyc_window_mods_changed;
    h.state_path = run.state_path;
    h.save_state_buffer = svc()->state_save_buffer;
    h.load_state_bytes = cyc_window_load_state_bytes;
    h.states_available = cyc_window_states_available;
    h.frame_seconds = cyc_machine_frame_period();
    h.quit_saves = w.quit_saves;
    h.window_scale_max = cyc_window_fitting_scale;
}

void shutdown() {
    cyc_window_state &w = cyc_window;
    if (w.uncapped) {
        double seconds = (double)(SDL_GetPerformanceCounter() - run.bench_start) / (double)SDL_GetPerformanceFrequency();
        long frames = (long)(w.frame_counter - run.start_frame);
        printf("window benchmark: ppu=%s frames=%ld seconds=%.6f fps=%.3f cycles=%llu native_cycles=%llu "
               "audio_device=%u audio_enabled=%u produced_samples=%llu queued_samples=%llu\n",
               cyc_ppu_model_name(), frames, seconds, seconds > 0 ? frames / seconds : 0.0,
               (unsigned long long)cyc_machine_cycles(), (unsigned long long)cyc_stats.native_cycles,
               w.audio_device ? 1u : 0u, settings().audio_enabled ? 1u : 0u,
               (unsigned long long)run.produced_samples, (unsigned long long)run.queued_samples);
        printf("native_intervals: cycles=%llu spans=%llu\n", (unsigned long long)cyc_stats.native_intervals.cycles,
               (unsigned long long)cyc_stats.native_intervals.spans);
        fflush(stdout);
    }
    diagnostics_log("game loop ended; releasing SDL resources");
    if (w.config_path[0]) cyc_settings_save();
    svc()->qa_close();
    svc()->replay_stop();
    if (w.menu_available) svc()->ui_shutdown();
    w.menu_available = false;
    if (w.audio_device) SDL_CloseAudioDevice(w.audio_device);
    w.audio_device = 0;
    cyc_window_close_controllers();
    if (w.virtual_joystick) {
        SDL_JoystickClose(w.virtual_joystick);
        w.virtual_joystick = nullptr;
    }
    cyc_window_free_virtual_pad();
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w.texture = nullptr;
    w.renderer = nullptr;
    w.window = nullptr;
    SDL_Quit();
}

}  // namespace

int cyc_window_run(const char *path, int32_t scale) {
    cyc_window_state &w = cyc_window;
    if (w.uncapped && w.exit_after <= 0) {
        fprintf(stderr, "--uncapped requires a positive --exit-after frame limit\n");
        return 2;
    }
    w.texture = nullptr;
    w.controller_count = 0;
    w.virtual_joystick = nullptr;
    w.running = true;
    w.frame_counter = cyc_frame_count;
    // No toast of an earlier run (before the launcher came back) shows in this one.
    w.toast_deadline = 0;
    w.toasts_waiting_count = 0;
    run = run_state{};
    make_title(path, run.title, sizeof run.title);

    SDL_SetMainReady();
    if (w.hidden) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    diagnostics_log("initializing SDL video/controllers/audio");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        error_box_and_quit("SDL initialization failed: %s");
        return 1;
    }
    cyc_settings_record &r = settings();
    if (!w.config_path[0]) {
        cyc_settings_defaults(&r);
        const game_module_binding_profile *profile = w.descriptor ? w.descriptor->binding_profile : nullptr;
        cyc_settings_apply_binding_profile(&r.bindings, profile);
        cyc_settings_adopt_profile(&r, profile);
    }
    memset(w.qa_key_holds, 0, sizeof w.qa_key_holds);
    memset(w.qa_button_holds, 0, sizeof w.qa_button_holds);
    memset(w.qa_nes_holds, 0, sizeof w.qa_nes_holds);
    memset(w.qa_game_holds, 0, sizeof w.qa_game_holds);
    memset(w.qa_shortcut_holds, 0, sizeof w.qa_shortcut_holds);
    if (scale > 0) r.window_scale = scale;
    w.disk_program = svc()->disk_loaded();

    int width = 0, height = 0;
    cyc_window_picture(&width, &height);
    w.picture_width = width;
    w.picture_height = height;
    uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (w.hidden ? SDL_WINDOW_HIDDEN : 0);
    // The window opens no larger than the display it opens on (the first)
    // takes, whatever the settings file asks; its frame is known once it
    // exists, and cyc_window_apply_display then fits the scale with it.
    int32_t opening = r.window_scale;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        const int32_t most = plat_window_scale_max(width, height, 0, 0, usable.w, usable.h);
        if (opening > most) opening = most;
    }
    w.window = SDL_CreateWindow(run.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * opening,
                                height * opening, flags);
    cyc_window_set_icon(w.window);
    w.renderer = w.window ? make_renderer(w.window) : nullptr;
    probe_vsync();
    if (w.renderer) cyc_window_ensure_texture(width, height);
    if (!w.window || !w.renderer || !w.texture) {
        error_box_and_quit("Could not create the game window or renderer: %s");
        shutdown();
        return 1;
    }
    if (r.vsync)
        fprintf(stderr, "vsync %s\n",
                w.vsync_toggle_available ? "available: disabled while fast-forwarding or uncapped"
                                         : "unavailable: presenting without synchronization");
    cyc_window_apply_display();
    SDL_RendererInfo info = {};
    SDL_GetRendererInfo(w.renderer, &info);
    diagnostics_log("game window ready driver=%s renderer=%s flags=%u texture=%dx%d displays=%d",
                    SDL_GetCurrentVideoDriver(), info.name ? info.name : "unknown", info.flags, w.picture_width,
                    w.picture_height, SDL_GetNumVideoDisplays());
    svc()->defer_changes();
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
    svc()->set_drawable(ow, oh);

    build_host();
    svc()->rewind_configure(r.rewind_enabled, r.rewind_depth, r.rewind_interval);
    w.menu_available = svc()->ui_init(w.window, w.renderer, &run.host);
    open_audio();
    if (svc()->net_set_wait_hook) svc()->net_set_wait_hook(waiting_for_peer, nullptr);
    if (svc()->net_run_start() != 0) w.running = false;
    if (svc()->net_set_wait_hook) svc()->net_set_wait_hook(nullptr, nullptr);
    // The waiting box goes with the wait; a toast set before it (no sound)
    // stays for its time.
    if (run.waited_for_peer) w.toast_deadline = 0;
    if (w.virtual_pad_path && cyc_window_load_virtual_pad_script(w.virtual_pad_path)) cyc_window_attach_virtual_pad();
    svc()->qa_start(w.qa_port);
    cyc_window_scan_controllers();
    svc()->replay_set_rom_path(w.config_path);
    svc()->replay_init(run.title);

    run.clock = {nullptr, clock_now, clock_delay, SDL_GetPerformanceFrequency()};
    uint64_t now = SDL_GetPerformanceCounter();
    cyc_pacing_start(&run.pacing, run.clock.frequency, cyc_machine_frame_period(), now);
    run.bench_start = now;
    run.start_frame = w.frame_counter;
    SDL_SetWindowTitle(w.window, run.title);

    while (w.running) pass();

    bool was_online = online();
    // The other player hears at once that this one left, before the window
    // and the saves are dealt with.
    if (was_online && svc()->net_goodbye) svc()->net_goodbye();
    shutdown();
    return was_online ? 3 : 0;
}
