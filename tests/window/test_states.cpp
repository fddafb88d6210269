// The state module against a fake serialiser: thumbnails, slot files and
// their pictures, the rewind history's bounds and resume, the panel's keys
// and its status members.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/session/rollback/knet_snap.h"
#include "support/scratch.h"
#include "window/services.h"
#include "window/states.h"

namespace {

// The fake machine: its state is a counter and a size.
struct fake_machine {
    uint32_t frame = 0;
    uint64_t size = 64;
    uint8_t value = 0;  // what the state holds
    bool online = false;
    bool fail_save = false;
    std::vector<uint8_t> loaded;
    int loads = 0;
} fake;

uint32_t fake_frame() { return fake.frame; }
bool fake_save(uint8_t **buffer, uint64_t *size, char *message, uint64_t message_size) {
    if (fake.fail_save) {
        snprintf(message, message_size, "serialiser refused");
        return false;
    }
    *buffer = (uint8_t *)malloc(fake.size);
    memset(*buffer, fake.value, fake.size);
    memcpy(*buffer, &fake.frame, sizeof fake.frame < fake.size ? sizeof fake.frame : fake.size);
    *size = fake.size;
    return true;
}
bool fake_load(const uint8_t *bytes, size_t length, char *, size_t) {
    fake.loaded.assign(bytes, bytes + length);
    fake.loads++;
    if (length >= 4) memcpy(&fake.frame, bytes, 4);
    return true;
}
bool fake_available() { return !fake.online; }

struct states_fixture : ::testing::Test {
    temp_dir dir;
    std::string state_path;
    cyc_ui_host host = {};
    void SetUp() override {
        fake = fake_machine{};
        state_path = dir / "saves/Voltan Rising.cycstate";
        host.frame_counter = fake_frame;
        host.state_path = state_path.c_str();
        host.save_state_buffer = fake_save;
        host.load_state_bytes = fake_load;
        host.states_available = fake_available;
        host.frame_seconds = 1.0 / 60;
        cyc_rewind_configure(true, 100, 4);
        cyc_states_init(nullptr, &host);
        cyc_states_select_slot(0);
    }
    void TearDown() override {
        cyc_rewind_set_store(nullptr);
        cyc_states_shutdown();
    }
    std::string slot_path(int slot) {
        char p[1300];
        EXPECT_TRUE(cyc_states_slot_path(slot, p, sizeof p));
        return p;
    }
};

std::vector<uint32_t> picture(int w, int h) {
    std::vector<uint32_t> px((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) px[(size_t)y * w + x] = 0x00010000u * (uint32_t)(y & 0xFF) + (uint32_t)(x & 0xFF);
    return px;
}

// The picture's extent inside the thumbnail: first and last column and row
// that are not background.
struct extent {
    int left, right, top, bottom;
};
extent picture_extent(const uint32_t *t) {
    extent e = {CYC_THUMB_WIDTH, -1, CYC_THUMB_HEIGHT, -1};
    for (int y = 0; y < CYC_THUMB_HEIGHT; y++)
        for (int x = 0; x < CYC_THUMB_WIDTH; x++)
            if (t[y * CYC_THUMB_WIDTH + x] != CYC_THUMB_BACKGROUND) {
                e.left = std::min(e.left, x), e.right = std::max(e.right, x);
                e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
            }
    return e;
}

TEST_F(states_fixture, thumbnails_fit_the_picture_between_bars) {
    EXPECT_EQ(cyc_states_current_thumbnail(), nullptr);
    struct {
        int w, h;
        int left, right_bar, top, bottom_bar;
    } cases[] = {
        {256, 240, 38, 39, 0, 0},   // 115 x 108
        {864, 240, 0, 0, 27, 28},   // 192 x 53
        {192, 108, 0, 0, 0, 0},     // exact
        {1, 1000, 95, 96, 0, 0},    // a sliver keeps one column
    };
    for (auto &c : cases) {
        auto px = picture(c.w, c.h);
        cyc_states_capture_thumbnail(px.data(), c.w, c.h);
        const uint32_t *t = cyc_states_current_thumbnail();
        ASSERT_NE(t, nullptr);
        extent e = picture_extent(t);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(e.left, c.left);
        EXPECT_EQ(CYC_THUMB_WIDTH - 1 - e.right, c.right_bar);
        EXPECT_EQ(e.top, c.top);
        EXPECT_EQ(CYC_THUMB_HEIGHT - 1 - e.bottom, c.bottom_bar);
        // Alpha is forced; an exact fit keeps every pixel as it was.
        EXPECT_EQ(t[e.top * CYC_THUMB_WIDTH + e.left] >> 24, 0xFFu);
        if (c.w == CYC_THUMB_WIDTH) {
            EXPECT_EQ(t[5 * CYC_THUMB_WIDTH + 7], 0xFF000000u | px[5 * c.w + 7]);
        }
    }
    // Nothing to take leaves the last thumbnail.
    cyc_states_capture_thumbnail(nullptr, 256, 240);
    cyc_states_capture_thumbnail(picture(4, 4).data(), 0, 4);
    EXPECT_EQ(picture_extent(cyc_states_current_thumbnail()).left, 95);
}

// The thumbnail averages the picture under each of its pixels: a checker
// board of single black and white pixels (and the same in stripes, which
// sampling every 2.2th pixel turns into broad bands) comes out an even grey,
// and a plain colour stays that colour.
TEST_F(states_fixture, thumbnails_average_the_picture_they_shrink) {
    struct {
        const char *name;
        uint32_t (*at)(int x, int y);
    } patterns[] = {
        {"checker", [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFu : 0u; }},
        {"columns", [](int x, int) { return x % 2 ? 0xFFFFFFu : 0u; }},
    };
    for (const auto &pattern : patterns) {
        std::vector<uint32_t> px(256 * 240);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 256; x++) px[(size_t)y * 256 + x] = pattern.at(x, y);
        cyc_states_capture_thumbnail(px.data(), 256, 240);
        const uint32_t *t = cyc_states_current_thumbnail();
        int darkest = 255, lightest = 0;
        for (int y = 0; y < CYC_THUMB_HEIGHT; y++)
            for (int x = 38; x < 38 + 115; x++) {
                const int level = (int)(t[y * CYC_THUMB_WIDTH + x] & 0xFF);
                darkest = std::min(darkest, level), lightest = std::max(lightest, level);
            }
        EXPECT_GE(darkest, 0x60) << pattern.name;
        EXPECT_LE(lightest, 0xA0) << pattern.name;
    }
    std::vector<uint32_t> plain(864 * 240, 0x00336699u);
    cyc_states_capture_thumbnail(plain.data(), 864, 240);
    EXPECT_EQ(cyc_states_current_thumbnail()[60 * CYC_THUMB_WIDTH + 100], 0xFF336699u);
}

TEST_F(states_fixture, slot_paths_keep_the_quick_state_stem_and_extension) {
    EXPECT_EQ(slot_path(2), dir / "saves/Voltan Rising.slot03.cycstate");
    EXPECT_EQ(slot_path(11), dir / "saves/Voltan Rising.slot12.cycstate");
    char p[64];
    EXPECT_FALSE(cyc_states_slot_path(12, p, sizeof p));
    EXPECT_FALSE(cyc_states_slot_path(-1, p, sizeof p));
    struct {
        const char *quick, *slot1;
    } cases[] = {
        {"/s/game.state", "/s/game.slot01.state"},
        {"/s/.hidden", "/s/.hidden.slot01"},
        {"/s.d/noext", "/s.d/noext.slot01"},
        {"/s/a.b.c", "/s/a.b.slot01.c"},
    };
    for (auto &c : cases) {
        cyc_ui_host h = host;
        h.state_path = c.quick;
        cyc_states_init(nullptr, &h);
        ASSERT_TRUE(cyc_states_slot_path(0, p, sizeof p));
        EXPECT_STREQ(p, c.slot1);
    }
}

TEST_F(states_fixture, saved_slots_load_back_with_their_picture) {
    // Before any picture: the slot file but no thumbnail file.
    fake.value = 0x11;
    cyc_states_save_slot();
    EXPECT_STREQ(cyc_states_status(), "State saved");
    EXPECT_TRUE(plat_file_exists(slot_path(0).c_str()));
    EXPECT_FALSE(plat_file_exists((slot_path(0) + ".thumb").c_str()));
    EXPECT_TRUE(cyc_states_slot_at(0)->exists);
    EXPECT_FALSE(cyc_states_slot_at(0)->thumb.valid);
    EXPECT_EQ(strlen(cyc_states_slot_at(0)->date), 16u);

    auto px = picture(256, 240);
    cyc_states_capture_thumbnail(px.data(), 256, 240);
    for (int slot : {1, 2}) {
        cyc_states_select_slot(slot);
        fake.value = (uint8_t)(0x20 + slot);
        fake.frame = 100u + slot;
        cyc_states_save_slot();
        EXPECT_EQ(read_bytes(slot_path(slot) + ".thumb").size(), CYC_THUMB_FILE_BYTES);
        EXPECT_TRUE(cyc_states_slot_at(slot)->thumb.valid);
        EXPECT_EQ(0, memcmp(cyc_states_slot_at(slot)->thumb.pixels, cyc_states_current_thumbnail(),
                            sizeof cyc_states_slot_at(slot)->thumb.pixels));
    }
    // Loading hands the slot's bytes to the loader and clears the rewind history.
    fake.frame = 500;
    cyc_rewind_capture(500);
    ASSERT_EQ(cyc_rewind_count(), 1u);
    cyc_states_select_slot(1);
    cyc_states_load_slot();
    EXPECT_STREQ(cyc_states_status(), "State loaded");
    EXPECT_EQ(fake.loaded, read_bytes(slot_path(1)));
    EXPECT_EQ(fake.frame, 101u);
    EXPECT_EQ(cyc_rewind_count(), 0u);
    ASSERT_TRUE(cyc_states_open_panel(true));
    EXPECT_EQ(cyc_rewind_count(), 0u);  // the rewind panel shows the empty-history message

    // Slot 2's file replaced by slot 1's state: its thumbnail no longer proves it.
    put_file(slot_path(2), slurp(slot_path(1)));
    cyc_states_refresh_slot(2);
    EXPECT_TRUE(cyc_states_slot_at(2)->exists);
    EXPECT_FALSE(cyc_states_slot_at(2)->thumb.valid);
    // A thumbnail file of the wrong size is ignored too.
    put_file(slot_path(1) + ".thumb", slurp(slot_path(1) + ".thumb") + "x");
    cyc_states_refresh_slot(1);
    EXPECT_FALSE(cyc_states_slot_at(1)->thumb.valid);
}

TEST_F(states_fixture, unreadable_slots_are_listed_but_do_not_load) {
    make_dirs(dir / "saves");
    put_file(slot_path(4), "");
    ASSERT_EQ(truncate(slot_path(4).c_str(), 0), 0);
    put_file(slot_path(5), "x");
    ASSERT_EQ(truncate(slot_path(5).c_str(), (off_t)CYC_STATES_MAX_BYTES + 1), 0);
    for (int slot : {4, 5, 6}) {
        cyc_states_refresh_slot(slot);
        EXPECT_EQ(cyc_states_slot_at(slot)->exists, slot != 6);
        cyc_states_select_slot(slot);
        cyc_states_load_slot();
        EXPECT_STREQ(cyc_states_status(), "No readable state in this slot");
    }
    EXPECT_EQ(fake.loads, 0);
    // A state the slot cannot hold is not written, and nothing is left behind.
    fake.size = CYC_STATES_MAX_BYTES + 1;
    cyc_states_save_slot();
    EXPECT_STREQ(cyc_states_status(), "Could not write this save slot: the state is larger than 64 MiB");
    std::vector<std::string> names;
    plat_list_dir((dir / "saves").c_str(), names);
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(states_fixture, online_play_refuses_slots_panel_and_history) {
    fake.online = true;
    cyc_states_save_slot();
    EXPECT_STREQ(cyc_states_status(), "Save states are unavailable during online play");
    cyc_states_load_slot();
    EXPECT_STREQ(cyc_states_status(), "Save states are unavailable during online play");
    EXPECT_FALSE(cyc_states_open_panel(false));
    EXPECT_STREQ(cyc_states_status(), "Save states and rewind are unavailable during online play");
    EXPECT_FALSE(cyc_rewind_capture_due(10));
    fake.online = false;
    cyc_rewind_capture(10);
    EXPECT_EQ(cyc_rewind_count(), 1u);
    fake.online = true;
    cyc_rewind_capture(20);  // every attempt while online clears the history
    EXPECT_EQ(cyc_rewind_count(), 0u);
}

TEST_F(states_fixture, rewind_configuration_is_clamped_and_kept) {
    cyc_rewind_configure(true, 2, 0);
    EXPECT_EQ(cyc_rewind_depth(), 4);
    EXPECT_EQ(cyc_rewind_interval(), 1);
    cyc_rewind_capture(1);
    cyc_rewind_capture(2);
    cyc_rewind_configure(true, 2, 0);  // the same again keeps the history
    EXPECT_EQ(cyc_rewind_count(), 2u);
    cyc_rewind_configure(true, 500, 99);
    EXPECT_EQ(cyc_rewind_depth(), 240);
    EXPECT_EQ(cyc_rewind_interval(), 60);
    EXPECT_EQ(cyc_rewind_count(), 0u);
    cyc_rewind_configure(false, 240, 60);
    EXPECT_FALSE(cyc_rewind_capture_due(1000));
}

TEST_F(states_fixture, rewind_keeps_the_newest_within_depth_and_memory) {
    // Default depth: one every 4 frames, the last 100.
    for (uint32_t f = 1; f <= 1000; f++) {
        fake.frame = f;
        if (cyc_rewind_capture_due(f)) cyc_rewind_capture(f);
    }
    EXPECT_EQ(cyc_rewind_count(), 100u);
    EXPECT_EQ(cyc_rewind_entry_at(99)->frame - cyc_rewind_entry_at(0)->frame, 396u);
    EXPECT_EQ(knet_snap_count(cyc_rewind_ring()), 100u);
    // 2 MiB snapshots: the 128 MiB total keeps 64.
    cyc_rewind_clear();
    fake.size = 2u << 20;
    for (uint32_t f = 1; f <= 80; f++) cyc_rewind_capture(f * 4);
    EXPECT_EQ(cyc_rewind_count(), 64u);
    EXPECT_EQ(knet_snap_count(cyc_rewind_ring()), 64u);
    EXPECT_EQ(cyc_rewind_entry_at(0)->frame, 17u * 4);
    // A frame before the last capture (the machine went back) starts over.
    fake.size = 64;
    cyc_rewind_capture(8);
    EXPECT_EQ(cyc_rewind_count(), 1u);
    // Snapshots too large, or a refusing serialiser, keep the history as it is.
    fake.size = CYC_STATES_MAX_BYTES + 1;
    cyc_rewind_capture(100);
    EXPECT_STREQ(cyc_states_status(), "Rewind snapshot exceeds the memory limit");
    fake.fail_save = true;
    cyc_rewind_capture(104);
    EXPECT_STREQ(cyc_states_status(), "serialiser refused");
    EXPECT_EQ(cyc_rewind_count(), 1u);
}

// Each entry keeps the whole picture of its moment (the panel shows the
// selected one at the game's scale), and the pictures count in the budget.
TEST_F(states_fixture, rewind_entries_keep_their_whole_picture_within_the_budget) {
    const std::vector<uint32_t> px = picture(256, 240);
    cyc_states_capture_thumbnail(px.data(), 256, 240);
    cyc_rewind_capture(4);
    ASSERT_EQ(cyc_rewind_count(), 1u);
    const cyc_rewind_entry *e = cyc_rewind_entry_at(0);
    EXPECT_EQ(e->picture_width, 256);
    EXPECT_EQ(e->picture_height, 240);
    EXPECT_EQ(e->picture, px);
    // 2 MiB snapshots and 240 KiB pictures: the 128 MiB hold 57 of them.
    cyc_rewind_clear();
    fake.size = 2u << 20;
    for (uint32_t f = 1; f <= 80; f++) cyc_rewind_capture(f * 4);
    const uint64_t each = (2u << 20) + 256 * 240 * 4;
    EXPECT_EQ(cyc_rewind_count(), (size_t)(CYC_REWIND_TOTAL_BYTES / each));
}

// The strip's labels tell its entries apart: the time before now while it
// does, the frames when two times would read alike.
TEST(RewindPanel, StripLabelsAreDistinct) {
    const struct {
        std::vector<long> ages;
        double seconds;
        std::vector<std::string> want;
    } cases[] = {
        {{60, 48, 36, 24, 12}, 1.0 / 60, {"1.0s", "0.8s", "0.6s", "0.4s", "0.2s"}},
        {{20, 16, 12, 8, 4}, 1.0 / 60, {"-20f", "-16f", "-12f", "-8f", "-4f"}},  // 0.3s 0.3s 0.2s 0.1s 0.1s
        {{4}, 1.0 / 60, {"0.1s"}},
    };
    for (const auto &c : cases) {
        char labels[5][24];
        cyc_rewind_strip_labels(c.ages.data(), c.ages.size(), c.seconds, labels);
        for (size_t i = 0; i < c.ages.size(); i++) EXPECT_EQ(labels[i], c.want[i]) << i;
    }
}

// The selected moment is drawn at the largest whole scale that fits the
// room and is no larger than the game's own on the display; smaller only
// when not even one fits.
TEST(RewindPanel, PreviewTakesTheGamesWholeScaleAtMost) {
    const struct {
        float display_w, display_h, room_w, room_h, want_w, want_h;
    } cases[] = {
        {768, 720, 700, 600, 512, 480},    // the game at 3, room for 2
        {768, 720, 1000, 1000, 768, 720},  // room for more than the game: its own 3
        {1920, 1080, 1800, 900, 768, 720}, // full screen: the game at 4, room for 3
        {256, 240, 200, 100, 106, 100},    // not even 1 fits: shrunk to the room
        {512, 480, 0, 100, 0, 0},          // no room
    };
    for (const auto &c : cases) {
        float w = -1, h = -1;
        cyc_rewind_preview_size(256, 240, c.display_w, c.display_h, c.room_w, c.room_h, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.display_w << " " << c.room_w << "x" << c.room_h;
        EXPECT_EQ(h, c.want_h) << c.display_w << " " << c.room_w << "x" << c.room_h;
    }
}

int refusals = 0;
bool refusing_store(knet_snap_ring *ring, uint32_t tick, void *blob, uint64_t size) {
    if (++refusals % 2 == 0) return knet_snap_store(ring, tick, blob, size);
    free(blob);  // refused: the ring's contract is that it frees the blob
    return false;
}

TEST_F(states_fixture, refused_snapshots_are_freed_once_and_not_listed) {
    cyc_rewind_set_store(refusing_store);
    for (uint32_t f = 4; f <= 40; f += 4) cyc_rewind_capture(f);
    EXPECT_EQ(cyc_rewind_count(), 5u);
    EXPECT_EQ(knet_snap_count(cyc_rewind_ring()), 5u);
    for (size_t i = 0; i < cyc_rewind_count(); i++)
        EXPECT_NE(knet_snap_find(cyc_rewind_ring(), cyc_rewind_entry_at(i)->frame, nullptr), nullptr);
}

TEST_F(states_fixture, resuming_drops_the_later_history) {
    for (uint32_t f = 4; f <= 40; f += 4) {
        fake.frame = f;
        cyc_rewind_capture(f);
    }
    ASSERT_TRUE(cyc_states_open_panel(true));
    EXPECT_EQ(cyc_rewind_selected(), 9u);
    char json[256];
    cyc_states_status_json(json, sizeof json);
    EXPECT_STREQ(json, "\"state_panel\":\"rewind\",\"state_slot\":1,\"rewind_count\":10,\"rewind_frame\":40,"
                       "\"rewind_enabled\":true");
    cyc_states_move_selection(-100);
    EXPECT_EQ(cyc_rewind_selected(), 0u);
    cyc_rewind_resume();
    EXPECT_STREQ(cyc_states_status(), "Resumed from rewind");
    EXPECT_EQ(fake.frame, 4u);
    EXPECT_EQ(cyc_rewind_count(), 1u);
    EXPECT_EQ(knet_snap_count(cyc_rewind_ring()), 1u);
    EXPECT_FALSE(cyc_states_panel_is_open());
    // The next capture comes one interval after the chosen moment.
    EXPECT_FALSE(cyc_rewind_capture_due(7));
    EXPECT_TRUE(cyc_rewind_capture_due(8));
    // A lost snapshot refuses and keeps the entry.
    knet_snap_clear(const_cast<knet_snap_ring *>(cyc_rewind_ring()));
    ASSERT_TRUE(cyc_states_open_panel(true));
    cyc_rewind_resume();
    EXPECT_STREQ(cyc_states_status(), "History entry unavailable");
    EXPECT_EQ(cyc_rewind_count(), 1u);
}

SDL_Event key(SDL_Scancode sc, bool repeat = false) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat;
    return e;
}

TEST_F(states_fixture, panel_keys_move_save_and_close) {
    ASSERT_TRUE(cyc_states_open_panel(false));
    EXPECT_STREQ(cyc_states_status(), "Save-state browser opened");
    EXPECT_EQ(cyc_states_columns_for(700), 3);
    EXPECT_EQ(cyc_states_columns_for(100), 1);
    EXPECT_EQ(cyc_states_columns_for(2000), 4);
    cyc_states_set_columns(3);
    struct {
        int from;
        SDL_Scancode key;
        bool repeat;
        int to;
    } moves[] = {
        {11, SDL_SCANCODE_DOWN, false, 11}, {2, SDL_SCANCODE_UP, false, 0},    {0, SDL_SCANCODE_LEFT, false, 0},
        {4, SDL_SCANCODE_DOWN, true, 7},    {4, SDL_SCANCODE_RIGHT, true, 5},  {4, SDL_SCANCODE_UP, false, 1},
    };
    for (auto &mv : moves) {
        cyc_states_select_slot(mv.from);
        SDL_Event e = key(mv.key, mv.repeat);
        cyc_states_handle_key(&e);
        EXPECT_EQ(cyc_states_selected_slot(), mv.to) << mv.from << " key " << mv.key;
    }
    // A held S saves once.
    cyc_states_select_slot(3);
    SDL_Event s = key(SDL_SCANCODE_S), held = key(SDL_SCANCODE_S, true);
    cyc_states_handle_key(&s);
    EXPECT_STREQ(cyc_states_status(), "State saved");
    remove(slot_path(3).c_str());
    cyc_states_handle_key(&held);
    EXPECT_FALSE(plat_file_exists(slot_path(3).c_str()));
    // Opening the open mode closes it; the other mode switches.
    ASSERT_TRUE(cyc_states_open_panel(true));
    EXPECT_EQ(cyc_states_panel_mode(), CYC_PANEL_REWIND);
    ASSERT_TRUE(cyc_states_open_panel(true));
    EXPECT_FALSE(cyc_states_panel_is_open());
    EXPECT_STREQ(cyc_states_status(), "Closed without loading a state");
    ASSERT_TRUE(cyc_states_open_panel(false));
    SDL_Event back = key(SDL_SCANCODE_BACKSPACE);
    cyc_states_handle_key(&back);
    EXPECT_FALSE(cyc_states_panel_is_open());
    char json[256];
    cyc_states_status_json(json, sizeof json);
    EXPECT_STREQ(json, "\"state_panel\":\"closed\",\"state_slot\":4,\"rewind_count\":0,\"rewind_frame\":-1,"
                       "\"rewind_enabled\":true");
}

TEST_F(states_fixture, a_failed_write_leaves_no_temporary) {
    // A folder in the slot's place: the move over it fails after the
    // temporary was written.
    make_dirs(slot_path(5));
    cyc_states_select_slot(5);
    fake.size = 1u << 20;
    cyc_states_save_slot();
    EXPECT_EQ(std::string(cyc_states_status()), std::string("Could not write this save slot: ") + strerror(EISDIR));
    std::vector<std::string> names;
    plat_list_dir((dir / "saves").c_str(), names);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "Voltan Rising.slot06.cycstate");
}

}  // namespace
