// Bindings: the text forms of keys and pad codes, labels, pad assignment and
// evaluation on synthetic snapshots.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "window/bindings.h"

namespace {

// A code is 0 for none, an SDL button number plus 1 (Start is 6, so 7), or 100 + 2 * axis with 1
// added for the plus side: the right trigger is axis 5, so "righttrigger+" is 111. A chord is 1000
// plus a mask of its buttons: Back is bit 4 and the left stick bit 7, so 1000 + 16 + 128 = 1144.
// "a+a" sets a single bit and falls back to the plain code 1.
TEST(WindowBindings, PadTexts) {
    struct row {
        const char *text;
        bool ok;
        int32_t code;
        const char *printed;
    };
    // Case, blanks around the name and text after a comma do not matter, and a blank text means
    // none. A plus with no button beside it, a sign without an axis and part of a name are
    // refused.
    const row rows[] = {
        {"righttrigger+", true, 111, "righttrigger+"},
        {"lefttrigger+", true, 109, "lefttrigger+"},
        {"LeftX-", true, 100, "leftx-"},
        {"a+b", true, 1003, "a+b"},
        {"a+a", true, 1, "a"},
        {"  Back+LeftStick , ignored", true, 1144, "back+leftstick"},
        {"back+rightstick", true, 1272, "back+rightstick"},
        {"START", true, 7, "start"},
        {"dpright", true, 15, "dpright"},
        {"none", true, 0, "none"},
        {"\t", true, 0, "none"},
        {"a+", false, 0, nullptr},
        {"a++b", false, 0, nullptr},
        {"+leftx+", false, 0, nullptr},
        {"-", false, 0, nullptr},
        {"trigger", false, 0, nullptr},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.text);
        // No pad code is negative, so finding -7 again shows that a refused text leaves the
        // caller's value alone.
        int32_t code = -7;
        ASSERT_EQ(cyc_pad_parse(c.text, &code), c.ok);
        if (!c.ok) {
            EXPECT_EQ(code, -7);
            continue;
        }
        EXPECT_EQ(code, c.code);
        char name[64];
        cyc_pad_name(code, name, sizeof name);
        EXPECT_STREQ(name, c.printed);
    }
    char name[64];
    // 1000 is a chord with an empty mask, which has no button to name.
    cyc_pad_name(1000, name, sizeof name);
    EXPECT_STREQ(name, "none");
    cyc_pad_name(-3, name, sizeof name);
    EXPECT_STREQ(name, "none");
}

TEST(WindowBindings, KeyTexts) {
    struct row {
        const char *text;
        bool ok;
        int32_t code;
    };
    // "ENTER", "esc" and "rctrl" are accepted beside SDL's own names (Return, Escape, Right Ctrl).
    // SDL names the backslash key by its character, so the word "Backslash" is refused.
    const row rows[] = {
        {"Z", true, SDL_SCANCODE_Z},          {"  z", true, SDL_SCANCODE_Z},
        {"\\", true, SDL_SCANCODE_BACKSLASH}, {"Left Shift", true, SDL_SCANCODE_LSHIFT},
        {"ENTER", true, SDL_SCANCODE_RETURN}, {"esc", true, SDL_SCANCODE_ESCAPE},
        {"rctrl", true, SDL_SCANCODE_RCTRL},  {"None", true, 0},
        {"", true, 0},                        {"Backslash", false, 0},
        {"nokey", false, 0},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.text);
        int32_t code = -1;
        ASSERT_EQ(cyc_key_parse(c.text, &code), c.ok);
        if (c.ok) {
            EXPECT_EQ(code, c.code);
        }
    }
    char name[32];
    cyc_key_name(SDL_SCANCODE_BACKSLASH, name, sizeof name);
    EXPECT_STREQ(name, "\\");
    // 512 is SDL_NUM_SCANCODES, the first value past the scancode table.
    for (int32_t code : {0, -1, 512, 600}) {
        cyc_key_name(code, name, sizeof name);
        EXPECT_STREQ(name, "None");
    }
}

TEST(WindowBindings, Labels) {
    cyc_binding_set set;
    cyc_bindings_defaults(&set);
    // The label is upper case and joins key and pad with " / "; a half that is not bound drops out
    // together with the separator.
    auto label = [](cyc_binding b) {
        char out[96];
        cyc_bindings_label(&b, out, sizeof out);
        return std::string(out);
    };
    EXPECT_EQ(label(set.shortcuts[CYC_SHORTCUT_DISK]), "D / LB");
    EXPECT_EQ(label(set.shortcuts[CYC_SHORTCUT_FAST_FORWARD]), "TAB / RT");
    EXPECT_EQ(label(set.shortcuts[CYC_SHORTCUT_STATE_MENU]), "F7 / BACK+LEFTSTICK");
    EXPECT_EQ(label(set.buttons[0][3]), "RETURN / START");
    // By default player 2's Up has a pad button and no key.
    EXPECT_EQ(label(set.buttons[1][4]), "DPUP");
    EXPECT_EQ(label({SDL_SCANCODE_F12, 0}), "F12");
    EXPECT_EQ(label({0, 0}), "DISK");
    EXPECT_STREQ(cyc_settings_shortcut_label(0), "Disk (show / swap side)");
    EXPECT_STREQ(cyc_settings_shortcut_label(7), "");
    EXPECT_STREQ(cyc_settings_game_button_label(1), "Game R");
    EXPECT_STREQ(cyc_settings_game_button_label(-1), "");
}

// A snapshot with its own key array and GUID texts.
struct snapshot {
    // s.keys and s.guids point into this object, so a copy would still read the original's keys
    // and texts.
    uint8_t keys[CYC_KEY_COUNT] = {};
    std::string guids[CYC_MAX_CONTROLLERS];
    cyc_input_snapshot s = {};
    explicit snapshot(int controllers = 0) {
        s.keys = keys;
        s.key_count = CYC_KEY_COUNT;
        s.controller_count = controllers;
        for (int c = 0; c < CYC_MAX_CONTROLLERS; c++) {
            // Each slot gets a text of its own, so no two controllers match unless a test makes
            // them.
            guids[c] = "guid" + std::to_string(c);
            s.guids[c] = guids[c].c_str();
        }
    }
    void same_guid(int c, const char *g) {
        guids[c] = g;
        // Assigning to the string may move its buffer, so the pointer is taken again.
        s.guids[c] = guids[c].c_str();
    }
    cyc_bindings_result eval(const cyc_binding_set &set) {
        // r is handed over without an initialiser: the evaluation has to write every field that a
        // test reads.
        cyc_bindings_result r;
        cyc_bindings_evaluate(&set, &s, &r);
        return r;
    }
};

TEST(WindowBindings, FastForwardTakesTheTriggerFromThePlayer) {
    cyc_binding_set set;
    cyc_bindings_defaults(&set);
    set.buttons[0][0].pad = 111;  // player 1's A on the same trigger
    set.buttons[0][1].pad = 109;  // B on the other one
    snapshot snap(1);
    snap.s.axes[0][SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 32767;
    snap.s.axes[0][SDL_CONTROLLER_AXIS_TRIGGERLEFT] = 32767;
    // Pad bits run from 0x80 for button 0 downwards: A 0x80, B 0x40, Select 0x20, Start 0x10, then
    // Up, Down, Left, Right to 0x01. Both triggers are bound, so without the shortcut this would
    // be 0xC0.
    cyc_bindings_result r = snap.eval(set);
    EXPECT_EQ(r.shortcut_held[CYC_SHORTCUT_FAST_FORWARD], 1);
    EXPECT_EQ(r.pad_index[0], 0);
    EXPECT_EQ(r.pads[0], 0x40);  // B only
    // A chord shortcut takes its buttons from the player too.
    snap.s.axes[0][SDL_CONTROLLER_AXIS_TRIGGERLEFT] = 0;
    snap.s.axes[0][SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 0;
    // Bits 4 and 7, the mask 144 of the default state menu chord 1144.
    snap.s.buttons[0] = 1u << SDL_CONTROLLER_BUTTON_BACK | 1u << SDL_CONTROLLER_BUTTON_LEFTSTICK;
    set.buttons[0][2].pad = 5;  // Select on Back
    r = snap.eval(set);
    EXPECT_EQ(r.shortcut_held[CYC_SHORTCUT_STATE_MENU], 1);
    EXPECT_EQ(r.pads[0], 0);
}

TEST(WindowBindings, AltReturnIsFullscreenAndLatchesReturn) {
    cyc_binding_set set;
    cyc_bindings_defaults(&set);
    snapshot snap;
    // The latch must outlive a single pass, since it remembers that Return was pressed together
    // with Alt.
    bool latch = false;
    auto pass = [&](bool alt, bool ret) {
        // The latch call gets the array to modify, so each pass writes the keys afresh.
        memset(snap.keys, 0, sizeof snap.keys);
        snap.keys[SDL_SCANCODE_LALT] = alt;
        snap.keys[SDL_SCANCODE_RETURN] = ret;
        // This must come before the evaluation, which is not given the latch and sees just the
        // keys.
        cyc_bindings_return_latch(snap.keys, &latch);
        return snap.eval(set);
    };
    cyc_bindings_result r = pass(true, true);
    EXPECT_EQ(r.shortcut_held[CYC_SHORTCUT_FULLSCREEN], 1);
    EXPECT_EQ(r.pads[0] & 0x10, 0);  // Start not pressed
    r = pass(false, true);           // Alt released first: Return stays hidden
    EXPECT_EQ(r.shortcut_held[CYC_SHORTCUT_FULLSCREEN], 0);
    EXPECT_EQ(r.pads[0] & 0x10, 0);
    // Letting go of Return ends the latch, so the next press counts again.
    EXPECT_EQ(pass(false, false).pads[0], 0);
    EXPECT_EQ(pass(false, true).pads[0], 0x10);  // pressed again: Start
}

TEST(WindowBindings, OppositeDirectionsCancel) {
    cyc_binding_set set;
    cyc_bindings_defaults(&set);
    snapshot snap;
    snap.keys[SDL_SCANCODE_UP] = snap.keys[SDL_SCANCODE_DOWN] = snap.keys[SDL_SCANCODE_LEFT] = 1;
    // Up and Down cancel and leave Left, 0x02.
    EXPECT_EQ(snap.eval(set).pads[0], 0x02);
    snap.keys[SDL_SCANCODE_RIGHT] = 1;
    snap.keys[SDL_SCANCODE_Z] = 1;
    // Left and Right now cancel as well; A still gets through, so cancelling touches the
    // directions alone.
    EXPECT_EQ(snap.eval(set).pads[0], 0x80);
}

TEST(WindowBindings, DeadZonesAreClampedToFiveAndNinetyFivePercent) {
    cyc_binding_set set;
    cyc_bindings_defaults(&set);
    snapshot snap(1);
    struct row {
        int32_t deadzone;
        int16_t value;
        uint8_t pad;
    };
    // The threshold is the percentage of 32767, rounded down, and a value equal to it counts: 5%
    // gives 1638, 30% gives 9830 and 95% gives 31128. A setting of 0 acts as 5 and one of 100 as
    // 95.
    const row rows[] = {
        {0, 1637, 0}, {0, 1638, 0x01}, {0, -1638, 0x02}, {100, 31127, 0}, {100, 31128, 0x01}, {30, 9830, 0x01},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.deadzone);
        set.deadzone[0] = c.deadzone;
        snap.s.axes[0][SDL_CONTROLLER_AXIS_LEFTX] = c.value;
        EXPECT_EQ(snap.eval(set).pads[0], c.pad);
    }
}

TEST(WindowBindings, PadAssignment) {
    cyc_binding_set set;
    cyc_bindings_defaults(&set);
    snapshot snap(3);
    int32_t idx[2];
    // Player 1 on the keyboard also takes the first controller.
    cyc_bindings_assign_pads(&set, &snap.s, idx);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 1);

    // Two controllers of one GUID go to the two players that name it.
    set.source[0] = set.source[1] = CYC_SOURCE_CONTROLLER;
    strcpy(set.device[0], "twin");
    strcpy(set.device[1], "twin");
    snap.same_guid(1, "twin");
    snap.same_guid(2, "twin");
    // Controller 0 is passed over because its GUID is "guid0", and a controller given to player 1
    // is not offered to player 2.
    cyc_bindings_assign_pads(&set, &snap.s, idx);
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 2);

    // Player 2 on the keyboard never gets one, even with eight connected.
    snapshot eight(8);
    set.source[1] = CYC_SOURCE_KEYBOARD;
    // Player 1 still names "twin", which none of these eight has, and so gets the first controller
    // instead.
    cyc_bindings_assign_pads(&set, &eight.s, idx);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], -1);

    // No controllers: nobody gets one; source 0 gets no buttons at all.
    snapshot none;
    set.source[0] = CYC_SOURCE_NONE;
    // Z is player 1's A by default, so a source that read the keyboard would give 0x80 here.
    none.keys[SDL_SCANCODE_Z] = 1;
    cyc_bindings_result r = none.eval(set);
    EXPECT_EQ(r.pad_index[0], -1);
    EXPECT_EQ(r.pads[0], 0);
}

TEST(WindowBindings, GameButtonsFollowKeysAndPads) {
    cyc_binding_set set;
    cyc_bindings_defaults(&set);
    set.game_buttons[0][0] = {SDL_SCANCODE_Q, 0};
    // Pad code 10 is the left shoulder, SDL button 9 plus 1.
    set.game_buttons[1][1] = {SDL_SCANCODE_W, 10};
    snapshot snap(2);
    snap.keys[SDL_SCANCODE_Q] = snap.keys[SDL_SCANCODE_W] = 1;
    // Controller 1 goes to player 2, yet the shortcut sees it: shortcuts are not tied to player
    // 1's pad.
    snap.s.buttons[1] = 1u << SDL_CONTROLLER_BUTTON_LEFTSHOULDER;  // also the disk shortcut, on another pad
    cyc_bindings_result r = snap.eval(set);
    EXPECT_EQ(r.game_bits[0], 1);
    EXPECT_EQ(r.game_bits[1], 0);  // player 2's key does not count; the disk shortcut took the shoulder
    EXPECT_EQ(r.shortcut_held[CYC_SHORTCUT_DISK], 1);
}

}  // namespace
