// Co-op's QA pokes and state report, and the charge effect, on the
// game-shaped test ROM: the strict poke parser (a table of texts), pokes at
// their frame and again after a state taken before it is loaded, the 64-entry
// limit; the report byte for byte and as JSON with every key; the charge
// effect's scripts (a small script patched into the ROM's data), its mend at
// the end of the script table, the normal palette back after a release, and
// its section: one mutation per rule refused and a seeded fuzz loop.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/state.h"
#include "game/enhancements/vtr_coop_record.h"
#include "mods/mod_api.h"
#include "support/rng.h"
#include "vtr_machine.h"

namespace {

// ---- A strict JSON reader for the report: the keys of the top object ------------------

struct json_reader {
    const char *p;
    bool ok = true;
    void ws() {
        while (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r') p++;
    }
    bool string(std::string *out) {
        if (*p != '"') return false;
        p++;
        std::string s;
        while (*p && *p != '"') {
            if (*p == '\\' || (unsigned char)*p < 0x20) return false;
            s += *p++;
        }
        if (*p != '"') return false;
        p++;
        if (out) *out = s;
        return true;
    }
    bool number() {
        const char *start = p;
        if (*p == '-') p++;
        if (!(*p >= '0' && *p <= '9')) return false;
        if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;
        while (*p >= '0' && *p <= '9') p++;
        return p > start;
    }
    bool value(std::vector<std::string> *keys) {
        ws();
        if (*p == '{') {
            p++;
            ws();
            if (*p == '}') return ++p, true;
            for (;;) {
                ws();
                std::string k;
                if (!string(&k)) return false;
                if (keys) keys->push_back(k);
                ws();
                if (*p++ != ':') return false;
                if (!value(nullptr)) return false;
                ws();
                if (*p == '}') return ++p, true;
                if (*p++ != ',') return false;
            }
        }
        if (*p == '[') {
            p++;
            ws();
            if (*p == ']') return ++p, true;
            for (;;) {
                if (!value(nullptr)) return false;
                ws();
                if (*p == ']') return ++p, true;
                if (*p++ != ',') return false;
            }
        }
        if (*p == '"') return string(nullptr);
        return number();
    }
};

// The keys of "{" + fragment + "}"'s inner object "coop", or empty when the
// text is not JSON.
std::vector<std::string> coop_keys(const std::string &fragment) {
    const std::string text = "{" + fragment + "}";
    json_reader outer{text.c_str()};
    std::vector<std::string> top;
    if (!outer.value(&top) || *outer.p) return {};
    if (top != std::vector<std::string>{"coop"}) return {};
    json_reader inner{text.c_str() + strlen("{\"coop\":")};
    std::vector<std::string> keys;
    if (!inner.value(&keys)) return {};
    return keys;
}

const std::vector<std::string> report_keys = {
    "wait_mode", "waiting", "wait_address", "wait_page", "on", "ready", "owner", "round", "anchor", "dead",
    "retry", "lives", "world", "updates", "scene", "room_checks", "room_address", "room_flags",
    "inventory_pending", "source_pending", "source_handoffs", "transitions", "finishers", "pages", "ammo1",
    "ammo7", "players", "targets", "target_active", "withdrawn", "teleport", "select_hold", "withdrawals",
    "rejoins", "revivals", "checkpoint", "revive_pending", "deactivate_pending"};

std::string report() {
    char buffer[2048];
    const int n = vtr_coop_json(buffer, sizeof buffer);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, (int)sizeof buffer);
    EXPECT_EQ((size_t)n, strlen(buffer));
    return buffer;
}

// ---- Fixtures -------------------------------------------------------------------------------

// Palette scripts at $9143 of bank 59 (offsets from there): at 0 the
// uncharged form's script, which ends and takes the restart at 30; at 45 the
// form's, whose ids run to the end of the table without an end mark.
std::vector<std::pair<uint32_t, uint8_t>> charge_scripts() {
    std::vector<std::pair<uint32_t, uint8_t>> patch;
    auto put = [&](uint32_t offset, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) patch.push_back({59u * 0x2000 + 0x1143 + offset++, b});
    };
    put(0, {2, 0x11, 0x12, 0xFF});
    put(30, {1, 0x13, 0x14, 0x00});
    put(35, {1, 0x15, 0xFF});
    for (uint32_t o = 46; o < 128; o++) patch.push_back({59u * 0x2000 + 0x1143 + o, 0x16});
    patch.push_back({59u * 0x2000 + 0x1143 + 45, 1});
    return patch;
}

struct CoopQa : VtrTest {
    void SetUp() override {
        VtrTest::SetUp();
        vtr_coop_pokes_clear();
        ASSERT_TRUE(vtr_boot(vtr_rom_image(), false, charge_scripts()));
    }
    void TearDown() override {
        vtr_coop_pokes_clear();
        VtrTest::TearDown();
    }
    static void start_play() {
        vtr_coop_enable(true, 0);
        ASSERT_TRUE(vtr_coop_round_start());
    }
};

// ---- Pokes ------------------------------------------------------------------------------------

TEST_F(CoopQa, the_poke_parser_takes_digits_only) {
    const struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"10:1:3e5:0", true},
        {"0:0:3E5:FF", true},
        {"4294967295:01:0003e5:00ff", true},  // leading zeros, the largest frame
        {"10:2:3e5:0", false},                // seat 2
        {"10:1:a9:0", false},                 // the shared lives counter
        {"10:1:3e5:100", false},              // value above $FF
        {"10:1:800:0", false},                // outside RAM
        {"10:1:3e5:0z", false},               // trailing text
        {"10:1:3e5:0:", false},
        {"10:1:3e5", false},
        {"10:1::0", false},
        {":1:3e5:0", false},
        {"", false},
        {"4294967296:0:3e5:0", false},        // overflow, not a wrap to frame 0
        {"10:4294967297:3e5:0", false},
        {"10:1:1000003e5:0", false},
        {"-1:0:3e5:0", false},
        {"+10:0:3e5:0", false},
        {" 10:0:3e5:0", false},
        {"10:0:0x3e5:0", false},
        {"1a:0:3e5:0", false},                // hexadecimal frame
        {"10:0:3e5: 1", false},
    };
    for (const auto &c : cases) {
        const int before = vtr_coop_poke_count();
        EXPECT_EQ(vtr_coop_add_poke(c.text), c.ok) << c.text;
        EXPECT_EQ(vtr_coop_poke_count(), before + (c.ok ? 1 : 0)) << c.text;
    }
    EXPECT_FALSE(vtr_coop_add_poke(nullptr));
    EXPECT_STREQ(mod_catalog_first_local_only(), "VTR personal RAM QA fixture");
}

TEST_F(CoopQa, the_65th_poke_is_refused_and_the_first_64_stay) {
    for (int i = 0; i < 64; i++) ASSERT_TRUE(vtr_coop_add_poke((std::to_string(i) + ":0:3e5:1").c_str())) << i;
    EXPECT_FALSE(vtr_coop_add_poke("64:0:3e5:1"));
    EXPECT_EQ(vtr_coop_poke_count(), 64);
    // The option reports a refused poke as invalid.
    EXPECT_FALSE(vtr_apply_game_option(nullptr, "--vtr-coop-poke", "65:0:3e5:1"));
}

// A poke writes at its frame into the seat's block (live RAM for the owner),
// and is met again when a state from before that frame is loaded.
TEST_F(CoopQa, pokes_write_at_their_frame_and_again_after_a_rewind) {
    ASSERT_TRUE(vtr_coop_scenario(false, charge_scripts()));
    const uint32_t at = cyc_frame_count + 6;
    ASSERT_TRUE(vtr_coop_add_poke((std::to_string(at) + ":1:3e5:0").c_str()));
    ASSERT_TRUE(vtr_coop_add_poke((std::to_string(at) + ":0:3e5:9").c_str()));
    ASSERT_TRUE(vtr_coop_add_poke((std::to_string(at + 1) + ":1:486:77").c_str()));
    vtr_coop_rec.personal[1][vtr_coop_personal_index(0x03E5)] = 5;
    uint8_t *state = nullptr;
    size_t length = 0;
    char msg[256];
    ASSERT_TRUE(cyc_state_save_buffer(&state, &length, msg, sizeof msg)) << msg;
    for (int pass = 0; pass < 2; pass++) {
        while (cyc_frame_count < at) {
            EXPECT_EQ(vtr_coop_seat_peek(1, 0x03E5), 5);
            vtr_frame();
        }
        // The frame the machine has just counted up to is the poke's.
        vtr_frame();
        EXPECT_EQ(vtr_coop_seat_peek(1, 0x03E5), 0) << pass;
        EXPECT_EQ(cyc_mod_peek(0x03E5), 9) << pass;
        EXPECT_NE(vtr_coop_seat_peek(1, 0x0486), 0x77) << pass;
        vtr_frame();
        EXPECT_EQ(vtr_coop_seat_peek(1, 0x0486), 0x77) << pass;
        ASSERT_TRUE(cyc_state_load_buffer(state, length, msg, sizeof msg)) << msg;
    }
    free(state);
}

// ---- The report -------------------------------------------------------------------------------

TEST_F(CoopQa, the_report_of_co_op_off_is_exact_and_zero) {
    cyc_mod_poke(0x00A9, 3);
    const std::string expected =
        "\"coop\":{\"wait_mode\":0,\"waiting\":0,\"wait_address\":0,\"wait_page\":0,\"on\":0,\"ready\":0,"
        "\"owner\":0,\"round\":0,\"anchor\":0,\"dead\":[0,0],\"retry\":0,\"lives\":3,\"world\":0,\"updates\":[0,0],"
        "\"scene\":0,\"room_checks\":0,\"room_address\":0,\"room_flags\":0,\"inventory_pending\":0,"
        "\"source_pending\":0,\"source_handoffs\":[0,0],\"transitions\":[0,0],\"finishers\":[0,0],\"pages\":[0,0],"
        "\"ammo1\":[0,0],\"ammo7\":[128,128],\"players\":[[0,0,0,0,0],[0,0,0,0,0]],\"targets\":[0,0],"
        "\"target_active\":0,\"withdrawn\":0,\"teleport\":[0,0],\"select_hold\":[0,0],\"withdrawals\":[0,0],"
        "\"rejoins\":[0,0],\"revivals\":[0,0],\"checkpoint\":0,\"revive_pending\":0,\"deactivate_pending\":0}";
    EXPECT_EQ(report(), expected);
    EXPECT_EQ(coop_keys(report()), report_keys);
}

TEST_F(CoopQa, the_report_of_co_op_on_reads_both_seats) {
    vtr_coop_set_wait_both(1);
    start_play();
    vtr_coop_record &r = vtr_coop_rec;
    r.personal[1][vtr_coop_personal_index(0x03E5)] = 7;
    r.personal[1][vtr_coop_personal_index(0x0699)] = 2;
    r.updates[1] = 1ull << 40;
    r.withdrawn = 2;
    r.teleport[1] = 5;
    r.teleport_in = 2;
    r.teleport[0] = 3;
    r.targets[0] = 11;
    const std::string text = report();
    EXPECT_EQ(coop_keys(text), report_keys);
    EXPECT_NE(text.find("\"wait_mode\":1,"), std::string::npos);
    EXPECT_NE(text.find("\"on\":1,\"ready\":1,"), std::string::npos);
    EXPECT_NE(text.find("\"updates\":[0,1099511627776]"), std::string::npos);
    EXPECT_NE(text.find("],[" + std::to_string(cyc_mod_peek(0x0486)) + "," + std::to_string(cyc_mod_peek(0x04CB)) +
                        ",7,0,2]]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"teleport\":[3,-5],"), std::string::npos) << text;
    EXPECT_NE(text.find("\"targets\":[11,0],"), std::string::npos);
}

// The second part goes over the first part's closing brace only when the
// first part fits; a short buffer gets the first part's length.
TEST_F(CoopQa, a_short_buffer_gets_the_first_parts_length) {
    char whole[2048];
    const int full = vtr_coop_json(whole, sizeof whole);
    const int first = (int)(strstr(whole, ",\"targets\"") - whole) + 1;
    std::vector<char> small((size_t)first);
    EXPECT_EQ(vtr_coop_json(small.data(), small.size()), first);
    std::vector<char> fits((size_t)first + 1);
    EXPECT_EQ(vtr_coop_json(fits.data(), fits.size()), full);
    EXPECT_EQ(std::string(fits.data()), std::string(whole, (size_t)first));
    EXPECT_EQ(vtr_coop_json(nullptr, 0), first);
}

// ---- The charge effect ------------------------------------------------------------------------

uint8_t palette_byte(int seat, int i) { return vtr_coop_seat_peek(seat, uint16_t(0x0370 + i)); }

void seat_poke(int seat, uint16_t a, uint8_t v) {
    vtr_coop_rec.personal[seat][vtr_coop_personal_index(a)] = v;
    if (seat == vtr_coop_current_seat()) cyc_mod_poke(a, v);
}

int charge_start_with_x(uint8_t x, cyc_mod_regs *after) {
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    r.x = x;
    r.p |= 0x82;
    cyc_mod_set_regs(&r);
    const int result = vtr_charge_fx_start(0xC5C7);
    cyc_mod_get_regs(after);
    return result;
}

std::vector<uint8_t> charge_chunk() {
    std::vector<uint8_t> c(22);
    EXPECT_EQ(vtr_charge_fx_save(c.data(), 22), 22);
    return c;
}

// Play started and seat 0 charging (charge `charge`, form `form`).
void seat0_charges(uint8_t charge, uint8_t form = 0) {
    vtr_coop_enable(true, 0);
    ASSERT_TRUE(vtr_coop_round_start());
    seat_poke(0, 0x009B, form);
    seat_poke(0, 0x009E, charge);
    cyc_mod_regs r;
    ASSERT_EQ(charge_start_with_x(2, &r), 1);
}

TEST_F(CoopQa, the_charge_start_takes_over_the_site_only_for_x_2) {
    uint32_t enabled = 9;
    auto plugin_enabled = [&] {
        for (int i = 0; i < cyc_hooks_plugin_count(); i++) {
            const char *name = nullptr;
            cyc_hooks_plugin_get(i, &name, nullptr, &enabled, nullptr);
            if (!strcmp(name, "vtr.coop.charge-start")) return enabled;
        }
        return 9u;
    };
    EXPECT_EQ(plugin_enabled(), 0u);  // off: the game's own charge code runs
    cyc_mod_regs r;
    EXPECT_EQ(charge_start_with_x(2, &r), 0);
    start_play();
    EXPECT_EQ(plugin_enabled(), 1u);
    EXPECT_EQ(charge_start_with_x(1, &r), 0);
    EXPECT_EQ(charge_chunk()[5], 0);
    cyc_mod_poke(0x0022, 0x45);
    EXPECT_EQ(charge_start_with_x(2, &r), 1);
    EXPECT_EQ(r.a, 0x3B);
    EXPECT_EQ(r.y, 1);
    EXPECT_EQ(r.p & 0x82, 0);
    EXPECT_EQ(cyc_mod_peek(0x0022), 0);
    EXPECT_EQ(cyc_mod_peek(0x00DC), 41);
    const std::vector<uint8_t> c = charge_chunk();
    const uint8_t seat0[] = {'V', 'R', 'F', '1', 1, 1, 0, 0, 1, 0, 30};
    EXPECT_EQ(memcmp(c.data(), seat0, 11), 0);
    vtr_coop_enable(false, 0);
    EXPECT_EQ(plugin_enabled(), 0u);
    EXPECT_EQ(charge_chunk()[5], 0);
}

// Seat 1 charges in the first form: two frames per step, ids $11 and $12,
// the end mark, the restart script at 30 (one frame per step, $13 and $14,
// looping), until the charge is released.
TEST_F(CoopQa, a_charging_seat_steps_its_scripts_until_released) {
    start_play();
    vtr_coop_switch_seat(1);
    seat_poke(1, 0x009E, 40);
    cyc_mod_regs r;
    ASSERT_EQ(charge_start_with_x(2, &r), 1);
    vtr_coop_switch_seat(0);
    const int expected_ids[] = {0x11, 0x11, 0x12, 0x12, 0x13, 0x14, 0x13, 0x14, 0x13};
    for (int f = 0; f < 9; f++) {
        vtr_charge_fx_frame();
        uint8_t want[8];
        ASSERT_TRUE(vtr_weapon_palette_for_seat(1, (uint32_t)expected_ids[f], want));
        for (int i = 0; i < 8; i++) EXPECT_EQ(palette_byte(1, i), want[i]) << f << " " << i;
        EXPECT_EQ(palette_byte(1, 5), expected_ids[f] - 0x10) << f;
    }
    EXPECT_EQ(charge_chunk()[11 + 6], 1);  // looped
    // Seat 0 never charged.
    EXPECT_EQ(charge_chunk()[5], 0);
    seat_poke(1, 0x009E, 35);
    vtr_charge_fx_frame();
    EXPECT_EQ(charge_chunk()[11 + 5], 0);
}

// The form's script runs up to the end of the table: the cycle ends there
// rather than step past position 112, so a state saved then still loads.
TEST_F(CoopQa, a_script_without_an_end_mark_stops_at_the_last_position) {
    seat0_charges(60, 1);
    int frames = 0;
    while (charge_chunk()[5] && frames < 200) {
        vtr_charge_fx_frame();
        const std::vector<uint8_t> c = charge_chunk();
        ASSERT_LE(c[8], 112) << frames;
        ASSERT_TRUE(vtr_charge_fx_validate(c.data(), 22)) << frames;
        frames++;
    }
    EXPECT_EQ(frames, 112 - 46 + 1);
    EXPECT_EQ(charge_chunk()[8], 112);
}

// Released mid-cycle, the seat gets its normal palette (id $00AE) back at
// its actor end; a seat still charging keeps the cycle's.
TEST_F(CoopQa, a_release_mid_cycle_brings_back_the_normal_palette_at_the_actor_end) {
    seat0_charges(50);
    seat_poke(0, 0x00AE, 0x17);
    vtr_charge_fx_frame();
    EXPECT_EQ(palette_byte(0, 5), 1);
    vtr_charge_fx_end_check();
    EXPECT_EQ(palette_byte(0, 5), 1);
    EXPECT_EQ(charge_chunk()[5], 1);
    cyc_mod_poke(0x009E, 20);
    vtr_charge_fx_end_check();
    EXPECT_EQ(charge_chunk()[5], 0);
    EXPECT_EQ(palette_byte(0, 5), 7);
}

TEST_F(CoopQa, every_rule_of_the_charge_validator_refuses_its_mutation) {
    seat0_charges(50);
    const std::vector<uint8_t> valid = charge_chunk();
    ASSERT_TRUE(vtr_charge_fx_validate(valid.data(), 22));
    const struct {
        int offset;
        uint8_t value;
    } cases[] = {{0, 'X'}, {3, '2'}, {4, 0}, {5, 2}, {6, 2}, {7, 96}, {8, 113}, {9, 33}, {10, 31}, {10, 1}};
    for (int seat = 0; seat < 2; seat++) {
        for (const auto &c : cases) {
            std::vector<uint8_t> m = valid;
            m[(size_t)(11 * seat + c.offset)] = c.value;
            EXPECT_FALSE(vtr_charge_fx_validate(m.data(), 22)) << seat << " " << c.offset;
            EXPECT_FALSE(vtr_charge_fx_load(m.data(), 22)) << seat << " " << c.offset;
        }
    }
    EXPECT_FALSE(vtr_charge_fx_validate(valid.data(), 21));
    EXPECT_FALSE(vtr_charge_fx_validate(nullptr, 0));  // a missing section while on
    EXPECT_EQ(vtr_charge_fx_save(std::vector<uint8_t>(21).data(), 21), -1);
    vtr_coop_enable(false, 0);
    EXPECT_TRUE(vtr_charge_fx_load(nullptr, 0));
    EXPECT_FALSE(vtr_charge_fx_validate(valid.data(), 22));  // the enabled copy differs
}

TEST_F(CoopQa, fuzzed_charge_records_load_exactly_what_validates) {
    test_rng rng{0xC4A26E51};
    seat0_charges(50);
    const std::vector<uint8_t> valid = charge_chunk();
    for (int i = 0; i < 4000; i++) {
        std::vector<uint8_t> m = valid;
        for (int e = 1 + (int)rng.below(3); e > 0; e--) {
            const uint32_t at = rng.below(22);
            m[at] = rng.below(2) ? uint8_t(rng.below(120)) : uint8_t(m[at] ^ (1u << rng.below(8)));
        }
        const std::vector<uint8_t> before = charge_chunk();
        const bool ok = vtr_charge_fx_validate(m.data(), 22);
        ASSERT_EQ(vtr_charge_fx_load(m.data(), 22), ok) << i;
        ASSERT_TRUE(charge_chunk() == (ok ? m : before)) << i;
        ASSERT_TRUE(vtr_charge_fx_load(valid.data(), 22));
    }
}

// Random texts around valid pokes: the parser never takes one whose
// fields break the rules, and takes every well-formed one.
TEST_F(CoopQa, fuzzed_poke_texts_are_taken_only_when_well_formed) {
    test_rng rng{0x9A0C0E5};
    const char *const tokens[] = {":", "0", "ff", "3e5", "800", "-", " ", "x", "4294967296", "1"};
    // The rules written out once more: four fields split at colons, digits
    // of the field's base only, no value past 32 bits.
    auto well_formed = [](const std::string &t) {
        std::vector<std::string> fields(1);
        for (char c : t) {
            if (c == ':') fields.emplace_back();
            else fields.back() += c;
        }
        if (fields.size() != 4) return false;
        uint64_t v[4];
        for (int f = 0; f < 4; f++) {
            const bool hex = f >= 2;
            if (fields[(size_t)f].empty()) return false;
            v[f] = 0;
            for (char c : fields[(size_t)f]) {
                if (!(hex ? isxdigit((unsigned char)c) : isdigit((unsigned char)c))) return false;
                v[f] = v[f] * (hex ? 16 : 10) + (uint64_t)(isdigit((unsigned char)c) ? c - '0' : (c | 0x20) - 'a' + 10);
                if (v[f] > 0xFFFFFFFFull) return false;
            }
        }
        return v[1] <= 1 && v[2] < 0x800 && vtr_coop_personal_map[v[2]] != 0 && v[3] <= 0xFF;
    };
    for (int i = 0; i < 3000; i++) {
        std::string base = std::to_string(rng.below(1000)) + ":" + std::to_string(rng.below(2)) + ":3e5:" +
                           std::to_string(rng.below(100));
        std::vector<uint8_t> v(base.begin(), base.end());
        test_mutate(v, rng, tokens, sizeof tokens / sizeof *tokens, true);
        const std::string text(v.begin(), v.end());
        if (text.find('\0') != std::string::npos) continue;
        if (vtr_coop_poke_count() == 64) vtr_coop_pokes_clear();
        const bool expect = well_formed(text);
        ASSERT_EQ(vtr_coop_add_poke(text.c_str()), expect) << text;
    }
}

}  // namespace
