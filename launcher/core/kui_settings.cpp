// The settings block's field table and its text repair.
#include "launcher/core/kui_settings.h"

#include <cstring>

namespace {

// Describes the settings block as data, so that code can walk its fields without naming them.
// Macros turn a member name into a table row and take its offset, count and width from the struct
// itself, so a row follows when its member is resized. The repair pass then goes through the rows,
// picks the text ones by kind and writes a zero into the last byte of each string.
#define KUI_I32(f) {#f, offsetof(kui_settings, f), KUI_FIELD_I32, sizeof(kui_settings::f) / 4, 4}
#define KUI_F32(f) {#f, offsetof(kui_settings, f), KUI_FIELD_F32, 1, 4}
#define KUI_TEXT(f) {#f, offsetof(kui_settings, f), KUI_FIELD_TEXT, 1, sizeof(kui_settings::f)}
// For an array of strings: tpak_rom[4][512] gives count 4 and width 512. With KUI_TEXT it would
// pass as one string of 2048 bytes, and only the last of the four would get its end byte.
#define KUI_TEXTS(f) \
    {#f, offsetof(kui_settings, f), KUI_FIELD_TEXT, sizeof(kui_settings::f) / sizeof(kui_settings::f[0]), \
     sizeof(kui_settings::f[0])}
#define KUI_BYTES(f) {#f, offsetof(kui_settings, f), KUI_FIELD_BYTES, sizeof(kui_settings::f), 1}

}  // namespace

// A text member gets its end byte through its row here, so a new one needs a row too. Integer
// arrays are flattened: key_bindings[8][24] becomes 192 values of 4 bytes.
const kui_field kui_settings_fields[] = {
    KUI_I32(renderer_mode),
    KUI_I32(window_scale),
    KUI_I32(fullscreen),
    KUI_I32(reserved0),
    KUI_I32(linear_filter),
    KUI_I32(reserved1),
    KUI_I32(audio_enabled),
    KUI_I32(sample_rate),
    KUI_I32(volume),
    KUI_I32(input_source),
    KUI_I32(deadzone),
    KUI_I32(skip_launcher),
    KUI_I32(msu1_enabled),
    KUI_TEXT(msu1_dir),
    KUI_I32(pad_type),
    KUI_I32(aspect),
    KUI_I32(window_width),
    KUI_I32(renderer),
    KUI_I32(supersampling),
    KUI_I32(antialiasing),
    KUI_I32(texture_filter),
    KUI_I32(screen_model),
    KUI_I32(frame_interpolation),
    KUI_I32(presentation_target),
    KUI_I32(hq_spu),
    KUI_I32(skip_fmv),
    KUI_I32(reserved2),
    KUI_I32(language),
    KUI_TEXT(bios_path),
    KUI_TEXTS(memcard_path),
    KUI_I32(memcard_enabled),
    KUI_TEXT(audio_device),
    KUI_TEXTS(tpak_rom),
    KUI_TEXTS(tpak_save),
    KUI_I32(tpak_state),
    KUI_I32(mouse_mode),
    KUI_F32(mouse_sensitivity),
    KUI_I32(mouse_invert_x),
    KUI_I32(mouse_invert_y),
    KUI_I32(mouse_button_action),
    KUI_I32(integer_scale),
    KUI_I32(hd_pack_enabled),
    KUI_TEXT(hd_pack_dir),
    KUI_I32(profile_count),
    KUI_I32(aspect_locked_fullscreen),
    KUI_TEXT(player_name),
    KUI_BYTES(lobby_launch),
    KUI_TEXTS(device_guid),
    KUI_F32(gyro_sensitivity),
    KUI_I32(sharp_fractional),
    KUI_I32(affine_smoothing),
    KUI_TEXT(solar_postal_code),
    KUI_TEXT(solar_country),
    KUI_I32(solar_mode),
    KUI_I32(solar_level),
    KUI_I32(solar_full_sun),
    KUI_I32(screen_layout),
    KUI_I32(reserved3),
    KUI_I32(perspective_textures),
    KUI_I32(multitap),
    KUI_I32(multitap_analog),
    KUI_I32(assist_tools),
    KUI_I32(key_bindings),
    KUI_I32(pad_bindings),
    KUI_I32(fast_forward_speed),
    KUI_I32(host_action_keys),
    KUI_I32(host_action_pads),
    KUI_I32(rewind_depth),
    KUI_I32(rewind_interval),
    KUI_TEXT(online_nickname),
    KUI_TEXT(shader_preset),
    KUI_I32(fmv_filter),
    KUI_I32(vsync),
    KUI_I32(rom_patch_enabled),
    KUI_TEXT(rom_patch_path),
    KUI_TEXT(launch_path),
    KUI_TEXT(patched_sha1),
    KUI_TEXT(patched_crc32),
    KUI_BYTES(pad0),
    KUI_I32(rewind_enabled),
    KUI_I32(disc_number),
    KUI_I32(virtual_stylus),
    KUI_I32(frame_blending),
    KUI_I32(run_ahead),
    KUI_TEXT(renderer_name),
    KUI_I32(pad_device),
    KUI_I32(scanlines),
    KUI_I32(scanline_strength),
    KUI_I32(netplay_view),
    KUI_I32(zapper_mouse),
    KUI_I32(zapper_crosshair),
};

const size_t kui_settings_field_count = sizeof kui_settings_fields / sizeof kui_settings_fields[0];

void kui_settings_terminate_texts(kui_settings *s) {
    if (!s) return;
    auto *base = reinterpret_cast<unsigned char *>(s);
    for (size_t i = 0; i < kui_settings_field_count; ++i) {
        const kui_field &f = kui_settings_fields[i];
        if (f.kind != KUI_FIELD_TEXT) continue;
        // The last byte of string k lies at (k + 1) * width - 1 from the field's start: 511 and
        // 1023 for the two memcard_path strings. Shorter texts keep their content; one that fills
        // its whole width loses its last character.
        for (uint32_t k = 0; k < f.count; ++k) base[f.offset + (k + 1) * f.width - 1] = 0;
    }
    // The padding has a bytes row, which the loop above passes over, so it is cleared by name.
    memset(s->pad0, 0, sizeof s->pad0);
}

#undef KUI_I32
#undef KUI_F32
#undef KUI_TEXT
#undef KUI_TEXTS
#undef KUI_BYTES
