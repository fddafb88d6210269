// Console profiles: what differs between the consoles the launcher serves and
// is not the game program's choice. Eleven constant records, picked once from
// the description's platform name.
#pragma once

#include <cstdint>

struct kui_model;
struct kui_host_desc;
struct kui_disc_identity;

struct kui_button_row {
    const char *label;
    int32_t id;  // the row's position
    int32_t reserved;
};

struct kui_pad_type_row {
    int32_t type;
    int32_t reserved0;
    const char *label;
    int32_t bindable_buttons;
    int32_t reserved1;
};

struct kui_console_profile {
    const char *id;
    const kui_button_row *buttons;
    int32_t button_count;
    const char *pad_image;
    const char *analog_pad_image;
    int32_t max_players;  // 0 or less: no limit of its own
    int32_t key_slots;
    const kui_pad_type_row *pad_types;
    int32_t pad_type_count;
    int32_t ignore_host_pak_count;
    int32_t save_kind;  // 0 none, 1 battery save or password, 2 memory cards
    int32_t save_slot_count;
    bool (*memcard_available)(const kui_model *m, int slot);
    int32_t uses_profile_count;
    int32_t requires_verified_media;
    bool (*identify_disc_fallback)(const kui_model *m, kui_disc_identity *out);
    int32_t hotkey_mask;
    const char *const *dashboard_sections;  // null-terminated
    const char *const *settings_sections;
    const char *const *controller_sections;
    const char *const *screen_models;
    int32_t screen_model_count;
    const char *const *game_patterns;
    int32_t game_pattern_count;
    const char *game_filter_label;
    const char *const *renderer_names;  // two, or null
    int32_t fixed_sample_rate;
    const char *brand_image;
    const char *header_image;
    // The controller page's grid: gamepad bindings beside the keys, and an
    // order of the buttons listed column by column (null: index order).
    int32_t pad_bindings_in_grid;
    const int32_t *button_layout;
    int32_t button_layout_columns;
    int32_t button_layout_rows;
    // The game window's picture at scale 1, whose scales the Window scale
    // row offers as far as they fit the display (0: not known, all offered).
    int32_t picture_width, picture_height;
};

// The profile for a description (null: snes); never null.
const kui_console_profile *kui_find_console_profile(const kui_host_desc *desc);

// The eleven profiles in a fixed order, for listings and tests.
extern const kui_console_profile *const kui_console_profiles[11];
