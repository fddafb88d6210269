// The game module's own interfaces: every function one of its files calls in
// another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/hooks.h"
#include "driver/state.h"

struct game_module_descriptor;
struct kui_overlay_setting;

// ---- Descriptor (vtr_module.cpp) ----------------------------------------------------
const game_module_descriptor *vtr_get_game_module();
void vtr_on_options_applied(void *user);
void vtr_on_frame_end(void *user);
bool vtr_on_state_loaded(void *user);
void vtr_register_state_command(void *user);
void vtr_plugins_reset();
// The start-up registrations, in their order; run once by the module's
// initialiser (idempotent).
void vtr_register_all();
void vtr_register_session_keys();

// ---- Options and settings (vtr_options.cpp) -------------------------------------------
// The eleven enhancement settings one online match agrees on.
struct vtr_option_set {
    int32_t coop;
    int32_t personal_view;
    int32_t roster;
    int32_t shadon;
    int32_t shadn_mode;
    int32_t shadn_start;
    int32_t weapon_cycle;
    int32_t wide;
    int32_t no_flicker;
    int32_t extra_scanlines;
    int32_t wait_both;
};
static_assert(sizeof(vtr_option_set) == 44, "eleven i32 fields");

enum : uint32_t {
    VTR_CLI_COOP = 0x1,
    VTR_CLI_COOP_VIEW = 0x2,
    VTR_CLI_COOP_ROSTER = 0x4,
    VTR_CLI_SHADON = 0x8,
    VTR_CLI_SHADN_MODE = 0x10,
    VTR_CLI_SHADN_START = 0x20,
    VTR_CLI_WEAPON_CYCLE = 0x40,
    VTR_CLI_WIDE = 0x80,
    VTR_CLI_NO_FLICKER = 0x100,
    VTR_CLI_SLOWDOWN = 0x200,
    VTR_CLI_COOP_POKE = 0x400,
    VTR_CLI_COOP_WAIT = 0x800,
};

// The module's enhancement settings that the options, the plug-ins and the
// menu write. Weapon cycling and the wait policy are kept by their own
// features.
struct vtr_settings_record {
    int32_t coop;
    int32_t roster;
    int32_t view_choice;  // 0 shared, 1 split, 2 player one, 3 player two
    int32_t shadon;
    int32_t shadn_mode;   // 1 traits, 0 reskin
    int32_t shadn_start;  // 1 start as Shadon
    int32_t wide;
    char aspect[16];
    int32_t no_flicker;
    int32_t extra_scanlines;  // 0 or 262
    uint32_t cli_bits;
    FILE *controls_log;
};
extern vtr_settings_record vtr_settings_now;
void vtr_settings_reset_defaults();  // for tests: the initial settings

extern const uint64_t vtr_game_option_count;
extern const struct game_module_option vtr_game_options[];
extern const kui_overlay_setting vtr_settings[];
extern const uint64_t vtr_settings_count;
extern const struct game_module_settings_ops vtr_settings_ops;

bool vtr_apply_game_option(void *user, const char *name, const char *value);
void vtr_note_cli_option(const char *name);
vtr_option_set *vtr_options_current(vtr_option_set *out);
vtr_option_set *vtr_options_effective(vtr_option_set *out);
bool vtr_option_set_apply(const vtr_option_set *set, int local_seat);
int vtr_view_choice();
void vtr_view_choice_set(int v);
bool vtr_view_allowed(int v);
bool vtr_setting_get(void *user, const kui_overlay_setting *row, int32_t *value);
bool vtr_setting_set(void *user, const kui_overlay_setting *row, int32_t value);
bool vtr_setting_visible(void *user, const kui_overlay_setting *row);
bool vtr_setting_choice_enabled(void *user, const kui_overlay_setting *row, int32_t choice);
void vtr_state_command(int id, const char *line);
// A mod feature's option text (the fallback when the catalog has none), a
// comparison of it, and the co-op feature's view: "split" 1, "p1" 2, "p2" 3,
// anything else 0.
void vtr_mod_option(const char *package, const char *feature, const char *option, const char *fallback, char *out,
                    uint32_t size);
bool vtr_mod_option_is(const char *package, const char *feature, const char *option, const char *fallback,
                       const char *wanted);
int vtr_mod_coop_view();
// The extra scanlines of the settings to the machine; false when refused.
bool vtr_apply_extra_scanlines();

// ---- Weapon cycling and controls hooks (vtr_controls.cpp) ---------------------------
// One seat's controls record; two of them are the section "vtr.controls".
struct vtr_controls_seat {
    char magic[4];  // "VRW3"
    uint8_t cycling;
    uint8_t held;     // L/R bits of the previous frame
    uint8_t pressed;  // 0 none, 1 L (previous weapon), 2 R (next weapon)
    uint8_t hurt;
    uint64_t changes;  // little-endian
};
static_assert(sizeof(vtr_controls_seat) == 16, "controls record is 16 bytes");
extern vtr_controls_seat vtr_controls[2];

void vtr_on_input(void *user, uint8_t pads[2]);
bool vtr_weapon_cycle_enabled();
void vtr_weapon_cycle_set(bool on);
void vtr_controls_clear_presses();
void vtr_controls_reset_block();
void vtr_controls_refresh_hooks();
void vtr_controls_register();
bool vtr_controls_can_cycle(int seat);
int vtr_controls_seat_hurt();
void vtr_controls_drop_current_press();

// The private ROM copy and the game's tables.
void vtr_prg_copy_load();
void vtr_prg_copy_release();
bool vtr_prg_copy_present();
uint8_t vtr_prg_copy_byte(uint32_t bank, uint32_t address);
bool vtr_chr_load_tiles(uint32_t tile_set, bool write, uint8_t *buffer);
bool vtr_palette_decode(uint32_t palette_id, uint8_t buffer[32]);
bool vtr_weapon_palette_for_seat(int seat, uint32_t palette_id, uint8_t out[8]);
bool vtr_weapon_tiles_to_buffer(uint8_t buffer[2048]);
bool vtr_weapon_tiles_reload();
bool vtr_palette_reload();

int vtr_player_on_inventory(uint32_t pc);
int vtr_controls_on_hurt(uint32_t pc);
int vtr_controls_on_hurt_end(uint32_t pc);
int vtr_controls_on_arrival(uint32_t pc);
int vtr_controls_state_save(uint8_t *dst, int capacity);
bool vtr_controls_state_load(const uint8_t *data, int length);
bool vtr_controls_state_validate(const uint8_t *data, int length);

// ---- Co-op seats (vtr_coop.cpp) -------------------------------------------------------
constexpr int VTR_COOP_PERSONAL_COUNT = 289;
constexpr int VTR_COOP_BLOCK_BYTES = 320;
constexpr int VTR_COOP_CHUNK_BYTES = 76800;
constexpr int VTR_COOP_CAPTURE_BYTES = 37916;
constexpr int VTR_COOP_CAPTURE_ENTRIES = 512;

extern uint16_t vtr_coop_personal_list[VTR_COOP_BLOCK_BYTES];
extern uint16_t vtr_coop_personal_map[2048];
int vtr_coop_personal_count();
void vtr_coop_build_list();
bool vtr_coop_in_targeting_subset(uint16_t address);

bool vtr_coop_active();
bool vtr_coop_running();
int vtr_coop_current_seat();
int vtr_coop_current_character();
int vtr_coop_seat_character(int seat);
bool vtr_coop_seat_can_act(int seat);
// The seat's teleport effect frame, negative for an entry; 0 while idle or
// with co-op off.
int vtr_coop_teleport_offset(int seat);
bool vtr_coop_personal_view();
uint32_t vtr_coop_view_mode();
void vtr_coop_set_view(uint32_t mode);
int vtr_coop_wait_both();
int vtr_coop_set_wait_both(int flag);
uint8_t vtr_coop_seat_peek(int seat, uint16_t address);
void vtr_coop_set_seat_palette(int seat, const uint8_t palette[8]);
void vtr_coop_fill_seat(int seat, uint8_t buffer[VTR_COOP_BLOCK_BYTES]);
void vtr_coop_fill_live(uint8_t buffer[VTR_COOP_BLOCK_BYTES]);
void vtr_coop_poke_list(const uint8_t buffer[VTR_COOP_BLOCK_BYTES]);
void vtr_coop_set_seat_block(int seat, const uint8_t block[VTR_COOP_BLOCK_BYTES]);
void vtr_coop_enable(bool on, int roster);
void vtr_coop_reset();
void vtr_coop_register();
void vtr_coop_on_input(uint8_t pads[2]);
void vtr_coop_frame_end();
void vtr_coop_on_arrival();
bool vtr_coop_round_start();
void vtr_coop_switch_seat(int seat);
void vtr_coop_apply_pads(int seat);
void vtr_coop_save_personal(uint8_t block[VTR_COOP_BLOCK_BYTES]);
void vtr_coop_load_personal(const uint8_t block[VTR_COOP_BLOCK_BYTES]);
uint8_t vtr_coop_block_peek(const uint8_t block[VTR_COOP_BLOCK_BYTES], uint16_t address);
void vtr_coop_refresh_death_hooks();
// Deactivation during play ends here: one seat's copy stays.
void vtr_coop_finish_deactivation();
int vtr_coop_state_save(uint8_t *dst, int capacity);
bool vtr_coop_state_load(const uint8_t *data, int length);
bool vtr_coop_state_validate(const uint8_t *data, int length);
bool vtr_coop_capture_valid(const uint8_t *record);
// Bytes of the live record, for tests and the QA report.
uint8_t *vtr_coop_record_bytes();

// ---- Netplay profile and session keys (vtr_session.cpp) ------------------------------
bool vtr_netplay_profile_applied();  // a "vtr" value was applied
bool vtr_netplay_being_applied();    // the profile's options are being applied now
bool vtr_netplay_profile_active();   // applied and not being applied
bool vtr_netplay_features_qualified();
void vtr_session_snapshot();
int vtr_netplay_width_or(int width);
void vtr_session_restore();
void vtr_session_forget();  // for tests: no profile, no snapshot, width 256
void vtr_session_timing_write(char *buffer, int size);
void vtr_session_timing_write_local(char *buffer, int size);
int vtr_session_timing_apply(const char *value);
void vtr_session_vw_write(char *buffer, int size);
void vtr_session_vw_write_local(char *buffer, int size);
int vtr_session_vw_apply(const char *value);
void vtr_session_vtr_write(char *buffer, int size);
void vtr_session_vtr_write_local(char *buffer, int size);
int vtr_session_vtr_apply(const char *value);
void vtr_session_sheet_write(char *buffer, int size);
int vtr_session_sheet_apply(const char *value);
// "2:...:7" of a set.
int vtr_option_set_text(const vtr_option_set *set, char *buffer, size_t size);

// ---- Hook tables and sections ------------------------------------------------------
// A feature's hooks as one table: registered in order, switched together.
struct vtr_hook_row {
    const char *name;
    uint16_t pc;
    int (*fn)(uint32_t pc);
};
template <size_t N>
void vtr_hooks_register(const vtr_hook_row (&rows)[N]) {
    for (const vtr_hook_row &h : rows) cyc_hooks_register(h.name, h.pc, h.fn);
}
template <size_t N>
void vtr_hooks_enable(const vtr_hook_row (&rows)[N], bool on) {
    for (const vtr_hook_row &h : rows) cyc_hooks_enable(h.name, on ? 1 : 0);
}
inline void vtr_section_register(const char *name, cyc_state_save_fn save, cyc_state_load_fn load,
                                 cyc_state_validate_fn validate) {
    cyc_state_register_section(name, save, load);
    cyc_state_set_validator(name, validate);
}

// ---- Second character (view/vtr_shadn.cpp) ----------------------------------------
struct vtr_shadn_pose;
void vtr_shadn_register();
bool vtr_shadn_enable(bool on, int mode, int start);
bool vtr_shadn_enabled();
int vtr_shadn_mode();  // 1 traits, 0 reskin
// The seat whose personal RAM is loaded plays Shadon.
bool vtr_shadn_plays_shadon();
// Shadon on, co-op off and a swap running on the current seat.
bool vtr_shadn_swapping();
bool vtr_shadn_shield_ready();
bool vtr_shadn_swap_check(int seat);
void vtr_shadn_reset();
void vtr_shadn_frame();
int vtr_shadn_log_fields(char *buffer, size_t size);
void vtr_shadn_set_anim(uint8_t frame);
void vtr_shadn_copy_anim(int from_seat, int to_seat);
void vtr_shadn_player_pose(vtr_shadn_pose *out);
void vtr_shadn_sheet_digest(uint8_t out[32]);
int vtr_shadn_on_actor(uint32_t pc);
int vtr_shadn_on_limit(uint32_t pc);
int vtr_shadn_on_created(uint32_t pc);
int vtr_shadn_on_muzzle(uint32_t pc);
int vtr_shadn_on_damage(uint32_t pc);
int vtr_shadn_on_shield(uint32_t pc);
int vtr_shadn_state_save(uint8_t *dst, int capacity);
bool vtr_shadn_state_validate(const uint8_t *data, int length);
bool vtr_shadn_state_load(const uint8_t *data, int length);

// ---- Native view (view/vtr_view.cpp) -------------------------------------------------
void vtr_view_register();
void vtr_view_refresh();
void vtr_view_set_reskin(bool on);
void vtr_view_set_noflicker(bool on);
void vtr_view_set_coop(bool on);
bool vtr_view_set_aspect(bool on, const char *aspect);
void vtr_view_reset();
int vtr_view_on_begin(uint32_t pc);
int vtr_view_on_actor(uint32_t pc);
int vtr_view_on_part(uint32_t pc);
int vtr_view_on_dma(uint32_t pc);
int vtr_view_on_animation(uint32_t pc);
int vtr_view_on_complete(uint32_t pc);
int vtr_view_on_hud(uint32_t pc);
// The compose callback the presentation composer calls (view/vtr_frame.cpp).
int vtr_view_compose_frame(uint32_t *frame, int width, int height, int margin, const uint32_t *stock, void *user);
// One co-op seat's 256 x 240 picture from its own camera; the personal views
// scaled over the frame; a seat picture is being drawn.
void vtr_view_render_seat(uint32_t *target, int seat);
bool vtr_view_compose_coop(uint32_t *frame, int width, int height);
bool vtr_view_stock_window();

// Native sprites and HUD (view/vtr_sprites.cpp, view/vtr_hud.cpp).
void vtr_sprites_set_enabled(bool on);
bool vtr_sprites_ready();
bool vtr_sprites_build_frame();
void vtr_sprites_on_part();
void vtr_sprites_latch();
void vtr_sprites_reset();
void vtr_sprites_draw_extra(uint32_t *frame, int width, int left, const vtr_shadn_pose &pose, bool whole,
                            const uint8_t *opaque, uint8_t *taken, bool line_limit, uint8_t *line_counters,
                            int counted);
void vtr_hud_capture();
void vtr_hud_latch();
void vtr_hud_reset();
void vtr_hud_draw(uint32_t *frame, int width, int height, int seat);
bool vtr_hud_is_meter_sprite(const uint8_t *oam_entry);

// ---- Widescreen terrain and objects (wide/) -------------------------------------------
// One authored object of the stage: its kind, parameter byte and world x.
struct vtr_stage_object_rec {
    uint8_t kind;
    uint8_t parameter;
    uint16_t world_x;
};
bool vtr_stage_object(int index, vtr_stage_object_rec *out);
// The pixel extent of the stage section that holds the camera.
bool vtr_stage_bounds(int32_t *left, int32_t *right);
// Where a view of `width` (256..864) starts; any out pointer may be null.
bool vtr_wide_window(int width, int32_t *camera, int32_t *edge, int32_t *left, int32_t *right);
// Tile, palette, metatile and metatile attribute at world x and screen y.
bool vtr_terrain_tile(int32_t wx, int32_t sy, uint8_t out[4]);
// The columns outside the game's picture; `margin` gets where it stands.
bool vtr_wide_draw_terrain(uint32_t *frame, int width, const uint32_t *native, uint8_t *opaque, int *margin);
bool vtr_wide_audit_open(const char *path);
void vtr_wide_audit_frame(const uint32_t *native);
void vtr_wide_enable(bool on);
bool vtr_wide_active();
void vtr_wide_register();
void vtr_wide_reset();
int vtr_wide_json(char *buffer, size_t size);
void vtr_wide_refresh_hooks();
int vtr_wide_on_spawn(uint32_t pc);
int vtr_wide_on_cull(uint32_t pc);
int vtr_wide_on_emitter(uint32_t pc);
int vtr_wide_on_authored(uint32_t pc);
int vtr_wide_on_reset(uint32_t pc);
int vtr_wide_state_save(uint8_t *dst, int capacity);
bool vtr_wide_state_validate(const uint8_t *data, int length);
bool vtr_wide_state_load(const uint8_t *data, int length);

// ---- The other co-op seat's sprites (vtr_seat_capture.cpp) ---------------------------
// At the start of the game's object drawing: the other seat's player and
// shots drawn by the game in an isolated scope and kept; latched at the
// sprite DMA; drawn into a frame, screen column 0 at `left`.
void vtr_coop_capture_other_seat();
void vtr_coop_latch_capture();
bool vtr_coop_has_capture();
void vtr_coop_draw_other_seat(uint32_t *frame, int width, int left, const uint8_t *opaque, uint8_t *taken);

// ---- Co-op actor loop, rooms, views and withdrawal (vtr_coop_loop.cpp, vtr_coop_rooms.cpp,
// vtr_coop_revive.cpp) ----------------------------------------------------------------------
// The callback of a co-op hook by its name ("vtr.coop." + site).
int (*vtr_coop_hook_callback(const char *name))(uint32_t pc);
uint8_t vtr_coop_camera_read_hook(uint16_t pc, uint32_t address, uint8_t value);
// A free spot with floor beside the playing seat, for the seat entering.
bool vtr_coop_free_spot(int seat, uint8_t *page, uint8_t *low);
// During a room transition the partner follows the leader.
void vtr_coop_regroup();
// A hand-over is pending, a scene runs, or the game is in a transition,
// a fade, a boss fight: cameras do not follow seats.
bool vtr_coop_scene_busy();
// Each seat's camera; 0 unless co-op play runs, else 2.
int vtr_coop_seat_cameras(int32_t cameras[2]);

// ---- Co-op pause menu (vtr_menu.cpp) ----------------------------------------------------
void vtr_menu_register();
// The two pad bytes, before the co-op input step.
void vtr_menu_on_input(uint8_t pads[2]);
void vtr_menu_frame_end();
void vtr_menu_reset();
// While a menu is open: each view shows its seat's menu screen (the PPU's
// picture `stock` for the opener, the other seat's rendered picture for it),
// with Shadon's form icons; false when the composition draws the frame.
bool vtr_menu_draw_overlay(uint32_t *frame, int width, int height, const uint32_t *stock);
// Shadon's form icons over a seat's menu screen: a view `span` columns wide
// at frame column x, drawn in 256-column coordinates.
void vtr_menu_draw_forms(uint32_t *frame, int width, int x, int span, int seat);
// The hook callback and the section's functions, for tests.
int vtr_menu_on_hook(uint32_t pc);
int vtr_menu_save(uint8_t *dst, int capacity);
bool vtr_menu_load(const uint8_t *data, int length);
bool vtr_menu_validate(const uint8_t *data, int length);

// ---- Co-op charge effect (vtr_charge_fx.cpp) ------------------------------------------
void vtr_charge_fx_register();
void vtr_charge_fx_enable(bool on);
void vtr_charge_fx_frame();
void vtr_charge_fx_reset();
// At each seat's actor end: a released charge gives the seat its normal
// palette back.
void vtr_charge_fx_end_check();
// The hook callback and the section's functions, for tests.
int vtr_charge_fx_start(uint32_t pc);
int vtr_charge_fx_save(uint8_t *dst, int capacity);
bool vtr_charge_fx_load(const uint8_t *data, int length);
bool vtr_charge_fx_validate(const uint8_t *data, int length);

// ---- Co-op QA pokes and report (vtr_coop_qa.cpp) ---------------------------------------
bool vtr_coop_add_poke(const char *text);
void vtr_coop_apply_pokes();
int vtr_coop_poke_count();
void vtr_coop_pokes_clear();  // for tests: the list is otherwise never emptied
int vtr_coop_json(char *buffer, size_t size);
