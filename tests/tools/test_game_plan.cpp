// The game's translation plan holds what the game's descriptions state: its
// units, the 37 seeds of pages 112-123 and the 38 roots of the fixed bank,
// the 78 hook sites in table order, and the expected figures of the 38
// functions (8,520 entries). Without the game's image the plan is also run
// through the translator over a stand-in image, so that a build with the
// user's ROM does not meet a plan the translator refuses.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "tools/translate/entries.h"

namespace {

tr_plan load_game_plan() {
    tr_plan plan;
    char msg[512];
    EXPECT_TRUE(tr_plan_load(GAME_PLAN, &plan, msg, sizeof msg)) << msg;
    return plan;
}

}  // namespace

TEST(GamePlan, units_are_the_sixteen_translated_pages) {
    const tr_plan plan = load_game_plan();
    struct row {
        uint32_t page;
        uint16_t window, lo, hi;
        bool incomplete;
    };
    const row want[] = {
        {83, 0x9000, 0x9000, 0x9FFF, true},   {97, 0x9000, 0x9000, 0x9FFF, true},
        {99, 0x9000, 0x9000, 0x9FFF, true},   {104, 0x8000, 0x8000, 0x8FFF, true},
        {112, 0x8000, 0x8000, 0x8FFF, false}, {113, 0x9000, 0x9000, 0x9FFF, false},
        {114, 0x8000, 0x8000, 0x8FFF, false}, {116, 0x8000, 0x8000, 0x8FFF, false},
        {118, 0x8000, 0x8000, 0x8FFF, false}, {119, 0xB000, 0xB000, 0xBFFF, false},
        {120, 0x8000, 0x8000, 0x8FFF, false}, {123, 0xB000, 0xB000, 0xBFFF, false},
        {124, 0xC000, 0xC000, 0xDFFF, false}, {125, 0xD000, 0xC000, 0xDFFF, false},
        {126, 0xE000, 0xE000, 0xEFFF, true},  {127, 0xF000, 0xF000, 0xFFFF, true},
    };
    ASSERT_EQ(plan.units.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        const tr_unit &u = plan.units[i];
        EXPECT_EQ(u.page, want[i].page);
        EXPECT_EQ(u.window, want[i].window) << u.page;
        EXPECT_EQ(u.region_lo, want[i].lo) << u.page;
        EXPECT_EQ(u.region_hi, want[i].hi) << u.page;
        EXPECT_EQ(u.incomplete, want[i].incomplete) << u.page;
    }
}

TEST(GamePlan, seeds_of_the_complete_pages_are_the_stated_ones) {
    const tr_plan plan = load_game_plan();
    std::map<uint32_t, std::vector<uint16_t>> by_page;
    for (const tr_seed &s : plan.seeds) by_page[s.page].push_back(s.address);
    const std::map<uint32_t, size_t> counts = {{112, 6}, {113, 8}, {114, 2}, {116, 5},  {118, 1},
                                               {119, 2}, {120, 6}, {123, 7}, {124, 19}, {125, 19}};
    size_t switchable = 0, fixed = 0;
    for (const auto &[page, n] : counts) {
        EXPECT_EQ(by_page[page].size(), n) << page;
        (page < 124 ? switchable : fixed) += by_page[page].size();
    }
    EXPECT_EQ(switchable, 37u);
    EXPECT_EQ(fixed, 38u);
    EXPECT_EQ(by_page[120],
              (std::vector<uint16_t>{0x8000, 0x80C5, 0x80D3, 0x80F7, 0x81A6, 0x8631}));
    EXPECT_EQ(by_page[127].front(), 0xFF70);  // the reset entry
}

TEST(GamePlan, hook_sites_are_the_78_rows_in_table_order) {
    const tr_plan plan = load_game_plan();
    ASSERT_EQ(plan.hooks.size(), 78u);
    std::set<uint16_t> pcs;
    for (const tr_hook_row &h : plan.hooks) {
        EXPECT_EQ(h.check_length, 8);
        EXPECT_TRUE(h.has_name);
        pcs.insert(h.pc);
    }
    EXPECT_EQ(pcs.size(), 77u);  // $E482 carries two sites
    // Rows whose index the fixed bank's description gives.
    const std::map<size_t, std::pair<const char *, uint16_t>> rows = {
        {0, {"vtr.player.inventory", 0x924D}},
        {11, {"vtr.view.frame", 0xD1D4}},
        {17, {"vtr.view.dma", 0xC02E}},
        {27, {"vtr.coop.charge-start", 0xC5C7}},
        {35, {"vtr.view.hud", 0xD1F2}},
        {36, {"vtr.coop.room-door", 0xD441}},
        {48, {"vtr.coop.room-end-up-left", 0xD8AA}},
        {54, {"vtr.coop.global-scene", 0xCD67}},
        {57, {"vtr.coop.stage-begin", 0xCDC3}},
        {62, {"vtr.coop.new-game-inventory", 0xCD32}},
        {63, {"vtr.coop.source-loaded", 0xDC5A}},
        {72, {"vtr.menu.wait", 0xC5F6}},
        {73, {"vtr.menu.wait-input", 0xC62B}},
        {77, {"vtr.coop.rider-touch", 0x8FAD}},
    };
    for (const auto &[index, site] : rows) {
        EXPECT_EQ(plan.hooks[index].name, site.first) << index;
        EXPECT_EQ(plan.hooks[index].pc, site.second) << index;
    }
    // Owner pages by the pages the sites' descriptions put them in.
    std::map<uint32_t, int> per_owner;
    for (const tr_hook_row &h : plan.hooks) per_owner[h.owner_page]++;
    EXPECT_EQ(per_owner[99], 2);
    EXPECT_EQ(per_owner[112], 11);
    EXPECT_EQ(per_owner[113], 14);
    EXPECT_EQ(per_owner[116], 4);
    EXPECT_EQ(per_owner[119], 3);
    EXPECT_EQ(per_owner[124] + per_owner[125], 23);
    EXPECT_EQ(per_owner[126], 21);
    EXPECT_TRUE(plan.forces.empty());
}

TEST(GamePlan, in_place_steps_are_where_the_descriptions_have_them) {
    const tr_plan plan = load_game_plan();
    std::map<uint32_t, int> per_page;
    std::set<uint16_t> pcs;
    for (const tr_inline &x : plan.inlines) {
        per_page[x.page]++;
        pcs.insert(x.pc);
    }
    // Three hook tests ($8E62, $BA5D, $E47A), the loads of page 119 ($BA4B,
    // $BA53) and 118 ($8DF0), 14 of page 126 and 6 of page 127.
    EXPECT_EQ(plan.inlines.size(), 26u);
    EXPECT_EQ(pcs.size(), 26u);
    EXPECT_EQ(per_page[112], 1);
    EXPECT_EQ(per_page[118], 1);
    EXPECT_EQ(per_page[119], 3);
    EXPECT_EQ(per_page[126], 15);
    EXPECT_EQ(per_page[127], 6);
    for (uint16_t site : {0x8E62, 0xBA5D, 0xE47A}) EXPECT_TRUE(pcs.count(site)) << site;
}

TEST(GamePlan, expected_figures_add_up_to_the_stated_totals) {
    const tr_plan plan = load_game_plan();
    uint32_t all = 0, switchable = 0, fixed = 0, functions = 0;
    for (const tr_expect &e : plan.expects) {
        all += e.entries;
        functions += e.entries != 0;
        if (e.page >= 112 && e.page <= 123) switchable += e.entries;
        if (e.page == 124 || e.page == 125) fixed += e.entries;
    }
    EXPECT_EQ(functions, 38u);
    EXPECT_EQ(all, 8520u);
    EXPECT_EQ(switchable, 3163u);
    EXPECT_EQ(fixed, 2593u);
}

TEST(GamePlan, translator_takes_the_plan_over_a_stand_in_image) {
    // 512 KB of RTS: every seed is an entry and nothing follows from it.
    std::vector<uint8_t> file(16 + 512 * 1024 + 8192, 0x60);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 32, 1, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(header, header + 16, file.begin());
    temp_dir dir;
    const std::string path = dir / "stand-in.nes";
    char msg[512];
    ASSERT_TRUE(plat_write_file_atomic(path.c_str(), file.data(), file.size(), msg, sizeof msg));
    tr_image image;
    ASSERT_TRUE(tr_load_image(path.c_str(), &image, msg, sizeof msg)) << msg;

    const tr_plan plan = load_game_plan();
    tr_translation t;
    ASSERT_TRUE(tr_translate(&image, &plan, &t, msg, sizeof msg)) << msg;
    ASSERT_TRUE(tr_self_check(&t, msg, sizeof msg)) << msg;
    EXPECT_EQ(t.seeds_skipped, 0u);
    EXPECT_EQ(t.sites.size(), 78u);
    size_t entries = 0;
    for (const tr_unit_result &u : t.units)
        for (const tr_function &f : u.functions) entries += f.insns.size();
    std::set<std::pair<uint32_t, uint16_t>> seeds;
    for (const tr_seed &s : plan.seeds) seeds.insert({s.page, s.address});
    EXPECT_EQ(entries, seeds.size());
    std::vector<std::string> errors, warnings;
    tr_compare_expected(&t, &plan, &errors, &warnings);
    EXPECT_FALSE(errors.empty());  // the stand-in is not the game
}
