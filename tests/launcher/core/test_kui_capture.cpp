// Binding capture under SDL's dummy drivers: virtual game controllers whose
// events are drained from SDL's queue into the capture as the launcher loop
// will, and synthesized key and mouse events.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <vector>

#include "input_fixture.h"
#include "launcher/core/kui_bind.h"
#include "launcher/core/kui_capture.h"
#include "launcher/core/kui_gamepad.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_keys.h"
#include "launcher/core/pad_binds.h"
#include "window/bindings.h"

namespace {

// A virtual game controller with its own vendor and product, so that each
// pad has a GUID of its own.
struct virtual_pad {
    // Stays null when SDL cannot attach the device, and the destructor then has nothing to close
    // or detach. The button and axis calls do not check it.
    SDL_Joystick *joystick = nullptr;
    int32_t id = -1;
    char guid[40] = "";
    explicit virtual_pad(uint16_t product) {
        // The struct is zeroed so that the fields not set below count as absent, and SDL rejects a
        // description whose version does not match its own.
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.vendor_id = 0x1209;
        d.product_id = product;
        d.name = "Test Pad";
        int index = SDL_JoystickAttachVirtualEx(&d);
        if (index < 0) return;
        joystick = SDL_JoystickOpen(index);
        id = SDL_JoystickInstanceID(joystick);
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof guid);
        // Triggers at rest: their whole range maps onto 0..32767.
        axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
    // The handle is closed before the device goes. Detaching takes a device index, which shifts as
    // pads come and go, so the index is looked up again through the instance id, which SDL does
    // not reuse.
    ~virtual_pad() {
        if (!joystick) return;
        SDL_JoystickClose(joystick);
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    // This changes only the virtual device's state. SDL turns it into events and readable
    // controller state at the next SDL_PumpEvents, so each change in a test is followed by a drain
    // or a pump.
    void button(int b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0); }
    void axis(int a, int16_t v) { SDL_JoystickSetVirtualAxis(joystick, a, v); }
};

class Capture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // SDL reads the driver names during SDL_Init, so both variables have to be set first.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() {
        // The controllers opened by the launcher code are closed while SDL is still running, since
        // their handles do not outlive SDL_Quit.
        kui_gamepads_close_all();
        SDL_Quit();
    }
    void TearDown() override {
        // The order matters: destroying the pads queues removal events, the drain throws those
        // away, and the refresh then runs with this test's pads already detached.
        pads.clear();
        drain(nullptr);
        kui_gamepads_refresh(false);
    }
    // Held by pointer so that the references plug() returns stay valid when a second pad makes the
    // vector grow, and so that no pad is copied and detached twice.
    std::vector<std::unique_ptr<virtual_pad>> pads;
    scratch_cwd cwd;

    // The first drain lets SDL notice the new device and drops its events. The second drops
    // whatever opening it in the refresh has queued, so a test starts with an empty queue.
    virtual_pad &plug(uint16_t product) {
        pads.push_back(std::make_unique<virtual_pad>(product));
        drain(nullptr);
        kui_gamepads_refresh(false);
        drain(nullptr);
        return *pads.back();
    }
    // SDL's queue into the capture, as the loop offers it; how many events
    // the capture consumed.
    int drain(kui_model *m) {
        // Virtual pad changes become events only here. With a null model the loop still empties
        // the queue but offers nothing to a capture.
        SDL_PumpEvents();
        SDL_Event e;
        int consumed = 0;
        while (SDL_PollEvent(&e))
            if (m) consumed += kui_capture_event(m, &e);
        return consumed;
    }
    // With host set, the description has host_keeps_bindings on, and captured bindings are then
    // expected in m.settings instead of the label arrays and keybinds.ini.
    kui_model &model(const char *console, bool host = false) {
        pad_binds_release_stores();
        kui_model &m = preset_model(console, [host](kui_host_desc &d) {
            d.max_players = 8;
            if (host) d.host_keeps_bindings = 1;
        });
        kui_bind_load_all(&m, "", "");
        return m;
    }
    // The event is handed straight to the capture and does not pass through SDL's queue. The mod
    // argument is the modifier state carried by the event itself, as Shift+F1 needs.
    static SDL_Event key(SDL_Scancode sc, bool repeat = false, uint16_t mod = 0) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        e.key.keysym.mod = mod;
        e.key.repeat = repeat;
        return e;
    }
    static SDL_Event mouse(int button, bool down = true) {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = (uint8_t)button;
        return e;
    }
};

TEST_F(Capture, PlayStationDirectionsSticksAndTheFirstPad) {
    // The first test to plug a pad: SDL numbers it 0, the number the model
    // also uses for "no pad yet".
    virtual_pad &p = plug(4);
    EXPECT_EQ(p.id, 0);
    kui_model &m = model("psx");
    kui_set_input_source(&m, 0, 2, p.id, "Test Pad", p.guid);
    m.pad_instance[0] = 0;  // a pad whose instance is not looked up yet: found by its GUID
    // A direction takes its own d-pad button but not another one: with up wanted, d-pad down
    // leaves the capture running and d-pad up ends it.
    kui_capture_pad_button(&m, 0);  // up
    p.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    drain(&m);
    EXPECT_TRUE(m.capture_active);
    p.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    p.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    drain(&m);
    EXPECT_FALSE(m.capture_active);
    EXPECT_STREQ(m.pad_labels[0][0], "dpup");
    p.button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    drain(&m);

    // A face button ignores the stick even at 30000 but takes a trigger. The raw 30000 on the
    // trigger axis is (30000 + 32768) / 2, about 31384, once mapped onto 0..32767.
    kui_capture_pad_button(&m, 6);  // cross
    p.axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    drain(&m);
    EXPECT_TRUE(m.capture_active);
    p.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    p.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
    drain(&m);
    EXPECT_FALSE(m.capture_active);
    EXPECT_STREQ(m.pad_labels[0][6], "righttrigger+");
    p.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    drain(&m);

    // The loop's step: a d-pad left held for action 2 is stored at once.
    kui_capture_pad_button(&m, 2);
    // Set by hand to put the capture in the state where a button already held must be let go
    // before a press counts.
    m.capture_wait_release = 1;
    p.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    SDL_PumpEvents();
    // With the press event thrown away, kui_capture_frame can learn of the button only from the
    // pad's held state.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    kui_capture_frame(&m);
    EXPECT_TRUE(m.capture_active);  // still waiting for the release
    p.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    SDL_PumpEvents();
    kui_capture_frame(&m);
    // The release clears the waiting flag but binds nothing, so the next press of the same button
    // is the one stored.
    EXPECT_FALSE(m.capture_wait_release);
    p.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    kui_capture_frame(&m);
    EXPECT_FALSE(m.capture_active);
    EXPECT_STREQ(m.pad_labels[0][2], "dpleft");
    p.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    drain(&m);
}

TEST_F(Capture, NothingRunningLeavesEveryEventToThePage) {
    kui_model &m = model("psx");
    // Escape and Backspace have a meaning of their own during a capture, so they are the keys most
    // likely to be swallowed when none is running.
    SDL_Event events[] = {key(SDL_SCANCODE_ESCAPE), key(SDL_SCANCODE_BACKSPACE), key(SDL_SCANCODE_A), mouse(1)};
    for (SDL_Event &e : events) EXPECT_EQ(kui_capture_event(&m, &e), 0);
    EXPECT_EQ(kui_capture_event(nullptr, &events[0]), 0);
    virtual_pad &p = plug(1);
    p.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(drain(&m), 0);
}

TEST_F(Capture, EscapeEndsEveryKindAndBackspaceUnbindsUnlessRepeated) {
    kui_model &m = model("gb");
    kui_capture_key_slot(&m, 4, 1);
    // Marked as a repeat on purpose: Escape cancels even when held, while Backspace below is
    // treated differently once it repeats.
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE, true);
    EXPECT_EQ(kui_capture_event(&m, &esc), 1);
    EXPECT_FALSE(m.capture_active);
    // A hotkey capture has its own flag, hotkey_capture, so ending one is checked there and not
    // through capture_active.
    kui_capture_hotkey(&m, 3);
    kui_capture_event(&m, &esc);
    EXPECT_FALSE(m.hotkey_capture);

    // gb: Backspace clears the chosen slot; repeated, it is a key like any other.
    kui_bind_set_key_slot(&m, 1, 4, 1, SDL_SCANCODE_J);
    ASSERT_STREQ(m.key_labels_alt[0][4], "J");
    kui_capture_key_slot(&m, 4, 1);
    SDL_Event back = key(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(kui_capture_event(&m, &back), 1);
    EXPECT_STREQ(m.key_labels_alt[0][4], "(unbound)");
    EXPECT_FALSE(m.capture_active);
    kui_capture_key_slot(&m, 4, 1);
    SDL_Event held = key(SDL_SCANCODE_BACKSPACE, true);
    kui_capture_event(&m, &held);
    EXPECT_STREQ(m.key_labels_alt[0][4], "Backspace");
}

TEST_F(Capture, KeysMouseButtonsAndHotkeys) {
    kui_model &m = model("psx");
    kui_capture_key_slot(&m, 5, 0);
    // Neither the release of button 4 nor a press of button 6 is bound, and both leave the capture
    // waiting. Only the press of button 4 ends it.
    SDL_Event up = mouse(4, false), down = mouse(4), six = mouse(6);
    kui_capture_event(&m, &up);
    kui_capture_event(&m, &six);
    EXPECT_TRUE(m.capture_active);
    kui_capture_event(&m, &down);
    EXPECT_STREQ(m.key_labels[0][5], "Mouse4");
    EXPECT_FALSE(m.capture_active);

    // Map All skips repeats and moves on after each key.
    kui_map_all_bindings(&m);
    // A key still held from one step would otherwise fill the following steps too. The repeated Q
    // leaves map_all_step at 0, and the fresh Q binds action 0 and moves it to 1.
    SDL_Event repeat = key(SDL_SCANCODE_Q, true), q = key(SDL_SCANCODE_Q);
    kui_capture_event(&m, &repeat);
    EXPECT_EQ(m.map_all_step, 0);
    kui_capture_event(&m, &q);
    EXPECT_EQ(m.map_all_step, 1);
    EXPECT_STREQ(m.key_labels[0][0], "Q");
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE);
    kui_capture_event(&m, &esc);
    EXPECT_FALSE(m.map_all_active || m.capture_active);

    // Hotkeys: a modifier alone is ignored; F1 with Shift is stored with it.
    kui_capture_hotkey(&m, 9);
    SDL_Event shift = key(SDL_SCANCODE_LSHIFT, false, KMOD_LSHIFT);
    kui_capture_event(&m, &shift);
    EXPECT_TRUE(m.hotkey_capture);
    SDL_Event f1 = key(SDL_SCANCODE_F1, false, KMOD_LSHIFT);
    kui_capture_event(&m, &f1);
    EXPECT_FALSE(m.hotkey_capture);
    EXPECT_STREQ(m.hotkey_labels[9], "Shift+F1");
    // The new hotkey is on disk as soon as the capture ends, with no separate save.
    EXPECT_NE(slurp("config.ini").find("Shift+F1"), std::string::npos);
    kui_capture_hotkey(&m, 9);
    SDL_Event back = key(SDL_SCANCODE_BACKSPACE);
    kui_capture_event(&m, &back);
    EXPECT_STREQ(m.hotkey_labels[9], "(unbound)");
}

TEST_F(Capture, HostShortcutsTakeChordsSticksAndButtonCodes) {
    virtual_pad &p = plug(2);
    kui_model &m = model("nds");
    // LB held before the capture starts, then A: a chord.
    p.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    drain(&m);
    kui_capture_host_action(&m, 0, 1);
    p.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_GT(drain(&m), 0);
    // A chord is 1000 plus one bit for each SDL button: A is button 0 and LB is button 9, so 1000
    // + 1 + 512 = 1513.
    EXPECT_EQ(m.settings.host_action_pads[0], 1513);
    EXPECT_FALSE(m.capture_active);
    p.button(SDL_CONTROLLER_BUTTON_A, false);
    p.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    drain(&m);

    // Back alone does nothing; Back with Start is a chord.
    kui_capture_host_action(&m, 1, 1);
    p.button(SDL_CONTROLLER_BUTTON_BACK, true);
    drain(&m);
    EXPECT_TRUE(m.capture_active);
    p.button(SDL_CONTROLLER_BUTTON_START, true);
    drain(&m);
    // Back is button 4 and Start is button 6, which gives 1000 + 16 + 64 = 1080.
    EXPECT_EQ(m.settings.host_action_pads[1], 1000 + (1 << 4) + (1 << 6));
    p.button(SDL_CONTROLLER_BUTTON_BACK, false);
    p.button(SDL_CONTROLLER_BUTTON_START, false);
    drain(&m);

    // A stick at 19999 is ignored, at -20000 stored.
    kui_capture_host_action(&m, 0, 1);
    p.axis(SDL_CONTROLLER_AXIS_LEFTY, 19999);
    drain(&m);
    EXPECT_TRUE(m.capture_active);
    p.axis(SDL_CONTROLLER_AXIS_LEFTY, -20000);
    drain(&m);
    EXPECT_EQ(m.settings.host_action_pads[0], 102);
    p.axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    drain(&m);

    // Every code stored reads back through the window's pad-code text.
    for (int32_t code : {1513, 1080, 102, 5, 0}) {
        char text[96];
        cyc_pad_name(code, text, sizeof text);
        // Starts at a value outside the list, so a parse that succeeds without writing its result
        // would fail, even for code 0.
        int32_t back = -1;
        EXPECT_TRUE(cyc_pad_parse(text, &back)) << text;
        EXPECT_EQ(back, code) << text;
    }
}

TEST_F(Capture, HostKeptNesButtonsLandInTheSettings) {
    virtual_pad &p = plug(3);
    kui_model &m = model("nes", true);
    kui_capture_key(&m, 2);
    SDL_Event k = key(SDL_SCANCODE_K);
    kui_capture_event(&m, &k);
    EXPECT_EQ(m.settings.key_bindings[0][2], SDL_SCANCODE_K);
    kui_capture_pad_button(&m, 6);
    p.button(SDL_CONTROLLER_BUTTON_BACK, true);  // taken for a player's button
    drain(&m);
    // The settings hold the SDL button plus one, which keeps 0 free for unbound: Back is button 4
    // and is stored as 5. Unlike in a host shortcut, Back is taken on its own here.
    EXPECT_EQ(m.settings.pad_bindings[0][6], SDL_CONTROLLER_BUTTON_BACK + 1);
    p.button(SDL_CONTROLLER_BUTTON_BACK, false);
    drain(&m);
    kui_capture_pad_button(&m, 6);
    SDL_Event back = key(SDL_SCANCODE_BACKSPACE);
    kui_capture_event(&m, &back);
    EXPECT_EQ(m.settings.pad_bindings[0][6], 0);
    EXPECT_FALSE(plat_file_exists("keybinds.ini"));
}

TEST_F(Capture, StrictConsolesAcceptOnlyTheExpectedPad) {
    virtual_pad &mine = plug(5);
    virtual_pad &other = plug(6);
    kui_model &m = model("n64");
    kui_set_input_source(&m, 0, 2, mine.id, "Mine", mine.guid);
    kui_capture_pad_button(&m, 0);
    // The other pad's A stays down while the expected pad presses B, so the label "b" shows that
    // held buttons of the wrong pad are not picked up either.
    other.button(SDL_CONTROLLER_BUTTON_A, true);
    drain(&m);
    EXPECT_TRUE(m.capture_active);
    mine.button(SDL_CONTROLLER_BUTTON_B, true);
    drain(&m);
    EXPECT_FALSE(m.capture_active);
    EXPECT_STREQ(m.pad_labels[0][0], "b");
    mine.button(SDL_CONTROLLER_BUTTON_B, false);
    other.button(SDL_CONTROLLER_BUTTON_A, false);
    drain(&m);
    // Its pad not connected: nothing is accepted.
    kui_set_input_source(&m, 0, 2, 0, "Gone", "0300000000000000000000000000ffff");
    m.pad_instance[0] = 0;
    kui_capture_pad_button(&m, 1);
    mine.button(SDL_CONTROLLER_BUTTON_A, true);
    drain(&m);
    EXPECT_TRUE(m.capture_active);
    mine.button(SDL_CONTROLLER_BUTTON_A, false);
    drain(&m);
    // No press was accepted, so the capture is still running and is ended by hand.
    kui_capture_cancel(&m);
}

}  // namespace
