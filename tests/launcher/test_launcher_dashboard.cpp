// The launcher window drawn headless by the screen kit: the views and where
// each button leads, the footer of every view, what PLAY does (and what a
// disabled PLAY never does), the popups in their order, the lobby room
// follow-up, the automatch texts, and the dashboard's one and two columns.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl2.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>

#include "kit/screen_kit.h"
#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_preset.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"

namespace {

// A model of this game's kind on the demo cartridge, with no digests to
// check (the build may be made for another image).
struct window_test : ::testing::Test {
    kui_host_desc desc{};
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    kui_model *m = nullptr;
    screen_kit kit;
    fake_mods mods;
    fake_netplay net;
    void SetUp() override {
        kui_console_preset("nes", &desc);
        desc.title = "Front Door";
        desc.no_pointer_files = 1;
        desc.mods = &mods.ops;
        init(DEMO_ROM);
    }
    // Emoji glyphs the footers registered (the lightning of Automatch) live
    // for the process; a test gives them back.
    void TearDown() override { kui_emoji_reset_for_tests(); }
    void init(const char *game) {
        kui_launcher_init(model.get(), nullptr, &desc, game);
        m = model.get();
    }
    std::function<void()> draw() {
        return [this] { kui_draw_launcher(m, &kit.theme, kit.width, kit.height); };
    }
    // Panels that grow with their content settle one nesting level a frame.
    void frames(int n = 4) { kit.draw_launcher_frames(m, n); }
    bool click(const char *label) {
        frames();
        bool found = kit.click(label, draw());
        EXPECT_TRUE(found) << "no item " << label << "\n" << kit.labels();
        return found;
    }
    // With a player name the lobby list does not ask for one first.
    void with_netplay() {
        m->desc.netplay = &net.ops;
        m->desc.netplay_enabled = 1;
        kui_copy_text(m->settings.player_name, "Tester");
    }
};

// ---- Views --------------------------------------------------------------------------------

TEST_F(window_test, HeaderButtonsLeadToTheirViewsAndBackLeadsHome) {
    desc.offers_assist_tools = 1;
    desc.credits_text = "Made by us.";
    init(DEMO_ROM);
    struct row {
        const char *button;
        int view;
    } rows[] = {{"Settings", 1}, {"Mods", 4}, {"Assist Tools", 5}, {"Credits", 6}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.button);
        kui_set_view(m, 0);
        ASSERT_TRUE(click(r.button));
        EXPECT_EQ(m->view, r.view);
        ASSERT_TRUE(click("< Back"));
        EXPECT_EQ(m->view, 0);
    }
    // The credits page shows the host's text.
    kui_set_view(m, 6);
    frames();
    EXPECT_EQ(kit.find("Settings"), nullptr);
}

TEST_F(window_test, BackFromTheOnlineViewsLeadsToTheModeChoice) {
    with_netplay();
    for (int from : {1, 2, 3, 4, 5, 6, 8, 9}) {
        SCOPED_TRACE(from);
        kui_set_view(m, from);
        ASSERT_TRUE(click("< Back"));
        EXPECT_EQ(m->view, from == 3 || from == 9 ? 8 : 0);
    }
    // The lobby room has no Back: "Leave Lobby" belongs to its footer.
    kui_set_view(m, 7);
    net.answer<&kest_netplay_ops::in_room>("in_room", [](kest_user) { return 1; });
    frames();
    EXPECT_EQ(kit.find("< Back"), nullptr);
    EXPECT_EQ(kui_back_target(3), 8);
    EXPECT_EQ(kui_back_target(2), 0);
}

// The dashboard and the other pages at rest leave the loop asleep; the
// online pages keep in touch with the lobby and ask for every frame.
TEST_F(window_test, OnlyTheOnlinePagesAskForTheNextFrame) {
    with_netplay();
    for (int view = 0; view <= 9; view++) {
        SCOPED_TRACE(view);
        kui_set_view(m, view);
        frames();
        kui_frame_take_keep_drawing();
        kit.frame(draw());
        bool online = view == 3 || view == 7 || view == 8 || view == 9;
        EXPECT_EQ(kui_frame_take_keep_drawing(), online);
        EXPECT_EQ(kui_view_keeps_drawing(view), online);
    }
}

TEST_F(window_test, EscapeGoesWhereBackGoesAndNowhereElse) {
    with_netplay();
    for (int from : {1, 2, 3, 4, 5, 6, 8, 9}) {
        SCOPED_TRACE(from);
        kui_set_view(m, from);
        frames();
        kit.press(ImGuiKey_Escape, draw());
        EXPECT_EQ(m->view, kui_back_target(from));
    }
    // The dashboard has nowhere to go back to.
    kui_set_view(m, 0);
    frames();
    kit.press(ImGuiKey_Escape, draw());
    EXPECT_EQ(m->view, 0);
    // Reached with the mouse and left with Escape, the dashboard's PLAY
    // takes Return.
    ASSERT_TRUE(click("Settings"));
    EXPECT_EQ(m->view, 1);
    kit.press(ImGuiKey_Escape, draw());
    EXPECT_EQ(m->view, 0);
    frames();
    mods.answer<&kui_mods_provider::commit>("commit", [](void *, const char *) { return 1; });
    kit.press(ImGuiKey_Enter, draw());
    EXPECT_EQ(m->launcher_result, 1);
    m->launcher_result = 0;
    // Escape that closes a drop-down list leaves the page where it is; the
    // next one goes back.
    kui_set_view(m, 1);
    ASSERT_TRUE(click("##window_scale"));
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    kit.press(ImGuiKey_Escape, draw());
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    EXPECT_EQ(m->view, 1);
    frames();
    kit.press(ImGuiKey_Escape, draw());
    EXPECT_EQ(m->view, 0);
    // A binding capture owns Escape: it ends the capture, not the page.
    kui_set_view(m, 1);
    m->capture_active = 1;
    EXPECT_EQ(kui_escape_target(m), -1);
    m->capture_active = 0;
    m->map_all_active = 1;
    EXPECT_EQ(kui_escape_target(m), -1);
    m->map_all_active = 0;
    EXPECT_EQ(kui_escape_target(m), 0);
}

TEST_F(window_test, NetplayGoesToTheModeChoiceAndConfigureToTheControllerPage) {
    with_netplay();
    for (int from : {0, 1, 2}) {
        kui_set_view(m, from);
        ASSERT_TRUE(click("NETPLAY"));
        EXPECT_EQ(m->view, 8);
    }
    kui_set_view(m, 0);
    ASSERT_TRUE(click("Configure"));
    EXPECT_EQ(m->view, 2);
    EXPECT_EQ(m->controller_player, 0);
}

TEST_F(window_test, OnlyTheViewOperationChangesTheViewAndLeavingTheLobbyListForgetsIt) {
    kui_set_view(m, 3);
    m->netplay_entered = 1;
    kui_set_view(m, 10);
    EXPECT_EQ(m->view, 3);
    kui_set_view(m, 8);
    EXPECT_EQ(m->view, 8);
    EXPECT_EQ(m->netplay_entered, 0);
}

// A host that returns to the lobby after a match opens on the lobby list,
// entered; without a netplay provider it opens on the dashboard.
TEST_F(window_test, AReturnToTheRoomStartsOnTheLobbyList) {
    desc.return_to_room = 1;
    init(DEMO_ROM);
    EXPECT_EQ(m->view, 0);  // no provider
    desc.netplay = &net.ops;
    desc.netplay_enabled = 1;
    init(DEMO_ROM);
    EXPECT_EQ(m->view, 3);
    EXPECT_EQ(m->netplay_entered, 1);
    kui_copy_text(m->settings.player_name, "Tester");  // no name prompt
    frames(1);
    EXPECT_NE(kit.find("##np_host"), nullptr) << kit.labels();
    EXPECT_EQ(kit.find("##play"), nullptr);
    // Back leads to the mode choice and forgets the list.
    ASSERT_TRUE(click("< Back"));
    EXPECT_EQ(m->view, 8);
    EXPECT_EQ(m->netplay_entered, 0);
}

int room_answer = 0;

TEST_F(window_test, ARoomShowsTheRoomViewAndItsEndTheLobbyList) {
    with_netplay();
    net.answer<&kest_netplay_ops::in_room>("in_room", [](kest_user) { return room_answer; });
    kui_set_view(m, 1);
    m->netplay_entered = 1;
    room_answer = 1;
    frames(1);
    EXPECT_EQ(m->view, 7);
    room_answer = 0;
    m->in_lobby_room = 1;
    frames(1);
    EXPECT_EQ(m->view, 3);
    EXPECT_EQ(m->in_lobby_room, 0);
    // The lobby list forgot its connection and opened it again at once.
    EXPECT_EQ(m->netplay_entered, 1);
    // Without the slot the model's own flag stands in.
    net.ops.in_room = nullptr;
    m->in_lobby_room = 1;
    frames(1);
    EXPECT_EQ(m->view, 7);
    // Without netplay nothing follows a room.
    m->desc.netplay_enabled = 0;
    m->in_lobby_room = 0;
    frames(1);
    EXPECT_EQ(m->view, 7);
}

// ---- Footer -------------------------------------------------------------------------------

TEST_F(window_test, EachViewHasItsFooter) {
    with_netplay();
    struct row {
        int view;
        bool in_game;
        bool skip, netplay, quit_game, play, online, lobby;
    } rows[] = {
        {0, false, true, true, false, true, false, false},  {1, false, false, true, false, true, false, false},
        {2, false, false, true, false, true, false, false}, {3, false, false, false, false, false, true, false},
        {4, false, false, false, false, true, false, false}, {7, false, false, false, false, false, false, true},
        {8, false, false, false, false, false, false, false}, {8, true, false, false, true, false, false, false},
        {0, true, true, false, true, true, false, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(::testing::Message() << "view " << r.view << (r.in_game ? " in game" : ""));
        m->desc.in_game = r.in_game;
        kui_set_view(m, r.view);
        kui_footer_plan f = kui_plan_footer(m);
        EXPECT_EQ(f.skip_checkbox, r.skip);
        EXPECT_EQ(f.netplay, r.netplay);
        EXPECT_EQ(f.quit_game, r.quit_game);
        EXPECT_EQ(f.play, r.play);
        EXPECT_EQ(f.online_footer, r.online);
        EXPECT_EQ(f.lobby_footer, r.lobby);
        EXPECT_STREQ(f.play_label, r.in_game ? "RESUME" : "PLAY");
        // The drawn footer follows the plan.
        net.answer<&kest_netplay_ops::in_room>("in_room", [](kest_user) { return 0; });
        if (r.view == 7) net.answer<&kest_netplay_ops::in_room>("in_room", [](kest_user) { return 1; });
        frames();
        EXPECT_EQ(kit.find("##play") != nullptr, r.play) << kit.labels();
        EXPECT_EQ(kit.find("NETPLAY") != nullptr, r.netplay);
        EXPECT_EQ(kit.find("QUIT GAME") != nullptr, r.quit_game);
        EXPECT_EQ(kit.find("##np_host") != nullptr, r.online);
    }
}

TEST_F(window_test, PlaySitsAtTheRightOfTheFooterAndIsTheDefaultFocus) {
    frames();
    const kit_item *play = kit.find("##play");
    ASSERT_NE(play, nullptr) << kit.labels();
    EXPECT_FLOAT_EQ(play->rect.width(), 210);
    EXPECT_FLOAT_EQ(play->rect.height(), 46);
    EXPECT_NEAR(play->rect.x1, kit.width - kit.theme.space_l, 1);
    EXPECT_GT(play->rect.y0, kit.height - 92);
    // Return presses the focused item: PLAY, with nothing clicked before.
    mods.answer<&kui_mods_provider::commit>("commit", [](void *, const char *) { return 1; });
    kit.press(ImGuiKey_Enter, draw());
    EXPECT_EQ(m->launcher_result, 1);
}

TEST_F(window_test, BackspaceMovesTheFocusAlongTheFooter) {
    m->desc.in_game = 1;
    frames();
    // From PLAY (the default) to QUIT GAME, which Return then presses.
    kit.press(ImGuiKey_Backspace, draw());
    kit.press(ImGuiKey_Enter, draw());
    EXPECT_EQ(m->launcher_result, 2);
}

// Moves the navigation focus, a few steps in each direction in turn, until
// it rests on the item named `label`, then presses `activate`; false when it
// never got there.
bool navigate_to(screen_kit &kit, const std::function<void()> &draw, const std::string &label,
                 std::initializer_list<int> directions, int activate) {
    auto on_it = [&] {
        const kit_item *item = kit.find(label);
        return item && GImGui->NavId == item->id;
    };
    for (int direction : directions)
        for (int i = 0; i < 12 && !on_it(); i++) {
            kit.press(direction, draw);
            // A move that found nothing goes on as Tab in the frames after.
            kit.frame(draw);
            kit.frame(draw);
        }
    if (!on_it()) return false;
    kit.press(activate, draw);
    return true;
}

// Arrows and a pad's D-pad walk from PLAY into the panels of a page and out
// to the header; a new page starts on PLAY.
TEST_F(window_test, EveryPageIsReachedByKeysAndByAController) {
    struct row {
        const char *how;
        int up, left, right, activate;
    } rows[] = {{"keyboard", ImGuiKey_UpArrow, ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_Space},
                {"controller", ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadLeft, ImGuiKey_GamepadDpadRight,
                 ImGuiKey_GamepadFaceDown}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.how);
        screen_kit k;
        if (r.up == ImGuiKey_GamepadDpadUp) {
            ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
            ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
        }
        init(DEMO_ROM);
        auto d = [&] { kui_draw_launcher(m, &k.theme, k.width, k.height); };
        k.draw_launcher_frames(m, 4);
        // From PLAY up to the header's Settings, then back with "< Back".
        ASSERT_TRUE(navigate_to(k, d, "Settings", {r.up, r.left}, r.activate)) << k.labels();
        EXPECT_EQ(m->view, 1);
        k.draw_launcher_frames(m, 4);
        // The new page starts on PLAY again, and its controls are reached
        // the same way: the volume.
        ASSERT_EQ(GImGui->NavId, k.find("##play")->id);
        m->settings.volume = 50;
        int volume = m->settings.volume;
        ASSERT_TRUE(navigate_to(k, d, "-", {r.up, r.left}, r.activate)) << k.labels();
        EXPECT_EQ(m->settings.volume, volume - 5);
        ASSERT_TRUE(navigate_to(k, d, "< Back", {r.up, r.right}, r.activate)) << k.labels();
        EXPECT_EQ(m->view, 0);
    }
}

// ---- PLAY -------------------------------------------------------------------------------

TEST_F(window_test, PlayCommitsTheModsForTheBootPathAndEndsWithPlay) {
    mods.answer<&kui_mods_provider::commit>("commit", [](void *, const char *path) {
        return path && strstr(path, "demo.nes") ? 1 : 0;
    });
    ASSERT_TRUE(click("##play"));
    kit_expect_called(mods.log, "commit");
    EXPECT_EQ(m->launcher_result, 1);
}

TEST_F(window_test, AFailedReloadSaysWhyAndLeavesPlayEnabled) {
    mods.answer<&kui_mods_provider::commit>("commit", [](void *, const char *) { return 0; });
    mods.answer<&kui_mods_provider::last_error>("last_error", [](void *) { return "feature x needs package y"; });
    ASSERT_TRUE(click("##play"));
    EXPECT_EQ(m->launcher_result, 0);
    EXPECT_STREQ(m->mods_status, "feature x needs package y");
    EXPECT_EQ(m->view, 0);
    frames();
    ASSERT_NE(kit.find("##play"), nullptr);
    EXPECT_FALSE(kit.find("##play")->disabled);
    // A provider without a message still says something.
    mods.ops.last_error = nullptr;
    ASSERT_TRUE(click("##play"));
    EXPECT_STREQ(m->mods_status, "The mod operation failed.");
    EXPECT_EQ(m->launcher_result, 0);
}

TEST_F(window_test, WithoutAProviderOrReloadSlotPlayGoesThrough) {
    m->desc.mods = nullptr;
    ASSERT_TRUE(click("##play"));
    EXPECT_EQ(m->launcher_result, 1);
}

TEST_F(window_test, ADisabledPlayNeverPlaysAndSaysWhatIsMissing) {
    init("/nowhere/missing.nes");
    mods.offer<&kui_mods_provider::commit>("commit");
    ASSERT_TRUE(click("##play"));
    EXPECT_TRUE(kit.find("##play")->disabled);
    EXPECT_EQ(m->launcher_result, 0);
    EXPECT_TRUE(mods.log.calls.empty()) << mods.log.text();
    EXPECT_STREQ(kui_play_hint(m), "Select a valid ROM first");
    EXPECT_FALSE(kui_press_play(m));
    EXPECT_EQ(m->launcher_result, 0);
    EXPECT_EQ(m->setup_open, 0);
    // In generate mode the click opens the set-up wizard instead.
    m->desc.generate_mode = 1;
    ASSERT_TRUE(click("##play"));
    EXPECT_EQ(m->setup_open, 1);
    EXPECT_EQ(m->launcher_result, 0);
}

TEST_F(window_test, PlayHintsNameTheFirstThingMissing) {
    struct row {
        const char *bios_word;
        int requires_bios, verified;
        const char *media;
        const char *hint;
    } rows[] = {
        {"FDS BIOS", 1, 0, "Disk", "Select the FDS BIOS first"},
        {nullptr, 1, 0, "ROM", "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
        {nullptr, 0, 1, "Disk", "Select a valid Disk first"},
    };
    init("/nowhere/missing.nes");
    for (const row &r : rows) {
        m->desc.bios_word = r.bios_word;
        m->desc.requires_bios = (uint8_t)r.requires_bios;
        m->bios_verified = (uint8_t)r.verified;
        m->bios_built_in = 0;
        m->desc.media_word = r.media;
        EXPECT_STREQ(kui_play_hint(m), r.hint);
    }
}

TEST_F(window_test, AFailedPatchGoesToTheModsPageAndSaysWhy) {
    desc.offers_rom_patch = 1;
    init(DEMO_ROM);
    m->settings.rom_patch_enabled = 1;
    kui_copy_text(m->settings.rom_patch_path, "/nowhere/fix.ips");
    mods.offer<&kui_mods_provider::commit>("commit");
    ASSERT_TRUE(click("##play"));
    EXPECT_EQ(m->launcher_result, 0);
    EXPECT_EQ(m->view, 4);
    EXPECT_NE(m->patch_status[0], 0);
    kit_expect_not_called(mods.log, "commit");
    frames();
    EXPECT_NE(kit.find("Enable ROM patch"), nullptr) << kit.labels();
}

TEST_F(window_test, ABiosThatNeedsARebuildOpensItsPopupInsteadOfPlaying) {
    m->desc.requires_bios = 1;
    m->desc.generate_mode = 1;
    kui_copy_text(m->settings.bios_path, "/bios/retail.bin");
    m->bios_needs_rebuild = 1;
    m->setup_open = 0;
    ASSERT_TRUE(kui_play_enabled(m));
    ASSERT_TRUE(click("##play"));
    EXPECT_EQ(m->launcher_result, 0);
    EXPECT_EQ(m->bios_not_ready_open, 1);
    frames();
    EXPECT_NE(kit.find("Use OpenBIOS"), nullptr) << kit.labels();
}

// ---- Popups -------------------------------------------------------------------------------

TEST_F(window_test, PopupsWantedTogetherShowInTheirOrder) {
    // The order the window draws them in.
    std::string order;
    for (int i = 0; i < kui_launcher_popup_count(); i++) order += std::string(kui_launcher_popup_name(i)) + "|";
    EXPECT_LT(order.find("First-run setup"), order.find("Switch BIOS?"));
    EXPECT_LT(order.find("BIOS not ready to Play"), order.find("Optimize FMV Playback?"));
    EXPECT_LT(order.find("##builtin_picker_modal"), order.find("Skip the launcher on boot?"));
    EXPECT_EQ(std::string(kui_launcher_popup_name(kui_launcher_popup_count() - 1)), "Restore default settings?");

    m->confirm_skip_launcher = 1;
    m->confirm_restore_defaults = 1;
    frames();
    EXPECT_NE(kit.find("Skip on Boot"), nullptr) << kit.labels();
    EXPECT_EQ(kit.find("Restore Defaults"), nullptr);
    ASSERT_TRUE(kit.click("Cancel", draw()));
    EXPECT_EQ(m->confirm_skip_launcher, 0);
    frames();
    EXPECT_EQ(kit.find("Skip on Boot"), nullptr);
    EXPECT_NE(kit.find("Restore Defaults"), nullptr) << kit.labels();
}

// The launcher-wide modals wrap their texts: each fits inside the narrowest
// window the dashboard lays out for, its buttons included.
TEST_F(window_test, EveryModalFitsANarrowWindow) {
    struct row {
        const char *title;
        uint8_t kui_model::*flag;
        const char *button;
    } rows[] = {
        {"Skip the launcher on boot?", &kui_model::confirm_skip_launcher, "Skip on Boot"},
        {"Restore default settings?", &kui_model::confirm_restore_defaults, "Restore Defaults"},
        {"Optimize FMV Playback?", &kui_model::confirm_fmv_optimize, "Start training"},
        {"Apply FMV Timing Opt?", &kui_model::confirm_fmv_timing, "Generate & rebuild"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.title);
        screen_kit narrow(640, 700);
        m->*r.flag = 1;
        narrow.draw_launcher_frames(m, 4);
        ImGuiWindow *popup = ImGui::FindWindowByName(r.title);
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(popup->Active);
        EXPECT_GE(popup->Pos.x, 0);
        EXPECT_LE(popup->Pos.x + popup->Size.x, 640);
        // Its content is no wider than the window: nothing is cut at the edge.
        EXPECT_LE(popup->ContentSize.x + 2 * popup->WindowPadding.x, popup->Size.x + 1);
        const kit_item *button = nullptr;
        for (const kit_item &i : narrow.items())
            if (i.label == r.button) button = &i;  // the popup's (the footer may have one of that name)
        ASSERT_NE(button, nullptr) << narrow.labels();
        EXPECT_LE(button->rect.x1, popup->Pos.x + popup->Size.x);
        m->*r.flag = 0;
    }
}

TEST_F(window_test, SkipOnBootAsksFirstAndUntickingClearsAtOnce) {
    ASSERT_TRUE(click("Skip launcher on boot"));
    EXPECT_EQ(m->confirm_skip_launcher, 1);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    ASSERT_TRUE(click("Skip on Boot"));
    EXPECT_EQ(m->settings.skip_launcher, 1);
    EXPECT_EQ(m->confirm_skip_launcher, 0);
    ASSERT_TRUE(click("Skip launcher on boot"));
    EXPECT_EQ(m->settings.skip_launcher, 0);
}

// A popup opened by a click rings its default button (Cancel) as one opened
// by keys does: the next key press starts from a focus the player sees.
TEST_F(window_test, APopupOpenedByAClickRingsItsDefaultButton) {
    auto defaults = std::make_unique<kui_settings>();
    desc.default_settings = defaults.get();
    init(DEMO_ROM);
    struct row {
        int view;
        const char *opener;
        uint8_t kui_model::*flag;
    } rows[] = {{0, "Skip launcher on boot", &kui_model::confirm_skip_launcher},
                {1, "Restore Defaults", &kui_model::confirm_restore_defaults}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.opener);
        kui_set_view(m, r.view);
        ASSERT_TRUE(click(r.opener));
        ASSERT_EQ(m->*r.flag, 1);
        frames();
        EXPECT_EQ(kit.focus_fault(), "");
        EXPECT_EQ(kit.focused_label(), "Cancel");
        // Return then presses Cancel.
        kit.press(ImGuiKey_Enter, draw());
        frames();
        EXPECT_EQ(m->*r.flag, 0);
        EXPECT_EQ(m->settings.skip_launcher, 0);
    }
}

// Up from PLAY (or a controller's D-pad up) leaves the footer for the page
// above it, wherever the pointer left the focus ring.
TEST_F(window_test, UpFromPlayLeavesTheFooter) {
    struct row {
        const char *how;
        int view, up;
    } rows[] = {{"dashboard, keyboard", 0, ImGuiKey_UpArrow},
                {"dashboard, controller", 0, ImGuiKey_GamepadDpadUp},
                {"settings, keyboard", 1, ImGuiKey_UpArrow},
                {"controller page, keyboard", 2, ImGuiKey_UpArrow},
                {"dashboard in game, keyboard", 0, ImGuiKey_UpArrow}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.how);
        screen_kit k;
        if (r.up == ImGuiKey_GamepadDpadUp) {
            ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
            ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
        }
        init(DEMO_ROM);
        m->desc.in_game = strstr(r.how, "in game") ? 1 : 0;
        kui_set_view(m, r.view);
        auto d = [&] { kui_draw_launcher(m, &k.theme, k.width, k.height); };
        k.draw_launcher_frames(m, 4);
        const kit_item *play = k.find("##play");
        ASSERT_NE(play, nullptr);
        ASSERT_EQ(GImGui->NavId, play->id);
        const float footer_top = play->rect.y0;
        k.press(r.up, d);
        k.draw_launcher_frames(m, 2);
        EXPECT_EQ(k.focus_fault(), "");
        const std::string focused = k.focused_label();
        const kit_item *now = k.find(focused);
        ASSERT_NE(now, nullptr) << "focus on " << focused;
        EXPECT_NE(focused, "##play");
        EXPECT_LT(now->rect.y1, footer_top) << focused << " is in the footer";
    }
}

// The loop's way from SDL's mouse events to ImGui (kui_pass_event, with
// ImGui's SDL backend behind it on SDL's dummy video driver), one frame at a
// time as the loop draws them.
struct pointer_feed {
    bool ready = false;
    pointer_feed() {
        // SDL offers its dummy driver only when asked for by name.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ready = SDL_VideoInit("dummy") == 0 && ImGui_ImplSDL2_InitForOpenGL(nullptr, nullptr);
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    ~pointer_feed() {
        if (!ready) return;
        ImGui_ImplSDL2_Shutdown();
        SDL_VideoQuit();
    }
    static void move(float x, float y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = (int)x;
        e.motion.y = (int)y;
        kui_pass_event(&e);
    }
    static void button(float x, float y, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = (int)x;
        e.button.y = (int)y;
        kui_pass_event(&e);
    }
};

// Every click acts once, however its events came: with its move, press and
// release in one frame; with no move before it (the last position ImGui had
// elsewhere); and on slow frames, where the release ImGui keeps for the next
// frame must not wait for the next input or for the idle loop's half second.
TEST_F(window_test, EveryClickActsOnceHoweverItsEventsCome) {
    pointer_feed feed;
    ASSERT_TRUE(feed.ready) << SDL_GetError();
    struct row {
        const char *how;
        bool move_first;  // a move to the item comes with the click
        bool apart;       // press and release in frames of their own
    } rows[] = {{"move, press and release in one frame", true, false},
                {"press and release in one frame, no move before", false, false},
                {"press and release apart, no move before", false, true}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.how);
        init(DEMO_ROM);
        frames();
        const kit_item *box = kit.find("Skip launcher on boot");
        ASSERT_NE(box, nullptr) << kit.labels();
        const float x = box->rect.cx(), y = box->rect.cy();
        // The pointer rests on the page, away from the check box.
        feed.move(kit.width / 2.0f, kit.height / 2.0f);
        frames(2);
        if (r.move_first) feed.move(x, y);
        feed.button(x, y, true);
        if (r.apart) kit.frame(draw());
        feed.button(x, y, false);
        kit.frame(draw());
        // The loop draws again at once while ImGui holds input back.
        int extra = 0;
        while (kui_input_waiting() && extra < 8) {
            kit.frame(draw());
            extra++;
        }
        EXPECT_FALSE(kui_input_waiting());
        EXPECT_EQ(m->confirm_skip_launcher, 1) << "the click on the check box did not act";
        // The popup's button, pressed the same way, answers it once.
        frames();
        const kit_item *skip = kit.find("Skip on Boot");
        ASSERT_NE(skip, nullptr) << kit.labels();
        const float sx = skip->rect.cx(), sy = skip->rect.cy();
        if (r.move_first) feed.move(sx, sy);
        feed.button(sx, sy, true);
        if (r.apart) kit.frame(draw());
        feed.button(sx, sy, false);
        kit.frame(draw());
        while (kui_input_waiting() && extra < 16) {
            kit.frame(draw());
            extra++;
        }
        frames();
        EXPECT_EQ(m->confirm_skip_launcher, 0) << "the popup stayed open";
        EXPECT_EQ(m->settings.skip_launcher, 1);
        m->settings.skip_launcher = 0;
    }
}

TEST_F(window_test, RestoreDefaultsOnTheSettingsPageResetsTheSettings) {
    auto defaults = std::make_unique<kui_settings>();
    defaults->volume = 80;
    defaults->window_scale = 3;
    desc.default_settings = defaults.get();
    init(DEMO_ROM);
    m->settings.volume = 30;
    kui_set_view(m, 1);
    ASSERT_TRUE(click("Restore Defaults"));
    EXPECT_EQ(m->confirm_restore_defaults, 1);
    // The popup's button is the second one of that name (the footer's stays).
    frames();
    const kit_item *button = nullptr;
    for (const kit_item &i : kit.items())
        if (i.label == "Restore Defaults") button = &i;
    ASSERT_NE(button, nullptr);
    kit.click_at(button->rect.cx(), button->rect.cy(), draw());
    EXPECT_EQ(m->settings.volume, 80);
    EXPECT_EQ(m->confirm_restore_defaults, 0);
}

// ---- Automatch and the lobby summary ----------------------------------------------------------

int am_available = 0, am_state = 0, am_pool = 0, am_secs = 0;

TEST_F(window_test, AutomatchTextsFollowTheProvider) {
    with_netplay();
    EXPECT_STREQ(kui_automatch_tooltip(m), "This build has no automatch support yet");
    net.answer<&kest_netplay_ops::automatch_available>("available", [](kest_user) { return am_available; });
    net.answer<&kest_netplay_ops::automatch_state>("state", [](kest_user) { return am_state; });
    net.answer<&kest_netplay_ops::automatch_pool>("pool", [](kest_user) { return am_pool; });
    net.answer<&kest_netplay_ops::automatch_queued_secs>("secs", [](kest_user) { return am_secs; });
    struct row {
        int available, state, pool, secs;
        const char *tooltip, *label;
        bool enabled;
    } rows[] = {
        {0, 0, 0, 0, "This lobby server does not offer automatch", "\xE2\x9A\xA1 Automatch", false},
        {1, 0, 0, 0, "Queue for a match against anyone else waiting", "\xE2\x9A\xA1 Automatch", true},
        {1, 1, 0, 65, "Nobody else is waiting yet - click to leave", "\xE2\x9A\xA1 Queued 1:05", true},
        {1, 1, 3, 5, "Others are waiting in this queue - click to leave", "\xE2\x9A\xA1 Queued 0:05", true},
        {1, 2, 0, 0, "Answer the match offer to continue", "\xE2\x9A\xA1 Automatch", false},
    };
    for (const row &r : rows) {
        am_available = r.available, am_state = r.state, am_pool = r.pool, am_secs = r.secs;
        EXPECT_STREQ(kui_automatch_tooltip(m), r.tooltip);
        char label[80];
        kui_automatch_label(m, label, sizeof label);
        EXPECT_STREQ(label, r.label);
        EXPECT_EQ(kui_automatch_state(m).enabled, r.enabled);
    }
    // While queued the footer shows who waits under the card.
    am_available = 1, am_state = 1, am_pool = 3;
    kui_set_view(m, 3);
    frames();
    ASSERT_NE(kit.find("##np_automatch"), nullptr) << kit.labels();
    // A narrow window folds the actions into one menu.
    screen_kit narrow(700, 880);
    narrow.draw_launcher_frames(m, 4);
    EXPECT_NE(narrow.find("Actions##np_footer"), nullptr) << narrow.labels();
    EXPECT_EQ(narrow.find("##np_host"), nullptr);
}

std::vector<std::pair<std::string, int>> features;

TEST_F(window_test, TheLobbyRoomHeaderSumsUpTheMatchMods) {
    char text[192];
    m->desc.mods = nullptr;
    kui_mods_summary(m, text, sizeof text);
    EXPECT_STREQ(text, "LOBBY");
    m->desc.mods = &mods.ops;
    mods.answer<&kui_mods_provider::feature_count>("count", [](void *) { return (int)features.size(); });
    mods.answer<&kui_mods_provider::feature_row>("row", [](void *, int i, mod_feature_row *row) {
        kui_copy_text(row->name, features[(size_t)i].first.c_str());
        row->enabled = (uint32_t)features[(size_t)i].second;
        return 1;
    });
    features = {{"Shadon", 0}};
    kui_mods_summary(m, text, sizeof text);
    EXPECT_STREQ(text, "Mods: vanilla match");
    features = {{"Shadon", 1}, {"Wide", 0}};
    kui_mods_summary(m, text, sizeof text);
    EXPECT_STREQ(text, "Mods: Shadon");
    features = {{"Shadon", 1}, {"Wide", 1}, {"HUD", 1}};
    kui_mods_summary(m, text, sizeof text);
    EXPECT_STREQ(text, "Mods: Shadon +2 more");
}

// ---- Dashboard ------------------------------------------------------------------------------

TEST_F(window_test, The819PixelWindowStacksTheDashboardAnd820SetsItSideBySide) {
    kui_dashboard_plan narrow = kui_plan_dashboard(m, 819), wide = kui_plan_dashboard(m, 820);
    EXPECT_FALSE(narrow.two_columns);
    EXPECT_TRUE(wide.two_columns);
    EXPECT_EQ(wide.game_compact, 1);  // no save section: the game panel fills its column
    for (int width : {819, 820}) {
        SCOPED_TRACE(width);
        screen_kit k(width, 1400);
        k.draw_launcher_frames(m, 4);
        const kit_item *browse = k.find("Browse For ROM");
        const kit_item *configure = k.find("Configure");
        ASSERT_NE(browse, nullptr) << k.labels();
        ASSERT_NE(configure, nullptr) << k.labels();
        if (width == 819) EXPECT_GT(configure->rect.y0, browse->rect.y1);
        else EXPECT_GT(configure->rect.x0, browse->rect.x1);
    }
}

TEST_F(window_test, ADashboardWithSavesAndManyPlayersScrollsItsCards) {
    kui_host_desc psx{};
    kui_console_preset("psx", &psx);
    psx.no_pointer_files = 1;
    psx.max_players = 2;
    kui_launcher_init(m, nullptr, &psx, nullptr);
    kui_dashboard_plan p = kui_plan_dashboard(m, 1100);
    ASSERT_NE(p.save, nullptr);
    EXPECT_EQ(p.game_compact, 0);
    EXPECT_FALSE(p.controller_scrolls);
    psx.max_players = 4;
    kui_launcher_init(m, nullptr, &psx, nullptr);
    m->settings.multitap = 1;
    EXPECT_TRUE(kui_plan_dashboard(m, 1100).controller_scrolls);
    frames();
    EXPECT_NE(kit.find("Browse For Disc"), nullptr) << kit.labels();
    EXPECT_NE(kit.find("New"), nullptr) << kit.labels();  // a memory card
}

TEST_F(window_test, WithNoOptionalButtonsSettingsSits110PixelsLeftOfTheEdge) {
    m->desc.mods = nullptr;
    frames();
    const kit_item *settings = kit.find("Settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_NEAR(settings->rect.x1, kit.width - kit.theme.space_l, 1);
    EXPECT_NEAR(settings->rect.width(), 110, 0.5);
    EXPECT_FLOAT_EQ(kui_header_row_width(0), 110);
    EXPECT_FLOAT_EQ(kui_header_row_width(2), 342);
}

TEST(fake_providers, EverySlotStartsEmptyAndLogsOnceOffered) {
    fake_netplay net;
    EXPECT_EQ(net.ops.in_room, nullptr);
    net.answer<&kest_netplay_ops::in_room>("in_room", [](kest_user) { return 1; });
    ASSERT_NE(net.ops.in_room, nullptr);
    EXPECT_EQ(net.ops.in_room(net.ops.user), 1);
    EXPECT_EQ(net.log.count("in_room"), 1);
    fake_mods mods;
    mods.offer<&kui_mods_provider::commit>("commit");
    EXPECT_NONFATAL_FAILURE(kit_expect_called(mods.log, "commit"), "not called: commit");
}

}  // namespace
