// The launcher model's start-up, console profiles and presets, and the
// settings block's layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "driver/run_program.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_preset.h"
#include "support/scratch.h"

namespace {

// Runs the launcher's start-up on host descriptions and settings blocks and checks what the model
// makes of them, then checks profile lookup, presets and whole dumps. Most start-up tests build a
// kui_host_desc, often with preset(), pass it through init() and read the result from this one
// object. Because every init() rewrites it, the references m, n and g within a test all name the
// same model, and expectations on an earlier start must come before the next. The probe tests run
// kui_probe as a separate process and compare its text with golden files.
kui_model model;  // large: one shared instance

// A null desc or block is passed on as it is, so tests can start the launcher with either one
// absent.
kui_model &init(const kui_host_desc *desc, const kui_settings *block = nullptr) {
    kui_launcher_init(&model, block, desc, nullptr);
    return model;
}

// Starts from a zeroed record, so whatever the preset doesn't fill stays zero or null. The
// preset's result is not checked here: a misspelt name would go unnoticed until a later
// expectation fails.
kui_host_desc preset(const char *name) {
    kui_host_desc d{};
    kui_console_preset(name, &d);
    return d;
}

TEST(KuiSettings, FieldTableCoversEveryByteInOrder) {
    size_t at = 0;
    std::set<std::string> names;
    for (size_t i = 0; i < kui_settings_field_count; ++i) {
        const kui_field &f = kui_settings_fields[i];
        // Each field must start exactly where the one before ended, so padding needs entries of
        // its own. A member added to the struct but not to the table shows up as a wrong offset,
        // or as a wrong total at the end.
        EXPECT_EQ(f.offset, at) << f.name;
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        at = f.offset + size_t(f.count) * f.width;
    }
    EXPECT_EQ(at, sizeof(kui_settings));
}

TEST(KuiSettings, InitEndsEveryTextAndZeroesPadding) {
    kui_settings block;
    // With 'x' in every byte no text has an end, so the strlen calls below are valid only because
    // start-up puts a terminator at index 63, 511 and 39.
    memset(&block, 'x', sizeof block);
    kui_model &m = init(nullptr, &block);
    EXPECT_EQ(strlen(m.settings.player_name), 63u);
    EXPECT_EQ(strlen(m.settings.memcard_path[1]), 511u);
    EXPECT_EQ(strlen(m.settings.device_guid[7]), 39u);
    EXPECT_EQ(m.settings.pad0[0] | m.settings.pad0[1], 0);
    // The launch area of a queued session never survives a start.
    for (uint8_t b : m.settings.lobby_launch) ASSERT_EQ(b, 0);
}

TEST(KuiInit, NullDescriptionGivesAUsableModel) {
    kui_model &m = init(nullptr);
    EXPECT_STREQ(m.desc.title, "Unknown Game");
    EXPECT_STREQ(m.desc.region, "");
    EXPECT_STREQ(m.desc.media_word, "ROM");
    EXPECT_EQ(m.desc.max_players, 2);
    EXPECT_STREQ(m.profile->id, "snes");
    EXPECT_STREQ(m.game_name, "(none)");
    EXPECT_EQ(m.disc_index, -1);
    EXPECT_EQ(m.job_progress, -1.0f);
    EXPECT_EQ(m.setup_step, 1);
}

// The model holds the host's record itself: what start-up has no rule for is
// the host's own value, any non-zero flag reads as 1, and the host's record is
// only read.
TEST(KuiInit, TheModelHoldsTheDescriptionWithFlagsAsZeroOrOne) {
    kui_host_desc d = preset("psx");
    d.offers_msu1 = 2;
    d.in_game = -1;
    d.no_pointer_files = 7;
    // The low byte of 0x100 is zero, so cutting the flag down to a byte would lose it; it has to
    // be compared with zero.
    d.expected_crc32_given = 0x100;
    d.offers_rewind = 0;
    d.console_id = "psx";
    d.config_path = "game.ini";
    d.credits_text = "Thanks";
    kui_model &m = init(&d);
    EXPECT_EQ(m.desc.offers_msu1, 1);
    EXPECT_EQ(m.desc.in_game, 1);
    EXPECT_EQ(m.desc.no_pointer_files, 1);
    EXPECT_EQ(m.desc.expected_crc32_given, 1u);
    EXPECT_EQ(m.desc.offers_rewind, 0);
    // EXPECT_EQ on char pointers compares addresses, not text: the model keeps the host's own
    // pointers, so these strings must outlive the model's use of them.
    EXPECT_EQ(m.desc.console_id, d.console_id);
    EXPECT_EQ(m.desc.config_path, d.config_path);
    EXPECT_EQ(m.desc.credits_text, d.credits_text);
    EXPECT_EQ(d.offers_msu1, 2);
    EXPECT_EQ(d.in_game, -1);
    // The default title goes into the model's copy alone; the host's null stays null.
    EXPECT_EQ(d.title, nullptr);
    EXPECT_STREQ(m.desc.title, "Unknown Game");
}

TEST(KuiInit, PlayerLimits) {
    struct row {
        const char *console;
        int32_t asked, max_players, host_max;
    } rows[] = {
        {"snes", 0, 2, 2},  // 0 means 2
        {"psx", 12, 8, 8},  // at most 8
        {"nes", 8, 4, 4},   // the nes profile allows four
        {"nes", 2, 2, 2},   // a host offering two keeps two
        {"gba", 1, 1, 2},   // the netplay choice never drops below 2
        {"snes", -3, 1, 2},
    };
    // Two limits come out of one request. For gba, asking for 1 gives max_players 1, while
    // host_max_players is held at 2; for nes, asking for 8 is cut to the profile's 4 and both
    // limits follow.
    for (const row &r : rows) {
        kui_host_desc d = preset(r.console);
        d.max_players = r.asked;
        kui_model &m = init(&d);
        EXPECT_EQ(m.desc.max_players, r.max_players) << r.console << " " << r.asked;
        EXPECT_EQ(m.host_max_players, r.host_max) << r.console << " " << r.asked;
    }
}

TEST(KuiInit, AspectFollowsTheMaskOrTheHostList) {
    kui_host_desc d{};
    kui_settings block{};
    block.aspect = 2;
    // Bit n of the mask stands for aspect index n. The stored 2 isn't in a mask of just bit 1, so
    // the index moves to 1.
    d.aspect_mask = 1u << 1;  // 16:9 only
    EXPECT_EQ(init(&d, &block).settings.aspect, 1);
    d.aspect_mask = 0;  // no mask: the stored index stays
    EXPECT_EQ(init(&d, &block).settings.aspect, 2);
    // A negative index ends at 0, not at index 2, the one this mask offers.
    block.aspect = -4;
    d.aspect_mask = 1u << 2;
    EXPECT_EQ(init(&d, &block).settings.aspect, 0);
    const char *names[] = {"A", "B", "C"};
    d.aspect_names = names;
    d.aspect_name_count = 3;
    // Index 7 lies past the three names and comes down to the last, 2. The mask set above is still
    // in place, and its single bit is index 2 as well.
    block.aspect = 7;
    EXPECT_EQ(init(&d, &block).settings.aspect, 2);
}

TEST(KuiInit, HostActionDefaultsFillOnlyUnboundRows) {
    kui_host_desc d = preset("nds");
    kui_settings block{};
    block.host_action_keys[0] = 77;  // bound by the user
    block.host_action_pads[1] = 5;
    kui_model &m = init(&d, &block);
    // Key and pad are filled apart from each other: row 0 keeps the user's key 77 yet takes the
    // default pad 109, and row 1 keeps pad 5 while its key stays 0, the unbound value.
    EXPECT_EQ(m.settings.host_action_keys[0], 77);
    EXPECT_EQ(m.settings.host_action_pads[0], 109);
    EXPECT_EQ(m.settings.host_action_keys[1], 0);
    EXPECT_EQ(m.settings.host_action_pads[1], 5);
    // The default is remembered beside the user's binding: 43 here, though 77 is in force.
    EXPECT_EQ(m.host_action_default_keys[0], 43);
    // Without default tables the current codes are the defaults.
    kui_host_desc plain{};
    kui_model &n = init(&plain, &block);
    EXPECT_EQ(n.host_action_default_keys[0], 77);
    EXPECT_EQ(n.host_action_default_pads[1], 5);
}

TEST(KuiInit, RewindAndMemoryCardQuirksStayAsDesigned) {
    kui_settings block{};
    block.rewind_interval = 30;  // offered by the cycler, yet not kept by a start
    block.rewind_depth = 75;
    // Zero can't mean "off", because a fresh zeroed block has to come up with its cards on. Off is
    // therefore -1, which a start leaves alone, while 0 becomes 1.
    block.memcard_enabled[0] = -1;  // switched off by the user
    block.memcard_enabled[1] = 0;   // never set
    kui_model &m = init(nullptr, &block);
    EXPECT_EQ(m.settings.rewind_interval, 15);
    EXPECT_EQ(m.settings.rewind_depth, 50);
    EXPECT_EQ(m.settings.memcard_enabled[0], -1);
    EXPECT_EQ(m.settings.memcard_enabled[1], 1);
}

TEST(KuiInit, GenerateModeGatesTheBuildFlowButNotTheFmvJobs) {
    // Captures nothing, so it converts to the plain function pointer the description holds. The
    // tests look only at whether the pointer survives.
    auto job = [](const char *, char *, int, char *, int, kui_progress_fn, void *) { return 1; };
    kui_host_desc d{};
    d.job_rebuild = job;
    d.job_optimize = job;
    d.rebuild_text = "r";
    d.optimize_text = "o";
    d.restart_after_job = 1;
    kui_model &m = init(&d);
    EXPECT_EQ(m.desc.job_rebuild, nullptr);
    EXPECT_EQ(m.desc.rebuild_text, nullptr);
    EXPECT_EQ(m.desc.restart_after_job, 0);
    EXPECT_NE(m.desc.job_optimize, nullptr);
    EXPECT_STREQ(m.desc.optimize_text, "o");
    // d still holds job_rebuild and its text, as the earlier start cleared them in the model's
    // copy alone, so the mode flag is all that has to change.
    d.generate_mode = 1;
    kui_model &g = init(&d);
    EXPECT_NE(g.desc.job_rebuild, nullptr);
    EXPECT_EQ(g.desc.restart_after_job, 1);
    EXPECT_EQ(g.setup_open, 1);  // no game with a size yet
}

TEST(KuiInit, ListsAndDiscRows) {
    const char *langs[] = {"English"};
    // The third row has no default image, so the list ends there and the fourth is dropped too,
    // although it has one.
    kui_disc_row discs[] = {{0, "Disc 1", "a.cue"}, {2, "Disc 2", "b.cue"}, {3, "Disc 3", ""}, {4, "Disc 4", "d.cue"}};
    kui_host_desc d{};
    d.languages = langs;
    d.language_count = 0;  // a count below 1 gives no list
    d.disc_set = discs;
    d.disc_count = 4;
    kui_settings block{};
    // No row has number 9; the choice lands on index 1, the last row kept.
    block.disc_number = 9;
    kui_model &m = init(&d, &block);
    EXPECT_EQ(m.desc.languages, nullptr);
    EXPECT_EQ(m.desc.disc_count, 2);  // rows stop at the first without a default image
    EXPECT_EQ(m.disc_index, 1);
    // Now the first row is the one without an image, so nothing is kept and the list becomes null.
    d.disc_set = discs + 2;
    d.disc_count = 2;
    EXPECT_EQ(init(&d).desc.disc_set, nullptr);
}

TEST(KuiInit, RendererByNameAndLabels) {
    const char *names[] = {"vk", "gl"};
    kui_host_desc d{};
    d.offers_renderer = 1;
    d.renderer_names = names;
    // Without labels, this count gives the length of renderer_names.
    d.renderer_label_count = 2;
    kui_settings block{};
    // The stored name wins over the stored index: "gl" is entry 1, so the 0 below is replaced.
    strcpy(block.renderer_name, "gl");
    block.renderer = 0;
    EXPECT_EQ(init(&d, &block).settings.renderer, 1);
    // A name not in the list leaves index 0, and the stored name is rewritten to "vk" so that the
    // two agree again.
    strcpy(block.renderer_name, "dx");
    kui_model &m = init(&d, &block);
    EXPECT_EQ(m.settings.renderer, 0);
    EXPECT_STREQ(m.settings.renderer_name, "vk");
    const char *labels[] = {"Software", "OpenGL 3.3", "Vulkan"};
    kui_host_desc l{};
    l.offers_renderer = 1;
    l.renderer_labels = labels;
    l.renderer_label_count = 3;
    // Past three labels the index comes back as 1, neither the first nor the last, so this is a
    // set default and not a clamp.
    block.renderer = 9;
    EXPECT_EQ(init(&l, &block).settings.renderer, 1);
}

TEST(KuiInit, MouseFirstUseAndNonNumbers) {
    kui_host_desc d{};
    d.offers_mouse = 1;
    d.offers_motion = 1;
    // A zeroed block counts as first use of the mouse, which is why the mouse values below are
    // start-up's defaults and not zeros.
    kui_settings block{};
    block.gyro_sensitivity = NAN;
    kui_model &m = init(&d, &block);
    EXPECT_EQ(m.settings.input_source[0], 1);
    EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
    EXPECT_EQ(m.settings.mouse_invert_y, 1);
    EXPECT_EQ(m.settings.mouse_button_action[2], -1);
    EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 1.0f);
    block.mouse_sensitivity = NAN;  // a broken block is first use, not kept
    // Infinity can still be ordered against a limit and is cut to 4.0, whereas NaN compares false
    // with every number and so takes the default 1.0.
    block.gyro_sensitivity = INFINITY;
    kui_model &n = init(&d, &block);
    EXPECT_FLOAT_EQ(n.settings.mouse_sensitivity, 0.06f);
    EXPECT_FLOAT_EQ(n.settings.gyro_sensitivity, 4.0f);
}

// Fixed answers for the netplay slots. Static members have plain function type, so they can be
// stored in the ops table, and the two in_room versions let a test change the answer between
// starts.
struct fake_room {
    static int in_room(kest_user) { return 1; }
    static int not_in_room(kest_user) { return 0; }
    static int rollback(kest_user) { return 0; }
    static int delay(kest_user) { return 1; }
    static const char *display_name(kest_user) { return "Remy"; }
    static const char *lobby_url(kest_user) { return "ws://127.0.0.1:9/lobby"; }
};

TEST(KuiInit, ReturnToALanRoom) {
    kest_netplay_ops ops{};
    ops.in_room = fake_room::in_room;
    ops.get_rollback = fake_room::rollback;
    ops.get_input_delay = fake_room::delay;
    ops.get_display_name = fake_room::display_name;
    ops.get_lobby_url = fake_room::lobby_url;
    kui_host_desc d = preset("nes");
    d.netplay = &ops;
    d.netplay_enabled = 1;
    d.return_to_room = 1;
    d.room_address = "127.0.0.1:7777";
    kui_model &m = init(&d);
    EXPECT_EQ(m.view, 3);
    EXPECT_EQ(m.netplay_entered, 1);
    EXPECT_STREQ(m.room_address, "127.0.0.1:7777");
    EXPECT_EQ(m.in_lobby_room, 1);
    EXPECT_EQ(m.rollback_enabled, 0);
    // The slot answers 1, which is below 2, so the model takes 6 and not the nearest allowed
    // value.
    EXPECT_EQ(m.input_delay, 6);  // an answer below 2
    EXPECT_STREQ(m.settings.player_name, "Remy");
    // Built from the name the slot gave, so the player name has to be settled first.
    EXPECT_STREQ(m.host_lobby_name, "Remy's Lobby");
    EXPECT_STREQ(m.lobby_url_edit, "ws://127.0.0.1:9/lobby");

    // d holds a pointer to ops, so the next start sees this change without d being touched.
    ops.in_room = fake_room::not_in_room;
    kui_model &n = init(&d);
    EXPECT_EQ(n.view, 3);
    EXPECT_STREQ(n.room_address, "");
    EXPECT_EQ(n.in_lobby_room, 0);
    // get_rollback still answers 0, yet rollback is on: the slot's answer counts only while the
    // player is in a room.
    EXPECT_EQ(n.rollback_enabled, 1);

    // Empty slots are skipped; without netplay_enabled the room stays shut.
    kest_netplay_ops empty{};
    d.netplay = &empty;
    EXPECT_EQ(init(&d).view, 3);
    d.netplay_enabled = 0;
    EXPECT_EQ(init(&d).view, 0);
}

TEST(KuiInit, TransferPakAndMemoryCardInspection) {
    // Static, because a lambda that becomes a plain function pointer can't capture a local. It is
    // reset by hand since it keeps its value if the test is repeated in one process.
    static int calls;
    calls = 0;
    kui_host_desc d = preset("n64");
    d.max_players = 4;
    d.pak_slot_count = 1;  // ignored by the n64 profile
    d.inspect_tpak = [](const char *rom, const char *save, kui_tpak_info *out) {
        ++calls;
        // Echoes the ROM path as the title, which proves below that each slot's result came from
        // its own path.
        snprintf(out->cart_title, sizeof out->cart_title, "%s", rom);
        // An empty save path has to arrive as null. Slot 0 has no save and so reads as valid; slot
        // 3 passes "blue.sav" and reads as not valid.
        return save == nullptr ? 1 : 0;
    };
    d.inspect_memcard = [](const char *, kui_memcard_info *out) {
        out->formatted = 1;
        // Entry n becomes bit n of memcard_used_blocks: entries 0 and 14 give 0x0001 | 0x4000 =
        // 0x4001.
        out->used[0] = out->used[14] = 1;
        return 1;
    };
    kui_settings block{};
    strcpy(block.tpak_rom[0], "red.gb");
    strcpy(block.tpak_rom[3], "blue.gb");
    strcpy(block.tpak_save[3], "blue.sav");
    strcpy(block.memcard_path[1], "card.mcd");
    kui_model &m = init(&d, &block);
    EXPECT_EQ(kui_pak_slot_count(&m), 4);
    // Slots 1 and 2 have no ROM path and must not be inspected, which leaves two calls.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(m.tpak_valid[0], 1);
    EXPECT_STREQ(m.tpak_info[0].cart_title, "red.gb");
    EXPECT_EQ(m.tpak_valid[3], 0);
    EXPECT_EQ(m.memcard_inspected[0], 0);
    EXPECT_EQ(m.memcard_inspected[1], 1);
    EXPECT_EQ(m.memcard_used_blocks[1], 0x4001);
}

TEST(KuiPlayers, PsxNeedsItsMultitapPastTwo) {
    kui_host_desc d = preset("psx");
    d.max_players = 4;
    d.pak_slot_count = 3;
    kui_model &m = init(&d);
    EXPECT_EQ(kui_max_players(&m), 2);
    // Set on the running model with no new start: the limit is worked out from the current
    // settings at each call, so it rises from 2 to 4 at once.
    m.settings.multitap = 1;
    EXPECT_EQ(kui_max_players(&m), 4);
    EXPECT_EQ(kui_pak_slot_count(&m), 3);
    EXPECT_EQ(kui_max_players(nullptr), 1);
    EXPECT_EQ(kui_pak_slot_count(nullptr), 0);
}

TEST(KuiProfiles, ChosenByPlatformNameOrWhatTheHostOffers) {
    struct row {
        const char *platform;
        int32_t offers_renderer;
        const char *id;
    } rows[] = {
        {"famicom disk system", 0, "nes"},  {"Famicom", 0, "nes"},       {"NINTENDO", 0, "nes"},
        {"GENESIS", 0, "genesis"},          {"game boy", 0, "gb"},       {"GAME BOY COLOR", 0, "gbc"},
        {"Master System", 0, "smsgg"},      {"VIRTUAL BOY", 0, "vb"},    {"NINTENDO DS", 0, "nds"},
        {"SEGA MASTER SYSTEM", 1, "psx"},   {"SEGA MASTER SYSTEM", 0, "snes"},
        {"", 1, "psx"},                     {nullptr, 0, "snes"},        {"PLAYSTATION ", 0, "snes"},
    };
    // Names match whole and without regard to case, so the trailing space in "PLAYSTATION " makes
    // it unknown. An unknown, empty or null name falls back to psx if the host offers a renderer,
    // and to snes if not.
    for (const row &r : rows) {
        kui_host_desc d{};
        d.platform_name = r.platform;
        d.offers_renderer = r.offers_renderer;
        EXPECT_STREQ(kui_find_console_profile(&d)->id, r.id) << (r.platform ? r.platform : "(null)");
    }
    EXPECT_STREQ(kui_find_console_profile(nullptr)->id, "snes");
    for (const kui_console_profile *p : kui_console_profiles) {
        EXPECT_LE(p->button_count, 24) << p->id;
        // A button's id must equal its position, so an id can serve directly as an index;
        // reordering a profile's list without renumbering fails here.
        for (int b = 0; b < p->button_count; ++b) EXPECT_EQ(p->buttons[b].id, b) << p->id;
        // Every preset's platform name leads back to its own profile.
        kui_host_desc d = preset(p->id);
        EXPECT_STREQ(kui_find_console_profile(&d)->id, p->id);
    }
}

TEST(KuiPreset, NamesAndFields) {
    struct row {
        const char *name;
        int result;
        const char *console_id;
    } rows[] = {
        {"FAMICOM", 1, "nes"}, {"MD", 1, "genesis"}, {"Sfc", 1, nullptr}, {"n64 ", 0, nullptr},
        {"PlayStation", 1, "psx"}, {"dmg", 1, "gb"}, {"CGB", 1, "gbc"}, {"gg", 1, nullptr},
        {nullptr, 0, nullptr},
    };
    for (const row &r : rows) {
        kui_host_desc d{};
        // A stale id that must not survive: a name with no id of its own, such as "Sfc", and an
        // unknown name both have to clear it to null.
        d.console_id = "old";
        d.platform_name = "KEPT";
        EXPECT_EQ(kui_console_preset(r.name, &d), r.result) << (r.name ? r.name : "(null)");
        EXPECT_STREQ(d.console_id, r.console_id);
        if (!r.result) {
            EXPECT_STREQ(d.platform_name, "KEPT");
        }
        // The media word is written even when the name is unknown, so "n64 " still ends with
        // "ROM". strcmp can't take null, hence the empty string in its place.
        EXPECT_STREQ(d.media_word, strcmp(r.console_id ? r.console_id : "", "psx") == 0 ? "Disc" : "ROM");
    }
    kui_host_desc d{};
    // Values from an earlier console: the preset has to clear the mask and the skip flag, which
    // belong to the console, but keep the title, which belongs to the game.
    d.aspect_mask = 6;
    d.offers_skip_fmv = 1;
    d.title = "kept";
    EXPECT_EQ(kui_console_preset("psx", &d), 1);
    EXPECT_EQ(d.aspect_mask, 0u);
    EXPECT_EQ(d.offers_skip_fmv, 0);
    EXPECT_EQ(d.requires_bios, 1);
    EXPECT_STREQ(d.title, "kept");
    EXPECT_EQ(kui_console_preset("psx", nullptr), 0);
}

TEST(KuiPreset, Matchers) {
    struct row {
        int (*match)(const char *);
        const char *yes, *no;
    } rows[] = {
        {kui_console_is_gb, "GameBoy", "gbc"},        {kui_console_is_gbc, "cgb", "gb"},
        {kui_console_is_genesis, "MegaDrive", "sms"}, {kui_console_is_nds, "DS", "3ds"},
        {kui_console_is_nes, "FAMICOM", "fds"},       {kui_console_is_psx, "ps1", "ps2"},
        {kui_console_is_snes, "Sfc", "snes "},
    };
    // Each "no" is a near miss, such as "gbc" for gb or "3ds" for nds, which a prefix or substring
    // match would let through.
    for (const row &r : rows) {
        EXPECT_TRUE(r.match(r.yes)) << r.yes;
        EXPECT_FALSE(r.match(r.no)) << r.no;
        EXPECT_FALSE(r.match(nullptr));
    }
}

// ---- Golden dumps of the probe.

std::string probe(const std::vector<std::string> &args, const temp_dir &scratch) {
    // A failed status is recorded without stopping the test, so the golden comparison still runs
    // and shows what was printed.
    program_result r = run_program(std::string(TOBRIN_TEST_BIN) + "/kui_probe", args, scratch);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

void expect_golden(const std::string &name, const std::string &out) {
    std::string path = std::string(KUI_GOLDEN_DIR) + "/" + name + ".txt";
    // Any value of the variable, even an empty one, rewrites the file. The temporary stream is
    // closed at the end of the statement, so the read below sees the new text and the comparison
    // passes; check the changed golden files by eye.
    if (getenv("TOBRIN_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << out;
    EXPECT_EQ(out, slurp(path)) << "golden " << path;
}

TEST(KuiProbe, ModelDumpsOfEveryPreset) {
    temp_dir scratch;
    for (const char *console : {"snes", "psx", "gba", "n64", "nes", "genesis", "gb", "gbc", "nds", "smsgg", "vb"})
        expect_golden("model_" + std::string(console), probe({"model", console}, scratch));
    expect_golden("model_none", probe({"model", "-"}, scratch));
}

// A block with every field out of range: numbers far outside their lists,
// texts without an end, non-numbers where floats belong.
kui_settings broken_block() {
    kui_settings s;
    // Gives the kinds not handled below, and any byte the table might leave out, a fixed non-zero
    // value, so the dumps are the same on each run.
    memset(&s, 0xEE, sizeof s);
    auto *base = reinterpret_cast<unsigned char *>(&s);
    for (size_t i = 0; i < kui_settings_field_count; ++i) {
        const kui_field &f = kui_settings_fields[i];
        for (uint32_t k = 0; k < f.count; ++k) {
            // An array field is a run of f.count elements, each f.width bytes wide, so element k
            // starts k * f.width past the field's offset. Values go in by memcpy because p is a
            // byte pointer with no promise of alignment.
            unsigned char *p = base + f.offset + k * f.width;
            if (f.kind == KUI_FIELD_I32) {
                int32_t v = 777;
                memcpy(p, &v, 4);
            } else if (f.kind == KUI_FIELD_F32) {
                float v = NAN;
                memcpy(p, &v, 4);
            } else if (f.kind == KUI_FIELD_TEXT) {
                // Fills the whole width and leaves no room for a terminator.
                memset(p, 'x', f.width);
            }
        }
    }
    return s;
}

TEST(KuiProbe, RepairedBlock) {
    temp_dir scratch;
    kui_settings block = broken_block();
    std::string path = scratch / "block.bin";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the probe opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(&block), sizeof block);
    for (const char *console : {"nes", "psx"})
        expect_golden("block_" + std::string(console), probe({"model", console, "--block", path}, scratch));
    // A file that is not a settings block is refused.
    std::ofstream(scratch / "short.bin") << "abc";
    // Calls run_program directly, because the probe helper expects status 0 and this run must end
    // with 2.
    program_result r = run_program(std::string(TOBRIN_TEST_BIN) + "/kui_probe",
                                   {"model", "nes", "--block", scratch / "short.bin"}, scratch);
    EXPECT_EQ(r.status, 2);
}

}  // namespace
