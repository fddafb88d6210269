// The window's state module: twelve save-state slots with thumbnails beside
// the quick state file, the rewind history, and the state panel that browses
// both. States are the host serialiser's buffers; this module only keeps
// them, names their files and draws them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
struct cyc_ui_host;
struct knet_snap_ring;

constexpr int CYC_STATES_SLOTS = 12;
constexpr int CYC_THUMB_WIDTH = 192;
constexpr int CYC_THUMB_HEIGHT = 108;
constexpr uint32_t CYC_THUMB_BACKGROUND = 0xFF111722u;
constexpr uint64_t CYC_STATES_MAX_BYTES = 64ull << 20;
constexpr uint64_t CYC_REWIND_TOTAL_BYTES = 128ull << 20;
// SHA-1 of the slot file, then the pixels as B, G, R, A bytes.
constexpr size_t CYC_THUMB_FILE_BYTES = 20 + CYC_THUMB_WIDTH * CYC_THUMB_HEIGHT * 4;
static_assert(CYC_THUMB_FILE_BYTES == 82964);

// A picture of a slot or a rewind entry, 0xAARRGGBB, top row first.
struct cyc_states_thumbnail {
    uint32_t pixels[CYC_THUMB_WIDTH * CYC_THUMB_HEIGHT];
    SDL_Texture *texture;  // made on first draw
    bool valid;
};

struct cyc_states_slot {
    bool exists;
    char date[32];  // "%Y-%m-%d %H:%M" of the file's last write
    cyc_states_thumbnail thumb;
};

struct cyc_rewind_entry {
    uint32_t frame;  // its snapshot's key in the ring
    uint64_t size;
    cyc_states_thumbnail thumb;
    // The whole picture of that moment (0xAARRGGBB, top row first), drawn
    // when the entry is selected; its bytes count in the history's budget.
    std::vector<uint32_t> picture;
    int32_t picture_width, picture_height;
    SDL_Texture *picture_texture;  // made on first draw
};

enum cyc_states_panel_mode { CYC_PANEL_CLOSED = 0, CYC_PANEL_BROWSER = 1, CYC_PANEL_REWIND = 2 };

// ---- Module ------------------------------------------------------------------
// Takes the host record and the renderer for textures (either may be null in
// tests), creates the rewind ring with the configured depth and loads the
// panel font when the ImGui context has one to add to.
void cyc_states_init(SDL_Renderer *renderer, const cyc_ui_host *host);
void cyc_states_shutdown();
// The status line takes the text, which is also printed as
// "[cyc states] f=FRAME TEXT".
void cyc_states_log(const char *text);
const char *cyc_states_status();

// ---- Slots and thumbnails ---------------------------------------------------
// Every presented picture: scaled to fit 192 x 108 inside bars.
void cyc_states_capture_thumbnail(const uint32_t *pixels, int width, int height);
// The current thumbnail; null until a picture was captured.
const uint32_t *cyc_states_current_thumbnail();
void cyc_states_save_slot();
void cyc_states_load_slot();
void cyc_states_refresh_slot(int slot);
const cyc_states_slot *cyc_states_slot_at(int slot);
int cyc_states_selected_slot();
void cyc_states_select_slot(int slot);
// "<folder>/<stem>.slotNN<ext>" beside the quick state file; false for a
// slot outside 0..11 or a path that does not fit.
bool cyc_states_slot_path(int slot, char *out, size_t size);
// Replaces the file whole through a temporary beside it (folders made as
// needed); the temporary never outlives a failure.
// On failure `why` (may be null) takes the reason, in the system's words
// where it gives one.
bool cyc_states_write_atomic(const char *path, const uint8_t *data, uint64_t size, char *why = nullptr,
                             size_t why_size = 0);
// A regular file of 1 byte up to `limit`; false for anything else.
bool cyc_states_read_file(const char *path, std::vector<uint8_t> &out, uint64_t limit);

// ---- Rewind ------------------------------------------------------------------
void cyc_rewind_configure(bool enabled, int32_t depth, int32_t interval);
bool cyc_rewind_capture_due(uint32_t frame);
void cyc_rewind_capture(uint32_t frame);
void cyc_rewind_resume();
void cyc_rewind_clear();
void cyc_rewind_reset();
size_t cyc_rewind_count();
const cyc_rewind_entry *cyc_rewind_entry_at(size_t index);
int32_t cyc_rewind_depth();
int32_t cyc_rewind_interval();
size_t cyc_rewind_selected();
const knet_snap_ring *cyc_rewind_ring();
// Tests put their own store in place of the ring's (null restores it); like
// the ring's, it owns the blob whether it keeps it or not.
void cyc_rewind_set_store(bool (*store)(knet_snap_ring *ring, uint32_t tick, void *blob, uint64_t size));

// The labels of the strip's entries, `ages` frames before now: the time to
// 0.1 s ("1.2s") while that tells every entry apart, else the frames
// ("-72f"), so that no two labels are the same.
void cyc_rewind_strip_labels(const long *ages, size_t count, double frame_seconds, char (*labels)[24]);
// The size of the selected moment's picture (width x height pixels) in the
// panel: the largest whole scale that fits `room` and is no larger than the
// game's own scale on the display (the largest whole scale that fits it);
// when not even one fits, the largest size that does. 0 x 0 without a
// picture.
void cyc_rewind_preview_size(int32_t width, int32_t height, float display_w, float display_h, float room_w,
                             float room_h, float *out_w, float *out_h);

// ---- Panel -------------------------------------------------------------------
bool cyc_states_open_panel(bool rewind);
void cyc_states_close_panel();
bool cyc_states_panel_is_open();
int cyc_states_panel_mode();
void cyc_states_move_selection(int32_t delta);
// Columns of the slot grid for a content width (1..4).
int cyc_states_columns_for(float width);
int cyc_states_columns();
void cyc_states_handle_key(const SDL_Event *event);
// Draws the panel inside the caller's ImGui frame.
void cyc_states_draw_panel();
void cyc_states_draw_thumbnail(cyc_states_thumbnail *thumb, float width, float height);
// The QA "state" members of the panel; the formatted length.
int cyc_states_status_json(char *buffer, size_t size);

// ---- What the drawing reaches --------------------------------------------------
void cyc_states_set_columns(int columns);
bool cyc_states_scroll_wanted();
void cyc_states_clear_scroll();
void cyc_states_select_entry(size_t index);
double cyc_states_frame_seconds();
bool cyc_states_rewind_enabled();
long cyc_states_host_frame();
SDL_Renderer *cyc_states_renderer();
// Closed by the window's close button: no message.
void cyc_states_mark_closed();
// The panel's font, added to the current ImGui context's atlas when
// "assets/fonts/LatoLatin-Regular.ttf" lies beside the program; else the
// default font serves.
void cyc_states_load_font();
// Loads the panel's font from this file instead (null: beside the program).
void cyc_states_set_font_file(const char *path);
void cyc_states_forget_font();
// Whether the panel's font was loaded (ImGui's own bitmap font serves
// otherwise, and is drawn only at its own size).
bool cyc_states_font_loaded();
