// The SNES member of the family keeps its settings in an INI file of its own
// layout: when the host is that program, the launcher reads the keys it knows
// into its settings block before the model is built, and afterwards writes
// back only the keys the user changed, editing the file line by line. For any
// other host both directions do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct kui_host_desc;
struct kui_settings;

enum kui_snes_kind : uint8_t {
    KUI_SNES_INTEGER,
    KUI_SNES_BOOLEAN,
    KUI_SNES_TEXT,
    KUI_SNES_RENDERER,
    KUI_SNES_VSYNC,
    KUI_SNES_ASPECT,
};

struct kui_snes_row {
    const char *section;
    const char *key;
    uint32_t offset;    // of the field in kui_settings
    uint32_t capacity;  // text rows: the field's size
    kui_snes_kind kind;
    int32_t min, max;
    bool (*applies)(const kui_host_desc *desc);  // null: always
};

extern const kui_snes_row kui_snes_rows[];
extern const size_t kui_snes_row_count;  // 26

// The descriptor's platform name is "SUPER NINTENDO" (ASCII case ignored).
bool kui_host_is_snes(const kui_host_desc *desc);
// Whole texts equal ignoring ASCII case; null equals nothing.
bool kui_ci_equal(const char *a, const char *b);
// The host's configuration file ("config.ini" when the description has none).
const char *kui_snes_config_path(const kui_host_desc *desc);

// Parse one value by its row's kind into the block; false (block unchanged)
// for a value the kind does not take.
bool kui_snes_apply_value(const kui_snes_row *row, const char *value, kui_settings *settings);
// Fill the block from the file (SNES hosts only; a file that cannot be read
// changes nothing).
void kui_snes_config_read(kui_settings *settings, const kui_host_desc *desc);
void kui_snes_config_read_text(kui_settings *settings, const kui_host_desc *desc,
                               const std::string &text);
// Write back the keys whose values differ between the block at launch and the
// final one (SNES hosts only), with EnableGamepad1/2 when a player's input
// source changed; every other line of the file stays. All edits go in one
// replacement of the file; false when it could not be written (the file is
// then as it was). True when there was nothing to write.
bool kui_snes_config_write(const kui_settings *final_settings, const kui_settings *at_launch,
                           const kui_host_desc *desc);
