// The settings overlay's model: the built table, categories, navigation,
// value changes through a fake host, status and toast.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "window/overlay.h"

namespace {

// A host whose values live in a map by key; it counts its callbacks.
struct fake_host {
    // A key that is absent here makes host_get fail, so a test decides which rows have a readable
    // value by what it puts in the map.
    std::map<std::string, int32_t> values;
    // 1 for an opening and 0 for a closing, kept in order, so a missing or doubled call shows up
    // as a different vector.
    std::vector<int32_t> opens;  // every open_changed
    int changed = 0, activated = 0;
    bool refuse_set = false;
    std::string text = "hello";
};

// Returns false and leaves *out untouched for a key the map lacks. The key is looked up as text,
// so it need not be the same pointer as in the table.
bool host_get(void *user, const kui_overlay_setting *row, int32_t *out) {
    auto *h = (fake_host *)user;
    auto it = h->values.find(row->key);
    if (it == h->values.end()) return false;
    *out = it->second;
    return true;
}
bool host_set(void *user, const kui_overlay_setting *row, int32_t v) {
    auto *h = (fake_host *)user;
    if (h->refuse_set) return false;
    h->values[row->key] = v;
    return true;
}
bool host_activate(void *user, const kui_overlay_setting *) {
    ((fake_host *)user)->activated++;
    return true;
}
// The std::string makes this a comparison of characters; comparing the two const char pointers
// would compare addresses.
bool host_enabled(void *, const kui_overlay_setting *row) { return std::string(row->key) != "x.disabled"; }
void host_changed(void *user) { ((fake_host *)user)->changed++; }
void host_open(void *user, int32_t open) { ((fake_host *)user)->opens.push_back(open); }
// snprintf cuts the text to size - 1 characters and terminates it, so a long text cannot run past
// the overlay's buffer.
bool host_get_text(void *user, const kui_overlay_setting *, char *buffer, uint64_t size) {
    snprintf(buffer, size, "%s", ((fake_host *)user)->text.c_str());
    return true;
}
bool host_set_text(void *user, const kui_overlay_setting *, const char *text) {
    ((fake_host *)user)->text = text;
    return true;
}

const char *colours[] = {"Red", "Green", "Blue"};
// The values differ from the positions, so the tests can tell which one is stored: moving on to
// "Green" must store 20, not 1.
const int32_t colour_values[] = {10, 20, 30};

// The rows differ in what they leave out. "x.plain" has neither labels nor values, so its choices
// are the numbers 5 to 8. "x.speed" has a null category and "x.flag" an empty one, and both must
// end up under "Settings". The step of 3 does not divide the range 0 to 10, which makes clamping
// visible.
const kui_overlay_setting extra[] = {
    {"x.colour", "Look", "Colour", nullptr, KUI_OVERLAY_CHOICE, 10, 30, 1, colours, 3, colour_values},
    {"x.plain", "Look", "Plain choice", nullptr, KUI_OVERLAY_CHOICE, 5, 8, 1, nullptr, 0, nullptr},
    {"x.speed", nullptr, "Speed", "help", KUI_OVERLAY_RANGE, 0, 10, 3, nullptr, 0, nullptr},
    {"x.flag", "", "Flag", nullptr, KUI_OVERLAY_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"x.go", "Look", "Go", nullptr, KUI_OVERLAY_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"x.name", "Look", "Name", nullptr, KUI_OVERLAY_TEXT, 0, 0, 0, nullptr, 0, nullptr},
    {"x.disabled", "Look", "Disabled", nullptr, KUI_OVERLAY_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
};

// The config holds the address of h, and the overlay calls back through it until it is destroyed,
// so h must outlive the overlay.
kui_overlay_config config_for(fake_host &h, uint64_t caps) {
    kui_overlay_config c = {};
    c.user = &h;
    c.get = host_get;
    c.set = host_set;
    c.activate = host_activate;
    c.enabled = host_enabled;
    c.settings_changed = host_changed;
    c.open_changed = host_open;
    c.get_text = host_get_text;
    c.set_text = host_set_text;
    c.capabilities = caps;
    c.extra_rows = extra;
    c.extra_row_count = sizeof extra / sizeof extra[0];
    return c;
}

struct overlay_fixture : ::testing::Test {
    fake_host host;
    kui_overlay *o = nullptr;
    // Runs before the fixture's members are destroyed, so host still exists when an open overlay
    // reports its closing. o may be null here, but a test that destroys the overlay itself must
    // set o to null or it would be destroyed twice.
    void TearDown() override { kui_overlay_destroy(o); }
    // Meant for one call per test: a second call would overwrite o, and TearDown frees just the
    // last overlay.
    void build(uint64_t caps) {
        kui_overlay_config c = config_for(host, caps);
        o = kui_overlay_build(&c);
        ASSERT_NE(o, nullptr);
    }
    // Opens the overlay on a category and selects the row with this key.
    void go_to(const char *key) {
        // Opens only a closed overlay, so that repeated calls within a test move the selection
        // without another opening.
        if (!kui_overlay_is_open(o)) kui_overlay_open(o);
        for (uint64_t c = 0; c < o->category_count; c++)
            for (uint64_t i = 0; i < kui_overlay_row_count(o, c); i++)
                if (std::string(kui_overlay_row_at(o, c, i)->key) == key) {
                    kui_overlay_select_category(o, c);
                    // Written straight into the model, after the category call, so that the
                    // selection ends on row i whatever that call does to it.
                    o->selected_row = i;
                    return;
                }
        // Reached when no category holds the key. FAIL returns from this helper only, and the
        // calling test runs on with its old selection.
        FAIL() << key;
    }
    bool in(int32_t code, bool repeat = false) { return kui_overlay_input(o, code, true, repeat); }
};

TEST_F(overlay_fixture, builds_standard_rows_in_table_order) {
    kui_overlay_config c = config_for(host, 0);
    c.extra_row_count = 0;
    EXPECT_EQ(kui_overlay_build(&c), nullptr) << "no rows at all";
    EXPECT_EQ(kui_overlay_build(nullptr), nullptr);
    c.extra_rows = nullptr;
    c.extra_row_count = 5;
    EXPECT_EQ(kui_overlay_build(&c), nullptr) << "a count without rows adds nothing";

    // Bit 16 comes between bits 6 and 7; bit 40 names no row and adds none.
    build(0x1C33 | KUI_CAP_TEXTURE_FILTER | KUI_CAP_FMV_FILTER | KUI_CAP_RESOLUTION_SCALE | (1ull << 40));
    // Ten capability bits give ten standard rows: the seven set in 0x1C33 (0, 1, 4, 5, 10, 11 and
    // 12) and the three named ones. The host's seven extra rows follow them, in their own order.
    std::vector<std::string> keys;
    for (uint64_t i = 0; i < o->config.row_count; i++) keys.push_back(o->config.rows[i].key);
    std::vector<std::string> want = {"display.fullscreen", "display.window_scale", "graphics.integer_scale",
                                     "graphics.linear_filter", "graphics.texture_filter", "graphics.fmv_filter",
                                     "graphics.resolution_scale", "audio.enabled", "audio.volume", "system.resume"};
    for (const auto &e : extra) want.push_back(e.key);
    EXPECT_EQ(keys, want);
    // Categories in order of first use; rows without one under "Settings".
    std::vector<std::string> cats(o->categories, o->categories + o->category_count);
    // "Settings" follows "Look" because "x.speed", the first row without a category, is the third
    // extra row. The later "Look" rows join the existing category, so the rows of a category need
    // not be neighbours in the table.
    EXPECT_EQ(cats, (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Look", "Settings"}));
    EXPECT_EQ(kui_overlay_row_count(o, 5), 2u);
    EXPECT_STREQ(kui_overlay_row_at(o, 5, 1)->key, "x.flag");
    // An index one past the last row and a category past the last of the six both give null.
    EXPECT_EQ(kui_overlay_row_at(o, 5, 2), nullptr);
    EXPECT_EQ(kui_overlay_row_at(o, 9, 0), nullptr);
    // Row 1 is the window scale. config_for leaves its maximum at zero, and the build puts 8 in
    // its place.
    EXPECT_EQ(o->config.rows[1].maximum, 8) << "window scale without a maximum";
    EXPECT_EQ(o->config.rows[8].step, 5) << "volume";
}

TEST_F(overlay_fixture, view_mode_row_offers_the_modes_given) {
    struct {
        uint32_t modes;
        std::vector<std::string> labels;
    } cases[] = {
        {0, {"Native"}},
        {2, {"Native", "16:9 fixed"}},
        {4, {"Native", "Adaptive"}},
        {6, {"Native", "16:9 fixed", "Adaptive"}},
    };
    for (auto &c : cases) {
        kui_overlay_config cfg = config_for(host, KUI_CAP_VIEW_MODE);
        cfg.view_modes = c.modes;
        // Each case has an overlay of its own, destroyed at the end of the turn; o stays null. The
        // row reference points into v, so it is read before that.
        kui_overlay *v = kui_overlay_build(&cfg);
        ASSERT_NE(v, nullptr);
        const kui_overlay_setting &row = v->config.rows[0];
        // Fatal on a mismatch, because the loop below indexes choice_labels by the expected count.
        ASSERT_EQ(row.choice_count, c.labels.size());
        for (size_t i = 0; i < c.labels.size(); i++) EXPECT_EQ(row.choice_labels[i], c.labels[i]);
        // A choice's value is its mode's bit number, not its place in the list: modes 4 offers two
        // choices, and the second has the value 2.
        EXPECT_EQ(row.choice_values[row.choice_count - 1], c.modes & 4 ? 2 : c.modes & 2 ? 1 : 0);
        kui_overlay_destroy(v);
    }
}

// Walks through the three states: closed, open in the category list, and open in the rows. Back
// leaves one state at a time, so from the rows it takes two presses to close.
TEST_F(overlay_fixture, navigation_wraps_and_back_closes_once) {
    build(0x1C33);
    EXPECT_FALSE(kui_overlay_input(o, KUI_NAV_DOWN, true, false)) << "closed: only toggle opens";
    EXPECT_FALSE(kui_overlay_input(o, KUI_NAV_TOGGLE, true, true)) << "a repeat does not open";
    EXPECT_TRUE(in(KUI_NAV_TOGGLE));
    EXPECT_EQ(host.opens, std::vector<int32_t>{1});
    EXPECT_TRUE(kui_overlay_input(o, KUI_NAV_DOWN, false, false)) << "released keys are taken";
    EXPECT_EQ(o->selected_category, 0u);
    in(KUI_NAV_UP);  // up from the first category: the last
    EXPECT_EQ(o->selected_category, o->category_count - 1);
    in(KUI_NAV_DOWN);
    EXPECT_EQ(o->selected_category, 0u);
    in(KUI_NAV_ACCEPT);  // into Display
    EXPECT_TRUE(o->in_rows);
    in(KUI_NAV_UP);  // up from the first row: the last
    // With these capabilities Display has two rows, full screen and window scale, so the last is
    // row 1.
    EXPECT_EQ(o->selected_row, 1u);
    in(KUI_NAV_DOWN, true);  // down from the last row: the first; repeats move
    EXPECT_EQ(o->selected_row, 0u);
    in(KUI_NAV_BACK, true);  // a repeated back does nothing
    EXPECT_TRUE(o->in_rows);
    in(KUI_NAV_BACK);
    EXPECT_FALSE(o->in_rows);
    EXPECT_TRUE(kui_overlay_is_open(o));
    in(KUI_NAV_BACK);
    EXPECT_FALSE(kui_overlay_is_open(o));
    EXPECT_EQ(host.opens, (std::vector<int32_t>{1, 0}));
    kui_overlay_close(o);  // closing a closed overlay tells nobody
    EXPECT_EQ(host.opens.size(), 2u);
    // Reopening starts in the category list with the category kept.
    o->selected_category = 2;
    kui_overlay_open(o);
    EXPECT_EQ(o->selected_category, 2u);
    EXPECT_FALSE(o->in_rows);
}

TEST_F(overlay_fixture, value_changes_by_kind) {
    build(0x1C33);
    // 99 is none of the colour values, and 9 is closer to the maximum of "x.speed" than one step:
    // 9 + 3 = 12 is stored as 10.
    host.values = {{"x.colour", 99}, {"x.plain", 5}, {"x.speed", 9}, {"x.flag", 0}, {"audio.volume", 100},
                   {"x.disabled", 0}};
    struct step {
        const char *key;
        int32_t code;
        bool repeat;
        int32_t want;
        bool saved;
    } steps[] = {
        // An unknown choice value counts as the first: +1 the second, -1 the last.
        {"x.colour", KUI_NAV_RIGHT, false, 20, true},
        {"x.colour", KUI_NAV_RIGHT, true, 30, true},  // choices step while held
        {"x.colour", KUI_NAV_RIGHT, false, 10, true},  // and wrap
        {"x.plain", KUI_NAV_LEFT, false, 8, true},
        {"x.plain", KUI_NAV_RIGHT, false, 5, true},
        // Ranges step and clamp; at the maximum nothing is stored.
        {"x.speed", KUI_NAV_RIGHT, false, 10, true},
        {"x.speed", KUI_NAV_RIGHT, true, 10, false},
        {"audio.volume", KUI_NAV_RIGHT, false, 100, false},
        {"audio.volume", KUI_NAV_LEFT, true, 95, true},
        // Toggles flip both ways, never on a repeat.
        {"x.flag", KUI_NAV_LEFT, false, 1, true},
        {"x.flag", KUI_NAV_RIGHT, true, 1, false},
        {"x.flag", KUI_NAV_ACCEPT, false, 0, true},
        {"x.disabled", KUI_NAV_RIGHT, false, 0, false},
    };
    // The steps depend on their order, since each starts from the value the one before left:
    // "x.colour" goes 99, 20, 30, 10, and "x.plain" goes from 5 back to 8 and on to 5.
    for (const step &s : steps) {
        go_to(s.key);
        // Clears the count left by an earlier save, so that a step that stores nothing is seen to
        // leave it at 0.
        o->status_frames = 0;
        // The counter runs on over all steps, so each step checks the difference.
        const int changed = host.changed;
        in(s.code, s.repeat);
        EXPECT_EQ(host.values[s.key], s.want) << s.key;
        EXPECT_EQ(host.changed - changed, s.saved ? 1 : 0) << s.key;
        EXPECT_STREQ(o->status_text, s.saved ? "Saved" : o->status_text) << s.key;
        if (s.saved) {
            EXPECT_EQ(kui_overlay_status_color(o, kui_overlay_theme_for("nes")).g, kui_overlay_theme_for("nes").text.g)
                << s.key << ": \"Saved\" is no error";
        }
        EXPECT_EQ(o->status_frames, s.saved ? 90 : 0) << s.key;
    }
    // A far-below value of a plain choice still lands inside the choices.
    host.values["x.plain"] = -1000;
    go_to("x.plain");
    in(KUI_NAV_RIGHT);
    // Only the range is checked; which of the four choices the value lands on is left open.
    EXPECT_GE(host.values["x.plain"], 5);
    EXPECT_LE(host.values["x.plain"], 8);
    // A refusing host changes nothing and shows nothing.
    host.refuse_set = true;
    // "x.speed" stands at 10 here, so Left would store 7 if the host took it. At a limit nothing
    // would be stored anyway, and the refusal would go untested.
    go_to("x.speed");
    o->status_frames = 0;
    in(KUI_NAV_LEFT);
    EXPECT_EQ(o->status_frames, 0);
}

TEST_F(overlay_fixture, actions_and_texts_act_on_a_press_only) {
    build(0x1C33);
    go_to("x.go");
    in(KUI_NAV_RIGHT);  // not a press
    in(KUI_NAV_ACCEPT, true);
    EXPECT_EQ(host.activated, 0);
    in(KUI_NAV_ACCEPT);
    EXPECT_EQ(host.activated, 1);
    EXPECT_STREQ(o->status_text, "Done");
    go_to("x.name");
    // Accept on a text row starts editing and fills edit_buffer with the text the host returns.
    in(KUI_NAV_ACCEPT);
    EXPECT_TRUE(o->editing);
    EXPECT_STREQ(o->edit_buffer, "hello");
    EXPECT_TRUE(kui_overlay_commit_text(o, kui_overlay_row_at(o, o->selected_category, o->selected_row), "bye"));
    EXPECT_EQ(host.text, "bye");
    EXPECT_FALSE(kui_overlay_commit_text(o, nullptr, "x"));
    in(KUI_NAV_TOGGLE);  // closing ends editing
    EXPECT_FALSE(o->editing);
}

TEST_F(overlay_fixture, status_and_toast_are_cut_to_their_fields) {
    build(KUI_CAP_RESUME);
    // The temporary string is gone when this statement ends, so the checks below read the
    // overlay's own copy, cut to 47 characters and a terminator.
    kui_overlay_status_message(o, std::string(60, 's').c_str());
    EXPECT_EQ(std::string(o->status_text), std::string(47, 's'));
    // Twice the 90 frames that "Saved" gets after a value change.
    EXPECT_EQ(o->status_frames, 180);
    // A null message clears the status by setting its frame count to 0.
    kui_overlay_status_message(o, nullptr);
    EXPECT_EQ(o->status_frames, 0);
    EXPECT_FALSE(kui_overlay_has_toast(o));
    kui_overlay_set_toast(o, std::string(200, 't').c_str(), std::string(400, 'x').c_str());
    EXPECT_EQ(strlen(o->toast_title), 95u);
    EXPECT_EQ(strlen(o->toast_text), 319u);
    EXPECT_TRUE(kui_overlay_has_toast(o));
    // Either field alone makes a toast; it takes both being null to remove it.
    kui_overlay_set_toast(o, nullptr, "only text");
    EXPECT_TRUE(kui_overlay_has_toast(o));
    kui_overlay_set_toast(o, nullptr, nullptr);
    EXPECT_FALSE(kui_overlay_has_toast(o));
    // Null overlays are ignored everywhere.
    EXPECT_FALSE(kui_overlay_input(nullptr, KUI_NAV_TOGGLE, true, false));
    EXPECT_FALSE(kui_overlay_is_open(nullptr));
    EXPECT_EQ(kui_overlay_row_count(nullptr, 0), 0u);
    kui_overlay_set_toast(nullptr, "a", "b");
    kui_overlay_destroy(nullptr);
}

TEST_F(overlay_fixture, destroying_an_open_overlay_tells_the_host) {
    build(KUI_CAP_RESUME);
    kui_overlay_open(o);
    kui_overlay_destroy(o);
    // Keeps TearDown from destroying the same overlay again.
    o = nullptr;
    EXPECT_EQ(host.opens, (std::vector<int32_t>{1, 0}));
}

}  // namespace
