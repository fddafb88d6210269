// The launcher's settings block: every user choice in one flat record that
// the game program hands over at start and takes back at the end. Its layout
// is shared with every host program of the family, so it is a file format:
// fixed-width fields, explicit padding kept zero, sizes checked below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/lobby/kest_netplay.h"

struct kui_settings {
    int32_t renderer_mode;  // 2 when a shader preset is chosen
    int32_t window_scale;
    int32_t fullscreen;  // 0 window, 1 desktop, 2 exclusive
    int32_t reserved0;
    int32_t linear_filter;
    int32_t reserved1[2];
    int32_t audio_enabled;
    int32_t sample_rate;
    int32_t volume;
    int32_t input_source[8];  // 0 none, 1 keyboard, 2 gamepad
    int32_t deadzone[8];
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[512];
    int32_t pad_type[8];
    int32_t aspect;
    int32_t window_width;
    int32_t renderer;
    int32_t supersampling;
    int32_t antialiasing;
    int32_t texture_filter;
    int32_t screen_model;
    int32_t frame_interpolation;
    int32_t presentation_target;
    int32_t hq_spu;
    int32_t skip_fmv;
    int32_t reserved2;
    int32_t language;
    char bios_path[512];
    char memcard_path[2][512];
    int32_t memcard_enabled[2];
    char audio_device[128];
    char tpak_rom[4][512];
    char tpak_save[4][512];
    int32_t tpak_state[4];  // 1 on, -1 off, 0 on when a ROM is chosen
    int32_t mouse_mode;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_button_action[3];  // -1 none
    int32_t integer_scale;
    int32_t hd_pack_enabled;
    char hd_pack_dir[512];
    int32_t profile_count;
    int32_t aspect_locked_fullscreen;
    char player_name[64];
    uint8_t lobby_launch[240];  // a queued online session (kest_netplay_launch)
    char device_guid[8][40];
    float gyro_sensitivity;
    int32_t sharp_fractional;
    int32_t affine_smoothing;
    char solar_postal_code[16];
    char solar_country[8];
    int32_t solar_mode;
    int32_t solar_level;
    int32_t solar_full_sun;
    int32_t screen_layout;
    int32_t reserved3;
    int32_t perspective_textures;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_tools;
    int32_t key_bindings[8][24];
    int32_t pad_bindings[8][24];
    int32_t fast_forward_speed;
    int32_t host_action_keys[16];
    int32_t host_action_pads[16];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char online_nickname[64];
    char shader_preset[512];
    int32_t fmv_filter;  // 1 Nearest, 2 Bilinear, 3 Sharp, 4 Bicubic
    int32_t vsync;       // 1 on, 2 off, 3 adaptive
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char launch_path[512];
    char patched_sha1[41];
    char patched_crc32[9];
    uint8_t pad0[2];  // always zero
    int32_t rewind_enabled;
    int32_t disc_number;
    int32_t virtual_stylus;  // 1 on, -1 off
    int32_t frame_blending;
    int32_t run_ahead;
    char renderer_name[64];
    int32_t pad_device[8];  // gamepad index + 1, 0 none
    int32_t scanlines;
    int32_t scanline_strength;
    int32_t netplay_view;
    int32_t zapper_mouse;  // 1 on, -1 off, 0 counts as on
    int32_t zapper_crosshair;
};

static_assert(alignof(kui_settings) == 4);
static_assert(sizeof(kui_settings) == 11220);
static_assert(offsetof(kui_settings, lobby_launch) == 7112);
static_assert(offsetof(kui_settings, pad0) == 11082);
static_assert(sizeof(kest_netplay_launch) <= sizeof(kui_settings::lobby_launch));

// One row per field of the block, in declared order. Texts are `count`
// strings of `width` bytes each; the other kinds are `count` values.
enum kui_field_kind : uint8_t { KUI_FIELD_I32, KUI_FIELD_F32, KUI_FIELD_TEXT, KUI_FIELD_BYTES };

struct kui_field {
    const char *name;
    uint32_t offset;
    kui_field_kind kind;
    uint32_t count;
    uint32_t width;  // bytes per element
};

extern const kui_field kui_settings_fields[];
extern const size_t kui_settings_field_count;

// Ends every text field of the block with a zero byte and zeroes the padding.
void kui_settings_terminate_texts(kui_settings *s);
