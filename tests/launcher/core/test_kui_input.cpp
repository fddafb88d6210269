// Controller operations on the model: sources, pad types, the multitap,
// capture starters and stores, Map All, the Zapper switches, memory cards and
// Transfer Pak slots.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "input_fixture.h"
#include "launcher/core/kui_bind.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_memcard.h"
#include "launcher/core/nes_keybinds.h"

namespace {

// Drives the controller operations straight on a kui_model and checks the settings and flags they
// leave behind. Tests start from preset_model with a console name, and some pass a lambda that
// adjusts the host description first. Capturing takes two steps: a starter arms capture_active
// with a device and button, then the store for that device writes the code into the matching
// bindings. Host callbacks are replaced by small fakes, and tests that touch files hold a
// scratch_cwd for their whole length.
TEST(KuiInput, SourcesTakeTheInstanceIdAndLabelThePad) {
    kui_model &m = preset_model("psx");
    kui_set_input_source(&m, 1, 2, 0, "", "03000000de2800000512000011010000");
    EXPECT_EQ(m.settings.input_source[1], 2);
    EXPECT_EQ(m.settings.pad_device[1], 1);  // instance 0 is a pad like any other
    EXPECT_EQ(m.pad_instance[1], 0);
    EXPECT_STREQ(m.pad_name[1], "Gamepad");
    EXPECT_STREQ(kui_input_source_label(&m, 1), "03000000de2800000512000011010000");  // "Gamepad" is no name
    EXPECT_EQ(m.settings.pad_type[1], 1);  // a gamepad player gets the digital pad
    kui_set_input_source(&m, 1, 2, 7, "Pad Seven", "g7");
    // pad_device holds the instance id plus one, which leaves 0 free for no pad: instance 0 became
    // 1 above, and 7 becomes 8 here.
    EXPECT_EQ(m.settings.pad_device[1], 8);
    EXPECT_STREQ(kui_input_source_label(&m, 1), "Pad Seven");
    kui_set_input_source(&m, 1, 9, 0, nullptr, nullptr);  // clamped to gamepad
    EXPECT_STREQ(kui_input_source_label(&m, 1), "Gamepad");
    // Choosing the keyboard drops the pad details passed with it: instance 3 does not become
    // device 4, the GUID is emptied, and the pad type moves from 1 to 2.
    kui_set_input_source(&m, 1, 1, 3, "x", "y");
    EXPECT_EQ(m.settings.pad_device[1], 0);
    EXPECT_STREQ(m.settings.device_guid[1], "");
    EXPECT_EQ(m.settings.pad_type[1], 2);
    EXPECT_STREQ(kui_input_source_label(&m, 1), "Keyboard");
    // Valid players are 0 to 7. A call just outside either end must be ignored, so no player may
    // end up with the name "a".
    kui_set_input_source(&m, -1, 2, 0, "a", "b");
    kui_set_input_source(&m, 8, 2, 0, "a", "b");
    for (int p = 0; p < 8; p++) EXPECT_STRNE(m.pad_name[p], "a");
    EXPECT_STREQ(kui_input_source_label(&m, 3), "None");

    kui_model &nds = preset_model("nds", [](kui_host_desc &d) { d.offers_mouse = 1; });
    kui_set_keyboard_source(&nds, 1);
    EXPECT_STREQ(kui_input_source_label(&nds, 0), "Keyboard + Mouse");
}

TEST(KuiInput, PadTypesAndBindableCounts) {
    kui_model &g = preset_model("genesis");
    EXPECT_EQ(kui_bindable_button_count(&g, 0), 8);  // 3-button pad (type 0)
    kui_set_pad_type(&g, 0, 1);
    EXPECT_EQ(kui_bindable_button_count(&g, 0), 12);
    // Genesis refuses a type its table lacks and keeps the old one, unlike psx below, where 5 ends
    // up as 2.
    kui_set_pad_type(&g, 0, 2);  // not in the table
    EXPECT_EQ(g.settings.pad_type[0], 1);
    kui_set_pad_type(&g, 2, 0);
    EXPECT_EQ(g.settings.pad_type[2], 0);

    kui_model &p = preset_model("psx");
    kui_set_input_source(&p, 0, 1, 0, nullptr, nullptr);
    kui_set_pad_type(&p, 0, 1);  // a keyboard player keeps the analog pad
    EXPECT_EQ(p.settings.pad_type[0], 2);
    // Back on a gamepad the player may use either type, with requests held to the range 1 to 2: -4
    // gives 1 and 5 gives 2.
    kui_set_input_source(&p, 0, 2, 0, nullptr, "g");
    kui_set_pad_type(&p, 0, -4);
    EXPECT_EQ(p.settings.pad_type[0], 1);
    kui_set_pad_type(&p, 0, 5);
    EXPECT_EQ(p.settings.pad_type[0], 2);
    EXPECT_EQ(kui_bindable_button_count(&p, 0), 24);
    // Without a profile the count falls back to 12, while a negative player has no buttons at all.
    p.profile = nullptr;
    EXPECT_EQ(kui_bindable_button_count(&p, 0), 12);
    EXPECT_EQ(kui_bindable_button_count(&p, -1), 0);
}

// The host allows 8 players, yet only 2 count until the multitap is on. Switching it off while the
// page shows index 5 must pull the page back to index 1, the last player left.
TEST(KuiInput, MultitapOffMovesThePageToPlayerTwo) {
    kui_model &m = preset_model("psx", [](kui_host_desc &d) { d.max_players = 8; });
    ASSERT_TRUE(kui_multitap_supported(&m));
    EXPECT_EQ(kui_max_players(&m), 2);
    kui_toggle_multitap(&m);
    EXPECT_EQ(kui_max_players(&m), 8);
    m.controller_player = 5;
    kui_toggle_multitap(&m);
    EXPECT_EQ(m.controller_player, 1);
    EXPECT_TRUE(kui_multitap_analog_supported(&m));
    // The starting state is read rather than assumed, so the check holds whichever way the analog
    // switch begins.
    bool analog = kui_multitap_analog_enabled(&m);
    kui_toggle_multitap_analog(&m);
    EXPECT_EQ(kui_multitap_analog_enabled(&m), !analog);
    EXPECT_FALSE(kui_multitap_supported(&preset_model("snes")));
}

// Every starter and store with a button below, at and past the limit.
TEST(KuiInput, StartersAndStoresCheckTheirRange) {
    struct row {
        const char *console;
        int button;
        bool starts;
    } rows[] = {
        {"psx", -1, false}, {"psx", 0, true}, {"psx", 23, true}, {"psx", 24, false}, {"psx", 30, false},
        {"nes", 7, true},   {"nes", 8, false}, {"nes", 24, false}, {"-", 11, true}, {"-", 12, false},
    };
    // The lambda fixes the key slot at 1 so that the three-argument starter fits the table's
    // signature.
    int (*const starters[])(kui_model *, int) = {
        kui_capture_key, kui_capture_pad_button, [](kui_model *m, int b) { return kui_capture_key_slot(m, b, 1); }};
    for (const row &r : rows)
        for (int s = 0; s < 3; s++) {
            SCOPED_TRACE(std::string(r.console) + " button " + std::to_string(r.button) + " starter " + std::to_string(s));
            kui_model &m = preset_model(r.console);
            // Both other capture modes are set beforehand, so a successful start has to clear them
            // for the later check to pass.
            m.hotkey_capture = m.camera_capture = 1;
            // A starter returns the profile's button count even when it refuses. For psx that is
            // 24, so button 23 starts and 24 does not.
            int limit = starters[s](&m, r.button);
            EXPECT_EQ(limit, m.profile->button_count);
            EXPECT_EQ(m.capture_active, r.starts);
            if (!r.starts) continue;
            EXPECT_EQ(m.capture_device, s == 1 ? 1 : 0);
            EXPECT_EQ(m.capture_slot, s == 2 ? 1 : 0);
            EXPECT_TRUE(m.capture_mouse_buttons);
            EXPECT_FALSE(m.hotkey_capture || m.camera_capture);
            (s == 1 ? kui_capture_store_pad : kui_capture_store_key)(&m, 77);
            int32_t *field = s == 1 ? m.settings.pad_bindings[0] : m.settings.key_bindings[0];
            EXPECT_EQ(field[r.button], 77);
            // The other device's store changes nothing.
            kui_settings stored = m.settings;
            (s == 1 ? kui_capture_store_key : kui_capture_store_pad)(&m, 55);
            EXPECT_EQ(memcmp(&stored, &m.settings, sizeof stored), 0);
        }

    // A capture left on a button outside the player's count stores nothing.
    kui_model &m = preset_model("psx");
    // Each round tries two bad captures: first a bad button, then player -1 with the valid button
    // 0. The active flag, button and player are put back afterwards so that the next round's copy
    // starts from the same values.
    for (int button : {-1, 24, 30}) {
        kui_model saved = m;
        m.capture_active = 1;
        m.capture_device = 0;
        m.capture_button = button;
        kui_capture_store_key(&m, 9);
        m.controller_player = -1;
        m.capture_button = 0;
        kui_capture_store_key(&m, 9);
        m.capture_active = 0;
        m.capture_button = saved.capture_button;
        m.controller_player = saved.controller_player;
        EXPECT_EQ(memcmp(&m.settings, &saved.settings, sizeof m.settings), 0) << button;
    }
}

TEST(KuiInput, HostActionsStoreInTheirRows) {
    kui_model &m = preset_model("nds");
    ASSERT_EQ(m.desc.host_action_count, 2);
    // With two host actions the valid rows are 0 and 1, so 2 is the first row past the end.
    for (int row : {-1, 2, 16, 30}) {
        kui_capture_host_action(&m, row, 1);
        EXPECT_FALSE(m.capture_active) << row;
    }
    // The last argument picks the device: 1 waits for a pad code, which lands in host_action_pads,
    // and 0 waits for a key, which lands in host_action_keys.
    kui_capture_host_action(&m, 1, 1);
    ASSERT_TRUE(m.capture_active && m.capture_host_action);
    kui_capture_store_pad(&m, 1513);
    EXPECT_EQ(m.settings.host_action_pads[1], 1513);
    kui_capture_host_action(&m, 0, 0);
    kui_capture_store_key(&m, 44);
    EXPECT_EQ(m.settings.host_action_keys[0], 44);
    // The reset covers keys and pads in every row checked: key 44 returns to 43, and pad 1513 in
    // row 1 returns to 1.
    kui_reset_host_actions(&m);
    EXPECT_EQ(m.settings.host_action_keys[0], 43);
    EXPECT_EQ(m.settings.host_action_pads[0], 109);
    EXPECT_EQ(m.settings.host_action_pads[1], 1);
    kui_capture_host_action(&preset_model("psx"), 0, 0);  // the host keeps nothing
    EXPECT_FALSE(input_model().capture_active);
    // 17 is the last index with a name; anything outside the range gives "?" instead of reading
    // past the table.
    EXPECT_STREQ(kui_hotkey_name(17), "Fast-forward toggle");
    EXPECT_STREQ(kui_hotkey_name(18), "?");
    EXPECT_STREQ(kui_hotkey_name(-1), "?");
}

TEST(KuiInput, MapAllVisitsTwentyFourButtonsOnKeysAndOnAPad) {
    for (bool pad : {false, true}) {
        kui_model &m = preset_model("psx");
        if (pad) kui_set_input_source(&m, 0, 2, 0, "Pad", "guid");
        kui_map_all_bindings(&m);
        std::vector<int> visited;
        // The loop ends only because kui_map_all_step clears map_all_active after the last button.
        while (m.map_all_active) {
            ASSERT_TRUE(m.capture_active);
            EXPECT_EQ(m.capture_device, pad ? 1 : 0);
            // Waiting for a release applies only to pads, and only from the second button on,
            // since nothing was pressed for an earlier step before the first.
            EXPECT_EQ(m.capture_wait_release, pad && !visited.empty());
            visited.push_back(m.capture_button);
            kui_map_all_step(&m);
        }
        // Buttons are visited in the order of kui_map_all_order, not by rising index.
        EXPECT_EQ(visited, std::vector<int>(kui_map_all_order, kui_map_all_order + 24));
        EXPECT_FALSE(m.capture_active || m.capture_wait_release);
        EXPECT_EQ(m.map_all_step, 0);
    }
    kui_model &snes = preset_model("snes");
    kui_map_all_bindings(&snes);
    EXPECT_FALSE(snes.map_all_active);
}

TEST(KuiInput, ZapperSwitchesGoToTheHostOrToKeybinds) {
    scratch_cwd cwd;
    kui_model &host = preset_model("nes", [](kui_host_desc &d) { d.offers_zapper = d.host_keeps_bindings = 1; });
    kui_bind_load_all(&host, nullptr, nullptr);
    EXPECT_TRUE(host.zapper_crosshair_enabled);
    kui_toggle_zapper_crosshair(&host);
    // When the host keeps the bindings, the setting is -1 for off and 1 for on. It can therefore
    // be told apart from 0, which the file-backed case below leaves in place.
    EXPECT_EQ(host.settings.zapper_crosshair, -1);
    kui_toggle_zapper_crosshair(&host);
    EXPECT_EQ(host.settings.zapper_crosshair, 1);
    kui_toggle_zapper_mouse(&host);
    EXPECT_EQ(host.settings.zapper_mouse, -1);
    EXPECT_FALSE(plat_file_exists("keybinds.ini"));

    kui_model &files = preset_model("nes", [](kui_host_desc &d) { d.offers_zapper = 1; });
    kui_bind_load_all(&files, nullptr, nullptr);
    kui_toggle_zapper_mouse(&files);
    // Starting at -1 shows that the values checked below really came from the getter.
    int mouse = -1, crosshair = -1;
    nes_keybinds_load("keybinds.ini");
    nes_keybinds_zapper_get("keybinds.ini", &mouse, &crosshair);
    EXPECT_EQ(mouse, 0);
    // Saving one switch must carry the other along: only the mouse was toggled, so the crosshair
    // stays on.
    EXPECT_EQ(crosshair, 1);
    EXPECT_EQ(files.settings.zapper_mouse, 0);  // the settings are not the host's here
    // A file that does not take the switch: it flips back.
    ASSERT_EQ(remove("keybinds.ini"), 0);
    // A directory with the file's name makes the save fail, because it cannot be opened for
    // writing. The crosshair was on, so the failed switch to off must leave it on.
    ASSERT_EQ(mkdir("keybinds.ini", 0755), 0);
    kui_toggle_zapper_crosshair(&files);
    EXPECT_TRUE(files.zapper_crosshair_enabled);
}

// A fake inspection callback: block 0 and 2 used.
int inspect_card(const char *, kui_memcard_info *info) {
    info->formatted = 1;
    // Each used block sets the bit of its index in the mask, so blocks 0 and 2 give 1 + 4 = 5.
    info->used[0] = info->used[2] = 1;
    return true;
}

TEST(KuiInput, MemoryCards) {
    scratch_cwd cwd;
    kui_model &m = preset_model("psx");
    // With no inspector the mask is a fixed one for each slot: 37 is 32 + 4 + 1, bits 0, 2 and 5,
    // and 9 is bits 0 and 3.
    EXPECT_EQ(kui_memcard_block_mask(&m, 0), 37);  // nobody can inspect it
    EXPECT_EQ(kui_memcard_block_mask(&m, 1), 9);
    ASSERT_TRUE(kui_memcard_create(&m, 0, (cwd / "one.mcd").c_str()));
    EXPECT_TRUE(m.memcard_fresh[0]);
    EXPECT_EQ(kui_memcard_block_mask(&m, 0), 0);
    EXPECT_STREQ(m.settings.memcard_path[0], (cwd / "one.mcd").c_str());
    // A card that cannot be written changes nothing.
    kui_model before = m;
    EXPECT_FALSE(kui_memcard_create(&m, 1, (cwd / "missing/two.mcd").c_str()));
    EXPECT_FALSE(kui_memcard_create(&m, 1, ""));
    // Slot 2 is refused although its path could be written, and the refusal must come before any
    // file is made, as the check for three.mcd shows.
    EXPECT_FALSE(kui_memcard_create(&m, 2, (cwd / "three.mcd").c_str()));
    EXPECT_EQ(memcmp(&before.settings, &m.settings, sizeof m.settings), 0);
    EXPECT_FALSE(plat_file_exists((cwd / "three.mcd").c_str()));

    m.desc.inspect_memcard = inspect_card;
    kui_set_memcard_path(&m, 1, "card.mcd");
    EXPECT_FALSE(m.memcard_fresh[1]);
    EXPECT_EQ(kui_memcard_block_mask(&m, 1), 5);
    kui_set_memcard_path(&m, 1, "");
    EXPECT_EQ(kui_memcard_block_mask(&m, 1), 0);  // someone can inspect cards
    int32_t was = m.settings.memcard_enabled[0];
    kui_toggle_memcard_slot(&m, 0);
    // The sign carries the on/off state, so a toggle negates the value and a second one restores
    // it.
    EXPECT_EQ(m.settings.memcard_enabled[0], -was);
    kui_toggle_memcard_slot(&m, 0);
    EXPECT_EQ(m.settings.memcard_enabled[0], was);
}

// A fake Transfer Pak inspector: a cartridge whose name starts with "ok".
int inspect_pak(const char *rom, const char *save, kui_tpak_info *info) {
    // The title is filled in before the verdict, so a rejected cartridge leaves text here too. The
    // empty title expected for "bad.gb" means the model must clear the info when inspection fails.
    snprintf(info->cart_title, sizeof info->cart_title, "%s%s", rom, save ? "+save" : "");
    return strncmp(rom, "ok", 2) == 0;
}

TEST(KuiInput, TransferPakSlots) {
    kui_model &m = preset_model("n64", [](kui_host_desc &d) { 
        d.max_players = 4;
        d.pak_slot_count = 2;
    });
    ASSERT_EQ(kui_pak_slot_count(&m), 4);  // the profile ignores the host's count
    kui_tpak_set_rom(&m, 0, "cart.gb");
    EXPECT_EQ(m.settings.tpak_state[0], 1);
    // State 0 means no explicit choice: with a cartridge set it counts as enabled, so the next
    // toggle goes to -1, not 1. Without a cartridge the same 0 counts as disabled.
    m.settings.tpak_state[0] = 0;
    EXPECT_TRUE(kui_tpak_enabled(&m, 0));
    kui_tpak_toggle(&m, 0);
    EXPECT_EQ(m.settings.tpak_state[0], -1);
    kui_tpak_toggle(&m, 0);
    EXPECT_EQ(m.settings.tpak_state[0], 1);
    kui_tpak_remove_cartridge(&m, 0);
    EXPECT_EQ(m.settings.tpak_state[0], 0);
    EXPECT_FALSE(kui_tpak_enabled(&m, 0));
    m.desc.inspect_tpak = inspect_pak;
    kui_tpak_set_rom(&m, 1, "ok.gb");
    EXPECT_TRUE(m.tpak_valid[1]);
    EXPECT_STREQ(m.tpak_info[1].cart_title, "ok.gb");
    // Setting the save inspects the cartridge again. The save argument is null until then, which
    // is why the earlier title had no "+save".
    kui_tpak_set_save(&m, 1, "ok.sav");
    EXPECT_STREQ(m.tpak_info[1].cart_title, "ok.gb+save");
    kui_tpak_set_rom(&m, 1, "bad.gb");
    EXPECT_FALSE(m.tpak_valid[1]);
    EXPECT_STREQ(m.tpak_info[1].cart_title, "");
    // Four slots run from 0 to 3, so both calls must be ignored.
    kui_tpak_set_rom(&m, 4, "x");
    kui_tpak_set_rom(&m, -1, "x");
    EXPECT_FALSE(kui_tpak_enabled(&m, 4));
}

TEST(KuiInput, ResetPlayerBindingsFromTheHostsDefaults) {
    kui_model &m = preset_model("nds");
    // Settings and defaults get different values, so a copy is visible. With has_defaults at 0 the
    // reset must leave 99 alone; with 1 it copies 11 and 12.
    m.settings.key_bindings[2][5] = 99;
    m.settings.pad_bindings[2][5] = 98;
    m.defaults.key_bindings[2][5] = 11;
    m.defaults.pad_bindings[2][5] = 12;
    m.has_defaults = 0;
    kui_reset_player_bindings(&m, 2);
    EXPECT_EQ(m.settings.key_bindings[2][5], 99);
    m.has_defaults = 1;
    kui_reset_player_bindings(&m, 2);
    EXPECT_EQ(m.settings.key_bindings[2][5], 11);
    EXPECT_EQ(m.settings.pad_bindings[2][5], 12);
    // Player 8 is one past the last; nothing is checked after this call, which only has to return
    // without harm.
    kui_reset_player_bindings(&m, 8);
}

}  // namespace
