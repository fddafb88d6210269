// The game module's descriptor, its registrations before main, the fifteen
// game options with their values, the command-line bits and the two menu
// rows, offline and during an online match, and the QA command "vtr_state".
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/game_module.h"
#include "driver/hooks.h"
#include "driver/session_text.h"
#include "driver/state.h"
#include "mods/catalog.h"
#include "support/scratch.h"
#include "vtr_fixture.h"
#include "window/bindings.h"
#include "window/qa_server.h"

namespace {

// Captures the usage text through a temporary file, since the printer writes to a FILE. The rewind
// is needed between writing and reading the same stream. A line longer than the buffer would
// arrive in pieces and be joined again by the appends, and closing the file deletes it.
std::string print_options() {
    FILE *f = tmpfile();
    game_module_print_options(f);
    rewind(f);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) out += buf;
    fclose(f);
    return out;
}

// Pins down which descriptor slots the game fills. A null slot or a zero count is part of what is
// checked, so giving the game a new callback means moving its check from the empty group to the
// filled one.
TEST_F(VtrTest, the_descriptor_offers_the_games_slots_and_leaves_the_others_empty) {
    const game_module_descriptor *d = game_module_descriptor_get();
    ASSERT_EQ(d, vtr_get_game_module());
    EXPECT_EQ(d->user_data, nullptr);
    EXPECT_EQ(d->present_frame, nullptr);
    EXPECT_EQ(d->view_mode_count, 0u);
    EXPECT_EQ(d->get_view_mode, nullptr);
    EXPECT_EQ(d->set_view_mode, nullptr);
    EXPECT_EQ(d->config_read_key, nullptr);
    EXPECT_EQ(d->config_write_keys, nullptr);
    EXPECT_EQ(d->frame_begin, nullptr);
    EXPECT_EQ(d->window_event, nullptr);
    EXPECT_EQ(d->audio_rate, 0u);
    EXPECT_EQ(d->audio_samples, nullptr);
    EXPECT_EQ(d->settings_count, 2u);
    EXPECT_STREQ(d->settings[0].key, "vtr.coop_view");
    EXPECT_STREQ(d->settings[1].key, "vtr.coop_wait");
    ASSERT_NE(d->settings_ops, nullptr);
    EXPECT_EQ(d->settings_ops->activate, nullptr);
    EXPECT_EQ(d->option_count, 15u);
    for (auto slot : {(void *)d->options_applied, (void *)d->frame_end, (void *)d->apply_option,
                      (void *)d->register_qa_commands, (void *)d->input, (void *)d->state_loaded,
                      (void *)d->choice_enabled})
        EXPECT_NE(slot, nullptr);
    const game_module_binding_profile *p = d->binding_profile;
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "voltan-weapons-1");
    EXPECT_STREQ(p->label_l, "Previous weapon (L)");
    EXPECT_STREQ(p->label_r, "Next weapon (R)");
    EXPECT_EQ(p->key_l, nullptr);
    EXPECT_EQ(p->key_r, nullptr);
    EXPECT_STREQ(p->pad_l, "leftshoulder");
    EXPECT_STREQ(p->pad_r, "rightshoulder");
    // Entry 0 holds the text none, which is not the same as the null pointers in entries 2 to 6.
    EXPECT_STREQ(p->shortcut_pads[0], "none");
    EXPECT_STREQ(p->shortcut_pads[1], "leftstick+rightstick");
    for (int i = 2; i < 7; i++) EXPECT_EQ(p->shortcut_pads[i], nullptr) << i;
}

// The whole text is compared, so a new option, a reordered table or one changed help word needs an
// edit here. The count of fifteen is also checked in the descriptor test.
TEST_F(VtrTest, the_usage_text_lists_the_fifteen_options_with_their_values_first) {
    EXPECT_EQ(print_options(),
              "       game options:\n"
              "         --weapon-cycle VALUE  on|off: cycle acquired weapons and Flit in normal form\n"
              "         --vtr-controls-log VALUE  FILE: native equipment state for QA\n"
              "         --shadon VALUE  on|off: development solo character and swapping\n"
              "         --shadn-mode VALUE  shadon|voltan: character traits or reskin\n"
              "         --shadn-start VALUE  shadon|voltan: starting character\n"
              "         --coop VALUE  on|off: development native coroutine controls prototype\n"
              "         --coop-roster VALUE  voltan-shadon|shadon-voltan: development roster\n"
              "         --coop-wait VALUE  either|both: room exit admission policy\n"
              "         --no-flicker VALUE  on|off: complete native sprite presentation\n"
              "         --slowdown-reduction VALUE  on|off: extra native CPU time to reduce slowdown\n"
              "         --world-audit VALUE  FILE: native horizontal terrain conformance for QA\n"
              "         --wide VALUE  on|off: development authored horizontal terrain\n"
              "         --aspect VALUE  fit|stock|16-9|21-9|32-9: development terrain aspect\n"
              "         --coop-view VALUE  shared|split|player1|player2: local co-op presentation\n"
              "         --vtr-coop-poke VALUE  FRAME:SEAT:HEX_ADDRESS:HEX_VALUE: personal QA prerequisite\n");
}

// The two options whose value is a file the run writes are marked so: a
// replay leaves them out and a re-run never takes them from a segment.
TEST_F(VtrTest, only_the_log_and_the_audit_name_a_file) {
    const game_module_descriptor *d = vtr_get_game_module();
    std::string marked;
    // takes_value is tested for one bit rather than compared as a whole, since the file mark is a
    // flag within it. Names are joined in table order with a space after each, which is why the
    // expected text ends in one.
    for (uint64_t i = 0; i < d->option_count; i++)
        if (d->options[i].takes_value & GAME_MODULE_OPTION_NAMES_FILE) marked += std::string(d->options[i].name) + " ";
    EXPECT_EQ(marked, "--vtr-controls-log --world-audit ");
}

TEST_F(VtrTest, the_menu_rows_are_two_choices_with_their_texts) {
    const kui_overlay_setting &view = vtr_settings[0], &wait = vtr_settings[1];
    EXPECT_STREQ(view.category, "Display");
    EXPECT_STREQ(view.label, "Two-player view");
    EXPECT_STREQ(view.help, "Choose a shared screen, split screen, or either player.");
    EXPECT_EQ(view.kind, 2);
    EXPECT_EQ(view.minimum, 0);
    // With four labels the values run from 0 to 3, and a value is the position in the label list:
    // 0 is Shared screen and 3 is Player two, the number that --coop-view player2 also gives.
    EXPECT_EQ(view.maximum, 3);
    EXPECT_EQ(view.step, 1);
    ASSERT_EQ(view.choice_count, 4u);
    EXPECT_STREQ(view.choice_labels[0], "Shared screen");
    EXPECT_STREQ(view.choice_labels[3], "Player two");
    EXPECT_EQ(view.choice_values, nullptr);
    EXPECT_STREQ(wait.category, "Gameplay");
    EXPECT_STREQ(wait.label, "Room transitions");
    EXPECT_STREQ(wait.help, "Choose whether either player can lead or both must approach an exit.");
    EXPECT_EQ(wait.maximum, 1);
    ASSERT_EQ(wait.choice_count, 2u);
    EXPECT_STREQ(wait.choice_labels[0], "Either player can lead");
    EXPECT_STREQ(wait.choice_labels[1], "Wait for both players");
}

// The registries read back in the order of the start-up registration.
TEST_F(VtrTest, registrations_come_in_their_order_disabled) {
    std::vector<std::string> hooks;
    for (int i = 0; i < cyc_hooks_plugin_count(); i++) {
        const char *name = nullptr;
        uint16_t pc = 0;
        // 9 is neither on nor off, so a getter that left the flag unwritten would show up in the
        // row text.
        uint32_t enabled = 9;
        ASSERT_TRUE(cyc_hooks_plugin_get(i, &name, &pc, &enabled, nullptr));
        char row[64];
        snprintf(row, sizeof row, "%s $%04X %u", name, pc, enabled);
        hooks.push_back(row);
    }
    // Shadon's hooks first, then the native view's, the co-op hooks (the
    // pause menu's, enabled from the start, and the charge effect's ahead of
    // the seats'), the widescreen hooks and the controls hooks.
    ASSERT_EQ(hooks.size(), 78u);
    // The positions below are sampled at group edges: Shadon's are 0 to 5, the view's 6 to 18, the
    // pause menu's 19 to 29, the co-op ones 30 to 68, the widescreen ones 69 to 73 and the
    // controls 74 to 77, which adds up to 78. A hook added to one group shifts the numbers of
    // those after it.
    EXPECT_EQ(std::vector<std::string>(hooks.begin(), hooks.begin() + 6),
              (std::vector<std::string>{"vtr.shadn.actor $E482 0", "vtr.shadn.limit $E510 0",
                                        "vtr.shadn.created $81F0 0", "vtr.shadn.muzzle $8CA3 0",
                                        "vtr.shadn.damage $8F84 0", "vtr.shadn.shield $8F72 0"}));
    EXPECT_EQ(hooks[6], "vtr.view.begin $E1DD 0");
    EXPECT_EQ(hooks[9], "vtr.view.part0 $E349 0");
    EXPECT_EQ(hooks[13], "vtr.view.dma $C02E 0");
    EXPECT_EQ(hooks[18], "vtr.view.hud $D1F2 0");
    EXPECT_EQ(hooks[19], "vtr.menu.open $9366 1");
    EXPECT_EQ(hooks[29], "vtr.menu.wait-input $C62B 1");
    EXPECT_EQ(hooks[30], "vtr.coop.charge-start $C5C7 0");
    EXPECT_EQ(hooks[31], "vtr.coop.begin $E41C 0");
    EXPECT_EQ(hooks[68], "vtr.coop.personal-camera $8C39 0");
    EXPECT_EQ(hooks[69], "vtr.wide.spawn $8120 0");
    EXPECT_EQ(hooks[73], "vtr.wide.reset $8032 0");
    EXPECT_EQ(std::vector<std::string>(hooks.begin() + 74, hooks.end()),
              (std::vector<std::string>{"vtr.player.inventory $924D 0", "vtr.controls.hurt $84B0 0",
                                        "vtr.controls.hurt-end $851A 0", "vtr.controls.arrival $802D 0"}));
    // Counts the enabled hooks among the last four, so it depends on the order checked above. A
    // flag adds 0 or 1, and 4 means the whole group is on.
    auto controls_enabled = [] {
        int on = 0;
        for (int i = 74; i < 78; i++) {
            uint32_t enabled = 0;
            cyc_hooks_plugin_get(i, nullptr, nullptr, &enabled, nullptr);
            on += (int)enabled;
        }
        return on;
    };
    vtr_weapon_cycle_set(true);
    EXPECT_EQ(controls_enabled(), 4);
    vtr_weapon_cycle_set(false);
    EXPECT_EQ(controls_enabled(), 0);
    // Co-op alone keeps the controls hooks on.
    vtr_coop_enable(true, 0);
    // Weapon cycling was switched off just above, so after this refresh co-op is the only reason
    // left for the four hooks to be on.
    vtr_controls_refresh_hooks();
    EXPECT_EQ(controls_enabled(), 4);

    std::vector<std::string> sections;
    // The game's own sections (the driver registers its background record when the view first turns on).
    for (int i = 0; i < cyc_state_section_count(); i++)
        if (!strncmp(cyc_state_section_name(i), "vtr.", 4)) sections.push_back(cyc_state_section_name(i));
    EXPECT_EQ(sections, (std::vector<std::string>{"vtr.shadn", "vtr.sprites", "vtr.hud", "vtr.view", "vtr.menu",
                                                  "vtr.charge-fx", "vtr.coop", "vtr.wide", "vtr.controls"}));
    // This loop has no name filter: the driver's sections must have a validator too.
    for (int i = 0; i < cyc_state_section_count(); i++) EXPECT_NE(cyc_state_section_validator(i), nullptr);

    int count = 0;
    const nes_session_key *keys = nes_session_keys(&count);
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) names.push_back(keys[i].name);
    // The netplay glue's own keys come first; the game's replace its
    // "timing" and "vw".
    EXPECT_EQ(names, (std::vector<std::string>{"input", "timing", "vw", "vtr", "sheet"}));
    EXPECT_EQ(keys[1].getter, &vtr_session_timing_write);
    EXPECT_EQ(keys[1].host_getter, &vtr_session_timing_write_local);
    // The vw and vtr keys share one reset function. The match test expects a single restore line
    // from each seat all the same, so if the reset runs for both keys, only one run may print the
    // line.
    EXPECT_EQ(keys[2].reset, &vtr_session_restore);
    EXPECT_EQ(keys[3].reset, &vtr_session_restore);
    EXPECT_EQ(keys[4].reset, nullptr);
    EXPECT_EQ(keys[4].host_getter, nullptr);

    for (const char *plugin : {"voltan-rising-usa.weapons", "voltan-rising-usa.noflicker", "vtr.shadon", "vtr.coop",
                               "vtr.widescreen", "vtr.slowdown"})
        EXPECT_EQ(mod_trusted_plugins().count(plugin), 1u) << plugin;
    const std::vector<mod_plugin_fn> resets = mod_reset_callbacks();
    EXPECT_NE(std::find(resets.begin(), resets.end(), &vtr_plugins_reset), resets.end());
}

// Each option's accepted values and what a refused one leaves.
TEST_F(VtrTest, option_values_are_exact_and_a_refused_value_changes_nothing) {
    temp_dir dir;
    // The folder named missing is not created, so this log cannot be opened and the option must
    // refuse it.
    const std::string log = dir / "controls.jsonl", unwritable = dir / "missing/x.jsonl";
    // Rows run in order without a reset between them, and the bad values of a row come before its
    // good ones. Thirteen of the fifteen options are listed, without --world-audit and
    // --vtr-coop-poke; the last row is a name that does not exist. Values such as On, Split and
    // shadon with a trailing space show that a match must be exact in case and length.
    const struct {
        const char *name;
        std::vector<const char *> good;
        std::vector<const char *> bad;
    } cases[] = {
        {"--weapon-cycle", {"on", "off"}, {"On", "1", "", "yes", nullptr}},
        {"--shadon", {"on", "off"}, {"ON", "of", nullptr}},
        {"--shadn-mode", {"shadon", "voltan"}, {"Shadon", "both", nullptr}},
        {"--shadn-start", {"voltan", "shadon"}, {"", "shadon ", nullptr}},
        {"--coop", {"on", "off"}, {"true", nullptr}},
        {"--coop-roster", {"shadon-voltan", "voltan-shadon"}, {"shadon", nullptr}},
        {"--coop-wait", {"both", "either"}, {"Both", "any", nullptr}},
        {"--no-flicker", {"on", "off"}, {"0", nullptr}},
        {"--slowdown-reduction", {"on", "off"}, {"262", nullptr}},
        {"--wide", {"on", "off"}, {"wide", nullptr}},
        {"--aspect", {"16-9", "fit", "stock", "21-9", "32-9"}, {"16:9", "FIT", "", nullptr}},
        {"--coop-view", {"split", "player1", "player2", "shared"}, {"p1", "Split", nullptr}},
        {"--vtr-controls-log", {log.c_str()}, {"", unwritable.c_str(), nullptr}},
        {"--no-such-option", {}, {"on", nullptr}},
    };
    for (const auto &c : cases) {
        for (const char *bad : c.bad) {
            // The state is copied again before each bad value because earlier rows have already
            // changed it. The view choice and the aspect are compared through the settings record
            // in addition to the option set.
            const vtr_option_set before = vtr_current();
            const vtr_settings_record settings = vtr_settings_now;
            EXPECT_FALSE(vtr_apply_game_option(nullptr, c.name, bad)) << c.name << " " << (bad ? bad : "(null)");
            EXPECT_TRUE(vtr_current() == before) << c.name;
            EXPECT_EQ(vtr_settings_now.view_choice, settings.view_choice) << c.name;
            EXPECT_STREQ(vtr_settings_now.aspect, settings.aspect) << c.name;
        }
        for (const char *good : c.good) EXPECT_TRUE(vtr_apply_game_option(nullptr, c.name, good)) << c.name << " " << good;
    }
}

TEST_F(VtrTest, options_switch_their_settings) {
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop", "on"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop-roster", "shadon-voltan"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop-view", "player2"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop-wait", "both"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--shadn-mode", "voltan"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--weapon-cycle", "on"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--wide", "on"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--aspect", "21-9"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--no-flicker", "on"));
    // Refused by a board without the extra scanlines, still taken.
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--slowdown-reduction", "on"));
    // The values are positional, so a field added in the middle of vtr_option_set moves those
    // after it, and the all-off literals in this test and the mods test need the same edit.
    const vtr_option_set expected = {1, 1, 1, 0, 0, 1, 1, 1, 1, 262, 1};
    EXPECT_TRUE(vtr_current() == expected);
    EXPECT_TRUE(vtr_coop_active());
    EXPECT_EQ(vtr_coop_view_mode(), 3u);
    EXPECT_EQ(vtr_coop_seat_character(0), 1);
    EXPECT_STREQ(vtr_settings_now.aspect, "21-9");
    // Ten options were given but nine bits are expected: --aspect shows in the aspect text and
    // adds no further bit. The comparison is exact, so an extra bit fails too.
    EXPECT_EQ(vtr_settings_now.cli_bits, VTR_CLI_COOP | VTR_CLI_COOP_ROSTER | VTR_CLI_COOP_VIEW | VTR_CLI_COOP_WAIT |
                                             VTR_CLI_SHADN_MODE | VTR_CLI_WEAPON_CYCLE | VTR_CLI_WIDE |
                                             VTR_CLI_NO_FLICKER | VTR_CLI_SLOWDOWN);
}

TEST_F(VtrTest, a_view_given_while_coop_is_off_is_stored_for_later) {
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop-view", "split"));
    // The stored choice and the view in effect are two values: split is stored as 1 while the mode
    // stays 0, and switching co-op on brings the mode to 1 without the option being given again.
    EXPECT_EQ(vtr_view_choice(), 1);
    EXPECT_EQ(vtr_coop_view_mode(), 0u);  // co-op off: no personal view yet
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop", "on"));
    EXPECT_EQ(vtr_coop_view_mode(), 1u);
    EXPECT_TRUE(vtr_coop_personal_view());
}

TEST_F(VtrTest, menu_rows_offline) {
    const kui_overlay_setting *view = &vtr_settings[0], *wait = &vtr_settings[1];
    // A row whose key is not one of the game's two: reading, changing and showing it must all be
    // turned down.
    const kui_overlay_setting other = {"cyc.volume", "", "", "", 1, 0, 10, 1, nullptr, 0, nullptr};
    int32_t v = -1;
    // Co-op off: both rows are shown disabled and refuse a change.
    EXPECT_FALSE(vtr_setting_visible(nullptr, view));
    EXPECT_FALSE(vtr_setting_visible(nullptr, wait));
    EXPECT_FALSE(vtr_setting_set(nullptr, view, 1));
    EXPECT_FALSE(vtr_setting_set(nullptr, wait, 1));
    // Reading works while the row is disabled, and the 0 shows that the refused change to 1 was
    // not stored.
    EXPECT_TRUE(vtr_setting_get(nullptr, view, &v));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(vtr_setting_get(nullptr, &other, &v));
    EXPECT_FALSE(vtr_setting_set(nullptr, &other, 1));
    EXPECT_FALSE(vtr_setting_visible(nullptr, &other));

    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop", "on"));
    EXPECT_TRUE(vtr_setting_visible(nullptr, view));
    EXPECT_TRUE(vtr_setting_visible(nullptr, wait));
    // Values just outside the ranges, -1 and 4 for the view and 2 for the wait, are refused; the
    // last accepted step of each row returns it to 0.
    const struct {
        const kui_overlay_setting *row;
        int32_t value;
        bool ok;
    } sets[] = {{view, 2, true}, {view, 4, false}, {view, -1, false}, {view, 0, true},
                {wait, 1, true}, {wait, 2, false}, {wait, 0, true}};
    for (const auto &s : sets) {
        EXPECT_EQ(vtr_setting_set(nullptr, s.row, s.value), s.ok) << s.row->key << " " << s.value;
        if (s.ok) {
            ASSERT_TRUE(vtr_setting_get(nullptr, s.row, &v));
            EXPECT_EQ(v, s.value);
        }
    }
    // Offline the menu does not ask; the answer is the online one.
    EXPECT_FALSE(vtr_setting_choice_enabled(nullptr, view, 1));
}

// An online match with a personal view: the view row moves only between the
// personal views, the wait row is locked, and options other than the view
// are refused.
TEST_F(VtrTest, menu_rows_and_options_during_an_online_match) {
    // The call returns 1 when the text is accepted and 0 when it is refused. These three checks
    // are assertions because the expectations after them hold only with the profile on and a
    // personal view.
    ASSERT_EQ(vtr_session_vtr_apply("2:1:1:0:1:1:1:0:0:0:0:0:7"), 1);
    ASSERT_TRUE(vtr_netplay_profile_active());
    ASSERT_TRUE(vtr_coop_personal_view());
    const kui_overlay_setting *view = &vtr_settings[0], *wait = &vtr_settings[1];
    EXPECT_TRUE(vtr_setting_visible(nullptr, view));
    EXPECT_FALSE(vtr_setting_visible(nullptr, wait));
    EXPECT_FALSE(vtr_setting_choice_enabled(nullptr, view, 0));
    for (int c = 1; c <= 3; c++) EXPECT_TRUE(vtr_setting_choice_enabled(nullptr, view, c)) << c;
    EXPECT_FALSE(vtr_setting_choice_enabled(nullptr, wait, 1));
    EXPECT_FALSE(vtr_setting_set(nullptr, view, 0));
    EXPECT_TRUE(vtr_setting_set(nullptr, view, 1));
    // 1 lies in the row's range and is accepted offline, so this refusal comes from the match and
    // not from the value.
    EXPECT_FALSE(vtr_setting_set(nullptr, wait, 1));
    EXPECT_FALSE(vtr_apply_game_option(nullptr, "--weapon-cycle", "on"));
    EXPECT_FALSE(vtr_apply_game_option(nullptr, "--coop-view", "shared"));
    EXPECT_TRUE(vtr_apply_game_option(nullptr, "--coop-view", "player2"));
    // The profile records no command-line bits.
    EXPECT_EQ(vtr_settings_now.cli_bits, 0u);
    // The reset callback of the mod catalog leaves the profile's settings.
    vtr_plugins_reset();
    // Offline the same call switches co-op off, as the next test shows.
    EXPECT_TRUE(vtr_coop_active());
}

// The settings are given as command-line options here, and outside a match the reset clears them
// all the same.
TEST_F(VtrTest, mod_reset_switches_every_enhancement_off) {
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop", "on"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop-wait", "both"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--weapon-cycle", "on"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--wide", "on"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--no-flicker", "on"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--shadon", "on"));
    vtr_plugins_reset();
    const vtr_option_set off = {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_TRUE(vtr_current() == off);
    EXPECT_FALSE(vtr_coop_active());
    // Every hook is off but the pause menu's, which stay on from the start
    // and act only in co-op play.
    for (int i = 0; i < cyc_hooks_plugin_count(); i++) {
        const char *name = nullptr;
        uint32_t enabled = 1;
        cyc_hooks_plugin_get(i, &name, nullptr, &enabled, nullptr);
        EXPECT_EQ(enabled, strncmp(name, "vtr.menu.", 9) == 0 ? 1u : 0u) << name;
    }
}

// Collects the reply text of one call of qa, which clears it first. The sink appends, so a reply
// delivered in pieces still reads as one.
std::string replies;
void sink(const char *bytes, size_t length, void *) { replies.append(bytes, length); }

// Runs one request line and returns its reply, which must have reached the sink by the time the
// dispatcher returns, so the test sink has to be installed first. The dispatcher gets a writable
// copy, and the caller's text stays as it was.
std::string qa(const std::string &line) {
    replies.clear();
    std::string copy = line;
    cyc_qa_dispatch(copy.data());
    return replies;
}

TEST_F(VtrTest, vtr_state_reports_and_chooses_an_allowed_view) {
    // Clearing the table first makes the count of 1 below the game's own registration alone.
    cyc_qa_reset_table();
    vtr_get_game_module()->register_qa_commands(nullptr);
    ASSERT_EQ(cyc_qa_commands()->count, 1);
    EXPECT_STREQ(cyc_qa_commands()->rows[0].summary, "VTR co-op state and local view selection");
    cyc_qa_set_test_sink(sink, nullptr);
    // One text serves both requests below, since they carry the same id and the same error covers
    // co-op being off and an unknown view name.
    const std::string refusal = "{\"id\":1,\"ok\":false,\"err\":\"view needs active co-op and an allowed "
                                "shared|split|player1|player2 layout\"}\n";
    EXPECT_EQ(qa("{\"id\":1,\"cmd\":\"vtr_state\",\"view\":\"split\"}"), refusal);  // co-op off
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop", "on"));
    EXPECT_EQ(qa("{\"id\":1,\"cmd\":\"vtr_state\",\"view\":\"sideways\"}"), refusal);
    // The reply carries the view and the co-op report.
    char coop[2048];
    // The report is taken once and expected in two replies, so choosing a view must not change it.
    // With co-op only switched on and no play started, it reads on 1 and ready 0.
    vtr_coop_json(coop, sizeof coop);
    EXPECT_EQ(qa("{\"id\":2,\"cmd\":\"vtr_state\"}"), "{\"id\":2,\"ok\":true,\"view\":0," + std::string(coop) + "}\n");
    EXPECT_EQ(qa("{\"id\":3,\"cmd\":\"vtr_state\",\"view\":\"player2\"}"),
              "{\"id\":3,\"ok\":true,\"view\":3," + std::string(coop) + "}\n");
    EXPECT_NE(std::string(coop).find("\"on\":1,\"ready\":0,\"owner\":0,"), std::string::npos);
    EXPECT_EQ(vtr_view_choice(), 3);
    // Online with a personal view, only the personal views are allowed.
    ASSERT_EQ(vtr_session_vtr_apply("2:1:1:0:1:1:1:0:0:0:0:0:7"), 1);
    EXPECT_EQ(qa("{\"id\":4,\"cmd\":\"vtr_state\",\"view\":\"shared\"}"),
              "{\"id\":4,\"ok\":false,\"err\":\"view needs active co-op and an allowed "
              "shared|split|player1|player2 layout\"}\n");
    // The text before the view, {"id":5,"ok":true, has 18 characters, so position 18 puts the view
    // right after it and shows that the request was accepted.
    EXPECT_EQ(qa("{\"id\":5,\"cmd\":\"vtr_state\",\"view\":\"split\"}").find("\"view\":1,"), 18u);
    cyc_qa_set_test_sink(nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    // Ends the profile so that the match does not outlast the test; what this prints to the error
    // stream is captured and dropped.
    vtr_session_restore();
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
