// The screen test kit: draws launcher screens one frame at a time in a Dear
// ImGui context of its own with no window and no GL (the font atlas is built
// in memory), records every item drawn (label and rectangle), and feeds the
// mouse and keys through ImGui's input queue. Fake providers (mods and
// netplay) start with every slot empty; a test gives the slots it needs an
// answer, and each call of a slot is logged by name.
//
//   screen_kit kit;                       // 1100 x 880, the NES theme
//   fake_mods mods;
//   mods.answer<&kui_mods_provider::commit>("commit", [](void *, const char *) { return 1; });
//   model->mods = &mods.ops;
//   kit.draw_launcher(model);             // one frame
//   kit.click("PLAY", [&] { kui_draw_launcher(model, &kit.theme, 1100, 880); });
//   kit_expect_called(mods.log, "commit");
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "launcher/core/kui_theme.h"
#include "mods/mod_ops.h"
#include "net/lobby/kest_netplay.h"
#include "platform/imgui_item_hooks.h"

struct ImGuiContext;
struct kui_model;

struct kit_rect {
    float x0, y0, x1, y1;
    float cx() const { return (x0 + x1) / 2; }
    float cy() const { return (y0 + y1) / 2; }
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
};

struct kit_item {
    uint32_t id;
    std::string label;  // as the widget was given it ("PLAY", "Cancel##popup")
    kit_rect rect;
    int status;  // ImGuiItemStatusFlags of its last report
    bool disabled;  // drawn inside a disabled block
    kit_rect clip{};  // the clip rectangle of its window when it was laid out
    uint32_t root = 0;  // the id of its root window (popups and the launcher have their own)
    bool window = false;  // the item is a window (a child region or a popup)
    bool overlap_allowed = false;  // laid out to share its place on purpose
    bool scrolls_x = false, scrolls_y = false;  // its window scrolls along that axis
    kit_rect panel{};  // its window's inner rectangle, before any parent's clipping
};

// What the layout check found wrong in one frame (empty: nothing).
struct kit_layout_faults {
    std::vector<std::string> faults;
    int glyphs = 0;  // glyphs looked at
    int items = 0;   // interactive items looked at
    bool ok() const { return faults.empty(); }
    std::string text() const;
};

class screen_kit {
  public:
    explicit screen_kit(int width = 1100, int height = 880, const char *console_id = "nes");
    ~screen_kit();
    screen_kit(const screen_kit &) = delete;
    screen_kit &operator=(const screen_kit &) = delete;

    kui_theme theme;
    int width, height;

    // The atlas the program builds: its main, Japanese, symbol and emoji
    // fonts at the UI scale's density (the kit starts with the main font at
    // a density of 1).
    void use_program_fonts(float scale);

    // One frame: `draw` between ImGui's new frame and its render. The items
    // of this frame replace those of the last.
    void frame(const std::function<void()> &draw);
    // One frame of the whole launcher window for the model.
    void draw_launcher(kui_model *m);
    // The launcher window, `frames` frames (windows settle in two).
    void draw_launcher_frames(kui_model *m, int frames);

    // Items of the last frame with a label; by the label as given, or by its
    // visible part (before "##"). Null when nothing of that name was drawn.
    const kit_item *find(const std::string &label) const;
    const std::vector<kit_item> &items() const { return drawn; }
    // Every label of the last frame, one a line (for failure messages).
    std::string labels() const;

    // A left click at the centre of the item (mouse down in one frame, up in
    // the next): false when no such item was drawn.
    bool click(const std::string &label, const std::function<void()> &draw);
    void click_at(float x, float y, const std::function<void()> &draw);
    // A key pressed in one frame and released in the next.
    void press(int imgui_key, const std::function<void()> &draw);
    // Text typed into the focused field in one frame.
    void type(const std::string &text, const std::function<void()> &draw);

    // The layout of the last frame: no glyph cut by its clip rectangle or
    // cut short on the CPU (text wider than its frame; an ellipsis drawn on
    // purpose is whole glyphs and passes), no text or interactive item
    // outside the window, no two interactive items of one window overlapping.
    // Cuts along an axis a window scrolls in are its scrolling, not faults.
    kit_layout_faults check_layout() const;
    // The keyboard focus of the last frame: one live item has it and it is
    // drawn (ImGui shows no ring while the mouse took over). Empty when so,
    // else why not.
    std::string focus_fault() const;
    // The label of the focused item ("" when none is drawn).
    std::string focused_label() const;

  private:
    ImGuiContext *context;
    imgui_item_sink sink;
    int frames_drawn = 0;
    std::vector<kit_item> drawn, building;
    static void on_item(void *user, uint32_t id, float x0, float y0, float x1, float y1);
    static void on_label(void *user, uint32_t id, const char *label, int status);
};

// ---- Call logs and fake providers ----------------------------------------------

struct call_log {
    std::vector<std::string> calls;
    int count(const std::string &name) const;
    bool called(const std::string &name) const { return count(name) > 0; }
    std::string text() const;
};

// Fails the test when `name` is not in the log.
#define kit_expect_called(log, name) \
    EXPECT_TRUE((log).called(name)) << "not called: " << (name) << "\ncalls:\n" << (log).text()
#define kit_expect_not_called(log, name) \
    EXPECT_FALSE((log).called(name)) << "called: " << (name) << "\ncalls:\n" << (log).text()

// One slot of a provider table, by its member pointer: a plain function
// that logs the call by name and runs the test's answer (a zero result
// without one).
template <auto Slot> struct kit_slot;
template <typename T, typename R, typename... A, R (*T::*Slot)(A...)> struct kit_slot<Slot> {
    static inline std::function<R(A...)> answer;
    static inline std::string name;
    static inline call_log *log = nullptr;
    static R thunk(A... args) {
        if (log) log->calls.push_back(name);
        if (answer) return answer(args...);
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// A provider table whose slots start empty (null: "not offered").
template <typename Table> struct fake_provider {
    Table ops{};
    call_log log;
    fake_provider() = default;
    fake_provider(const fake_provider &) = delete;
    // Offer the slot: calls are logged as `name` and answered by `fn`.
    template <auto Slot, typename F> void answer(const char *name, F fn) {
        using slot = kit_slot<Slot>;
        slot::answer = fn;
        slot::name = name;
        slot::log = &log;
        ops.*Slot = &slot::thunk;
    }
    // Offer the slot with a zero answer.
    template <auto Slot> void offer(const char *name) {
        using slot = kit_slot<Slot>;
        slot::answer = nullptr;
        slot::name = name;
        slot::log = &log;
        ops.*Slot = &slot::thunk;
    }
};

using fake_mods = fake_provider<kui_mods_provider>;
using fake_netplay = fake_provider<kest_netplay_ops>;
